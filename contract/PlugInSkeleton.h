// The skeleton every converter plug-in builds in.
//
// A plug-in supplies what is its own: the three identity texts, its Config
// and About entries, its job, and four choices (COM on the worker, how the
// worker ends, whether a failed start posts a failure, and which table turns
// the job's result into the final notification). The skeleton supplies the
// rest: the only export GetZUVOInterface, the entries of the record with the
// module-state guard, Convert with the single static RequestBlock, and
// ConvertWorker, which runs the job and posts exactly one final
// WM_CONVERT_NOTIFY.
//
// How a plug-in uses it (the front file of a plug-in, e.g. plugins/x/X.cpp):
//
//     #include "PlugInSkeleton.h"
//     #include "mfc/module.h"
//
//     QX_MODULE("Omnidec", &kResources)   // the module's own state
//
//     static void OmnidecConfig(CWnd* pParent) { ... }
//     static void OmnidecAbout(CWnd* pParent) { ... }
//     int DecodeToWav(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag);
//
//     const PlugInSkeleton g_PlugIn = {
//         .pszFormatPairs = "mp3:wav wma:wav rm:wav ra:wav dat:wav All:wav",
//         .pszDescription = "Convert all type to wave use directshow",
//         .pszName = "ALL to WAVE Converter",
//         .pfnConfig = OmnidecConfig,
//         .pfnAbout = OmnidecAbout,
//         .pfnJob = DecodeToWav,
//         .nWorkerCom = WORKER_COM,
//         .nWorkerEnd = WORKER_RETURNS,
//         .nStartFailure = START_FAILURE_SILENT,
//         .nResultTable = RESULTS_GRAPH,
//     };
//
// and in CMake: qx_plugin(omnidec TITLE Omnidec SOURCES ... LIBS qx::skeleton).
//
// The skeleton calls Config and About with the plug-in's module state
// current. Convert refuses (returns 0, and posts a failure where the
// plug-in's choice says so) a path of 260 characters or more, and a request
// that comes while the previous conversion has not ended. The job runs on
// the worker thread, reads the stop flag with StopRequested below, reports
// progress itself (PostMessageA, or SendMessageA while IsWindow(hNotifyWnd))
// and returns its result; it must not post NOTIFY_DONE or NOTIFY_FAILED,
// the worker does that.
#pragma once

#include "PlugInInterface.h"

// One per plug-in library, in static storage; Convert writes it before the
// worker starts and the worker only reads it until the next Convert.
struct RequestBlock {
    char szSrcFile[MAX_PATH]; // NUL-terminated, at most 259 characters
    char szDstFile[MAX_PATH];
    HWND hNotifyWnd;
    int* pnStopFlag; // the host's int; the block keeps only the pointer
};

// The job: 0 for a complete destination file, 1 when stopped at the host's
// request (it has deleted its partial destination), negative for failures.
// Runs on the worker thread; the paths stay valid until it returns.
using PFN_CONVERTJOB = int (*)(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag);

enum WorkerCom {
    WORKER_NO_COM, // the job runs without COM
    WORKER_COM, // CoInitialize(null) before the job, CoUninitialize after it
};

enum WorkerEnd {
    WORKER_RETURNS, // the thread procedure returns 0
    WORKER_AFX_END_THREAD, // AfxEndThread(0, TRUE) right after the final post
};

// What a Convert that starts no worker tells the request's window.
enum StartFailure {
    START_FAILURE_SILENT, // nothing; the caller sees only the 0
    START_FAILURE_POSTS, // NOTIFY_FAILED with FAIL_GENERAL
};

// Job result -> final notification.
//   result        RESULTS_RIPPER              RESULTS_GRAPH
//   0             NOTIFY_DONE, 0              NOTIFY_DONE, 0
//   1             NOTIFY_FAILED, FAIL_STOPPED NOTIFY_FAILED, FAIL_STOPPED
//   -2            NOTIFY_FAILED, FAIL_NO_TOC  NOTIFY_FAILED, FAIL_GENERAL
//   -3, -5        NOTIFY_FAILED, FAIL_FILE_IO NOTIFY_FAILED, FAIL_GENERAL
//   anything else NOTIFY_FAILED, FAIL_GENERAL NOTIFY_FAILED, FAIL_GENERAL
// A job that throws counts as "anything else".
enum ResultTable {
    RESULTS_RIPPER, // the CD ripper's results: -2 no TOC, -3 and -5 file or track I/O
    RESULTS_GRAPH, // the filter-graph plug-ins' results: 0, 1, -1
};

// What a plug-in supplies. Defined once in the plug-in as g_PlugIn.
struct PlugInSkeleton {
    const char* pszFormatPairs; // static texts; a null text (and no function below) leaves its slot null
    const char* pszDescription;
    const char* pszName;
    PFN_UIENTRY pfnConfig; // null leaves the slot null
    PFN_UIENTRY pfnAbout; // null leaves the slot null ("no About")
    PFN_CONVERTJOB pfnJob;
    WorkerCom nWorkerCom;
    WorkerEnd nWorkerEnd;
    StartFailure nStartFailure;
    ResultTable nResultTable;
    // Texts that depend on the machine (an encoder that may be missing):
    // when set, asked at each call instead of the static text. Optional.
    PFN_GETTEXT pfnFormatPairs = nullptr;
    PFN_GETTEXT pfnDescription = nullptr;
};

extern const PlugInSkeleton g_PlugIn;

// The final notification for a job result: *pnKind is NOTIFY_DONE or
// NOTIFY_FAILED, *pnCode the lParam.
void MapJobResult(ResultTable nTable, int nResult, WPARAM* pnKind, LPARAM* pnCode);

// The stop flag is a plain int the host writes while the worker runs, so it
// is read with an atomic load; only the value 1 stops. A null pointer never
// stops.
inline bool StopRequested(const int* pnStopFlag)
{
    return pnStopFlag != nullptr && __atomic_load_n(pnStopFlag, __ATOMIC_ACQUIRE) == 1;
}
