// The ripper's job on real disc images, run on the test's thread: a
// progress message sent to a window of this thread reaches its procedure
// directly.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <optional>

#include "AkripUnit.h"
#include "CdRipper.h"
#include "DiscImage.h"
#include "PlugInHost.h"
#include "PlugInInterface.h"
#include "RipTrack.h"
#include "TempPrefix.h"
#include "WavWriter.h"
#include "akrip/testhooks.h"
#include "mfc/file.h"
#include "win32/platform.h"
#include "win32/testhooks.h"
#include "win32/windows.h"

using namespace qxtest;

namespace {

const std::vector<ImageTrack> kThree = {{78}, {61}, {40}};

std::uint32_t Le32(const std::string& s, std::size_t at)
{
    return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8
        | static_cast<std::uint8_t>(s[at + 2]) << 16
        | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}

// The header of a ripped file for a data length, built from the format's
// own numbers rather than from the writer.
std::string ExpectedHeader(std::uint32_t data)
{
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(v >> (8 * i));
        return s;
    };
    return "RIFF" + le(data + 36, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) + le(176400, 4)
        + le(4, 2) + le(16, 2) + "data" + le(data, 4);
}

// The values the job must send for a track of `frames` frames: one before
// every fifth read of 26 frames, starting with the first.
std::vector<LPARAM> ExpectedProgress(std::uint32_t frames)
{
    std::vector<LPARAM> out;
    for (std::uint32_t pass = 0; pass * 26 < frames; pass += 5)
        out.push_back(static_cast<LPARAM>(std::uint64_t {pass} * 26 * 100 / frames));
    return out;
}

} // namespace

