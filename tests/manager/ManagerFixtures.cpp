/*
 * Sets up a host folder with copies of plug-in libraries and gives tests direct access to the
 * registry keys behind the disabled list. HostFolder redirects the module file name, so tests
 * construct and fill it before the CRoutiva whose scan should find those libraries. The table
 * helpers read the manager without changing it. The registry helpers open a key of their own on
 * each call, so they share no handle, only the stored keys.
 */
#include "ManagerFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "TempPrefix.h"
#include "win32/regkey.h"
#include "win32/testhooks.h"
#include "win32/windows.h"

namespace mgrtest {
namespace {

constexpr const char* kQuenlixKey = "Software\\Quenlix Inc.\\Quenlix";
constexpr const char* kPluginsKey = "Software\\Quenlix Inc.\\Quenlix\\PlugIns";
constexpr const char* kDisabledKey = "Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Disabled";

} // namespace

HostFolder::HostFolder(const std::string& name, bool bWithPlugins)
    : m_dir(qxtest::MakeDir(name))
{
    if (bWithPlugins)
        std::filesystem::create_directories(PluginsDir());
    // Only the path matters here; no executable is created at it.
    std::string exe = m_dir + "/quenlix";
    QxTestSetModuleFileName(exe.c_str());
}

// The override is process-wide: ending one HostFolder also ends the redirection for another that
// is still alive.
HostFolder::~HostFolder() { QxTestSetModuleFileName(nullptr); }

std::string HostFolder::Add(const std::string& title, const std::string& as)
{
    std::string to = PathOf(as.empty() ? title : as);
    // Without overwrite_existing, copy_file would fail when a test replaces a library under a name
    // already in use.
    std::filesystem::copy_file(std::string(QX_MANAGER_FIXTURE_DIR) + "/" + title + ".so", to,
        std::filesystem::copy_options::overwrite_existing);
    return to;
}

void HostFolder::Remove(const std::string& as) { std::filesystem::remove(PathOf(as)); }

std::vector<const PlugIn_t*> Entries(const CRoutiva& manager)
{
    std::vector<const PlugIn_t*> entries;
    for (const PlugIn_t& entry : manager.m_PlugIns) {
        // The first empty path ends the table, so entries behind it are not looked at.
        if (!entry.szPath[0])
            break;
        // The pointers lead into the manager's own table and must not outlive it.
        entries.push_back(&entry);
    }
    return entries;
}

const PlugIn_t* FindByPath(const CRoutiva& manager, const std::string& path)
{
    for (const PlugIn_t* entry : Entries(manager))
        if (path == entry->szPath)
            return entry;
    return nullptr;
}

std::vector<std::string> Strings(const CStringArray& array)
{
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        out.push_back(array[i].GetString());
    return out;
}

bool NothingMappedFrom(const std::string& folder)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // The added slash keeps a folder named host from matching one named host2.
    while (std::getline(maps, line))
        if (line.find(folder + "/") != std::string::npos)
            return false;
    return true;
}

void CreatePluginsKey(const char* pszSpelling)
{
    RegKey key;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(ERROR_SUCCESS,
        key.Create(HKEY_CURRENT_USER, (std::string(kQuenlixKey) + "\\" + pszSpelling).c_str(), KEY_ALL_ACCESS));
}

bool PluginsKeyExists()
{
    RegKey key;
    return key.Open(HKEY_CURRENT_USER, kPluginsKey, KEY_READ) == ERROR_SUCCESS;
}

bool DisabledKeyExists()
{
    RegKey key;
    return key.Open(HKEY_CURRENT_USER, kDisabledKey, KEY_READ) == ERROR_SUCCESS;
}

void CreateDisabledSubkey(const std::string& subkey)
{
    RegKey key;
    std::string path = std::string(kDisabledKey) + "\\" + subkey;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS));
    // Two bytes: the letter and its terminating NUL.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Get(), "1", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
}

void SetDisabledValue(const std::string& name, const std::string& bytes, DWORD type)
{
    RegKey key;
    ASSERT_EQ(ERROR_SUCCESS, key.Create(HKEY_CURRENT_USER, kDisabledKey, KEY_ALL_ACCESS));
    // The size is that of the string without its terminator, so a test can store data that has no
    // final NUL.
    ASSERT_EQ(ERROR_SUCCESS,
        RegSetValueExA(key.Get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
            static_cast<DWORD>(bytes.size())));
}

std::map<std::string, std::string> DisabledValues()
{
    std::map<std::string, std::string> values;
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kDisabledKey, KEY_READ) != ERROR_SUCCESS)
        return values;
    for (DWORD i = 0;; ++i) {
        char name[1024];
        char data[1024];
        // Both sizes are in-out parameters that the call overwrites, so they are reset in each
        // round.
        DWORD cchName = sizeof name;
        DWORD cbData = sizeof data;
        if (RegEnumValueA(key.Get(), i, name, &cchName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &cbData)
            != ERROR_SUCCESS)
            break;
        // Stored data may lack a terminator, so the search for a NUL is bounded by cbData.
        values[name] = std::string(data, strnlen(data, cbData));
    }
    return values;
}

} // namespace mgrtest
