// Modal dialogs: templates of the current module, data exchange, the list
// box through CListBox, automation seeing and driving the dialog, and the
// modal loop dispatching the thread's messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "StdinGuard.h"
#include "TestResources.h"
#include "desktop/automation.h"

using namespace qx::desktop;

namespace {

// Runs one small list dialog through the ways a modal dialog can open, be driven and end. Each
// test enters the module's state, usually installs a CallbackAutomation for its scope, calls
// DoModal, and then checks the result against flags and text the dialog recorded in its handlers.
// The callback runs while the dialog is open, on the thread that called DoModal, so it can look at
// the view, press buttons or pump messages. These lines fill the list, and tests compare the
// chosen text with them by index.
const char* const kLines[] = {"Mono 8 kHz - 5 kbps", "Stereo 44 kHz - 64 kbps", "Stereo 44 kHz - 128 kbps"};

class CQualityLikeDialog : public CDialog {
public:
    explicit CQualityLikeDialog(CWnd* pParent = nullptr)
        : CDialog(kQualityDialog, pParent)
    {
    }

    BOOL OnInitDialog() override
    {
        // The base call runs DoDataExchange, which binds m_list; the list calls below need that
        // binding.
        CDialog::OnInitDialog();
        initRan = true;
        // Emptied first, so that list indexes 0 to 2 match those of kLines.
        m_list.ResetContent();
        for (const char* line : kLines)
            m_list.AddString(line);
        // Preselecting from code does not count as a selection change: the case that presses OK at
        // once expects selChanges to be 0.
        m_list.SetCurSel(1);
        return TRUE;
    }
    void OnOK() override
    {
        okRan = true;
        // Read before the base OnOK ends the dialog, because the list is unbound once DoModal has
        // returned.
        m_list.GetText(m_list.GetCurSel(), chosen);
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        cancelRan = true;
        CDialog::OnCancel();
    }

    CListBox m_list;
    CString chosen;
    // These flags tell a pressed button from an end that bypasses the handlers: Close(42) gives
    // the result 42 and leaves both okRan and cancelRan false.
    bool initRan = false, okRan = false, cancelRan = false;
    int selChanges = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, kQualityList, m_list);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // The low word of wParam is the control's id and the high word its notification code. The
        // message is counted and then still passed on to the base class.
        if (LOWORD(wParam) == kQualityList && HIWORD(wParam) == LBN_SELCHANGE)
            ++selChanges;
        return CDialog::OnCommand(wParam, lParam);
    }
};

// A plain window on the calling thread: an owner for dialogs, and a target
// for messages from other threads.
LRESULT CALLBACK RecorderProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Doubling wParam gives an answer that shows this procedure handled the message: 21 comes back
    // as 42.
    if (message == WM_APP)
        return static_cast<LRESULT>(wParam) * 2;
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Owns one window that is never shown, from construction to destruction. Every instance registers
// the class again; a repeated registration fails and leaves the first in force, so its result is
// not looked at. Creation can fail as well, which is why users of this type assert that hwnd is
// not null.
struct TestWindow {
    TestWindow()
    {
        WNDCLASSA wc {};
        wc.lpfnWndProc = &RecorderProc;
        wc.lpszClassName = "DialogTestWindow";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(
            0, "DialogTestWindow", "owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    ~TestWindow() { DestroyWindow(hwnd); }
    HWND hwnd;
};

} // namespace

TEST(Dialog, AutomationSeesTheBuiltDialogWithItsListAndOwner)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    TestWindow owner;
    ASSERT_NE(owner.hwnd, nullptr);
    CWnd parent;
    ASSERT_TRUE(parent.Attach(owner.hwnd));

    std::optional<DialogView> seen;
    CallbackAutomation watcher([&](Session& s) {
        // The view is kept by value, so it can be checked after the dialog's windows are gone.
        seen = s.View();
        s.Close(IDCANCEL);
    });
    ScopedAutomation scope(watcher);
    CQualityLikeDialog dialog(&parent);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The window belongs to TestWindow. Without Detach, the CWnd destructor would destroy it too.
    parent.Detach();

    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, DialogKind::Dialog);
    EXPECT_EQ(seen->module, "dialogs_test");
    EXPECT_EQ(seen->templateId, kQualityDialog);
    EXPECT_EQ(seen->caption, "Wave to WMA Config");
    EXPECT_EQ(seen->owner, reinterpret_cast<std::uintptr_t>(owner.hwnd));
    ASSERT_EQ(seen->controls.size(), 5u);
    EXPECT_EQ(seen->controls[0].text, "OK");
    EXPECT_TRUE(seen->controls[0].isDefault);
    EXPECT_EQ(seen->controls[1].text, "Cancel");
    EXPECT_FALSE(seen->controls[1].isDefault);
    EXPECT_EQ(seen->controls[2].kind, ControlKind::GroupBox);
    EXPECT_EQ(seen->controls[3].text, "Select audio quality:");
    const ControlView* list = seen->Find(kQualityList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->kind, ControlKind::ListBox);
    EXPECT_EQ(list->lines, (std::vector<std::string> {kLines[0], kLines[1], kLines[2]}));
    EXPECT_EQ(list->selection, 1);
    // The dialog's windows are gone once DoModal returns.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_list.m_hWnd, nullptr);
}

