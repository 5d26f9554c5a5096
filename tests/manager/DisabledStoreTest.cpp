// The disabled-plug-in store: the user's choices survive from one manager
// object to the next through a real registry hive in the test's prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "ManagerFixtures.h"

using mgrtest::DisabledValues;
using mgrtest::Entries;
using mgrtest::FindByPath;
using mgrtest::HostFolder;

namespace {

using Values = std::map<std::string, std::string>;

// Sorted, because the order of the table follows the folder and may differ from the order in which
// a test names its plug-ins.
std::vector<std::string> DisabledPaths(const CRoutiva& manager)
{
    std::vector<std::string> paths;
    for (const PlugIn_t* entry : Entries(manager))
        if (entry->bDisabled)
            paths.push_back(entry->szPath);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The paths the registry holds, each once, sorted.
std::vector<std::string> StoredPaths()
{
    std::vector<std::string> paths;
    for (const auto& [name, path] : DisabledValues())
        paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    // std::unique drops neighbours only, so it relies on the sort before it. A path stored under
    // two names appears once here; tests that care about the number of values count DisabledValues
    // themselves.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

// The key's last-write time reveals a write that put back the same values, which comparing the
// contents cannot. It is -1 when the key cannot be opened.
std::int64_t DisabledKeyWritten()
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Disabled", 0, KEY_READ, &hKey)
        != ERROR_SUCCESS)
        return -1;
    FILETIME ft {};
    RegQueryInfoKeyA(
        hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ft);
    RegCloseKey(hKey);
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    // High 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

// Changes the table in memory; the registry follows when the manager is destroyed. A path that is
// not in the table changes nothing.
void SetDisabled(CRoutiva& manager, const std::string& path, int bDisabled)
{
    for (PlugIn_t& entry : manager.m_PlugIns)
        if (entry.szPath[0] && path == entry.szPath)
            entry.bDisabled = bDisabled;
}

TEST(DisabledStore, ChoicesSurviveFromOneManagerToTheNext)
{
    // The key has to be there beforehand, as the manager does not create it and would store
    // nothing.
    mgrtest::CreatePluginsKey();
    HostFolder host;
    for (const char* title : {"mp3_wav", "wav_wma", "kar_mid", "mid_wav"})
        host.Add(title);

    std::vector<std::string> disabled;
    {
        CRoutiva first;
        ASSERT_EQ(4u, Entries(first).size());
        // Which libraries stand at 0 and 2 depends on the scan, so their paths are noted before
        // the manager goes and writes them.
        first.m_PlugIns[0].bDisabled = 1;
        first.m_PlugIns[2].bDisabled = 1;
        disabled = DisabledPaths(first);
    }
    EXPECT_EQ(disabled, StoredPaths());
    // StoredPaths merges duplicates, so the raw count is needed to show that each choice was
    // stored under one value.
    EXPECT_EQ(2u, DisabledValues().size());

    {
        CRoutiva second;
        EXPECT_EQ(disabled, DisabledPaths(second));
        second.m_PlugIns[0].bDisabled = 0;
        SetDisabled(second, host.PathOf("wav_wma"), 1);
        disabled = DisabledPaths(second);
    }
    EXPECT_EQ(disabled, StoredPaths());
    EXPECT_EQ(2u, DisabledValues().size());
    CRoutiva third;
    EXPECT_EQ(disabled, DisabledPaths(third));
}

TEST(DisabledStore, AChoiceMadeMeanwhileByAnotherManagerStands)
{
    mgrtest::CreatePluginsKey();
    HostFolder host;
    for (const char* title : {"mp3_wav", "wav_wma", "kar_mid"})
        host.Add(title);
    {
        CRoutiva seed;
        SetDisabled(seed, host.PathOf("kar_mid"), 1);
    }
    {
        // The long-lived one, as a conversion holds it, read the list first.
        CRoutiva longLived;
        {
            // This one starts and ends while longLived still holds the older list, in which
            // kar_mid is disabled and mp3_wav is not.
            CRoutiva other;
            SetDisabled(other, host.PathOf("mp3_wav"), 1);
            SetDisabled(other, host.PathOf("kar_mid"), 0);
        }
        // At its end longLived may write just this one difference. Writing its whole table would
        // disable kar_mid again and lose the choice for mp3_wav.
        SetDisabled(longLived, host.PathOf("wav_wma"), 1);
    }
    EXPECT_EQ((std::vector<std::string> {host.PathOf("mp3_wav"), host.PathOf("wav_wma")}), StoredPaths());

    // One that changes nothing writes nothing, not even what it read.
    const std::int64_t written = DisabledKeyWritten();
    {
        CRoutiva unchanged;
        // kar_mid is enabled already, so setting 0 is no change and the key's write time has to
        // stay the same.
        SetDisabled(unchanged, host.PathOf("kar_mid"), 0);
    }
    EXPECT_EQ(written, DisabledKeyWritten());
}

TEST(DisabledStore, APlugInsKeyStoredInAnotherLetterCaseHoldsTheList)
{
    for (const char* spelling : {"Plugins", "PLUGINS"}) {
        SCOPED_TRACE(spelling);
        // Key names match in any letter case, so a key left from the first round would be opened
        // again and keep its old spelling.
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
        // Holds the buffer size on the way in and the length of the name on the way out.
        char szName[32];
        DWORD cchName = sizeof szName;
        // Enumerating returns the name as stored, whereas opening the key by name would succeed in
        // any spelling.
        EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyExA(hKey, 0, szName, &cchName, nullptr, nullptr, nullptr, nullptr));
        EXPECT_STREQ(spelling, szName) << "the key keeps the name it was stored under";
        RegCloseKey(hKey);
    }
}

TEST(DisabledStore, ReadsStoredPathsWhateverTheirNamesAndRemovesEveryOneOfAnEnabledPlugIn)
{
    mgrtest::CreatePluginsKey();
    HostFolder host;
    for (const char* title : {"mp3_wav", "wav_wma", "kar_mid", "mid_wav", "all_wav"})
        host.Add(title);
    // File names are case-sensitive here, so the path in capitals is another file and must not
    // disable wav_wma.
    std::string upper = host.PathOf("wav_wma");
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });

    // The data is passed with its exact length, so the terminator of a registry string has to be
    // added by hand. It is built from a count because a literal "\0" would give an empty string.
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

    const Values before = DisabledValues();
    {
        CRoutiva manager;
        // all_wav stays enabled although its path is stored twice: one value has too long a name
        // and the other has too long a path. The values without a usable path do not stop the
        // reading of those behind them.
        EXPECT_EQ((std::vector<std::string> {host.PathOf("kar_mid"), host.PathOf("mid_wav"), host.PathOf("mp3_wav")}),
            DisabledPaths(manager));
    }
    EXPECT_EQ(before, DisabledValues()) << "nothing changed, nothing written";

    {
        CRoutiva manager;
        SetDisabled(manager, host.PathOf("mp3_wav"), 0); // stored twice
        SetDisabled(manager, host.PathOf("wav_wma"), 1);
    }
    // Enabling mp3_wav has to remove both values that hold its path. Of the nine values seven
    // stay, and the one for wav_wma makes eight.
    Values after = before;
    after.erase("twice");
    after.erase("zz_last");
    Values stored = DisabledValues();
    EXPECT_EQ(after.size() + 1, stored.size()) << "one value added";
    // The values that were of no use to this manager must survive the write unchanged, too.
    for (const auto& [name, data] : after)
        EXPECT_EQ(data, stored[name]) << name;
    CRoutiva manager;
    EXPECT_EQ((std::vector<std::string> {host.PathOf("kar_mid"), host.PathOf("mid_wav"), host.PathOf("wav_wma")}),
        DisabledPaths(manager));
}

