// Test hook of the CD-audio library: make chosen read attempts fail. Off
// unless a test turns it on; not used outside tests.
#pragma once

#include "win32/types.h"

extern "C" {

// Counting the ReadCDAudioLBA calls of the process from 1 after this call,
// calls first .. first + count - 1 fail (result 0, status ERROR_READ_FAULT)
// before touching the disc. count -1: every call from `first` on. count 0:
// off.
QX_API void WINAPI QxTestFailCdReads(DWORD first, int count);

// The same counting, on a counter of its own, for reads that succeed but
// deliver wrong audio: the first four bytes of calls first .. first +
// count - 1 are XORed with the call's number, so no two such reads agree.
// While it is on, QxCdCopyAudioLBA declines as it does for failing reads.
QX_API void WINAPI QxTestCorruptCdReads(DWORD first, int count);

} // extern "C"
