// CDialog: a modal dialog built from a template of the current module, as
// real windows, shown through the desktop and run in a modal loop on the
// calling thread.
#include "desktop/dialog.h"

#include <string>
#include <vector>

#include "mfc/module.h"
#include "windowing.h"

// Runs a modal dialog from a resource template. DoModal creates the frame and its controls, sends
// WM_INITDIALOG and hands a DialogSession to the desktop's Present. The session describes the live
// windows in View, turns selections and presses into window messages, and dispatches the thread's
// queue in Pump. Closing goes through EndDialog, which records only an end flag and a result;
// DoModal reads the result after Present returns and then destroys the windows. The session pairs
// control windows with template entries by index, so both lists must keep the same order.
struct QxDialogAccess {
    static bool Ended(const CDialog& d) { return d.m_bEnded; }
    static int Result(const CDialog& d) { return d.m_nModalResult; }
    static void Start(CDialog& d)
    {
        // Clears what an earlier run left, so one object can be shown again. The -1 stands as the
        // result if EndDialog is not called.
        d.m_bEnded = false;
        d.m_nModalResult = -1;
    }
};

namespace qx::mfc {

namespace {

using desktop::ControlKind;
using desktop::ControlView;
using desktop::DialogView;

// Compares class names without regard to ASCII case. A null name matches nothing, not even another
// null.
bool SameClass(LPCSTR a, LPCSTR b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(*a) != upper(*b))
            return false;
    }
    // One string has ended here, so they are equal only if both have: "BUTTON" against "Button2"
    // compares the terminator with '2'.
    return *a == *b;
}

constexpr DWORD kButtonTypeMask = 0x0000000F;
constexpr DWORD kStaticTypeMask = 0x0000001F;
constexpr DWORD kStaticNoPrefix = 0x00000080;

// The button type is a number in the low four bits, not a set of flags, so it is masked and
// compared whole. Other button types count as push buttons, and unknown classes fall through to
// Static.
ControlKind KindOf(const QxDlgControl& c)
{
    if (SameClass(c.className, QX_CLASS_BUTTON))
        return (c.style & kButtonTypeMask) == BS_GROUPBOX ? ControlKind::GroupBox : ControlKind::PushButton;
    if (SameClass(c.className, QX_CLASS_LISTBOX))
        return ControlKind::ListBox;
    if (SameClass(c.className, QX_CLASS_STATIC) && (c.style & kStaticTypeMask) == SS_ICON)
        return ControlKind::Icon;
    return ControlKind::Static;
}

std::string TextOf(HWND hwnd)
{
    std::string text(static_cast<size_t>(std::max(GetWindowTextLengthA(hwnd), 0)), '\0');
    // The size passed includes the terminator, which lands on the string's own. The text is then
    // cut to the count actually copied.
    const int n = GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()) + 1);
    text.resize(static_cast<size_t>(std::max(n, 0)));
    return text;
}

// The dialog's windows, destroyed (children with it) on every way out.
class DialogWindow {
public:
    DialogWindow() = default;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;
    ~DialogWindow()
    {
        // The handle is null if creation failed, and the window may already have been destroyed
        // while the dialog ran.
        if (m_hwnd && IsWindow(m_hwnd))
            ::DestroyWindow(m_hwnd);
        PurgeTemporaries();
    }
    HWND m_hwnd = nullptr;
};

// Holds references to the dialog, template and resources, so it must not outlive the DoModal call
// that creates it.
class DialogSession final : public desktop::Session {
public:
    DialogSession(CDialog& dialog, const QxDlgTemplate& t, const QxResourceTable& resources, LPCSTR module, HWND owner,
        std::vector<HWND> controls)
        : m_dialog(dialog)
        , m_template(t)
        , m_resources(resources)
        , m_module(module ? module : "")
        , m_owner(owner)
        , m_controls(std::move(controls))
    {
    }

