/*
 * Loads a plug-in library, fetches its interface, and receives a conversion's notifications in a
 * window that is not shown. Proc appends each WM_CONVERT_NOTIFY to m_received and then runs the
 * optional callback; the query methods rescan that list. WaitFinal and Settle pump the messages
 * that bring posted notices to Proc, so they must run on the thread that created the window.
 */
#include "PlugInHost.h"

#include <gtest/gtest.h>

#include "win32/windows.h"

namespace qxtest {

bool IsFinal(const Notice& n) { return n.kind == NOTIFY_DONE || n.kind == NOTIFY_FAILED; }

HMODULE LoadPlugIn(const std::string& path, PlugInInterface* pInterface)
{
    *pInterface = {};
    HMODULE hModule = LoadLibraryA(path.c_str());
    if (!hModule)
        return nullptr;
    auto get = reinterpret_cast<PFN_GETZUVOINTERFACE>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, GETZUVOINTERFACE_NAME)));
    if (!get)
        return nullptr;
    get(pInterface);
    return hModule;
}

void SetStop(int* pnStop) { __atomic_store_n(pnStop, 1, __ATOMIC_RELEASE); }

NotifyWindow::NotifyWindow(HWND hParent)
{
    // The static initialiser registers the class once per process, since registering the same name
    // again would fail.
    static const bool registered = [] {
        WNDCLASSA wc {};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "QxTestNotify";
        return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    m_hWnd = CreateWindowExA(0, "QxTestNotify", "", 0, 0, 0, 0, 0, hParent, nullptr, nullptr, nullptr);
    EXPECT_NE(m_hWnd, nullptr);
    // Until this is set, Proc finds no object and passes messages, including those sent during
    // creation, to DefWindowProcA.
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NotifyWindow::~NotifyWindow() { DestroyWindow(m_hWnd); }

void NotifyWindow::StopAtProgress(int* pnStop, std::size_t nth)
{
    OnNotice([pnStop, nth](const std::vector<Notice>& received) {
        std::size_t progress = 0;
        for (const Notice& n : received)
            progress += n.kind == NOTIFY_PROGRESS ? 1 : 0;
        // Checking the last notice keeps a later final one from setting the flag again: with nth
        // 2, the sequence progress, progress, done counts two at both of the last calls, but only
        // the second progress matches.
        if (received.back().kind == NOTIFY_PROGRESS && progress == nth)
            SetStop(pnStop);
    });
}

bool NotifyWindow::WaitFinal()
{
    MSG msg;
    while (FinalCount() == 0) {
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0)
            return false;
        DispatchMessageA(&msg);
    }
    return true;
}

void NotifyWindow::Settle()
{
    ULONGLONG end = GetTickCount64() + 200;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        ULONGLONG now = GetTickCount64();
        // The deadline is tested after draining, so the subtraction below cannot wrap; 150 ms in,
        // the wait lasts at most 50 ms.
        if (now >= end)
            return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

int NotifyWindow::FinalCount() const
{
    int n = 0;
    for (const Notice& m : m_received)
        n += IsFinal(m) ? 1 : 0;
    return n;
}

Notice NotifyWindow::Final() const
{
    for (const Notice& m : m_received) {
        if (IsFinal(m))
            return m;
    }
    return {0, 0, false};
}

std::vector<LPARAM> NotifyWindow::Progress() const
{
    std::vector<LPARAM> values;
    for (const Notice& m : m_received) {
        if (m.kind == NOTIFY_PROGRESS)
            values.push_back(m.value);
    }
    return values;
}

bool NotifyWindow::FinalIsLast() const { return !m_received.empty() && IsFinal(m_received.back()); }

LRESULT CALLBACK NotifyWindow::Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (uMsg == WM_CONVERT_NOTIFY && self) {
        // Recorded before the callback, which relies on finding the new notice at the back.
        self->m_received.push_back({wParam, lParam, InSendMessage() != FALSE});
        if (self->m_onNotice)
            self->m_onNotice(self->m_received);
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

} // namespace qxtest
