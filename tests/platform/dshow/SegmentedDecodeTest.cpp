// One audio stream decoded on several threads gives the very samples of one
// decoder reading it from the start: ffmpeg's own decode, and the layer's
// own with one thread. Damage converts as one thread converts it, and a stop
// while the threads work ends the run at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Media.h"
#include "TempPrefix.h"
#include "WavGraph.h"
#include "dshow/testhooks.h"

using namespace dstest;
using namespace qxtest;

namespace {

// The decoding threads for the scope's life (the layer's variable).
class Threads {
public:
    explicit Threads(int n) { setenv("QUENLIX_DECODE_THREADS", std::to_string(n).c_str(), 1); }
    ~Threads() { unsetenv("QUENLIX_DECODE_THREADS"); }
};

struct Outcome {
    LONG end = 0;
    std::string data; // the WAV's data chunk
};

Outcome Convert(const std::string& src, int threads)
{
    Threads t(threads);
    std::string dst = TempDir() + "/segmented.wav";
    Outcome r;
    {
        Conversion c = BuildWavGraph(src, dst);
        EXPECT_EQ(c.hr, S_OK);
        if (FAILED(c.hr))
            return r;
        r.end = RunToEnd(c);
    }
    if (r.end == EC_COMPLETE)
        r.data = ParseWav(ReadFile(dst)).data;
    return r;
}

const char* kNoise
    = "-f lavfi -i anoisesrc=a=0.3:r=44100:d=%g -f lavfi -i sine=f=440:r=44100:d=%g -filter_complex amix";

std::string Noise(double seconds)
{
    char args[200];
    std::snprintf(args, sizeof args, kNoise, seconds, seconds);
    return args;
}

struct Case {
    const char* name;
    std::string args;
    int segments; // at least this many go through the threads
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases()
{
    return {
        // libmp3lame writes an Info tag: the decoder's delay and the padding are trimmed.
        {"cbr.mp3", Noise(4) + " -ac 2 -c:a libmp3lame -b:a 128k", 3},
        {"vbr.mp3", Noise(4) + " -ac 2 -c:a libmp3lame -q:a 2", 3},
        {"mono.mp3", Noise(4) + " -ac 1 -c:a libmp3lame -b:a 64k", 3},
        {"mpeg2.mp3", Noise(4) + " -ac 2 -ar 22050 -c:a libmp3lame -b:a 32k", 3},
        {"lowrate.mp3", Noise(8) + " -ac 1 -ar 8000 -c:a libmp3lame -b:a 8k", 2},
        {"long.mp3", Noise(40) + " -ac 2 -c:a libmp3lame -b:a 128k", 30},
        {"short.mp3", Noise(0.3) + " -ac 2 -c:a libmp3lame -b:a 128k", 1},
        {"s16.flac", Noise(4) + " -ac 2 -c:a flac", 3},
        {"s24.flac", Noise(4) + " -ac 2 -ar 48000 -sample_fmt s32 -c:a flac", 3},
    };
}

class Segmented : public ::testing::TestWithParam<Case> { };

TEST_P(Segmented, SamplesEqualFfmpegAndOneThread)
{
    ComScope com;
    const Case& c = GetParam();
    std::string src = MakeMedia(c.name, c.args);
    std::string ref = ReferencePcm(src);
    ASSERT_FALSE(ref.empty());

    LONG segments = QxDshowTestSegmentsDecoded();
    LONG handovers = QxDshowTestSegmentHandovers();
    Outcome par = Convert(src, 4);
    EXPECT_GE(QxDshowTestSegmentsDecoded() - segments, c.segments);
    EXPECT_EQ(QxDshowTestSegmentHandovers(), handovers);
    Outcome seq = Convert(src, 1);
    ASSERT_EQ(par.end, EC_COMPLETE);
    ASSERT_EQ(seq.end, EC_COMPLETE);
    EXPECT_EQ(par.data.size(), ref.size());
    EXPECT_TRUE(par.data == ref) << "the threads' samples differ from ffmpeg's decode";
    EXPECT_TRUE(par.data == seq.data) << "the threads' samples differ from one thread's";
}

INSTANTIATE_TEST_SUITE_P(Sources, Segmented, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string n = info.param.name;
    return n.substr(0, n.find('.')) + "_" + n.substr(n.find('.') + 1);
});

TEST(SegmentedDamage, ConvertsAsOneThreadDoes)
{
    ComScope com;
    std::string bytes = ReadFile(MakeMedia("damage.mp3", Noise(12) + " -ac 2 -c:a libmp3lame -b:a 128k"));
    // Inside a segment, about where one ends, and shortly before the end.
    for (double at : {0.5, 0.25, 0.92}) {
        std::string copy = bytes;
        size_t from = static_cast<size_t>(static_cast<double>(copy.size()) * at);
        for (size_t i = from; i < from + 1500; ++i)
            copy[i] = static_cast<char>(i * 7919 >> 3);
        std::string src = WriteFile(TempDir() + "/damaged.mp3", copy);
        LONG handovers = QxDshowTestSegmentHandovers();
        Outcome par = Convert(src, 4);
        EXPECT_GT(QxDshowTestSegmentHandovers(), handovers) << at << ": the damage went unseen";
        Outcome seq = Convert(src, 1);
        EXPECT_EQ(par.end, seq.end) << at;
        EXPECT_TRUE(par.data == seq.data) << at << ": " << par.data.size() << " bytes, one thread " << seq.data.size();
    }
}

TEST(SegmentedStop, AStopWhileTheThreadsHoldSegmentsEndsTheRun)
{
    ComScope com;
    LONG baseline = QxDshowLiveObjects();
    std::string src = MakeMedia("held.mp3", Noise(20) + " -ac 2 -c:a libmp3lame -b:a 128k");
    Threads threads(4);
    QxDshowTestHoldSegments(2);
    {
        Conversion c = BuildWavGraph(src, TempDir() + "/held.wav");
        ASSERT_EQ(c.hr, S_OK);
        ASSERT_EQ(c.control->Run(), S_OK);
        // The held segments never finish: only the stop can end this run.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (QxDshowTestSegmentsHeld() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GT(QxDshowTestSegmentsHeld(), 0);
        EXPECT_EQ(c.control->Stop(), S_OK);
        EXPECT_EQ(QxDshowTestSegmentsHeld(), 0);
    }
    QxDshowTestHoldSegments(-1);
    EXPECT_EQ(QxDshowLiveObjects(), baseline);
}

} // namespace
