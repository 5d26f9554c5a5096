// Conversion graphs write WAV files whose samples are exactly ffmpeg's own
// decode of the source, with a header that tells the truth.
#include <gtest/gtest.h>

#include "Media.h"
#include "TempPrefix.h"
#include "WavGraph.h"
#include "dshow/testhooks.h"

using namespace dstest;
using namespace qxtest;

namespace {

// The two channels carry different tones and levels, so swapped or mixed channels cannot equal the
// reference.
const char* kStereo = "-f lavfi -i aevalsrc='0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=44100:d=3'";
const char* kVideo = "-f lavfi -i testsrc=s=160x120:r=25:d=3";

// One source format: the ffmpeg arguments that make the file, and the channels and rate its WAV
// must have.
struct Case {
    const char* name;
    std::string args;
    WORD channels;
    DWORD rate;
    bool durationKnown = true; // false where the container states none (ffmpeg says 0)
};

std::vector<Case> Cases()
{
    std::string st = kStereo;
    std::string av = std::string(kVideo) + " " + st;
    // Sources with video use a three-second picture stream beside the tone. voice.ra and vcd.dat
    // name their container with -f instead of leaving it to the file extension. tone.flac has six
    // channels and pcm24.wav has 24-bit samples, so the extensible header and the reduction to 16
    // bits are covered too.
    return {
        {"tone.mp3", st + " -c:a libmp3lame -b:a 128k", 2, 44100},
        {"tone.wma", st + " -c:a wmav2 -b:a 128k", 2, 44100},
        {"tone.rm", st + " -c:a ac3 -b:a 128k", 2, 44100},
        {"voice.ra", "-f lavfi -i sine=f=440:r=8000:d=3 -c:a real_144 -f rm", 1, 8000, false},
        {"vcd.dat",
            std::string(kVideo)
                + " -f lavfi -i aevalsrc='0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=44100:d=3' "
                  "-c:v mpeg1video -c:a mp2 -b:a 192k -f vcd",
            2, 44100},
        {"tone.ogg", st + " -c:a libvorbis", 2, 44100},
        {"clip.mp4", av + " -c:v mpeg4 -c:a aac -shortest", 2, 44100},
        {"tone.flac",
            "-f lavfi -i aevalsrc='0.3*sin(300*t)|0.3*sin(400*t)|0.3*sin(500*t)|0.3*sin(600*t)|0.3*sin(700*t)|"
            "0.3*sin(800*t):s=48000:d=2' -af aformat=channel_layouts=5.1 -c:a flac",
            6, 48000},
        {"tone.m4a", st + " -c:a aac -b:a 128k", 2, 44100},
        {"clip.mkv", av + " -c:v mpeg4 -c:a libvorbis -shortest", 2, 44100},
        {"clip.avi", av + " -c:v mpeg4 -c:a libmp3lame -shortest", 2, 44100},
        {"pcm16.wav", st + " -c:a pcm_s16le", 2, 44100},
        {"pcm24.wav", "-f lavfi -i sine=f=1000:r=96000:d=2 -c:a pcm_s24le", 1, 96000},
    };
}

// googletest finds this by its name and argument types, and prints the file name for a failing
// case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WavOutput : public ::testing::TestWithParam<Case> { };

TEST_P(WavOutput, SamplesEqualFfmpegDecode)
{
    // Declared first so that it is destroyed last: the COM pointers below must be released before
    // CoUninitialize.
    ComScope com;
    const Case& c = GetParam();
    std::string src = MakeMedia(c.name, c.args);
    std::string dst = qxtest::TempDir() + "/out.wav";
    std::string ref = ReferencePcm(src);
    // An empty reference would make the comparison with the output worthless, so the test stops
    // here.
    ASSERT_FALSE(ref.empty());
    // The counter runs on across tests in a process, so only its change over this conversion
    // counts.
    LONG pictures = QxDshowTestPicturesDecoded();
    {
        // The inner block releases the graph before the output file is read.
        Conversion conv = BuildWavGraph(src, dst);
        ASSERT_EQ(conv.hr, S_OK);
        ComPtr<IMediaSeeking> seek;
        ASSERT_EQ(conv.graph.As(IID_IMediaSeeking, &seek), S_OK);
        LONGLONG duration = 0;
        if (c.durationKnown) {
            ASSERT_EQ(seek->GetDuration(&duration), S_OK);
            // Durations come in units of 100 ns, hence 1e7. The reference has two bytes per
            // sample: 529200 bytes at 2 channels and 44100 Hz are 529200 / 176400 = 3.0 seconds.
            EXPECT_NEAR(static_cast<double>(duration) / 1e7, ref.size() / (2.0 * c.channels * c.rate), 0.1);
        } else {
            EXPECT_TRUE(FAILED(seek->GetDuration(&duration)));
        }
        ASSERT_EQ(RunToEnd(conv), EC_COMPLETE);
    }
    EXPECT_EQ(QxDshowTestPicturesDecoded(), pictures) << "the cut video branch decodes nothing";
    Wav w = ParseWav(qxtest::ReadFile(dst));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.channels, c.channels);
    EXPECT_EQ(w.rate, c.rate);
    EXPECT_EQ(w.bits, 16);
    // A block is one 16-bit sample for each channel: 4 bytes for stereo, 12 for six channels.
    EXPECT_EQ(w.blockAlign, 2 * c.channels);
    EXPECT_EQ(w.avgBytes, c.rate * 2 * c.channels);
    EXPECT_EQ(w.tag, c.channels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM);
    if (c.channels == 6) {
        EXPECT_EQ(w.channelMask, 0x3Fu); // FL FR FC LFE BL BR
    }
    EXPECT_EQ(w.dataSize, ref.size());
    // The RIFF size leaves out the tag and the size field itself, 4 bytes each.
    EXPECT_EQ(w.riffSize + 8, qxtest::ReadFile(dst).size());
    // Compared as a bool so that a mismatch reports two sizes and does not dump the samples.
    EXPECT_TRUE(w.data == ref) << "decoded " << w.data.size() << " bytes, ffmpeg " << ref.size();
}

