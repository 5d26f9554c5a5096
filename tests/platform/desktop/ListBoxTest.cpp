// The list box is a window: raw LB_* messages to it behave as on the
// platform, and CListBox is a thin layer over them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StdinGuard.h"
#include "TestResources.h"

namespace {

// Runs body on the live dialog inside OnInitDialog; the dialog then ends
// (nobody is there to see it).
struct CProbe : CDialog {
    // The body is stored by value and called from OnInitDialog after the base call, when the
    // dialog's controls exist as windows.
    explicit CProbe(std::function<void(CProbe&)> body)
        : CDialog(kQualityDialog)
        , m_body(std::move(body))
    {
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_body(*this);
        return TRUE;
    }
    std::function<void(CProbe&)> m_body;
};

// Enters the module's state, opens the probe dialog and expects it to end with IDCANCEL. The ran
// flag catches a dialog that was not built, in which case the checks in the body would be skipped
// without notice. A failed ASSERT leaves the body alone, so ran is still set after it.
void RunProbe(std::function<void(CProbe&)> body)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    StdinGuard noTerminal;
    bool ran = false;
    CProbe probe([&](CProbe& p) {
        body(p);
        ran = true;
    });
    EXPECT_EQ(probe.DoModal(), IDCANCEL);
    EXPECT_TRUE(ran);
}

// LB_GETTEXT returns the length without the terminating null and does not learn the buffer's size,
// so lines read through here must be at most 255 bytes long. An index out of range gives "<err>",
// which a test can compare like any other text.
std::string Text(HWND list, int index)
{
    char buffer[256] = {};
    const LRESULT n = SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return n == LB_ERR ? "<err>" : std::string(buffer, static_cast<size_t>(n));
}

// w is signed so that a row can say -1, which reaches the list as a WPARAM with all bits set.
LRESULT Send(HWND h, UINT msg, INT_PTR w, const char* text = nullptr)
{
    return SendMessageA(h, msg, static_cast<WPARAM>(w), reinterpret_cast<LPARAM>(text));
}

} // namespace

TEST(ListBox, RawMessagesFollowThePlatform)
{
    RunProbe([](CProbe& dialog) {
        HWND list = GetDlgItem(dialog.m_hWnd, kQualityList);
        ASSERT_NE(list, nullptr);
        // The steps act on one list in turn, so each expected value depends on the rows before it.
        struct Step {
            UINT msg;
            INT_PTR w;
            const char* text;
            LRESULT expect;
        };
        const Step steps[] = {
            {LB_GETCOUNT, 0, nullptr, 0},
            {LB_GETCURSEL, 0, nullptr, LB_ERR},
            {LB_SETCURSEL, 0, nullptr, LB_ERR}, // nothing to select
            {LB_ADDSTRING, 0, "b", 0},
            {LB_ADDSTRING, 0, "a", 1}, // unsorted: appended
            {LB_INSERTSTRING, 0, "first", 0},
            {LB_INSERTSTRING, -1, "last", 3},
            {LB_INSERTSTRING, 9, "beyond", LB_ERR},
            {LB_GETCOUNT, 0, nullptr, 4},
            {LB_SETCURSEL, 2, nullptr, 2},
            {LB_SETCURSEL, 4, nullptr, LB_ERR}, // out of range keeps the selection
            {LB_GETCURSEL, 0, nullptr, 2},
            {LB_GETTEXTLEN, 0, nullptr, 5},
            {LB_GETTEXTLEN, 4, nullptr, LB_ERR},
            {LB_FINDSTRINGEXACT, -1, "LAST", 3}, // ASCII case does not matter
            {LB_FINDSTRINGEXACT, 3, "first", 0}, // wraps round
            {LB_FINDSTRINGEXACT, -1, "las", LB_ERR}, // exact, not a prefix
            {LB_DELETESTRING, 0, nullptr, 3}, // selection moves with its line
            {LB_GETCURSEL, 0, nullptr, 1},
            {LB_DELETESTRING, 1, nullptr, 2}, // the selected line goes: no selection
            {LB_GETCURSEL, 0, nullptr, LB_ERR},
            {LB_DELETESTRING, 7, nullptr, LB_ERR},
            {LB_SETCURSEL, 1, nullptr, 1},
            {LB_SETCURSEL, -1, nullptr, LB_ERR}, // clears, and still answers LB_ERR
            {LB_GETCURSEL, 0, nullptr, LB_ERR},
        };
        for (size_t i = 0; i < std::size(steps); ++i) {
            // Names the row in a failure, since all rows share one EXPECT.
            SCOPED_TRACE(i);
            EXPECT_EQ(Send(list, steps[i].msg, steps[i].w, steps[i].text), steps[i].expect);
        }
        EXPECT_EQ(Text(list, 0), "b");
        EXPECT_EQ(Text(list, 1), "last");
        EXPECT_EQ(Text(list, 2), "<err>");
        EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 0, 0), LB_ERR); // no buffer
        EXPECT_EQ(SendMessageA(list, LB_SETITEMDATA, 1, 77), LB_OKAY);
        EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 1, 0), 77);
        EXPECT_EQ(Send(list, LB_RESETCONTENT, 0), 0);
        EXPECT_EQ(Send(list, LB_GETCOUNT, 0), 0);
    });
}

