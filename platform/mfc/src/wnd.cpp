// CWnd: binding objects to windows, and routing a bound window's messages
// through the object's virtual WindowProc.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "windowing.h"

namespace qx::mfc {

namespace {

// Connects CWnd objects to window handles. Attach and SubclassWindow enter an object in a
// process-wide map guarded by this mutex, while FromHandle falls back to per-thread temporaries
// for windows without an entry. For a subclassed window, CWndProc finds the object, records the
// message as current and calls the virtual WindowProc, which by default ends in the window's
// previous procedure. Detach, UnsubclassWindow, the destructor and WM_NCDESTROY undo the binding.
std::mutex g_permanentLock;
// Does not lock: callers hold g_permanentLock for as long as they use the map or an iterator into
// it.
std::unordered_map<HWND, CWnd*>& Permanent()
{
    static auto* map = new std::unordered_map<HWND, CWnd*>(); // outlives every thread's windows
    return *map;
}

// Temporaries handed out by FromHandle for windows nobody bound; each thread
// keeps its own, as the objects are not thread-safe.
struct Temporaries {
    std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
    ~Temporaries()
    {
        // Their windows are not theirs to destroy.
        for (auto& [hwnd, wnd] : map)
            wnd->m_hWnd = nullptr;
    }
};
// Pointers to temporaries last only until a purge finds their window gone or the thread ends, so
// they should not be stored.
thread_local Temporaries t_temporaries;

// Bounds the temporaries kept for windows that are gone.
constexpr size_t kPurgeAbove = 64;

} // namespace

void MapPermanent(HWND hWnd, CWnd* pWnd)
{
    std::lock_guard lock(g_permanentLock);
    Permanent()[hWnd] = pWnd;
}

void UnmapPermanent(HWND hWnd)
{
    std::lock_guard lock(g_permanentLock);
    Permanent().erase(hWnd);
}

void PurgeTemporaries()
{
    auto& map = t_temporaries.map;
    for (auto it = map.begin(); it != map.end();) {
        if (!IsWindow(it->first)) {
            // If m_hWnd were still set, the destructor would reach Detach and erase the permanent
            // entry for this handle, which may belong to another object.
            it->second->m_hWnd = nullptr;
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

LRESULT CALLBACK CWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (!pWnd)
        return DefWindowProcA(hWnd, message, wParam, lParam);
    auto& current = QxWndAccess::Current(*pWnd);
    // Handlers can cause nested messages to the same window. If a WM_COMMAND handler sets the
    // window's text, the inner message overwrites `current`; restoring it lets a later Default
    // call in the outer handler forward WM_COMMAND again.
    const auto saved = current;
    current = {message, wParam, lParam};
    LRESULT result;
    try {
        result = QxWndAccess::Dispatch(*pWnd, message, wParam, lParam);
    } catch (...) {
        current = saved;
        throw;
    }
    current = saved;
    // Runs after dispatch, so the previous procedure still receives WM_NCDESTROY with a valid
    // m_hWnd. PostNcDestroy comes last because the object may be gone afterwards; only the local
    // result is used from there on.
    if (message == WM_NCDESTROY) {
        // The window is gone: unbind before the object may delete itself.
        UnmapPermanent(hWnd);
        pWnd->m_hWnd = nullptr;
        QxWndAccess::Super(*pWnd) = nullptr;
        QxWndAccess::NcDestroyed(*pWnd);
    }
    return result;
}

} // namespace qx::mfc

using namespace qx::mfc;

// An owned live window is destroyed, a subclassed one that is not owned gets its procedure back,
// and a merely attached one is forgotten.
CWnd::~CWnd()
{
    if (!m_hWnd)
        return;
    if (m_bOwnsWindow && IsWindow(m_hWnd)) {
        // Destroying runs WM_NCDESTROY through CWndProc, which unbinds us; the
        // object is half destroyed by now, so no virtual may run.
        HWND hwnd = m_hWnd;
        if (m_pfnSuper)
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        UnmapPermanent(hwnd);
        m_hWnd = nullptr;
        ::DestroyWindow(hwnd);
        return;
    }
    if (m_pfnSuper)
        UnsubclassWindow();
    else
        Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    // The lock covers the lookup only; it does not keep the returned object alive.
    std::lock_guard lock(g_permanentLock);
    auto it = Permanent().find(hWnd);
    return it == Permanent().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd))
        return p;
    auto& map = t_temporaries.map;
    // The purge must come before the slot is created: PurgeTemporaries dereferences every entry,
    // and a new slot is still null. Temporaries of live windows stay, so the map can grow beyond
    // the limit.
    if (map.size() > kPurgeAbove)
        PurgeTemporaries();
    auto& slot = map[hWnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hWnd;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND hWndNew)
{
    // Keeps the binding one to one: neither an object that has a window nor a window that has an
    // object can be bound again.
    if (m_hWnd || !hWndNew || !IsWindow(hWndNew) || FromHandlePermanent(hWndNew))
        return FALSE;
    m_hWnd = hWndNew;
    MapPermanent(hWndNew, this);
    return TRUE;
}

// Leaves the window and its procedure alone. A subclassed window goes through UnsubclassWindow
// instead, which restores the procedure first.
HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    if (hwnd)
        UnmapPermanent(hwnd);
    m_hWnd = nullptr;
    m_bOwnsWindow = false;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    // Binding comes before the procedure is swapped, so that the first message to reach CWndProc
    // already finds its object.
    if (!Attach(hWnd))
        return FALSE;
    const LONG_PTR old = SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndProc));
    if (!old) {
        Detach();
        return FALSE;
    }
    m_pfnSuper = reinterpret_cast<WNDPROC>(old);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    if (!pParent || !pParent->m_hWnd)
        return FALSE;
    HWND hwnd = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return hwnd ? SubclassWindow(hwnd) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    // A merely attached window gives null here and stays attached.
    if (!m_hWnd || !m_pfnSuper)
        return nullptr;
    SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