TEST(DisabledStore, ARemovedPlugInIsForgottenAtTheNextWriteAndANamelessOneEndsNothing)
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
        // Goes by the path, because three of the plug-ins have an empty name. Unused entries keep
        // 0.
        for (PlugIn_t& entry : manager.m_PlugIns)
            entry.bDisabled = entry.szPath[0] ? 1 : 0;
    }
    EXPECT_EQ(6u, DisabledValues().size());

    // Another installation's library, wherever it is, is not this one's to forget.
    mgrtest::SetDisabledValue("elsewhere", "/gone/plugins/Old.so");
    host.Remove("wav_wma");
    {
        CRoutiva manager;
        ASSERT_EQ(5u, Entries(manager).size());
        // The five remaining plug-ins are still disabled; the stored value of the removed one
        // matches no entry and does no harm to the others.
        EXPECT_EQ(5u, DisabledPaths(manager).size());
        EXPECT_EQ(nullptr, FindByPath(manager, host.PathOf("wav_wma")));
    }
    // Six stored choices and the one from elsewhere. The removed plug-in's value stays as long as
    // there is no change to write.
    EXPECT_EQ(7u, DisabledValues().size()) << "nothing changed, nothing written";
    {
        CRoutiva manager;
        // This change causes the write that also drops wav_wma, whose file is gone from this
        // folder: seven values less two leaves the five below.
        SetDisabled(manager, host.PathOf("kar_mid"), 0);
    }
    std::vector<std::string> expected = {"/gone/plugins/Old.so", host.PathOf("Nameless1"), host.PathOf("Nameless2"),
        host.PathOf("Nameless3"), host.PathOf("mp3_wav")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, StoredPaths());
}

TEST(DisabledStore, AnEmptyCatalogueLeavesTheListAsItIs)
{
    mgrtest::CreatePluginsKey();
    mgrtest::SetDisabledValue("1", "/gone/plugins/Old.so");
    // Made before the time is read, because adding a subkey also changes the write time of the key
    // above it.
    mgrtest::CreateDisabledSubkey("Left\\Deeper");
    const std::int64_t written = DisabledKeyWritten();
    // No plug-in is added, so the scan finds nothing. That must not be taken as a sign that the
    // stored path is out of date.
    HostFolder host;
    {
        CRoutiva manager;
    }
    EXPECT_EQ((Values {{"1", "/gone/plugins/Old.so"}}), DisabledValues());
    EXPECT_EQ(written, DisabledKeyWritten());
}

TEST(DisabledStore, WithoutThePlugInsKeyNothingIsCreated)
{
    HostFolder host;
    host.Add("mp3_wav");
    {
        CRoutiva manager;
        // A real change, so the manager has something to store when it ends; without the key the
        // choice is dropped.
        manager.m_PlugIns[0].bDisabled = 1;
    }
    EXPECT_FALSE(mgrtest::PluginsKeyExists());
    // A fresh manager finds no stored choice, so the plug-in is enabled again.
    CRoutiva manager;
    EXPECT_EQ(0, manager.m_PlugIns[0].bDisabled);
}

} // namespace
