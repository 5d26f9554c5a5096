// The Trackgrab plug-in as the host sees it: loaded from its library, a
// conversion on its worker thread reporting to a window of this thread,
// and its Config and About entries seen through the automation interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AkripUnit.h"
#include "DiscImage.h"
#include "PlugInHost.h"
#include "PlugInInterface.h"
#include "TempPrefix.h"
#include "akrip/testhooks.h"
#include "desktop/automation.h"
#include "mfc/window.h"
#include "win32/platform.h"
#include "win32/testhooks.h"
#include "win32/windows.h"

using namespace qxtest;

namespace {

// Each test gets a fresh fixture, hence its own notification window and its own filled-in plug-in
// interface. Convert hands the window's handle to the plug-in, and the tests then read what
// arrived through Finals and Notices.
class Trackgrab : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls through the
        // empty function pointers of an interface that was not loaded.
        ASSERT_NE(LoadPlugIn(QX_TEST_BIN_DIR "/plugins/Trackgrab.so", &m_plugin), nullptr)
            << QxErrorText(GetLastError());
    }

    // Runs one conversion and dispatches until its final notification, then
    // a little longer to see that no second one follows.
    int Convert(const std::string& src, const std::string& dst, int* stop)
    {
        // The request holds bare pointers into the caller's strings and to its stop flag. They
        // must outlive the worker thread, which is why this method waits for the final
        // notification before it returns.
        ConvertRequest request {src.c_str(), dst.c_str(), m_window.Handle(), stop};
        int started = m_plugin.Convert(&request);
        // With a result of 0 there is no worker to wait for. A failure reported for that case is
        // still collected, because Settle runs either way.
        if (started)
            m_window.WaitFinal();
        m_window.Settle();
        return started;
    }
    int Finals() const { return m_window.FinalCount(); }
    const std::vector<Notice>& Notices() const { return m_window.Received(); }

    NotifyWindow m_window {nullptr};
    PlugInInterface m_plugin {};
};

} // namespace

TEST_F(Trackgrab, IdentityTexts)
{
    EXPECT_EQ(m_plugin.nVersion, 1);
    EXPECT_STREQ(m_plugin.GetFormatPairs(), "cda:wav");
    EXPECT_STREQ(m_plugin.GetName(), "Akrip32 CD Ripper");
    EXPECT_STREQ(m_plugin.GetDescription(), "Akrip32 CD Ripper");
    // Config and About are called directly by the tests further down, so both have to be present;
    // Reserved has to stay null.
    EXPECT_EQ(m_plugin.Reserved, nullptr);
    EXPECT_NE(m_plugin.Config, nullptr);
    EXPECT_NE(m_plugin.About, nullptr);
}

