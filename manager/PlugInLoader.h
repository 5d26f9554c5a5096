// Loading one plug-in library: the one way the catalogue's scan, the host's
// conversion steps and the host's Config and About load a plug-in.
//
// A library is trusted before it is loaded into the process. A file that is
// no complete shared object is refused. A library that is new or changed
// since it was last seen is first loaded in a child process, where its
// GetZUVOInterface and its three texts are called as the scan calls them;
// one that crashes, hangs or ends the process there is refused here, with
// the reason, until its file changes. The verdicts are remembered, so an
// unchanged library starts no child. Everything runs on the caller's
// thread; a library that passes is loaded there, as it always was.
#pragma once

#include "PlugInInterface.h"
#include "win32/types.h"

// Results of LoadPlugInLibrary and CheckPlugInLibrary.
#define PLUGIN_LOADED 0 // loaded (CheckPlugInLibrary: passed its probe)
#define PLUGIN_NOT_PLUGIN 1 // a library without GetZUVOInterface: not a plug-in, nothing wrong with it
#define PLUGIN_BROKEN 2 // damaged, cannot be loaded, or crashed, hung or exited when tried
#define PLUGIN_UNKNOWN 3 // CheckPlugInLibrary only: never tried

// Loads the library at pszPath and fills *pInterface (cleared first)
// through its GetZUVOInterface. PLUGIN_LOADED hands one load to *phModule,
// which the caller ends with FreeLibrary; otherwise nothing stays loaded
// and pszReason (may be null) says why, as a phrase that follows the
// file's name ("crashed (Segmentation fault) while calling GetName").
QX_API int LoadPlugInLibrary(
    const char* pszPath, HMODULE* phModule, PlugInInterface* pInterface, char* pszReason, int cchReason);

// What is known of the library at pszPath, without loading or trying it.
QX_API int CheckPlugInLibrary(const char* pszPath, char* pszReason, int cchReason);

// Runs in the probe child only: loads pszLibrary, calls what the scan
// calls, unloads it. Returns a PLUGIN_ result.
extern "C" QX_API DWORD WINAPI ProbePlugInLibrary(LPCSTR pszLibrary, LPSTR pszReason, DWORD cchReason);
