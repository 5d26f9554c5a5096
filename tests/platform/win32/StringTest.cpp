/*
 * Checks the lstr functions against small tables and single calls: bounded copies, joining,
 * lengths, and comparison with and without case. Null arguments are part of what is expected, and
 * comparisons must give exactly -1, 0 or 1.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win32/kernel32.h"

namespace {

TEST(Strings, CopiesStayInsideTheirBuffers)
{
    struct Case {
        const char* src;
        int max;
        const char* out;
    } cases[] = {
        {"hello", 10, "hello"},
        {"hello", 6, "hello"},
        {"hello", 5, "hell"},
        {"hello", 1, ""},
        {"", 4, ""},
    };
    for (const auto& c : cases) {
        // Larger than the largest max in the table, so buf[c.max], the first byte past the allowed
        // room, can be read.
        char buf[12];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(lstrcpynA(buf, c.src, c.max), buf);
        EXPECT_STREQ(buf, c.out) << c.src << " " << c.max;
        EXPECT_EQ(buf[c.max], 'x') << "written beyond the buffer";
    }
    char buf[4] = "abc";
    // With a room of 0 not even the NUL is written.
    EXPECT_EQ(lstrcpynA(buf, "zzz", 0), buf);
    EXPECT_STREQ(buf, "abc");

    char path[32];
    EXPECT_EQ(lstrcpyA(path, "/music"), path);
    EXPECT_EQ(lstrcatA(path, "/a.wav"), path);
    EXPECT_STREQ(path, "/music/a.wav");
    EXPECT_EQ(lstrlenA(path), 12);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrcpyA(nullptr, "x"), nullptr);
    EXPECT_EQ(lstrcpyA(path, nullptr), nullptr);
}

TEST(Strings, ComparisonsFoldAsciiLettersOnly)
{
    // "ABC" sorts before "abc" because capitals have the lower codes. A null string compares equal
    // to an empty one.
    struct Case {
        const char* a;
        const char* b;
        int cmp, cmpi;
    } cases[] = {
        {"abc", "abc", 0, 0},
        {"ABC", "abc", -1, 0},
        {"abc", "abd", -1, -1},
        {"abcd", "abc", 1, 1},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", -1, -1}, // É and é are not folded
        {"wav:WMA", "WAV:wma", 1, 0},
        {nullptr, "", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lstrcmpA(c.a, c.b), c.cmp) << (c.a ? c.a : "null") << " " << c.b;
        EXPECT_EQ(lstrcmpiA(c.a, c.b), c.cmpi) << (c.a ? c.a : "null") << " " << c.b;
        EXPECT_EQ(lstrcmpiA(c.b, c.a), -c.cmpi);
    }
}

} // namespace
