// How a dialog or a message box reaches a person.
//
// The layer's windowing side (the class library's CDialog, user32's
// MessageBoxA) builds the dialog, then hands it to Present() as a Session:
// a live view of the dialog (a DialogView, plain data) plus the few acts a
// person can do to it. Present() shows it to, in this order,
//   1. the automation handler, when one is installed (desktop/automation.h);
//   2. the terminal, when standard input and standard output both are one:
//      an ncurses renderer draws the dialog centred and turns keys into
//      acts: Up, Down, PgUp, PgDn, Home and End move in a list, Tab and
//      Shift-Tab (Left and Right among buttons) move the focus, Enter
//      presses the focused button or else the default one, Space the
//      focused one, Esc and Ctrl-C cancel; the screen is given back after;
//   3. nobody: a message box writes "<caption>: <text>" to standard error
//      and ends with its default button (IDOK for MB_OK), a dialog ends at
//      once with IDCANCEL.
// A step that leaves the dialog open passes it on to the next one.
//
// Layout is in dialog units, as in the templates: 4 horizontal units make a
// column and 8 vertical units a row. A control whose top-left corner is at
// (x, y) starts in client cell (x / 4, y / 8); its right and bottom edges
// round to the nearest cell. The client area sits inside a one-cell frame
// whose top line holds the caption, so client cell (c, r) is character c + 1
// of line r + 1 of a text snapshot. Example: a button at 14,146 size 50 x 14
// starts at column 4, line 19 of the snapshot and is 13 columns wide.
//
// Nothing here knows of windows: the desktop library sits below user32, and
// handles appear only as numbers (DialogView::owner).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#define QX_DESKTOP_API __attribute__((visibility("default")))

namespace qx::desktop {

enum class ControlKind { PushButton, GroupBox, Static, ListBox, Icon };
enum class Align { Left, Center, Right };

struct ControlView {
    int id = -1; // -1 for controls nobody addresses
    ControlKind kind = ControlKind::Static;
    // The control's text as its window holds it; '&' marks a mnemonic and
    // is not shown ("&&" shows one '&'). An icon control holds its glyph.
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units, relative to the client area
    bool isDefault = false; // the default push button
    bool enabled = true; // a disabled control takes no focus and no presses
    bool tabStop = false; // reachable with Tab
    bool border = false; // list box drawn in a box
    bool vscroll = false; // list box shows a scroll bar when its lines overflow
    bool noPrefix = false; // '&' is shown as it is
    Align align = Align::Left;
    std::vector<std::string> lines; // list box lines, in order
    int selection = -1; // list box selection, -1 for none
    int topIndex = 0; // first visible list line (the renderer keeps the selection visible)
};

enum class DialogKind { Dialog, MessageBox };
enum class MessageIcon { None, Information, Warning, Error, Question };

struct QX_DESKTOP_API DialogView {
    DialogKind kind = DialogKind::Dialog;
    std::string module; // the module whose resources it came from; may be empty
    unsigned templateId = 0; // dialog template; 0 for a message box
    std::string caption;
    std::uintptr_t owner = 0; // the owner (parent) window handle as a number; 0 for none
    int cx = 0, cy = 0; // client size, dialog units
    std::vector<ControlView> controls; // in tab order
    // Message boxes only: the text (lines break at '\n'), the MB_* type bits
    // as the caller gave them, and the icon they ask for.
    std::string text;
    unsigned type = 0;
    MessageIcon icon = MessageIcon::None;

    const ControlView* Find(int id) const;
    // The default push button, or null.
    const ControlView* DefaultButton() const;
};

// An open dialog or message box. Implemented by the layer; every member is
// called on the thread that opened the dialog (the one running Present()).
class Session {
public:
    virtual ~Session() = default;

    // The dialog as it is now: control texts, list lines and selection are
    // read from the live controls at each call.
    virtual DialogView View() = 0;
    // Selects line index of list box listId as a person would (the dialog
    // is told of the change). False when there is no such list or line.
    virtual bool SelectLine(int listId, int index) = 0;
    // Presses button buttonId as a click would: the dialog's own handler
    // runs (OnOK for IDOK, OnCancel for IDCANCEL) and decides whether the
    // dialog ends. IDCANCEL works without a Cancel button, as Esc does.
    // False when there is no such button.
    virtual bool Press(int buttonId) = 0;
    // Ends the dialog with result, running none of its handlers.
    virtual void Close(int result) = 0;
    // Dispatches the messages of the dialog's thread, waiting up to
    // timeoutMs (0: only what is queued) for one to arrive. False once the
    // dialog has ended.
    virtual bool Pump(int timeoutMs) = 0;
    virtual bool Ended() const = 0;
    // The result once Ended().
    virtual int Result() const = 0;
};

// Shows the dialog (see the top of this header) and returns once it ended;
// the result is session.Result().
QX_DESKTOP_API int Present(Session& session);

// The plain-text snapshot of a dialog: one line per row, each ending in
// '\n', frame drawn with '+', '-' and '|'. List lines start with a one-
// character gutter, '>' on the selected line; a push button is bracketed
// across its width, "[  Cancel  ]", the default one marked "[  > OK <  ]";
// a scroll bar is '^', ':', '#', 'v' down the list's right edge. A left-
// aligned static text may run on to the right of its rectangle, up to the
// next control or the border of its group box: templates are laid out for a
// proportional font, whose texts are narrower than the terminal's cells.
QX_DESKTOP_API std::string RenderText(const DialogView& view);

// The layout of a message box: icon, text and the buttons of its MB_* type,
// default button first unless MB_DEFBUTTONn says otherwise.
QX_DESKTOP_API DialogView MessageBoxView(
    std::string_view caption, std::string_view text, unsigned type, std::uintptr_t owner);

// The first list box line equal to text is selected. False when none is.
QX_DESKTOP_API bool SelectLineText(Session& session, std::string_view text);
// Presses the default button, else IDOK. False when the dialog has neither.
QX_DESKTOP_API bool PressDefault(Session& session);

// Where message boxes learn the name of the module that shows them: the
// class library installs a function returning the current module's name.
// Null (the default) leaves DialogView::module empty.
QX_DESKTOP_API void SetModuleNameSource(const char* (*source)());
QX_DESKTOP_API std::string CurrentModuleName();

} // namespace qx::desktop