void CWnd::SetWindowText(LPCSTR lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }

void CWnd::GetWindowText(CString& rString) const
{
    const int len = ::GetWindowTextLengthA(m_hWnd);
    LPSTR buf = rString.GetBuffer(len);
    ::GetWindowTextA(m_hWnd, buf, len + 1);
    // Without an argument the length is taken from the terminator, which stays right if the text
    // is shorter than first measured. For "abc", len is 3 and the copy is allowed 4 characters.
    rString.ReleaseBuffer();
}

int CWnd::GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const
{
    return ::GetWindowTextA(m_hWnd, lpszStringBuf, nMaxCount);
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }

void CWnd::SetDlgItemText(int nID, LPCSTR lpszString) { ::SetWindowTextA(::GetDlgItem(m_hWnd, nID), lpszString); }

// Returns 0 with an empty string both for a missing control and for one without text.
int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    rString.Empty();
    HWND hwnd = ::GetDlgItem(m_hWnd, nID);
    if (!hwnd)
        return 0;
    const int len = ::GetWindowTextLengthA(hwnd);
    LPSTR buf = rString.GetBuffer(len);
    ::GetWindowTextA(hwnd, buf, len + 1);
    rString.ReleaseBuffer();
    return rString.GetLength();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_hWnd ? ::SendMessageA(m_hWnd, message, wParam, lParam) : 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    HWND hwnd = m_hWnd;
    const BOOL ok = ::DestroyWindow(hwnd);
    // Not subclassed: no WM_NCDESTROY came through CWndProc to unbind us.
    if (ok && m_hWnd == hwnd)
        Detach();
    return ok;
}

int CWnd::MessageBox(LPCSTR lpszText, LPCSTR lpszCaption, UINT nType)
{
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption ? lpszCaption : AppName(), nType);
}

// A command that OnCommand accepts stops here with 0 and never reaches the previous procedure;
// everything else goes on to Default.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && OnCommand(wParam, lParam))
        return 0;
    return Default();
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }

// Forwards the message recorded by CWndProc, not the arguments of WindowProc. An override that
// changes wParam before calling the base class does not change what the previous procedure sees.
LRESULT CWnd::Default()
{
    if (m_pfnSuper)
        return CallWindowProcA(m_pfnSuper, m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
    return DefWindowProcA(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::DoDataExchange(CDataExchange*) { }