TEST(TrackNumberFromPath, EveryDigitOfThePathCounts)
{
    const struct {
        const char* path;
        int track;
    } cases[] = {
        {"d:/Track02.cda", 2},
        {"d:\\Track05.cda", 5},
        {"D:/x0y5", 5},
        {"c:/2/x03.cda", 203},
        {"d:/Track.cda", 0},
        {"", 0},
        {"d:/1/2/3/4/5/6/7/8/9/0/1", INT_MAX}, // 11 digits beyond the int range
        {"d:/000000000057", 5}, // only the first 11 digits count
        {"d:/00000000099", 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackNumberFromPath(c.path), c.track) << c.path;
    EXPECT_EQ(TrackNumberFromPath(nullptr), 0);
}

TEST(ReadBigEndian32, FirstByteIsMostSignificant)
{
    const BYTE a[] = {0x12, 0x34, 0x56, 0x78}, b[] = {0xFF, 0xFF, 0xFF, 0xFE}, c[] = {0, 0, 1, 0};
    EXPECT_EQ(ReadBigEndian32(a), 0x12345678u);
    EXPECT_EQ(ReadBigEndian32(b), 0xFFFFFFFEu);
    EXPECT_EQ(ReadBigEndian32(c), 256u);
}

TEST(CdDrives, LettersAndUnitsMatchInEitherCase)
{
    std::string dir = MakeDir("images");
    Map('d', MakeBinCue(dir, "d.cue", "d.bin", kThree).path);
    Map('f', MakeDir("folder"));
    Map('g', MakeCdrdaoToc(dir, "g.toc", kThree).path);

    const struct {
        char start, found;
    } letters[] = {{'c', 'd'}, {'d', 'd'}, {'e', 'g'}, {'g', 'g'}, {'h', 0}, {'z', 0}, {'{', 0}, {'a', 'd'}};
    for (const auto& l : letters)
        EXPECT_EQ(FindCdDriveLetter(l.start), l.found) << l.start;

    for (char letter : {'d', 'D', 'g', 'G'}) {
        CdHandle h = OpenCdDrive(letter);
        EXPECT_NE(h, 0u) << letter;
        CloseCDHandle(h);
    }
    for (char letter : {'c', 'e', 'f', 'h', 'Z', '\0', '1'})
        EXPECT_EQ(OpenCdDrive(letter), 0u) << letter;
}

TEST(CdDrives, ACdLetterBeyondTheListedUnitsIsNoDrive)
{
    std::string cue = MakeBinCue(MakeDir("images"), "d.cue", "d.bin", kThree).path;
    for (char c = 'd'; c <= 'l'; ++c) // nine CD letters, eight units
        Map(c, cue);
    CdHandle h = OpenCdDrive('k');
    EXPECT_NE(h, 0u);
    CloseCDHandle(h);
    EXPECT_EQ(OpenCdDrive('l'), 0u);
    EXPECT_EQ(Rip("l:/Track01.cda", TempDir() + "/l.wav").result, -2);
    EXPECT_FALSE(FileExists(TempDir() + "/l.wav"));
}

TEST(RipCdTrack, AudioEqualsTheImageTrackBytes)
{
    std::string dir = MakeDir("images");
    struct Case {
        const char* name;
        DiscImage image;
    } cases[] = {
        {"bin/cue", MakeBinCue(dir, "a.cue", "a data.bin", kThree)},
        {"one FILE per track", MakeMultiFileCue(dir, "b.cue", kThree)},
        {"cdrdao TOC", MakeCdrdaoToc(dir, "c.toc", kThree)},
        {"first track 3", MakeBinCue(dir, "d.cue", "d.bin", kThree, 3)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        QxUnmapDrive('e');
        Map('e', c.image.path);
        for (int t = 0; t < 3; ++t) {
            int number = c.image.firstTrack + t;
            std::string dest = TempDir() + "/track" + std::to_string(number) + ".wav";
            RipResult r = Rip("E:/Track" + std::string(number < 10 ? "0" : "") + std::to_string(number) + ".cda", dest);
            ASSERT_EQ(r.result, 0) << "track " << number;
            ASSERT_TRUE(r.file);
            const std::string& audio = c.image.tracks[static_cast<std::size_t>(t)];
            EXPECT_EQ(r.file->substr(0, 44), ExpectedHeader(static_cast<std::uint32_t>(audio.size())));
            EXPECT_TRUE(r.file->substr(44) == audio) << "track " << number << " audio differs";
        }
    }
}

// A track longer than one kernel copy whose end the library cannot copy
// (byte-swapped samples), and one whose file ends early: the copied and the
// read parts join up, and a range that fails after a copy still fails.
TEST(RipCdTrack, CopiedAndReadPartsJoinUp)
{
    std::string dir = MakeDir("images");
    const std::uint32_t body = 2 * READS_PER_COPY * FRAMES_PER_READ + 7, gap = 150;
    std::string a = AudioFrames(1, body), b = AudioFrames(2, gap + 40), swappedB = b;
    for (std::size_t i = 0; i < swappedB.size(); i += 2)
        std::swap(swappedB[i], swappedB[i + 1]);
    WriteFile(dir + "/a.bin", a);
    WriteFile(dir + "/b.bin", swappedB);
    Map('d',
        WriteSheet(dir, "mixed.cue",
            "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
            "FILE b.bin MOTOROLA\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n"));
    RipResult r = Rip("d:/Track01.cda", TempDir() + "/mixed.wav");
    ASSERT_EQ(r.result, 0);
    ASSERT_TRUE(r.file);
    EXPECT_EQ(r.file->substr(0, 44), ExpectedHeader((body + gap) * kFrame));
    EXPECT_TRUE(r.file->substr(44) == a + b.substr(0, gap * kFrame));

    DiscImage cut = MakeBinCue(dir, "cut.cue", "cut.bin", {{body}, {40}});
    std::filesystem::resize_file(cut.files[0], static_cast<std::uintmax_t>(body - 10) * kFrame + 100);
    Map('e', cut.path);
    EXPECT_EQ(Rip("e:/Track01.cda", TempDir() + "/cut.wav").result, -3);
    EXPECT_FALSE(FileExists(TempDir() + "/cut.wav"));
}

TEST(RipCdTrack, HeaderForOneAndManyFramesAndNoFileForNone)
{
    // Tracks of 1 and 27 frames, and one of no frames (two tracks start at
    // the same block), which has no audio to rip.
    std::string dir = MakeDir("images");
    WriteFile(dir + "/disc.bin", AudioFrames(1, 28));
    Map('d',
        WriteSheet(dir, "disc.cue",
            "FILE disc.bin BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
            " TRACK 02 AUDIO\n  INDEX 01 00:00:01\n TRACK 03 AUDIO\n  INDEX 01 00:00:01\n"));
    std::string dest = TempDir() + "/out.wav";
    const struct {
        int track;
        std::uint32_t data;
    } cases[] = {{1, 2352}, {3, 27 * 2352}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        WriteFile(dest, std::string(100000, 'x')); // an existing file is replaced
        NotifyWindow progress(nullptr);
        RipResult r = Rip("d:/Track0" + std::to_string(c.track) + ".cda", dest, progress.Handle());
        ASSERT_EQ(r.result, 0);
        ASSERT_TRUE(r.file);
        EXPECT_EQ(r.file->size(), 44 + c.data);
        EXPECT_EQ(Le32(*r.file, 4), c.data + 36);
        EXPECT_EQ(Le32(*r.file, 40), c.data);
        EXPECT_EQ(r.file->substr(0, 44), ExpectedHeader(c.data));
        EXPECT_EQ(progress.Progress().size(), 1u);
    }
    std::string empty = TempDir() + "/empty.wav";
    NotifyWindow progress(nullptr);
    RipResult r = Rip("d:/Track02.cda", empty, progress.Handle());
    EXPECT_EQ(r.result, -3) << "an empty WAV file would pass for a rip";
    EXPECT_FALSE(r.file);
    EXPECT_TRUE(progress.Progress().empty());
}

TEST(WriteWavHeader, OverwritesInPlaceAndIgnoresAClosedFile)
{
    std::string path = TempDir() + "/h.wav";
    CFile file;
    WriteWavHeader(file, 5); // no open file: nothing happens
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    WriteWavHeader(file, 0);
    file.Write("abcd", 4);
    WriteWavHeader(file, 4);
    EXPECT_EQ(file.GetPosition(), 44u);
    file.Close();
    EXPECT_EQ(ReadFile(path), ExpectedHeader(4) + "abcd");
}

TEST(RipCdTrack, ProgressBeforeEveryFifthRead)
{
    // 1000 frames: 39 reads, the last one of 12 frames.
    std::string dir = MakeDir("images");
    DiscImage image = MakeBinCue(dir, "disc.cue", "disc.bin", {{1000}, {5}});
    Map('d', image.path);
    NotifyWindow progress(nullptr);
    RipResult r = Rip("d:/Track01.cda", TempDir() + "/t.wav", progress.Handle());
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(progress.Progress(), ExpectedProgress(1000));
    EXPECT_EQ(progress.Progress().size(), 8u);
    EXPECT_EQ(progress.Progress().front(), 0);
    EXPECT_TRUE(r.file->substr(44) == image.tracks[0]);

    // A handle that is no window gets nothing, and the rip goes on.
    progress.Clear();
    HWND gone = progress.Handle();
    DestroyWindow(gone);
    r = Rip("d:/Track01.cda", TempDir() + "/t.wav", gone);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(progress.Progress().empty());
    EXPECT_TRUE(r.file->substr(44) == image.tracks[0]);
}

TEST(RipCdTrack, StopFlag)
{
    std::string dir = MakeDir("images");
    DiscImage image = MakeBinCue(dir, "disc.cue", "disc.bin", {{500}});
    Map('d', image.path);
    std::string dest = TempDir() + "/t.wav";

    // Only 1 stops.
    for (int value : {0, 2, -1, 0x101}) {
        int stop = value;
        EXPECT_EQ(Rip("d:/Track01.cda", dest, nullptr, &stop).result, 0) << value;
    }
    // 1 before the first block: created, closed and deleted, no progress.
    {
        int stop = 1;
        NotifyWindow progress(nullptr);
        RipResult r = Rip("d:/Track01.cda", dest, progress.Handle(), &stop);
        EXPECT_EQ(r.result, 1);
        EXPECT_FALSE(r.file);
        EXPECT_TRUE(progress.Progress().empty());
    }
    // 1 set while the rip runs (at the second progress message).
    {
        int stop = 0;
        NotifyWindow progress(nullptr);
        progress.StopAtProgress(&stop, 2);
        RipResult r = Rip("d:/Track01.cda", dest, progress.Handle(), &stop);
        EXPECT_EQ(r.result, 1);
        EXPECT_FALSE(r.file);
        EXPECT_EQ(progress.Progress().size(), 2u);
    }
}

TEST(RipCdTrack, ReadFailures)
{
    std::string dir = MakeDir("images");
    DiscImage image = MakeBinCue(dir, "disc.cue", "disc.bin", kThree);
    Map('d', image.path);
    std::string dest = TempDir() + "/t.wav";
    // Track 1 is 78 frames: three reads of 26.
    const struct {
        DWORD first;
        int count;
        int result;
    } cases[] = {
        {1, 1, 0}, // the first block fails once
        {2, 2, 0}, // the second block fails twice
        {1, 3, -3}, // the first block fails three times
        {2, 3, -3}, // the second block fails three times
        {3, -1, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "," << c.count);
        QxTestFailCdReads(c.first, c.count);
        RipResult r = Rip("d:/Track01.cda", dest);
        QxTestFailCdReads(0, 0);
        EXPECT_EQ(r.result, c.result);
        if (c.result == 0) {
            ASSERT_TRUE(r.file);
            EXPECT_TRUE(r.file->substr(44) == image.tracks[0]) << "retries leave no trace";
        } else {
            EXPECT_FALSE(r.file) << "an unreadable track leaves no file";
        }
    }
}

TEST(RipCdTrack, TracksThatCannotBeRipped)
{
    std::string dir = MakeDir("images");
    DiscImage three = MakeBinCue(dir, "three.cue", "three.bin", kThree);
    DiscImage late = MakeBinCue(dir, "late.cue", "late.bin", kThree, 3); // tracks 3 to 5
    DiscImage mixed = MakeBinCue(dir, "mixed.cue", "mixed.bin", {{40, true}, {30}});
    DiscImage cut = MakeBinCue(dir, "cut.cue", "cut.bin", kThree);
    // Cut in the middle of track 2, so that track 3 starts beyond the end.
    std::filesystem::resize_file(cut.files[0], (78 + 30) * kFrame + 100);
    Map('d', three.path);
    Map('e', late.path);
    Map('f', mixed.path);
    Map('g', cut.path);
    Map('h', dir + "/missing.cue");
    Map('i', WriteSheet(dir, "bad.cue", "FILE three.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n"));
    Map('j', MakeDir("folder"));
    const struct {
        const char* source;
        int result;
    } cases[] = {
        {"d:/Track00.cda", -2},
        {"d:/Track04.cda", -2},
        {"d:/Track100.cda", -2},
        {"d:/Track.cda", -2},
        {"e:/Track02.cda", -2},
        {"e:/Track06.cda", -2},
        {"f:/Track01.cda", -3},
        {"g:/Track02.cda", -3},
        {"g:/Track03.cda", -3},
        {"h:/Track01.cda", -2},
        {"i:/Track01.cda", -2},
        {"j:/Track01.cda", -2},
        {"k:/Track01.cda", -2},
        {"1:/Track01.cda", -2},
        {"d:/9/Track01.cda", -2},
    };
    for (const auto& c : cases) {
        std::string dest = TempDir() + "/t.wav";
        RipResult r = Rip(c.source, dest);
        EXPECT_EQ(r.result, c.result) << c.source;
        EXPECT_FALSE(r.file) << c.source << ": no file";
    }
    // The data track's neighbour is audio and rips.
    EXPECT_EQ(Rip("f:/Track02.cda", TempDir() + "/t.wav").result, 0);
}

// A cut download of a bin file: its last sector holds only part of its
// bytes. The track rips, the rest of that sector silent, with a warning.
TEST(RipCdTrack, ALastSectorCutShortRipsAsSilenceWithAWarning)
{
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", kThree);
    std::filesystem::resize_file(image.files[0], (78 + 61 + 39) * kFrame + 1000);
    Map('d', image.path);
    char warning[512];
    RipResult whole = Rip("d:/Track02.cda", TempDir() + "/2.wav");
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(QxTakeWarning(warning, sizeof warning), 0u) << warning;

    RipResult r = Rip("d:/Track03.cda", TempDir() + "/3.wav");
    ASSERT_EQ(r.result, 0);
    ASSERT_TRUE(r.file);
    std::string expected = image.tracks[2].substr(0, 39 * kFrame + 1000) + std::string(kFrame - 1000, '\0');
    EXPECT_EQ(r.file->substr(0, 44), ExpectedHeader(40 * kFrame));
    EXPECT_TRUE(r.file->substr(44) == expected);
    ASSERT_GT(QxTakeWarning(warning, sizeof warning), 0u);
    EXPECT_STREQ(warning,
        "\"disc.bin\" ends early, 1000 bytes into block 178 (the image is cut short); the rest of that block is ripped "
        "as silence");
    EXPECT_EQ(QxTakeWarning(warning, sizeof warning), 0u) << "said once";
}

TEST(RipCdTrack, DestinationFailures)
{
    Map('d', MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", kThree).path);
    // A folder that does not exist: -3, nothing made.
    std::string nowhere = TempDir() + "/no/such/folder/t.wav";
    EXPECT_EQ(Rip("d:/Track01.cda", nowhere).result, -3);
    EXPECT_FALSE(FileExists(TempDir() + "/no"));
    // A full device: -5.
    int noStop = 0;
    EXPECT_EQ(RipCdTrack("d:/Track01.cda", "/dev/full", nullptr, &noStop), -5);
    // No read buffer: -4, nothing made.
    std::string dest = TempDir() + "/t.wav";
    QxTestFailGlobalAllocs(1);
    RipResult r = Rip("d:/Track01.cda", dest);
    QxTestFailGlobalAllocs(0);
    EXPECT_EQ(r.result, -4);
    EXPECT_FALSE(r.file);
}

TEST(RipCdTrack, WriteErrorLeavesTheIncompleteFile)
{
    // The file may not grow beyond 50,000 bytes, less than the first read.
    Map('d', MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", kThree).path);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {50000, 50000};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string dest = TempDir() + "/t.wav";
    RipResult r = Rip("d:/Track01.cda", dest);
    EXPECT_EQ(r.result, -5);
    ASSERT_TRUE(r.file) << "the incomplete file stays";
    EXPECT_EQ(r.file->substr(0, 44), ExpectedHeader(0)) << "still the placeholder header";
}
