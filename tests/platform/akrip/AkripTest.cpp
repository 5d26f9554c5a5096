// The CD-audio library over real disc images in a real drive map.
#include "akrip/akrip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "AkripUnit.h"
#include "DiscImage.h"
#include "Media.h"
#include "TempPrefix.h"
#include "akrip/testhooks.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

using namespace qxtest;

namespace {

// Three tracks, the second not a multiple of 26 frames long.
const std::vector<ImageTrack> kThree = {{78}, {61}, {40}};

} // namespace

// Maps the letters out of order and expects the list in letter order, with the target path of
// each. The folder on e yields no unit, so three of the five mapped letters remain: d, f and g.
TEST(Akrip, UnitsAreTheCdLettersFromCInLetterOrder)
{
    std::string dir = MakeDir("images");
    std::string cue1 = MakeBinCue(dir, "one.cue", "one.bin", kThree).path;
    std::string toc = MakeCdrdaoToc(dir, "two.toc", kThree).path;
    std::string cue3 = MakeBinCue(dir, "three.cue", "three.bin", kThree).path;
    Map('g', cue3);
    Map('e', MakeDir("folder"));
    Map('d', toc);
    Map('f', cue1);
    Map('a', cue1); // a floppy letter is never a CD unit

    // The list is filled with 0xCC so that a field GetCDList leaves unset shows up as a wrong
    // value, and a write past the last unit shows up as a changed byte.
    CdUnitList list {};
    std::memset(&list, 0xCC, sizeof list);
    // With max at zero the call is still expected to report all three units, so the count does not
    // depend on the caller setting max.
    list.max = 0;
    EXPECT_EQ(GetCDList(&list), 3u);
    ASSERT_EQ(list.num, 3);
    const char letters[] = {'d', 'f', 'g'};
    const std::string targets[] = {toc, cue1, cue3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.cd[i].ha, 0);
        // A unit's target number is its letter's distance from a, so d, f and g give 3, 5 and 6.
        // GetCDHandle takes the same number to pick the drive.
        EXPECT_EQ(list.cd[i].tgt, letters[i] - 'a');
        EXPECT_EQ(list.cd[i].lun, 0);
        EXPECT_EQ(list.cd[i].chLetter, letters[i]);
        EXPECT_EQ(std::string(list.cd[i].szTarget), targets[i]);
    }
    EXPECT_EQ(static_cast<unsigned char>(list.cd[3].ha), 0xCC) << "entries beyond the count are left alone";
}

// Ten letters, d to m, all hold a valid disc. Counting eight from d ends at k, so l and m are
// dropped without an error.
TEST(Akrip, AtMostEightUnitsAreListed)
{
    std::string cue = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", kThree).path;
    for (char c = 'd'; c <= 'm'; ++c)
        Map(c, cue);
    CdUnitList list {};
    GetCDList(&list);
    ASSERT_EQ(list.num, 8);
    EXPECT_EQ(list.cd[7].chLetter, 'k');
}

TEST(Akrip, TableOfContentsInBothAddressForms)
{
    // The bin has a name unrelated to the sheet's, so the audio can only be found through the FILE
    // line, not by swapping the extension.
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "other name.bin", kThree);
    Map('d', image.path);
    Unit unit('d');
    ASSERT_NE(unit.Get(), 0u);

    CdToc toc;
    ASSERT_TRUE(unit.Toc(toc, false)) << QxCdLastError();
    // The length is stored high byte first and does not count its own two bytes. It covers the
    // first and last track numbers (2 bytes) and four entries of 8 bytes, three tracks and the
    // lead-out, which makes 34.
    EXPECT_EQ(toc.tocLen[0] << 8 | toc.tocLen[1], 2 + 4 * 8);
    EXPECT_EQ(toc.firstTrack, 1);
    EXPECT_EQ(toc.lastTrack, 3);
    // Block 0 is 00:02:00; track 2 starts 78 frames later, at 00:03:03.
    const BYTE msf[4][4] = {{0, 0, 2, 0}, {0, 0, 3, 3}, {0, 0, 3, 64}, {0, 0, 4, 29}};
    // Entries 2 and 3 follow the same sum at 75 frames a second. Block 139 is 1 second and 64
    // frames after 00:02:00, giving 00:03:64, and the lead-out at 179 is 2 seconds and 29 frames
    // after it, giving 00:04:29.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(toc.tracks[i].addr, msf[i], 4), 0) << "entry " << i;

    // The second form gives plain block numbers, high byte first and without the two-second
    // offset, so track 1 starts at 0.
    ASSERT_TRUE(unit.Toc(toc, true));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(toc.tracks[i].adrCtrl, 0x10) << "audio, ADR 1";
        EXPECT_EQ(toc.tracks[i].trackNumber, i < 3 ? i + 1 : CD_LEADOUT_TRACK);
        EXPECT_EQ(Be32(toc.tracks[i].addr), i < 3 ? image.starts[static_cast<std::size_t>(i)] : image.leadOut);
    }
    EXPECT_EQ(toc.tracks[4].trackNumber, 0) << "nothing after the lead-out";
}

