// Drive letters over the drive map: <prefix>/drives/<letter>: links.
//
// c: is "/" unless mapped. When the map names no CD at all, the CD devices
// /dev/sr0, /dev/sr1, ... take the free letters from d: upward, so a machine
// with a drive works without any set-up. The map is read at every call;
// it is small and changes only when a person or a test edits it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fileobject.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

using namespace qx::win32;

namespace {

constexpr int kLetters = 26;

std::optional<char> Letter(char c)
{
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z')
        return std::nullopt;
    return c;
}

bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

// What a target is: a folder, a CD (device or disc image) or nothing usable.
UINT TypeOfTarget(const std::string& target)
{
    struct stat st { };
    if (target.empty() || ::stat(target.c_str(), &st) != 0)
        return DRIVE_NO_ROOT_DIR;
    if (S_ISDIR(st.st_mode))
        return DRIVE_FIXED;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return DRIVE_CDROM;
    if (S_ISREG(st.st_mode)
        && (EndsWithNoCase(target, ".cue") || EndsWithNoCase(target, ".toc") || EndsWithNoCase(target, ".nrg")))
        return DRIVE_CDROM;
    return DRIVE_NO_ROOT_DIR;
}

std::string DrivesFolder()
{
    char prefix[PATH_MAX];
    DWORD n = QxGetPrefix(prefix, sizeof prefix);
    if (n == 0 || n >= sizeof prefix)
        return {};
    return std::string(prefix, n) + "/drives";
}

struct DriveMap {
    std::array<std::string, kLetters> targets; // empty: not mapped
    std::array<UINT, kLetters> types {};
};

// The target of one map entry: a link's target made absolute, or the entry
// itself when someone put a real folder there.
std::string EntryTarget(const std::string& folder, const std::string& entry)
{
    std::string path = folder + "/" + entry;
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    if (!S_ISLNK(st.st_mode))
        return path;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || n >= static_cast<ssize_t>(target.size()))
        return {};
    target.resize(static_cast<size_t>(n));
    return target[0] == '/' ? target : folder + "/" + target;
}

std::vector<std::string> CdDevices()
{
    std::vector<std::pair<long, std::string>> found;
    DIR* dir = ::opendir("/dev");
    if (!dir)
        return {};
    while (dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strncmp(name, "sr", 2) != 0 || !name[2])
            continue;
        char* end = nullptr;
        long number = std::strtol(name + 2, &end, 10);
        if (*end)
            continue;
        std::string path = std::string("/dev/") + name;
        if (TypeOfTarget(path) == DRIVE_CDROM)
            found.emplace_back(number, path);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    std::vector<std::string> devices;
    devices.reserve(found.size());
    for (auto& f : found)
        devices.push_back(std::move(f.second));
    return devices;
}

DriveMap ReadMap()
{
    DriveMap map;
    std::string folder = DrivesFolder();
    bool anyCd = false;
    if (!folder.empty()) {
        for (int i = 0; i < kLetters; ++i) {
            const char entry[] = {static_cast<char>('a' + i), ':', '\0'};
            map.targets[i] = EntryTarget(folder, entry);
            if (!map.targets[i].empty()) {
                map.types[i] = TypeOfTarget(map.targets[i]);
                anyCd = anyCd || map.types[i] == DRIVE_CDROM;
            } else {
                map.types[i] = DRIVE_NO_ROOT_DIR;
            }
        }
    } else {
        map.types.fill(DRIVE_NO_ROOT_DIR);
    }
    if (map.targets['c' - 'a'].empty()) {
        map.targets['c' - 'a'] = std::string(1, '/');
        map.types['c' - 'a'] = DRIVE_FIXED;
    }
    if (!anyCd) {
        int next = 'd' - 'a';
        for (auto& device : CdDevices()) {
            while (next < kLetters && !map.targets[next].empty())
                ++next;
            if (next >= kLetters)
                break;
            map.targets[next] = device;
            map.types[next] = DRIVE_CDROM;
        }
    }
    return map;
}

} // namespace

extern "C" {

UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName)
{
    // No root: the drive of the current folder, which is always c: here.
    if (!lpRootPathName)
        return DRIVE_FIXED;
    // "d:", "d:/" or "d:\" and nothing else names a drive's root.
    const char* p = lpRootPathName;
    if (!p[0] || p[1] != ':' || (p[2] && ((p[2] != '/' && p[2] != '\\') || p[3])))
        return DRIVE_NO_ROOT_DIR;
    if (!Letter(p[0]))
        return DRIVE_NO_ROOT_DIR;
    return QxResolveDrive(p[0], nullptr, 0);
}

UINT WINAPI QxResolveDrive(char letter, LPSTR lpTarget, DWORD nSize)
{
    if (lpTarget && nSize)
        *lpTarget = '\0';
    auto l = Letter(letter);
    if (!l) {
        SetLastError(ERROR_INVALID_DRIVE);
        return DRIVE_NO_ROOT_DIR;
    }
    DriveMap map = ReadMap();
    int i = *l - 'a';
    UINT type = map.types[i];
    if (lpTarget && type != DRIVE_NO_ROOT_DIR) {
        const std::string& target = map.targets[i];
        if (target.size() < nSize)
            std::memcpy(lpTarget, target.c_str(), target.size() + 1);
        else
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }
    return type;
}

void WINAPI QxResolveDrives(UINT* pTypes)
{
    if (!pTypes)
        return;
    DriveMap map = ReadMap();
    std::copy(map.types.begin(), map.types.end(), pTypes);
}

BOOL WINAPI QxMapDrive(char letter, LPCSTR target)
{
    auto l = Letter(letter);
    if (!l || !target || !*target) {
        SetLastError(l ? ERROR_INVALID_PARAMETER : ERROR_INVALID_DRIVE);
        return FALSE;
    }
    std::string folder = DrivesFolder();
    if (folder.empty())
        return FALSE; // QxGetPrefix said why
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // A relative target would be read relative to the map's folder; keep the caller's meaning.
    std::string absolute = target;
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            SetLastError(ErrorFromErrno(errno));
            return FALSE;
        }
        absolute = std::string(cwd) + "/" + absolute;
    }
    std::string entry = folder + "/" + *l + ":";
    if (::symlink(absolute.c_str(), entry.c_str()) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI QxUnmapDrive(char letter)
{
    auto l = Letter(letter);
    if (!l) {
        SetLastError(ERROR_INVALID_DRIVE);
        return FALSE;
    }
    std::string folder = DrivesFolder();
    if (folder.empty())
        return FALSE;
    std::string entry = folder + "/" + *l + ":";
    if (::unlink(entry.c_str()) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
