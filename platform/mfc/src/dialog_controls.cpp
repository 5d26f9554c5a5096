// The window classes a dialog is made of: the dialog frame, push buttons and
// group boxes ("BUTTON"), static texts and icons ("STATIC") and list boxes
// ("LISTBOX", over the LB_* messages).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "windowing.h"

namespace qx::mfc {

namespace {

LRESULT CALLBACK ButtonProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == BM_CLICK) {
        // A click tells the parent, as the platform's buttons do.
        const int id = ::GetDlgCtrlID(hWnd);
        ::SendMessageA(::GetParent(hWnd), WM_COMMAND, MAKELONG(id, BN_CLICKED), reinterpret_cast<LPARAM>(hWnd));
        return 0;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// A list box's lines, kept in the window's extra bytes from WM_NCCREATE to
// WM_NCDESTROY. Only the owner thread touches it (all its messages run there).
struct ListState {
    struct Item {
        std::string text;
        DWORD_PTR data = 0;
    };
    std::vector<Item> items;
    int selection = LB_ERR;
    DWORD style = 0;
};

ListState* StateOf(HWND hWnd) { return reinterpret_cast<ListState*>(GetWindowLongPtrA(hWnd, 0)); }

bool LessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    });
}

bool EqualNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

LRESULT ListMessage(ListState& s, UINT message, WPARAM wParam, LPARAM lParam)
{
    const int count = static_cast<int>(s.items.size());
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    const bool inRange = index >= 0 && index < count;
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        const char* text = reinterpret_cast<const char*>(lParam);
        ListState::Item item {text ? text : "", 0};
        int at = count;
        if (message == LB_INSERTSTRING) {
            if (index > count || index < -1)
                return LB_ERR;
            at = index == -1 ? count : index;
        } else if (s.style & LBS_SORT) {
            auto it = std::upper_bound(s.items.begin(), s.items.end(), item,
                [](const ListState::Item& a, const ListState::Item& b) { return LessNoCase(a.text, b.text); });
            at = static_cast<int>(it - s.items.begin());
        }
        s.items.insert(s.items.begin() + at, std::move(item));
        if (s.selection >= at)
            ++s.selection;
        return at;
    }
    case LB_DELETESTRING:
        if (!inRange)
            return LB_ERR;
        s.items.erase(s.items.begin() + index);
        if (s.selection == index)
            s.selection = LB_ERR;
        else if (s.selection > index)
            --s.selection;
        return static_cast<LRESULT>(s.items.size());
    case LB_RESETCONTENT:
        s.items.clear();
        s.selection = LB_ERR;
        return 0;
    case LB_SETCURSEL:
        // -1 clears the selection and still answers LB_ERR, as the platform does.
        if (index == -1) {
            s.selection = LB_ERR;
            return LB_ERR;
        }
        if (!inRange)
            return LB_ERR;
        s.selection = index;
        return index;
    case LB_GETCURSEL:
        return s.selection;
    case LB_GETSEL:
        return inRange ? (index == s.selection ? 1 : 0) : LB_ERR;
    case LB_SETSEL:
        return LB_ERR; // single-selection lists only
    case LB_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        if (!inRange || !buffer)
            return LB_ERR;
        const std::string& text = s.items[static_cast<size_t>(index)].text;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETTEXTLEN:
        return inRange ? static_cast<LRESULT>(s.items[static_cast<size_t>(index)].text.size()) : LB_ERR;
    case LB_GETCOUNT:
        return count;
    case LB_GETITEMDATA:
        return inRange ? static_cast<LRESULT>(s.items[static_cast<size_t>(index)].data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!inRange)
            return LB_ERR;
        s.items[static_cast<size_t>(index)].data = static_cast<DWORD_PTR>(lParam);
        return LB_OKAY;
    case LB_FINDSTRINGEXACT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        if (!text || count == 0)
            return LB_ERR;
        // Searches after the start line and wraps round to it.
        const int start = index >= 0 && index < count ? index + 1 : 0;
        for (int k = 0; k < count; ++k) {
            const int i = (start + k) % count;
            if (EqualNoCase(s.items[static_cast<size_t>(i)].text, text))
                return i;
        }
        return LB_ERR;
    }
    default:
        return LB_ERR;
    }
}

LRESULT CALLBACK ListBoxProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        auto* state = new (std::nothrow) ListState();
        if (!state)
            return FALSE;
        state->style = static_cast<DWORD>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->style);
        SetWindowLongPtrA(hWnd, 0, reinterpret_cast<LONG_PTR>(state));
        return DefWindowProcA(hWnd, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        delete StateOf(hWnd);
        SetWindowLongPtrA(hWnd, 0, 0);
        return DefWindowProcA(hWnd, message, wParam, lParam);
    default:
        break;
    }
    // The list-box messages are 0x0180 to 0x01AF.
    if (message < LB_ADDSTRING || message >= 0x01B0)
        return DefWindowProcA(hWnd, message, wParam, lParam);
    ListState* state = StateOf(hWnd);
    if (!state)
        return LB_ERR;
    try {
        return ListMessage(*state, message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        return LB_ERRSPACE;
    }
}

LRESULT CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The CDialog's WindowProc handles what matters; closing is its to decide.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

void Register(const char* name, WNDPROC proc, int extra)
{
    WNDCLASSA wc {};
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.lpszClassName = name;
    // Already there (registered by someone else first) is fine.
    RegisterClassA(&wc);
}

} // namespace

// The controls' classes exist once the library is loaded, as the platform's
// own do, so CreateWindowExA(0, "LISTBOX", ...) works before any dialog.
[[maybe_unused]] const bool g_classesRegistered = (RegisterDialogClasses(), true);

void RegisterDialogClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Register(kDialogClass, &DialogProc, 0);
        Register(QX_CLASS_BUTTON, &ButtonProc, 0);
        Register(QX_CLASS_STATIC, &DefWindowProcA, 0);
        Register(QX_CLASS_LISTBOX, &ListBoxProc, static_cast<int>(sizeof(void*))); // the ListState pointer
    });
}

} // namespace qx::mfc