// The same three tracks are stored in four layouts, and each has to give the same block addresses
// and bytes. A layout with a fault of its own is named by the trace.
TEST(Akrip, ReadsDeliverTheImageBytesOfEveryKind)
{
    std::string dir = MakeDir("images");
    struct Case {
        const char* name;
        DiscImage image;
    } cases[] = {
        {"one bin of another name", MakeBinCue(dir, "a.cue", "a-data.bin", kThree)},
        {"one FILE per track, INDEX 00 pregaps", MakeMultiFileCue(dir, "b.cue", kThree)},
        {"cdrdao TOC", MakeCdrdaoToc(dir, "c.toc", kThree)},
        {"first track 3", MakeBinCue(dir, "d.cue", "d.bin", kThree, 3)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The letter is reused for each case, so the previous image is unmapped before the next is
        // mapped.
        QxUnmapDrive('d');
        Map('d', c.image.path);
        Unit unit('d');
        CdToc toc;
        ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
        ASSERT_EQ(toc.firstTrack, c.image.firstTrack);
        // Entries are indexed from 0 whatever the first track's number is. For the disc that
        // starts at track 3, tracks[0] is track 3 and lastTrack is 5.
        ASSERT_EQ(toc.lastTrack, c.image.firstTrack + 2);
        std::string all;
        for (std::size_t t = 0; t < 3; ++t) {
            // The end of a track is the start of the next entry. For the last track that entry is
            // the lead-out, so t + 1 is still a filled entry when t is 2.
            std::uint32_t first = Be32(toc.tracks[t].addr), end = Be32(toc.tracks[t + 1].addr);
            EXPECT_EQ(first, c.image.starts[t]);
            std::optional<std::string> bytes = unit.ReadRange(first, end);
            ASSERT_TRUE(bytes) << "track " << t + 1 << ": " << QxCdLastError();
            // The comparison sits inside EXPECT_TRUE so that a mismatch prints the track number
            // and not two long binary strings.
            EXPECT_TRUE(*bytes == c.image.tracks[t]) << "track " << t + 1 << " differs";
            all += c.image.tracks[t];
        }
        // One read across both track boundaries, and across file boundaries.
        std::optional<std::string> across = unit.Read(70, 80);
        ASSERT_TRUE(across) << QxCdLastError();
        // Blocks 70 to 149 take the last 8 frames of track 1, all 61 of track 2 and the first 11
        // of track 3.
        EXPECT_TRUE(*across == all.substr(70 * kFrame, 80 * kFrame));
    }
}

TEST(Akrip, SheetsAsPeopleWriteThem)
{
    // Windows spelling of the file name in another letter case, a path of
    // another machine, CRLF lines, a byte-order mark, comments, flags, a
    // PREGAP of silence, and the INDEX 00 of track 3 at the end of the file
    // before its INDEX 01.
    std::string dir = MakeDir("images");
    std::string a = AudioFrames(1, 60), b = AudioFrames(2, 40), c = AudioFrames(3, 30);
    WriteFile(dir + "/disc1.bin", a);
    // Track 3 is split over two files: its first 10 frames end Disc2.bin and the other 20 make up
    // disc3.bin. Only a reader that carries the open track over a FILE line joins them again.
    WriteFile(dir + "/Disc2.bin", b + c.substr(0, 10 * kFrame));
    WriteFile(dir + "/disc3.bin", c.substr(10 * kFrame));
    std::string sheet = WriteSheet(dir, "disc.cue",
        "\xEF\xBB\xBFREM GENRE Test\r\nPERFORMER \"Nobody\"\r\n"
        "FILE \"sub\\..\\DISC1.BIN\" BINARY\r\n"
        "  TRACK 01 AUDIO\r\n    FLAGS DCP\r\n    INDEX 01 00:00:00\r\n"
        "FILE Disc2.bin BINARY\r\n"
        "  TRACK 02 AUDIO\r\n    PREGAP 00:00:05\r\n    INDEX 01 00:00:00\r\n"
        "  TRACK 03 AUDIO\r\n    INDEX 00 00:00:40\r\n"
        "FILE \"C:\\Rips\\disc3.bin\" BINARY\r\n    INDEX 01 00:00:00\r\n");
    // The sheet reaches the first bin through sub\.., and a POSIX file system resolves such a path
    // only if sub exists.
    std::filesystem::create_directory(dir + "/sub");
    Map('d', sheet);
    Unit unit('d');
    CdToc toc;
    ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
    ASSERT_EQ(toc.lastTrack, 3);
    // The high half of the byte is ADR 1. The low half holds the control bits, where 2 stands for
    // digital copy permitted.
    EXPECT_EQ(toc.tracks[0].adrCtrl, 0x12) << "FLAGS DCP";
    EXPECT_EQ(Be32(toc.tracks[1].addr), 65u) << "60 frames of track 1 and 5 of silence";
    // Track 2 runs up to INDEX 01 of track 3, so it owns its 40 frames and the 10 frames of INDEX
    // 00 audio: 65 + 50 = 115. The last 20 frames put the lead-out at 135.
    EXPECT_EQ(Be32(toc.tracks[2].addr), 65u + 50);
    EXPECT_EQ(Be32(toc.tracks[3].addr), 65u + 50 + 20);
    std::optional<std::string> whole = unit.ReadRange(0, 135);
    ASSERT_TRUE(whole) << QxCdLastError();
    // The 5 silent frames are in none of the files, yet a read delivers them as zero bytes in
    // their place. The sum is 60 + 5 + 40 + 30 = 135 frames.
    EXPECT_TRUE(*whole == a + std::string(5 * kFrame, '\0') + b + c);
}

TEST(Akrip, MotorolaFilesAreByteSwapped)
{
    std::string dir = MakeDir("images");
    std::string audio = AudioFrames(7, 3), swapped = audio;
    // Swaps the two bytes of each 16-bit sample. The step of 2 stays inside the string because a
    // frame has an even number of bytes.
    for (std::size_t i = 0; i < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    WriteFile(dir + "/be.bin", swapped);
    Map('d', WriteSheet(dir, "be.cue", "FILE be.bin MOTOROLA\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    Unit unit('d');
    CdToc toc;
    ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
    // Read returns an optional, and an empty optional is unequal to any string, so a failed read
    // fails this check as well as wrong bytes do.
    EXPECT_TRUE(unit.Read(0, 3) == audio);
}

TEST(Akrip, WaveFilesAreReadFromTheirDataChunk)
{
    std::string dir = MakeDir("images");
    ASSERT_TRUE(
        qxtest::Ffmpeg("-f lavfi -i sine=frequency=440:duration=1 -ac 2 -ar 44100 -c:a pcm_s16le", dir + "/song.wav"));
    qxtest::Wav wav = qxtest::ParseWav(ReadFile(dir + "/song.wav"));
    ASSERT_TRUE(wav.ok);
    std::string samples = wav.data;
    // One second of 16-bit stereo at 44100 Hz is 176400 bytes, exactly 75 frames of 2352, so no
    // part of a frame is left over at the end.
    ASSERT_EQ(samples.size(), 75u * kFrame);
    Map('d', WriteSheet(dir, "w.cue", "FILE \"song.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    Unit unit('d');
    CdToc toc;
    ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
    EXPECT_EQ(Be32(toc.tracks[1].addr), 75u);
    // The expected bytes come from the data chunk alone. If the header were taken for audio, every
    // sample would be shifted and the track would no longer match.
    EXPECT_TRUE(unit.ReadRange(0, 75) == samples);
}

// Runs the limits once per sheet format, then checks a disc that starts with a data track.
TEST(Akrip, ReadsStopAtTheLeadOutAndAtDataTracks)
{
    for (bool toc : {false, true}) {
        SCOPED_TRACE(toc ? "cdrdao TOC" : "cue sheet");
        DiscImage image = toc ? MakeCdrdaoToc(MakeDir("toc"), "d.toc", kThree)
                              : MakeBinCue(MakeDir("cue"), "d.cue", "d.bin", kThree);
        QxUnmapDrive('d');
        Map('d', image.path);
        Unit unit('d');
        CdToc t;
        ASSERT_TRUE(unit.Toc(t));
        // The lead-out is block 179, so this read covers 153 to 178 and ends exactly at the limit.
        // The next one starts a block later and asks for one frame too many, which fails the whole
        // request and does not shorten it.
        EXPECT_TRUE(unit.Read(image.leadOut - 26, 26));
        // This request is built by hand because the status, the length and the untouched data area
        // have to be looked at after the failure.
        Buffer b(26);
        b.Head()->dwStartFrame = image.leadOut - 25;
        b.Head()->dwNumFrames = 26;
        EXPECT_EQ(ReadCDAudioLBA(unit.Get(), b.Head()), 0u);
        EXPECT_NE(b.Head()->dwStatus, 0u);
        EXPECT_EQ(b.Head()->dwLength, 0u);
        EXPECT_EQ(b.Data(), std::string(26 * kFrame, '\xEE')) << "a failed read writes nothing";
        EXPECT_FALSE(unit.Read(image.leadOut, 1));
        // In 32 bits 0xFFFFFFF0 + 26 wraps to 10, a block inside the disc. A limit check on the
        // plain sum would let this request through.
        EXPECT_FALSE(unit.Read(0xFFFFFFF0u, 26)) << "no wrap-around";
    }

    DiscImage mixed = MakeBinCue(MakeDir("mixed"), "m.cue", "m.bin", {{50, true}, {40}});
    QxUnmapDrive('d');
    Map('d', mixed.path);
    Unit unit('d');
    CdToc t;
    ASSERT_TRUE(unit.Toc(t));
    // ADR 1 with control bit 4, which marks a data track.
    EXPECT_EQ(t.tracks[0].adrCtrl, 0x14) << "data track";
    EXPECT_EQ(t.tracks[1].adrCtrl, 0x10);
    EXPECT_FALSE(unit.Read(0, 1));
    // Blocks 45 to 49 are data and 50 to 54 are audio. One data block is enough to refuse the
    // request, and the audio part is not delivered.
    EXPECT_FALSE(unit.Read(45, 10)) << "a read that begins in the data track";
    EXPECT_TRUE(unit.Read(50, 40) == mixed.tracks[1]);
}

// A short bin does not spoil the table of contents or the frames that are there; only reads that
// need missing bytes fail.
TEST(Akrip, BinShorterThanItsSheetFailsTheMissingReads)
{
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", kThree);
    // Cut the bin in the middle of track 2: the sheet's addresses stay.
    std::filesystem::resize_file(image.files[0], (78 + 30) * kFrame + 100);
    Map('d', image.path);
    Unit unit('d');
    CdToc toc;
    ASSERT_TRUE(unit.Toc(toc));
    EXPECT_EQ(Be32(toc.tracks[2].addr), image.starts[2]);
    EXPECT_TRUE(unit.ReadRange(0, 78) == image.tracks[0]);
    // The file now holds 108 whole frames, and this read uses 78 to 107, the last of them.
    EXPECT_TRUE(unit.Read(78, 30));
    // Asks for frames 104 to 108. Frame 108 has only 100 of its bytes in the file, so the read
    // fails although the four frames before it are complete.
    EXPECT_FALSE(unit.Read(78 + 26, 5)) << "a partial frame is not a frame";
    EXPECT_FALSE(unit.Read(image.starts[2], 1)) << QxCdLastError();
    // The reason has to name the file that ran short, so that a user can tell which one to look
    // at.
    EXPECT_NE(std::string(QxCdLastError()).find("disc.bin"), std::string::npos) << QxCdLastError();
}

TEST(Akrip, MalformedImagesFailTheTableOfContentsWithAReason)
{
    using namespace std::string_literals;
    std::string dir = MakeDir("images");
    WriteFile(dir + "/disc.bin", AudioFrames(1, 10));
    // The length is passed because the text starts with a NUL; taken as a plain C string it would
    // be empty.
    WriteFile(dir + "/garbage.cue", std::string("\0\1\2FILE", 7));
    const std::string track = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // The reason is a part of the expected message, not the whole of it. The kind is the file
    // extension, cue unless the case says otherwise.
    struct Case {
        std::string sheet;
        const char* reason;
        const char* kind = "cue";
    } cases[] = {
        {"", "no TRACK"},
        {"FILE missing.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "missing.bin"},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 1: TRACK before any FILE"},
        {"FILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n", "line 3: bad time"},
        {"FILE disc.bin BINARY\nTRACK 01 AUDIO\n", "TRACK 1 has no INDEX 01"},
        {"FILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:05\n",
            "does not follow"},
        {"FILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\nTRACK 02 AUDIO\nINDEX 01 00:00:01\n",
            "before the start of TRACK 1"},
        {"FILE disc.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", "MODE1/2048"},
        {"FILE disc.bin MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "MP3"},
        {"FILE disc.bin WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "\"disc.bin\" is not an audio file"},
        {"FILE \"disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "closing quote"},
        {"FILE disc.bin BINARY\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n", "bad track number"},
        {"FILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n", "POSTGAP"},
        {"FILE disc.bin BINARY\nBOGUS\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "unknown command BOGUS"},
        {"FILE disc.bin BINARY\nFILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "FILE without a TRACK"},
        {"FILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 99:59:74\n", "99:59:74"},
        // Inputs the fuzzer found.
        {"CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" 0\nTRACK // no mode\nFILE \"disc.bin\" 0\n",
            "line 4: TRACK needs a mode", "toc"},
        {"CD_DA\nTRACK\0\nFILE \"disc.bin\" 0\n"s, "not a TOC", "toc"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        // The counter gives every sheet a file name of its own, so no case overwrites the sheet of
        // another.
        std::string name = "bad" + std::to_string(n++) + "." + c.kind;
        QxUnmapDrive('d');
        Map('d', WriteSheet(dir, name, c.sheet));
        Unit unit('d');
        // A bad sheet does not hide the drive: the handle opens, and the fault comes out at
        // ReadTOC.
        ASSERT_NE(unit.Get(), 0u) << "the unit exists; its disc cannot be read";
        CdToc toc;
        EXPECT_FALSE(unit.Toc(toc));
        EXPECT_NE(std::string(QxCdLastError()).find(c.reason), std::string::npos) << QxCdLastError();
        // A disc whose table of contents failed has to refuse reads too.
        EXPECT_FALSE(unit.Read(0, 1));
    }
    for (const char* image : {"garbage.cue", "missing.cue", "missing.toc", "disc.bin.toc"}) {
        SCOPED_TRACE(image);
        // This image has the toc extension but holds raw audio, so the extension alone must not
        // make it readable.
        if (std::string(image) == "disc.bin.toc")
            WriteFile(dir + "/" + image, AudioFrames(3, 2));
        QxUnmapDrive('d');
        Map('d', dir + "/" + image);
        Unit unit('d');
        CdToc toc;
        // Either outcome passes here, no handle at all or a handle whose table of contents fails.
        // What must not happen is a table of contents for one of these images.
        EXPECT_FALSE(unit.Get() != 0 && unit.Toc(toc));
    }
}

// cdrdao TOC sheets are read by the library itself: pregaps, silence,
// positions as mm:ss:ff and as samples, byte offsets, data tracks, texts
// and comments, and a last frame that a file ends inside.
TEST(Akrip, TocSheetsAsCdrdaoWritesThem)
{
    // Track 1 is 10 frames of pregap and 30 of audio. Track 2 has 10 of audio and 5 of silence
    // before START, then 20 more. Track 3 is 4 data sectors and track 4 a single frame, so the
    // disc ends at block 80.
    std::string dir = MakeDir("images");
    std::string a = AudioFrames(1, 41), b = AudioFrames(2, 21);
    WriteFile(dir + "/a b.raw", a);
    WriteFile(dir + "/b.raw", b);
    // Four sectors of 2048 bytes of user data each, the size of a MODE1 sector, matching the
    // length 00:00:04 in the sheet.
    WriteFile(dir + "/data.iso", std::string(4 * 2048, 'd'));
    Map('d',
        WriteSheet(dir, "disc.toc",
            "// written by hand\nCATALOG \"0000000000000\"\nCD_DA\n"
            "CD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"x\" } }\n\n"
            "TRACK AUDIO\nCOPY\nCD_TEXT { LANGUAGE 0 { TITLE \"One \\\"quoted\\\" // not a comment\" } }\n"
            "PREGAP 00:00:10\nFILE \"a b.raw\" 0 00:00:30 // 30 frames\n"
            "TRACK AUDIO\nNO COPY\nPRE_EMPHASIS\nISRC \"ABCDE1234567\"\n"
            "AUDIOFILE \"a b.raw\" 00:00:30 5880\nSILENCE 00:00:05\nSTART\nFILE \"b.raw\" #2352 0\nINDEX 00:00:02\n"
            "TRACK MODE1\nDATAFILE \"data.iso\" 00:00:04\n"
            "TRACK AUDIO\nTWO_CHANNEL_AUDIO\nFILE \"a b.raw\" 00:00:40 100\n"));
    Unit unit('d');
    CdToc toc;
    ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
    ASSERT_EQ(toc.firstTrack, 1);
    ASSERT_EQ(toc.lastTrack, 4);
    // An address is where the track proper begins, after its pregap: 10 for track 1, and 40 + 15 =
    // 55 for track 2. COPY gives control 2, PRE_EMPHASIS gives 1 and the data track 4.
    const struct {
        std::uint32_t address;
        BYTE adrCtrl;
    } entries[] = {{10, 0x12}, {55, 0x11}, {75, 0x14}, {79, 0x10}, {80, 0x10}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Be32(toc.tracks[i].addr), entries[i].address) << "entry " << i;
        EXPECT_EQ(toc.tracks[i].adrCtrl, entries[i].adrCtrl) << "entry " << i;
    }
    std::string silence(kFrame, '\0');
    EXPECT_TRUE(unit.Read(0, 40) == std::string(10 * kFrame, '\0') + a.substr(0, 30 * kFrame));
    // A frame holds 588 stereo samples, so the 5880 in the sheet are 10 frames, taken from frame
    // 30 on. The offset #2352 skips the first frame of b.raw, and the length 0 means up to the end
    // of the file.
    EXPECT_TRUE(
        unit.Read(40, 35) == a.substr(30 * kFrame, 10 * kFrame) + std::string(5 * kFrame, '\0') + b.substr(kFrame));
    EXPECT_FALSE(unit.Read(75, 1)) << "a data track";
    // Track 4 asks for 100 samples, which are 400 bytes. The rest of its only frame is filled with
    // silence.
    EXPECT_TRUE(unit.Read(79, 1) == a.substr(40 * kFrame, 400) + silence.substr(400));
}

// Each sheet has one fault, and the message has to give both its line and its cause. The audio
// file holds 41 frames, which is what the lengths and offsets in the cases are measured against.
TEST(Akrip, MalformedTocSheetsFailWithTheirLine)
{
    std::string dir = MakeDir("images");
    WriteFile(dir + "/a b.raw", AudioFrames(1, 41));
    const std::string file = "FILE \"a b.raw\" ";
    struct Case {
        std::string sheet;
        const char* reason;
    } cases[] = {
        // A length past the end of the file once made libcdio leak.
        {"CD_DA\nTRACK AUDIO\n" + file + "0 00:02:00\n",
            "line 3: FILE \"a b.raw\" runs past its end: 00:02:00 from byte 0, but the file holds 96432 bytes "
            "(00:00:41)"},
        {"TRACK AUDIO\n" + file + "00:01:00\n", "line 2: FILE \"a b.raw\" starts beyond its end"},
        {"TRACK AUDIO\n" + file + "#99999999 0\n", "starts beyond its end"},
        {"TRACK AUDIO\nFILE \"gone.raw\" 0\n", "line 2: cannot open \"gone.raw\""},
        {"TRACK AUDIO\n" + file + "0\nBOGUS\n", "line 3: unknown statement BOGUS"},
        {"TRACK AUDIO\nFILE \"a b.raw 0\n", "line 2: a string without its closing quote"},
        {"CD_DA\n// nothing\n", "line 3: no TRACK"},
        {"TRACK MODE3\n", "TRACK needs a mode"},
        {file + "0\n", "line 1: FILE before the first TRACK"},
        {"TRACK AUDIO\nTRACK AUDIO\n" + file + "0\n", "line 2: TRACK 1 holds nothing"},
        {"TRACK AUDIO RW\n" + file + "0\n", "sub-channel"},
        {"TRACK AUDIO\nCD_TEXT {\n", "closing brace"},
        {"TRACK AUDIO\nSTART 00:00:10\n" + file + "0\n", "START lies beyond"},
        {"TRACK AUDIO\n" + file + "x\n", "FILE needs a start"},
        {"TRACK AUDIO\n" + file + "0\nPREGAP 00:00:02\n", "PREGAP belongs before"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        std::string name = "bad" + std::to_string(n++) + ".toc";
        QxUnmapDrive('d');
        Map('d', WriteSheet(dir, name, c.sheet));
        Unit unit('d');
        ASSERT_NE(unit.Get(), 0u);
        CdToc toc;
        EXPECT_FALSE(unit.Toc(toc));
        // Position 0 means that the message begins with the sheet's name and the word line, so the
        // place of the fault comes before its cause.
        EXPECT_EQ(std::string(QxCdLastError()).find(name + " line "), 0u) << QxCdLastError();
        EXPECT_NE(std::string(QxCdLastError()).find(c.reason), std::string::npos) << QxCdLastError();
    }
}

// Covers refused requests, two handles on one drive, and calls made with a closed or null
// argument.
TEST(Akrip, RequestsAndHandlesAreChecked)
{
    Map('d', MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", kThree).path);
    Map('e', MakeDir("folder"));
    auto request = [](BYTE size, BYTE ver, BYTE ha, BYTE tgt, BYTE lun, BYTE type) {
        CdHandleRequest r {};
        r.size = size;
        r.ver = ver;
        r.ha = ha;
        r.tgt = tgt;
        r.lun = lun;
        r.readType = type;
        return r;
    };
    const BYTE d = 'd' - 'a';
    // Each request differs from the good one further down in one field, so a refusal can be put
    // down to that field. The last three are a folder, a letter not mapped here, and a number past
    // the alphabet.
    CdHandleRequest bad[] = {
        request(11, 1, 0, d, 0, 0),
        request(12, 2, 0, d, 0, 0),
        request(12, 1, 1, d, 0, 0),
        request(12, 1, 0, d, 1, 0),
        request(12, 1, 0, d, 0, 1),
        request(12, 1, 0, 'e' - 'a', 0, 0),
        request(12, 1, 0, 'f' - 'a', 0, 0),
        request(12, 1, 0, 200, 0, 0),
    };
    for (CdHandleRequest& r : bad)
        EXPECT_EQ(GetCDHandle(&r), 0u) << int(r.size) << " " << int(r.ver) << " " << int(r.ha) << " " << int(r.tgt);
    EXPECT_EQ(GetCDHandle(nullptr), 0u);

    CdHandleRequest good = request(12, 1, 0, d, 0, 0);
    // Two handles may be open on one drive, and they are separate: closing h1 leaves h2 to be
    // closed on its own later.
    CdHandle h1 = GetCDHandle(&good), h2 = GetCDHandle(&good);
    ASSERT_NE(h1, 0u);
    ASSERT_NE(h2, 0u);
    EXPECT_NE(h1, h2);
    EXPECT_FALSE(ModifyCDParms(h1, 7, 0));
    EXPECT_TRUE(CloseCDHandle(h1));
    // A closed handle is refused from then on, by a second close as well as by ReadTOC and
    // ReadCDAudioLBA.
    EXPECT_FALSE(CloseCDHandle(h1));
    CdToc toc {};
    EXPECT_EQ(ReadTOC(h1, &toc), 0u);
    EXPECT_EQ(ReadTOC(h2, nullptr), 0u);
    Buffer b(1);
    b.Head()->dwNumFrames = 1;
    EXPECT_EQ(ReadCDAudioLBA(h1, b.Head()), 0u);
    EXPECT_EQ(ReadCDAudioLBA(h2, nullptr), 0u);
    // The buffer has room for one frame. Asking for two must be refused before any copying, which
    // the untouched 0xEE fill confirms.
    b.Head()->dwNumFrames = 2;
    EXPECT_EQ(ReadCDAudioLBA(h2, b.Head()), 0u) << "more frames than the data area holds";
    EXPECT_EQ(b.Data(), std::string(kFrame, '\xEE'));
    EXPECT_TRUE(CloseCDHandle(h2));
    EXPECT_FALSE(CloseCDHandle(0));
}

// The first argument is the attempt at which failures start, counted from 1, and the second is how
// many follow.
TEST(Akrip, TestHookFailsTheChosenReadAttempts)
{
    Map('d', MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", kThree).path);
    Unit unit('d');
    QxTestFailCdReads(2, 2);
    EXPECT_TRUE(unit.Read(0, 1));
    EXPECT_FALSE(unit.Read(0, 1));
    EXPECT_FALSE(unit.Read(0, 1));
    EXPECT_TRUE(unit.Read(0, 1));
    // Setting the hook restarts the count, so two reads succeed again before the third fails. A
    // count of -1 sets no end to the failures.
    QxTestFailCdReads(3, -1);
    EXPECT_TRUE(unit.Read(0, 1));
    EXPECT_TRUE(unit.Read(0, 1));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(unit.Read(0, 1));
    QxTestFailCdReads(0, 0);
    EXPECT_TRUE(unit.Read(0, 1));
}

TEST(Akrip, TestHookCorruptsTheChosenReadsEachItsOwnWay)
{
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", kThree);
    Map('d', image.path);
    Unit unit('d');
    const std::string clean = image.tracks[0].substr(0, kFrame);
    // Of the four reads of block 0 below, the second and third are changed. The first and last
    // show that the damage is confined to the chosen ones.
    QxTestCorruptCdReads(2, 2);
    std::optional<std::string> reads[4];
    for (auto& r : reads)
        r = unit.Read(0, 1);
    // The hook is switched off before the ASSERT lines, which can leave the test early and would
    // otherwise leave it active.
    QxTestCorruptCdReads(0, 0);
    for (auto& r : reads)
        ASSERT_TRUE(r) << "a corrupted read still succeeds";
    EXPECT_TRUE(*reads[0] == clean);
    EXPECT_FALSE(*reads[1] == clean);
    EXPECT_FALSE(*reads[2] == clean);
    EXPECT_FALSE(*reads[1] == *reads[2]) << "two corrupted reads never agree";
    EXPECT_TRUE(reads[1]->substr(4) == clean.substr(4)) << "only the first four bytes change";
    EXPECT_TRUE(*reads[3] == clean);
}

// What an audio tap saw: each delivery's letter, first block and bytes.
struct Seen {
    char letter;
    DWORD first;
    std::string bytes;
};

// The context is the vector that was handed to QxCdSetAudioTap. The bytes are copied into a
// string, so a record does not depend on the data pointer after the call.
void RecordAudio(void* context, char letter, DWORD first, DWORD frames, const BYTE* data)
{
    static_cast<std::vector<Seen>*>(context)->push_back(
        {letter, first, std::string(reinterpret_cast<const char*>(data), frames * kFrame)});
}

TEST(Akrip, AudioTapSeesEveryDeliveredReadAndWhatCopiesWrote)
{
    // Long enough that a copy reaches the tap in more than one piece.
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", {{78}, {400}, {300}});
    Map('d', image.path);
    Unit unit('d');
    std::vector<Seen> seen;
    QxCdSetAudioTap(&RecordAudio, &seen);
    std::optional<std::string> first = unit.Read(78, 3);
    QxTestFailCdReads(1, 1);
    EXPECT_FALSE(unit.Read(0, 1)) << "the hook's failure";
    // The hook goes off before the copy, which otherwise would not be made as a copy.
    QxTestFailCdReads(0, 0);
    HANDLE file = CreateFileA(
        (TempDir() + "/copy.raw").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    // Three bytes come before the audio in the file. They are not from the disc, so they must not
    // turn up in what the tap records.
    ASSERT_TRUE(WriteFile(file, "abc", 3, &wrote, nullptr));
    EXPECT_TRUE(QxCdCopyAudioLBA(unit.Get(), 2, 700, file)) << QxCdLastError();
    CloseHandle(file);
    // The tap was given a pointer to the local vector, so it is removed before that vector goes
    // away. The read after it must leave no record.
    QxCdSetAudioTap(nullptr, nullptr);
    EXPECT_TRUE(unit.Read(0, 1));

    ASSERT_TRUE(first);
    ASSERT_GE(seen.size(), 3u) << "neither the failed read nor the one after removal is seen";
    EXPECT_EQ(seen[0].letter, 'd');
    EXPECT_EQ(seen[0].first, 78u);
    EXPECT_TRUE(seen[0].bytes == *first);
    EXPECT_TRUE(seen[0].bytes == image.tracks[1].substr(0, 3 * kFrame));
    std::string copied;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // Each piece has to begin where the last one ended: 2 for the first, then 2 plus the
        // frames gathered so far. A stray record of block 0, from the failed read or the late one,
        // would break the sequence.
        EXPECT_EQ(seen[i].first, 2 + copied.size() / kFrame) << "the copy's pieces in order";
        copied += seen[i].bytes;
    }
    std::string disc = image.tracks[0] + image.tracks[1] + image.tracks[2];
    EXPECT_TRUE(copied == disc.substr(2 * kFrame, 700 * kFrame)) << "what was written, past the file's own bytes";
}

// A file of a few bytes (none: the copy starts on a page) that a copy
// appends to, read back whole.
class CopyTarget {
public:
    explicit CopyTarget(const std::string& path, const std::string& head = "abc")
        : m_path(path)
    {
        // CREATE_ALWAYS empties a file left by an earlier case. After the head is written the file
        // position stands at its end, and the copy continues from there.
        m_file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD wrote = 0;
        if (!head.empty())
            ::WriteFile(m_file, head.data(), static_cast<DWORD>(head.size()), &wrote, nullptr);
    }
    ~CopyTarget() { CloseHandle(m_file); }
    HANDLE Get() const { return m_file; }
    // A move of zero from the current position changes nothing and returns where the position
    // stands.
    DWORD Position() const { return SetFilePointer(m_file, 0, nullptr, FILE_CURRENT); }
    // Reads by path and not through m_file, so the position that Position reports is not
    // disturbed.
    std::string Bytes() const { return ReadFile(m_path); }

private:
    std::string m_path;
    HANDLE m_file;
};

TEST(Akrip, ImageCopiesAreTheBytesReadsDeliver)
{
    std::string dir = MakeDir("images");
    std::string plain = MakeBinCue(dir, "a.cue", "a.bin", kThree).path;
    std::string multi = MakeMultiFileCue(dir, "b.cue", kThree).path;
    std::string toc = MakeCdrdaoToc(dir, "c.toc", kThree).path;
    std::string mixed = MakeBinCue(dir, "m.cue", "m.bin", {{40}, {30, true}}).path;
    WriteFile(dir + "/g1.bin", AudioFrames(1, 60));
    // Track 1 takes blocks 0 to 29, the added silence 30 to 34, and track 2 goes on from block 35
    // with the same file.
    std::string gap = WriteSheet(dir, "g.cue",
        "FILE g1.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\nPREGAP 00:00:05\nINDEX 01 00:00:30\n");
    WriteFile(dir + "/be.bin", AudioFrames(7, 20));
    std::string swapped = WriteSheet(dir, "be.cue", "FILE be.bin MOTOROLA\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    const struct {
        const char* name;
        std::string image;
        std::uint32_t lba, frames;
        // False covers more than bad ranges. The cdrdao, silence and byte-swapped cases can be
        // read but not copied, so a refused copy does not mean that the audio is unreadable.
        bool copied;
        std::string head = "abc";
    } cases[] = {
        {"across tracks of one bin", plain, 10, 150, true},
        {"onto a page of its own", plain, 10, 150, true, ""},
        {"across files", multi, 60, 100, true},
        {"none", plain, 5, 0, true},
        {"raw file under libcdio", toc, 0, 20, false},
        {"silence the sheet adds", gap, 25, 15, false},
        {"audio before the silence", gap, 0, 30, true},
        {"byte-swapped samples", swapped, 0, 20, false},
        {"past the lead-out", plain, 170, 10, false},
        {"a data track", mixed, 30, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QxUnmapDrive('d');
        Map('d', c.image);
        Unit unit('d');
        CdToc t;
        ASSERT_TRUE(unit.Toc(t)) << QxCdLastError();
        CopyTarget out(TempDir() + "/copy.raw", c.head);
        // A copy of zero frames counts as done. The request at 170 for 10 frames is refused
        // because it passes the lead-out at 179 by one block.
        BOOL copied = QxCdCopyAudioLBA(unit.Get(), c.lba, c.frames, out.Get());
        ASSERT_EQ(copied, c.copied ? TRUE : FALSE) << QxCdLastError();
        if (!copied) {
            EXPECT_STRNE(QxCdLastError(), "");
            continue;
        }
        std::optional<std::string> read = unit.Read(c.lba, c.frames);
        ASSERT_TRUE(read) << QxCdLastError();
        // For 150 frames behind the three-byte head the position is 3 + 150 * 2352 = 352803.
        EXPECT_EQ(out.Position(), c.head.size() + c.frames * kFrame) << "the position moves past the copy";
        EXPECT_TRUE(out.Bytes() == c.head + *read);
    }
    // Failures injected into reads make every copy a read, so that each
    // injected failure meets a read attempt.
    QxUnmapDrive('d');
    Map('d', plain);
    Unit unit('d');
    CopyTarget out(TempDir() + "/copy.raw");
    // The failure is set for the fifth attempt, yet the first copy is already refused. Once the
    // hook is off, the same copy succeeds.
    QxTestFailCdReads(5, 1);
    EXPECT_FALSE(QxCdCopyAudioLBA(unit.Get(), 0, 10, out.Get()));
    QxTestFailCdReads(0, 0);
    EXPECT_TRUE(QxCdCopyAudioLBA(unit.Get(), 0, 10, out.Get()));
    // These calls repeat the one that just succeeded, each with one argument set to nothing, so
    // that argument is the cause of the refusal.
    EXPECT_FALSE(QxCdCopyAudioLBA(0, 0, 10, out.Get())) << "no handle";
    EXPECT_FALSE(QxCdCopyAudioLBA(unit.Get(), 0, 10, nullptr)) << "no file";
}
