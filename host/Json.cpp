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

} // namespace quenlix
