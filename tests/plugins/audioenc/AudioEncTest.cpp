// The audio encoder plug-ins through the real quenlix binary and the real
// plug-ins: each format in a quality chosen in its dialog from sources of
// several rates, channel counts and depths, read back with ffprobe and
// decoded with ffmpeg; routes through WAV; stops and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DiscImage.h"
#include "Media.h"
#include "TempPrefix.h"

using namespace qxtest;

namespace {

const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

std::string Quoted(const std::string& s) { return ShellQuoted(s); }

// Runs quenlix with the arguments (already quoted); output goes to *out.
int Quenlix(const std::string& args, std::string* out = nullptr)
{
    std::string log = TempDir() + "/quenlix.txt";
    int status = Run(kQuenlix + " " + args + " > " + Quoted(log) + " 2>&1");
    if (out)
        *out = ReadFile(log);
    return status;
}

// ffmpeg's decode of the file's first audio stream as signed 16-bit PCM,
// at `rate` Hz when non-zero.
std::vector<int16_t> Pcm(const std::string& path, int rate = 0)
{
    std::string pcm = ReferencePcm(path, 0, rate);
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

// Signal to noise of `decoded` against `source`, in dB, over their common length.
double SnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    double signal = 0, noise = 0;
    size_t n = std::min(source.size(), decoded.size());
    for (size_t i = 0; i < n; ++i) {
        double d = static_cast<double>(source[i]) - decoded[i];
        signal += static_cast<double>(source[i]) * source[i];
        noise += d * d;
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

// A chord of two sines in every channel, so that a channel mix or a codec
// has something to keep; any channel count, named or not.
std::string MakeSource(const std::string& name, double seconds, int rate, int channels, const char* pcm)
{
    std::string chord = "0.3*sin(440*2*PI*t)+0.2*sin(660*2*PI*t)", exprs = chord;
    for (int c = 1; c < channels; ++c)
        exprs += "|" + chord;
    return qxtest::MakeMedia(name,
        "-f lavfi -i "
            + ShellQuoted("aevalsrc=" + exprs + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds))
            + " -c:a " + pcm);
}

struct Case {
    const char* plugIn;
    const char* line; // chosen with config --select
    const char* ext;
    int rate, channels;
    const char* pcm; // the source's sample format
    // What ffprobe must read back.
    const char* codec;
    int outRate, outChannels;
    const char* bits; // bits_per_raw_sample, or null
    long kbps; // stream bitrate for constant rates, or 0
    int frame; // samples (at outRate) a length may be off by
    double minSnr; // 0: no comparison (channels mixed)
};

const Case kCases[] = {
    {"Flacenc", "Level 5 (default)", "flac", 44100, 2, "pcm_s16le", "flac", 44100, 2, "16", 0, 0, 200},
    {"Flacenc", "Level 0 (largest, fastest)", "flac", 8000, 1, "pcm_s16le", "flac", 8000, 1, "16", 0, 0, 200},
    {"Flacenc", "Level 8 (smallest, slowest)", "flac", 96000, 6, "pcm_s16le", "flac", 96000, 6, "16", 0, 0, 200},
    {"Flacenc", "Level 5 (default)", "flac", 48000, 2, "pcm_s24le", "flac", 48000, 2, "24", 0, 0, 200},
    {"Mp3enc", "VBR V2 (about 190 kbps)", "mp3", 44100, 2, "pcm_s16le", "mp3", 44100, 2, nullptr, 0, 1152, 15},
    {"Mp3enc", "CBR 128 kbps", "mp3", 22050, 1, "pcm_s16le", "mp3", 22050, 1, nullptr, 128, 576, 15},
    {"Mp3enc", "CBR 320 kbps", "mp3", 96000, 6, "pcm_f32le", "mp3", 48000, 2, nullptr, 320, 1152, 0},
    {"Vorbisenc", "Quality 5 (about 160 kbps)", "ogg", 44100, 2, "pcm_s16le", "vorbis", 44100, 2, nullptr, 0, 1024, 15},
    {"Vorbisenc", "Quality -1 (about 45 kbps)", "ogg", 48000, 8, "pcm_s16le", "vorbis", 48000, 2, nullptr, 0, 1024, 0},
    {"Opusenc", "128 kbps", "opus", 44100, 2, "pcm_s16le", "opus", 48000, 2, nullptr, 0, 960, 15},
    {"Opusenc", "32 kbps", "opus", 16000, 1, "pcm_s16le", "opus", 48000, 1, nullptr, 0, 960, 0},
    {"Opusenc", "64 kbps", "opus", 22050, 3, "pcm_s16le", "opus", 48000, 3, nullptr, 0, 960, 0},
    {"Flacenc", "Level 5 (default)", "flac", 32000, 10, "pcm_s16le", "flac", 32000, 8, "16", 0, 0, 0},
    {"Aacenc", "192 kbps", "m4a", 44100, 2, "pcm_s16le", "aac", 44100, 2, nullptr, 0, 1024, 15},
    {"Aacenc", "96 kbps", "m4a", 48000, 7, "pcm_s16le", "aac", 48000, 6, nullptr, 0, 1024, 0},
};

TEST(AudioEncoders, WriteWhatTheirDialogChoseFromAnySource)
{
    int n = 0;
    for (const Case& c : kCases) {
        std::string what = std::string(c.plugIn) + " '" + c.line + "' from " + std::to_string(c.rate) + " Hz, "
            + std::to_string(c.channels) + " ch, " + c.pcm;
        SCOPED_TRACE(what);
        std::string tag = std::to_string(n++);
        std::string src = MakeSource("src" + tag + ".wav", 2.0, c.rate, c.channels, c.pcm);
        std::string dst = TempDir() + "/out" + tag + "." + c.ext, out;
        ASSERT_EQ(Quenlix(std::string("config ") + c.plugIn + " --select " + Quoted(c.line), &out), 0) << out;
        ASSERT_EQ(Quenlix("convert --quiet " + Quoted(src) + " " + Quoted(dst), &out), 0) << out;

        qxtest::Decoded d = qxtest::Decode(dst);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.codec, c.codec);
        EXPECT_EQ(d.rate, c.outRate);
        EXPECT_EQ(d.channels, c.outChannels);
        if (c.bits) {
            EXPECT_EQ(ProbeAudio(dst, "stream=bits_per_raw_sample"), c.bits);
        }
        if (c.kbps) {
            EXPECT_NEAR(static_cast<double>(d.bitrate), c.kbps * 1000.0, c.kbps * 50.0);
        }
        EXPECT_NEAR(static_cast<double>(d.samples), 2.0 * c.outRate, c.frame);

        if (c.minSnr >= 200) {
            // Lossless: exactly the source's samples, at the source's depth.
            int bits = std::strcmp(c.pcm, "pcm_s24le") == 0 ? 32 : 16;
            std::string a = ReferencePcm(src, 0, 0, bits), b = ReferencePcm(dst, 0, 0, bits);
            EXPECT_FALSE(a.empty());
            EXPECT_TRUE(a == b) << a.size() << " bytes against " << b.size();
        } else if (c.minSnr > 0) {
            EXPECT_GT(SnrDb(Pcm(src), Pcm(dst, c.rate)), c.minSnr);
        }
    }
}

} // namespace

