// Tags carried by quenlix convert and rip through the real plug-ins, checked
// with ffprobe against the source's tags.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "DiscImage.h"
#include "MediaTags.h"
#include "Sandbox.h"
#include "TempPrefix.h"

using namespace qxtest;

namespace {

using Tags = std::map<std::string, std::string>;

const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

Captured Quenlix(const std::string& args) { return RunCaptured(kQuenlix + " " + args); }

// What each destination holds of kTagArgs, as ffprobe names it. FFmpeg's
// ASF reader leaves WM/Year as it is.
const Tags kOnWav = {{"title", "Tïtle 日本 🎵"}, {"artist", "Artist"}, {"album", "Album"}, {"track", "3"},
    {"date", "1999"}, {"genre", "Jazz"}, {"comment", "Comment"}};
// Differs from the WAV set by the album artist, the year's key and the encoder, so comparisons
// with it call Probe with keepEncoder.
const Tags kOnWma
    = {{"title", "Tïtle 日本 🎵"}, {"artist", "Artist"}, {"album", "Album"}, {"album_artist", "Album Artist"},
        {"track", "3"}, {"wm/year", "1999"}, {"genre", "Jazz"}, {"comment", "Comment"}, {"encoder", "Lavf59.27.100"}};

// Without the tag of the program that wrote it, which no conversion carries.
Tags Probe(const std::string& path, bool keepEncoder = false)
{
    Tags tags = ProbeTags(path);
    if (!keepEncoder)
        tags.erase("encoder");
    return tags;
}

std::string Tagged(const std::string& name, const std::string& codec)
{
    std::string path = MakeDir("sources") + "/" + name;
    // EXPECT, not ASSERT: the fatal form returns without a value, which a function returning a
    // string can't do.
    EXPECT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -ar 44100 -ac 2 " + codec + " " + kTagArgs, path)) << name;
    return path;
}

} // namespace

TEST(TagsCarry, EverySourceFormatIntoWavAndWma)
{
    std::string out = MakeDir("out");
    for (const TaggedFormat& s : kTaggedSources) {
        std::string src = Tagged(s.name, s.codec);
        for (const char* ext : {"wav", "wma"}) {
            if (std::string(s.name).find(ext) != std::string::npos)
                continue; // no route to its own format
            std::string dst = out + "/" + s.name + "." + ext;
            Captured r = Quenlix("convert --quiet " + ShellQuoted(src) + " " + ShellQuoted(dst));
            // A failed conversion ends the whole test, as there may be no file to probe;
            // mismatched tags still let the other pairs run.
            ASSERT_EQ(r.status, 0) << s.name << " -> " << ext << ": " << r.output;
            EXPECT_EQ(r.output, "") << s.name << " -> " << ext;
            Tags expected = std::string(ext) == "wav" ? kOnWav : kOnWma;
            // RIFF INFO holds no album artist.
            if (std::string(s.name) == "info.wav")
                expected.erase("album_artist");
            EXPECT_EQ(Probe(dst, std::string(ext) == "wma"), expected) << s.name << " -> " << ext;
        }
    }
}

// Three steps, CCC -> MID -> WAV by fixtures that know nothing of tags,
// then the real encoder: the destination gets the source's tags all the
// same. The source is a tagged WAV whose last chunk ("junk", 20 bytes) is
// completed by the 20 bytes the two fixtures append to what they copy, so
// the middle file is a WAV the encoder reads.
TEST(TagsCarry, AThreeStepRouteOfForeignPlugInsKeepsThem)
{
    Sandbox box({"FixCccMid", "FixMidWav", "Asfenc"});
    std::string wav = box.Media("tagged.wav");
    // -bitexact keeps ffmpeg's own encoder tag out of the source, so its INFO list comes from
    // kTagArgs alone.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -ar 44100 -ac 2 -bitexact -c:a pcm_s16le " + std::string(kTagArgs), wav));
    // The explicit length keeps the three zero bytes, at the first of which a plain literal would
    // be cut. Hex 14 is the chunk size 20, low byte first.
    std::string src = WriteFile(box.Media("song.ccc"), ReadFile(wav) + std::string("junk\x14\0\0\0", 8));
    std::string dst = box.Media("song.wma");
    Result r = box.Run({"convert", "--quiet", src, dst});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(box.Log("FixCccMid"), "") << "the route runs through both fixtures";
    EXPECT_NE(box.Log("FixMidWav"), "") << "the route runs through both fixtures";
    Tags expected = kOnWma;
    expected.erase("album_artist"); // RIFF INFO holds none
    EXPECT_EQ(Probe(dst, true), expected);
}

