// Small helpers for the host's JSON output (one object per line).
#pragma once

#include <string>

namespace quenlix {

// s as a JSON string literal with its quotes; control characters, quotes
// and backslashes are escaped, other bytes (UTF-8) pass unchanged.
std::string JsonString(const std::string& s);

} // namespace quenlix
