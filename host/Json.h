// Small helpers for the host's JSON output (one object per line).
#pragma once

#include <string>

namespace quenlix {

// s as a JSON string literal with its quotes; control characters, quotes
// and backslashes are escaped, UTF-8 passes unchanged, and each byte that
// is not UTF-8 becomes \udcXX (0x80 to 0xFF), so the output is always JSON.
std::string JsonString(const std::string& s);

} // namespace quenlix
