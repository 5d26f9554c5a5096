// Dialog data exchange: UpdateData runs DoDataExchange, which binds
// controls to members (DDX_Control) and moves texts (DDX_Text).
#include "windowing.h"

namespace {

// Thrown by CDataExchange::Fail, caught by UpdateData only.
struct ExchangeFailed { };

} // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate)
    , m_pDlgWnd(pDlgWnd)
{
}

// Fail throws, so a returned handle is not null and callers use it unchecked.
HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND hwnd = m_pDlgWnd && m_pDlgWnd->m_hWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
    if (!hwnd)
        Fail();
    return hwnd;
}

void CDataExchange::Fail() { throw ExchangeFailed {}; }

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    // A failure abandons the rest of DoDataExchange; values moved before it stay moved.
    try {
        DoDataExchange(&dx);
    } catch (const ExchangeFailed&) {
        return FALSE;
    }
    return TRUE;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A control that is already bound is left alone, so repeated UpdateData calls do not subclass
    // it again.
    if (rControl.m_hWnd)
        return;
    HWND hwnd = pDX->PrepareCtrl(nIDC);
    if (!rControl.SubclassWindow(hwnd))
        pDX->Fail();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hwnd = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        const int len = ::GetWindowTextLengthA(hwnd);
        // len excludes the terminator, which lands on the string's own. ReleaseBuffer then cuts
        // the value to the text received.
        LPSTR buf = value.GetBuffer(len);
        ::GetWindowTextA(hwnd, buf, len + 1);
        value.ReleaseBuffer();
    } else {
        ::SetWindowTextA(hwnd, value);
    }
}
