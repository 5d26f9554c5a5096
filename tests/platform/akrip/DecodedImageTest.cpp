// The CD library over image files it decodes (FLAC, WavPack, TTA, ALAC,
// extensible WAV), made by the ffmpeg command from known audio, in a real
// drive map.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include "AkripUnit.h"
#include "DiscImage.h"
#include "Media.h"
#include "TempPrefix.h"
#include "akrip/tags.h"
#include "win32/errors.h"

using namespace qxtest;

namespace {

// Tracks that are no multiple of 26 frames nor of a codec's frame.
const std::vector<ImageTrack> kThree = {{300}, {187}, {250}};

// The extension in `file` makes ffmpeg choose the container, while `options` names the codec. The
// same name goes into the sheet's FILE line, so each entry drives a different decoder over
// identical audio.
struct Codec {
    const char* file;
    const char* options;
};
const Codec kCodecs[] = {
    {"disc.flac", "-c:a flac"},
    {"disc.wv", "-c:a wavpack"},
    {"disc.tta", "-c:a tta"},
    {"disc.m4a", "-c:a alac"},
    // A layout other than plain stereo makes the muxer write WAVE_FORMAT_EXTENSIBLE.
    {"disc.wav", "-c:a pcm_s16le -af channelmap=channel_layout=FLC+FRC"},
};

std::string Slice(const DiscImage& image, std::uint32_t lba, std::uint32_t frames)
{
    // Joining the tracks first lets a range cross a track border, since blocks are counted from
    // the start of the disc and not of a track.
    std::string all;
    for (const std::string& t : image.tracks)
        all += t;
    return all.substr(static_cast<std::size_t>(lba) * kFrame, static_cast<std::size_t>(frames) * kFrame);
}

// Whether the unit's table of contents can be read; its addresses must be
// the image's.
bool ReadsAsSheetSays(Unit& unit, const DiscImage& image)
{
    CdToc toc;
    if (!unit.Toc(toc))
        return false;
    // A wrong address is recorded as a failure but does not change the result: false means only
    // that the table could not be read, and QxCdLastError() then explains the caller's failed
    // assertion. Toc() has switched MSF off, so the four address bytes are a plain big-endian
    // block number.
    for (std::size_t t = 0; t < image.starts.size(); ++t)
        EXPECT_EQ(Be32(toc.tracks[t].addr), image.starts[t]) << "track " << t + 1;
    // The entry after the last track holds the lead-out. For kThree the starts are 0, 300 and 487,
    // and tracks[3] must say 737.
    EXPECT_EQ(Be32(toc.tracks[image.starts.size()].addr), image.leadOut);
    return true;
}

} // namespace

TEST(DecodedImage, EveryCodecReadsTheSamplesItWasMadeFrom)
{
    for (const Codec& codec : kCodecs) {
        SCOPED_TRACE(codec.file);
        DiscImage image = MakeEncodedCue(MakeDir(codec.file), "disc.cue", codec.file, codec.options, kThree);
        if (std::string(codec.file) == "disc.wav") {
            // With the fmt chunk first, as here, bytes 20 and 21 of a WAV file are its format tag,
            // 0xFFFE in little-endian order. Without this check a plain PCM header would pass the
            // rest of the test and leave the extensible form untested.
            ASSERT_EQ(ReadFile(image.files[0]).substr(20, 2), "\xFE\xFF") << "an extensible format tag";
        }
        // All codecs share one letter, so the previous image has to go first. The Unit is built
        // after Map because its constructor looks the letter up in the drive list.
        QxUnmapDrive('d');
        Map('d', image.path);
        Unit unit('d');
        ASSERT_TRUE(ReadsAsSheetSays(unit, image)) << QxCdLastError();
        for (std::size_t t = 0; t < 3; ++t) {
            // A track ends where the next one starts, the last one at the lead-out: [0, 300),
            // [300, 487) and [487, 737). In reads of 26 frames the first track ends with a short
            // one of 14.
            std::uint32_t end = t + 1 < 3 ? image.starts[t + 1] : image.leadOut;
            std::optional<std::string> bytes = unit.ReadRange(image.starts[t], end);
            ASSERT_TRUE(bytes) << "track " << t + 1 << ": " << QxCdLastError();
            EXPECT_TRUE(*bytes == image.tracks[t]) << "track " << t + 1 << " differs";
        }
        // Backwards, forwards by a little and by a lot, to the last frame:
        // every read seeks or decodes on to exactly its first sample.
        for (std::uint32_t lba : {400u, 3u, 2u, 299u, 301u, 736u, 0u, 188u, 487u}) {
            // Blocks 299 and 487 lie on track borders, the last of track 1 and the first of track
            // 3, and 736 is the last block before the lead-out.
            std::optional<std::string> bytes = unit.Read(lba, 1);
            ASSERT_TRUE(bytes) << "block " << lba << ": " << QxCdLastError();
            EXPECT_TRUE(*bytes == Slice(image, lba, 1)) << "block " << lba << " differs";
        }
    }
}