    // Builds a fresh snapshot on each call. Texts, styles and list lines come from the live
    // windows, while ids, kinds and positions come from the template, so a control moved at run
    // time is still reported at its template place.
    DialogView View() override
    {
        DialogView v;
        v.kind = desktop::DialogKind::Dialog;
        v.module = m_module;
        v.templateId = m_template.id;
        v.caption = TextOf(m_dialog.m_hWnd);
        v.owner = reinterpret_cast<std::uintptr_t>(m_owner);
        v.cx = m_template.cx;
        v.cy = m_template.cy;
        for (size_t i = 0; i < m_controls.size(); ++i) {
            const QxDlgControl& c = m_template.controls[i];
            HWND h = m_controls[i];
            const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
            // Destroyed and hidden controls are left out, so positions in v.controls need not
            // match those in m_controls.
            if (!IsWindow(h) || !(style & WS_VISIBLE))
                continue;
            ControlView cv;
            cv.id = c.id;
            cv.kind = KindOf(c);
            cv.x = c.x;
            cv.y = c.y;
            cv.cx = c.cx;
            cv.cy = c.cy;
            cv.enabled = !(style & WS_DISABLED);
            cv.tabStop = (style & WS_TABSTOP) != 0;
            switch (cv.kind) {
            case ControlKind::PushButton:
                cv.isDefault = (style & kButtonTypeMask) == BS_DEFPUSHBUTTON;
                cv.text = TextOf(h);
                break;
            case ControlKind::GroupBox:
                cv.text = TextOf(h);
                break;
            case ControlKind::Static:
                cv.text = TextOf(h);
                cv.noPrefix = (style & kStaticNoPrefix) != 0;
                if ((style & kStaticTypeMask) == SS_CENTER)
                    cv.align = desktop::Align::Center;
                else if ((style & kStaticTypeMask) == SS_RIGHT)
                    cv.align = desktop::Align::Right;
                break;
            case ControlKind::Icon:
                if (const QxIconResource* icon = m_resources.FindIcon(c.iconId))
                    cv.text = icon->glyph ? icon->glyph : "";
                break;
            case ControlKind::ListBox: {
                cv.border = (style & WS_BORDER) != 0;
                cv.vscroll = (style & WS_VSCROLL) != 0;
                const int count = static_cast<int>(SendMessageA(h, LB_GETCOUNT, 0, 0));
                for (int k = 0; k < count; ++k) {
                    const LRESULT len = SendMessageA(h, LB_GETTEXTLEN, static_cast<WPARAM>(k), 0);
                    // LB_GETTEXT writes a terminator too, hence the extra byte. A negative length,
                    // such as LB_ERR, still leaves a one-byte buffer, and the line is later cut to
                    // the count received.
                    std::string line(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
                    const LRESULT got
                        = SendMessageA(h, LB_GETTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(line.data()));
                    line.resize(static_cast<size_t>(got > 0 ? got : 0));
                    cv.lines.push_back(std::move(line));
                }
                const LRESULT sel = SendMessageA(h, LB_GETCURSEL, 0, 0);
                cv.selection = sel >= 0 && sel < count ? static_cast<int>(sel) : -1;
                break;
            }
            }
            v.controls.push_back(std::move(cv));
        }
        return v;
    }

    bool SelectLine(int listId, int index) override
    {
        const int i = Find(listId, ControlKind::ListBox);
        if (i < 0)
            return false;
        HWND h = m_controls[static_cast<size_t>(i)];
        if (SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR)
            return false;
        // LB_SETCURSEL does not notify the parent, so the change is announced here, as a user's
        // choice would be, if the list asks for it with LBS_NOTIFY.
        if (static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)) & LBS_NOTIFY)
            SendMessageA(m_dialog.m_hWnd, WM_COMMAND, MAKELONG(listId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(h));
        return true;
    }

    // Returns true once the click has been delivered, whatever the dialog makes of it. The
    // messages are sent, not posted, so the dialog may already have ended on return.
    bool Press(int buttonId) override
    {
        const int i = Find(buttonId, ControlKind::PushButton);
        if (i >= 0) {
            HWND h = m_controls[static_cast<size_t>(i)];
            if (!IsWindowEnabled(h))
                return false;
            SendMessageA(h, BM_CLICK, 0, 0);
            return true;
        }
        if (buttonId != IDCANCEL)
            return false;
        // Esc cancels a dialog with or without a Cancel button.
        SendMessageA(m_dialog.m_hWnd, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
        return true;
    }

    void Close(int result) override { m_dialog.EndDialog(result); }

    // Waits for input at most timeoutMs, then dispatches what is queued. A timeout of zero or less
    // skips the wait. The result is true while the dialog is still running.
    bool Pump(int timeoutMs) override
    {
        if (Ended())
            return false;
        if (timeoutMs > 0)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs), QS_ALLINPUT);
        MSG msg;
        // Ended is tested before each message is taken, so messages behind the one that closed the
        // dialog stay queued for the outer loop.
        while (!Ended() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The thread is asked to end: close, and leave the request for the outer loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                Close(IDCANCEL);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return !Ended();
    }