namespace {

// Other sources reach the encoders through WAV, in two steps the catalogue plans.
TEST(AudioEncoders, RoutesThroughWavFromOtherSources)
{
    std::string mp3 = qxtest::MakeMedia(
        "song.mp3", "-f lavfi -i sine=frequency=440:duration=3 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k");
    std::string flac = TempDir() + "/song.flac", opus = TempDir() + "/song.opus", fromCd = TempDir() + "/track.mp3";
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", {{150}, {75}});
    std::string out;
    ASSERT_EQ(Quenlix("drives map d: " + Quoted(image.path), &out), 0) << out;
    const struct {
        std::string src, dst;
        const char* codec;
        double seconds;
    } routes[] = {
        {mp3, flac, "flac", 3.0}, {flac, opus, "opus", 3.0},
        {"d:/Track01.cda", fromCd, "mp3", 2.0}, // 150 frames of 1/75 s
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.src + " -> " + r.dst);
        ASSERT_EQ(Quenlix("convert " + Quoted(r.src) + " " + Quoted(r.dst), &out), 0) << out;
        EXPECT_NE(out.find("step 2 of 2"), std::string::npos) << out;
        qxtest::Decoded d = qxtest::Decode(r.dst);
        EXPECT_EQ(d.codec, r.codec);
        // The mp3 decoder's own padding comes along from an MP3 source.
        EXPECT_NEAR(static_cast<double>(d.samples) / d.rate, r.seconds, 0.1);
    }
}

// A source that plays as nothing leaves no destination, under any name.
TEST(AudioEncoders, AFailedConversionLeavesNothing)
{
    std::string text = WriteFile(TempDir() + "/notes.wav", "not the bytes of any media file\n");
    for (const char* ext : {"flac", "mp3", "ogg", "opus", "m4a"}) {
        std::string dir = MakeDir(std::string("out-") + ext), out;
        EXPECT_NE(Quenlix("convert " + Quoted(text) + " " + Quoted(dir + "/x." + ext), &out), 0) << out;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << ext;
    }
}

} // namespace
