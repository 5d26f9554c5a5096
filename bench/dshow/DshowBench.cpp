// Decoding speed, memory and stop latency of the filter graph.
//
//  1. A 10-minute 128 kbps MP3 through source -> splitter -> decoder ->
//     WavDest -> File Writer without a clock, against `ffmpeg -i in.mp3 -y
//     out.wav`, five pairs side by side. Target: a median ratio of at most 1.1.
//  2. Peak resident memory converting a 60-minute and a 1-minute file, each
//     in a fresh process. Target: within 64 MiB of each other.
//  3. Stop of a paced playback in the middle of the stream. Target: 200 ms.
//
// Usage: dshow_bench [work-folder]   (media are made there with ffmpeg)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchRow.h"
#include "ChildPeak.h"
#include "WavGraph.h"
#include "win32/platform.h"

using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string MakeMp3(const std::string& dir, int minutes)
{
    std::string path = dir + "/tone" + std::to_string(minutes) + "m.mp3";
    if (access(path.c_str(), R_OK) != 0) {
        std::string cmd
            = "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=0.4*sin(440*2*PI*t)|0.3*sin(554*2*PI*t):s="
              "44100:d="
            + std::to_string(minutes * 60) + "\" -c:a libmp3lame -b:a 128k '" + path + "'";
        if (Shell(cmd) != 0) {
            std::fprintf(stderr, "could not make %s\n", path.c_str());
            std::exit(2);
        }
    }
    return path;
}

// One conversion in this process; false when it did not complete.
bool Convert(const std::string& src, const std::string& dst)
{
    CoInitialize(nullptr);
    bool ok;
    {
        dstest::Conversion c = dstest::BuildWavGraph(src, dst);
        ok = c.hr == S_OK && dstest::RunToEnd(c, 3600) == EC_COMPLETE;
    }
    CoUninitialize();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QxSetProductName("quenlix"); // as the host does
    if (argc == 4 && std::string(argv[1]) == "--convert")
        return Convert(argv[2], argv[3]) ? 0 : 1;

    std::string dir;
    if (argc > 1) {
        dir = argv[1];
    } else {
        // A fresh folder in the user's temporary folder, removed at the end.
        char base[MAX_PATH];
        if (!GetTempPathA(MAX_PATH, base))
            return 2;
        std::string t = std::string(base) + "qx-dshow-bench-XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            return 2;
        dir = buf.data();
    }

    // 1. Speed against ffmpeg, five pairs.
    std::string mp3 = MakeMp3(dir, 10);
    std::string ours = dir + "/ours.wav", theirs = dir + "/ffmpeg.wav";
    std::vector<double> graph, ffmpeg;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        if (Shell("ffmpeg -nostdin -v error -i '" + mp3 + "' -y '" + theirs + "'") != 0)
            return 2;
        auto t1 = Clock::now();
        if (!Convert(mp3, ours)) {
            std::fprintf(stderr, "conversion failed\n");
            return 2;
        }
        auto t2 = Clock::now();
        ffmpeg.push_back(Seconds(t0, t1));
        graph.push_back(Seconds(t1, t2));
    }
    qxbench::Row("graph decode 10-min MP3 to WAV vs ffmpeg", "s", "<=1.1", graph, ffmpeg);

    // 2. Memory: 60 minutes against 1 minute.
    std::string one = MakeMp3(dir, 1), sixty = MakeMp3(dir, 60);
    long small = qxbench::ChildPeakKb(argv[0], one, dir + "/one.wav");
    long big = qxbench::ChildPeakKb(argv[0], sixty, dir + "/sixty.wav");
    if (small <= 0 || big <= 0)
        return 2;
    std::printf("graph peak RSS: 60 min %ld KiB, 1 min %ld KiB\n", big, small);
    qxbench::Row("graph peak memory, 60 min over 1 min", "KiB", "<=65536", {static_cast<double>(big - small)});
    unlink((dir + "/sixty.wav").c_str());

    // 3. Stop latency of a paced playback.
    CoInitialize(nullptr);
    double worst = 0;
    for (int round = 0; round < 5; ++round) {
        ComPtr<IGraphBuilder> g;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(g.GetAddressOf()));
        ComPtr<IMediaControl> mc;
        g.As(IID_IMediaControl, &mc);
        if (FAILED(g->RenderFile(qx::dshow::Utf8ToUtf16(mp3).c_str(), nullptr)) || FAILED(mc->Run()))
            return 2;
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 70 * round));
        auto t0 = Clock::now();
        mc->Stop();
        worst = std::max(worst, Seconds(t0, Clock::now()));
    }
    CoUninitialize();
    qxbench::Row("graph stop during paced playback, worst of 5", "ms", "<=200", {worst * 1000});

    if (argc <= 1)
        Shell("rm -rf '" + dir + "'");
    return 0;
}
