// Test hooks of the layer: explicit switches that let a test provoke a
// platform failure. All are off unless a test turns them on; none is used
// outside tests.
#pragma once

#include "win32/types.h"

extern "C" {

// Pretend the process's executable is at this path (GetModuleFileNameA(null)).
// Null restores the real one.
QX_API void WINAPI QxTestSetModuleFileName(LPCSTR path);
// The folder in which GetTempPathA makes its private folder quenlix-<uid>
// when $TMPDIR is not set, in place of /tmp. Null restores /tmp.
QX_API void WINAPI QxTestSetTempRoot(LPCSTR folder);
// The next `count` thread creations fail (CreateThread returns null with
// ERROR_NOT_ENOUGH_MEMORY). -1: all of them; 0: off.
QX_API void WINAPI QxTestFailThreadStarts(int count);
// The next `count` GlobalAlloc calls fail. -1: all of them; 0: off.
QX_API void WINAPI QxTestFailGlobalAllocs(int count);
// How long a registry call waits for another process's lock on the hive
// before it fails with ERROR_BUSY (normally 5000 ms).
QX_API void WINAPI QxTestSetRegistryBusyTimeout(DWORD milliseconds);
// The next `count` registry transactions (-1: all of them; 0: off) meet
// "busy" at their commit without waiting, as SQLite answers in a few races
// between processes; the call then runs its transaction again.
QX_API void WINAPI QxTestFailRegistryCommits(int count);

} // extern "C"
