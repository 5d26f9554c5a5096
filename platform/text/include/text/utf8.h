// UTF-8, UTF-16 and UTF-32 conversion with one rule for ill-formed input.
//
// UTF-8 is well-formed as Unicode defines it: no overlong forms, no encoded
// surrogates, nothing beyond U+10FFFF. Ill-formed input is taken one maximal
// ill-formed subpart at a time (the Unicode recommendation: "\xE6\x97z" is one
// bad sequence followed by 'z'), and handled as the caller asks:
//
// - Replace: each subpart becomes one replacement character (U+FFFD unless
//   the caller names another). For text shown to a person.
// - Escape: each byte of a subpart becomes the lone surrogate U+DC00 + byte
//   (U+DC80..U+DCFF), and those come back as the same bytes. File names on
//   Linux are bytes in no particular encoding; this carries any of them
//   through a wide string and back unchanged, as other systems do with
//   their file-system encodings. Going to UTF-8, other lone surrogates
//   become U+FFFD.
// - Refuse: the conversion fails.
//
// No state; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx::text {

constexpr char32_t kReplacement = 0xFFFD;

enum class Invalid { Replace, Escape, Refuse };

// One code point from the front of a non-empty sequence. `units` is at
// least 1. An ill-formed UTF-8 subpart or a lone surrogate gives valid
// false, with `units` the length of the subpart (1 for a surrogate) and
// value U+FFFD (UTF-8) or the surrogate itself (UTF-16).
struct CodePoint {
    char32_t value = 0;
    std::size_t units = 1;
    bool valid = true;
};
CodePoint DecodeUtf8(std::string_view s);
CodePoint DecodeUtf16(std::u16string_view s);

// Appends a code point (at most U+10FFFF) in UTF-8 or UTF-16.
void AppendUtf8(std::string& out, char32_t cp);
void AppendUtf16(std::u16string& out, char32_t cp);

// Whole strings; nullopt only for Refuse on ill-formed input. Embedded NULs
// are characters like any other.
std::optional<std::u16string> Utf8ToUtf16(std::string_view s, Invalid how);
// `replacement` stands for what cannot be written (Replace, and lone
// surrogates that are no escapes under Escape); `replaced` (may be null)
// tells whether it was used.
std::optional<std::string> Utf16ToUtf8(
    std::u16string_view s, Invalid how, std::string_view replacement = "\xEF\xBF\xBD", bool* replaced = nullptr);
// For drawing: every ill-formed subpart becomes `replacement`.
std::u32string Utf8ToUtf32(std::string_view s, char32_t replacement = kReplacement);

} // namespace qx::text
