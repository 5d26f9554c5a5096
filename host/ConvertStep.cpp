#include "ConvertStep.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <string>

#include "Command.h"
#include "PlugInCatalog.h"
#include "PlugInInterface.h"
#include "Runner.h"
#include "StopSignals.h"
#include "win32/kernel32.h"
#include "win32/platform.h"
#include "win32/user32.h"

namespace quenlix {
namespace {

// How long a stopped step may take to say so: a plug-in polls the flag at
// least once a second.
constexpr std::chrono::milliseconds kStopGrace {2000};

struct StepState {
    ProgressView* pView = nullptr;
    bool bFinal = false;
    bool bDone = false;
    int nCode = 0;
};

LRESULT CALLBACK NotifyProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<StepState*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (uMsg != WM_CONVERT_NOTIFY || state == nullptr)
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    if (state->bFinal)
        return 0; // the step is over; nothing after its final message counts
    if (wParam == NOTIFY_PROGRESS) {
        state->pView->StepProgress(static_cast<int>(lParam));
    } else if (wParam == NOTIFY_DONE || wParam == NOTIFY_FAILED) {
        state->bFinal = true;
        state->bDone = wParam == NOTIFY_DONE;
        state->nCode = static_cast<int>(lParam);
    }
    return 0;
}

constexpr char kNotifyClass[] = "QuenlixConvertNotify";

class NotifyWindow {
public:
    explicit NotifyWindow(StepState* state)
    {
        static const bool registered = [] {
            WNDCLASSA wc {};
            wc.lpfnWndProc = NotifyProc;
            wc.lpszClassName = kNotifyClass;
            return RegisterClassA(&wc) != 0;
        }();
        if (!registered)
            return;
        m_hWnd = CreateWindowExA(0, kNotifyClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (m_hWnd)
            SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    }
    ~NotifyWindow()
    {
        if (m_hWnd)
            DestroyWindow(m_hWnd);
    }
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    HWND Handle() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};

// Dispatches whatever is queued, posted or sent.
void DispatchPending()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

} // namespace

int RunStep(const StepInfo& step, ProgressView& view)
{
    std::string error;
    PlugInInterface pi;
    if (!KeepPlugInLoaded(step.library, pi, error)) {
        PrintError(error);
        return kExitNotStarted;
    }
    if (pi.Convert == nullptr) {
        PrintError("the plug-in " + step.name + " offers no conversion");
        return kExitNotStarted;
    }

    StepState state;
    state.pView = &view;
    NotifyWindow window(&state);
    if (window.Handle() == nullptr) {
        PrintError(std::string("cannot create the notification window: ") + QxErrorText(GetLastError()));
        return kExitFailure;
    }

    view.StepStarted(step);
    ConvertRequest request {step.source.c_str(), step.destination.c_str(), window.Handle(), StopFlag()};
    // The plug-in's threads are born with the stop signals blocked, so
    // Ctrl-C always lands on this thread and never interrupts their calls.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    int nStarted = pi.Convert(&request);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (nStarted != 1) {
        DispatchPending(); // a plug-in may have posted its refusal
        view.StepEnded(false, FAIL_GENERAL);
        PrintError(step.name + " did not start the conversion of " + step.source);
        return kExitNotStarted;
    }

    // Sent progress must be dispatched while we wait, so the wait is one
    // that dispatches; the timeout lets the view show time and the stop.
    bool bStopShown = false;
    std::chrono::steady_clock::time_point stopAsked;
    while (!state.bFinal) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        DispatchPending();
        if (StopRequested() && !bStopShown) {
            bStopShown = true;
            stopAsked = std::chrono::steady_clock::now();
            view.Stopping();
        }
        // A plug-in stuck in a read (a pipe, a slow disk) never sees the
        // flag: after a grace it is abandoned, as a second Ctrl-C would.
        if (bStopShown && !state.bFinal && std::chrono::steady_clock::now() - stopAsked > kStopGrace) {
            view.StepEnded(false, FAIL_STOPPED);
            std::string message = step.name + " did not stop within "
                + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStopGrace).count())
                + " seconds; the conversion was abandoned";
            view.Finished({kExitStopped, step.origin, step.target, message});
            AbandonConversion(message);
        }
        if (view.WantsTicks())
            view.Tick();
    }
    view.StepEnded(state.bDone, state.nCode);
    char warning[1024];
    while (QxTakeWarning(warning, sizeof warning) > 0) {
        PrintError(std::string("warning: ") + warning);
        view.StepWarning(warning);
    }
    if (state.bDone)
        return kExitOk;
    return FailureCodeStatus(state.nCode);
}

} // namespace quenlix
