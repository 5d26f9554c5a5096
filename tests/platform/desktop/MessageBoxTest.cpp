// Message boxes: what automation sees of them (owner, caption, text, icon,
// buttons), how they answer, and what they do with nobody to see them.
#include <gtest/gtest.h>

#include <optional>

#include "StdinGuard.h"
#include "TempPrefix.h"
#include "TestResources.h"
#include "desktop/automation.h"

using namespace qx::desktop;

namespace {

// Opens message boxes under an automation callback, and once with nobody to see them, and checks
// both what is reported and what is returned. The callback runs inside MessageBoxA or
// AfxMessageBox and must press a button or close the box; the call then returns the id of the
// answer. Views are stored by value and compared after the boxes have closed. This text has a line
// break, which must survive both in the view and on standard error.
const char kConfigText[] = "No Config avaliable!\nEnjoy yourself!";

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Makes a window that is never shown; the caller destroys it. A second call finds the class
// already registered, and that failure does no harm.
HWND MakeWindow()
{
    WNDCLASSA wc {};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = "MessageBoxTestOwner";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "MessageBoxTestOwner", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

TEST(MessageBox, AutomationSeesOwnerCaptionTextAndIcon)
{
    HWND owner = MakeWindow();
    ASSERT_NE(owner, nullptr);
    std::vector<DialogView> seen;
    CallbackAutomation watcher([&](Session& s) {
        seen.push_back(s.View());
        EXPECT_TRUE(PressDefault(s));
    });
    ScopedAutomation scope(watcher);
    EXPECT_EQ(MessageBoxA(nullptr, kConfigText, "Quenlix", MB_OK | MB_ICONINFORMATION), IDOK);
    // MB_OK is 0, so leaving it out still gives a lone OK button.
    EXPECT_EQ(MessageBoxA(owner, "Wave to WMA Converter", "Quenlix", MB_ICONINFORMATION), IDOK);
    {
        // The two calls below take their caption from the module, and the second also its text by
        // string id, so both need this state. MessageBoxA above is given everything directly.
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        EXPECT_EQ(AfxMessageBox("plain"), IDOK);
        EXPECT_EQ(AfxMessageBox(kHelloString, MB_ICONWARNING), IDOK);
    }
    DestroyWindow(owner);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, DialogKind::MessageBox);
    EXPECT_EQ(seen[0].owner, 0u);
    EXPECT_EQ(seen[0].caption, "Quenlix");
    EXPECT_EQ(seen[0].text, kConfigText);
    EXPECT_EQ(seen[0].icon, MessageIcon::Information);
    EXPECT_EQ(seen[0].type, static_cast<unsigned>(MB_OK | MB_ICONINFORMATION));
    ASSERT_NE(seen[0].DefaultButton(), nullptr);
    EXPECT_EQ(seen[0].DefaultButton()->id, IDOK);
    EXPECT_EQ(seen[1].owner, reinterpret_cast<std::uintptr_t>(owner));
    EXPECT_EQ(seen[1].text, "Wave to WMA Converter");
    // AfxMessageBox: no owner, the current module's name as caption.
    EXPECT_EQ(seen[2].owner, 0u);
    EXPECT_EQ(seen[2].module, "dialogs_test");
    EXPECT_EQ(seen[2].caption, "dialogs_test");
    EXPECT_EQ(seen[2].icon, MessageIcon::None);
    EXPECT_EQ(seen[3].text, "Hello from the test module");
    EXPECT_EQ(seen[3].icon, MessageIcon::Warning);
}

TEST(MessageBox, ButtonsAndEscapeAnswerAsOnThePlatform)
{
    struct Case {
        UINT type;
        int press; // what is pressed first
        bool accepted; // whether that press is taken
        int result;
    };
    const Case cases[] = {
        {MB_OK, IDCANCEL, true, IDOK}, // Esc on a lone OK is OK
        {MB_OKCANCEL, IDCANCEL, true, IDCANCEL},
        {MB_OKCANCEL, IDOK, true, IDOK},
        {MB_YESNO, IDCANCEL, false, IDNO}, // a yes/no question must be answered
        {MB_YESNO, IDYES, true, IDYES},
        {MB_OK, IDYES, false, IDOK},
        {MB_YESNO | 0x100 /* second button is the default */, 0, true, IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.press);
        CallbackAutomation driver([&](Session& s) {
            // A press of 0 in a row means the default button, which is how the row with 0x100
            // shows that No is the default.
            EXPECT_EQ(c.press ? s.Press(c.press) : PressDefault(s), c.accepted);
            // A refused press leaves the box open, so the expected button is pressed to end it.
            // For MB_YESNO with IDCANCEL the first press is refused and IDNO then gives the
            // result.
            if (!s.Ended())
                s.Press(c.result);
        });
        ScopedAutomation scope(driver);
        EXPECT_EQ(MessageBoxA(nullptr, "?", "Choice", c.type), c.result);
    }
}

TEST(MessageBox, WithNobodyToSeeItGoesToStandardError)
{
    StdinGuard noTerminal;
    const std::string path = qxtest::TempDir() + "/stderr.txt";
    int result = 0;
    {
        // The block ends the capture before the file is read below.
        StderrCapture capture(path.c_str());
        result = MessageBoxA(nullptr, kConfigText, "Quenlix", MB_OK | MB_ICONINFORMATION);
    }
    EXPECT_EQ(result, IDOK);
    // Caption, colon and space, then the text with its own line break, and one newline at the end.
    EXPECT_EQ(qxtest::ReadFile(path), "Quenlix: No Config avaliable!\nEnjoy yourself!\n");
}

TEST(MessageBox, InvalidOwnerFails)
{
    HWND gone = MakeWindow();
    // The handle's value is kept although its window is gone, which makes it an owner that is not
    // null and yet invalid.
    DestroyWindow(gone);
    int opened = 0;
    CallbackAutomation counter([&](Session& s) {
        ++opened;
        s.Close(IDOK);
    });
    ScopedAutomation scope(counter);
    // Cleared so that the error read below must come from this call.
    SetLastError(0);
    // 0 is the failure result and no button's id. The counter shows that no box was opened on the
    // way.
    EXPECT_EQ(MessageBoxA(gone, "text", "caption", MB_OK), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(opened, 0);
}
