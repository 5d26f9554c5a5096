/*
 * Tests CString and CStringArray: cutting, searching, editing, formatting, direct buffer access
 * and array growth. Most checks use positions or counts beyond the text, which must be clamped or
 * answered with an empty result. Editing calls work on the object itself, so the expected values
 * in a test build on the steps before them.
 */
#include "mfc/cstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CString, CuttingClampsToTheText)
{
    const CString s("C:/Music/song.mp3");
    // The text has 17 characters and "song.mp3" starts at 9. A negative start becomes 0 with the
    // count kept, so Mid(-3, 2) gives the first two characters.
    struct Case {
        CString got;
        const char* want;
    } cases[] = {
        {s.Mid(9), "song.mp3"},
        {s.Mid(9, 4), "song"},
        {s.Mid(9, 100), "song.mp3"},
        {s.Mid(-3, 2), "C:"},
        {s.Mid(40), ""},
        {s.Left(2), "C:"},
        {s.Left(-1), ""},
        {s.Left(99), "C:/Music/song.mp3"},
        {s.Right(3), "mp3"},
        {s.Right(99), "C:/Music/song.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.got, c.want);
    EXPECT_EQ(s.GetAt(100), '\0');
    EXPECT_EQ(s[0], 'C');
}

TEST(CString, SearchAndEdit)
{
    CString s("a.b.c.wav");
    EXPECT_EQ(s.Find('.'), 1);
    EXPECT_EQ(s.Find('.', 2), 3);
    EXPECT_EQ(s.Find(".wav"), 5);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find('.', 50), -1);
    EXPECT_EQ(s.ReverseFind('.'), 5);
    EXPECT_EQ(s.ReverseFind('/'), -1);

    EXPECT_EQ(s.Replace(".", "::"), 3);
    EXPECT_STREQ(s, "a::b::c::wav");
    // An empty search text matches nothing, so the string stays as it is.
    EXPECT_EQ(s.Replace("", "x"), 0);
    // Delete and Insert return the new length: 12 - 2 = 10, then 11. An insert position past the
    // end appends.
    EXPECT_EQ(s.Delete(1, 2), 10);
    EXPECT_STREQ(s, "ab::c::wav");
    EXPECT_EQ(s.Insert(100, "!"), 11);
    EXPECT_STREQ(s, "ab::c::wav!");

    CString t("  padded \t\n");
    EXPECT_STREQ(t.Trim(), "padded");
}

TEST(CString, CaseActsOnAsciiLettersOnly)
{
    // The bytes above 0x7F are UTF-8 letters; changing any of them on its own would break the
    // character.
    CString path("/m\xC3\xBCsik/\xC3\xA9t\xC3\xA9.Mp3");
    CString upper = path;
    upper.MakeUpper();
    EXPECT_STREQ(upper, "/M\xC3\xBCSIK/\xC3\xA9T\xC3\xA9.MP3");
    EXPECT_EQ(upper.CompareNoCase(path), 0);
    EXPECT_NE(upper.Compare(path), 0);
    // With case ignored, the first letters are equal and "a" comes before "m" in the second place.
    EXPECT_EQ(CString("WAV").CompareNoCase("wma"), -1);
    EXPECT_EQ(CString("b").Compare("a"), 1);
    EXPECT_TRUE(CString("x") == "x");
}

TEST(CString, FormatAndBuffers)
{
    CString s;
    std::string longText(1000, 'z');
    s.Format("%s-%d-%04X", longText.c_str(), 42, 0xAB);
    EXPECT_EQ(s.str(), longText + "-42-00AB");
    s.Format("%s!", s.GetString()); // its own text as an argument
    EXPECT_EQ(s.str(), longText + "-42-00AB!");
    s = "n=";
    s.AppendFormat("%u", 7u);
    EXPECT_STREQ(s, "n=7");

    CString b("abc");
    // GetBuffer gives room to write and keeps the present text. Each direct write must be followed
    // by ReleaseBuffer, which sets the length again.
    char* p = b.GetBuffer(260);
    EXPECT_STREQ(p, "abc");
    std::strcpy(p, "/tmp/zuvo1A.tmp");
    // Without an argument the length is found from the ending zero: 15 characters.
    b.ReleaseBuffer();
    EXPECT_EQ(b.GetLength(), 15);
    EXPECT_STREQ(b, "/tmp/zuvo1A.tmp");
    b.GetBuffer(0);
    b.ReleaseBuffer(4);
    EXPECT_STREQ(b, "/tmp");
    std::memcpy(b.GetBufferSetLength(3), "xyz", 3);
    // memcpy writes no ending zero, so the length is given.
    b.ReleaseBuffer(3);
    EXPECT_STREQ(b, "xyz");

    CString joined = CString("a") + "b" + CString("c") + 'd';
    EXPECT_STREQ(joined, "abcd");
    EXPECT_STREQ("x" + joined, "xabcd");
    EXPECT_STREQ(CString(nullptr), "");
    EXPECT_STREQ(CString("abcdef", 3), "abc");
    EXPECT_STREQ(CString('-', 3), "---");
}

TEST(CStringArray, GrowsAndShrinksWithoutGaps)
{
    CStringArray a;
    EXPECT_EQ(a.Add("CDA"), 0);
    EXPECT_EQ(a.Add(CString("MP3")), 1);
    a.InsertAt(1, "WAV");
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_STREQ(a[1], "WAV");
    EXPECT_STREQ(a.GetAt(2), "MP3");
    // Past the end, the array grows to reach the index.
    a.InsertAt(5, "ALL", 2);
    // Three elements grow to seven: 3 and 4 are empty fillers, 5 and 6 hold "ALL".
    EXPECT_EQ(a.GetSize(), 7);
    EXPECT_STREQ(a[3], "");
    EXPECT_STREQ(a[6], "ALL");
    // The count is cut to the four elements that exist from index 3 on.
    a.RemoveAt(3, 100);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.GetUpperBound(), 2);
    a.SetAt(0, "cda");
    a[2] = "mp3";
    EXPECT_STREQ(a[0], "cda");
    EXPECT_STREQ(a[2], "mp3");

    // Out of range: an empty string to read, nothing changed by writes.
    EXPECT_STREQ(a.GetAt(10), "");
    EXPECT_STREQ(a.GetAt(-1), "");
    a.SetAt(10, "x");
    // ElementAt returns a reference even here; the write must not reach the array or show in a
    // later read.
    a.ElementAt(10) = "y";
    EXPECT_STREQ(a.GetAt(10), "");
    EXPECT_EQ(a.GetSize(), 3);

    CStringArray copy;
    copy.SetSize(2);
    EXPECT_STREQ(copy[1], "");
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

} // namespace
