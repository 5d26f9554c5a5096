/*
 * Converts between UTF-8, UTF-16 and UTF-32 one code point at a time. The whole-string functions
 * share one loop: decode from the front, append the result or handle the ill-formed part, then
 * drop `units` from the input. As `units` is at least 1, the loops end. The decoders read the
 * first element unchecked, so they must not be given an empty view.
 */
#include "text/utf8.h"

namespace qx::text {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// A byte-escape made by Escape: U+DC80..U+DCFF (bytes below 0x80 are never
// part of an ill-formed subpart).
bool IsEscape(char32_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

} // namespace

// The lead byte fixes the length and the range of the second byte; each further byte adds six
// bits. E6 97 A5 starts with 6, grows to 0x197 and ends as U+65E5.
CodePoint DecodeUtf8(std::string_view s)
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    // Narrowing the second byte rejects a bad sequence at once: in E0 80 the 80 is below A0, so E0
    // is a subpart of length 1 and 80 is decoded anew.
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        else if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        else if (b0 == 0xF4)
            hi = 0x8F; // beyond U+10FFFF
    } else {
        // A continuation byte without a lead, C0 or C1 (always overlong), or F5 and above (beyond
        // U+10FFFF).
        return {kReplacement, 1, false};
    }
    std::size_t i = 1;
    for (; i <= need && i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
            break;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The loop stopped at a bad byte or at the end of the input; i counts the bytes accepted so
    // far, and the bad byte is left for the next call.
    if (i <= need)
        return {kReplacement, i, false};
    return {cp, need + 1, true};
}

CodePoint DecodeUtf16(std::u16string_view s)
{
    const char32_t u = s[0];
    if (!IsSurrogate(u))
        return {u, 1, true};
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (u <= 0xDBFF && s.size() > 1 && s[1] >= 0xDC00 && s[1] <= 0xDFFF)
        return {0x10000 + ((u - 0xD800) << 10) + (s[1] - 0xDC00), 2, true};
    // The surrogate itself is returned so that Utf16ToUtf8 can tell an escaped byte from other
    // lone surrogates.
    return {u, 1, false};
}

// Picks the shortest form, as in U+20AC to E2 82 AC. A surrogate would come out as three bytes
// that DecodeUtf8 rejects, so Utf16ToUtf8 passes on only valid code points.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The reverse of DecodeUtf16: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D
        // and lower ten DE00.
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view s, Invalid how)
{
    std::u16string out;
    // Enough for any input, since no byte yields more than one UTF-16 unit, escapes included.
    out.reserve(s.size());
    while (!s.empty()) {
        CodePoint c = DecodeUtf8(s);
        if (c.valid) {
            AppendUtf16(out, c.value);
        } else if (how == Invalid::Refuse) {
            return std::nullopt;
        } else if (how == Invalid::Escape) {
            for (std::size_t i = 0; i < c.units; ++i)
                out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(s[i]));
        } else {
            out += static_cast<char16_t>(kReplacement);
        }
        s.remove_prefix(c.units);
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view s, Invalid how, std::string_view replacement, bool* replaced)
{
    if (replaced)
        *replaced = false;
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        CodePoint c = DecodeUtf16(s);
        if (c.valid) {
            AppendUtf8(out, c.value);
        } else if (how == Invalid::Refuse) {
            return std::nullopt;
        } else if (how == Invalid::Escape && IsEscape(c.value)) {
            // Undoes the escape of Utf8ToUtf16: U+DCFF becomes the single byte 0xFF again, not an
            // encoded character.
            out += static_cast<char>(c.value - kEscapeBase);
        } else {
            out += replacement;
            if (replaced)
                *replaced = true;
        }
        s.remove_prefix(c.units);
    }
    return out;
}

std::u32string Utf8ToUtf32(std::string_view s, char32_t replacement)
{
    std::u32string out;
    out.reserve(s.size());
    while (!s.empty()) {
        CodePoint c = DecodeUtf8(s);
        out += c.valid ? c.value : replacement;
        s.remove_prefix(c.units);
    }
    return out;
}

} // namespace qx::text