    bool Ended() const override { return QxDialogAccess::Ended(m_dialog); }
    int Result() const override { return QxDialogAccess::Result(m_dialog); }

private:
    // Matches kind as well as id, so a label sharing a button's id is passed over. The first live
    // match wins; the index fits both the template's list and m_controls, and -1 means none.
    int Find(int id, ControlKind kind) const
    {
        for (size_t i = 0; i < m_controls.size(); ++i) {
            const QxDlgControl& c = m_template.controls[i];
            if (c.id == id && KindOf(c) == kind && IsWindow(m_controls[i]))
                return static_cast<int>(i);
        }
        return -1;
    }

    CDialog& m_dialog;
    const QxDlgTemplate& m_template;
    const QxResourceTable& m_resources;
    std::string m_module;
    HWND m_owner;
    // Handles stay here after their windows are destroyed, which is why users test IsWindow.
    std::vector<HWND> m_controls;
};

} // namespace

} // namespace qx::mfc

using namespace qx::mfc;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate)
    , m_pParentWnd(pParentWnd)
    , m_nIDTemplate(nIDTemplate)
{
}

CDialog::~CDialog() = default;

// Returns the value given to EndDialog, or -1 if the template is not found, the object already has
// a window, or a window cannot be created.
INT_PTR CDialog::DoModal()
{
    AFX_MODULE_STATE* state = AfxGetModuleState();
    const QxResourceTable* resources = state ? state->m_pResources : nullptr;
    const QxDlgTemplate* t = resources ? resources->FindDialog(m_nIDTemplate) : nullptr;
    if (!t || m_hWnd)
        return -1;
    RegisterDialogClasses();

    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // A stale owner is dropped, and the dialog opens without one.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    int result = -1;
    {
        // Declared in an inner scope so that the early returns below also destroy the frame and
        // the controls made so far.
        DialogWindow window;
        // WS_CHILD is removed because a child window needs a parent, while this frame is top-level
        // and its owner may be null.
        window.m_hwnd = CreateWindowExA(0, kDialogClass, t->caption ? t->caption : "",
            t->style & ~static_cast<DWORD>(WS_CHILD), t->x, t->y, t->cx, t->cy, owner, nullptr, nullptr, nullptr);
        // Subclassing must come before WM_INITDIALOG is sent, or that message would not reach this
        // object's WindowProc.
        if (!window.m_hwnd || !SubclassWindow(window.m_hwnd))
            return -1;
        std::vector<HWND> controls;
        controls.reserve(t->controls.size());
        for (const QxDlgControl& c : t->controls) {
            // For a child window the menu argument carries the control id, which is how GetDlgItem
            // finds it later.
            HWND h = CreateWindowExA(0, c.className, c.text ? c.text : "", c.style | WS_CHILD | WS_VISIBLE, c.x, c.y,
                c.cx, c.cy, window.m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), nullptr, nullptr);
            if (!h)
                return -1;
            controls.push_back(h);
        }
        // Must run before WM_INITDIALOG: OnInitDialog can call EndDialog, and a later reset would
        // wipe out that result.
        QxDialogAccess::Start(*this);
        SendMessageA(window.m_hwnd, WM_INITDIALOG, 0, 0);
        // A dialog that ended during initialization is not presented.
        if (!QxDialogAccess::Ended(*this)) {
            DialogSession session(*this, *t, *resources, state->m_lpszModuleName, owner, std::move(controls));
            qx::desktop::Present(session);
        }
        result = m_nModalResult;
    }
    return result;
}

BOOL CDialog::OnInitDialog()
{
    // A control the exchange cannot bind leaves the dialog unusable: end it
    // as a dialog that could not be built.
    if (!UpdateData(FALSE))
        EndDialog(-1);
    return TRUE;
}

// If the exchange fails, the dialog stays open.
void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Destroys no window, since it can run inside a handler of the dialog's own messages. Pump stops
// once it sees the flag, and a second call overwrites the result.
void CDialog::EndDialog(int nResult)
{
    m_bEnded = true;
    m_nModalResult = nResult;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_CLOSE:
        OnCancel();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The high word is the notification code and the low word the control id. Without this test, a
    // list box whose id equals IDOK would confirm the dialog on a selection change.
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            break;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}
