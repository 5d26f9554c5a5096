// The tag model: common names, clean text, numbers with their totals.
#include <gtest/gtest.h>

#include "tags/tags.h"

using qx::tags::TagList;

// Case does not matter, nor does a blank between the words of "Album Artist". A name without a
// known counterpart is kept in lower case, as the last row shows.
TEST(TagModel, NamesOfOtherProgramsBecomeCommonOnes)
{
    const struct {
        const char* name;
        const char* common;
    } kCases[] = {
        {"TITLE", "title"},
        {"TRACKNUMBER", "track"},
        {"ALBUMARTIST", "album_artist"},
        {"Album Artist", "album_artist"},
        {"year", "date"},
        {"TSRC", "isrc"},
        {"WM/AlbumTitle", "album"},
        {"WM/Year", "date"},
        {"DESCRIPTION", "comment"},
        {"totaltracks", "tracktotal"},
        {"MyOwnField", "myownfield"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(qx::tags::CommonName(c.name), c.common) << c.name;
}

// Blanks at the ends go, while a tab, CR or LF becomes one space each, so CR LF gives two. Other
// control characters vanish, including U+0085, which is two bytes in UTF-8.
TEST(TagModel, TextIsCleanedPerCharacter)
{
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"  plain  ", "plain"},
        {"tab\there", "tab here"},
        {"line\r\nbreak", "line  break"},
        {"bell\x07gone", "bellgone"},
        {"del\x7Fgone", "delgone"},
        {"c1\xC2\x85gone", "c1gone"},
        {"caf\xE9", "caf\xEF\xBF\xBD"}, // Latin-1 in UTF-8: one replacement for the byte
        {"\xE6\x97z", "\xEF\xBF\xBDz"}, // a cut sequence is one replacement
        {"日本 🎵", "日本 🎵"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(qx::tags::CleanText(c.in), c.out) << c.in;
    EXPECT_EQ(qx::tags::Latin1ToUtf8("caf\xE9"), "café");
}

// A limit inside a character falls back to the end of the one before: 3 bytes hold "a" but not the
// next three-byte character, and 10 leave the four-byte one out, which needs 11.
TEST(TagModel, CutsEndAtAWholeCharacter)
{
    const std::string text = "a日本🎵"; // 1 + 3 + 3 + 4 bytes
    const struct {
        std::size_t max;
        const char* out;
    } kCases[] = {{0, ""}, {1, "a"}, {3, "a"}, {4, "a日"}, {9, "a日本"}, {10, "a日本"}, {11, "a日本🎵"}, {99, "a日本🎵"}};
    for (const auto& c : kCases)
        EXPECT_EQ(qx::tags::CutUtf8(text, c.max), c.out) << c.max;
}

TEST(TagModel, FieldsKeepTheirOrderAndNumbersTheirTotals)
{
    TagList tags;
    tags.Set("TITLE", "One");
    // One call makes two fields, which is why three names set so far count as four below.
    tags.Set("track", "3/12");
    tags.Set("artist", "Someone");
    // Leaves the title alone as there is one already; the Set after it replaces the value but
    // keeps its place at the front.
    tags.SetDefault("title", "Other");
    tags.Set("title", "Two");
    ASSERT_EQ(tags.Fields().size(), 4u);
    EXPECT_EQ(tags.Fields()[0], TagList::Field("title", "Two"));
    EXPECT_EQ(tags.Fields()[1], TagList::Field("track", "3"));
    EXPECT_EQ(tags.Fields()[2], TagList::Field("tracktotal", "12"));
    EXPECT_EQ(tags.Get("ARTIST"), "Someone");
    // Cleaning leaves nothing of this value, and setting nothing removes the old artist.
    tags.Set("artist", " \x01 ");
    EXPECT_FALSE(tags.Has("artist")) << "a value that is only control characters and blanks is none";
    tags.Remove("title");
    EXPECT_EQ(tags.Get("title"), "");
}
