// quenlix rip LETTER: [TRACKS], the whole-disc rip, run as the real program
// with the real plug-ins on a disc image made by the test. The checksums of
// its log are computed here again from the image's bytes, the slow and
// obvious way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "DiscImage.h"
#include "Media.h"
#include "ReferenceSums.h"
#include "Sandbox.h"
#include "TempPrefix.h"

using namespace qxtest;

namespace {

const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

Captured Quenlix(const std::string& args, const std::string& env = "")
{
    return RunCaptured(env + " " + ShellQuoted(kQuenlix) + " " + args);
}

// The corrupting read hook preloaded, for the process's reads first ..
// first + count - 1. The sanitizer's runtime then comes after the hook's
// library, which it accepts when told to.
std::string CorruptReads(int first, int count)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return "LD_PRELOAD=" + ShellQuoted(QX_TEST_CD_READ_HOOKS) + " QX_TEST_CORRUPT_CD_READS=" + std::to_string(first)
        + "," + std::to_string(count)
        + " ASAN_OPTIONS=" + ShellQuoted(std::string(asan ? asan : "") + ":verify_asan_link_order=0");
}

std::string Hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// The bytes of a WAV file's data chunk (its tags are in a chunk of their own).
std::string WaveData(const std::string& wav) { return qxtest::ParseWav(wav).data; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Four tracks, the last a data track: starts 0, 1000, 1800, 3100, lead-out
// 3400. For the freedb id the starts count 150 blocks more, 75 a second:
// 2 s, 15 s, 26 s and 43 s, whose digits add up to 2 + 6 + 8 + 7 = 23 =
// 0x17; the disc plays 3550 / 75 - 150 / 75 = 47 - 2 = 45 s = 0x2d; 4
// tracks. So 17 002d 04.
const std::vector<ImageTrack> kDisc = {{1000}, {800}, {1300}, {300, true}};
const char kFreedbId[] = "17002d04";

// AccurateRip's two disc ids over the audio tracks, from the starts the
// image was made with: the starts and the lead-out added up, and the starts
// (at least 1) times their track numbers plus the lead-out times the count
// of audio tracks + 1. For kDisc 0 + 1000 + 1800 + 3400 = 6200 and
// 1 + 2000 + 5400 + 4 * 3400 = 21001.
std::pair<std::uint32_t, std::uint32_t> AccurateRipDiscIds(const DiscImage& image, const std::vector<ImageTrack>& disc)
{
    std::uint32_t id1 = 0, id2 = 0, leadOut = 0, nAudio = 0;
    for (std::size_t i = 0; i < disc.size(); ++i) {
        leadOut += disc[i].frames;
        if (disc[i].data)
            continue;
        ++nAudio;
        id1 += image.starts[i];
        id2 += std::max<std::uint32_t>(image.starts[i], 1) * static_cast<std::uint32_t>(i + 1);
    }
    return {id1 + leadOut, id2 + leadOut * (nAudio + 1)};
}

// The disc of kDisc with titles: a sheet of its own over the same bin.
const char kTitledSheet[] = "PERFORMER \"The Band\"\nTITLE \"First Album\"\nFILE \"disc.bin\" BINARY\n"
                            "  TRACK 01 AUDIO\n    TITLE \"Intro/Outro\"\n    INDEX 01 00:00:00\n"
                            "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    PERFORMER \"Guest\"\n"
                            "    INDEX 01 00:13:25\n"
                            "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 01 00:24:00\n"
                            "  TRACK 04 MODE1/2352\n    INDEX 01 00:41:25\n";

} // namespace

