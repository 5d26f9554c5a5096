// Names of output files made from a template of fields, as the whole-disc
// rip (and any command that names files after their tags) writes them:
// "{track:02} - {title}" with track 3 titled "Intro" is "03 - Intro".
//
// A field is {name} or {name:0N} (a number padded with zeros to N digits)
// or {name:N} (padded with blanks); {{ and }} stand for the braces. A '/' in
// the template makes folders; the text a field brings is one name. The
// characters that cannot be in a file name (here, or on the file systems a
// library is copied to) are replaced by '_': / \ : * ? " < > | and control
// characters (in the template's own text all but '/'). Every folder or file name of the result is also kept
// from being empty, "." or "..", from ending in a blank or a dot, and from
// growing past 255 bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quenlix {

using NameFields = std::map<std::string, std::string>;

class NameTemplate {
public:
    // False with `error` naming the fault ("unknown field {titel} (the
    // fields are ...)"); `fields` lists the names a template may use.
    bool Parse(const std::string& text, const std::vector<std::string>& fields, std::string& error);

    // The relative path for these values (a field without one is empty).
    std::string Expand(const NameFields& values) const;
    // Whether the template uses the field.
    bool Uses(const std::string& field) const;

private:
    struct Piece {
        std::string text; // literal text, or the field's name
        bool bField = false;
        int nWidth = 0;
        bool bZeros = false;
    };
    std::vector<Piece> m_pieces;
};

// A name with the characters that cannot be in one replaced by '_'.
std::string SafeName(const std::string& name);

} // namespace quenlix
