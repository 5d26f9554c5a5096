// The Win32 side of the platform layer, in one include.
#pragma once

#include "win32/advapi32.h"
#include "win32/errors.h"
#include "win32/kernel32.h"
#include "win32/ole32.h"
#include "win32/types.h"
#include "win32/user32.h"
