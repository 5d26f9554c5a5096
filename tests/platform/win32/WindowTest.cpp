// Window classes, creation and destruction, window longs and window text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32/user32.h"

namespace {

// Every message the test procedure saw, as "<name>:<window tag>".
std::vector<std::string> g_trace;
// With g_trace, the link between TraceProc and the tests: this one and g_createName record what
// WM_CREATE carried, and the next two decide how the procedure answers. SetUp empties the trace
// and puts both answers back to accepting. No lock guards them, since a window's messages run on
// the thread that made it.
void* g_createParam = nullptr;
std::string g_createName;
LRESULT g_createResult = 0;
bool g_refuseNcCreate = false;

// The tag is the window's current text, so renaming a window changes its later trace entries: in
// WindowLongs "w" becomes "sub".
std::string Tag(HWND hwnd)
{
    char text[32] = {};
    // Not through GetWindowTextA: it would send WM_GETTEXT into this trace.
    DefWindowProcA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

LRESULT CALLBACK TraceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_NCCREATE:
        // The text is read before DefWindowProcA has seen this message, so the tests expect it to
        // be in place already by then.
        g_trace.push_back("nccreate:" + Tag(hwnd));
        // FALSE ends the creation; otherwise the default procedure gives the answer that lets it
        // go on.
        if (g_refuseNcCreate)
            return FALSE;
        break;
    case WM_CREATE: {
        g_trace.push_back("create:" + Tag(hwnd));
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
        g_createParam = cs->lpCreateParams;
        // A window may be made without a name, and a std::string cannot be built from a null
        // pointer.
        g_createName = cs->lpszName ? cs->lpszName : "";
        // 0 lets the creation go on and -1 refuses the window.
        return g_createResult;
    }
    case WM_DESTROY:
        // The suffix would spoil an exact comparison of the trace, so each expected "destroy:"
        // entry also checks that the handle was still valid at that moment.
        g_trace.push_back("destroy:" + Tag(hwnd) + (IsWindow(hwnd) ? "" : "(invalid)"));
        return 0;
    case WM_NCDESTROY:
        g_trace.push_back("ncdestroy:" + Tag(hwnd));
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA wc {};
        wc.lpfnWndProc = TraceProc;
        // Room for two slots in each window: Subclass keeps the former procedure in the first, and
        // WindowLongs stores a test value in the second.
        wc.cbWndExtra = 2 * sizeof(LONG_PTR);
        wc.lpszClassName = "QxTrace";
        atom_ = RegisterClassA(&wc);
        ASSERT_NE(atom_, 0u);
        g_trace.clear();
        g_createResult = 0;
        g_refuseNcCreate = false;
    }
    // The id travels in the menu argument, which is where CreateWindowExA takes a child window's
    // identifier from. Without a parent argument the window is message-only.
    static HWND Make(const char* tag, HWND parent = HWND_MESSAGE, DWORD style = 0, int id = 0, void* param = nullptr)
    {
        return CreateWindowExA(0, "QxTrace", tag, style, 0, 0, 10, 10, parent,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, param);
    }
    UINT atom_ = 0;
};

