// The Trackgrab plug-in as the host sees it: loaded from its library, a
// conversion on its worker thread reporting to a window of this thread,
// and its Config and About entries seen through the automation interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AkripUnit.h"
#include "DiscImage.h"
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

struct Notice {
    WPARAM kind;
    LPARAM code;
    bool sent; // arrived by SendMessageA from the worker
};

std::vector<Notice> g_notices;

LRESULT CALLBACK HostProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CONVERT_NOTIFY) {
        g_notices.push_back({wParam, lParam, InSendMessage() != FALSE});
        return 0;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

class Trackgrab : public testing::Test {
protected:
    void SetUp() override
    {
        m_module = LoadLibraryA(QX_TEST_BIN_DIR "/plugins/Trackgrab.so");
        ASSERT_NE(m_module, nullptr) << QxErrorText(GetLastError());
        auto get = reinterpret_cast<PFN_GETZUVOINTERFACE>(
            reinterpret_cast<void*>(GetProcAddress(m_module, GETZUVOINTERFACE_NAME)));
        ASSERT_NE(get, nullptr);
        get(&m_plugin);
        WNDCLASSA wc {};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "TrackgrabTestHost";
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, "TrackgrabTestHost", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        g_notices.clear();
    }
    // The library stays loaded: a worker may still be inside it for a moment.
    void TearDown() override { DestroyWindow(m_hWnd); }

    // Runs one conversion and dispatches until its final notification, then
    // a little longer to see that no second one follows.
    int Convert(const std::string& src, const std::string& dst, int* stop)
    {
        ConvertRequest request {src.c_str(), dst.c_str(), m_hWnd, stop};
        int started = m_plugin.Convert(&request);
        MSG msg;
        while (Finals() == 0 && GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        for (DWORD until = GetTickCount() + 200; GetTickCount() < until;) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            Sleep(5);
        }
        return started;
    }
    static int Finals()
    {
        int n = 0;
        for (const Notice& m : g_notices)
            n += m.kind != NOTIFY_PROGRESS;
        return n;
    }

    HMODULE m_module = nullptr;
    PlugInInterface m_plugin {};
    HWND m_hWnd = nullptr;
};

} // namespace

TEST_F(Trackgrab, IdentityTexts)
{
    EXPECT_EQ(m_plugin.nVersion, 1);
    EXPECT_STREQ(m_plugin.GetFormatPairs(), "cda:wav");
    EXPECT_STREQ(m_plugin.GetName(), "Akrip32 CD Ripper");
    EXPECT_STREQ(m_plugin.GetDescription(), "Akrip32 CD Ripper");
    EXPECT_NE(m_plugin.GetName(), m_plugin.GetDescription()) << "two strings of the same text";
    EXPECT_EQ(m_plugin.Reserved, nullptr);
    EXPECT_NE(m_plugin.Config, nullptr);
    EXPECT_NE(m_plugin.About, nullptr);
}

TEST_F(Trackgrab, EveryResultEndsInOneFinalNotification)
{
    DiscImage image = MakeBinCue(MakeDir("images"), "disc.cue", "disc.bin", {{78}, {300}, {40}});
    Map('d', image.path);
    std::string dest = TempDir() + "/t.wav";
    const struct {
        const char* name;
        const char* src;
        const char* dst;
        int stop;
        void (*before)();
        WPARAM kind;
        LPARAM code;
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
        g_notices.clear();
        std::remove(dest.c_str());
        int stop = c.stop;
        c.before();
        EXPECT_EQ(Convert(c.src, c.dst ? c.dst : dest, &stop), 1);
        QxTestFailCdReads(0, 0);
        QxTestFailGlobalAllocs(0);
        ASSERT_EQ(Finals(), 1);
        EXPECT_EQ(g_notices.back().kind, c.kind);
        EXPECT_EQ(g_notices.back().code, c.code);
        EXPECT_FALSE(g_notices.back().sent) << "the final notification is posted";
        if (!c.dst) {
            EXPECT_EQ(FileExists(dest), c.fileLeft);
        }
    }
    // The rip that worked: progress sent before reads 1, 6 and 11 of 12.
    g_notices.clear();
    int stop = 0;
    Convert("d:/Track02.cda", dest, &stop);
    ASSERT_EQ(g_notices.size(), 4u);
    const LPARAM expected[] = {0, 43, 86};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_notices[static_cast<std::size_t>(i)].kind, NOTIFY_PROGRESS);
        EXPECT_EQ(g_notices[static_cast<std::size_t>(i)].code, expected[i]);
        EXPECT_TRUE(g_notices[static_cast<std::size_t>(i)].sent) << "progress is sent synchronously";
    }
    EXPECT_TRUE(ReadFile(dest).substr(44) == image.tracks[1]);
}

TEST_F(Trackgrab, AThreadThatCannotStartPostsOneFailure)
{
    int stop = 0;
    QxTestFailThreadStarts(1);
    EXPECT_EQ(Convert("d:/Track01.cda", TempDir() + "/t.wav", &stop), 0);
    QxTestFailThreadStarts(0);
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].kind, NOTIFY_FAILED);
    EXPECT_EQ(g_notices[0].code, FAIL_GENERAL);
    EXPECT_FALSE(FileExists(TempDir() + "/t.wav"));
}

TEST_F(Trackgrab, ConfigShowsItsMessageBox)
{
    std::vector<qx::desktop::DialogView> seen;
    qx::desktop::CallbackAutomation watcher([&](qx::desktop::Session& s) {
        seen.push_back(s.View());
        s.Press(IDOK);
    });
    qx::desktop::ScopedAutomation scope(watcher);
    m_plugin.Config(nullptr);
    CWnd parent;
    parent.Attach(m_hWnd);
    m_plugin.Config(&parent);
    parent.Detach();
    ASSERT_EQ(seen.size(), 2u);
    for (const qx::desktop::DialogView& v : seen) {
        EXPECT_EQ(v.kind, qx::desktop::DialogKind::MessageBox);
        EXPECT_EQ(v.caption, "AKRip32");
        EXPECT_EQ(v.text, "No Config avaliable!\nEnjoy yourself!");
        EXPECT_EQ(v.icon, qx::desktop::MessageIcon::Information);
        EXPECT_EQ(v.type, static_cast<unsigned>(MB_OK | MB_ICONINFORMATION));
    }
    EXPECT_EQ(seen[0].owner, 0u);
    EXPECT_EQ(seen[1].owner, reinterpret_cast<std::uintptr_t>(m_hWnd));
}

TEST_F(Trackgrab, AboutShowsDialog2000)
{
    std::vector<qx::desktop::DialogView> seen;
    std::string snapshot;
    qx::desktop::CallbackAutomation watcher([&](qx::desktop::Session& s) {
        seen.push_back(s.View());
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
    bool intro = false, notice = false;
    for (const qx::desktop::ControlView& c : v.controls) {
        if (c.kind != qx::desktop::ControlKind::Static)
            continue;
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
