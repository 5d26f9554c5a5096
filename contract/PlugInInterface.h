// The binary contract between the host, the manager and the converter
// plug-ins.
//
// A plug-in is a shared library in the host's "plugins" folder that exports
// exactly one function, GetZUVOInterface, under that unmangled name. It fills
// a PlugInInterface with its identity texts, its Config and About entries and
// Convert. Convert starts one conversion on a worker thread and returns at
// once; the conversion reports to hNotifyWnd only by WM_CONVERT_NOTIFY
// messages and ends with exactly one NOTIFY_DONE or NOTIFY_FAILED.
//
// The field order is binding: host, manager and plug-ins are built apart.
// Pointer and handle fields are the native word, nVersion stays 32 bits.
#pragma once

#include <cstddef>

#include "win32/windows.h"

class CWnd;

#define WM_CONVERT_NOTIFY (WM_APP + 0x65) // 0x8065

// wParam of WM_CONVERT_NOTIFY
#define NOTIFY_DONE 1 // lParam 0; posted once when the destination is complete
#define NOTIFY_PROGRESS 2 // lParam: whole percent, 0 to 99
#define NOTIFY_FAILED 3 // lParam: one of the FAIL_ codes; posted once

// lParam of NOTIFY_FAILED
#define FAIL_STOPPED 2 // the stop flag held 1; the partial destination is deleted
#define FAIL_NO_TOC 4 // the disc's table of contents cannot be read
#define FAIL_FILE_IO 5 // the destination cannot be written, or the track cannot be read
#define FAIL_GENERAL 255 // any other failure

struct ConvertRequest {
    const char* pszSrcFile; // full path of the file to read
    const char* pszDstFile; // full path of the file to write (created or overwritten)
    HWND hNotifyWnd; // receives every WM_CONVERT_NOTIFY of this conversion
    int* pnStopFlag; // the host's flag; the conversion stops once it holds exactly 1
};

using PFN_GETTEXT = const char* (*)();
using PFN_UIENTRY = void (*)(CWnd* pParent);
using PFN_RESERVED = void (*)();
using PFN_CONVERT = int (*)(ConvertRequest* pRequest);

struct PlugInInterface {
    int nVersion; // 1
    PFN_GETTEXT GetFormatPairs; // "src:dst src:dst ...", any letter case
    PFN_GETTEXT GetDescription; // one line for the user
    PFN_GETTEXT GetName; // display name
    PFN_UIENTRY Config; // modal; returns when closed
    PFN_UIENTRY About; // modal; returns when closed
    PFN_RESERVED Reserved; // always null
    PFN_CONVERT Convert; // 1 when the worker started, 0 when not
};

using PFN_GETZUVOINTERFACE = void (*)(PlugInInterface* pInterface);
#define GETZUVOINTERFACE_NAME "GetZUVOInterface"

static_assert(offsetof(ConvertRequest, pszSrcFile) == 0);
static_assert(offsetof(ConvertRequest, pszDstFile) == sizeof(void*));
static_assert(offsetof(ConvertRequest, hNotifyWnd) == 2 * sizeof(void*));
static_assert(offsetof(ConvertRequest, pnStopFlag) == 3 * sizeof(void*));
static_assert(sizeof(ConvertRequest) == 4 * sizeof(void*));

static_assert(sizeof(int) == 4);
static_assert(offsetof(PlugInInterface, nVersion) == 0);
static_assert(offsetof(PlugInInterface, GetFormatPairs) == sizeof(void*));
static_assert(offsetof(PlugInInterface, GetDescription) == 2 * sizeof(void*));
static_assert(offsetof(PlugInInterface, GetName) == 3 * sizeof(void*));
static_assert(offsetof(PlugInInterface, Config) == 4 * sizeof(void*));
static_assert(offsetof(PlugInInterface, About) == 5 * sizeof(void*));
static_assert(offsetof(PlugInInterface, Reserved) == 6 * sizeof(void*));
static_assert(offsetof(PlugInInterface, Convert) == 7 * sizeof(void*));
static_assert(sizeof(PlugInInterface) == 8 * sizeof(void*));
