// CListBox over the LB_* messages of its window. An unbound object answers
// LB_ERR (0 lines) and changes nothing.
#include "windowing.h"

namespace {

// Wraps a list box window by turning each method into one message and narrowing the reply to the
// method's type. All of them go through this function, which answers for an object without a
// window. Negative results therefore reach the caller as they are, except in GetCount and the
// CString form of GetText.
LRESULT Send(const CListBox& box, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return box.m_hWnd ? ::SendMessageA(box.m_hWnd, message, wParam, lParam) : LB_ERR;
}

// Sign-extends, so that an index of -1 stays -1 at pointer width.
WPARAM Index(int nIndex) { return static_cast<WPARAM>(static_cast<INT_PTR>(nIndex)); }

} // namespace

int CListBox::GetCount() const { return m_hWnd ? static_cast<int>(Send(*this, LB_GETCOUNT)) : 0; }

int CListBox::GetCurSel() const { return static_cast<int>(Send(*this, LB_GETCURSEL)); }

int CListBox::SetCurSel(int nSelect) { return static_cast<int>(Send(*this, LB_SETCURSEL, Index(nSelect))); }

int CListBox::GetTextLen(int nIndex) const { return static_cast<int>(Send(*this, LB_GETTEXTLEN, Index(nIndex))); }

// The buffer has no size argument: it must hold GetTextLen(nIndex) characters plus the terminator.
int CListBox::GetText(int nIndex, LPSTR lpszBuffer) const
{
    return static_cast<int>(Send(*this, LB_GETTEXT, Index(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
}

void CListBox::GetText(int nIndex, CString& rString) const
{
    rString.Empty();
    const int len = GetTextLen(nIndex);
    // A bad index or a missing window gives a negative length; rString is already empty by then.
    if (len < 0)
        return;
    LPSTR buf = rString.GetBuffer(len);
    const int got = GetText(nIndex, buf);
    // A failed read releases the buffer with length 0, so leftover buffer contents never become
    // text.
    rString.ReleaseBuffer(got < 0 ? 0 : got);
}

int CListBox::AddString(LPCSTR lpszItem)
{
    return static_cast<int>(Send(*this, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem)));
}

int CListBox::InsertString(int nIndex, LPCSTR lpszItem)
{
    return static_cast<int>(Send(*this, LB_INSERTSTRING, Index(nIndex), reinterpret_cast<LPARAM>(lpszItem)));
}

int CListBox::DeleteString(UINT nIndex) { return static_cast<int>(Send(*this, LB_DELETESTRING, nIndex)); }

void CListBox::ResetContent() { Send(*this, LB_RESETCONTENT); }

int CListBox::FindStringExact(int nIndexStart, LPCSTR lpszFind) const
{
    return static_cast<int>(Send(*this, LB_FINDSTRINGEXACT, Index(nIndexStart), reinterpret_cast<LPARAM>(lpszFind)));
}

DWORD_PTR CListBox::GetItemData(int nIndex) const
{
    // LB_ERR comes back as the largest DWORD_PTR, which looks the same as an item whose stored
    // data is -1.
    return static_cast<DWORD_PTR>(Send(*this, LB_GETITEMDATA, Index(nIndex)));
}

int CListBox::SetItemData(int nIndex, DWORD_PTR dwItemData)
{
    return static_cast<int>(Send(*this, LB_SETITEMDATA, Index(nIndex), static_cast<LPARAM>(dwItemData)));
}
