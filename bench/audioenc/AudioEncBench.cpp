// Encoding speed and memory of the audio file writer, each format at the
// default quality of its plug-in.
//
//  1. A 10-minute 44.1 kHz stereo WAV through the graph the encoder plug-ins
//     build (source -> splitter -> decoder -> audio file writer, no clock),
//     against the ffmpeg command with the same encoder and settings, three
//     pairs side by side. Target: a median ratio of at most 1.05.
//  2. Peak resident memory encoding a 60-minute and a 1-minute file to AAC
//     (whose index moves to the front at the end), each in a fresh process.
//     Target: within 64 MiB of each other.
//
// Usage: audioenc_bench [work-folder]   (media are made there with ffmpeg;
// by default in a temporary folder that is removed afterwards)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchRow.h"
#include "ChildPeak.h"
#include "WriterGraph.h"
#include "wmsdk/audiowriter.h"

using Clock = std::chrono::steady_clock;
using namespace qxbench;

namespace {

struct Format {
    const char* name;
    const char* ext;
    QX_AUDIO_PROFILE profile;
    const char* ffmpegArgs; // the same encoder and settings for the ffmpeg command
};

constexpr DWORD kSize = sizeof(QX_AUDIO_PROFILE);
const Format kFormats[] = {
    {"FLAC level 5", "flac", {kSize, QX_AUDIO_FLAC, QX_RATE_LEVEL, 5}, "-c:a flac -compression_level 5"},
    {"MP3 V2", "mp3", {kSize, QX_AUDIO_MP3, QX_RATE_VBR, 2}, "-c:a libmp3lame -q:a 2"},
    {"Vorbis q5", "ogg", {kSize, QX_AUDIO_VORBIS, QX_RATE_VBR, 5}, "-c:a libvorbis -q:a 5"},
    {"Opus 128k", "opus", {kSize, QX_AUDIO_OPUS, QX_RATE_CBR, 128}, "-c:a libopus -b:a 128k"},
    {"AAC 192k", "m4a", {kSize, QX_AUDIO_AAC, QX_RATE_CBR, 192}, "-c:a aac -b:a 192k -movflags +faststart"},
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string MakeWav(const std::string& dir, int minutes)
{
    std::string path = dir + "/tone" + std::to_string(minutes) + "m.wav";
    if (access(path.c_str(), R_OK) != 0) {
        std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)|0.3*sin(554*2*PI*t)"
                          ":s=44100:d="
            + std::to_string(minutes * 60) + "\" -c:a pcm_s16le '" + path + "'";
        if (Shell(cmd) != 0) {
            std::fprintf(stderr, "could not make %s\n", path.c_str());
            std::exit(2);
        }
    }
    return path;
}

bool EncodeTo(const std::string& src, const std::string& dst, const QX_AUDIO_PROFILE& profile)
{
    return Convert(src, dst, CLSID_QxAudioFileWriter, [&](IBaseFilter* writer) {
        ComPtr<IConfigAudioWriter> config;
        return SUCCEEDED(
                   writer->QueryInterface(IID_IConfigAudioWriter, reinterpret_cast<void**>(config.GetAddressOf())))
            && SUCCEEDED(config->ConfigureFilterUsingProfile(&profile));
    });
}

} // namespace

int main(int argc, char** argv)
{
    const Format& aac = kFormats[4];
    if (argc == 4 && std::string(argv[1]) == "--convert")
        return EncodeTo(argv[2], argv[3], aac.profile) ? 0 : 1;
    std::string dir;
    bool own = argc < 2;
    if (own) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/audioenc_bench.XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = pattern;
    } else {
        dir = argv[1];
    }

    std::string src10 = MakeWav(dir, 10);
    for (const Format& f : kFormats) {
        if (const char* missing = QxAudioEncodingMissing(f.profile.nEncoding)) {
            std::printf("%s: not measured, %s\n", f.name, missing);
            continue;
        }
        std::string ours = dir + "/ours." + f.ext, peer = dir + "/ffmpeg." + f.ext;
        std::vector<double> ourTimes, peerTimes;
        for (int i = 0; i < 3; ++i) {
            auto t0 = Clock::now();
            if (!EncodeTo(src10, ours, f.profile)) {
                std::fprintf(stderr, "%s: encode failed\n", f.name);
                return 1;
            }
            auto t1 = Clock::now();
            if (Shell("ffmpeg -nostdin -v error -y -i '" + src10 + "' " + f.ffmpegArgs + " '" + peer + "'") != 0)
                return 1;
            auto t2 = Clock::now();
            ourTimes.push_back(Seconds(t0, t1));
            peerTimes.push_back(Seconds(t1, t2));
        }
        std::string name = std::string("audio writer 10-min WAV to ") + f.name + " vs ffmpeg";
        Row(name.c_str(), "s", "<=1.05", ourTimes, peerTimes);
    }

    std::string src60 = MakeWav(dir, 60), src1 = MakeWav(dir, 1);
    std::string out = dir + "/memory.m4a";
    long big = qxbench::ChildPeakKb(argv[0], src60, out), small = qxbench::ChildPeakKb(argv[0], src1, out);
    if (big <= 0 || small <= 0)
        return 1;
    std::printf("audio writer peak memory (AAC): 60 min %ld KiB, 1 min %ld KiB\n", big, small);
    Row("audio writer peak memory, 60 min over 1 min (AAC)", "KiB", "<=65536", {static_cast<double>(big - small)});
    if (own)
        Shell("rm -rf '" + dir + "'");
    return 0;
}
