// What every fuzz target shares: a private folder for the whole run that is
// the platform prefix, $TMPDIR and the working folder, so that no input can
// reach the user's hive, drive map or files; the plug-ins are always those
// beside the target ($QUENLIX_PLUGINS is unset). Made by the first call, from
// LLVMFuzzerInitialize, before any call of the layer; removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxfuzz {

// The folder, without trailing '/'. Inside: prefix/, tmp/ and work/ (the
// working folder). It is made in $QX_FUZZ_TMP, else /dev/shm, else $TMPDIR,
// else /tmp.
const std::string& Sandbox();
// <sandbox>/work/<name>.
std::string WorkPath(const std::string& name);
// Writes the bytes to the file, replacing it; aborts when that fails.
void WriteFile(const std::string& path, const void* data, std::size_t size);
void WriteFile(const std::string& path, const std::string& text);

// Empty the prefix between two inputs: every key and value of the hive;
// every letter of the drive map. Abort when that fails.
void ClearRegistry();
void ClearDriveMap();

// Fails the run (libFuzzer keeps the input) when a property that must hold
// for every input does not.
[[noreturn]] void Broken(const char* what, const char* file, int line);

} // namespace qxfuzz

#define QX_FUZZ_CHECK(cond)                                                                                            \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::qxfuzz::Broken(#cond, __FILE__, __LINE__);                                                               \
    } while (0)
