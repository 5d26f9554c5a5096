// The loaded Asfenc plug-in for the tests: a notification window of the
// test's thread, conversions run to their final message, the Config dialog
// driven through automation, and the encoder's settings in the real hive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PlugInInterface.h"
#include "desktop/automation.h"
#include "mfc/window.h"
#include "wmsdk/testhooks.h"

namespace asfenctest {

inline constexpr const char kPlugIns[] = "Software\\Quenlix Inc.\\Quenlix\\PlugIns";
inline constexpr const char kEncoder[] = "Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Asfenc";

struct Notice {
    WPARAM kind;
    LPARAM value;
};

inline std::vector<Notice>* g_pNotices = nullptr;

inline LRESULT CALLBACK NotifyProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CONVERT_NOTIFY) {
        g_pNotices->push_back({wParam, lParam});
        return 0;
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

inline void SetDword(const char* name, DWORD v)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kEncoder, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(h);
}

inline void StoreSettings(DWORD mode, DWORD bitrate, DWORD rate)
{
    SetDword("Mode", mode);
    SetDword("Bitrate", bitrate);
    SetDword("Sample Rate", rate);
}

// Mode, Bitrate, Sample Rate as stored; -1 for a missing value.
inline std::vector<long long> Stored()
{
    std::vector<long long> out;
    HKEY h = nullptr;
    bool open = RegOpenKeyExA(HKEY_CURRENT_USER, kEncoder, 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS;
    for (const char* name : {"Mode", "Bitrate", "Sample Rate"}) {
        DWORD v = 0, cb = 4;
        out.push_back(open && RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb) == 0
                ? static_cast<long long>(v)
                : -1);
    }
    if (open)
        RegCloseKey(h);
    return out;
}

class Asfenc : public ::testing::Test {
protected:
    void SetUp() override
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kPlugIns, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(h);
        m_hLib = LoadLibraryA(QX_TEST_BIN_DIR "/plugins/Asfenc.so");
        ASSERT_NE(m_hLib, nullptr);
        auto get = reinterpret_cast<PFN_GETZUVOINTERFACE>(
            reinterpret_cast<void*>(GetProcAddress(m_hLib, GETZUVOINTERFACE_NAME)));
        ASSERT_NE(get, nullptr);
        get(&m_itf);
        WNDCLASSA wc {};
        wc.lpfnWndProc = NotifyProc;
        wc.lpszClassName = "AsfencTestNotify";
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, "AsfencTestNotify", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hWnd, nullptr);
    }
    void TearDown() override
    {
        QxWmTestInstallCatalogue(nullptr, 0);
        QxWmTestPaceWriter(0);
        if (m_hWnd)
            DestroyWindow(m_hWnd);
        // The library stays loaded: its worker may still be leaving it.
    }

    // Runs until the final notification, with the stop flag at nStop;
    // onNotice sees the notices so far after each one and may set the flag.
    std::vector<Notice> Convert(const std::string& src, const std::string& dst, int nStop = 0,
        const std::function<void(const std::vector<Notice>&, int* pnStop)>& onNotice = nullptr)
    {
        std::vector<Notice> notices;
        g_pNotices = &notices;
        ConvertRequest req {src.c_str(), dst.c_str(), m_hWnd, &nStop};
        EXPECT_EQ(m_itf.Convert(&req), 1);
        MSG msg;
        size_t seen = 0;
        while (notices.empty() || notices.back().kind == NOTIFY_PROGRESS) {
            if (GetMessageA(&msg, nullptr, 0, 0) <= 0)
                break;
            DispatchMessageA(&msg);
            if (onNotice && notices.size() != seen)
                onNotice(notices, &nStop);
            seen = notices.size();
        }
        g_pNotices = nullptr;
        return notices;
    }

    // Opens Config and lets `act` drive the dialog; returns what it saw first.
    qx::desktop::DialogView RunConfig(const std::function<void(qx::desktop::Session&)>& act, CWnd* pParent = nullptr)
    {
        std::vector<qx::desktop::DialogView> seen;
        qx::desktop::CallbackAutomation watcher([&](qx::desktop::Session& s) {
            seen.push_back(s.View());
            act(s);
        });
        qx::desktop::ScopedAutomation scope(watcher);
        m_itf.Config(pParent);
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? qx::desktop::DialogView {} : seen[0];
    }

    HMODULE m_hLib = nullptr;
    PlugInInterface m_itf {};
    HWND m_hWnd = nullptr;
};

} // namespace asfenctest