TEST(DiscRip, RipsEveryAudioTrackAndProvesEachInItsLog)
{
    std::string dir = MakeDir("images");
    DiscImage image = MakeBinCue(dir, "disc.cue", "disc.bin", kDisc);
    ASSERT_EQ(Quenlix("drives map d: " + ShellQuoted(WriteSheet(dir, "titled.cue", kTitledSheet))).status, 0);
    std::string out = TempDir() + "/rip/new";
    Captured r
        = Quenlix("rip --json d: -o " + ShellQuoted(out) + " --name '{album_artist}/{album}/{track:02} {title}'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "{\"event\":\"skipped\",\"track\":4,\"reason\":\"data track\"}")) << r.output;

    std::string log = ReadFile(out + "/rip.log"), json = ReadFile(out + "/rip.json");
    EXPECT_TRUE(Has(log, std::string("freedb disc id: ") + kFreedbId)) << log;
    EXPECT_TRUE(Has(json, std::string("\"freedb_id\":\"") + kFreedbId + "\"")) << json;
    auto [id1, id2] = AccurateRipDiscIds(image, kDisc);
    EXPECT_EQ(id1, 6200u);
    EXPECT_EQ(id2, 21001u);
    EXPECT_TRUE(Has(log, "AccurateRip disc ids: " + Hex(id1) + " " + Hex(id2) + " " + kFreedbId + "\n")) << log;
    EXPECT_TRUE(Has(json,
        "\"accuraterip\":{\"id1\":\"" + Hex(id1) + "\",\"id2\":\"" + Hex(id2) + "\",\"freedb_id\":\"" + kFreedbId
            + "\"}"))
        << json;
    EXPECT_TRUE(Has(log, "Track 04  data track, skipped")) << log;
    const char* names[] = {"The Band/First Album/01 Intro_Outro.wav", "The Band/First Album/02 Second.wav",
        "The Band/First Album/03 Third.wav"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string name = names[i];
        SCOPED_TRACE(name);
        const std::string& audio = image.tracks[i];
        std::string wav = ReadFile(out + "/" + name);
        EXPECT_TRUE(WaveData(wav) == audio) << "the audio, byte for byte";
        EXPECT_TRUE(Has(wav, i == 0 ? "Intro/Outro" : i == 1 ? "Second" : "Third")) << "tagged with its title";
        AccurateRip ar = SlowAccurateRip(audio, i == 0, i == 2);
        std::string crc = Hex(SlowCrc32(audio));
        EXPECT_TRUE(
            Has(log, "    file            " + name + "\n    start           " + std::to_string(image.starts[i])))
            << log;
        EXPECT_TRUE(Has(log,
            "    CRC32           " + crc + "\n    AccurateRip v1  " + Hex(ar.v1) + "\n    AccurateRip v2  " + Hex(ar.v2)
                + "\n"))
            << log;
        EXPECT_TRUE(Has(json,
            "\"file\":\"" + name + "\",\"start\":" + std::to_string(image.starts[i])
                + ",\"length\":" + std::to_string(kDisc[i].frames) + ",\"crc32\":\"" + crc + "\",\"accuraterip_v1\":\""
                + Hex(ar.v1) + "\",\"accuraterip_v2\":\"" + Hex(ar.v2) + "\""))
            << json;
    }
    EXPECT_TRUE(Has(r.output, "{\"event\":\"log\",\"log\":" + json.substr(0, json.size() - 1) + "}")) << r.output;
    std::string cue = ReadFile(out + "/rip.cue");
    EXPECT_TRUE(Has(cue,
        std::string("REM DISCID ") + kFreedbId
            + "\nPERFORMER \"The Band\"\nTITLE \"First Album\"\n"
              "FILE \"The Band/First Album/01 Intro_Outro.wav\" WAVE\n"
              "  TRACK 01 AUDIO\n    TITLE \"Intro/Outro\"\n"))
        << cue;
    EXPECT_TRUE(Has(cue,
        "FILE \"The Band/First Album/02 Second.wav\" WAVE\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n"
        "    PERFORMER \"Guest\"\n    INDEX 01 00:00:00\n"))
        << cue;
    EXPECT_FALSE(Has(cue, "TRACK 04")) << cue;

    // A selection through a route of two steps, named by the default
    // template; the log proves what was read.
    r = Quenlix("rip --quiet d: 2-3 -o " + ShellQuoted(out + "/wma") + " --to wma");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GT(std::filesystem::file_size(out + "/wma/02 - Second.wma"), 0u);
    EXPECT_GT(std::filesystem::file_size(out + "/wma/03 - Third.wma"), 0u);
    EXPECT_FALSE(FileExists(out + "/wma/01 - Intro_Outro.wma"));
    log = ReadFile(out + "/wma/rip.log");
    EXPECT_TRUE(Has(log, "    CRC32           " + Hex(SlowCrc32(image.tracks[2])) + "\n")) << log;
    EXPECT_FALSE(Has(log, "Track 01")) << log;

    // Without titles, numbered names.
    ASSERT_EQ(Quenlix("drives unmap d:").status, 0);
    ASSERT_EQ(Quenlix("drives map d: " + ShellQuoted(image.path)).status, 0);
    r = Quenlix("rip --quiet d: 1 -o " + ShellQuoted(out + "/plain"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(WaveData(ReadFile(out + "/plain/Track01.wav")) == image.tracks[0]);
}

TEST(DiscRip, VerifyRipsAgainWhatAReadDisagreesWithAndMarksWhatNeverAgrees)
{
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", {{60}, {40}});
    ASSERT_EQ(Quenlix("drives map d: " + ShellQuoted(image.path)).status, 0);
    const std::string out = TempDir() + "/verify";
    const std::string good = Hex(SlowCrc32(image.tracks[0]));

    // Read 1 is the first of track 1's rip; the read that verifies it
    // differs, the rip made again agrees with it.
    Captured r = Quenlix("rip --quiet --verify d: 1 -o " + ShellQuoted(out + "/mended"), CorruptReads(1, 1));
    ASSERT_EQ(r.status, 0) << r.output;
    std::string log = ReadFile(out + "/mended/rip.log");
    EXPECT_TRUE(Has(log, "    CRC32           " + good + "\n")) << log;
    EXPECT_TRUE(Has(log, "    verify          agreed (2 rips; reads " + good + ")\n")) << log;
    EXPECT_TRUE(WaveData(ReadFile(out + "/mended/Track01.wav")) == image.tracks[0]);

    // Every read differs from every other: three reads, three rips, marked.
    r = Quenlix("rip --verify d: -o " + ShellQuoted(out + "/bad"), CorruptReads(1, -1));
    EXPECT_EQ(r.status, 10) << r.output;
    EXPECT_TRUE(Has(r.output, "track 1: its reads never agreed in 3 rips and 3 reads")) << r.output;
    log = ReadFile(out + "/bad/rip.log");
    EXPECT_TRUE(Has(log, "    verify          READS NEVER AGREED (3 rips; reads ")) << log;
    EXPECT_TRUE(Has(log, ", 2 whose reads never agreed")) << log;
}

TEST(DiscRip, OnATerminalEveryVerifyingReadHasABar)
{
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", {{60}, {40}});
    ASSERT_EQ(Quenlix("drives map d: " + ShellQuoted(image.path)).status, 0);
    Sandbox box({"Trackgrab"});
    Result r = box.RunOnTerminal({"rip", "--verify", "d:", "-o", TempDir() + "/bar"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* text :
        {"step 1 of 3  verify track 1", "step 1 of 3  verify track 2", "100%", "done\r\n", "verify track 2: read 1 "})
        EXPECT_TRUE(Has(r.out, text)) << text << " in:\n" << r.out;
    EXPECT_LT(r.out.find("verify track 1  ["), r.out.find("verify track 1: read 1 ")) << "the bar, then the outcome";
}

TEST(DiscRip, RefusesBeforeAnythingRuns)
{
    std::string dir = MakeDir("images");
    DiscImage image = MakeBinCue(dir, "disc.cue", "disc.bin", {{20}, {20}, {20, true}});
    ASSERT_EQ(Quenlix("drives map d: " + ShellQuoted(image.path)).status, 0);
    WriteFile(dir + "/bad.cue", "FILE \"nothing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(Quenlix("drives map e: " + ShellQuoted(dir + "/bad.cue")).status, 0);
    const std::string out = TempDir() + "/refused";
    WriteFile(TempDir() + "/a-file", "x");
    const struct {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"d: --name 'same' -o " + out, 4, "tracks 1 and 2 would both be written to " + out + "/same.wav"},
        {"d: --name 'rip' --to log -o " + out, 4,
            "track 1 would be written to " + out + "/rip.log, which the rip's log"},
        {"d: 2-x -o " + out, 2, "the selection 2-x is not a list of tracks"},
        {"d: 3-1 -o " + out, 2, "is not a list of tracks"},
        {"d: 2,7-8 -o " + out, 7, "has no track 7, 8; it has tracks 1 to 3"},
        {"d: 3 -o " + out, 8, "has no audio track to rip among 3"},
        {"d: --name '{titel}' -o " + out, 2, "unknown field {titel}"},
        {"e: -o " + out, 7, "the disc in e: cannot be read"},
        {"q: -o " + out, 7, "q: is no CD drive"},
        {"d: -o " + ShellQuoted(TempDir() + "/a-file/sub"), 4, "cannot make the output folder"},
        {"d -o " + out, 2, "no drive letter"},
        {"d: 2 x.wav --verify", 2, "--verify is for whole-disc rips"},
    };
    for (const auto& c : cases) {
        Captured r = Quenlix("rip " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.output;
        EXPECT_TRUE(Has(r.output, c.says)) << c.args << ": " << r.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
    }
    // A file that exists is kept unless --overwrite.
    std::filesystem::create_directories(out);
    WriteFile(out + "/Track02.wav", "mine");
    Captured r = Quenlix("rip --quiet d: 1-2 -o " + out);
    EXPECT_EQ(r.status, 4) << r.output;
    EXPECT_TRUE(Has(r.output, out + "/Track02.wav exists (give --overwrite")) << r.output;
    EXPECT_FALSE(FileExists(out + "/Track01.wav"));
    EXPECT_EQ(ReadFile(out + "/Track02.wav"), "mine");
    // -n finishes what is missing and keeps the rest.
    r = Quenlix("rip --quiet -n d: 1-2 -o " + out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(out + "/Track02.wav"), "mine");
    EXPECT_TRUE(WaveData(ReadFile(out + "/Track01.wav")) == image.tracks[0]);
    EXPECT_TRUE(Has(ReadFile(out + "/rip.log"), "Track 02  not ripped: its file exists and was kept"));
    ASSERT_EQ(Quenlix("rip --quiet --overwrite d: 1-2 -o " + out).status, 0);
    EXPECT_TRUE(WaveData(ReadFile(out + "/Track02.wav")) == image.tracks[1]);
}
