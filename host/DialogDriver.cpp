#include "DialogDriver.h"

#include <cstdio>
#include <utility>

#include "HiveErrors.h"
#include "PlugInsKey.h"
#include "desktop/automation.h"
#include "mfc/window.h"
#include "win32/advapi32.h"
#include "win32/platform.h"
#include "win32/regkey.h"
#include "win32/user32.h"

namespace quenlix {
namespace {

// Watches every dialog and message box: prints it, reads, selects, presses.
class Driver : public qx::desktop::Automation {
public:
    // beforeOk runs just before the chosen line's OK is pressed.
    Driver(DialogMode mode, bool bSnapshot, const LineChooser& choose, std::function<void()> beforeOk)
        : m_mode(mode)
        , m_bSnapshot(bSnapshot || mode == DialogMode::Snapshot)
        , m_choose(choose)
        , m_beforeOk(std::move(beforeOk))
    {
    }

    void OnOpen(qx::desktop::Session& session) override
    {
        const bool bTop = m_depth++ == 0;
        Act(session);
        --m_depth;
        // The first dialog's answer is the command's: what it opened in turn
        // (a message box from its OK) is the plug-in's business.
        if (bTop && !m_bAnswered && session.Ended()) {
            m_bAnswered = true;
            m_run.bOk = session.Result() == IDOK;
        }
    }

    DialogRun& Run() { return m_run; }

private:
    void Act(qx::desktop::Session& session)
    {
        // Only watching: the terminal shows the dialog, with no handler so
        // that what it opens goes there too.
        if (m_mode == DialogMode::Terminal) {
            qx::desktop::SetAutomation(nullptr);
            qx::desktop::Present(session);
            qx::desktop::SetAutomation(this);
            return;
        }
        qx::desktop::DialogView view = session.View();
        if (m_bSnapshot) {
            std::fputs(qx::desktop::RenderText(view).c_str(), stdout);
            std::fflush(stdout);
        }
        const qx::desktop::ControlView* list = FirstList(view);
        // Reading or choosing is for the first dialog with a list; anything
        // it opens in turn gets its default button.
        if (m_mode == DialogMode::Snapshot || m_run.bListShown || list == nullptr) {
            qx::desktop::PressDefault(session);
            return;
        }
        m_run.bListShown = true;
        m_run.lines = list->lines;
        m_run.nPreselected = list->selection;
        const int nChosen = m_mode == DialogMode::Choose && m_choose ? m_choose(list->lines, list->selection) : -1;
        if (nChosen < 0 || !session.SelectLine(list->id, nChosen)) {
            session.Close(IDCANCEL); // reading changes nothing
            return;
        }
        m_run.bChosen = true;
        m_beforeOk();
        session.Press(IDOK);
    }

    static const qx::desktop::ControlView* FirstList(const qx::desktop::DialogView& view)
    {
        for (const qx::desktop::ControlView& c : view.controls) {
            if (c.kind == qx::desktop::ControlKind::ListBox)
                return &c;
        }
        return nullptr;
    }

    DialogMode m_mode;
    bool m_bSnapshot;
    const LineChooser& m_choose;
    std::function<void()> m_beforeOk;
    int m_depth = 0;
    bool m_bAnswered = false;
    DialogRun m_run;
};

// The parent the plug-in's dialog gets: a window of this thread.
class ParentWindow {
public:
    ParentWindow()
    {
        static const bool registered = [] {
            WNDCLASSA wc {};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "QuenlixHost";
            return RegisterClassA(&wc) != 0;
        }();
        if (registered)
            m_hWnd = CreateWindowExA(
                0, "QuenlixHost", "Quenlix", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (m_hWnd)
            m_wnd.Attach(m_hWnd);
    }
    ~ParentWindow()
    {
        if (m_hWnd) {
            m_wnd.Detach();
            DestroyWindow(m_hWnd);
        }
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    CWnd* Get() { return m_hWnd ? &m_wnd : nullptr; }

private:
    HWND m_hWnd = nullptr;
    CWnd m_wnd;
};

// The last write time of a plug-in's settings key, or the error reading it.
struct KeyState {
    LONG error = ERROR_SUCCESS;
    FILETIME written {};
};

KeyState StateOf(const std::string& subkey)
{
    KeyState state;
    RegKey key;
    state.error = key.Open(HKEY_CURRENT_USER, subkey.c_str(), KEY_READ);
    if (state.error == ERROR_SUCCESS)
        state.error = RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, &state.written);
    return state;
}

// A plug-in's dialog stores its choice silently, and may fail to: empty
// when the key was written after `before`, else why not.
std::string WhyNotStored(const std::string& subkey, const KeyState& before)
{
    KeyState after = StateOf(subkey);
    if (after.error == ERROR_FILE_NOT_FOUND && before.error == ERROR_FILE_NOT_FOUND)
        return {};
    if (after.error != ERROR_SUCCESS)
        return RegistryFailure(after.error, "cannot read HKEY_CURRENT_USER\\" + subkey);
    if (before.error != ERROR_SUCCESS || after.written.dwLowDateTime != before.written.dwLowDateTime
        || after.written.dwHighDateTime != before.written.dwHighDateTime)
        return {};
    LONG e = QxCheckRegistryWritable();
    return e ? HiveFailure(e) : "nothing was written to HKEY_CURRENT_USER\\" + subkey;
}

} // namespace

DialogRun RunPlugInDialog(
    PFN_UIENTRY pfnEntry, const std::string& library, DialogMode mode, bool bSnapshot, const LineChooser& choose)
{
    std::string title = library.substr(library.rfind('/') + 1);
    title = title.substr(0, title.rfind('.'));
    const std::string settingsKey = PLUGINS_KEY "\\" + title;
    KeyState before;
    Driver driver(mode, bSnapshot, choose, [&] { before = StateOf(settingsKey); });
    {
        qx::desktop::ScopedAutomation automation(driver);
        ParentWindow parent;
        pfnEntry(parent.Get());
    }
    DialogRun& run = driver.Run();
    if (run.bChosen)
        run.notStored = WhyNotStored(settingsKey, before);
    return run;
}

} // namespace quenlix
