// A track's tags from its cue sheet, through a real drive map.
#include <gtest/gtest.h>

#include "DiscImage.h"
#include "TempPrefix.h"
#include "akrip/tags.h"
#include "win32/platform.h"

using namespace qxtest;
using qx::tags::TagList;

namespace {

// A sheet over three tracks of one bin file, mapped to d:.
void MapSheet(const std::string& name, const std::string& discLines, const std::string& trackLines)
{
    std::string dir = MakeDir("sheet-" + name);
    WriteFile(dir + "/disc.bin", AudioFrames(1, 300));
    std::string text = discLines + "FILE \"disc.bin\" BINARY\n";
    for (int t = 1; t <= 3; ++t) {
        text += "  TRACK 0" + std::to_string(t) + " AUDIO\n";
        // Only the second track gets lines of its own; the others show what a track takes from the
        // disc.
        if (t == 2)
            text += trackLines;
        // Index times are minutes, seconds and frames, 75 to the second, so the tracks start at
        // frames 0, 75 and 150.
        text += "    INDEX 01 00:0" + std::to_string(t - 1) + ":00\n";
    }
    // An earlier test leaves its sheet mapped to d:, so that one has to go first.
    QxUnmapDrive('d');
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(QxMapDrive('d', WriteSheet(dir, "disc.cue", text).c_str()));
}

TagList TrackTags(int track)
{
    TagList tags;
    std::string error;
    // Not an ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(qx::akrip::ReadCdTrackTags('d', track, tags, error)) << error;
    return tags;
}

} // namespace

TEST(SheetTags, TrackFieldsFirstThenTheDiscs)
{
    MapSheet("fields",
        "REM GENRE \"Jazz\"\nREM DATE 2001\nREM COMMENT \"ExactAudioCopy v1.0\"\nCATALOG 0123456789012\n"
        "PERFORMER \"Disc Artist\"\nTITLE \"Disc \"Quoted\" Title\"\nSONGWRITER \"Disc Writer\"\n",
        "    TITLE \"Second\"\n    PERFORMER \"Guest\"\n    ISRC USRC17607839\n    REM DATE 2002\n");
    // Compared as a list, so the order counts as well. The track's own date wins over the disc's,
    // and the inner quotes of the album stay.
    const std::vector<TagList::Field> second = {{"title", "Second"}, {"artist", "Guest"},
        {"album", "Disc \"Quoted\" Title"}, {"album_artist", "Disc Artist"}, {"track", "2"}, {"tracktotal", "3"},
        {"date", "2002"}, {"genre", "Jazz"}, {"composer", "Disc Writer"}, {"comment", "ExactAudioCopy v1.0"},
        {"isrc", "USRC17607839"}, {"catalog", "0123456789012"}};
    EXPECT_EQ(TrackTags(2).Fields(), second);
    TagList first = TrackTags(1);
    // The disc's title is the album and never stands in for a missing track title, whereas the
    // disc's performer does become the artist.
    EXPECT_FALSE(first.Has("title"));
    EXPECT_EQ(first.Get("artist"), "Disc Artist");
    EXPECT_EQ(first.Get("date"), "2001");
    EXPECT_EQ(first.Get("track"), "1");
    EXPECT_FALSE(first.Has("isrc"));
}

TEST(SheetTags, ASheetWithoutTextsGivesNoTagsAtAll)
{
    // A disc id is no text, so nothing here is worth a tag.
    MapSheet("none", "REM DISCID 1234ABCD\n", "");
    EXPECT_TRUE(TrackTags(2).Empty()) << "not even a track number";
}

TEST(SheetTags, BrokenTextIsKeptAsTextWithoutControlCharacters)
{
    // Long enough to show that a title is not cut.
    const std::string longTitle(5000, 'x');
    // Of the escape sequence only the control byte is dropped; "[31m" is printable and stays.
    // Missing quotes, both or just the closing one, do not lose the text.
    MapSheet("broken", "TITLE \"Caf\xE9 \x01\x1B[31mred\"\nPERFORMER unquoted words here\n",
        "    TITLE \"" + longTitle + "\"\n    PERFORMER \"no closing quote\n");
    TagList tags = TrackTags(2);
    // A sheet that is not UTF-8 is read in the Windows code page: 0xE9 is é.
    EXPECT_EQ(tags.Get("album"), "Caf\xC3\xA9 [31mred");
    EXPECT_EQ(tags.Get("album_artist"), "unquoted words here");
    EXPECT_EQ(tags.Get("title"), longTitle);
    EXPECT_EQ(tags.Get("artist"), "no closing quote");
}

TEST(SheetTags, ANumberOrLetterThatIsNotThereIsAnError)
{
    MapSheet("missing", "TITLE \"Disc\"\n", "");
    TagList tags;
    std::string error;
    // The sheet has three tracks. The same error string serves both calls, so the second must
    // replace the first message.
    EXPECT_FALSE(qx::akrip::ReadCdTrackTags('d', 7, tags, error));
    EXPECT_EQ(error, "the disc in d: has no track 7");
    EXPECT_FALSE(qx::akrip::ReadCdTrackTags('q', 1, tags, error));
    EXPECT_EQ(error, "no CD unit at q:");
}
