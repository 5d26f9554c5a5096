// The loaded Asfenc plug-in (or another encoder of the filter graph, by its
// title) for the tests: a notification window of the test's thread,
// conversions run to their final message, the Config dialog driven through
// automation, and the encoder's settings in the real hive.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PlugInHost.h"
#include "PlugInInterface.h"
#include "desktop/automation.h"
#include "mfc/window.h"
#include "wmsdk/testhooks.h"

namespace asfenctest {

inline constexpr const char kPlugIns[] = "Software\\Quenlix Inc.\\Quenlix\\PlugIns";
inline constexpr const char kEncoder[] = "Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Asfenc";

using qxtest::Notice;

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
        ASSERT_NE(qxtest::LoadPlugIn(std::string(QX_TEST_BIN_DIR "/plugins/") + Title() + ".so", &m_itf), nullptr);
    }
    // The plug-in's file title: the other graph encoders run in this harness too.
    virtual const char* Title() const { return "Asfenc"; }

    void TearDown() override
    {
        QxWmTestInstallCatalogue(nullptr, 0);
        QxWmTestPaceWriter(0);
    }

    // Runs until the final notification, with the stop flag at nStop;
    // onNotice sees the notices so far after each one and may set the flag.
    std::vector<Notice> Convert(const std::string& src, const std::string& dst, int nStop = 0,
        const std::function<void(const std::vector<Notice>&, int* pnStop)>& onNotice = nullptr)
    {
        m_window.Clear();
        if (onNotice)
            m_window.OnNotice([&](const std::vector<Notice>& received) { onNotice(received, &nStop); });
        ConvertRequest req {src.c_str(), dst.c_str(), m_window.Handle(), &nStop};
        int started = m_itf.Convert(&req);
        EXPECT_EQ(started, 1);
        if (started)
            m_window.WaitFinal();
        m_window.OnNotice(nullptr);
        return m_window.Received();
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

    PlugInInterface m_itf {};
    qxtest::NotifyWindow m_window;
};

} // namespace asfenctest