// Runs the same conversion under different conditions and compares the last notice. The table also
// fixes how the ripper's results are reported: -2 as FAIL_NO_TOC, both -3 (reading) and -5
// (writing) as FAIL_FILE_IO, -4 as FAIL_GENERAL and 1 as FAIL_STOPPED.
TEST_F(Trackgrab, EveryResultEndsInOneFinalNotification)
{
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", {{78}, {300}, {40}});
    Map('d', image.path);
    std::string dest = TempDir() + "/t.wav";
    const struct {
        const char* name;
        const char* src;
        // Null stands for the ordinary destination in the temporary folder.
        const char* dst;
        int stop;
        // Arms a failure just before the conversion. For "unreadable", the fourth block read fails
        // three times, which is one more than the ripper's retries can make up for.
        void (*before)();
        WPARAM kind;
        LPARAM value;
        bool fileLeft;
    } cases[] = {
        {"done", "d:/Track02.cda", nullptr, 0, [] {}, NOTIFY_DONE, 0, true},
        {"stopped", "d:/Track02.cda", nullptr, 1, [] {}, NOTIFY_FAILED, FAIL_STOPPED, false},
        {"no such track", "d:/Track04.cda", nullptr, 0, [] {}, NOTIFY_FAILED, FAIL_NO_TOC, false},
        {"no CD letter", "q:/Track01.cda", nullptr, 0, [] {}, NOTIFY_FAILED, FAIL_NO_TOC, false},
        {"unreadable", "d:/Track02.cda", nullptr, 0, [] { QxTestFailCdReads(4, 3); }, NOTIFY_FAILED, FAIL_FILE_IO,
            false},
        {"no buffer", "d:/Track02.cda", nullptr, 0, [] { QxTestFailGlobalAllocs(1); }, NOTIFY_FAILED, FAIL_GENERAL,
            false},
        {"disk full", "d:/Track02.cda", "/dev/full", 0, [] {}, NOTIFY_FAILED, FAIL_FILE_IO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.Clear();
        // Without this, the file left by the "done" case would still be there when the failing
        // cases check that none exists.
        std::remove(dest.c_str());
        int stop = c.stop;
        c.before();
        // The return value only says that the worker started, so it is 1 even for rips that fail;
        // the outcome comes in the notification.
        EXPECT_EQ(Convert(c.src, c.dst ? c.dst : dest, &stop), 1);
        // Both hooks are disarmed before the fatal check below, which would otherwise leave the
        // function with a failure still armed for later tests.
        QxTestFailCdReads(0, 0);
        QxTestFailGlobalAllocs(0);
        ASSERT_EQ(Finals(), 1);
        EXPECT_EQ(Notices().back().kind, c.kind);
        EXPECT_EQ(Notices().back().value, c.value);
        EXPECT_FALSE(Notices().back().sent) << "the final notification is posted";
        // /dev/full is a device that exists whatever the rip does, so whether a file is left can
        // be checked only for the ordinary destination.
        if (!c.dst) {
            EXPECT_EQ(FileExists(dest), c.fileLeft);
        }
    }
    // The rip that worked: progress sent before reads 1, 6 and 11 of 12.
    m_window.Clear();
    int stop = 0;
    Convert("d:/Track02.cda", dest, &stop);
    ASSERT_EQ(Notices().size(), 4u);
    // Track 2 has 300 frames, read 26 at a time. Before read 6, 130 frames are done: 13000 / 300
    // gives 43; before read 11, 260 are done: 26000 / 300 gives 86. Both are rounded down. The
    // fourth notice is the final one.
    const LPARAM expected[] = {0, 43, 86};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Notices()[static_cast<std::size_t>(i)].kind, NOTIFY_PROGRESS);
        EXPECT_EQ(Notices()[static_cast<std::size_t>(i)].value, expected[i]);
        EXPECT_TRUE(Notices()[static_cast<std::size_t>(i)].sent) << "progress is sent synchronously";
    }
    EXPECT_TRUE(ReadFile(dest).substr(44) == image.tracks[1]);
}

// No disc is mapped, as the rip never gets to run. The host is told twice: by the result 0 and by
// exactly one failure notice, so a caller that waits only for notices is not left hanging.
TEST_F(Trackgrab, AThreadThatCannotStartPostsOneFailure)
{
    int stop = 0;
    QxTestFailThreadStarts(1);
    EXPECT_EQ(Convert("d:/Track01.cda", TempDir() + "/t.wav", &stop), 0);
    QxTestFailThreadStarts(0);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0].kind, NOTIFY_FAILED);
    EXPECT_EQ(Notices()[0].value, FAIL_GENERAL);
    EXPECT_FALSE(FileExists(TempDir() + "/t.wav"));
}

