// Who sees a dialog: the automation handler, the terminal, or nobody.
#include <atomic>
#include <cstdio>

#include "desktop/automation.h"
#include "layout.h"
#include "terminal.h"

namespace qx::desktop {

namespace {

// Both pointers are atomic because they may be replaced while another thread opens a dialog.
// Neither is owned here.
std::atomic<Automation*> g_automation {nullptr};
std::atomic<const char* (*)()> g_moduleSource {nullptr};

// Nobody to ask: a message box says its text on standard error and takes
// its default answer, a dialog is cancelled.
void EndUnseen(Session& session)
{
    const DialogView view = session.View();
    if (view.kind == DialogKind::MessageBox) {
        std::fprintf(stderr, "%s: %s\n", view.caption.c_str(), view.text.c_str());
        std::fflush(stderr);
        const ControlView* def = view.DefaultButton();
        // def points into the local view, which therefore has to outlive this call.
        session.Close(def ? def->id : detail::kIdOk);
    } else {
        session.Close(detail::kIdCancel);
    }
}

} // namespace

// Returns the handler that was installed before, so a caller can put it back later.
Automation* SetAutomation(Automation* handler) { return g_automation.exchange(handler); }

Automation* GetAutomation() { return g_automation.load(); }

void SetModuleNameSource(const char* (*source)()) { g_moduleSource.store(source); }

std::string CurrentModuleName()
{
    // Loaded once, so a source reset to null by another thread cannot slip in between the test and
    // the call.
    auto source = g_moduleSource.load();
    const char* name = source ? source() : nullptr;
    return name ? name : "";
}

int Present(Session& session)
{
    if (Automation* handler = GetAutomation()) {
        handler->OnOpen(session);
        if (session.Ended())
            return session.Result();
    }
    // The return value is not needed: whether curses failed to start or the terminal went away
    // midway, Ended() is still false and EndUnseen() finishes the dialog.
    if (!session.Ended() && detail::TerminalAvailable())
        detail::RunInTerminal(session);
    if (!session.Ended())
        EndUnseen(session);
    return session.Result();
}

// Lists are searched in tab order with an exact comparison. The first match decides, even if
// SelectLine() then refuses it.
bool SelectLineText(Session& session, std::string_view text)
{
    const DialogView view = session.View();
    for (const ControlView& c : view.controls) {
        if (c.kind != ControlKind::ListBox)
            continue;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            if (c.lines[i] == text)
                return session.SelectLine(c.id, static_cast<int>(i));
        }
    }
    return false;
}

bool PressDefault(Session& session)
{
    const DialogView view = session.View();
    const ControlView* def = view.DefaultButton();
    if (def)
        return session.Press(def->id);
    // Find() is asked first so that IDOK is not pressed on a dialog that lacks it.
    return view.Find(detail::kIdOk) ? session.Press(detail::kIdOk) : false;
}

} // namespace qx::desktop