// Test names may hold only letters, digits and underscores, so "tone.mp3" becomes "tone_mp3". The
// extension stays in the name, which keeps the three "clip" cases apart.
INSTANTIATE_TEST_SUITE_P(Formats, WavOutput, ::testing::ValuesIn(Cases()), [](const auto& info) {
    std::string n = info.param.name;
    for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

} // namespace

namespace {

// The first audio stream is converted; the second keeps its own renderer,
// which without a clock must not hold the conversion up.
TEST(WavOutputStreams, OnlyTheFirstOfTwoAudioStreamsIsWritten)
{
    ComScope com;
    // The second stream is mono at 22050 Hz, so the channel count and rate below already show
    // which stream was written.
    std::string src = MakeMedia(
        "two.mkv", std::string(kStereo) + " -f lavfi -i sine=f=300:r=22050:d=3 -map 0:a -map 1:a -c:a flac");
    std::string dst = qxtest::TempDir() + "/two.wav";
    {
        Conversion conv = BuildWavGraph(src, dst);
        ASSERT_EQ(conv.hr, S_OK);
        ASSERT_EQ(RunToEnd(conv), EC_COMPLETE);
    }
    Wav w = ParseWav(qxtest::ReadFile(dst));
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_TRUE(w.data == ReferencePcm(src));
}

} // namespace

namespace {

// Writes the low `n` bytes of `v`, lowest first: Le(22050, 4) gives 22 56 00 00 in hex. `n` must
// not exceed 4, as a shift by 32 or more is undefined for a uint32_t.
std::string Le(uint32_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// A plain PCM header names no channels; four of them must come through as they are.
TEST(WavOutputStreams, UnnamedChannelsPassThroughUnmixed)
{
    ComScope com;
    std::string data;
    // One second of four-channel samples, 176400 bytes. The first frame is 0, 9037, 18074, 27111
    // and the next starts at 148; the cast wraps values at 65536. The step of 9000 between
    // channels makes any mixing or reordering show.
    for (uint32_t i = 0; i < 4 * 22050; ++i)
        data += Le(static_cast<uint16_t>(i * 37 + (i % 4) * 9000), 2);
    // The RIFF size is 36 + 176400 = 176436, as 36 header bytes follow that field. A frame is 4
    // channels of 2 bytes, so the block size is 8 and the byte rate 22050 * 8.
    std::string wav = "RIFF" + Le(static_cast<uint32_t>(36 + data.size()), 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2)
        + Le(4, 2) + Le(22050, 4) + Le(22050 * 8, 4) + Le(8, 2) + Le(16, 2) + "data"
        + Le(static_cast<uint32_t>(data.size()), 4) + data;
    std::string src = qxtest::WriteFile(qxtest::TempDir() + "/quad.wav", wav);
    std::string dst = qxtest::TempDir() + "/quad_out.wav";
    {
        Conversion conv = BuildWavGraph(src, dst);
        ASSERT_EQ(conv.hr, S_OK);
        ASSERT_EQ(RunToEnd(conv), EC_COMPLETE);
    }
    Wav w = ParseWav(qxtest::ReadFile(dst));
    EXPECT_EQ(w.channels, 4);
    EXPECT_TRUE(w.data == data);
    EXPECT_TRUE(w.data == ReferencePcm(src));
}

} // namespace

namespace {

// An older, longer file at the destination leaves nothing of itself behind.
TEST(WavOutputStreams, ALongerOldDestinationIsCutToTheNewFile)
{
    ComScope com;
    std::string src = MakeMedia("tone.mp3", std::string(kStereo) + " -c:a libmp3lame -b:a 128k");
    // 4 MiB of filler, far more than the 529200 bytes that three seconds of 16-bit stereo at 44100
    // Hz take.
    std::string dst = qxtest::WriteFile(qxtest::TempDir() + "/old.wav", std::string(4 << 20, '\x55'));
    {
        Conversion conv = BuildWavGraph(src, dst);
        ASSERT_EQ(conv.hr, S_OK);
        ASSERT_EQ(RunToEnd(conv), EC_COMPLETE);
    }
    std::string bytes = qxtest::ReadFile(dst);
    Wav w = ParseWav(bytes);
    // A tail left from the old file would make the file longer than its header says.
    EXPECT_EQ(bytes.size(), w.riffSize + 8u);
    EXPECT_TRUE(w.data == ReferencePcm(src));
}

} // namespace