TEST_F(Windows, Classes)
{
    WNDCLASSA wc {};
    wc.lpfnWndProc = TraceProc;
    wc.lpszClassName = "qxTRACE"; // names compare without case
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&wc), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    wc.lpfnWndProc = nullptr;
    // A fresh name, so the refusal can come from the missing procedure and not from a class that
    // exists.
    wc.lpszClassName = "QxNoProc";
    EXPECT_EQ(RegisterClassA(&wc), 0u);

    SetLastError(0);
    EXPECT_EQ(CreateWindowExA(0, "QxMissing", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

    // By atom, as RegisterClassA returned it.
    LPCSTR byAtom = reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(atom_));
    HWND w = CreateWindowExA(0, byAtom, "a", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(UnregisterClassA("QxTrace", nullptr)); // still has a window
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("qxtrace", nullptr));
    EXPECT_FALSE(UnregisterClassA("QxTrace", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(Windows, CreationMessagesAndRefusal)
{
    int param = 0;
    HWND w = Make("w", HWND_MESSAGE, 0, 0, &param);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(g_trace, (std::vector<std::string> {"nccreate:w", "create:w"}));
    // The address of the local comes back unchanged through lpCreateParams.
    EXPECT_EQ(g_createParam, &param);
    EXPECT_EQ(g_createName, "w");
    EXPECT_EQ(GetParent(w), nullptr); // message-only windows have no parent
    DestroyWindow(w);

    // WM_CREATE answering -1 refuses the window, which is destroyed again;
    // a refused WM_NCCREATE leaves only WM_NCDESTROY to hear.
    g_trace.clear();
    g_createResult = -1;
    EXPECT_EQ(Make("x"), nullptr);
    EXPECT_EQ(g_trace, (std::vector<std::string> {"nccreate:x", "create:x", "destroy:x", "ncdestroy:x"}));
    g_trace.clear();
    // g_createResult is still -1 but plays no part, because a refused WM_NCCREATE ends the
    // creation before WM_CREATE is sent.
    g_refuseNcCreate = true;
    EXPECT_EQ(Make("y"), nullptr);
    EXPECT_EQ(g_trace, (std::vector<std::string> {"nccreate:y", "ncdestroy:y"}));
}

TEST_F(Windows, ChildrenAndDestructionOrder)
{
    // The tree is p with the children c1 and c2, and g below c1.
    HWND p = Make("p", nullptr, WS_POPUP);
    HWND c1 = Make("c1", p, WS_CHILD, 10);
    HWND c2 = Make("c2", p, WS_CHILD, 11);
    HWND g = Make("g", c1, WS_CHILD, 12);
    ASSERT_TRUE(p && c1 && c2 && g);
    EXPECT_EQ(GetDlgItem(p, 10), c1);
    EXPECT_EQ(GetDlgItem(p, 11), c2);
    EXPECT_EQ(GetDlgItem(p, 12), nullptr); // a grandchild is not a dialog item
    EXPECT_EQ(GetDlgItem(c1, 12), g);
    EXPECT_EQ(GetParent(c2), p);
    EXPECT_EQ(GetDlgCtrlID(c2), 11);
    EXPECT_EQ(GetWindowLongPtrA(c1, GWLP_ID), 10);
    // Siblings are expected in the order they were made: c1, then c2, then null.
    EXPECT_EQ(GetWindow(p, GW_CHILD), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(c2, GW_HWNDPREV), c1);
    EXPECT_EQ(GetWindow(g, GW_CHILD), nullptr);
    // Exactly enough for the seven letters of "QxTrace" and the NUL. With a size of 3 the name is
    // cut to two letters, and the result counts what was copied.
    char cls[8];
    EXPECT_EQ(GetClassNameA(c1, cls, sizeof cls), 7);
    EXPECT_STREQ(cls, "QxTrace");
    EXPECT_EQ(GetClassNameA(c1, cls, 3), 2);
    EXPECT_STREQ(cls, "Qx");

    g_trace.clear();
    ASSERT_TRUE(DestroyWindow(p));
    // The whole tree hears WM_DESTROY, parents first, while every window is
    // still valid; then WM_NCDESTROY, children first.
    const std::vector<std::string> order {"destroy:p", "destroy:c1", "destroy:g", "destroy:c2", "ncdestroy:g",
        "ncdestroy:c1", "ncdestroy:c2", "ncdestroy:p"};
    // Both passes go depth first, which is why g, below c1, comes before c2 in each of them.
    EXPECT_EQ(g_trace, order);
    for (HWND h : {p, c1, c2, g})
        EXPECT_FALSE(IsWindow(h));

    // A destroyed child leaves its parent's items.
    HWND q = Make("q", nullptr, WS_POPUP);
    HWND k = Make("k", q, WS_CHILD, 20);
    DestroyWindow(k);
    EXPECT_EQ(GetDlgItem(q, 20), nullptr);
    DestroyWindow(q);
}

// Answers WM_USER itself and passes other messages to the procedure saved in the window's first
// extra slot. The slot must be filled before the first message arrives, so the test stores the old
// procedure right after swapping in this one.
LRESULT CALLBACK Subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, 0));
    if (msg == WM_USER)
        return 1234;
    return CallWindowProcA(old, hwnd, msg, wp, lp);
}

