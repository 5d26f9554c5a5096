// The libraries loaded through LoadLibraryA, so that a handle can be checked
// before it reaches the dynamic loader (which trusts its handles blindly).
#pragma once

#include "win32/types.h"

namespace qx::win32 {

bool IsLoadedLibrary(HMODULE hModule);

} // namespace qx::win32
