// quenlix config NAME | quenlix about NAME: a plug-in's own dialogs.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "HiveErrors.h"
#include "PlugInCatalog.h"
#include "PlugInInterface.h"
#include "PlugInsKey.h"
#include "Routiva.h"
#include "desktop/automation.h"
#include "mfc/window.h"
#include "win32/kernel32.h"
#include "win32/platform.h"
#include "win32/regkey.h"
#include "win32/user32.h"

namespace quenlix {
namespace {

const int kExitCancelled = 1; // Cancel or Esc
const int kExitNoTerminal = 4; // nobody to show the dialog to

const char kConfigUsage[] = "Usage: quenlix config NAME [--snapshot] [--select TEXT | --list]\n"
                            "\n"
                            "Shows the configuration of the plug-in NAME (its display name or file\n"
                            "title in any letter case, or its library path; see quenlix plugins).\n"
                            "In a terminal the dialog is drawn there: arrows move in a list, Tab\n"
                            "moves the focus, Enter presses the default button, Esc cancels.\n"
                            "\n"
                            "Options:\n"
                            "  --snapshot     print each dialog or message box as text and press its\n"
                            "                 default button, instead of showing it\n"
                            "  --select TEXT  select the list line that reads TEXT and press OK\n"
                            "  --list         print the lines of the dialog's list and cancel it\n"
                            "\n"
                            "Exit status: 0 OK pressed; 1 Cancel or Esc pressed, no such plug-in,\n"
                            "none of its own configuration, no line TEXT in its list, or the choice\n"
                            "could not be stored; 2 bad arguments; 4 no terminal to show the dialog\n"
                            "in (and neither --snapshot, --select nor --list).\n";

const char kAboutUsage[] = "Usage: quenlix about NAME [--snapshot]\n"
                           "\n"
                           "Shows the About box of the plug-in NAME (its display name or file title in\n"
                           "any letter case, or its library path; see quenlix plugins).\n"
                           "\n"
                           "Options:\n"
                           "  --snapshot     print the dialog or message box as text and press its\n"
                           "                 default button, instead of showing it\n"
                           "\n"
                           "Exit status: 0 OK pressed; 1 Cancel or Esc pressed, no such plug-in or it\n"
                           "has no About; 2 bad arguments; 4 no terminal to show the box in (and no\n"
                           "--snapshot).\n";

// The library of the one catalogued plug-in that name names, else empty
// with the reason printed.
std::string FindPlugIn(const std::string& name, std::string& shownName)
{
    std::string error;
    EnsurePlugInsKey(error); // the manager stores its disabled list there when it ends
    CRoutiva manager;
    std::vector<PlugIn_t*> found = FindPlugIns(manager, name);
    if (found.empty()) {
        PrintError("no plug-in called " + name + " (see quenlix plugins)" + BrokenNote(manager, name));
        return {};
    }
    if (found.size() > 1) {
        std::string which;
        for (const PlugIn_t* p : found)
            which += std::string("\n  ") + p->szPath;
        PrintError(name + " names several plug-ins; give the library path:" + which);
        return {};
    }
    shownName = ShownName(*found[0]);
    return found[0]->szPath;
}

// Watches every dialog and message box: prints it, selects, presses.
class Driver : public qx::desktop::Automation {
public:
    // beforeOk runs just before the selection's OK is pressed.
    Driver(bool bSnapshot, const std::string* pSelect, bool bList, std::function<void()> beforeOk)
        : m_bSnapshot(bSnapshot)
        , m_pSelect(pSelect)
        , m_bList(bList)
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
            m_bOk = session.Result() == IDOK;
        }
    }

