/*
 * Answers what the plug-in commands ask about a scanned manager: which entries a typed name means,
 * which libraries in the folder were refused, and what disabled list the registry holds. The
 * catalogue is the manager's m_PlugIns table, read up to the first entry with an empty path;
 * lookups return pointers into it, so they last no longer than the manager. Broken libraries are
 * not in that table and are found by walking the folder again and testing the .so files it lacks.
 * The registry list is read directly, without a manager.
 */
#include "PlugInCatalog.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "Command.h"
#include "HiveErrors.h"
#include "PlugInInterface.h"
#include "PlugInLoader.h"
#include "PlugInsKey.h"
#include "win32/platform.h"
#include "win32/regkey.h"
#include "win32/windows.h"

namespace quenlix {
namespace {

constexpr const char* kDisabledKey = PLUGINS_KEY "\\Disabled";

// Resolves symbolic links and relative parts. An empty result means the path could not be
// resolved, so callers test for that before comparing; otherwise two unresolvable paths would
// count as the same file.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

template<class Match> std::vector<PlugIn_t*> Matching(CRoutiva& manager, Match match)
{
    std::vector<PlugIn_t*> found;
    for (PlugIn_t& entry : manager.m_PlugIns) {
        if (!entry.szPath[0])
            break;
        if (match(entry))
            found.push_back(&entry);
    }
    return found;
}

} // namespace

std::string FileName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<BrokenLibrary> BrokenLibraries(const CRoutiva& manager)
{
    std::vector<BrokenLibrary> broken;
    std::vector<const PlugIn_t*> catalogued = Catalogued(manager);
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(PlugInsFolder(), ec)) {
        std::string path = item.path().string();
        if (item.path().extension() != ".so" || !item.is_regular_file(ec))
            continue;
        if (std::any_of(catalogued.begin(), catalogued.end(), [&](const PlugIn_t* e) { return path == e->szPath; }))
            continue;
        char reason[512];
        // Only PLUGIN_BROKEN is reported; a .so file that gives another result is left out of the
        // list.
        if (CheckPlugInLibrary(path.c_str(), reason, sizeof reason) == PLUGIN_BROKEN)
            broken.push_back({path, reason});
    }
    std::sort(
        broken.begin(), broken.end(), [](const BrokenLibrary& a, const BrokenLibrary& b) { return a.path < b.path; });
    return broken;
}

std::string PlugInSuggestion(const CRoutiva& manager, const std::string& name)
{
    std::vector<std::string> names;
    for (const PlugIn_t* e : Catalogued(manager))
        names.push_back(std::filesystem::path(e->szPath).stem().string());
    for (const PlugIn_t* e : Catalogued(manager))
        names.emplace_back(e->szName);
    return DidYouMean(name, names);
}

std::string BrokenNote(const CRoutiva& manager, const std::string& nameOrPath)
{
    // Only text with a slash is resolved as a path. A bare word is compared as a file name, so a
    // file of that name in the current folder plays no part.
    std::string real = nameOrPath.find('/') != std::string::npos ? RealPath(nameOrPath) : std::string();
    for (const BrokenLibrary& b : BrokenLibraries(manager)) {
        std::string file = FileName(b.path);
        if (nameOrPath == b.path || nameOrPath == file || nameOrPath + ".so" == file
            || (!real.empty() && real == RealPath(b.path)))
            return "; " + file + " " + b.reason;
    }
    return {};
}

bool KeepPlugInLoaded(const std::string& path, PlugInInterface& plugIn, std::string& error)
{
    HMODULE hModule = nullptr;
    char reason[512];
    int result = LoadPlugInLibrary(path.c_str(), &hModule, &plugIn, reason, sizeof reason);
    if (result == PLUGIN_NOT_PLUGIN)
        error = path + " is not a plug-in (it has no " GETZUVOINTERFACE_NAME ")";
    else if (result != PLUGIN_LOADED)
        error = "the plug-in " + path + " " + reason;
    return result == PLUGIN_LOADED;
}

bool EnsurePlugInsKey(std::string& error)
{
    // Opened first: a key that is there needs no write, nor the hive's write lock.
    RegKey key;
    LONG rc = key.Open(HKEY_CURRENT_USER, PLUGINS_KEY, KEY_READ);
    // Only a missing key is created; another failure, such as denied access, goes straight to the
    // error below.
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = key.Create(HKEY_CURRENT_USER, PLUGINS_KEY, KEY_ALL_ACCESS);
    if (rc != ERROR_SUCCESS) {
        error = RegistryFailure(rc, "cannot create the registry key HKEY_CURRENT_USER\\" PLUGINS_KEY);
        return false;
    }
    return true;
}

std::string PlugInsFolder()
{
    char folder[PATH_MAX] = {};
    return QxGetPlugInsFolder(folder, sizeof folder) ? std::string(folder) : std::string("plugins");
}

