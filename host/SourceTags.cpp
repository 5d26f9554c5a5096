// The tags of a source and the person's edits of them.
#include "SourceTags.h"

#include <cstdio>

#include "Json.h"
#include "akrip/tags.h"
#include "tags/media.h"

namespace quenlix {

// Turns a source path into a tag list, applies a person's edits to such a list and renders it as
// text or JSON. ParseCdTrack decides how a source is read: a path of the exact form of a CD track
// goes to the disc reader, which can fail, and any other path to the file reader, whose trouble
// comes back only as a warning. Nothing is kept between calls; the caller carries the list from
// one function to the next, so edits show only in what is rendered after them.
bool ParseCdTrack(const std::string& path, char& letter, int& track)
{
    // "d:/Track03.cda": a letter, a root, "Track", two digits, ".cda".
    if (path.size() != 14 || path[1] != ':' || (path[2] != '/' && path[2] != '\\'))
        return false;
    std::string rest = path.substr(3);
    for (char& c : rest)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    char c = path[0];
    bool bLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!bLetter || rest.compare(0, 5, "track") != 0 || rest.compare(7, 4, ".cda") != 0 || rest[5] < '0'
        || rest[5] > '9' || rest[6] < '0' || rest[6] > '9')
        return false;
    letter = c;
    track = (rest[5] - '0') * 10 + (rest[6] - '0');
    // "Track00.cda" fits the pattern and is refused only here, after letter and track were
    // written, so callers may use them only on true.
    return track > 0;
}

bool ReadSourceTags(const std::string& src, qx::tags::TagList& tags, std::string& warning, std::string& error)
{
    char letter = 0;
    int track = 0;
    if (ParseCdTrack(src, letter, track))
        return qx::akrip::ReadCdTrackTags(letter, track, tags, error);
    tags = qx::tags::ReadFileTags(src, warning);
    return true;
}

bool ParseTagEdit(const std::string& text, TagEdit& edit)
{
    // The first '=' splits the text, so "comment=a=b" gives the key "comment" and the value "a=b".
    std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    edit = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

void ApplyTagEdits(qx::tags::TagList& tags, const std::vector<TagEdit>& edits)
{
    for (const TagEdit& e : edits) {
        tags.Set(e.first, e.second);
        // "track=" removes the number and the total it came with.
        std::string name = qx::tags::CommonName(e.first);
        // A new number leaves the total alone: "track=5" does not touch tracktotal.
        if (e.second.empty() && (name == "track" || name == "disc"))
            tags.Remove(name + "total");
    }
}

std::string TagLines(const qx::tags::TagList& tags, const std::string& indent)
{
    if (tags.Empty())
        return indent + "(no tags)\n";
    std::string out;
    for (const auto& [name, value] : tags.Fields()) {
        char head[64];
        // Thirteen columns and a space match the fourteen characters of "picture       " below, so
        // the values line up.
        std::snprintf(head, sizeof head, "%-13s ", name.c_str());
        out += indent + head + value + "\n";
    }
    for (const qx::tags::Picture& p : tags.Pictures()) {
        out += indent + "picture       " + p.mime + ", " + std::to_string(p.data.size()) + " bytes";
        if (!p.description.empty())
            out += " (" + p.description + ")";
        out += "\n";
    }
    return out;
}

std::string TagJson(const qx::tags::TagList& tags)
{
    std::string out;
    // out is empty only before the first field, which tells when a comma is due.
    for (const auto& [name, value] : tags.Fields())
        out += (out.empty() ? "" : ",") + JsonString(name) + ":" + JsonString(value);
    return "{" + out + "}";
}

std::string PictureJson(const qx::tags::TagList& tags)
{
    std::string out;
    for (const qx::tags::Picture& p : tags.Pictures())
        out += std::string(out.empty() ? "" : ",") + "{\"mime\":" + JsonString(p.mime)
            + ",\"bytes\":" + std::to_string(p.data.size()) + ",\"description\":" + JsonString(p.description) + "}";
    return "[" + out + "]";
}

} // namespace quenlix
