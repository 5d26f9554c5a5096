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

} // extern "C"
