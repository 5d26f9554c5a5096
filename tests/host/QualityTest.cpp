// A quality for one run (convert --quality, -b), the line matching that
// config --select shares, and how much a conversion says (-q, -v): the real
// quenlix with the real plug-ins beside it, on media made by ffmpeg.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Media.h"
#include "TempPrefix.h"

namespace {

const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

struct Result {
    int status;
    std::string out, err;
};

Result Quenlix(const std::string& args)
{
    const std::string out = qxtest::TestRoot() + "/out.txt", err = qxtest::TestRoot() + "/err.txt";
    int status = qxtest::Run(kQuenlix + " " + args + " > " + out + " 2> " + err);
    return {status, qxtest::ReadFile(out), qxtest::ReadFile(err)};
}

std::string Path(const std::string& name) { return qxtest::TestRoot() + "/" + name; }

std::string Sine(const std::string& name)
{
    const std::string path = Path(name);
    EXPECT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=d=5 -ac 2 -ar 44100", path));
    return path;
}

// "44100_2_128000": the audio stream's rate, channels and bitrate as ffprobe reads them.
std::string Probe(const std::string& path) { return qxtest::ProbeAudio(path, "stream=sample_rate,channels,bit_rate"); }

const char kAsfencKey[] = "'Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Asfenc'";

TEST(QualityTest, OneRunsQualityLeavesTheStoredOneAndParallelRunsTheirOwn)
{
    const std::string wav = Sine("in.wav");
    ASSERT_EQ(Quenlix("config asfenc --select 'stereo 44khz 64kbps'").status, 0);
    const std::string hive = Quenlix("registry export").out;
    ASSERT_NE(hive.find("\"Bitrate\"=dword:0000fa00"), std::string::npos) << hive;

    // Both at once, each with its own quality; -b keeps the stored 44 kHz stereo.
    const std::string a = Path("a.wma"), b = Path("b.wma");
    ASSERT_EQ(qxtest::Run("(" + kQuenlix + " convert -q --quality '44 128' " + wav + " " + a + " & " + kQuenlix
                  + " convert -q -b 32k " + wav + " " + b + " & wait %1 && wait %2) 2>&1"),
        0);
    EXPECT_EQ(Probe(a), "44100_2_128000");
    EXPECT_EQ(Probe(b), "44100_2_32000");
    // A batch's workers, each with the quality of the batch.
    const std::string x = Sine("x.wav"), y = Sine("y.wav");
    ASSERT_EQ(Quenlix("convert -q --to wma -j 2 --quality '44 96' " + x + " " + y).status, 0);
    EXPECT_EQ(Probe(Path("x.wma")), "44100_2_96000");
    EXPECT_EQ(Probe(Path("y.wma")), "44100_2_96000");
    EXPECT_EQ(Quenlix("registry export").out, hive);

    EXPECT_EQ(Quenlix("config asfenc --show").out, "Stereo -44kHz- 64 kbps\n");
    const std::string c = Path("c.wma");
    ASSERT_EQ(Quenlix("convert -q " + wav + " " + c).status, 0);
    EXPECT_EQ(Probe(c), "44100_2_64000");
}

TEST(QualityTest, TextThatFitsNoLineOrSeveralStopsBeforeConverting)
{
    const std::string wav = Sine("in.wav"), wma = Path("out.wma"), batched = Sine("out.wav");
    ASSERT_EQ(Quenlix("config asfenc --select 'Stereo -44kHz- 64 kbps'").status, 0);
    const std::string hive = Quenlix("registry export").out;
    struct Case {
        std::string args;
        std::string err; // a part of standard error
        std::string listed; // a line it lists ("" for none)
    };
    const Case cases[] = {
        {"convert --quality '128 kbps' " + wav + " " + wma, "several lines of WAVE to WMA Converter fit \"128 kbps\"",
            "\n  Stereo -48kHz-128 kbps\n  Stereo -44kHz-128 kbps\n"},
        {"convert --quality 'stereo 45' " + wav + " " + wma, "no line of WAVE to WMA Converter fits \"stereo 45\"",
            "\n  Mono  - 8kHz- 24 kbps\n"},
        {"convert -b 100k " + wav + " " + wma, "no line of WAVE to WMA Converter fits 100 kbps", ""},
        {"convert --to wma --quality '128 kbps' " + batched, "several lines", "\n  Stereo -44kHz-128 kbps\n"},
        {"convert -b fast " + wav + " " + wma, "-b takes a bitrate such as 128k, not fast", ""},
        {"convert --quality ' ' " + wav + " " + wma, "--quality needs the TEXT of a line", ""},
        {"convert --quality a -b 128k " + wav + " " + wma, "give one --quality TEXT or -b RATE", ""},
        {"config asfenc --select 'stereo 64'", "several lines of WAVE to WMA Converter fit \"stereo 64\"",
            "\n  Stereo -44kHz- 64 kbps\n  Stereo -32kHz- 64 kbps\n  Stereo -22kHz- 64 kbps\n"},
        {"config asfenc --select 'Mono 22khz'", "several lines",
            "\n  Mono  -22kHz- 32 kbps\n  Mono  -22kHz- 24 kbps\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = Quenlix(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.listed), std::string::npos) << r.err;
        EXPECT_FALSE(qxtest::FileExists(wma));
    }
    EXPECT_EQ(Quenlix("registry export").out, hive);
    // Any spacing and letter case, and words only one line has.
    for (const char* text : {"STEREO-44KHZ-128KBPS", "stereo 44 128", "  44   128 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Quenlix(std::string("config asfenc --select '") + text + "'").status, 0);
        EXPECT_EQ(Quenlix("config asfenc --show").out, "Stereo -44kHz-128 kbps\n");
    }
}

TEST(QualityTest, QuietSaysOnlyErrorsAndVerboseTheMediaLibrariesWarnings)
{
    // An MP3 with a stretch of garbage in the middle: the decoder skips it
    // and says so at warning level or above.
    const std::string mp3 = Path("in.mp3");
    ASSERT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=d=5", mp3));
    std::string bytes = qxtest::ReadFile(mp3);
    bytes.replace(bytes.size() / 2, 3000, 3000, '\x55');
    qxtest::WriteFile(mp3, bytes);
    struct Case {
        const char* option;
        bool bProgress; // lines on standard output
        bool bMediaLog; // "[mp3" lines on standard error
    };
    const Case cases[] = {{"", true, false}, {"-q", false, false}, {"--quiet", false, false}, {"-v", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string wav = Path(std::string("out") + c.option + ".wav");
        Result r = Quenlix(std::string("convert ") + c.option + " " + mp3 + " " + wav);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("step 1 of 1") != std::string::npos, c.bProgress) << r.out;
        EXPECT_EQ(r.err.find("[mp3") != std::string::npos, c.bMediaLog) << r.err;
        if (!c.bProgress) {
            EXPECT_EQ(r.out + r.err, "");
        }
    }
    EXPECT_EQ(Quenlix("convert -q -v " + mp3 + " " + Path("x.wav")).status, 2);
}

} // namespace
