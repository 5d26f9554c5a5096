// Tags: what a piece of music says about itself (title, artist, album,
// track number, cover art), as one model for every format the layer reads
// or writes.
//
// A TagList holds fields in order, one value per name. Names are the common
// lower-case names below; a reader translates its format's own names
// ("TPE1", "WM/AlbumTitle", "INAM", a cue sheet's PERFORMER) into them, and
// a writer translates back, dropping what its format cannot hold. Values
// are UTF-8 text without control characters: every reader passes what it
// found through CleanText, so a writer never meets ill-formed text.
//
// Pictures are attached images (cover art) with their MIME type and bytes.
//
// Reading never fails because of a tag: damaged or oversized tags give an
// empty list (or the part that could be read) and one warning. Writing
// reports its failure; the caller decides what that means for its file.
//
// No state; values are owned by the caller; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define QX_TAGS_API __attribute__((visibility("default")))

namespace qx::tags {

// The common names. Readers and writers of every format know these.
inline constexpr const char* kCommonNames[] = {
    "title",
    "artist",
    "album",
    "album_artist",
    "track",
    "tracktotal",
    "disc",
    "disctotal",
    "date",
    "genre",
    "composer",
    "comment",
    "copyright",
    "isrc",
    "catalog",
};

// A picture larger than this is dropped with a warning (16 MiB).
inline constexpr std::size_t kMaxPictureBytes = std::size_t {16} << 20;

struct Picture {
    std::string mime; // "image/jpeg", "image/png"
    std::string description; // UTF-8, often empty
    std::uint8_t type = 3; // the ID3 picture type: 3 is the front cover
    std::string data; // the image file's bytes
};

class QX_TAGS_API TagList {
public:
    using Field = std::pair<std::string, std::string>;

    bool Empty() const { return m_fields.empty() && m_pictures.empty(); }
    const std::vector<Field>& Fields() const { return m_fields; }
    const std::vector<Picture>& Pictures() const { return m_pictures; }

    // The value of a field, "" when it is not set.
    std::string Get(std::string_view name) const;
    bool Has(std::string_view name) const;
    // Sets a field (replacing its value in place, else appending it); the
    // name is made common (CommonName) and the value cleaned (CleanText).
    // An empty value removes the field.
    void Set(std::string_view name, std::string_view value);
    // Sets the field only when it is not set yet.
    void SetDefault(std::string_view name, std::string_view value);
    void Remove(std::string_view name);
    void AddPicture(Picture picture) { m_pictures.push_back(std::move(picture)); }
    void ClearPictures() { m_pictures.clear(); }

private:
    std::vector<Field> m_fields;
    std::vector<Picture> m_pictures;
};

// A field name of any format in its common form: lower case, with the
// usual spellings of other programs mapped ("TRACKNUMBER" -> "track",
// "ALBUMARTIST" and "album artist" -> "album_artist", "year" -> "date",
// "TSRC" -> "isrc"). Unknown names are only lower-cased.
QX_TAGS_API std::string CommonName(std::string_view name);

// Text as a tag value: ill-formed UTF-8 replaced per maximal subpart with
// U+FFFD, control characters (C0, DEL, C1) removed but for tabs and line
// breaks inside a comment-like value turned into spaces, blanks around it
// trimmed.
QX_TAGS_API std::string CleanText(std::string_view text);

// Latin-1 text in UTF-8 (every byte is its own code point).
QX_TAGS_API std::string Latin1ToUtf8(std::string_view text);

// The longest prefix of well-formed UTF-8 `text` of at most `maxBytes`
// bytes that ends at a whole character.
QX_TAGS_API std::string CutUtf8(std::string_view text, std::size_t maxBytes);

// Splits "3/12" into "3" and "12" (the total is "" when there is none).
QX_TAGS_API std::pair<std::string, std::string> SplitNumber(std::string_view value);

} // namespace qx::tags
