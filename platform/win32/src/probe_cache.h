// Where the verdicts of library probes are remembered: in the process, and
// in <prefix>/library-probes.sqlite for every process of the user.
#pragma once

#include <cstdint>
#include <string>

#include "win32/probe.h"

namespace qx::probe {

// What identifies one state of a library file: a file replaced, rewritten
// or touched gets another key.
struct FileKey {
    std::string path;
    std::string probe; // "<module file name>:<procedure>"
    std::int64_t dev = 0, ino = 0, size = 0, mtime = 0, ctime = 0; // times in ns

    bool operator==(const FileKey&) const = default;
};

// False when nothing is remembered for exactly this key.
bool Recall(const FileKey& key, QX_LIBRARY_VERDICT& verdict);
void Remember(const FileKey& key, const QX_LIBRARY_VERDICT& verdict);

} // namespace qx::probe
