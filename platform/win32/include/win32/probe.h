// Checking a library before it is loaded into the process.
//
// Loading a library maps its file and runs its start-up code inside the
// process: a cut-off file makes the dynamic loader itself fault, and a
// library's own code may crash, hang or end the process. Two guards stand
// before a load:
//
// - LoadLibraryA refuses a file that is not a complete shared object of
//   this machine (QxCheckLibraryFile) with ERROR_BAD_FORMAT, instead of
//   letting the loader touch bytes past its end.
// - QxProbeLibrary runs a probe procedure of the caller's in a child
//   process (the helper qx-libprobe beside this library): it loads the
//   library there and calls whatever it must trust before loading it in
//   the caller's process. How the child ended is the verdict, remembered
//   in the platform prefix (library-probes.sqlite) and in the process,
//   keyed by the file's path, identity, size and times, so an unchanged
//   library is never probed twice and the common case starts no process.
//   Several processes may probe and remember at once.
//
// All calls may be made from any thread; a probe blocks its caller until
// the child ends or is stopped.
#pragma once

#include "win32/types.h"

extern "C" {

// A probe procedure: an exported function of a shared library, run in the
// child with the library's path. 0 when the library may be loaded, else a
// result of the caller's own meaning with a sentence in pszReason.
typedef DWORD(WINAPI* QX_PROBEPROC)(LPCSTR pszLibrary, LPSTR pszReason, DWORD cchReason);

// How a probe ended (QX_LIBRARY_VERDICT::dwOutcome).
#define QX_PROBE_NONE 0 // nothing is known: no probe could run (or QX_PROBE_CACHED_ONLY found none)
#define QX_PROBE_FINISHED 1 // the procedure returned dwResult
#define QX_PROBE_DAMAGED 2 // the file is no complete shared object (QxCheckLibraryFile)
#define QX_PROBE_CRASHED 3 // the child died of a signal
#define QX_PROBE_HUNG 4 // the child did not finish in time and was stopped
#define QX_PROBE_EXITED 5 // the library ended the child process itself

typedef struct QX_LIBRARY_VERDICT {
    DWORD dwOutcome; // QX_PROBE_...
    DWORD dwResult; // the procedure's result, for QX_PROBE_FINISHED
    CHAR szReason[512]; // what went wrong, for a person ("crashed (Segmentation fault) while ..."); "" for 0
} QX_LIBRARY_VERDICT;

// dwFlags of QxProbeLibrary: answer from what is remembered (and the file
// check) only; never start a child.
#define QX_PROBE_CACHED_ONLY 0x1

// The verdict on the library at pszLibrary for pfnProbe: remembered, else
// the file check, else a probe in a child. pfnProbe must be exported by a
// shared library (the child loads that library to find it). A library
// takes at most QX_PROBE_TIMEOUT_MS from the start of its probe.
#define QX_PROBE_TIMEOUT_MS 5000
QX_API DWORD WINAPI QxProbeLibrary(
    LPCSTR pszLibrary, QX_PROBEPROC pfnProbe, DWORD dwFlags, QX_LIBRARY_VERDICT* pVerdict);

// In a probe child: what the procedure is doing now ("calling GetName"),
// so that a crash or a hang can say where. Elsewhere it does nothing.
QX_API void WINAPI QxProbeStage(LPCSTR pszStage);

// TRUE when the file at pszPath is a shared object of this machine whose
// headers and segments all lie inside the file; else FALSE with a sentence
// in pszReason ("is cut short: ...").
QX_API BOOL WINAPI QxCheckLibraryFile(LPCSTR pszPath, LPSTR pszReason, DWORD cchReason);

// The dynamic loader's own words for the calling thread's last failed
// LoadLibraryA ("libfoo.so: cannot open shared object file"). Returns the
// length written without the NUL; "" when the last load did not fail.
QX_API DWORD WINAPI QxGetLastLoadError(LPSTR pszText, DWORD cchText);

// The helper's main: qx-libprobe FD MODULE PROCEDURE LIBRARY PRODUCT.
QX_API int WINAPI QxRunProbeChild(int argc, char** argv);

} // extern "C"
