// Windows of the class library: CWnd, modal dialogs, data exchange, list
// boxes, buttons, static texts and message boxes.
//
// A CWnd is bound to at most one user32 window (m_hWnd) and a window to at
// most one CWnd of the thread that bound it. CDialog::DoModal builds the
// dialog and its controls as real user32 windows from a template of the
// current module's resource table (mfc/resources.h), so SendMessageA to a
// control works as on the platform, and then runs a modal loop on the
// calling thread: messages sent or posted to that thread's windows are
// dispatched while the dialog is open. Who sees the dialog is decided by
// the desktop (desktop/automation.h): an automation handler, else the
// terminal, else nobody, and the dialog ends at once with IDCANCEL.
//
// Every object here belongs to the thread that uses it; none is thread-safe.
// Call members through non-null pointers; for a parent that may be null use
// QxSafeHwnd(pParent).
#pragma once

#include <memory>

#include "mfc/cstring.h"
#include "win32/user32.h"

class CDataExchange;

// The class library routes messages through virtual functions; these keep
// a handler table's usual spelling compiling (the table itself stays empty).
#define DECLARE_MESSAGE_MAP()
#define BEGIN_MESSAGE_MAP(theClass, baseClass)
#define END_MESSAGE_MAP()

class QX_API CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // Unbinds the window; a CWnd that created its window destroys it.
    virtual ~CWnd();

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The CWnd bound to hWnd on this thread, else a temporary one that stays
    // valid until the window is destroyed or the thread ends. Null for null.
    static CWnd* FromHandle(HWND hWnd);
    // Only a bound CWnd, else null.
    static CWnd* FromHandlePermanent(HWND hWnd);

    // Binds an existing window without taking its messages; FALSE when this
    // object or the window is bound already.
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    // Binds an existing window and routes its messages through WindowProc;
    // the window's own procedure handles what WindowProc passes on.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    CWnd* GetDlgItem(int nID) const; // temporary or bound object; null when absent
    CWnd* GetParent() const;
    int GetDlgCtrlID() const;

    void SetWindowText(LPCSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, LPCSTR lpszString);
    int GetDlgItemText(int nID, CString& rString) const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL ShowWindow(int nCmdShow);
    virtual BOOL DestroyWindow();

    // A message box owned by this window; the caption defaults to the
    // current module's application name.
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // Exchanges data between the controls and the members (DoDataExchange);
    // FALSE when an exchange failed (for instance a DDX_Control whose control
    // does not exist).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Every message of a subclassed or created window comes here first;
    // the default hands WM_COMMAND to OnCommand and the rest to Default().
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The window's own procedure for the message being handled.
    LRESULT Default();
    // After the window is gone (WM_NCDESTROY); m_hWnd is null by then.
    virtual void PostNcDestroy() { }

    // Set by the creator that owns the window (so the destructor destroys it).
    bool m_bOwnsWindow = false;

private:
    friend struct QxWndAccess;
    WNDPROC m_pfnSuper = nullptr;
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current {};
};

// The window handle of a CWnd pointer that may be null.
inline HWND QxSafeHwnd(const CWnd* pWnd) { return pWnd ? pWnd->m_hWnd : nullptr; }

class QX_API CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate; // TRUE: controls to members
    CWnd* m_pDlgWnd;

    // The control nIDC of the dialog; Fail() when it does not exist.
    HWND PrepareCtrl(int nIDC);
    // Abandons the exchange: UpdateData returns FALSE.
    [[noreturn]] void Fail();
};

// Binds rControl to the dialog's control nIDC (once; later exchanges check
// that it is still bound to that control).
QX_API void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The control's text to or from value.
QX_API void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

class QX_API CDialog : public CWnd {
public:
    // The template is looked up by DoModal in the module whose state is
    // current then. pParentWnd may be null.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // IDOK, IDCANCEL or the value given to EndDialog; -1 when the current
    // module has no template nIDTemplate or the dialog cannot be built.
    // Returns when the dialog has ended; its windows are gone by then.
    virtual INT_PTR DoModal();

    // Called once the controls exist: exchanges data into the controls
    // (UpdateData(FALSE)); when that fails (a DDX_Control without its
    // control) the dialog ends with -1. TRUE lets the default focus apply.
    virtual BOOL OnInitDialog();
    // UpdateData(TRUE), then EndDialog(IDOK) when the exchange succeeded.
    virtual void OnOK();
    // EndDialog(IDCANCEL).
    virtual void OnCancel();
    // Ends the modal loop with nResult once the current message is handled.
    void EndDialog(int nResult);

    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDTemplate;

private:
    friend struct QxDialogAccess;
    bool m_bEnded = false;
    int m_nModalResult = -1;
};

// A list box over the LB_* messages; indexes are zero-based, LB_ERR (-1)
// means none or failure.
class QX_API CListBox : public CWnd {
public:
    int GetCount() const;
    int GetCurSel() const;
    // LB_ERR when nSelect is out of range; -1 clears the selection.
    int SetCurSel(int nSelect);
    int GetTextLen(int nIndex) const;
    // Copies the line with its NUL into a buffer of GetTextLen()+1 bytes.
    int GetText(int nIndex, LPSTR lpszBuffer) const;
    void GetText(int nIndex, CString& rString) const;
    // Index of the new line (sorted lists insert in order).
    int AddString(LPCSTR lpszItem);
    int InsertString(int nIndex, LPCSTR lpszItem);
    // Lines left, or LB_ERR.
    int DeleteString(UINT nIndex);
    void ResetContent();
    int FindStringExact(int nIndexStart, LPCSTR lpszFind) const;
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
};

class QX_API CButton : public CWnd { };

class QX_API CStatic : public CWnd { };

// A message box with the current module's application name as caption.
QX_API int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The text is string resource nIDPrompt of the current module; 0 (and no
// box) when the module has no such string.
QX_API int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