TEST_F(Windows, WindowLongs)
{
    HWND w = Make("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 0);
    // Each set returns the value it replaces. This one needs more than 32 bits, so a store that
    // cut it to 32 would show in the next call.
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 0x1234567890), 0);
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, 7), 0x1234567890);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 7);

    // The class's extra bytes, one LONG_PTR per slot, then nothing.
    EXPECT_EQ(SetWindowLongPtrA(w, sizeof(LONG_PTR), -5), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, sizeof(LONG_PTR)), -5);
    // With 8-byte slots the extra bytes are 0 to 15. Offset 16 starts just past them, 9 would need
    // bytes 9 to 16, and -100 is a negative index that names no field.
    for (int bad : {static_cast<int>(2 * sizeof(LONG_PTR)), static_cast<int>(sizeof(LONG_PTR)) + 1, -100}) {
        // 0 is also a valid stored value, so the last error is what tells a bad index apart.
        SetLastError(0);
        EXPECT_EQ(GetWindowLongPtrA(w, bad), 0);
        EXPECT_NE(GetLastError(), 0u);
    }

    // Subclassing: the new procedure sees messages first and hands the rest on.
    auto old = SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(&TraceProc));
    SetWindowLongPtrA(w, 0, old);
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 1234);
    EXPECT_TRUE(SetWindowTextA(w, "sub"));
    g_trace.clear();
    DestroyWindow(w);
    // The entries show that Subclass handed the messages on to TraceProc.
    EXPECT_EQ(g_trace, (std::vector<std::string> {"destroy:sub", "ncdestroy:sub"}));

    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Windows, TextAndStates)
{
    HWND w = Make("start");
    char buf[64];
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "start");
    // The literal is split because a hex escape takes in as many hex digits as follow, and "bc"
    // would be read as part of \xb1.
    ASSERT_TRUE(SetWindowTextA(w,
        "a\xc3\xb1"
        "bc")); // "añbc" in UTF-8
    // The length counts bytes: one for a, two for ñ, and one each for b and c.
    EXPECT_EQ(GetWindowTextLengthA(w), 5);

    // A short buffer gets whole characters and a NUL, never half of one.
    struct {
        int size;
        const char* expect;
    } cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\xc3\xb1"},
        {6,
            "a\xc3\xb1"
            "bc"},
        {64,
            "a\xc3\xb1"
            "bc"}};
    // Size 3 leaves two bytes for text: a takes one and ñ needs two, so it is dropped whole. Size
    // 4 has room for both and the NUL, and 6 is an exact fit for the full five bytes.
    for (const auto& c : cases) {
        // Four spare '#' bytes follow the stated size, and the first of them must survive the
        // call.
        std::string out(static_cast<std::size_t>(c.size) + 4, '#');
        const int n = GetWindowTextA(w, out.data(), c.size);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect))) << c.size;
        EXPECT_STREQ(out.c_str(), c.expect) << c.size;
        EXPECT_EQ(out[static_cast<std::size_t>(c.size)], '#') << "written past the buffer";
    }
    EXPECT_EQ(GetWindowTextA(w, buf, 0), 0);
    ASSERT_TRUE(SetWindowTextA(w, nullptr));
    EXPECT_EQ(GetWindowTextLengthA(w), 0);

    EXPECT_FALSE(EnableWindow(w, FALSE)); // was enabled
    EXPECT_FALSE(IsWindowEnabled(w));
    // The result tells whether the window was disabled before the call, so it is now true.
    EXPECT_TRUE(EnableWindow(w, TRUE));
    EXPECT_TRUE(IsWindowEnabled(w));
    // The result is whether the window was visible before, not whether the call worked.
    EXPECT_FALSE(ShowWindow(w, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_TRUE(ShowWindow(w, SW_HIDE));

    // The default answer to WM_CLOSE destroys the window.
    SendMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 0);
    // buf was filled earlier in the test, so the empty string shows that a call on a destroyed
    // window still clears the caller's buffer.
    EXPECT_STREQ(buf, "");
}

TEST_F(Windows, TextOfAWindowOnAnotherThread)
{
    HWND w = Make("owner's");
    std::atomic<bool> done {false};
    std::string seen;
    std::thread reader([&] {
        char buf[32];
        GetWindowTextA(w, buf, sizeof buf);
        seen = buf;
        SetWindowTextA(w, "changed");
        done = true;
    });
    // The reader's calls wait until this thread answers them, so joining first would leave both
    // threads waiting for each other. The 10 ms limit lets the loop notice done when no message
    // comes.
    while (!done)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT); // handles the reader's sends
    reader.join();
    EXPECT_EQ(seen, "owner's");
    char buf[32];
    GetWindowTextA(w, buf, sizeof buf);
    EXPECT_STREQ(buf, "changed");
    DestroyWindow(w);
}

} // namespace
