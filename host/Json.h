// Small helpers for the host's JSON output (one object per line).
#pragma once

#include <cstdio>
#include <string>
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

} // namespace quenlix
