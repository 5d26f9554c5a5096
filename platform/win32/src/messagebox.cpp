// MessageBoxA: the box is a desktop view with buttons; while it is open the
// thread's messages are still dispatched, as in any modal loop.
#include <string>
#include <utility>

#include "desktop/dialog.h"
#include "win32/errors.h"
#include "win32/user32.h"

namespace {

using qx::desktop::ControlKind;
using qx::desktop::DialogView;

// Runs a message box as a desktop session and returns the id of the button that answered it.
// MessageBoxA checks the owner, builds the view and presents the session. Press and Pump both end
// it through Close, which records the result, while Pump keeps the thread's window messages
// flowing.
class MessageBoxSession final : public qx::desktop::Session {
public:
    explicit MessageBoxSession(DialogView view)
        : m_view(std::move(view))
    {
    }

    DialogView View() override { return m_view; }
    bool SelectLine(int, int) override { return false; }

    bool Press(int buttonId) override
    {
        if (Has(buttonId)) {
            Close(buttonId);
            return true;
        }
        // Esc: Cancel when there is one, else OK when that is the only
        // answer; a Yes/No question must be answered.
        if (buttonId == IDCANCEL && Has(IDOK)) {
            Close(IDOK);
            return true;
        }
        return false;
    }

    void Close(int result) override
    {
        m_ended = true;
        m_result = result;
    }

    bool Pump(int timeoutMs) override
    {
        if (m_ended)
            return false;
        // Sleeps until a message arrives or the time is up; with a timeout of 0 it only drains
        // what is already queued.
        if (timeoutMs > 0)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs), QS_ALLINPUT);
        MSG msg;
        while (!m_ended && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // PM_REMOVE took the quit request off the queue, so it is posted again for the
                // caller's own message loop, which would otherwise never end.
                PostQuitMessage(static_cast<int>(msg.wParam));
                const qx::desktop::ControlView* def = m_view.DefaultButton();
                Close(def ? def->id : IDOK);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return !m_ended;
    }

    bool Ended() const override { return m_ended; }
    int Result() const override { return m_result; }

private:
    bool Has(int id) const
    {
        // A control that is not a push button, such as a text with the same id, does not count as
        // an answer.
        const qx::desktop::ControlView* c = m_view.Find(id);
        return c && c->kind == ControlKind::PushButton;
    }

    DialogView m_view;
    bool m_ended = false;
    int m_result = 0;
};

} // namespace

extern "C" int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
{
    // A null owner is accepted; only a non-null handle must name a window.
    if (hWnd && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    DialogView view = qx::desktop::MessageBoxView(
        lpCaption ? lpCaption : "Error", lpText ? lpText : "", uType, reinterpret_cast<std::uintptr_t>(hWnd));
    // Must be set before the view is moved into the session.
    view.module = qx::desktop::CurrentModuleName();
    MessageBoxSession session(std::move(view));
    return qx::desktop::Present(session);
}
