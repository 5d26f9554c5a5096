// The tag model: fields in order, their common names, clean text.
#include "tags/tags.h"

#include <algorithm>
#include <tuple>

#include "fileio.h"
#include "text/utf8.h"

namespace qx::tags {
namespace {

// The two names whose value may carry a total behind a slash. Set adds "total" to them, and the
// names that gives are no number names, so its call to itself goes one level deep.
bool IsNumberName(const std::string& name) { return name == "track" || name == "disc"; }

} // namespace

// Get and Set both pass names through here, so "TPE2" and "Album-Artist" reach the same field. A
// name that is not in the table comes back in lower case with its dashes turned into underscores.
std::string CommonName(std::string_view name)
{
    static const struct {
        const char* other;
        const char* common;
    } kSpellings[] = {
        {"tracknumber", "track"},
        {"trck", "track"},
        {"totaltracks", "tracktotal"},
        {"track_total", "tracktotal"},
        {"discnumber", "disc"},
        {"tpos", "disc"},
        {"totaldiscs", "disctotal"},
        {"disc_total", "disctotal"},
        {"albumartist", "album_artist"},
        {"album artist", "album_artist"},
        {"tpe2", "album_artist"},
        {"year", "date"},
        {"tdrc", "date"},
        {"tsrc", "isrc"},
        {"description", "comment"},
        {"performer", "artist"},
        {"author", "artist"},
        {"songwriter", "composer"},
        {"upc", "catalog"},
        // ASF names libavformat leaves as they are.
        {"wm/albumtitle", "album"},
        {"wm/albumartist", "album_artist"},
        {"wm/tracknumber", "track"},
        {"wm/partofset", "disc"},
        {"wm/year", "date"},
        {"wm/genre", "genre"},
        {"wm/composer", "composer"},
        {"wm/isrc", "isrc"},
        {"wm/barcode", "catalog"},
        {"wm/publisher", "publisher"},
        {"wm/conductor", "conductor"},
        {"wm/lyrics", "lyrics"},
        {"wm/language", "language"},
        {"wm/encodedby", "encoded_by"},
        {"wm/contentgroupdescription", "grouping"},
        {"wm/mood", "mood"},
        {"wm/beatsperminute", "bpm"},
    };
    std::string lower = AsciiLower(name);
    // Spaces and dashes are spelt as underscores by most programs.
    std::replace(lower.begin(), lower.end(), '-', '_');
    for (const auto& s : kSpellings)
        if (lower == s.other)
            return s.common;
    return lower;
}

// Ill-formed bytes become U+FFFD and spaces at both ends go, while runs of spaces inside stay: "
// a\tb " gives "a b".
std::string CleanText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        qx::text::CodePoint c = qx::text::DecodeUtf8(text);
        char32_t v = c.valid ? c.value : qx::text::kReplacement;
        text.remove_prefix(c.units);
        // This has to come before the test for control characters, which would drop a tab or line
        // end and join the words around it.
        if (v == '\t' || v == '\n' || v == '\r')
            v = ' ';
        if (v < 0x20 || (v >= 0x7F && v <= 0x9F))
            continue;
        qx::text::AppendUtf8(out, v);
    }
    std::size_t b = out.find_first_not_of(' ');
    // Nothing or only spaces is left; Set takes the empty result as a removal.
    if (b == std::string::npos)
        return {};
    return out.substr(b, out.find_last_not_of(' ') - b + 1);
}

std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 becomes U+00E9,
    // written as C3 A9.
    for (char c : text)
        qx::text::AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string CutUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    // The text is longer than the limit here, so text[end] exists. With 61 C3 A9 and a limit of 2,
    // text[2] is a continuation byte, end drops to 1, and only "a" is kept.
    std::size_t end = maxBytes;
    // Back up over continuation bytes to the start of the character cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

// Splits at the first slash and cleans each side: "3 / 12" gives "3" and "12". Without a slash the
// second part is empty, and Set then leaves a stored total alone.
std::pair<std::string, std::string> SplitNumber(std::string_view value)
{
    std::size_t slash = value.find('/');
    if (slash == std::string_view::npos)
        return {CleanText(value), {}};
    return {CleanText(value.substr(0, slash)), CleanText(value.substr(slash + 1))};
}

std::string TagList::Get(std::string_view name) const
{
    std::string common = CommonName(name);
    for (const Field& f : m_fields)
        if (f.first == common)
            return f.second;
    return {};
}

bool TagList::Has(std::string_view name) const { return !Get(name).empty(); }

// Keeps one field for each common name: a new value replaces the old one in its place, a new name
// goes to the end, and a value that is empty once cleaned erases the field.
void TagList::Set(std::string_view name, std::string_view value)
{
    std::string common = CommonName(name);
    if (common.empty())
        return;
    std::string clean = CleanText(value);
    // "3/12" holds the total as well; it is kept as a field of its own.
    std::string total;
    if (IsNumberName(common))
        std::tie(clean, total) = SplitNumber(clean);
    auto it = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return f.first == common; });
    if (clean.empty()) {
        if (it != m_fields.end())
            m_fields.erase(it);
    } else if (it != m_fields.end()) {
        it->second = std::move(clean);
    } else {
        m_fields.emplace_back(common, std::move(clean));
    }
    // This comes last because the inner call may add to or erase from m_fields, after which `it`
    // could no longer be used.
    if (!total.empty())
        Set(common + "total", total);
}

void TagList::SetDefault(std::string_view name, std::string_view value)
{
    if (!Has(name))
        Set(name, value);
}

// Removing "track" leaves "tracktotal" in place, since an empty value has no total to pass on.
void TagList::Remove(std::string_view name) { Set(name, {}); }

} // namespace qx::tags
