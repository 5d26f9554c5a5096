// The skeleton's half of every plug-in: the export, the record's entries,
// Convert and ConvertWorker. Compiled into each plug-in library, so every
// static here is per plug-in.
#include "PlugInSkeleton.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "mfc/file.h"
#include "mfc/module.h"
#include "mfc/thread.h"
#include "win32/ole32.h"
#include "win32/user32.h"

namespace {

RequestBlock g_RequestBlock;

// Set by Convert while a worker owns g_RequestBlock; a second Convert in
// that time would overwrite the paths under the running job.
std::atomic<bool> g_bBusy {false};

const char* GetFormatPairs()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return g_PlugIn.pfnFormatPairs ? g_PlugIn.pfnFormatPairs() : g_PlugIn.pszFormatPairs;
}

const char* GetDescription()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return g_PlugIn.pfnDescription ? g_PlugIn.pfnDescription() : g_PlugIn.pszDescription;
}

const char* GetName()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return g_PlugIn.pszName;
}

void Config(CWnd* pParent)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    g_PlugIn.pfnConfig(pParent);
}

void About(CWnd* pParent)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    g_PlugIn.pfnAbout(pParent);
}

// A result no table names; it maps to FAIL_GENERAL (a job that threw or is missing).
constexpr int kJobThrew = -1000;

int RunJob(const RequestBlock* pBlock)
{
    if (g_PlugIn.pfnJob == nullptr)
        return kJobThrew;
    try {
        return g_PlugIn.pfnJob(pBlock->szSrcFile, pBlock->szDstFile, pBlock->hNotifyWnd, pBlock->pnStopFlag);
    } catch (abi::__forced_unwind&) {
        throw; // the thread is being ended; let it go
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return kJobThrew;
}

UINT ConvertWorker(LPVOID pParam)
{
    const RequestBlock* pBlock = static_cast<const RequestBlock*>(pParam);
    if (g_PlugIn.nWorkerCom == WORKER_COM)
        CoInitialize(nullptr);

    WPARAM nKind = 0;
    LPARAM nCode = 0;
    MapJobResult(g_PlugIn.nResultTable, RunJob(pBlock), &nKind, &nCode);

    // The block is free for the next Convert once the window is read; the
    // host may issue it as soon as the final notification arrives.
    HWND hWnd = pBlock->hNotifyWnd;
    g_bBusy.store(false, std::memory_order_release);
    PostMessageA(hWnd, WM_CONVERT_NOTIFY, nKind, nCode);

    if (g_PlugIn.nWorkerCom == WORKER_COM)
        CoUninitialize();
    if (g_PlugIn.nWorkerEnd == WORKER_AFX_END_THREAD)
        AfxEndThread(0, TRUE);
    return 0;
}

// A path that does not fit the block is refused, never cut.
bool FitsBlock(const char* pszPath) { return pszPath != nullptr && std::strlen(pszPath) < MAX_PATH; }

int RefuseStart(HWND hNotifyWnd)
{
    if (g_PlugIn.nStartFailure == START_FAILURE_POSTS)
        PostMessageA(hNotifyWnd, WM_CONVERT_NOTIFY, NOTIFY_FAILED, FAIL_GENERAL);
    return 0;
}

int Convert(ConvertRequest* pRequest)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (pRequest == nullptr)
        return 0;
    if (!FitsBlock(pRequest->pszSrcFile) || !FitsBlock(pRequest->pszDstFile))
        return RefuseStart(pRequest->hNotifyWnd);
    bool bIdle = false;
    if (!g_bBusy.compare_exchange_strong(bIdle, true, std::memory_order_acquire))
        return RefuseStart(pRequest->hNotifyWnd);

    std::snprintf(g_RequestBlock.szSrcFile, sizeof g_RequestBlock.szSrcFile, "%s", pRequest->pszSrcFile);
    std::snprintf(g_RequestBlock.szDstFile, sizeof g_RequestBlock.szDstFile, "%s", pRequest->pszDstFile);
    g_RequestBlock.hNotifyWnd = pRequest->hNotifyWnd;
    g_RequestBlock.pnStopFlag = pRequest->pnStopFlag;

    CWinThread* pThread
        = AfxBeginThread(ConvertWorker, &g_RequestBlock, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
    if (pThread == nullptr) {
        g_bBusy.store(false, std::memory_order_release);
        return RefuseStart(pRequest->hNotifyWnd);
    }
    // The object deletes itself when the thread ends, so it is not touched
    // once the thread runs.
    HANDLE hThread = pThread->m_hThread;
    if (ResumeThread(hThread) == static_cast<DWORD>(-1)) {
        // Never ran and never will: the block is free again.
        g_bBusy.store(false, std::memory_order_release);
        return RefuseStart(pRequest->hNotifyWnd);
    }
    return 1;
}

} // namespace

void MapJobResult(ResultTable nTable, int nResult, WPARAM* pnKind, LPARAM* pnCode)
{
    *pnKind = NOTIFY_FAILED;
    *pnCode = FAIL_GENERAL;
    if (nResult == 0) {
        *pnKind = NOTIFY_DONE;
        *pnCode = 0;
    } else if (nResult == 1) {
        *pnCode = FAIL_STOPPED;
    } else if (nTable == RESULTS_RIPPER && nResult == -2) {
        *pnCode = FAIL_NO_TOC;
    } else if (nTable == RESULTS_RIPPER && (nResult == -3 || nResult == -5)) {
        *pnCode = FAIL_FILE_IO;
    }
}

extern "C" __attribute__((visibility("default"))) void GetZUVOInterface(PlugInInterface* pInterface)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (pInterface == nullptr)
        return;
    pInterface->nVersion = 1;
    pInterface->GetFormatPairs = g_PlugIn.pszFormatPairs || g_PlugIn.pfnFormatPairs ? GetFormatPairs : nullptr;
    pInterface->GetDescription = g_PlugIn.pszDescription || g_PlugIn.pfnDescription ? GetDescription : nullptr;
    pInterface->GetName = g_PlugIn.pszName ? GetName : nullptr;
    pInterface->Config = g_PlugIn.pfnConfig ? Config : nullptr;
    pInterface->About = g_PlugIn.pfnAbout ? About : nullptr;
    pInterface->Reserved = nullptr;
    pInterface->Convert = Convert;
}