// The disc holds Album.FLAC while the sheets ask for a .wav. The library has to find the file by
// its name without regard to case or extension, but only when a single file fits.
TEST(DecodedImage, SheetsNameTheirFilesAsTheyWereOnceCalled)
{
    std::string dir = MakeDir("images");
    DiscImage image = MakeEncodedCue(dir, "disc.cue", "Album.FLAC", "-c:a flac", {{40}, {30}});
    const std::string sheet
        = "FILE \"%s\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:40\n";
    // Works on a copy, because replace() edits the string in place and the template serves both
    // sheets.
    auto sheetFor = [&](const std::string& name) {
        std::string text = sheet;
        return text.replace(text.find("%s"), 2, name);
    };
    // The sheet of the uncompressed image, in another case.
    Map('d', WriteSheet(dir, "wav.cue", sheetFor("album.wav")));
    {
        // The inner scope closes this handle before the letter is unmapped below.
        Unit unit('d');
        ASSERT_TRUE(ReadsAsSheetSays(unit, image)) << QxCdLastError();
        std::optional<std::string> bytes = unit.ReadRange(0, 70);
        ASSERT_TRUE(bytes) << QxCdLastError();
        EXPECT_TRUE(*bytes == image.tracks[0] + image.tracks[1]);
    }
    // Two files it could mean: neither is taken.
    std::filesystem::copy_file(image.files[0], dir + "/album.wv");
    // The copy still contains FLAC data; its name alone makes the choice ambiguous, as both files
    // now share the stem "album" apart from case.
    QxUnmapDrive('d');
    Map('d', WriteSheet(dir, "two.cue", sheetFor("Album.wav")));
    Unit unit('d');
    CdToc toc;
    EXPECT_FALSE(unit.Toc(toc));
    // The message has to name both candidates, so that a user can see why neither was chosen.
    EXPECT_NE(std::string(QxCdLastError())
                  .find("cannot open FILE \"Album.wav\": No such file or directory; beside the sheet are Album.FLAC "
                        "and album.wv"),
        std::string::npos)
        << QxCdLastError();
}

// One file with a UTF-8 name on disk, holding an e-acute and an en dash, is named by five sheets
// in different encodings. Each sheet must be converted to the same name, or the file is not found
// and the table of contents fails.
TEST(DecodedImage, SheetsInEveryEncodingTheyAreFoundIn)
{
    std::string dir = MakeDir("images");
    DiscImage image = MakeEncodedCue(dir, "disc.cue", "Caf\xC3\xA9 \xE2\x80\x93 Live.flac", "-c:a flac", {{40}});
    const std::string utf8 = "PERFORMER \"Caf\xC3\xA9\"\nFILE \"Caf\xC3\xA9 \xE2\x80\x93 Live.flac\" WAVE\n"
                             "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
    // Every character up to U+00FF becomes one UTF-16 unit with a zero high byte: 0xE9 is written
    // E9 00 in little-endian and 00 E9 in big-endian order. The braces append both chars, so the
    // zero is kept.
    for (char c : std::string("FILE \"Caf\xE9 ")) { // ASCII and U+00E9
        utf16le += {c, '\0'};
        utf16be += {'\0', c};
    }
    // The dash is U+2013, whose high byte is not zero, so the loops cannot produce it and its two
    // bytes are added by hand in each order.
    utf16le += std::string("\x13\x20", 2);
    utf16be += std::string("\x20\x13", 2);
    // The UTF-16 sheets also end their lines with CR LF, unlike the others.
    for (char c : std::string(" Live.flac\" WAVE\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n")) {
        utf16le += {c, '\0'};
        utf16be += {'\0', c};
    }
    const struct {
        const char* encoding;
        std::string sheet;
    } cases[] = {
        {"UTF-8", utf8},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8},
        // The dash is 0x96 in the Windows code page; in Latin-1 proper there
        // is none.
        {"Windows-1252", "FILE \"Caf\xE9 \x96 Live.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"UTF-16LE", utf16le},
        {"UTF-16BE", utf16be},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        QxUnmapDrive('d');
        // Each case writes a sheet of its own, sheet0.cue to sheet4.cue, next to the one audio
        // file.
        Map('d', WriteSheet(dir, "sheet" + std::to_string(n++) + ".cue", c.sheet));
        Unit unit('d');
        ASSERT_TRUE(ReadsAsSheetSays(unit, image)) << QxCdLastError();
        std::optional<std::string> bytes = unit.ReadRange(0, 40);
        ASSERT_TRUE(bytes) << QxCdLastError();
        EXPECT_TRUE(*bytes == image.tracks[0]);
    }
}