    bool Missing() const { return m_bMissing; }
    bool Selected() const { return m_bSelected; }
    // False when the first dialog ended otherwise than with OK (Cancel, Esc).
    bool Ok() const { return !m_bAnswered || m_bOk; }
    const std::vector<std::string>& ListLines() const { return m_lines; }

private:
    void Act(qx::desktop::Session& session)
    {
        // Only watching: the terminal shows the dialog, with no handler so
        // that what it opens goes there too.
        if (!m_bSnapshot && !m_pSelect && !m_bList) {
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
        // Listing changes nothing: the first dialog with a list is cancelled.
        if (m_bList && !m_bSelected && HasList(view)) {
            m_bSelected = true;
            m_lines = Lines(view);
            session.Close(IDCANCEL);
            return;
        }
        // The selection is for the first dialog with a list; anything it
        // opens in turn gets its default button.
        if (m_pSelect && !m_bSelected && HasList(view)) {
            m_bSelected = true;
            if (!qx::desktop::SelectLineText(session, *m_pSelect)) {
                m_bMissing = true;
                m_lines = Lines(view);
                session.Close(IDCANCEL);
                return;
            }
            m_beforeOk();
            session.Press(IDOK);
            return;
        }
        qx::desktop::PressDefault(session);
    }

    static bool HasList(const qx::desktop::DialogView& view)
    {
        for (const qx::desktop::ControlView& c : view.controls) {
            if (c.kind == qx::desktop::ControlKind::ListBox)
                return true;
        }
        return false;
    }
    static std::vector<std::string> Lines(const qx::desktop::DialogView& view)
    {
        std::vector<std::string> lines;
        for (const qx::desktop::ControlView& c : view.controls) {
            if (c.kind == qx::desktop::ControlKind::ListBox)
                lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        }
        return lines;
    }

    bool m_bSnapshot;
    const std::string* m_pSelect;
    bool m_bList;
    std::function<void()> m_beforeOk;
    bool m_bSelected = false;
    bool m_bMissing = false;
    int m_depth = 0;
    bool m_bAnswered = false;
    bool m_bOk = false;
    std::vector<std::string> m_lines;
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

// A plug-in's dialog stores its choice silently, and may fail to. Its
// settings key (the plug-ins key's subkey named like its library) is read
// back: once OK stored the choice the key was written after `before`. A
// plug-in without such a key is taken at its word. Empty when stored, else
// why not.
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

int RunEntry(const std::vector<std::string>& args, bool bConfig)
{
    const char* pszCommand = bConfig ? "config" : "about";
    std::string name, select;
    bool bSnapshot = false, bSelect = false, bList = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--snapshot") {
            bSnapshot = true;
        } else if (bConfig && args[i] == "--select" && i + 1 < args.size()) {
            bSelect = true;
            select = args[++i];
        } else if (bConfig && args[i] == "--list") {
            bList = true;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            PrintError(UnknownOption(pszCommand, args[i]));
            return kExitUsage;
        } else if (name.empty()) {
            name = args[i];
        } else {
            PrintError(std::string(pszCommand) + ": one NAME only");
            return kExitUsage;
        }
    }
    if (bList && (bSelect || bSnapshot)) {
        PrintError("config: --list goes with neither --select nor --snapshot");
        return kExitUsage;
    }
    if (name.empty()) {
        PrintError(std::string(pszCommand) + ": needs the NAME of a plug-in (see quenlix plugins)");
        return kExitUsage;
    }

    std::string displayName;
    std::string path = FindPlugIn(name, displayName);
    if (path.empty())
        return kExitFailure;
    PlugInInterface pi;
    std::string error;
    if (!KeepPlugInLoaded(path, pi, error)) {
        PrintError(error);
        return kExitFailure;
    }
    PFN_UIENTRY pfnEntry = bConfig ? pi.Config : pi.About;
    if (pfnEntry == nullptr) {
        PrintError(displayName + (bConfig ? " has no configuration" : " has no About"));
        return kExitFailure;
    }

    if (!bSnapshot && !bSelect && !bList && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
        PrintError("no terminal to show the dialog in (see --snapshot and --select)");
        return kExitNoTerminal;
    }
    // The file title names the plug-in's settings key ("Asfenc").
    std::string title = path.substr(path.rfind('/') + 1);
    title = title.substr(0, title.rfind('.'));
    const std::string settingsKey = PLUGINS_KEY "\\" + title;
    KeyState before;
    Driver driver(bSnapshot, bSelect ? &select : nullptr, bList, [&] { before = StateOf(settingsKey); });
    {
        qx::desktop::ScopedAutomation automation(driver);
        ParentWindow parent;
        pfnEntry(parent.Get());
    }

    if (driver.Missing()) {
        std::string lines;
        for (const std::string& l : driver.ListLines())
            lines += "\n  " + l;
        PrintError("no line reads \"" + select + "\"; the lines are:" + lines);
        return kExitFailure;
    }
    if (bList) {
        if (!driver.Selected()) {
            PrintError(displayName + " showed no list");
            return kExitFailure;
        }
        for (const std::string& l : driver.ListLines())
            std::printf("%s\n", l.c_str());
        return kExitOk;
    }
    if (bSelect && !driver.Selected()) {
        PrintError(displayName + " showed no list to select from");
        return kExitFailure;
    }
    if (bSelect) {
        std::string why = WhyNotStored(settingsKey, before);
        if (!why.empty()) {
            PrintError("the choice \"" + select + "\" could not be stored: " + why);
            return kExitFailure;
        }
    }
    return driver.Ok() ? kExitOk : kExitCancelled;
}

int RunConfig(const std::vector<std::string>& args) { return RunEntry(args, true); }
int RunAbout(const std::vector<std::string>& args) { return RunEntry(args, false); }

} // namespace
} // namespace quenlix

QX_COMMAND("config", "show a plug-in's configuration dialog", quenlix::kConfigUsage, quenlix::RunConfig);
QX_COMMAND("about", "show a plug-in's About box", quenlix::kAboutUsage, quenlix::RunAbout);
