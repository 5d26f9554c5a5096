// quenlix drives and quenlix rip, run as the real program with the real
// plug-ins beside it, on a disc image made by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DiscImage.h"
#include "TempPrefix.h"

using namespace qxtest;

namespace {

const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

// Runs quenlix with the arguments (already quoted); output goes to a file.
int Quenlix(const std::string& args, std::string* out = nullptr)
{
    // One fixed name, truncated by the shell on each call, so a test has to take the text through
    // out before it runs the next command.
    std::string log = TempDir() + "/out.txt";
    // 2>&1 comes after the redirection to the file, so stderr follows stdout into it and warnings
    // can be searched for in the same text.
    int status = Run(kQuenlix + " " + args + " > '" + log + "' 2>&1");
    if (out)
        *out = ReadFile(log);
    return status;
}

// Nothing is escaped, so s must not contain a single quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

} // namespace

TEST(DrivesCommand, MapListAndUnmap)
{
    std::string dir = MakeDir("images");
    // Track lengths in blocks; true marks a data track.
    DiscImage image = MakeBinCue(dir, "disc.cue", "disc.bin", {{78}, {61}, {40, true}});
    std::string out;
    ASSERT_EQ(Quenlix("drives map D: " + Quoted(image.path), &out), 0) << out;
    ASSERT_EQ(Quenlix("drives map e: " + Quoted(dir), &out), 0) << out;

    ASSERT_EQ(Quenlix("drives", &out), 0) << out;
    // c: is listed although the test did not map it.
    EXPECT_NE(out.find("c:  folder  /\n"), std::string::npos) << out;
    EXPECT_NE(out.find("d:  cd      " + image.path), std::string::npos) << out;
    // A second has 75 blocks, so 78 blocks are 1 second and 3 blocks, shown as 00:01.03. Each
    // start is the sum of the lengths before it: track 3 begins at 78 + 61 = 139.
    EXPECT_NE(out.find("        1         0        78  00:01.03  audio\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        2        78        61  00:00.61  audio\n"), std::string::npos) << out;
    EXPECT_NE(out.find("        3       139        40  00:00.40  data\n"), std::string::npos) << out;
    EXPECT_NE(out.find("e:  folder  " + dir), std::string::npos) << out;

    ASSERT_EQ(Quenlix("drives --json", &out), 0) << out;
    EXPECT_NE(out.find("{\"letter\":\"d:\",\"type\":\"cd\",\"target\":\"" + image.path
                  + "\",\"unit\":true,\"tracks\":[{\"number\":1,\"start\":0,\"length\":78,\"time\":\"00:01.03\","
                    "\"kind\":\"audio\"},"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.back(), '\n');

    // A broken image stays listed, with the reason.
    WriteFile(dir + "/bad.cue", "FILE nothing.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    ASSERT_EQ(Quenlix("drives map f: " + Quoted(dir + "/bad.cue"), &out), 0) << out;
    EXPECT_NE(out.find("warning: f: is mapped, but its disc cannot be read"), std::string::npos) << out;
    ASSERT_EQ(Quenlix("drives", &out), 0);
    EXPECT_NE(out.find("nothing.bin"), std::string::npos) << out;

    ASSERT_EQ(Quenlix("drives unmap d:"), 0);
    ASSERT_EQ(Quenlix("drives", &out), 0);
    // The search covers the whole listing, so no path or message in it may happen to contain "d:".
    EXPECT_EQ(out.find("d:"), std::string::npos) << out;
}

TEST(DrivesCommand, RefusesWhatCannotBeMapped)
{
    std::string dir = MakeDir("images");
    std::string cue = MakeBinCue(dir, "disc.cue", "disc.bin", {{10}}).path;
    WriteFile(dir + "/notes.txt", "x");
    // The first case needs d: to be taken already.
    ASSERT_EQ(Quenlix("drives map d: " + Quoted(cue)), 0);
    // Status 1 is for a well-formed request that is refused, 2 for arguments that make no sense.
    // As every row is refused, e: stays free from one row to the next.
    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"drives map d: " + Quoted(cue), 1, "is mapped to"},
        {"drives map e: " + Quoted(dir + "/notes.txt"), 1, "neither a folder"},
        {"drives map e: " + Quoted(dir + "/missing.cue"), 1, "No such file"},
        {"drives map a: " + Quoted(cue), 1, "cannot hold a CD"},
        {"drives unmap g:", 1, "g: is not mapped"},
        {"drives map 4: " + Quoted(cue), 2, "no drive letter"},
        {"drives map dd " + Quoted(cue), 2, "no drive letter"},
        {"drives map e:", 2, "bad arguments"},
        {"drives list", 2, "bad arguments"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Quenlix(c.args, &out), c.status) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
}

TEST(RipCommand, RipsTheTrackThatConvertRipsToo)
{
    DiscImage image = MakeMultiFileCue(MakeDir("images"), "disc.cue", {{78}, {300}, {40, true}});
    ASSERT_EQ(Quenlix("drives map d: " + Quoted(image.path)), 0);
    std::string rip = TempDir() + "/rip.wav", convert = TempDir() + "/convert.wav", out;
    ASSERT_EQ(Quenlix("rip --quiet d: 2 " + Quoted(rip), &out), 0) << out;
    ASSERT_EQ(Quenlix("convert --quiet d:/Track02.cda " + Quoted(convert), &out), 0) << out;
    std::string ripped = ReadFile(rip);
    // The samples begin after the 44-byte WAV header. tracks counts from 0, so index 1 is track 2.
    // Comparing inside EXPECT_TRUE keeps the binary audio out of a failure message.
    EXPECT_TRUE(ripped.substr(44) == image.tracks[1]);
    EXPECT_TRUE(ReadFile(convert) == ripped);

    std::string x = Quoted(TempDir() + "/x.wav");
    // Rows that write to x expect it to be absent before and after. The two that name the earlier
    // rip need that file to exist, since they are about what happens then.
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"rip --quiet d: 3 " + x, 8}, // a data track
        {"rip --quiet d: 4 " + x, 7}, // no such track
        {"rip --quiet q: 1 " + x, 7}, // no CD letter
        {"rip --quiet D: 2 " + Quoted(rip), 4}, // exists, no --overwrite
        {"rip --quiet -n D: 1 " + Quoted(rip), 0}, // exists: passed over, kept as it is
        {"rip --quiet -n -y D: 1 " + x, 2},
        {"rip --quiet d: 0 " + x, 2},
        {"rip --quiet d: 100 " + x, 2},
        {"rip --quiet d 2", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quenlix(c.args, &out), c.status) << c.args << ": " << out;
        EXPECT_FALSE(FileExists(TempDir() + "/x.wav"));
    }
    // Must run before the -y below: it shows that neither the refused rip nor the one passed over
    // touched the file.
    EXPECT_TRUE(ReadFile(rip) == ripped);
    ASSERT_EQ(Quenlix("rip --quiet -y D: 1 " + Quoted(rip)), 0);
    EXPECT_TRUE(ReadFile(rip).substr(44) == image.tracks[0]);
}