// The encoders know nothing of tags either: the generic writer puts them on
// every format they write, pictures where the format takes them.
TEST(TagsCarry, EveryEncoderOfTheAudioFormats)
{
    std::string dir = MakeDir("encoders");
    std::string cover = dir + "/cover.png";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=32x32:d=1 -frames:v 1", cover));
    std::string flac = dir + "/song.flac", mp3 = dir + "/song.mp3";
    // Two sources, so that each case can convert from a format other than its destination. The
    // cover is stream-copied as an attached picture, which keeps its PNG bytes for the comparison
    // below.
    for (const std::string& src : {flac, mp3})
        ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -i " + ShellQuoted(cover)
                + " -map 0 -map 1 -ar 44100 -ac 2 -c:v copy -disposition:v attached_pic " + kTagArgs,
            src));
    // The track is left out because the formats show number and total differently: mp3 and m4a as
    // 3/12, the others as 3 and 12 under two keys.
    const Tags common = {{"title", "Tïtle 日本 🎵"}, {"artist", "Artist"}, {"album", "Album"},
        {"album_artist", "Album Artist"}, {"date", "1999"}, {"genre", "Jazz"}, {"comment", "Comment"}};
    const struct {
        const std::string& src;
        const char* ext;
        Tags track;
        int pictures;
    } kCases[] = {
        {mp3, "flac", {{"track", "3"}, {"tracktotal", "12"}}, 1},
        {flac, "mp3", {{"track", "3/12"}}, 1},
        {flac, "ogg", {{"track", "3"}, {"tracktotal", "12"}}, 0},
        {flac, "opus", {{"track", "3"}, {"tracktotal", "12"}}, 0},
        {flac, "m4a", {{"track", "3/12"}}, 1},
    };
    for (const auto& c : kCases) {
        std::string dst = dir + "/out." + c.ext;
        Captured r = Quenlix("convert --quiet " + ShellQuoted(c.src) + " " + ShellQuoted(dst));
        ASSERT_EQ(r.status, 0) << c.ext << ": " << r.output;
        Tags probed = Probe(dst);
        // Fields of the container, not of the source; erasing a key that ffprobe didn't report
        // does nothing.
        for (const char* own :
            {"major_brand", "minor_version", "compatible_brands", "handler_name", "vendor_id", "language"})
            probed.erase(own);
        Tags expected = common;
        // For flac this makes seven common tags plus track and tracktotal; one tag too many fails
        // just like one missing.
        expected.insert(c.track.begin(), c.track.end());
        EXPECT_EQ(probed, expected) << c.ext;
        std::string picture;
        EXPECT_EQ(ProbePictures(dst, &picture), c.pictures) << c.ext;
        if (c.pictures > 0) {
            EXPECT_EQ(picture, ReadFile(cover)) << c.ext;
        }
    }
}

TEST(TagsCarry, CoverArtReachesWmaAsWmPicture)
{
    std::string dir = MakeDir("cover");
    std::string cover = dir + "/cover.png";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=96x96:d=1 -frames:v 1", cover));
    std::string mp3 = dir + "/song.mp3";
    // Stream copy again, so the picture read back from the WMA can be compared with the cover file
    // byte for byte.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -i " + ShellQuoted(cover)
            + " -map 0 -map 1 -c:a libmp3lame -c:v copy -disposition:v attached_pic " + kTagArgs,
        mp3));
    std::string wma = dir + "/song.wma";
    Captured r = Quenlix("convert --quiet " + ShellQuoted(mp3) + " " + ShellQuoted(wma));
    ASSERT_EQ(r.status, 0) << r.output;
    std::string picture;
    EXPECT_EQ(ProbePictures(wma, &picture), 1);
    EXPECT_EQ(picture, ReadFile(cover));
    EXPECT_EQ(Probe(wma, true), kOnWma);
    // The audio is the encoder's, untouched by the new header.
    EXPECT_TRUE(FfmpegDecodes(wma));
}

