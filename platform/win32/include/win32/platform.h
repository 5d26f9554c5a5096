// What the layer adds to the platform: the platform prefix, the plug-ins
// folder, the drive map and readable error texts, for the host and the
// layer's other areas. The system's own code (contract, manager, plug-ins)
// uses only the plug-ins folder, for the manager's scan.
#pragma once

#include "win32/types.h"

extern "C" {

// The product the layer works for, named by the program once at start-up,
// before its first other call of the layer; the layer itself knows no
// product. A product "app" keeps its prefix in $APP_PREFIX or an "app"
// folder, its temporary folder in /tmp/app-<uid>, and reads its media-log
// level from $APP_MEDIA_LOG. Until a name is given there is no prefix and
// no private temporary folder (ERROR_PATH_NOT_FOUND).
QX_API void WINAPI QxSetProductName(LPCSTR lpszName);
// The value of the product's variable for lpszSuffix ($APP_MEDIA_LOG for
// "MEDIA_LOG"), or null when it is unset or the product has no name.
QX_API LPCSTR WINAPI QxGetProductVariable(LPCSTR lpszSuffix);

// The platform prefix: $APP_PREFIX, else $XDG_DATA_HOME/app, else
// ~/.local/share/app (for the product "app"). Created (mode 0700) on first
// use. Returns the length written without the NUL, or 0 with GetLastError()
// set when the folder cannot be created or the buffer is too small.
QX_API DWORD WINAPI QxGetPrefix(LPSTR lpBuffer, DWORD nSize);
// The prefix's path as QxGetPrefix would use it, without creating anything
// (for messages about a prefix that cannot be created).
QX_API DWORD WINAPI QxGetPrefixPath(LPSTR lpBuffer, DWORD nSize);
// Full path of the registry hive inside the prefix (the file may not exist yet).
QX_API DWORD WINAPI QxGetHivePath(LPSTR lpBuffer, DWORD nSize);

// The plug-ins folder, without a trailing '/': $QUENLIX_PLUGINS when set;
// else "plugins" beside the executable's real file (symbolic links
// resolved), as in a build; else, in an installed tree (bin/quenlix beside
// lib/quenlix/), <exe folder>/../lib/quenlix/plugins. When neither folder
// exists, the one of the tree's layout, so that a message can name it.
// Returns the length written without the NUL, or 0 with GetLastError() set
// when the buffer is too small or the executable cannot be found.
QX_API DWORD WINAPI QxGetPlugInsFolder(LPSTR lpBuffer, DWORD nSize);

// The drive map: <prefix>/drives/<letter>: symbolic links. Letters are
// 'a'..'z' in either case. Target: a folder, a CD device or a disc image.
// QxMapDrive fails with ERROR_ALREADY_EXISTS when the letter is mapped.
QX_API BOOL WINAPI QxMapDrive(char letter, LPCSTR target);
QX_API BOOL WINAPI QxUnmapDrive(char letter);
// What a letter maps to, the way GetDriveTypeA sees it (including c: as /
// and CD devices given letters from d: when no CD entry exists). Returns
// the drive type; lpTarget receives the target (may be null).
QX_API UINT WINAPI QxResolveDrive(char letter, LPSTR lpTarget, DWORD nSize);
// The types QxResolveDrive gives the letters 'a'..'z', into pTypes[0..25],
// from one reading of the map where a call a letter reads it whole each.
QX_API void WINAPI QxResolveDrives(UINT* pTypes);

// File handles and file descriptors, for the layer's other areas (the class
// library's file object). QxWrapFileDescriptor hands the descriptor to a new
// file handle, which closes it (CloseHandle); INVALID_HANDLE_VALUE on
// failure, the descriptor then closed. QxGetFileDescriptor: the descriptor
// of a file handle, -1 for anything else. QxReleaseFileDescriptor closes the
// handle but not the descriptor, which the caller now owns (-1 when hFile is
// no file handle).
QX_API HANDLE WINAPI QxWrapFileDescriptor(int fd);
QX_API int WINAPI QxGetFileDescriptor(HANDLE hFile);
QX_API int WINAPI QxReleaseFileDescriptor(HANDLE hFile);

// The temporary folder GetTempPathA gives, or would give when it refuses
// it (for a message that names it): $TMPDIR, else the private folder,
// ending with '/'; nothing is made or checked. Length as GetTempPathA.
QX_API DWORD WINAPI QxGetTempFolderPath(LPSTR lpBuffer, DWORD nSize);

// Why a conversion failed, where a plug-in can only say that it did: the
// layer's writers note the first file they could not create, write or
// complete (its path and errno), from any thread. The audio decoder notes
// an empty path with ENODATA for a stream without audio, EBADMSG for one
// whose data gave not one frame. QxTakeFileFailure copies the path (cut to nSize),
// returns the errno (0 when nothing was noted) and forgets both.
QX_API void WINAPI QxNoteFileFailure(LPCSTR lpPath, int nErrno);
QX_API int WINAPI QxTakeFileFailure(LPSTR lpPath, DWORD nSize);

// Warnings about the input of a conversion that did not stop it, such as a
// source that ends early and was converted as far as it goes. The layer's
// parts add one sentence each (the same sentence twice counts once until it
// is taken); the host takes them after each step and shows them. Any thread.
QX_API void WINAPI QxAddWarning(LPCSTR lpText);
// Moves the oldest warning into the buffer, cut to fit and terminated, and
// returns its length; 0 when there is none (or no buffer).
QX_API DWORD WINAPI QxTakeWarning(LPSTR lpBuffer, DWORD nSize);

// Whether the registry hive can be written now: ERROR_SUCCESS, or the code a
// write would fail with (ERROR_CANTWRITE, ERROR_BUSY after the busy timeout,
// ERROR_REGISTRY_CORRUPT, ...). Nothing in the hive changes.
QX_API LONG WINAPI QxCheckRegistryWritable(void);

// Makes this process's registry a private copy of the hive, for settings
// meant for one run only: every call after it reads and writes a copy in
// memory taken from the hive as it stands (an empty registry when there is
// no hive yet), and nothing this process does reaches the hive file any
// more, at exit neither. Keys already open stay valid. It cannot be turned
// off. ERROR_SUCCESS, or the code opening the hive failed with (the
// registry then stays as it was). Any thread.
QX_API LONG WINAPI QxBeginRegistryOverlay(void);

// A sentence for a Win32 error code, for messages to a person.
QX_API LPCSTR WINAPI QxErrorText(DWORD dwError);

// errno as an HRESULT, the way the layer's media code reports file errors.
QX_API HRESULT WINAPI QxHResultFromErrno(int err);

// The media libraries' reason for the latest media failure in the process,
// in a line ("invalid data found when processing input"), kept so that the
// host can name the cause of a conversion that failed. One slot for the
// process: streaming threads set it, the host clears it before a step and
// reads it when the step failed. QxSetMediaFailure(nullptr) clears it.
// QxGetMediaFailure returns the length without the NUL (cut to fit), 0 when
// there is none.
QX_API void WINAPI QxSetMediaFailure(LPCSTR lpszReason);
QX_API DWORD WINAPI QxGetMediaFailure(LPSTR lpBuffer, DWORD nSize);
// The same reason, marked as the media libraries' absence (their back end
// cannot be loaded): a fault of the installation rather than of the
// conversion. QxSetMediaFailure drops the mark; QxIsMediaUnavailable says
// whether the kept reason has it.
QX_API void WINAPI QxSetMediaUnavailable(LPCSTR lpszReason);
QX_API BOOL WINAPI QxIsMediaUnavailable(void);

} // extern "C"
