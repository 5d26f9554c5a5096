// The disabled-plug-in store: the user's choices survive from one manager
// object to the next through a real registry hive in the test's prefix.
#include <gtest/gtest.h>

#include <algorithm>

#include "ManagerFixtures.h"

using mgrtest::DisabledValues;
using mgrtest::Entries;
using mgrtest::FindByPath;
using mgrtest::HostFolder;

namespace {

using Values = std::map<std::string, std::string>;

// "1".."n" holding the paths of the disabled entries in table order.
Values NumberedInTableOrder(const CRoutiva& manager)
{
    Values values;
    int n = 0;
    for (const PlugIn_t* entry : Entries(manager))
        if (entry->bDisabled)
            values[std::to_string(++n)] = entry->szPath;
    return values;
}

std::vector<std::string> DisabledPaths(const CRoutiva& manager)
{
    std::vector<std::string> paths;
    for (const PlugIn_t* entry : Entries(manager))
        if (entry->bDisabled)
            paths.push_back(entry->szPath);
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(DisabledStore, ChoicesSurviveFromOneManagerToTheNext)
{
    mgrtest::CreatePluginsKey();
    HostFolder host;
    for (const char* title : {"mp3_wav", "wav_wma", "kar_mid", "mid_wav"})
        host.Add(title);

    Values stored;
    std::vector<std::string> disabled;
    {
        CRoutiva first;
        ASSERT_EQ(4u, Entries(first).size());
        first.m_PlugIns[0].bDisabled = 1;
        first.m_PlugIns[2].bDisabled = 1;
        stored = NumberedInTableOrder(first);
        disabled = DisabledPaths(first);
    }
    EXPECT_EQ(stored, DisabledValues());

    {
        CRoutiva second;
        EXPECT_EQ(disabled, DisabledPaths(second));
        second.m_PlugIns[0].bDisabled = 0;
        for (PlugIn_t& entry : second.m_PlugIns)
            if (entry.szPath[0] && std::string(entry.szPath) == host.PathOf("wav_wma"))
                entry.bDisabled = 1;
        stored = NumberedInTableOrder(second);
        disabled = DisabledPaths(second);
    }
    EXPECT_EQ(stored, DisabledValues());
    CRoutiva third;
    EXPECT_EQ(disabled, DisabledPaths(third));
}

TEST(DisabledStore, APlugInsKeyStoredInAnotherLetterCaseHoldsTheList)
{
    for (const char* spelling : {"Plugins", "PLUGINS"}) {
        SCOPED_TRACE(spelling);
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_CURRENT_USER, nullptr));
        mgrtest::CreatePluginsKey(spelling);
        HostFolder host(spelling);
        host.Add("mp3_wav");
        {
            CRoutiva first;
            ASSERT_EQ(1u, Entries(first).size());
            first.m_PlugIns[0].bDisabled = 1;
        }
        CRoutiva second;
        EXPECT_EQ(1, second.m_PlugIns[0].bDisabled);
        HKEY hKey = nullptr;
        ASSERT_EQ(
            ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quenlix Inc.\\Quenlix", 0, KEY_READ, &hKey));
        char szName[32];
        DWORD cchName = sizeof szName;
        EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(hKey, 0, szName, &cchName, nullptr, nullptr, nullptr, nullptr));
        EXPECT_STREQ(spelling, szName) << "the key keeps the name it was stored under";
        RegCloseKey(hKey);
    }
}

TEST(DisabledStore, ReadsStoredPathsWhateverTheirNamesAndStoresThemAgainNumbered)
{
    mgrtest::CreatePluginsKey();
    HostFolder host;
    for (const char* title : {"mp3_wav", "wav_wma", "kar_mid", "mid_wav", "all_wav"})
        host.Add(title);
    std::string upper = host.PathOf("wav_wma");
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });

    const std::string withNul(1, '\0');
    mgrtest::SetDisabledValue("0first", host.PathOf("kar_mid") + withNul);
    mgrtest::SetDisabledValue(std::string(300, 'n'), host.PathOf("all_wav") + withNul); // name too long
    mgrtest::SetDisabledValue("toolong", host.PathOf("all_wav") + std::string(300, 'x') + withNul);
    mgrtest::SetDisabledValue("letters", upper + withNul); // differs only in letter case
    mgrtest::SetDisabledValue("dword", std::string(4, '\1'), REG_DWORD);
    mgrtest::SetDisabledValue("empty", "");
    mgrtest::SetDisabledValue("binary", host.PathOf("mid_wav"), REG_BINARY); // no NUL: the data still counts
    mgrtest::SetDisabledValue("twice", host.PathOf("mp3_wav") + withNul);
    mgrtest::SetDisabledValue("zz_last", host.PathOf("mp3_wav") + withNul);

    Values renumbered;
    {
        CRoutiva manager;
        EXPECT_EQ((std::vector<std::string> {host.PathOf("kar_mid"), host.PathOf("mid_wav"), host.PathOf("mp3_wav")}),
            DisabledPaths(manager));
        renumbered = NumberedInTableOrder(manager);
    }
    EXPECT_EQ(3u, renumbered.size());
    EXPECT_EQ(renumbered, DisabledValues());
}

TEST(DisabledStore, ARemovedPlugInIsForgottenAndANamelessOneEndsNothing)
{
    mgrtest::CreatePluginsKey();
    HostFolder host;
    // Entries whose name is empty, spread through the table.
    for (const char* as : {"Nameless1", "Nameless2", "Nameless3"})
        host.Add("NullTexts", as);
    for (const char* title : {"mp3_wav", "wav_wma", "kar_mid"})
        host.Add(title);
    {
        CRoutiva manager;
        ASSERT_EQ(6u, Entries(manager).size());
        for (PlugIn_t& entry : manager.m_PlugIns)
            entry.bDisabled = entry.szPath[0] ? 1 : 0;
    }
    EXPECT_EQ(6u, DisabledValues().size());

    host.Remove("wav_wma");
    Values stored;
    {
        CRoutiva manager;
        ASSERT_EQ(5u, Entries(manager).size());
        EXPECT_EQ(5u, DisabledPaths(manager).size());
        EXPECT_EQ(nullptr, FindByPath(manager, host.PathOf("wav_wma")));
        stored = NumberedInTableOrder(manager);
    }
    EXPECT_EQ(stored, DisabledValues());
}

TEST(DisabledStore, AnEmptyCatalogueLeavesTheKeyPresentAndEmpty)
{
    mgrtest::CreatePluginsKey();
    mgrtest::SetDisabledValue("1", "/gone/plugins/Old.so");
    mgrtest::CreateDisabledSubkey("Left\\Deeper");
    HostFolder host;
    {
        CRoutiva manager;
    }
    EXPECT_TRUE(mgrtest::DisabledKeyExists());
    EXPECT_TRUE(DisabledValues().empty());
}

TEST(DisabledStore, WithoutThePlugInsKeyNothingIsCreated)
{
    HostFolder host;
    host.Add("mp3_wav");
    {
        CRoutiva manager;
        manager.m_PlugIns[0].bDisabled = 1;
    }
    EXPECT_FALSE(mgrtest::PluginsKeyExists());
    CRoutiva manager;
    EXPECT_EQ(0, manager.m_PlugIns[0].bDisabled);
}

} // namespace
