// The plug-in manager: the catalogue of installed plug-ins, the store of the
// plug-ins the user disabled, and the planner of conversion routes.
//
// Constructing a CRoutiva scans the plug-ins folder (the folder "plugins"
// beside the executable that started the process, or the one the platform
// names for an installed tree, QxGetPlugInsFolder): every "*.so" there that exports
// GetZUVOInterface is loaded, asked for its format pairs, description and
// name, and unloaded again; at most 40 are kept. Libraries are loaded
// through the plug-in loader (PlugInLoader.h), which refuses a broken one:
// it is skipped like a library that cannot be loaded. The user's disabled
// list is then read from the registry. When the object is destroyed, the
// entries whose bDisabled the host changed are stored; the rest of the list
// is left as it is, since other processes may have changed it meanwhile.
// The host reads and writes the data members directly (it sets bDisabled);
// there are no accessors.
//
// Everything runs on the caller's thread, without locks: one object is used
// from one thread at a time. Nothing is logged and no failure is reported;
// the manager falls back to an empty catalogue, an empty route or no
// disabled plug-ins.
#pragma once

#include <cstddef>

#include "ConvertPlugins.h"
#include "mfc/cstring.h"
#include "win32/types.h"

#define ROUTIVA_MAX_PLUGINS 40

// One catalogue entry. The host reads the fields directly: their order and
// sizes are part of the library's interface.
struct PlugIn_t {
    char szFormatPairs[200]; // upper-cased pair list, at most 198 characters, then one space
    char szPath[260]; // <plug-ins folder>/<title>.so
    char szDescription[400]; // at most 398 characters, or "NO DESCRIPTION!"
    char szName[100]; // at most 98 characters, or "NO NAME!"
    int bHasAbout; // 1 when the plug-in fills its About slot
    int bHasReserved; // 1 when the plug-in fills its Reserved slot
    int bDisabled; // 1 when the user disabled it
};

static_assert(offsetof(PlugIn_t, szFormatPairs) == 0);
static_assert(offsetof(PlugIn_t, szPath) == 200);
static_assert(offsetof(PlugIn_t, szDescription) == 460);
static_assert(offsetof(PlugIn_t, szName) == 860);
static_assert(offsetof(PlugIn_t, bHasAbout) == 960);
static_assert(offsetof(PlugIn_t, bHasReserved) == 964);
static_assert(offsetof(PlugIn_t, bDisabled) == 968);
static_assert(sizeof(PlugIn_t) == 972);

class QX_API CRoutiva {
public:
    // Clears the table and runs Init.
    CRoutiva();
    CRoutiva(const CRoutiva&) = delete;
    CRoutiva& operator=(const CRoutiva&) = delete;
    // Stores the changed entries of the disabled list, then empties the format lists.
    virtual ~CRoutiva();

    // Scans the plugins folder into a fresh table. 1 when at least one
    // plug-in was catalogued, else 0.
    int Init();

    // The first enabled entry whose pair list holds the pair SRC:DST, or
    // null. Formats in upper case, without the dot ("MP3", "WAV").
    PlugIn_t* GetPlugInForConvert(const char* pszSrcFormat, const char* pszDstFormat);

    // Plans the route from strSrcFile to strDstFile into pRoute, which is
    // cleared first. 1 when planned: pRoute->m_nSteps is 0 when no chain of
    // enabled plug-ins exists. 0 when pRoute is null, when both files have
    // the same format, or when no temporary name could be made.
    int GetConvertPlugins(CString strSrcFile, CString strDstFile, CConvertPlugins* pRoute);

    // A fresh path in the user's temporary folder, "<folder>zuvo<hex>",
    // without extension. The file of that name (with its own extension) was
    // created and deleted again. Empty when the temporary folder is unusable.
    void GetuniqueTempName(CString& strName);

    PlugIn_t m_PlugIns[ROUTIVA_MAX_PLUGINS]; // filled from the first entry; an empty szPath ends it
    CStringArray m_SrcFormats; // every source format once, ignoring letter case
    CStringArray m_DstFormats; // every destination format once

private:
    int IsItSupport(const char* pszSrcFormat, const char* pszDstFormat, const PlugIn_t* pPlugIn);
    void AddSrcAndDstFromFormatPairs(char* pszFormatPairs);
    int ReadDisableInfo();
    int SaveDisableInfo();
};

// The host reads the members in place: nothing but them and the vtable.
static_assert(sizeof(CRoutiva) == sizeof(void*) + sizeof(PlugIn_t) * ROUTIVA_MAX_PLUGINS + 2 * sizeof(CStringArray));

// Cuts a path at its last '/': "/opt/app/quenlix" becomes "/opt/app".
QX_API void RemoveLastPathPart(char* pszPath);
// Copies at most nMax characters after the last '.' of the file name (the
// part after the last '/') into pszExt, which holds nMax + 1 bytes. A file
// name without '.' gives "".
QX_API void GetFileExtension(const char* pszPath, char* pszExt, int nMax);
// Removes the last '.' of the file name and what follows it.
QX_API void RemoveFileExtension(CString& strPath);