TEST_F(Trackgrab, ConfigShowsItsMessageBox)
{
    std::vector<qx::desktop::DialogView> seen;
    // The box is modal, so Config returns only once something answers it. The callback records
    // what is shown, then presses OK.
    qx::desktop::CallbackAutomation watcher([&](qx::desktop::Session& s) {
        seen.push_back(s.View());
        s.Press(IDOK);
    });
    // Must be in place before Config is called. It is declared after the watcher and the list, so
    // it is destroyed before the objects it relies on.
    qx::desktop::ScopedAutomation scope(watcher);
    m_plugin.Config(nullptr);
    CWnd parent;
    parent.Attach(m_window.Handle());
    m_plugin.Config(&parent);
    // The handle belongs to m_window. An MFC window object destroys a window it still holds when
    // it goes out of scope, so it has to let go first.
    parent.Detach();
    ASSERT_EQ(seen.size(), 2u);
    for (const qx::desktop::DialogView& v : seen) {
        EXPECT_EQ(v.kind, qx::desktop::DialogKind::MessageBox);
        EXPECT_EQ(v.caption, "AKRip32");
        EXPECT_EQ(v.text, "No Config avaliable!\nEnjoy yourself!");
        EXPECT_EQ(v.icon, qx::desktop::MessageIcon::Information);
        EXPECT_EQ(v.type, static_cast<unsigned>(MB_OK | MB_ICONINFORMATION));
    }
    // A null parent gives a box without an owner; the second call must pass on the handle of the
    // window it was given.
    EXPECT_EQ(seen[0].owner, 0u);
    EXPECT_EQ(seen[1].owner, reinterpret_cast<std::uintptr_t>(m_window.Handle()));
}

TEST_F(Trackgrab, AboutShowsDialog2000)
{
    std::vector<qx::desktop::DialogView> seen;
    std::string snapshot;
    qx::desktop::CallbackAutomation watcher([&](qx::desktop::Session& s) {
        seen.push_back(s.View());
        // The text picture is taken while the dialog is open, before the default button closes it,
        // and is searched at the end of the test.
        snapshot = qx::desktop::RenderText(seen.back());
        qx::desktop::PressDefault(s);
    });
    qx::desktop::ScopedAutomation scope(watcher);
    m_plugin.About(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    const qx::desktop::DialogView& v = seen[0];
    EXPECT_EQ(v.kind, qx::desktop::DialogKind::Dialog);
    EXPECT_EQ(v.module, "Trackgrab");
    EXPECT_EQ(v.templateId, 2000u);
    EXPECT_EQ(v.caption, "About");
    EXPECT_EQ(v.cx, 182);
    EXPECT_EQ(v.cy, 79);
    const qx::desktop::ControlView* ok = v.DefaultButton();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->id, IDOK);
    EXPECT_EQ(ok->text, "OK");
    EXPECT_EQ((std::vector<int> {ok->x, ok->y, ok->cx, ok->cy}), (std::vector<int> {65, 60, 50, 14}));
    const qx::desktop::ControlView* icon = v.Find(2002);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->kind, qx::desktop::ControlKind::Icon);
    EXPECT_EQ((std::vector<int> {icon->x, icon->y, icon->cx, icon->cy}), (std::vector<int> {6, 25, 20, 20}));
    // Both flags start false, so a text that is missing fails just like one that is misplaced.
    bool intro = false, notice = false;
    for (const qx::desktop::ControlView& c : v.controls) {
        if (c.kind != qx::desktop::ControlKind::Static)
            continue;
        // Matched by its opening words only. Any other static text goes to the else branch, where
        // a later one overwrites the verdict of an earlier one; a further static text in the
        // dialog would therefore need a branch of its own.
        if (c.text.rfind("This is a cd audio ripper plugin, it uses AKrip32 to ripper", 0) == 0) {
            intro = c.align == qx::desktop::Align::Left && c.x == 30 && c.y == 5 && c.cx == 148 && c.cy == 27;
        } else {
            notice = c.align == qx::desktop::Align::Center && c.x == 41 && c.y == 36 && c.cx == 99 && c.cy == 17
                && c.text.find('\n') != std::string::npos;
        }
    }
    EXPECT_TRUE(intro);
    EXPECT_TRUE(notice);
    // Every text fits its control.
    for (const char* line : {"This is a cd audio ripper plugin, it", "in the Quenlix sources.",
             "(C) Quenlix developers", "quenlix.example.org", "> OK <"})
        EXPECT_NE(snapshot.find(line), std::string::npos) << line << "\n" << snapshot;
}
