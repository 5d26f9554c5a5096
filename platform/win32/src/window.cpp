// Window classes and windows.
//
// A window belongs to the thread that created it; only that thread may
// destroy it. HWND values count up and are never reused, so a stale HWND is
// reliably invalid. The window table and the class table are guarded by
// SchedLock; window procedures run with it released.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "scheduler.h"
#include "win32/user32.h"

namespace qx::win32 {
namespace {

// Shared by the class table and by each window made from it.
struct WndClass {
    std::string name;
    UINT atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    // Goes up in CreateWindowExA and down in Unlink. UnregisterClassA refuses while it is above 0.
    int windows = 0;
};

// The table owns the window. Relatives are kept as HWND values and looked up when needed, so a
// window that is gone is simply not found.
struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WndClass> cls;
    // Starts as the class's procedure. SetWindowLongPtrA can replace it for this window alone.
    WNDPROC proc = nullptr;
    // Decides who may destroy the window, and whose sent queue Unlink searches.
    std::shared_ptr<ThreadCtx> owner;
    HWND parent = nullptr;
    std::vector<HWND> children; // creation order
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    HINSTANCE hInstance = nullptr;
    std::string text;
    // cbWndExtra bytes, zero at first, reached by index through ExtraSlot.
    std::vector<unsigned char> extra;
    // Set once by SendDestroy and never cleared, so a DestroyWindow call from inside a handler
    // does not start a second round.
    bool destroying = false;
};

// Orders class names without regard to ASCII case, so "Edit" and "EDIT" are one key in the class
// table.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(x) < lower(y);
        });
    }
};

struct Tables {
    std::uintptr_t nextHwnd = 0x20000;
    UINT nextAtom = 0xC000;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
    std::map<std::string, std::shared_ptr<WndClass>, CaseLess> classes;
};

Tables& T()
{
    // Never deleted, because threads that end during process exit still release their windows
    // through it.
    static auto* tables = new Tables;
    return *tables;
}

