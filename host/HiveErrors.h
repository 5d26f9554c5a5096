// Sentences about the registry hive, for every command that reads or writes
// the registry.
#pragma once

#include <string>

#include "win32/types.h"

namespace quenlix {

// The hive's file, or "(unknown)".
std::string HivePath();

// True for the errors of the hive as a whole (damaged, locked, read-only, a
// folder in its place, ...) rather than of one key or value.
bool IsHiveError(LONG e);

// "cannot use the registry hive <path>: <what is wrong with the file>".
std::string HiveFailure(LONG e);

// The sentence for a registry error: HiveFailure for a hive error, else
// "<what>: <the error's text>".
std::string RegistryFailure(LONG e, const std::string& what);

} // namespace quenlix