TEST(RipCommand, SaysThatAnImageEndsEarly)
{
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", {{20}, {30}});
    // The tracks fill blocks 0 to 49. Keeping 49 whole blocks and 7 bytes cuts into the last
    // block, which belongs to track 2.
    std::filesystem::resize_file(image.files[0], 49 * kFrame + 7);
    ASSERT_EQ(Quenlix("drives map d: " + Quoted(image.path)), 0);
    std::string out;
    // A short image is a warning and not a failure, so the status stays 0.
    ASSERT_EQ(Quenlix("rip --quiet d: 2 " + Quoted(TempDir() + "/2.wav"), &out), 0) << out;
    EXPECT_NE(out.find("quenlix: warning: \"disc.bin\" ends early, 7 bytes into block 49"), std::string::npos) << out;
    // A new name, because 2.wav exists by now and would be refused without --overwrite.
    ASSERT_EQ(Quenlix("rip --json d: 2 " + Quoted(TempDir() + "/3.wav"), &out), 0) << out;
    EXPECT_NE(out.find("{\"event\":\"warning\",\"step\":1,\"steps\":1,\"message\":\"\\\"disc.bin\\\" ends early"),
        std::string::npos)
        << out;
}

TEST(RipCommand, SaysWhatIsWrongWithTheTrackTheDiscOrTheRipper)
{
    std::string dir = MakeDir("images");
    DiscImage two = MakeBinCue(dir, "two.cue", "two.bin", {{20}, {30, true}});
    ASSERT_EQ(Quenlix("drives map d: " + Quoted(two.path)), 0);
    WriteFile(dir + "/empty.bin", AudioFrames(1, 10));
    // Both tracks start at 00:00:00, so track 1 ends where it begins and is 0 blocks long.
    ASSERT_EQ(
        Quenlix("drives map e: "
            + Quoted(WriteSheet(dir, "empty.cue",
                "FILE empty.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"))),
        0);
    std::string gone = MakeBinCue(dir, "gone.cue", "gone.bin", {{10}}).path;
    ASSERT_EQ(Quenlix("drives map f: " + Quoted(gone)), 0);
    // Removed after mapping, since a path that does not exist is refused by drives map.
    std::filesystem::remove(gone);
    std::string x = Quoted(TempDir() + "/x.wav");
    // Status 7 stands for a track or disc that is not there, 8 for a track that is there but gives
    // no audio.
    const struct {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"rip d: 99 " + x, 7, "the disc in d: has no track 99; it has tracks 1 to 2"},
        {"rip d: 2 " + x, 8, "track 2 of d: is a data track"},
        {"rip e: 1 " + x, 8, "track 1 of e: holds no audio (it is 0 blocks long)"},
        {"convert e:/Track01.cda " + x, 8, "the track cannot be read"},
        {"rip F: 1 " + x, 7, "f: is mapped to " + gone + ", which does not exist"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Quenlix(c.args, &out), c.status) << c.args;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
        EXPECT_FALSE(FileExists(TempDir() + "/x.wav")) << c.args;
    }

    // Without the ripper a CD track has no route, and the message says how
    // to get one back.
    ASSERT_EQ(Quenlix("disable Trackgrab"), 0);
    for (const std::string& args : {"rip d: 1 " + x, "convert d:/Track01.cda " + x}) {
        std::string out;
        EXPECT_EQ(Quenlix(args, &out), 3) << args;
        EXPECT_NE(out.find("the CD ripper Akrip32 CD Ripper is disabled (quenlix enable Trackgrab enables it)"),
            std::string::npos)
            << out;
    }
    ASSERT_EQ(Quenlix("enable Trackgrab"), 0);
    // The same rip failed with 3 above; its success now shows that the disabled plug-in was the
    // one obstacle.
    EXPECT_EQ(Quenlix("rip --quiet d: 1 " + x), 0);
}