std::string NoPlugInsReason()
{
    std::string folder = PlugInsFolder();
    const char* named = getenv("QUENLIX_PLUGINS");
    std::string from = named && *named ? " (named by QUENLIX_PLUGINS)" : "";
    struct stat st { };
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the plug-ins folder " + folder + from + " does not exist";
    return "no plug-ins in " + folder + from + ": a plug-in is a .so file there that exports " GETZUVOINTERFACE_NAME;
}

// Tries the strictest reading first and goes on to the next only while nothing has matched: exact
// path, same file by resolved path, display name, file name, file name with letter case ignored.
// More than one entry can come back, since display names may repeat, and the caller has to decide
// what that means. Empty text matches nothing.
std::vector<PlugIn_t*> FindPlugIns(CRoutiva& manager, const std::string& nameOrPath)
{
    if (nameOrPath.empty())
        return {};
    auto found = Matching(manager, [&](const PlugIn_t& e) { return nameOrPath == e.szPath; });
    // Text with a slash is taken as a path and nothing else, so the search ends here even when no
    // entry matches and does not fall through to names.
    if (found.empty() && nameOrPath.find('/') != std::string::npos) {
        std::string real = RealPath(nameOrPath);
        if (!real.empty())
            found = Matching(manager, [&](const PlugIn_t& e) { return RealPath(e.szPath) == real; });
        return found;
    }
    if (found.empty())
        found = Matching(manager, [&](const PlugIn_t& e) { return strcasecmp(nameOrPath.c_str(), e.szName) == 0; });
    if (found.empty())
        found = Matching(manager, [&](const PlugIn_t& e) {
            std::string file = FileName(e.szPath);
            return nameOrPath == file || nameOrPath + ".so" == file;
        });
    // Letter case aside only when no file is spelled so: Linux would let
    // "Foo.so" and "foo.so" sit side by side.
    if (found.empty())
        found = Matching(manager, [&](const PlugIn_t& e) {
            std::string file = FileName(e.szPath);
            return strcasecmp(nameOrPath.c_str(), file.c_str()) == 0
                || strcasecmp((nameOrPath + ".so").c_str(), file.c_str()) == 0;
        });
    return found;
}

std::vector<const PlugIn_t*> Catalogued(const CRoutiva& manager)
{
    std::vector<const PlugIn_t*> entries;
    for (const PlugIn_t& entry : manager.m_PlugIns) {
        if (!entry.szPath[0])
            break;
        entries.push_back(&entry);
    }
    return entries;
}

std::vector<std::string> StringsOf(const CStringArray& array)
{
    std::vector<std::string> out;
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        out.push_back(array[i].GetString());
    return out;
}

std::vector<std::string> PairsOf(const PlugIn_t& entry)
{
    std::vector<std::string> pairs;
    std::string list(entry.szFormatPairs, strnlen(entry.szFormatPairs, sizeof entry.szFormatPairs));
    // With "MP3:WAV  OGG:WAV" (two blanks) the first piece runs from 0 to 7 and at becomes 8. The
    // second blank is found there at once, so end equals at, nothing is added, and the next piece
    // starts at 9.
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(' ', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            pairs.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return pairs;
}

std::string ShownName(const PlugIn_t& entry)
{
    if (entry.szName[0])
        return std::string(entry.szName, strnlen(entry.szName, sizeof entry.szName));
    std::string file = FileName(entry.szPath);
    // Drops the three characters of ".so"; a name of three characters or fewer is kept whole so
    // that the result is not empty.
    return file.size() > 3 ? file.substr(0, file.size() - 3) : file;
}

std::vector<std::string> StoredDisabledPaths()
{
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, kDisabledKey, KEY_READ) != ERROR_SUCCESS)
        return {};
    auto pass = [&] {
        std::vector<std::string> paths;
        for (DWORD i = 0;; ++i) {
            char name[MAX_PATH];
            char data[MAX_PATH];
            DWORD cchName = sizeof name;
            DWORD cbData = sizeof data;
            LONG rc
                = RegEnumValueA(key.Get(), i, name, &cchName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &cbData);
            // A value whose name or data does not fit in its buffer is skipped, while other
            // errors, the end of the list among them, finish the pass.
            if (rc == ERROR_MORE_DATA)
                continue;
            if (rc != ERROR_SUCCESS)
                break;
            // cbData counts the terminating zero when one is stored; strnlen keeps it out of the
            // string, which would otherwise equal no entry's path.
            paths.emplace_back(data, strnlen(data, cbData));
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    // A pass by index misses a value that another process's deletion moves
    // meanwhile; two passes that agree saw the list as it stood.
    std::vector<std::string> paths = pass();
    // The passes are sorted, so a mere change of order does not make them differ. At most eight
    // more are made; if the list keeps changing, the last one read is returned.
    for (int n = 0; n < 8; ++n) {
        std::vector<std::string> again = pass();
        if (again == paths)
            break;
        paths = std::move(again);
    }
    return paths;
}

std::string FormatOf(const std::string& path)
{
    char ext[6] = {};
    GetFileExtension(path.c_str(), ext, 5);
    CString format(ext);
    return format.MakeUpper().GetString();
}

} // namespace quenlix