// Index times count from the start of their own file, so all three tracks say 00:00:00 and the
// library must add up the lengths of the files before them, whatever their format.
TEST(DecodedImage, FilesOfSeveralKindsInOneSheet)
{
    std::string dir = MakeDir("images");
    DiscImage bin = MakeBinCue(dir, "a.cue", "one.bin", {{30}});
    DiscImage flac = MakeEncodedCue(dir, "b.cue", "two.flac", "-c:a flac", {{20}});
    DiscImage wav = MakeEncodedCue(dir, "c.cue", "three.wav", "-c:a pcm_s16le", {{25}});
    Map('d',
        WriteSheet(dir, "mixed.cue",
            "FILE one.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
            "FILE two.flac WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
            "FILE three.wav WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n"));
    Unit unit('d');
    CdToc toc;
    ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
    // 30 blocks of BIN, then 20 of FLAC and 25 of WAV: the tracks start at 0, 30 and 50, with the
    // lead-out at 75.
    EXPECT_EQ(Be32(toc.tracks[1].addr), 30u);
    EXPECT_EQ(Be32(toc.tracks[2].addr), 50u);
    EXPECT_EQ(Be32(toc.tracks[3].addr), 75u);
    // The second read covers blocks 26 to 51 and so takes data from all three files in one call.
    std::optional<std::string> all = unit.ReadRange(0, 75);
    ASSERT_TRUE(all) << QxCdLastError();
    EXPECT_TRUE(*all == bin.tracks[0] + flac.tracks[0] + wav.tracks[0]);
}

