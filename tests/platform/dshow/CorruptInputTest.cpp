// Damaged media never crash or hang the graph: either RenderFile refuses the
// file, or the run ends with EC_COMPLETE or EC_ERRORABORT. Damage that a
// player skips over gives exactly what ffmpeg's own decode gives.
#include <gtest/gtest.h>

#include <random>

#include "Media.h"
#include "TempPrefix.h"
#include "WavGraph.h"

using namespace dstest;
using namespace qxtest;

namespace {

// Three seconds of stereo with a different tone in each channel, so swapped or mixed channels
// would change the decoded samples.
const char* kTone = "-f lavfi -i aevalsrc='0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=44100:d=3'";

struct Source {
    const char* name;
    const char* codec;
};

// googletest picks this up to print the parameter by name instead of as raw bytes.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class Damaged : public ::testing::TestWithParam<Source> {
protected:
    ComScope com;
    std::string Original() { return MakeMedia(GetParam().name, std::string(kTone) + " " + GetParam().codec); }
};

TEST_P(Damaged, ScrambledBytesEndInACompleteOrAbortedRun)
{
    std::string bytes = qxtest::ReadFile(Original());
    // Also keeps the range below valid: size() - 1 would wrap round for an empty file.
    ASSERT_GT(bytes.size(), 4096u);
    // The fixed seed makes the damage repeatable; one generator serves all rounds, so each goes on
    // with new values.
    std::mt19937 rng(20261218);
    for (int round = 0; round < 6; ++round) {
        std::string copy = bytes;
        // Some rounds hit the headers, all hit the body.
        size_t from = round % 2 ? 0 : copy.size() / 3;
        std::uniform_int_distribution<size_t> at(from, copy.size() - 1);
        // Positions may repeat, so 40 is the upper limit of changed bytes.
        for (int i = 0; i < 40; ++i)
            copy[at(rng)] = static_cast<char>(rng());
        std::string src
            = qxtest::WriteFile(qxtest::TempDir() + "/damaged" + std::to_string(round) + "_" + GetParam().name, copy);
        Conversion c = BuildWavGraph(src, qxtest::TempDir() + "/damaged.wav");
        if (FAILED(c.hr))
            continue; // refused up front: a clear failure
        LONG end = RunToEnd(c, 60);
        EXPECT_TRUE(end == EC_COMPLETE || end == EC_ERRORABORT) << "round " << round << " ended with " << end;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Damaged,
    ::testing::Values(Source {"d.mp3", "-c:a libmp3lame"}, Source {"d.wma", "-c:a wmav2"},
        Source {"d.ogg", "-c:a libvorbis"}, Source {"d.m4a", "-c:a aac"}, Source {"d.flac", "-c:a flac"},
        Source {"d.wav", "-c:a pcm_s16le"}),
    [](const auto& info) {
        std::string n = info.param.name;
        // "d.mp3" becomes "mp3": test names may not contain a dot.
        return n.substr(n.find('.') + 1);
    });

TEST(DamagedMp3, DamageInTheMiddleIsSkippedAsFfmpegSkipsIt)
{
    ComScope com;
    std::string bytes = qxtest::ReadFile(MakeMedia("mid.mp3", std::string(kTone) + " -c:a libmp3lame -b:a 128k"));
    // At 128 kbit/s the file has about 48000 bytes, so the 3000 fit behind the middle and spoil
    // some seven MP3 frames of about 418 bytes. The odd factor takes the low byte through all 256
    // values, the same on each run.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i)
        bytes[i] = static_cast<char>(i * 7919);
    std::string src = qxtest::WriteFile(qxtest::TempDir() + "/hole.mp3", bytes);
    std::string dst = qxtest::TempDir() + "/hole.wav";
    {
        // The block ends the conversion before its output is read back. The reference is decoded
        // from the damaged file too, not from the intact one.
        Conversion c = BuildWavGraph(src, dst);
        ASSERT_EQ(c.hr, S_OK);
        ASSERT_EQ(RunToEnd(c), EC_COMPLETE);
    }
    EXPECT_TRUE(ParseWav(qxtest::ReadFile(dst)).data == ReferencePcm(src));
}

} // namespace
