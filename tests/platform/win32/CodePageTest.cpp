/*
 * Tests the two conversions between bytes and UTF-16 with the code pages CP_UTF8 and CP_ACP.
 * Well-formed text gives the same result in both. They differ on ill-formed bytes: CP_UTF8
 * replaces them with U+FFFD and loses them, while CP_ACP turns each into a lone low surrogate that
 * converts back to the same byte. ToWide and ToNarrow wrap the usual pair of calls, one for the
 * length and one for the data; the tests for buffers, errors and arguments call the functions
 * directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "win32/kernel32.h"

namespace {

// The default page is CP_ACP here but CP_UTF8 in ToNarrow, so a round trip has to name the page at
// least once. A failed conversion returns an empty string, as the length is then 0.
std::u16string ToWide(const std::string& s, DWORD flags = 0, UINT cp = CP_ACP)
{
    int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string w(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        // The second call must write exactly as many units as the first one announced.
        EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), w.data(), n), n);
    }
    return w;
}

// Passes the length explicitly, so a NUL inside the text is converted like any other character.
std::string ToNarrow(const std::u16string& w, UINT cp = CP_UTF8, DWORD flags = 0)
{
    int n = WideCharToMultiByte(cp, flags, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(
            WideCharToMultiByte(cp, flags, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr), n);
    }
    return s;
}

TEST(CodePages, RoundTrips)
{
    // Covers plain ASCII, two-byte, three-byte and four-byte characters up to the last code point
    // U+10FFFF, and a NUL in the middle, which needs the constructors with a length.
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"C:/Music/song.mp3", u"C:/Music/song.mp3"},
        {"/m\xC3\xBCsik/\xC3\x89t\xC3\xA9.wav", u"/m\u00FCsik/\u00C9t\u00E9.wav"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"\xF0\x9F\x8E\xB5 \xF4\x8F\xBF\xBF", u"\U0001F3B5 \U0010FFFF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        // The strict flags make any doubt about these texts an error instead of a silent
        // replacement.
        EXPECT_EQ(ToWide(c.utf8, MB_ERR_INVALID_CHARS), c.utf16) << c.utf8;
        EXPECT_EQ(ToNarrow(c.utf16, CP_UTF8, WC_ERR_INVALID_CHARS), c.utf8) << c.utf8;
        EXPECT_EQ(ToNarrow(c.utf16, CP_ACP), c.utf8) << c.utf8;
    }
}

TEST(CodePages, TerminatedLengthsAndShortBuffers)
{
    // -1: up to and including the NUL, which counts.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3\xA9t\xC3\xA9", -1, nullptr, 0), 4);
    char16_t w[MAX_PATH];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xC3\xA9t\xC3\xA9", -1, w, MAX_PATH), 4);
    EXPECT_EQ(std::u16string(w), u"\u00E9t\u00E9");
    // Two bytes for each accented letter, one for the t and one for the NUL make 6.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9t\u00E9", -1, nullptr, 0, nullptr, nullptr), 6);

    // Too small: 0, the error, nothing beyond the buffer.
    char16_t guard[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    // Seven units are needed with the NUL and three are offered. The array is longer than the size
    // passed, so a write past the limit shows in guard[3].
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, guard, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(guard[3], u'x');
    char narrow[4] = {'x', 'x', 'x', 'x'};
    // The character takes three bytes in UTF-8, one more than the size given.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u65E5", 1, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(narrow[2], 'x');
    // A surrogate pair is not split at the end of the buffer.
    char16_t pair[2] = {u'x', u'x'};
    // The character needs two units and one is offered, so the call fails and does not store half
    // of it.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xF0\x9F\x8E\xB5", 4, pair, 1), 0);
    EXPECT_EQ(pair[1], u'x');
}

TEST(CodePages, InvalidInput)
{
    // UTF-8 text gets U+FFFD per ill-formed subpart; the ANSI page is the
    // file system's bytes and keeps every one of them as U+DC00 + byte.
    struct Case {
        // The two results count differently. E6 97 is the valid start of one character and gives a
        // single U+FFFD, but two escapes, one per byte. E0 80 AF gives three of each, because 80
        // cannot follow E0 and no longer start exists.
        const char* what;
        std::string bytes;
        std::u16string lenient;
        std::u16string escaped;
    } cases[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz", u"a\xDC80z"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", u"\xDCC0\xDCAF"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", u"\xDCE0\xDC80\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"\xDCED\xDCA0\xDC80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"cut short", "\xE6\x97", u"\uFFFD", u"\xDCE6\xDC97"},
        {"cut short before ASCII", "\xE6\x97z", u"\uFFFDz", u"\xDCE6\xDC97z"},
        {"not a lead byte", "\xF5z", u"\uFFFDz", u"\xDCF5z"},
        {"Latin-1 name", "caf\xE9 \xC3\xA9.mp3", u"caf\uFFFD \u00E9.mp3", u"caf\xDCE9 \u00E9.mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.bytes, 0, CP_UTF8), c.lenient) << c.what;
        EXPECT_EQ(ToWide(c.bytes), c.escaped) << c.what;
        // This is what lets a file name that is not UTF-8 pass through UTF-16 and still name the
        // same file.
        EXPECT_EQ(ToNarrow(c.escaped, CP_ACP), c.bytes) << c.what << " does not come back unchanged";
        // The escapes mean something only to CP_ACP. As UTF-8 they must not come out as encoded
        // surrogates, so the result is put through the strict decoder, which would return 0 for
        // them.
        std::string text = ToNarrow(c.escaped, CP_UTF8);
        EXPECT_GT(
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0),
            0)
            << c.what << " as UTF-8 text is not well-formed";
        // Clears the error, so that the code of an earlier failure cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(
                      CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0),
            0)
            << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION)) << c.what;
    }

    // Lone surrogates on the way back.
    const std::u16string lone[] = {u"a\xD800z", u"a\xDC00", std::u16string(1, u'\xD83C')};
    for (const auto& w : lone) {
        EXPECT_NE(ToNarrow(w).find("\xEF\xBF\xBD"), std::string::npos);
        EXPECT_NE(ToNarrow(w, CP_ACP).find("\xEF\xBF\xBD"), std::string::npos);
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                      nullptr, nullptr),
            0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
    // The ANSI page takes a default character and says when it was used.
    char out[8] = {};
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\xD800z", 3, out, sizeof out, "?", &used), 3);
    EXPECT_STREQ(out, "a?z");
    EXPECT_TRUE(used);
    used = FALSE;
    // Without a default character the replacement is U+FFFD, three bytes, which makes 4 with the
    // "a".
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\xD800", 2, out, sizeof out, nullptr, &used), 4);
    EXPECT_TRUE(used);
    // The flag is still TRUE from the call before, so this shows that a conversion without
    // replacements clears it.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ok", 2, out, sizeof out, nullptr, &used), 2);
    EXPECT_FALSE(used);
}

TEST(CodePages, BadArguments)
{
    // Static, so the lambdas can use them without a capture; one with a capture would not convert
    // to the plain function pointer in Call.
    static char16_t w[8];
    static char n[8];
    struct Call {
        const char* what;
        int (*call)();
        DWORD error;
    } calls[] = {
        {"null source", [] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 3, w, 8); }, ERROR_INVALID_PARAMETER},
        {"zero length", [] { return MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 8); }, ERROR_INVALID_PARAMETER},
        {"length below -1", [] { return MultiByteToWideChar(CP_ACP, 0, "abc", -2, w, 8); }, ERROR_INVALID_PARAMETER},
        {"null output with a size", [] { return MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 8); },
            ERROR_INVALID_PARAMETER},
        {"unknown code page", [] { return MultiByteToWideChar(1252, 0, "abc", 3, w, 8); }, ERROR_INVALID_PARAMETER},
        {"unknown flag", [] { return MultiByteToWideChar(CP_UTF8, 0x4, "abc", 3, w, 8); }, ERROR_INVALID_FLAGS},
        {"default char with UTF-8", [] { return WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, n, 8, "?", nullptr); },
            ERROR_INVALID_PARAMETER},
        {"best-fit flag with UTF-8",
            [] { return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"abc", 3, n, 8, nullptr, nullptr); },
            ERROR_INVALID_FLAGS},
        {"negative output size", [] { return WideCharToMultiByte(CP_ACP, 0, u"abc", 3, n, -1, nullptr, nullptr); },
            ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : calls) {
        // Every call returns 0, so the error code alone tells the reasons apart; it is reset to
        // keep one row's code from satisfying the next.
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

} // namespace
