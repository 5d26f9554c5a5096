// quenlix drives and quenlix rip over cue sheets of compressed images, as
// archived discs are kept: the real program with the real plug-ins, images
// made by the ffmpeg command from known audio.
#include <gtest/gtest.h>

#include <string>

#include "DiscImage.h"
#include "Media.h"
#include "TempPrefix.h"

using namespace qxtest;

namespace {

// Runs the built program through a shell against a cue sheet over one encoded image, and compares
// what it rips with the audio the image was made from. Each test makes its image first, then maps
// d: to the sheet, then lists or rips by that letter. Each command is a process of its own, so the
// mapping has to outlive the process that made it, and no rip can build on what another one
// decoded.
const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

Captured Quenlix(const std::string& args) { return RunCaptured(kQuenlix + " " + args); }

// Lengths in CD blocks, 75 a second: the tracks start at 0, 120 and 215, and the disc ends at 295.
const std::vector<ImageTrack> kThree = {{120}, {95}, {80}};

} // namespace

TEST(ImageRip, EveryCodecListsTheSheetAndRipsItsSamples)
{
    // The WAV row labels its two channels as front left and right of centre, so a two-channel
    // layout other than plain stereo has to pass too.
    const struct {
        const char* file;
        const char* options;
    } codecs[] = {
        {"Album.flac", "-c:a flac"},
        {"Album.wv", "-c:a wavpack"},
        {"Album.tta", "-c:a tta"},
        {"Album.m4a", "-c:a alac"},
        {"Album.wav", "-c:a pcm_s16le -af channelmap=channel_layout=FLC+FRC"},
    };
    for (const auto& codec : codecs) {
        SCOPED_TRACE(codec.file);
        DiscImage image = MakeEncodedCue(MakeDir(codec.file), "Album.cue", codec.file, codec.options, kThree);
        // The round before leaves d: mapped to its own sheet. The status is not checked, since the
        // first round has no such mapping to remove.
        Quenlix("drives unmap d:");
        Captured run = Quenlix("drives map d: " + ShellQuoted(image.path));
        ASSERT_EQ(run.status, 0) << run.output;
        // Status 0 is not enough here: mapping a disc that cannot be read also succeeds, with a
        // warning.
        EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
        run = Quenlix("drives --json");
        ASSERT_EQ(run.status, 0) << run.output;
        // Times are minutes, seconds and blocks: 95 blocks are 75 + 20, so 00:01.20.
        EXPECT_NE(run.output.find("\"tracks\":[{\"number\":1,\"start\":0,\"length\":120,\"time\":\"00:01.45\","
                                  "\"kind\":\"audio\"},{\"number\":2,\"start\":120,\"length\":95,\"time\":\"00:01.20\","
                                  "\"kind\":\"audio\"},{\"number\":3,\"start\":215,\"length\":80,\"time\":\"00:01.05\","
                                  "\"kind\":\"audio\"}]"),
            std::string::npos)
            << run.output;
        for (int track : {3, 1, 2}) {
            std::string out = TempDir() + "/" + codec.file + "-" + std::to_string(track) + ".wav";
            run = Quenlix("rip --quiet d: " + std::to_string(track) + " " + ShellQuoted(out));
            ASSERT_EQ(run.status, 0) << run.output;
            // The audio must follow a 44-byte WAV header and run to the end of the file, so extra
            // or missing bytes fail too. EXPECT_TRUE keeps the binary data out of the failure
            // message.
            EXPECT_TRUE(ReadFile(out).substr(44) == image.tracks[static_cast<std::size_t>(track - 1)])
                << "track " << track << " differs";
        }
    }
}

TEST(ImageRip, HiResImagesAreListedWithTheReasonAndNotRipped)
{
    std::string dir = MakeDir("images");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=duration=2 -ac 2 -ar 96000 -sample_fmt s32 -c:a flac", dir + "/Album.flac"));
    // The sheet names Album.wav, but the folder holds only Album.flac; the messages expected below
    // name the file really opened.
    std::string cue = WriteSheet(dir, "Album.cue", "FILE \"Album.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    const std::string reason = "Album.cue line 1: FILE \"Album.flac\" holds 24-bit audio in 2 channels at 96000 Hz, "
                               "not CD audio (16-bit stereo at 44100 Hz)";
    Captured run = Quenlix("drives map d: " + ShellQuoted(cue));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("warning: d: is mapped, but its disc cannot be read: " + reason), std::string::npos)
        << run.output;
    run = Quenlix("drives --json");
    // The reason's own quotes must arrive escaped, or the JSON string would end early.
    EXPECT_NE(run.output.find("\"error\":\"" + std::string("Album.cue line 1: FILE \\\"Album.flac\\\" holds 24-bit")),
        std::string::npos)
        << run.output;
    std::string out = TempDir() + "/t1.wav";
    run = Quenlix("rip d: 1 " + ShellQuoted(out));
    EXPECT_EQ(run.status, 7) << run.output;
    EXPECT_NE(run.output.find("rip: the disc in d: cannot be read: " + reason), std::string::npos) << run.output;
    EXPECT_FALSE(FileExists(out));
}

TEST(ImageRip, ADamagedFrameFailsItsTrackAndNoOther)
{
    DiscImage image = MakeEncodedCue(MakeDir("images"), "Album.cue", "Album.flac", "-c:a flac", kThree);
    // Bytes in the middle of the file lie in a frame of track 2 (blocks 120 to 214).
    std::string bytes = ReadFile(image.files[0]);
    // XOR with a nonzero value changes each of the eight bytes whatever it was, and the file keeps
    // its length. Track 2 spans about 41 to 73 percent of the disc's 295 blocks, which leaves room
    // around the middle for uneven compression.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 8; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
    WriteFile(image.files[0], bytes);
    ASSERT_EQ(Quenlix("drives map d: " + ShellQuoted(image.path)).status, 0);
    // Track 3 lies behind the damage, so its rip shows that reading gets past the bad frame.
    for (int track : {1, 2, 3}) {
        SCOPED_TRACE(track);
        std::string out = TempDir() + "/" + std::to_string(track) + ".wav";
        Captured run = Quenlix("rip --quiet d: " + std::to_string(track) + " " + ShellQuoted(out));
        if (track == 2) {
            EXPECT_EQ(run.status, 8) << run.output;
            EXPECT_FALSE(FileExists(out));
        } else {
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_TRUE(ReadFile(out).substr(44) == image.tracks[static_cast<std::size_t>(track - 1)]);
        }
    }
}