TEST(Dialog, ActsRunTheDialogsHandlersAndGiveTheResult)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // One row holds what automation does, then the expected result of DoModal, the handlers that
    // must have run, the text OnOK copied and the number of selection changes.
    struct Case {
        const char* name;
        std::function<void(Session&)> act;
        INT_PTR result;
        bool ok, cancel;
        const char* chosen;
        int selChanges;
    };
    const Case cases[] = {
        {"select then OK",
            [](Session& s) {
                EXPECT_TRUE(s.SelectLine(kQualityList, 2));
                EXPECT_TRUE(s.Press(IDOK));
            },
            IDOK, true, false, kLines[2], 1},
        {"OK on the preselected line", [](Session& s) { EXPECT_TRUE(PressDefault(s)); }, IDOK, true, false, kLines[1],
            0},
        {"select by text then OK",
            [](Session& s) {
                EXPECT_TRUE(SelectLineText(s, kLines[0]));
                EXPECT_FALSE(SelectLineText(s, "no such line"));
                EXPECT_TRUE(s.Press(IDOK));
            },
            IDOK, true, false, kLines[0], 1},
        {"Cancel", [](Session& s) { EXPECT_TRUE(s.Press(IDCANCEL)); }, IDCANCEL, false, true, "", 0},
        {"close with a result, no handler", [](Session& s) { s.Close(42); }, 42, false, false, "", 0},
        {"bad acts change nothing, then Cancel",
            [](Session& s) {
                EXPECT_FALSE(s.SelectLine(kQualityList, 3));
                EXPECT_FALSE(s.SelectLine(999, 0));
                EXPECT_FALSE(s.Press(999));
                EXPECT_FALSE(s.Ended());
                EXPECT_EQ(s.View().Find(kQualityList)->selection, 1);
                EXPECT_TRUE(s.Press(IDCANCEL));
            },
            IDCANCEL, false, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackAutomation driver(c.act);
        ScopedAutomation scope(driver);
        CQualityLikeDialog dialog;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_TRUE(dialog.initRan);
        EXPECT_EQ(dialog.okRan, c.ok);
        EXPECT_EQ(dialog.cancelRan, c.cancel);
        EXPECT_STREQ(dialog.chosen, c.chosen);
        EXPECT_EQ(dialog.selChanges, c.selChanges);
    }
}

TEST(Dialog, MissingTemplateOrUnboundControlGivesMinusOne)
{
    struct CBadExchange : CDialog {
        CBadExchange()
            : CDialog(kQualityDialog)
        {
        }
        // Binding an id the template lacks makes the exchange fail, and with it the whole DoModal
        // call.
        void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 999, m_list); }
        CListBox m_list;
    };
    int opened = 0;
    // Would end any dialog with IDOK. That opened stays 0 shows that the three failures below
    // happen before automation is asked.
    CallbackAutomation counter([&](Session& s) {
        ++opened;
        s.Close(IDOK);
    });
    ScopedAutomation scope(counter);
    {
        // The guard lasts until the end of this block, so the dialog made after it is looked up
        // without the module's resources.
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        CDialog missing(kMissingDialog);
        EXPECT_EQ(missing.DoModal(), -1);
        CBadExchange bad;
        EXPECT_EQ(bad.DoModal(), -1);
        EXPECT_EQ(bad.m_list.m_hWnd, nullptr);
    }
    // The process's own state has no resources at all.
    CDialog outside(kQualityDialog);
    EXPECT_EQ(outside.DoModal(), -1);
    EXPECT_EQ(opened, 0);
}

TEST(Dialog, WithNobodyToShowItEndsAtOnceWithCancel)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    StdinGuard noTerminal;
    // An automation left registered would take the dialog over, and the test would then prove
    // nothing about the unattended case.
    ASSERT_EQ(GetAutomation(), nullptr);
    CQualityLikeDialog dialog;
    // The result is IDCANCEL although OnCancel does not run, as the cancelRan check below shows.
    // OnInitDialog does run, so a dialog can set itself up even when nobody sees it.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.initRan);
    EXPECT_FALSE(dialog.okRan);
    EXPECT_FALSE(dialog.cancelRan);
}

TEST(Dialog, WatcherThatLeavesItOpenDoesNotBlock)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    StdinGuard noTerminal;
    int opened = 0;
    // Returns without ending the dialog. DoModal must then finish by itself with IDCANCEL, after
    // calling this exactly once.
    CallbackAutomation watcher([&](Session&) { ++opened; });
    ScopedAutomation scope(watcher);
    CQualityLikeDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(opened, 1);
}