TEST(ListBox, CListBoxOverTheSameWindow)
{
    RunProbe([](CProbe& dialog) {
        CListBox box;
        // An object without a window answers with the list box's own error value, so callers need
        // no separate check.
        EXPECT_EQ(box.GetCurSel(), LB_ERR); // not bound yet
        EXPECT_EQ(box.AddString("x"), LB_ERR);
        ASSERT_TRUE(box.SubclassDlgItem(kQualityList, &dialog));
        EXPECT_FALSE(CListBox().SubclassDlgItem(kQualityList, &dialog)); // one object per window
        // The permanent map leads from the window back to this very object, not to a temporary
        // wrapper.
        EXPECT_EQ(CWnd::FromHandlePermanent(box.m_hWnd), &box);
        // Much wider than the control, to show that the list keeps and returns the whole text.
        const std::string longLine(200, 'w');
        EXPECT_EQ(box.AddString("Stereo 44 kHz - 128 kbps"), 0);
        EXPECT_EQ(box.AddString(longLine.c_str()), 1);
        EXPECT_EQ(box.AddString(""), 2);
        EXPECT_EQ(box.GetCount(), 3);
        EXPECT_EQ(box.SetCurSel(1), 1);
        CString text;
        box.GetText(box.GetCurSel(), text);
        EXPECT_EQ(text.str(), longLine);
        // "Stereo 44 kHz - 128 kbps" has 24 characters; the terminating null is not counted.
        EXPECT_EQ(box.GetTextLen(0), 24);
        box.GetText(2, text);
        EXPECT_TRUE(text.IsEmpty());
        box.GetText(5, text);
        EXPECT_TRUE(text.IsEmpty());
        EXPECT_EQ(box.FindStringExact(-1, "stereo 44 khz - 128 kbps"), 0);
        // The raw window sees what the object did.
        EXPECT_EQ(SendMessageA(box.m_hWnd, LB_GETCURSEL, 0, 0), 1);
        box.ResetContent();
        EXPECT_EQ(box.GetCount(), 0);
        EXPECT_EQ(box.GetCurSel(), LB_ERR);
    });
}

TEST(ListBox, SortedListInsertsInOrder)
{
    static constexpr QxDlgControl kControls[] = {QxListBox(5, 0, 0, 40, 40, LBS_SORT | WS_BORDER)};
    static constexpr QxDlgTemplate kDialogs[] = {{1, "Sorted", 0, 0, 50, 50, kQxModalDialogStyle, "", 8, kControls}};
    static constexpr QxResourceTable kTable = {kDialogs, {}, {}};
    // A module state of the test's own, so that dialog id 1 is looked up in kDialogs and not among
    // the test program's resources. It holds the address of kTable, which static storage keeps
    // valid.
    static AFX_MODULE_STATE sortedModule = {"sorted", &kTable, nullptr, nullptr};
    AFX_MANAGE_STATE(&sortedModule);
    StdinGuard noTerminal;
    struct CSorted : CDialog {
        CSorted()
            : CDialog(1)
        {
        }
        BOOL OnInitDialog() override
        {
            // The list is used through its raw handle, so this dialog needs no bound CListBox.
            HWND list = ::GetDlgItem(m_hWnd, 5);
            // Added out of order, with two spellings that differ only in case. They must end up
            // next to each other, "Alpha" first, which is also the order in which they are added.
            for (const char* s : {"delta", "Alpha", "charlie", "bravo", "alpha"})
                SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
            // Collected here because the list is gone once DoModal returns. Each line gets a space
            // after it, hence the one at the end of the expected string.
            for (int i = 0; i < 5; ++i)
                lines += Text(list, i) + " ";
            return TRUE;
        }
        std::string lines;
    } dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.lines, "Alpha alpha bravo charlie delta ");
}

TEST(ListBox, IsAWindowClassOfItsOwnWithoutAnyDialog)
{
    // With no parent, no dialog will destroy this window, so the test does so itself.
    HWND list = CreateWindowExA(0, "listbox", "", LBS_SORT, 0, 0, 40, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Send(list, LB_ADDSTRING, 0, "b"), 0);
    EXPECT_EQ(Send(list, LB_ADDSTRING, 0, "a"), 0); // sorted: before "b"
    EXPECT_EQ(Text(list, 1), "b");
    CListBox box;
    ASSERT_TRUE(box.Attach(list));
    EXPECT_EQ(box.GetCount(), 2);
    // Gives the window back before box goes out of scope, so that the DestroyWindow below is the
    // one that ends it.
    box.Detach();
    EXPECT_TRUE(DestroyWindow(list));
    EXPECT_EQ(Send(list, LB_GETCOUNT, 0), 0); // a window that is gone answers nothing
}