TEST(TagsCarry, NoTagsAndTagEditsAreTheLastWord)
{
    std::string src = Tagged("edits.mp3", "-c:a libmp3lame");
    std::string out = MakeDir("edits");
    // The third case starts from the tags in kOnWav: the empty values remove title and track,
    // artist and genre are replaced, and album, date and comment stay. It also covers both
    // spellings, --tag KEY=VALUE and --tag=KEY=VALUE.
    const struct {
        const char* args;
        Tags wav;
    } kCases[] = {
        {"--no-tags", {}},
        {"--no-tags --tag title=Only", {{"title", "Only"}}},
        {"--tag title= --tag genre=Pop --tag=artist=Ärtist --tag track=",
            {{"artist", "Ärtist"}, {"album", "Album"}, {"date", "1999"}, {"genre", "Pop"}, {"comment", "Comment"}}},
    };
    int n = 0;
    for (const auto& c : kCases) {
        std::string dst = out + "/" + std::to_string(++n) + ".wav";
        Captured r
            = Quenlix(std::string("convert --quiet ") + c.args + " " + ShellQuoted(src) + " " + ShellQuoted(dst));
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.output;
        EXPECT_EQ(Probe(dst), c.wav) << c.args;
    }
    // The value has no equals sign, so this is a usage error with status 2 and a message.
    Captured bad = Quenlix("convert --tag notakeyvalue " + ShellQuoted(src) + " " + ShellQuoted(out + "/x.wav"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("--tag needs KEY=VALUE"), std::string::npos) << bad.output;
}

TEST(TagsCarry, ADamagedTagIsAWarningAndTheConversionGoesOn)
{
    std::string dir = MakeDir("damaged");
    std::string src = dir + "/lying.wav";
    // Untagged and -bitexact, so ffmpeg writes no INFO list of its own and the one added below is
    // the only one.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -ar 44100 -ac 2 -bitexact", src));
    // An INFO list whose only field says it is longer than the list.
    std::string bytes = ReadFile(src) + std::string("LIST\x10\0\0\0INFOINAM\xF0\0\0\0abc\0", 24);
    // Bytes 4 to 7 of a RIFF file hold its size less 8, low byte first, and must now count the
    // added list. A file of 1000 bytes would store 992 as E0 03 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(4 + i)] = static_cast<char>((bytes.size() - 8) >> (8 * i));
    WriteFile(src, bytes);
    std::string dst = dir + "/lying.wma";
    Captured r = Quenlix("convert --quiet " + ShellQuoted(src) + " " + ShellQuoted(dst));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
        "quenlix: warning: " + src
            + ": a field of its INFO list runs past the list; the rest of its tags was ignored; converted without its "
              "tags\n");
    // Probe drops the encoder tag, so an empty map means that no other tag was written.
    EXPECT_EQ(Probe(dst), Tags {});
}

