// Small helpers for the host's JSON output (one object per line).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace quenlix {

// s as a JSON string literal with its quotes; control characters, quotes
// and backslashes are escaped, UTF-8 passes unchanged, and each byte that
// is not UTF-8 becomes \udcXX (0x80 to 0xFF), so the output is always JSON.
std::string JsonString(const std::string& s);
// ["a","b"]: the strings as a JSON array.
std::string JsonList(const std::vector<std::string>& items);

// Writes "{fields}\n" to out and flushes it. Every JSON object of the host
// goes through here, so that main knows whether a command wrote one.
void WriteJsonObject(std::FILE* out, const std::string& fields);
// True once WriteJsonObject wrote an object in this process.
bool JsonWritten();

// The members of one flat JSON object (values that are strings, numbers,
// true, false, null or arrays of those; no nested objects), in order, each
// with its value's text as written (a string keeps its quotes, an array its
// brackets). False when line is not such an object.
using JsonMembers = std::vector<std::pair<std::string, std::string>>;
bool ParseJsonObject(const std::string& line, JsonMembers& members);

// The text of a string value as ParseJsonObject gives it: escapes undone,
// and each \udcXX that JsonString wrote back to its byte. A value that is
// no string is returned as it is.
std::string JsonText(const std::string& value);

// The value of member name, empty when it is missing.
std::string JsonMember(const JsonMembers& members, const std::string& name);

// One JSON object written member by member, in the order given:
// JsonObject().Number("track", 2).String("file", "02.wav").Text() is
// {"track":2,"file":"02.wav"}.
class JsonObject {
public:
    JsonObject& String(const std::string& key, const std::string& value);
    JsonObject& Number(const std::string& key, std::int64_t value);
    JsonObject& Bool(const std::string& key, bool value);
    // A value already written as JSON (an object, an array).
    JsonObject& Raw(const std::string& key, const std::string& json);
    std::string Text() const { return "{" + m_members + "}"; }
    // Without the braces, for WriteJsonObject.
    const std::string& Members() const { return m_members; }

private:
    std::string m_members;
};

// An array of values already written as JSON.
std::string JsonArray(const std::vector<std::string>& items);

} // namespace quenlix