TEST(Dialog, ModalLoopDispatchesMessagesFromOtherThreads)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    TestWindow target;
    ASSERT_NE(target.hwnd, nullptr);
    std::atomic<bool> sent {false};
    // Written by the sender and read after join, so it can be a plain variable. sent is atomic
    // because the driver polls it while the sender is still running.
    LRESULT answer = 0;
    // Lives outside the callback so that it can be joined after DoModal has returned.
    std::thread sender;
    CallbackAutomation driver([&](Session& s) {
        // Sent while the dialog is open: only the modal loop can answer it.
        sender = std::thread([&] {
            // A send to another thread's window blocks until that thread handles it. The target
            // was created on the test's thread, so this call returns once Pump has dispatched the
            // message there.
            answer = SendMessageA(target.hwnd, WM_APP, 21, 0);
            PostMessageA(target.hwnd, WM_APP, 1, 0);
            sent = true;
        });
        // Limits the polling, so that a message which is not dispatched shows up as a failed check
        // on sent.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!sent && std::chrono::steady_clock::now() < deadline)
            EXPECT_TRUE(s.Pump(10));
        // sent is set after the post, so the posted message may still be in the queue; this pump
        // gives it a turn before the dialog closes.
        EXPECT_TRUE(s.Pump(0));
        s.Press(IDOK);
    });
    ScopedAutomation scope(driver);
    CQualityLikeDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(answer, 42);
}

TEST(Dialog, QuitRequestEndsTheDialogAndStaysQueued)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CallbackAutomation driver([](Session& s) {
        // Posted to the dialog's own thread. Pump reports it by returning false, and the callback
        // then returns without pressing or closing anything.
        PostQuitMessage(3);
        EXPECT_FALSE(s.Pump(0));
    });
    ScopedAutomation scope(driver);
    CQualityLikeDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    MSG msg;
    // The quit request must still be there for an outer message loop. Taking it out also keeps it
    // from ending the next dialog on this thread.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST(Dialog, MessageBoxFromOnOKIsSeenNested)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    struct CAsking : CQualityLikeDialog {
        void OnOK() override
        {
            // The box runs inside the handler of the outer dialog's OK. With the answer No the
            // base OnOK is skipped and the dialog stays open for another press.
            answer = MessageBox("Really?", "Question", MB_YESNO | MB_ICONQUESTION);
            if (answer == IDYES)
                CQualityLikeDialog::OnOK();
        }
        int answer = 0;
    };
    std::vector<DialogView> seen;
    CallbackAutomation driver([&](Session& s) {
        // This callback is entered again for each box while the outer Press(IDOK) is still
        // running. The dialog's own view makes the size 1, so the first box sees 2 and gets No,
        // and the second sees 3 and gets Yes. The limit of five presses stops the loop if the
        // dialog does not end.
        seen.push_back(s.View());
        if (seen.back().kind == DialogKind::MessageBox)
            s.Press(seen.size() == 2 ? IDNO : IDYES);
        else
            for (int i = 0; i < 5 && !s.Ended(); ++i)
                s.Press(IDOK);
    });
    ScopedAutomation scope(driver);
    CAsking dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.answer, IDYES);
    ASSERT_EQ(seen.size(), 3u); // the dialog, "no", then "yes"
    EXPECT_EQ(seen[1].kind, DialogKind::MessageBox);
    EXPECT_EQ(seen[1].caption, "Question");
    EXPECT_EQ(seen[1].icon, MessageIcon::Question);
}

TEST(Dialog, DialogsOnSeveralThreadsAtOnceEachRunOnTheirOwnThread)
{
    constexpr int kThreads = 3;
    std::mutex lock;
    std::map<std::thread::id, int> openedOn;
    CallbackAutomation driver([&](Session& s) {
        const DialogView view = s.View();
        int index = -1;
        {
            // The lock covers both the size and the insertion. The size before the insertion is 0,
            // 1 or 2 in order of arrival, so every dialog picks a different line.
            std::lock_guard guard(lock);
            index = static_cast<int>(openedOn.size()) % kThreads;
            openedOn[std::this_thread::get_id()] = index;
        }
        s.Pump(5); // let the threads overlap
        s.SelectLine(kQualityList, index);
        s.Press(IDOK);
    });
    ScopedAutomation scope(driver);
    std::vector<std::string> chosen(kThreads);
    std::vector<std::thread::id> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. Module state is kept per
        // thread, so each thread enters it for itself.
        threads.emplace_back([&, t] {
            AFX_MANAGE_STATE(AfxGetStaticModuleState());
            // Both vectors have their full size before the threads start and each thread writes
            // its own slot, so no lock is needed.
            ids[static_cast<size_t>(t)] = std::this_thread::get_id();
            CQualityLikeDialog dialog;
            EXPECT_EQ(dialog.DoModal(), IDOK);
            chosen[static_cast<size_t>(t)] = dialog.chosen.str();
        });
    }
    for (std::thread& th : threads)
        th.join();
    // All threads are joined, so the map can be read without the lock. Three entries mean that
    // three different threads ran the callback.
    ASSERT_EQ(openedOn.size(), static_cast<size_t>(kThreads));
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(openedOn.count(ids[static_cast<size_t>(t)]), 1u); // OnOpen ran on the dialog's own thread
        // Goes from the slot to its thread id, from there to the index the callback chose, and so
        // to the line this dialog must have returned.
        EXPECT_EQ(chosen[static_cast<size_t>(t)], kLines[openedOn[ids[static_cast<size_t>(t)]]]);
    }
}
