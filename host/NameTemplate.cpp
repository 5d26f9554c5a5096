/*
 * Turns a template such as "{album}/{track:02}" into a relative output path. Parse must succeed
 * first: it checks the text against the known fields and stores it as literal and field pieces,
 * which Expand and Uses then read. Expand fills in the values, replaces unsafe characters and
 * tidies each name between slashes. Slashes in the path come from the template alone, because
 * SafeName removes them from values.
 */
#include "NameTemplate.h"

#include <algorithm>

#include "text/utf8.h"

namespace quenlix {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool Unsafe(unsigned char c)
{
    return c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<'
        || c == '>' || c == '|';
}

// One folder or file name of an expanded path made usable.
std::string TidyComponent(std::string name)
{
    // Trailing blanks and dots vanish or are refused on other systems.
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.back() = '_';
    // An empty name would leave two slashes together or a slash at either end of the path.
    if (name.empty())
        name = "_";
    if (name.size() > kMaxNameBytes) {
        // Cut at a character boundary, never inside a UTF-8 sequence.
        std::string_view rest = name;
        std::size_t keep = 0;
        while (!rest.empty()) {
            qx::text::CodePoint cp = qx::text::DecodeUtf8(rest);
            // The limit counts bytes, not characters: of 200 two-byte letters 127 are kept, 254
            // bytes, since one more would make 256.
            if (keep + cp.units > kMaxNameBytes)
                break;
            keep += cp.units;
            rest.remove_prefix(cp.units);
        }
        name.resize(keep);
    }
    return name;
}

} // namespace

std::string SafeName(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (Unsafe(static_cast<unsigned char>(c)))
            c = '_';
    return out;
}

bool NameTemplate::Parse(const std::string& text, const std::vector<std::string>& fields, std::string& error)
{
    // The old pieces go first, so an object can be parsed again. After a failure the list may hold
    // only the pieces before the fault, so the result is of use only when Parse returns true.
    m_pieces.clear();
    std::string literal;
    auto flush = [&] {
        if (!literal.empty())
            m_pieces.push_back({literal});
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Doubled braces are tested before single ones, so "{{track}}" is the literal text {track}
        // and not a field.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c;
            ++i;
            continue;
        }
        if (c == '}') {
            error = "the name template " + text + " has a } without its { (write }} for the brace itself)";
            return false;
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        std::size_t close = text.find('}', i);
        if (close == std::string::npos) {
            error = "the name template " + text + " has a { without its } (write {{ for the brace itself)";
            return false;
        }
        std::string inside = text.substr(i + 1, close - i - 1);
        Piece piece;
        piece.bField = true;
        std::size_t colon = inside.find(':');
        // Without a colon the count is npos and the whole inside is the field name.
        piece.text = inside.substr(0, colon);
        if (colon != std::string::npos) {
            std::string spec = inside.substr(colon + 1);
            // Limiting the width to one or two digits also means that stoi cannot fail or
            // overflow.
            if (spec.empty() || spec.size() > 2 || spec.find_first_not_of("0123456789") != std::string::npos) {
                error = "the field {" + inside
                    + "} of the name template has a width that is no number of 1 or 2 digits"
                      " (say {track:02})";
                return false;
            }
            // A leading 0 selects zeros as padding and is still part of the number: "02" means
            // zeros to width 2, and "2" means blanks to width 2.
            piece.bZeros = spec[0] == '0';
            piece.nWidth = std::stoi(spec);
        }
        if (std::find(fields.begin(), fields.end(), piece.text) == fields.end()) {
            std::string known;
            for (const std::string& f : fields)
                known += (known.empty() ? "{" : ", {") + f + "}";
            error = "the name template has an unknown field {" + piece.text + "} (the fields are " + known + ")";
            return false;
        }
        // The literal text before the field must be stored first, or the pieces would be out of
        // order.
        flush();
        m_pieces.push_back(piece);
        i = close;
    }
    flush();
    if (m_pieces.empty()) {
        error = "the name template is empty";
        return false;
    }
    // The text has at least one character here, since an empty one has no pieces and was refused
    // above.
    if (text.front() == '/') {
        error = "the name template " + text + " begins with /: it names files inside the output folder";
        return false;
    }
    return true;
}

std::string NameTemplate::Expand(const NameFields& values) const
{
    std::string path;
    for (const Piece& p : m_pieces) {
        if (!p.bField) {
            // A slash typed in the template is kept as a folder separator, unlike one in a value:
            // "A/B" as a value becomes "A_B".
            for (char c : p.text)
                path += c == '/' || !Unsafe(static_cast<unsigned char>(c)) ? c : '_';
            continue;
        }
        auto it = values.find(p.text);
        std::string value = it == values.end() ? std::string() : SafeName(it->second);
        // Padding goes on the left and never shortens a value: with width 02, "5" becomes "05" and
        // "123" stays. The width counts bytes. A field without a value is empty, so it becomes
        // "00" here.
        if (static_cast<int>(value.size()) < p.nWidth)
            value.insert(0, static_cast<std::size_t>(p.nWidth) - value.size(), p.bZeros ? '0' : ' ');
        path += value;
    }
    // Each name between the template's slashes on its own.
    std::string out;
    std::size_t from = 0;
    for (;;) {
        std::size_t slash = path.find('/', from);
        std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        // Names that mean the current or parent folder become underscores, so ".." gives "__" and
        // cannot lead out of the output folder.
        if (part == "." || part == "..")
            part = std::string(part.size(), '_');
        // An empty part becomes "_", so a path whose first field has no value still does not begin
        // with a slash.
        out += TidyComponent(part);
        if (slash == std::string::npos)
            break;
        out += '/';
        from = slash + 1;
    }
    return out;
}

bool NameTemplate::Uses(const std::string& field) const
{
    // Only field pieces count; literal text that happens to equal a field's name does not.
    return std::any_of(m_pieces.begin(), m_pieces.end(), [&](const Piece& p) { return p.bField && p.text == field; });
}

} // namespace quenlix