TEST(DecodedImage, FilesThatAreNoCdAudioAreRefusedWithTheReason)
{
    std::string dir = MakeDir("images");
    auto make = [&](const std::string& name, const std::string& options) {
        // ASSERT_TRUE leaves only this lambda; the test itself goes on after a failed conversion.
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=duration=1 " + options, dir + "/" + name)) << options;
    };
    make("hires.flac", "-ac 2 -ar 96000 -sample_fmt s32 -c:a flac");
    make("mono.flac", "-ac 1 -ar 44100 -c:a flac");
    make("float.wav", "-ac 2 -ar 44100 -c:a pcm_f32le");
    make("lossy.mp3", "-ac 2 -ar 44100");
    // Plain text under a .wav name: the file exists, but there is no audio in it to describe.
    WriteFile(dir + "/notes.wav", "These are the notes of the album, not its audio.\n");
    const struct {
        const char* file;
        // Looked for anywhere in the last error. The first case spells out the whole sentence; for
        // notes.wav only the beginning is fixed, as the rest is left open.
        const char* reason;
    } cases[] = {
        {"hires.flac",
            "FILE \"hires.flac\" holds 24-bit audio in 2 channels at 96000 Hz, not CD audio "
            "(16-bit stereo at 44100 Hz)"},
        {"mono.flac", "holds 16-bit audio in 1 channel at 44100 Hz, not CD audio"},
        {"float.wav", "holds 32-bit floating-point audio in 2 channels at 44100 Hz, not CD audio"},
        {"lossy.mp3", "holds 32-bit floating-point audio in 2 channels at 44100 Hz, not CD audio"},
        {"notes.wav", "FILE \"notes.wav\" "},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QxUnmapDrive('d');
        Map('d',
            WriteSheet(dir, "bad" + std::to_string(n++) + ".cue",
                "FILE \"" + std::string(c.file) + "\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
        Unit unit('d');
        CdToc toc;
        EXPECT_FALSE(unit.Toc(toc));
        EXPECT_NE(std::string(QxCdLastError()).find(c.reason), std::string::npos) << QxCdLastError();
        // A read must fail as well, so that a caller who ignores the missing table of contents
        // gets no samples.
        EXPECT_FALSE(unit.Read(0, 1));
    }
}

// Where a packet of the file lies, and the samples it holds, as ffprobe sees it.
struct Packet {
    // pos and size are bytes in the file; pts and duration are used as counts of samples, 588 to a
    // block.
    std::uint64_t pos, size, pts, duration;
};

std::vector<Packet> Packets(const std::string& file)
{
    std::vector<Packet> out;
    // Each line is one packet with its fields joined by underscores. A line that does not give
    // four numbers, such as one with a field ffprobe does not know, is dropped.
    std::istringstream lines(qxtest::ProbeAudio(file, "packet=pos,size,pts,duration"));
    for (std::string line; std::getline(lines, line);) {
        Packet p {};
        // In ffprobe's order: pts, duration, size, pos.
        if (std::sscanf(
                line.c_str(), "%" SCNu64 "_%" SCNu64 "_%" SCNu64 "_%" SCNu64, &p.pts, &p.duration, &p.size, &p.pos)
            == 4)
            out.push_back(p);
    }
    return out;
}

TEST(DecodedImage, ADamagedFrameFailsOnlyTheBlocksOfItsSamples)
{
    // A frame whose bytes are damaged, and one that is missing, which the
    // demuxer skips: in both, the samples after it must stay where they are.
    const struct {
        const char* file;
        const char* options;
        // True removes the whole packet from the file; false changes bytes inside it and keeps the
        // file's length.
        bool cut;
        const char* says;
    } cases[] = {
        {"disc.flac", "-c:a flac", false, "cannot decode \"disc.flac\" at 00:0"},
        {"disc.wv", "-c:a wavpack", true, "\"disc.wv\" has no audio from 00:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        DiscImage image = MakeEncodedCue(MakeDir(c.file), "disc.cue", c.file, c.options, {{400}});
        std::vector<Packet> packets = Packets(image.files[0]);
        ASSERT_GT(packets.size(), 4u);
        // A packet from the middle has good audio on both sides, so the test can see both that
        // reads before it work and that those after it have not shifted.
        const Packet bad = packets[packets.size() / 2];
        std::string bytes = ReadFile(image.files[0]);
        if (c.cut) {
            bytes.erase(bad.pos, bad.size);
        } else {
            // Eight bytes from the middle of the packet are changed, leaving its beginning alone.
            // XOR with a nonzero value is certain to alter each of them.
            for (std::uint64_t i = bad.pos + bad.size / 2; i < bad.pos + bad.size / 2 + 8; ++i)
                bytes[i] = static_cast<char>(bytes[i] ^ 0x55);
        }
        WriteFile(image.files[0], bytes);
        // A block fails if even one of its samples is in the packet, so both ends round down to
        // whole blocks. With pts 119808 and 4608 samples, blocks 203 to 211 fail. The -1 keeps a
        // packet that ends on a block border from claiming the next block.
        const std::uint32_t firstBad = static_cast<std::uint32_t>(bad.pts / 588);
        const std::uint32_t lastBad = static_cast<std::uint32_t>((bad.pts + bad.duration - 1) / 588);

        QxUnmapDrive('d');
        Map('d', image.path);
        Unit unit('d');
        CdToc toc;
        ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
        // Twice: front to back, then again from the start, as a ripper's retry would.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::uint32_t lba = 0; lba < 400; ++lba) {
                SCOPED_TRACE("block " + std::to_string(lba));
                // Uses a Buffer directly instead of Unit::Read, which would hide the dwStatus
                // checked below.
                Buffer b(1);
                b.Head()->dwStartFrame = lba;
                b.Head()->dwNumFrames = 1;
                bool damaged = lba >= firstBad && lba <= lastBad;
                ASSERT_EQ(ReadCDAudioLBA(unit.Get(), b.Head()), damaged ? 0u : 1u) << QxCdLastError();
                if (damaged) {
                    EXPECT_EQ(b.Head()->dwStatus, static_cast<DWORD>(ERROR_READ_FAULT));
                    EXPECT_NE(std::string(QxCdLastError()).find(c.says), std::string::npos) << QxCdLastError();
                } else {
                    ASSERT_TRUE(b.Delivered() == Slice(image, lba, 1));
                }
            }
        }
    }
}

TEST(DecodedImage, AFileShorterThanItsSheetFailsTheMissingReads)
{
    DiscImage image = MakeEncodedCue(MakeDir("images"), "disc.cue", "disc.flac", "-c:a flac", {{100}, {100}});
    // The noise of AudioFrames hardly compresses, so 60 percent of the bytes is about 60 percent
    // of the audio: the file ends near block 120 of 200. Track 1 is complete, and blocks 130 and
    // up are gone.
    std::filesystem::resize_file(image.files[0], std::filesystem::file_size(image.files[0]) * 6 / 10);
    Map('d', image.path);
    Unit unit('d');
    ASSERT_TRUE(ReadsAsSheetSays(unit, image)) << "the sheet's addresses stay: " << QxCdLastError();
    std::optional<std::string> first = unit.ReadRange(0, 100);
    ASSERT_TRUE(first) << QxCdLastError();
    EXPECT_TRUE(*first == image.tracks[0]);
    for (std::uint32_t lba : {199u, 150u, 130u}) {
        EXPECT_FALSE(unit.Read(lba, 1)) << lba;
        EXPECT_NE(std::string(QxCdLastError()).find("\"disc.flac\" ends at 00:0"), std::string::npos)
            << QxCdLastError();
    }
}

TEST(DecodedImage, AnImageSaysWhatItsSheetDoesNot)
{
    // A sheet to be stored inside the FLAC file as its CUESHEET tag. It holds titles and a
    // performer that the sheet beside the file lacks.
    const std::string embedded = "FILE \"Album.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Opening\"\n"
                                 "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n"
                                 "    PERFORMER \"Guest\"\n    INDEX 01 00:00:30\n";
    std::string dir = MakeDir("images");
    DiscImage image = MakeEncodedCue(dir, "Album.cue", "Album.flac",
        "-c:a flac -metadata ALBUM='Live at Home' -metadata ARTIST='The Band' -metadata DATE=1999 -metadata CUESHEET="
            + ShellQuoted(embedded),
        {{30}, {20}});
    // A failure is reported here, and the caller still gets the list, so its own expectations fail
    // too.
    auto tagsOf = [](int track) {
        qx::tags::TagList tags;
        std::string error;
        EXPECT_TRUE(qx::akrip::ReadCdTrackTags('d', track, tags, error)) << error;
        return tags;
    };
    Map('d', image.path);
    qx::tags::TagList second = tagsOf(2);
    // Track 2 has its own performer in the embedded sheet. Track 1 has none and falls back to the
    // file's ARTIST, which is also the album artist for both.
    EXPECT_EQ(second.Get("title"), "Second");
    EXPECT_EQ(second.Get("artist"), "Guest");
    EXPECT_EQ(second.Get("album"), "Live at Home");
    EXPECT_EQ(second.Get("album_artist"), "The Band");
    EXPECT_EQ(second.Get("date"), "1999");
    EXPECT_EQ(tagsOf(1).Get("artist"), "The Band");

    // What the sheet says comes first.
    QxUnmapDrive('d');
    Map('d',
        WriteSheet(dir, "Titled.cue",
            "PERFORMER \"Sheet Band\"\nFILE \"Album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\nTITLE \"Sheet Title\"\nINDEX 01 00:00:30\n"));
    // The outer sheet gives track 2 a title but no performer. The embedded "Guest" still wins over
    // the outer sheet's disc-wide performer, which only replaces the album artist.
    second = tagsOf(2);
    EXPECT_EQ(second.Get("title"), "Sheet Title");
    EXPECT_EQ(second.Get("artist"), "Guest");
    EXPECT_EQ(second.Get("album_artist"), "Sheet Band");
    EXPECT_EQ(second.Get("album"), "Live at Home");

    // A file of one track describes that track.
    MakeEncodedCue(dir, "one.cue", "01.flac", "-c:a flac -metadata TITLE=First -metadata ALBUM=Split", {{20}});
    MakeEncodedCue(dir, "two.cue", "02.flac", "-c:a flac -metadata TITLE=Next -metadata ARTIST=Solo", {{20}});
    QxUnmapDrive('d');
    Map('d',
        WriteSheet(dir, "Files.cue",
            "FILE 01.flac WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
            "FILE 02.flac WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"));
    EXPECT_EQ(tagsOf(1).Get("title"), "First");
    second = tagsOf(2);
    EXPECT_EQ(second.Get("title"), "Next");
    EXPECT_EQ(second.Get("artist"), "Solo");
    // 02.flac has no ALBUM tag, so the album comes from 01.flac. "Solo" is the artist of one track
    // and must not become the album artist.
    EXPECT_EQ(second.Get("album"), "Split");
    EXPECT_FALSE(second.Has("album_artist"));
}
