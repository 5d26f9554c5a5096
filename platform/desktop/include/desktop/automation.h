// Automation: a program that watches and drives every dialog and message
// box of the process instead of a person.
//
// Install one handler for the process with SetAutomation (or, scoped,
// ScopedAutomation). From then on, every dialog and message box that opens,
// on any thread, is handed to Automation::OnOpen on the thread that opened
// it, once the dialog is fully built: for a class-library dialog after its
// OnInitDialog, so the list boxes already hold their lines.
//
// Inside OnOpen the handler reads session.View() (module, template id,
// caption, owner window, controls with their texts, list lines and the
// selection; for a message box its text, type bits and icon) and acts:
//   session.SelectLine(1006, 2);        // as a person selecting line 2
//   session.Press(IDOK);                // the dialog's OnOK runs
//   session.Close(IDCANCEL);            // ends it without any handler
//   session.Pump(50);                   // lets the thread's messages through
// The helpers SelectLineText, PressDefault and RenderText (desktop/dialog.h)
// cover the common cases. The session is valid only during OnOpen; keep
// copies of View() to look at it later.
//
// A dialog that is still open when OnOpen returns goes on as though no
// handler were installed: to the terminal when there is one, else it ends
// (a dialog with IDCANCEL, a message box with its default button). So a
// handler that only watches never blocks a process without a terminal.
//
// OnOpen may run on several threads at once when several threads open
// dialogs; a handler shared by such threads must guard its own state. A
// dialog opened from inside OnOpen (say, a message box shown by OnOK) is
// handed to OnOpen too, nested.
#pragma once

#include <functional>
#include <utility>

#include "desktop/dialog.h"

namespace qx::desktop {

class Automation {
public:
    virtual ~Automation() = default;
    virtual void OnOpen(Session& session) = 0;
};

// Installs handler for the whole process (null removes it) and returns the
// previous one. The caller keeps ownership and must keep the handler alive
// until it is removed and no OnOpen call is still running.
QX_DESKTOP_API Automation* SetAutomation(Automation* handler);
QX_DESKTOP_API Automation* GetAutomation();

// An Automation made of a function.
class CallbackAutomation : public Automation {
public:
    explicit CallbackAutomation(std::function<void(Session&)> onOpen)
        : m_onOpen(std::move(onOpen))
    {
    }
    void OnOpen(Session& session) override { m_onOpen(session); }

private:
    std::function<void(Session&)> m_onOpen;
};

// Installs a handler for the scope and puts the previous one back after it.
class ScopedAutomation {
public:
    explicit ScopedAutomation(Automation& handler)
        : m_previous(SetAutomation(&handler))
    {
    }
    ~ScopedAutomation() { SetAutomation(m_previous); }
    ScopedAutomation(const ScopedAutomation&) = delete;
    ScopedAutomation& operator=(const ScopedAutomation&) = delete;

private:
    Automation* m_previous;
};

} // namespace qx::desktop