TEST(TagsCarry, RipTagsFromTheSheetAndAnUntaggedDiscAsBefore)
{
    std::string dir = MakeDir("disc");
    // Both sheets describe the same disc.bin, one bare and one with titles, so the two WAV rips
    // can be compared byte by byte.
    DiscImage image = MakeBinCue(dir, "plain.cue", "disc.bin", {{75}, {90}});
    std::string sheet = ReadFile(image.path);
    std::string titled = "REM GENRE \"Jazz\"\nREM DATE 2001\nPERFORMER \"Disc Ärtist\"\nTITLE \"Disc 日本\"\n";
    std::size_t track2 = sheet.find("TRACK 02");
    ASSERT_NE(track2, std::string::npos) << sheet;
    // Start of the line after TRACK 02, where the track's own title and performer go in. The
    // disc's fields stand ahead of the whole sheet.
    std::size_t line = sheet.find('\n', track2) + 1;
    titled += sheet.substr(0, line) + "    TITLE \"Two 🎵\"\n    PERFORMER \"Guest\"\n" + sheet.substr(line);
    std::string tagged = WriteSheet(dir, "titled.cue", titled);

    // Each mapping is made by one quenlix run and used by later ones, so both have to come before
    // the rips.
    ASSERT_EQ(Quenlix("drives map d: " + ShellQuoted(image.path)).status, 0);
    ASSERT_EQ(Quenlix("drives map e: " + ShellQuoted(tagged)).status, 0);
    std::string plainWav = dir + "/plain.wav", taggedWav = dir + "/tagged.wav", taggedWma = dir + "/tagged.wma";
    ASSERT_EQ(Quenlix("rip --quiet d: 2 " + ShellQuoted(plainWav)).status, 0);
    Captured r = Quenlix("rip --quiet e: 2 " + ShellQuoted(taggedWav));
    ASSERT_EQ(r.status, 0) << r.output;
    r = Quenlix("rip --quiet e: 2 " + ShellQuoted(taggedWma));
    ASSERT_EQ(r.status, 0) << r.output;

    // The untagged rip is the track's frames under a bare header, as always.
    const std::string plain = ReadFile(plainWav);
    // The 44 bytes are the RIFF header, the format chunk and the data chunk's header: 12 + 24 + 8.
    // Disc track 2 is tracks[1], as the vector starts at 0.
    ASSERT_EQ(plain.size(), 44 + image.tracks[1].size());
    EXPECT_EQ(plain.substr(44), image.tracks[1]);
    // Bytes 4 to 7 are taken from the tagged file itself, since its RIFF size also counts the
    // tags; the other eight must match.
    EXPECT_EQ(ReadFile(taggedWav).substr(0, 8 + 4), plain.substr(0, 4) + ReadFile(taggedWav).substr(4, 4) + "WAVE");
    EXPECT_EQ(ReadFile(taggedWav).substr(8, plain.size() - 8), plain.substr(8)) << "the tags come after the audio";
    // The track's performer, Guest, wins as artist over the disc's, which is left as the album
    // artist and so appears only in the WMA.
    EXPECT_EQ(Probe(taggedWav),
        (Tags {{"title", "Two 🎵"}, {"artist", "Guest"}, {"album", "Disc 日本"}, {"track", "2"}, {"date", "2001"},
            {"genre", "Jazz"}}));
    EXPECT_EQ(Probe(taggedWma),
        (Tags {{"title", "Two 🎵"}, {"artist", "Guest"}, {"album", "Disc 日本"}, {"album_artist", "Disc Ärtist"},
            {"track", "2"}, {"wm/year", "2001"}, {"genre", "Jazz"}}));

    // Shows the tags as read from the disc, before a destination drops some: tracktotal is 2 here
    // and absent from both rips.
    Captured shown = Quenlix("tags --json e:/Track02.cda");
    EXPECT_EQ(shown.output,
        "{\"source\":\"e:/Track02.cda\",\"tags\":{\"title\":\"Two 🎵\",\"artist\":\"Guest\",\"album\":\"Disc "
        "日本\",\"album_artist\":\"Disc Ärtist\",\"track\":\"2\",\"tracktotal\":\"2\",\"date\":\"2001\",\"genre\":"
        "\"Jazz\"},\"pictures\":[]}\n");
    // The preview is already cut to what WAV takes, with no album artist and no total.
    Captured route = Quenlix("route e:/Track02.cda x.wav");
    EXPECT_NE(route.output.find("Tags the destination would get:\n  title         Two 🎵\n  artist        Guest\n"
                                "  album         Disc 日本\n  track         2\n  date          2001\n"
                                "  genre         Jazz\n"),
        std::string::npos)
        << route.output;
}
