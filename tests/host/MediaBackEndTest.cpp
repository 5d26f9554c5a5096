// The media libraries on first use: commands that convert no media never
// map FFmpeg, and a back end that cannot be loaded fails only the
// conversions that need it, with the loader's reason and status 5. The real
// quenlix with the real plug-ins, the loader's own trace of what it maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DiscImage.h"
#include "Media.h"
#include "TempPrefix.h"

using namespace qxtest;

namespace {

const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

// quenlix with the arguments (already quoted), after the environment settings env.
Captured Quenlix(const std::string& env, const std::string& args)
{
    return RunCaptured(env + " " + kQuenlix + " " + args + " 2>&1");
}

// Whether a command, traced by the dynamic loader, mapped any FFmpeg
// library into its own process (a child that tries a new plug-in first may).
bool MapsFfmpeg(const std::string& args, std::string& trace)
{
    std::string dir = MakeDir("ld");
    Captured run = Quenlix("LD_DEBUG=files LD_DEBUG_OUTPUT=" + ShellQuoted(dir + "/trace"), args);
    EXPECT_EQ(run.status, 0) << args << ": " << run.output;
    trace.clear();
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::string text = ReadFile(f.path());
        if (text.find("initialize program: " + kQuenlix) != std::string::npos)
            trace += text;
    }
    EXPECT_NE(trace.find("file="), std::string::npos) << "no loader trace for " << args;
    return trace.find("libavcodec") != std::string::npos || trace.find("libavformat") != std::string::npos;
}

class MediaBackEnd : public testing::Test {
protected:
    void SetUp() override
    {
        DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", {{150}, {75}});
        ASSERT_EQ(Quenlix("", "drives map d: " + ShellQuoted(image.path)).status, 0);
        track = image.tracks[0];
        mp3 = TempDir() + "/tone.mp3";
        ASSERT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=duration=1", mp3));
    }
    std::string track; // the bytes of track 1
    std::string mp3;
};

} // namespace

TEST_F(MediaBackEnd, CommandsWithoutMediaNeverMapIt)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds map the media back end at start-up";
#endif
    const std::string wav = TempDir() + "/t.wav";
    const std::string wavSource = TempDir() + "/source.wav";
    ASSERT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=duration=1", wavSource));
    // Images of plain WAV files are read as they are; a FLAC image is decoded.
    std::string images = MakeDir("wave images");
    DiscImage wavImage = MakeEncodedCue(images, "wav.cue", "disc.wav", "-c:a pcm_s16le", {{30}});
    DiscImage flacImage = MakeEncodedCue(images, "flac.cue", "disc.flac", "-c:a flac", {{30}});
    ASSERT_EQ(Quenlix("", "drives map e: " + ShellQuoted(wavImage.path)).status, 0);
    ASSERT_EQ(Quenlix("", "drives map f: " + ShellQuoted(flacImage.path)).status, 0);
    const std::string commands[] = {
        "plugins",
        // A WAV source's tags are read without FFmpeg.
        "route " + ShellQuoted(wavSource) + " " + ShellQuoted(TempDir() + "/x.wma"),
        "rip --quiet d: 1 " + ShellQuoted(wav),
        "rip --quiet e: 1 " + ShellQuoted(TempDir() + "/e.wav"),
    };
    for (const auto& args : commands) {
        std::string trace;
        EXPECT_FALSE(MapsFfmpeg(args, trace)) << args << ":\n" << trace;
    }
    EXPECT_TRUE(ReadFile(wav).substr(44) == track);
    // What the scan knows of FFmpeg (its encoders) belongs to the back end
    // it was learnt from: another one is asked again.
    const std::string copy = MakeDir("other") + "/libqx_avbackend.so";
    ASSERT_EQ(qxtest::Run("cp " + ShellQuoted(QX_TEST_LIB_DIR "/libqx_avbackend.so") + " " + ShellQuoted(copy)), 0);
    EXPECT_EQ(ReadFile(PrefixDir() + "/media-facts").find(copy), std::string::npos);
    EXPECT_EQ(Quenlix("QUENLIX_MEDIA_BACKEND=" + ShellQuoted(copy), "plugins").status, 0);
    EXPECT_NE(ReadFile(PrefixDir() + "/media-facts").find(copy), std::string::npos);
    // The trace does show FFmpeg when a command needs it.
    std::string trace;
    EXPECT_TRUE(MapsFfmpeg("convert " + ShellQuoted(mp3) + " " + ShellQuoted(TempDir() + "/c.wav"), trace));
    EXPECT_TRUE(MapsFfmpeg("rip --quiet f: 1 " + ShellQuoted(TempDir() + "/f.wav"), trace));
    EXPECT_TRUE(ReadFile(TempDir() + "/f.wav").substr(44) == flacImage.tracks[0]);
}

TEST_F(MediaBackEnd, BrokenBackEndFailsOnlyTheConversionsThatNeedIt)
{
    const std::string junk = WriteFile(TempDir() + "/junk.so", "not a library");
    const struct {
        std::string backEnd;
        const char* says;
    } backEnds[] = {
        {TempDir() + "/missing.so", "missing.so: cannot open shared object file"},
        {junk, "junk.so is not a shared library"},
        // A real library, but without FFmpeg behind it.
        {QX_TEST_LIB_DIR "/libqx_win32.so", "lack av_buffer_alloc"},
    };
    const std::string wav = TempDir() + "/in.wav";
    ASSERT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=duration=1", wav));
    for (const auto& b : backEnds) {
        const std::string env = "QUENLIX_MEDIA_BACKEND=" + ShellQuoted(b.backEnd);
        Captured listed = Quenlix(env, "plugins");
        EXPECT_EQ(listed.status, 0) << listed.output;
        for (const char* name : {"Akrip32 CD Ripper", "WAVE to WMA Converter", "ALL to WAVE Converter"})
            EXPECT_NE(listed.output.find(name), std::string::npos) << b.backEnd << ": " << listed.output;
        const std::string ripped = TempDir() + "/r.wav";
        Captured rip = Quenlix(env, "rip --quiet --overwrite d: 1 " + ShellQuoted(ripped));
        EXPECT_EQ(rip.status, 0) << rip.output;
        EXPECT_TRUE(ReadFile(ripped).substr(44) == track);

        const std::string conversions[] = {
            "convert " + ShellQuoted(mp3) + " " + ShellQuoted(TempDir() + "/out.wav"),
            "convert " + ShellQuoted(wav) + " " + ShellQuoted(TempDir() + "/out.wma"),
            "convert " + ShellQuoted(mp3) + " " + ShellQuoted(TempDir() + "/out2.wma"),
        };
        for (const auto& args : conversions) {
            Captured run = Quenlix(env, args);
            EXPECT_EQ(run.status, 5) << args << ": " << run.output;
            EXPECT_NE(run.output.find(b.says), std::string::npos) << args << ": " << run.output;
        }
        EXPECT_FALSE(FileExists(TempDir() + "/out.wav"));
        EXPECT_FALSE(FileExists(TempDir() + "/out.wma"));
        EXPECT_FALSE(FileExists(TempDir() + "/out2.wma"));
    }
}