// A name pointer below 0x10000 is really a class atom and must not be read as text. Null passes
// this test as well, so FindClass checks for it first.
bool IsAtom(LPCSTR name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

std::shared_ptr<WndClass> FindClass(LPCSTR name)
{
    if (!name)
        return nullptr;
    if (IsAtom(name)) {
        const auto atom = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
        // The table is sorted by name, so finding an atom means walking through it.
        for (auto& [key, cls] : T().classes)
            if (cls->atom == atom)
                return cls;
        return nullptr;
    }
    auto it = T().classes.find(name);
    return it == T().classes.end() ? nullptr : it->second;
}

std::shared_ptr<Window> Find(HWND hwnd)
{
    auto it = T().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == T().windows.end() ? nullptr : it->second;
}

// The window, or null with ERROR_INVALID_WINDOW_HANDLE. Caller holds SchedLock.
std::shared_ptr<Window> FindOrFail(HWND hwnd)
{
    auto w = Find(hwnd);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Takes the window out of the tables and releases senders still waiting
// on it. Caller holds SchedLock.
void Unlink(Window& w)
{
    if (auto parent = Find(w.parent)) {
        auto& c = parent->children;
        c.erase(std::remove(c.begin(), c.end(), w.hwnd), c.end());
    }
    // Children still present, such as those of other threads, live on without a parent.
    for (HWND child : w.children)
        if (auto cw = Find(child))
            cw->parent = nullptr;
    if (w.owner) {
        auto& sent = w.owner->sent;
        for (auto it = sent.begin(); it != sent.end();) {
            if ((*it)->hwnd == w.hwnd) {
                // The waiting sender gets 0 as its answer instead of waiting for a window that
                // will never handle the message.
                CompleteSent(**it, 0);
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (w.cls)
        --w.cls->windows;
    T().windows.erase(reinterpret_cast<std::uintptr_t>(w.hwnd));
}

// Calls the window's current procedure; 0 when the window is gone.
LRESULT Call(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    WNDPROC proc = nullptr;
    {
        Lock lock(SchedLock());
        if (auto w = Find(hwnd))
            proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wp, lp) : 0;
}

// The children of hwnd that belong to the calling thread, in creation order.
std::vector<HWND> OwnChildren(HWND hwnd, const ThreadCtx& self)
{
    // A snapshot, because the procedures called while walking it may create or destroy children.
    // Children of other threads are left out, as only their owner may destroy them.
    std::vector<HWND> mine;
    Lock lock(SchedLock());
    if (auto w = Find(hwnd))
        for (HWND child : w->children)
            if (auto cw = Find(child); cw && cw->owner.get() == &self)
                mine.push_back(child);
    return mine;
}

void SendDestroy(HWND hwnd, const ThreadCtx& self)
{
    {
        Lock lock(SchedLock());
        auto w = Find(hwnd);
        if (!w || w->destroying)
            return;
        // Marked before the message goes out, so a handler that destroys the window again finds
        // the flag and stops.
        w->destroying = true;
    }
    Call(hwnd, WM_DESTROY, 0, 0);
    // The children are listed after the parent's handler has run, so those it destroyed itself are
    // not visited.
    for (HWND child : OwnChildren(hwnd, self))
        SendDestroy(child, self);
}

// Also called directly by CreateWindowExA when WM_NCCREATE is refused, so it cannot assume that
// WM_DESTROY was sent. For a window already gone it does nothing.
void Free(HWND hwnd, const ThreadCtx& self)
{
    for (HWND child : OwnChildren(hwnd, self))
        Free(child, self);
    Call(hwnd, WM_NCDESTROY, 0, 0);
    Lock lock(SchedLock());
    // Looked up again because the lock was free while the handler ran.
    if (auto w = Find(hwnd))
        Unlink(*w);
}

// Every window of the tree hears WM_DESTROY, parents before children, while
// all of it is still valid; then WM_NCDESTROY, children before parents, as
// each is freed.
void Destroy(HWND hwnd, const ThreadCtx& self)
{
    {
        Lock lock(SchedLock());
        auto w = Find(hwnd);
        // SendDestroy has the same test, but without this one a nested call would go on to Free
        // and remove the window while the outer call is still walking the tree. For a parent A
        // with children B and C the order is WM_DESTROY to A, B, C, then WM_NCDESTROY to B, C, A.
        if (!w || w->destroying)
            return;
    }
    SendDestroy(hwnd, self);
    Free(hwnd, self);
}

// Copies at most size-1 bytes of text and a NUL, never cutting a UTF-8
// sequence in half. Returns the bytes copied.
int CopyText(const std::string& text, char* out, std::size_t size)
{
    if (!out || size == 0)
        return 0;
    std::size_t n = std::min(text.size(), size - 1);
    // text[n] is the first byte left out. If it continues a sequence, n moves back to where that
    // sequence starts. "abc" plus a two-byte character with size 5 starts at n = 4, steps back to
    // 3 and copies "abc".
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}

// Sets or clears one style bit; TRUE when it was set before.
BOOL SetStyleBit(HWND hwnd, DWORD bit, bool on)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hwnd);
    if (!w)
        return FALSE;
    const BOOL was = (w->style & bit) ? TRUE : FALSE;
    w->style = on ? (w->style | bit) : (w->style & ~bit);
    return was;
}

// The window's extra bytes at index, or null (ERROR_INVALID_INDEX) when a
// LONG_PTR there would not fit.
unsigned char* ExtraSlot(Window& w, int index)
{
    constexpr DWORD kInvalidIndex = 1413;
    // The sign is tested first, as a negative index would become huge in the cast. With an 8-byte
    // LONG_PTR and 16 extra bytes, index 8 fits (8 + 8 = 16) and index 9 does not.
    if (index < 0 || static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w.extra.size()) {
        SetLastError(kInvalidIndex);
        return nullptr;
    }
    return w.extra.data() + index;
}

} // namespace

// Caller holds SchedLock. The result is a copy with its own reference to the owner, so it stays
// usable after the lock is released, even if the window goes away.
std::optional<WindowInfo> FindWindowLocked(HWND hwnd)
{
    auto w = Find(hwnd);
    if (!w)
        return std::nullopt;
    return WindowInfo {w->proc, w->owner};
}

// Runs from EndCtx, which holds SchedLock while the thread ends. No procedure is called, so these
// windows get neither WM_DESTROY nor WM_NCDESTROY.
void ReleaseThreadWindows(ThreadCtx& ctx)
{
    // Collected first, because Unlink erases from the table being walked. The copies also keep
    // each window alive through its own Unlink.
    std::vector<std::shared_ptr<Window>> mine;
    for (auto& [key, w] : T().windows)
        if (w->owner.get() == &ctx)
            mine.push_back(w);
    for (auto& w : mine)
        Unlink(*w);
}

} // namespace qx::win32

using namespace qx::win32;

extern "C" {

UINT WINAPI RegisterClassA(const WNDCLASSA* lpWndClass)
{
    // The order matters: null and atoms are ruled out before the first character of the name is
    // read.
    if (!lpWndClass || !lpWndClass->lpszClassName || IsAtom(lpWndClass->lpszClassName) || !*lpWndClass->lpszClassName
        || !lpWndClass->lpfnWndProc || lpWndClass->cbWndExtra < 0 || lpWndClass->cbClsExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Lock lock(SchedLock());
    // The lookup ignores case, so "edit" is refused once "Edit" exists. The lock is held until the
    // new class is in the table, so no other thread can add the name in between.
    if (FindClass(lpWndClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WndClass>();
    cls->name = lpWndClass->lpszClassName;
    cls->atom = T().nextAtom++;
    cls->style = lpWndClass->style;
    cls->proc = lpWndClass->lpfnWndProc;
    cls->cbWndExtra = lpWndClass->cbWndExtra;
    cls->hInstance = lpWndClass->hInstance;
    T().classes.emplace(cls->name, cls);
    return cls->atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE /*hInstance*/)
{
    constexpr DWORD kClassHasWindows = 1412;
    Lock lock(SchedLock());
    auto cls = FindClass(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class stays registered until its last window has been unlinked.
    if (cls->windows > 0) {
        SetLastError(kClassHasWindows);
        return FALSE;
    }
    // cls still holds a reference, so the name passed as the key stays valid while its entry is
    // erased.
    T().classes.erase(cls->name);
    return TRUE;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
    int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    // Fetched before the lock below, because the first call on a thread takes SchedLock itself.
    std::shared_ptr<ThreadCtx> self = CurrentCtxShared();
    HWND hwnd = nullptr;
    {
        // The window is complete and in the table before any message is sent, so its procedure can
        // already use the HWND. The lock ends with this block because the messages must go out
        // without it.
        Lock lock(SchedLock());
        auto cls = FindClass(lpClassName);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // HWND_MESSAGE is stored as no parent, but the procedure still sees the original value in
        // the CREATESTRUCTA.
        HWND parent = hWndParent == HWND_MESSAGE ? nullptr : hWndParent;
        std::shared_ptr<Window> parentWindow;
        if (parent && !(parentWindow = FindOrFail(parent)))
            return nullptr;
        auto w = std::make_shared<Window>();
        // Handles go up in steps of 4: 0x20000, 0x20004 and so on.
        hwnd = reinterpret_cast<HWND>(T().nextHwnd);
        T().nextHwnd += 4;
        w->hwnd = hwnd;
        w->cls = cls;
        w->proc = cls->proc;
        w->owner = self;
        w->parent = parent;
        w->style = dwStyle;
        w->exStyle = dwExStyle;
        w->hInstance = hInstance;
        w->text = lpWindowName ? lpWindowName : "";
        w->extra.assign(static_cast<std::size_t>(cls->cbWndExtra), 0);
        // For a child window hMenu carries the control ID that GetDlgItem looks for. Other windows
        // keep ID 0.
        if (dwStyle & WS_CHILD)
            w->id = static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(hMenu));
        // Every window with a parent joins this list, with or without WS_CHILD, so destroying the
        // parent reaches it too if both belong to the same thread.
        if (parentWindow)
            parentWindow->children.push_back(hwnd);
        ++cls->windows;
        T().windows.emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(w));
    }

    // The structure lists height before width and y before x, the reverse of the parameters. It
    // lives on this stack, so a procedure may use the pointer only while handling the two messages
    // below.
    CREATESTRUCTA cs {lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
        lpWindowName, lpClassName, dwExStyle};
    const LPARAM lp = reinterpret_cast<LPARAM>(&cs);
    // A refused WM_NCCREATE means the window never fully existed: it hears
    // only WM_NCDESTROY. A refused WM_CREATE destroys it the usual way.
    if (!Call(hwnd, WM_NCCREATE, 0, lp)) {
        Free(hwnd, *self);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (Call(hwnd, WM_CREATE, 0, lp) == -1) {
        Destroy(hwnd, *self);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Lock lock(SchedLock());
    return Find(hwnd) ? hwnd : nullptr; // WM_CREATE may have destroyed it
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    // Must come before the lock, since a thread's first call takes SchedLock itself.
    ThreadCtx& self = CurrentCtx();
    {
        Lock lock(SchedLock());
        auto w = FindOrFail(hWnd);
        if (!w)
            return FALSE;
        // Destruction runs the window's procedure on the calling thread, so only the owner may
        // start it.
        if (w->owner.get() != &self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // Called after the lock is released, because Destroy takes it again. If the window is already
    // being destroyed, this does nothing and the result is still TRUE.
    Destroy(hWnd, self);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    Lock lock(SchedLock());
    return Find(hWnd) ? TRUE : FALSE;
}

// Each text case takes the lock within its own braces. WM_CLOSE must not hold it, because
// DestroyWindow locks for itself.
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_NCCREATE:
        // CreateWindowExA gives up on 0, so a procedure that passes WM_NCCREATE on to here lets
        // creation continue. WM_CREATE falls to the default 0, which is accepted because only -1
        // refuses.
        return TRUE;
    case WM_SETTEXT: {
        Lock lock(SchedLock());
        auto w = FindOrFail(hWnd);
        if (!w)
            return FALSE;
        const char* text = reinterpret_cast<const char*>(lParam);
        w->text = text ? text : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        Lock lock(SchedLock());
        auto w = FindOrFail(hWnd);
        // wParam is the buffer size with the NUL; the result does not count the NUL.
        return w ? CopyText(w->text, reinterpret_cast<char*>(lParam), static_cast<std::size_t>(wParam)) : 0;
    }
    case WM_GETTEXTLENGTH: {
        Lock lock(SchedLock());
        auto w = FindOrFail(hWnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    default:
        return 0;
    }
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Takes no lock, so a replacement procedure can hand messages on to the one it replaced.
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// Named values have negative indexes; from 0 up, nIndex is a byte offset into the extra bytes. A
// result of 0 may be a stored value or a failure, and only a failure sets the last error.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    if (!w)
        return 0;
    switch (nIndex) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_ID:
        return w->id;
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->hInstance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent);
    case GWL_STYLE:
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    default:
        break;
    }
    unsigned char* slot = ExtraSlot(*w, nIndex);
    LONG_PTR value = 0;
    // Copied bytewise because the offset need not be aligned for a LONG_PTR.
    if (slot)
        std::memcpy(&value, slot, sizeof value);
    return value;
}

// Returns the previous value, which a caller replacing the procedure needs for CallWindowProcA.
// GWLP_HWNDPARENT has no case here: its negative index reaches ExtraSlot and is refused.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    switch (nIndex) {
    case GWLP_WNDPROC:
        // Without a procedure, Call would answer every message with 0.
        if (!dwNewLong) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = dwNewLong;
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = dwNewLong;
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->hInstance);
        w->hInstance = reinterpret_cast<HINSTANCE>(dwNewLong);
        return old;
    case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(dwNewLong);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(dwNewLong);
        return old;
    default:
        break;
    }
    unsigned char* slot = ExtraSlot(*w, nIndex);
    if (!slot)
        return 0;
    std::memcpy(&old, slot, sizeof old);
    std::memcpy(slot, &dwNewLong, sizeof dwNewLong);
    return old;
}

HWND WINAPI GetParent(HWND hWnd)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    return w ? w->parent : nullptr;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    constexpr DWORD kControlIdNotFound = 1421;
    Lock lock(SchedLock());
    auto w = FindOrFail(hDlg);
    if (!w)
        return nullptr;
    // Looks at direct children only. If several share an ID, the one created first is returned.
    for (HWND child : w->children)
        if (auto cw = Find(child); cw && cw->id == nIDDlgItem)
            return child;
    SetLastError(kControlIdNotFound);
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    return w ? static_cast<int>(w->id) : 0;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    if (!w)
        return nullptr;
    if (uCmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    // One field holds both parent and owner, and WS_CHILD tells which it is. A child window
    // therefore has no owner.
    if (uCmd == GW_OWNER)
        return (w->style & WS_CHILD) ? nullptr : w->parent;
    // Siblings: only child windows have a list of them here.
    auto parent = (w->style & WS_CHILD) ? Find(w->parent) : nullptr;
    if (!parent)
        return nullptr;
    // The list cannot be empty here: a window whose parent is still found is in that parent's
    // list, so front and back are valid. For children A, B, C, the next after B is C, and after C
    // there is none.
    const auto& c = parent->children;
    auto it = std::find(c.begin(), c.end(), hWnd);
    switch (uCmd) {
    case GW_HWNDFIRST:
        return c.front();
    case GW_HWNDLAST:
        return c.back();
    case GW_HWNDNEXT:
        return (it == c.end() || it + 1 == c.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == c.end() || it == c.begin()) ? nullptr : *(it - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount)
{
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    if (!w) {
        // The caller gets an empty string rather than old buffer contents.
        lpClassName[0] = '\0';
        return 0;
    }
    // Gives the spelling used at registration, even if the window was created by atom or in
    // another case.
    return CopyText(w->cls->name, lpClassName, static_cast<std::size_t>(nMaxCount));
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text goes through the window's procedure, which may handle WM_SETTEXT in its own way. No
    // lock is held here, since that procedure may take it.
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (!lpString || nMaxCount <= 0)
        return 0;
    // Emptied first, so the buffer is a valid string even if the procedure writes nothing to it.
    lpString[0] = '\0';
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(
        SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthA(HWND hWnd)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    if (!w)
        return 0;
    if (lpdwProcessId)
        *lpdwProcessId = static_cast<DWORD>(getpid());
    // The thread is the one that created the window, whoever asks.
    return w->owner->id;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    // The bit means disabled, so the request is turned round.
    return SetStyleBit(hWnd, WS_DISABLED, !bEnable); // TRUE: it was disabled
}

BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    // Looks at this window's own bit only; a disabled parent makes no difference.
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    return SetStyleBit(hWnd, WS_VISIBLE, nCmdShow != SW_HIDE); // TRUE: it was visible
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    Lock lock(SchedLock());
    auto w = FindOrFail(hWnd);
    // Likewise only the window's own bit: a child of a hidden parent can still count as visible.
    return w && (w->style & WS_VISIBLE) ? TRUE : FALSE;
}

} // extern "C"
