// What the manager's tests share: a host folder whose "plugins" folder
// holds copies of fixture libraries, and the registry side of the store.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Routiva.h"
#include "win32/windows.h"

namespace mgrtest {

// Why the fixture Crash is broken. A sanitizer catches the fault itself and
// ends the process in its own way.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr const char* kCrashReason = " while calling GetZUVOInterface";
#else
inline constexpr const char* kCrashReason = "crashed (Segmentation fault) while calling GetZUVOInterface";
#endif

// A folder that the scan takes for the executable's folder while the
// object lives: the module file name points at <dir>/quenlix.
class HostFolder {
public:
    // Without plugins folder when bWithPlugins is false.
    explicit HostFolder(const std::string& name = "host", bool bWithPlugins = true);
    ~HostFolder();
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    const std::string& Dir() const { return m_dir; }
    std::string PluginsDir() const { return m_dir + "/plugins"; }
    // <plugins>/<as>.so, the path the catalogue records.
    std::string PathOf(const std::string& as) const { return PluginsDir() + "/" + as + ".so"; }
    // Copies the fixture <title>.so into the plugins folder as <as>.so.
    std::string Add(const std::string& title, const std::string& as = "");
    void Remove(const std::string& as);

private:
    std::string m_dir;
};

// The filled entries in table order.
std::vector<const PlugIn_t*> Entries(const CRoutiva& manager);
const PlugIn_t* FindByPath(const CRoutiva& manager, const std::string& path);
std::vector<std::string> Strings(const CStringArray& array);
// True when nothing mapped into the process comes from the folder.
bool NothingMappedFrom(const std::string& folder);

// The registry: HKEY_CURRENT_USER\Software\Quenlix Inc.\Quenlix\PlugIns\Disabled.
// The plug-ins key is created under the name given (key names ignore case).
void CreatePluginsKey(const char* pszSpelling = "PlugIns");
bool PluginsKeyExists();
bool DisabledKeyExists();
void CreateDisabledSubkey(const std::string& subkey);
void SetDisabledValue(const std::string& name, const std::string& bytes, DWORD type = REG_SZ);
// Name -> data (up to its first NUL).
std::map<std::string, std::string> DisabledValues();

} // namespace mgrtest
