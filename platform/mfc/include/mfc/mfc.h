// The class library side of the platform layer, in one include.
#pragma once

#include "mfc/cstring.h"
#include "mfc/file.h"
#include "mfc/module.h"
#include "mfc/resources.h"
#include "mfc/thread.h"
#include "mfc/window.h"
#include "win32/windows.h"
