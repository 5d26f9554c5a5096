// What a test does as the host of a plug-in: loads its library and gives a
// conversion a window of the test's thread that records every
// WM_CONVERT_NOTIFY, sent or posted, in the order it arrives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "PlugInInterface.h"

namespace qxtest {

struct Notice {
    WPARAM kind; // NOTIFY_PROGRESS, NOTIFY_DONE or NOTIFY_FAILED
    LPARAM value; // the percentage or the FAIL_ code
    bool sent; // arrived through SendMessageA, else posted
};

bool IsFinal(const Notice& n);

// Loads the library at path and fills *pInterface through its entry point.
// Returns the module, or null (with *pInterface left cleared) when either
// is missing. The library stays loaded for the process: a worker may still
// be inside it just after its final notification.
HMODULE LoadPlugIn(const std::string& path, PlugInInterface* pInterface);

class NotifyWindow {
public:
    // A message-only window unless another parent is given (null: top level).
    explicit NotifyWindow(HWND hParent = HWND_MESSAGE);
    ~NotifyWindow();
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    HWND Handle() const { return m_hWnd; }
    const std::vector<Notice>& Received() const { return m_received; }
    void Clear() { m_received.clear(); }

    // Runs on this thread inside the window procedure, after each notice is
    // recorded: for a sent one, before the plug-in's SendMessageA returns.
    void OnNotice(std::function<void(const std::vector<Notice>&)> onNotice) { m_onNotice = std::move(onNotice); }
    // Sets *pnStop to 1 when the nth progress notice arrives.
    void StopAtProgress(int* pnStop, std::size_t nth = 1);

    // Dispatches this thread's messages until a final notification has
    // arrived; false when the queue was told to quit first.
    bool WaitFinal();
    // Dispatches for a moment longer, to catch anything that would follow.
    void Settle();

    int FinalCount() const;
    Notice Final() const; // the first final one; all zero when none came
    std::vector<LPARAM> Progress() const;
    bool FinalIsLast() const; // nothing came after the final notification

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    std::vector<Notice> m_received;
    std::function<void(const std::vector<Notice>&)> m_onNotice;
};

// Sets a conversion's stop flag as another thread reads it.
void SetStop(int* pnStop);

} // namespace qxtest
