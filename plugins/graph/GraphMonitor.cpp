/*
 * Runs the wait loop of a conversion and turns its outcome into a result code. Each pass waits on
 * the graph's event handle, then handles a stop request, progress and queued events in that order.
 * A completion is acted on at the top of the following pass, after the queue is drained, so a
 * later abort in the same drain can still override it. Stop and abort halt the graph first, then
 * close the measuring handle and delete the file.
 */
#include "GraphMonitor.h"

#include <cerrno>

#include "PlugInInterface.h"
#include "PlugInSkeleton.h"

namespace {

constexpr DWORD PASS_WAIT_MS = 1000;

// After Stop: the measuring handle must be closed before the file goes.
void DeleteDestination(CFile& measure, const char* pszDstFile)
{
    CloseQuietly(measure);
    DeleteFileA(pszDstFile);
}

void PostProgress(HWND hNotifyWnd, double dPercent)
{
    // Posted, so the loop does not wait for the window's thread. The cast drops the fraction: 25.9
    // arrives as 25.
    PostMessageA(hNotifyWnd, WM_CONVERT_NOTIFY, NOTIFY_PROGRESS, static_cast<LPARAM>(dPercent));
}

} // namespace

void CloseQuietly(CFile& file)
{
    if (file.m_hFile == CFile::hFileNull)
        return;
    try {
        file.Close();
    } catch (CFileException* e) {
        // MFC file exceptions are thrown as pointers and must be freed by whoever catches them.
        e->Delete();
    }
}

int MonitorConversionGraph(IMediaControl* pControl, IMediaEvent* pEvent, CFile& measure, const char* pszDstFile,
    LONGLONG llExpectedBytes, HWND hNotifyWnd, int* pnStopFlag, CompletionAction nOnComplete)
{
    OAEVENT hEventValue = 0;
    pEvent->GetEventHandle(&hEventValue);
    HANDLE hEvent = reinterpret_cast<HANDLE>(hEventValue);
    double dProgress = 0.0;
    bool bCompleted = false;
    // Stays in force when the loop is left because the destination cannot be measured.
    int nResult = -1;

    for (;;) {
        if (bCompleted) {
            if (nOnComplete == COMPLETION_STOPS_GRAPH)
                pControl->Stop();
            break;
        }
        bool bEvents = WaitForSingleObject(hEvent, PASS_WAIT_MS) == WAIT_OBJECT_0;
        if (StopRequested(pnStopFlag)) {
            pControl->Stop();
            DeleteDestination(measure, pszDstFile);
            nResult = 1;
            break;
        }

        if (llExpectedBytes > 0) {
            DWORD dwLength = 0;
            try {
                // Throwing here sends an unopened handle down the same path as a failed GetLength.
                if (measure.m_hFile == CFile::hFileNull)
                    CFileException::ThrowOsError(EBADF, pszDstFile);
                dwLength = static_cast<DWORD>(measure.GetLength());
            } catch (CFileException* e) {
                e->Delete();
                break;
            }
            dProgress = static_cast<double>(dwLength) * 100.0 / static_cast<double>(llExpectedBytes);
            // With 1,000,000 bytes expected, 250,000 written posts 25; an empty file, or one that
            // reaches or exceeds the estimate, posts nothing.
            if (dProgress > 0.0 && dProgress < 100.0)
                PostProgress(hNotifyWnd, dProgress);
        } else {
            // Gives 9, 18 and so on; 81 becomes 90, which is then repeated.
            if (dProgress < 90.0)
                dProgress += 9.0;
            PostProgress(hNotifyWnd, dProgress);
        }

        if (!bEvents)
            continue;
        LONG lCode = 0;
        LONG_PTR lParam1 = 0, lParam2 = 0;
        bool bAborted = false;
        // With a timeout of 0, GetEvent fails at once on an empty queue, which ends the drain. The
        // parameters can be freed straight away because just the code is examined.
        while (!bAborted && SUCCEEDED(pEvent->GetEvent(&lCode, &lParam1, &lParam2, 0))) {
            pEvent->FreeEventParams(lCode, lParam1, lParam2);
            if (lCode == EC_USERABORT || lCode == EC_ERRORABORT)
                bAborted = true;
            // A later event of the same drain must not make the job wait
            // for a completion that has already happened.
            else if (lCode == EC_COMPLETE)
                bCompleted = true;
        }
        if (bAborted) {
            // The file is gone, so a completion drained before the abort
            // must not report success.
            pControl->Stop();
            DeleteDestination(measure, pszDstFile);
            bCompleted = false;
            nResult = -1;
            break;
        }
    }

    CloseQuietly(measure);
    return bCompleted ? 0 : nResult;
}
