#include "RunFiles.h"

#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "win32/types.h"

namespace quenlix {
namespace {

constexpr char kTag[] = "quenlix-";

// Whether the process pid is gone. A process of another user answers EPERM:
// alive. A reused pid keeps a dead run's files a little longer, never less.
bool ProcessGone(const std::string& pid)
{
    long n = std::strtol(pid.c_str(), nullptr, 10);
    return n > 0 && n != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(n), 0) != 0 && errno == ESRCH;
}

// The names in folder, and whether each is ours (not another user's).
template<typename F> void ForEachOwnFile(const std::string& folder, F&& f)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir.get())) {
        std::string name = e->d_name;
        struct stat st = {};
        std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            f(name, path);
    }
}

} // namespace

std::string StageBeside(const std::string& target, std::string& error)
{
    std::filesystem::path path(target);
    std::string ext = path.extension().string();
    std::string folder = path.parent_path().empty() ? std::string() : path.parent_path().string() + "/";
    std::string tag = kTag + std::to_string(::getpid()) + "-XXXXXX" + ext;
    std::string name = folder + "." + path.filename().string() + "." + tag;
    if (name.size() >= MAX_PATH)
        name = folder + "." + tag;
    if (name.size() >= MAX_PATH) {
        error = "the path " + target + " leaves no room for the file written beside it until it is complete";
        return {};
    }
    int fd = ::mkstemps(name.data(), static_cast<int>(ext.size()));
    if (fd < 0) {
        error = "cannot make a file beside " + target + ": " + std::strerror(errno);
        return {};
    }
    // The name is reserved, not the file: the plug-in makes it as it would
    // make the destination (a plug-in may insist on a file that is new). The
    // pid in it keeps other runs off it.
    ::close(fd);
    ::unlink(name.c_str());
    return name;
}

void RemoveStaleStagedFiles(const std::string& folder)
{
    static const std::regex staged(R"(^\.(.*\.)?quenlix-([0-9]+)-[A-Za-z0-9]{6}(\..*)?$)");
    ForEachOwnFile(folder.empty() ? "." : folder, [](const std::string& name, const std::string& path) {
        std::smatch m;
        if (std::regex_match(name, m, staged) && ProcessGone(m[2].str()))
            ::unlink(path.c_str());
    });
}

RunRecord::~RunRecord()
{
    if (m_fd < 0)
        return;
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

bool RunRecord::Write(const std::string& tempFolder, const std::vector<std::string>& files)
{
    std::string name = tempFolder + kTag + std::to_string(::getpid()) + "-XXXXXX.run";
    int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    for (const std::string& f : files)
        text += f + "\n";
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0
        || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::unlink(name.c_str());
        ::close(fd);
        return false;
    }
    m_path = name;
    m_fd = fd;
    return true;
}

void RemoveStaleRecords(const std::string& tempFolder)
{
    static const std::regex record(R"(^quenlix-([0-9]+)-[A-Za-z0-9]{6}\.run$)");
    static const std::regex intermediate(R"(^zuvo[0-9A-Fa-f]+\.[A-Za-z0-9]+$)");
    std::string folder = tempFolder;
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    ForEachOwnFile(folder, [&](const std::string& name, const std::string& path) {
        std::smatch m;
        if (!std::regex_match(name, m, record) || !ProcessGone(m[1].str()))
            return;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return;
        // Held by a live run (in another pid namespace, say): not ours to take.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::ifstream in(path);
            std::string line;
            // Only intermediate names directly in this folder: a record
            // cannot make a run remove anything else.
            while (std::getline(in, line)) {
                std::filesystem::path listed(line);
                if (listed.parent_path() == std::filesystem::path(folder)
                    && std::regex_match(listed.filename().string(), intermediate))
                    ::unlink(line.c_str());
            }
            ::unlink(path.c_str());
        }
        ::close(fd);
    });
}

} // namespace quenlix
