/*
 * Writes results as JSON lines and reads flat JSON objects back. JsonString does the escaping for
 * keys and text values, JsonObject gathers members through Raw, and WriteJsonObject puts finished
 * members in braces, prints them and sets the flag that JsonWritten reports. In the other
 * direction ParseJsonObject only cuts a line into names and raw value texts; JsonMember then finds
 * one value and JsonText undoes its escapes.
 */
#include "Json.h"

#include <cstdio>

#include "text/utf8.h"

namespace quenlix {
namespace {

bool g_bJsonWritten = false;

} // namespace

void WriteJsonObject(std::FILE* out, const std::string& fields)
{
    g_bJsonWritten = true;
    std::fprintf(out, "{%s}\n", fields.c_str());
    std::fflush(out);
}

bool JsonWritten() { return g_bJsonWritten; }

std::string JsonList(const std::vector<std::string>& items)
{
    std::string out;
    // An empty out marks the first item reliably, because even an empty string adds its two
    // quotes.
    for (const std::string& item : items)
        out += (out.empty() ? "" : ",") + JsonString(item);
    return "[" + out + "]";
}

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (std::string_view rest = s; !rest.empty();) {
        // JSON text is UTF-8. A byte of a name that is not (a Latin-1 file
        // name) is written as the escape \udcXX, which tools that keep such
        // names (Python's surrogateescape) read back as that byte.
        qx::text::CodePoint cp = qx::text::DecodeUtf8(rest);
        if (!cp.valid) {
            for (std::size_t i = 0; i < cp.units; ++i) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\udc%02x", static_cast<unsigned char>(rest[i]));
                out += buf;
            }
            rest.remove_prefix(cp.units);
            continue;
        }
        // A valid sequence of several bytes is copied whole, so only single bytes reach the switch
        // below.
        if (cp.units > 1) {
            out.append(rest.substr(0, cp.units));
            rest.remove_prefix(cp.units);
            continue;
        }
        auto c = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(1);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The other adders end here, so the comma rule lives in one place. The key is escaped but json is
// pasted in unchanged, so it must already be valid JSON. A key added twice is written twice.
JsonObject& JsonObject::Raw(const std::string& key, const std::string& json)
{
    if (!m_members.empty())
        m_members += ',';
    m_members += JsonString(key) + ":" + json;
    return *this;
}

JsonObject& JsonObject::String(const std::string& key, const std::string& value) { return Raw(key, JsonString(value)); }

JsonObject& JsonObject::Number(const std::string& key, std::int64_t value) { return Raw(key, std::to_string(value)); }

JsonObject& JsonObject::Bool(const std::string& key, bool value) { return Raw(key, value ? "true" : "false"); }

std::string JsonArray(const std::vector<std::string>& items)
{
    std::string out = "[";
    // The comma depends on the index and not on an empty out, since these items are the caller's
    // text and nothing here ensures that the first one adds anything.
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out + "]";
}

} // namespace quenlix

