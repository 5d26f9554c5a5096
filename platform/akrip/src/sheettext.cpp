/*
 * Loads a sheet file whole and returns its text as UTF-8, whichever of the handled encodings it
 * was saved in. ReadSheetText checks and reads the file, then picks the encoding in order: a
 * UTF-16 byte-order mark, a UTF-8 mark, text that is valid UTF-8, and last Windows-1252, which
 * accepts every byte. The helpers only convert bytes and share no state.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "disc.h"
#include "text/utf8.h"

namespace qx::akrip {
namespace {

// Windows-1252 at 0x80..0x9F; the five bytes it leaves undefined keep their
// Latin-1 meaning, as control characters.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string FromCp1252(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // Outside 0x80..0x9F a byte is its own code point, as in Latin-1; 0x93 goes through entry
        // 19 and becomes U+201C.
        text::AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

// UTF-16 after its byte-order mark, in UTF-8; nullopt when it is not UTF-16.
std::optional<std::string> FromUtf16(const std::string& bytes, bool bigEndian)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::u16string units;
    // The caller has matched the two-byte mark, so the size is at least 2 and the subtraction
    // cannot wrap.
    units.reserve(bytes.size() / 2 - 1);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
        auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
        units.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    return text::Utf16ToUtf8(units, text::Invalid::Refuse);
}

} // namespace

bool ReadSheetText(const std::string& path, const char* kind, std::string& text, std::string& error)
{
    constexpr std::size_t kMaxSheetBytes = 1 << 20;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        error = std::string("cannot open the ") + kind + " " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxSheetBytes)) {
        error = path + " is not a " + kind;
        return false;
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    int err = 0;
    if (!ReadAll(fd.get(), bytes.data(), bytes.size(), 0, err)) {
        error = std::string("cannot read the ") + kind + " " + path;
        return false;
    }
    std::optional<std::string> utf16;
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)
        utf16 = FromUtf16(bytes, bytes[0] == '\xFE');
    // Marked text that FromUtf16 refuses falls through to the tests below, where Utf8ToUtf16
    // serves only as a validity check.
    if (utf16)
        text = std::move(*utf16);
    else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = bytes.substr(3);
    else if (text::Utf8ToUtf16(bytes, text::Invalid::Refuse))
        text = std::move(bytes);
    else
        text = FromCp1252(bytes);
    // UTF-16 without a mark has a NUL beside each ASCII letter and is refused here. The Tokenize
    // loop of the TOC reader depends on NULs being kept out.
    if (text.find('\0') != std::string::npos) {
        error = path + " is not a " + kind;
        return false;
    }
    return true;
}

} // namespace qx::akrip