namespace quenlix {
namespace {

void SkipSpace(const std::string& s, std::size_t& i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
}

// The end of the string literal that starts at s[i] (its opening quote),
// just past its closing quote; npos when it does not end.
std::size_t StringEnd(const std::string& s, std::size_t i)
{
    // A backslash skips the character after it, so an escaped quote does not end the literal: for
    // "a\"b", six characters from index 0, the result is 6.
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    return std::string::npos;
}

// The four hex digits at s[i], or -1.
long Hex4(const std::string& s, std::size_t i)
{
    // The length is checked first, so the loop can index freely. Four digits give at most 65535,
    // which keeps -1 free as the failure mark; "00e9" gives 14 * 16 + 9 = 233.
    if (i + 4 > s.size())
        return -1;
    long v = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        char c = s[k];
        int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'   ? c - 'a' + 10
            : c >= 'A' && c <= 'F'   ? c - 'A' + 10
                                     : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

} // namespace

// One pass with i as the reading position. Members are added as they are read, so after a false
// result the list may hold those that came before the fault.
bool ParseJsonObject(const std::string& line, JsonMembers& members)
{
    members.clear();
    std::size_t i = 0;
    SkipSpace(line, i);
    if (i == line.size() || line[i] != '{')
        return false;
    ++i;
    SkipSpace(line, i);
    if (i < line.size() && line[i] == '}')
        return true;
    while (i < line.size()) {
        SkipSpace(line, i);
        if (i == line.size() || line[i] != '"')
            return false;
        std::size_t end = StringEnd(line, i);
        if (end == std::string::npos)
            return false;
        // The name is decoded here, so lookups compare plain text, while the value below keeps its
        // written form.
        std::string name = JsonText(line.substr(i, end - i));
        i = end;
        SkipSpace(line, i);
        if (i == line.size() || line[i] != ':')
            return false;
        ++i;
        SkipSpace(line, i);
        if (i == line.size() || line[i] == '{')
            return false;
        if (line[i] == '[') {
            // An array of strings or numbers: its text up to the closing bracket.
            end = i + 1;
            while (end < line.size() && line[end] != ']') {
                if (line[end] == '{' || line[end] == '[')
                    return false;
                // A string inside the array is skipped in one step, so a bracket or brace between
                // its quotes neither ends the array nor counts as nesting.
                end = line[end] == '"' ? StringEnd(line, end) : end + 1;
                if (end == std::string::npos)
                    return false;
            }
            if (end == line.size())
                return false;
            ++end;
        } else if (line[i] == '"') {
            end = StringEnd(line, i);
            if (end == std::string::npos)
                return false;
        } else {
            // A bare value runs up to the next delimiter, and its text is not checked to be a
            // number or a known word. An empty one, as in {"a":,"b":1}, fails because end equals
            // i.
            end = line.find_first_of(",} \t", i);
            if (end == std::string::npos || end == i)
                return false;
        }
        members.emplace_back(name, line.substr(i, end - i));
        i = end;
        SkipSpace(line, i);
        // After a comma the loop demands another quoted name, so {"a":1,} is refused.
        if (i < line.size() && line[i] == ',') {
            ++i;
            continue;
        }
        if (i < line.size() && line[i] == '}')
            return true;
        return false;
    }
    return false;
}

std::string JsonText(const std::string& value)
{
    if (value.size() < 2 || value.front() != '"')
        return value;
    std::string out;
    // The bounds leave out the opening and closing quotes.
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        char c = value[i];
        // A backslash right before the closing quote has nothing to escape and is kept as a plain
        // character.
        if (c != '\\' || i + 2 >= value.size()) {
            out += c;
            continue;
        }
        c = value[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'u': {
            long code = Hex4(value, i + 1);
            if (code < 0)
                return out;
            auto cp = static_cast<unsigned>(code);
            i += 4;
            // Here i stands on the last digit of the first escape. The next six characters are
            // only looked at, and are consumed below if both halves form a surrogate pair; low is
            // -1 when no second escape follows.
            long low = i + 2 < value.size() && value[i + 1] == '\\' && value[i + 2] == 'u' ? Hex4(value, i + 3) : -1;
            if (cp >= 0xDC80 && cp <= 0xDCFF) {
                out += static_cast<char>(cp & 0xFF); // a byte of a name that is not UTF-8
            } else if (cp >= 0xD800 && cp < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
                i += 6;
                qx::text::AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned>(low) - 0xDC00));
            } else {
                qx::text::AppendUtf8(out, cp);
            }
            break;
        }
        default:
            out += c; // \" \\ \/
        }
    }
    return out;
}

// The first of several members with the same name wins. A member holding an empty string yields
// its two quotes, so it can be told from a missing one until JsonText is applied.
std::string JsonMember(const JsonMembers& members, const std::string& name)
{
    for (const auto& [key, value] : members) {
        if (key == name)
            return value;
    }
    return {};
}

} // namespace quenlix
