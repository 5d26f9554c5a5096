// Answers about the installed FFmpeg, kept in the prefix so that a catalogue
// scan learns them without mapping FFmpeg's libraries.
//
// media-facts, one record a line:
//   media facts 1
//   file <inode> <size> <mtime ns> <path>     the back end first, then FFmpeg's libraries
//   fact <name> <value>
// The answers hold while every file is the one they were worked out with.
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "backend.h"
#include "ffmpeg/support.h"
#include "win32/errors.h"
#include "win32/platform.h"

namespace qx::av {

namespace {

constexpr const char* kHeader = "media facts 1";

struct FileId {
    unsigned long long inode = 0;
    long long size = 0;
    long long mtimeNs = 0;
    std::string path;
    bool operator==(const FileId&) const = default;
};

// A library's path depends on who loaded it first ("bin/../lib" or
// "bin/plugins/../../lib"), so files are named by their real path.
bool Identify(const std::string& path, FileId& id)
{
    struct stat st { };
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real) || ::stat(real, &st) != 0)
        return false;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.path = real;
    return true;
}

std::mutex g_lock;
bool g_read = false; // under g_lock
std::vector<FileId> g_files; // what the answers belong to; under g_lock
std::map<std::string, DWORD> g_facts; // under g_lock

std::string FactsPath(bool create)
{
    char prefix[PATH_MAX] = {};
    DWORD n = create ? QxGetPrefix(prefix, sizeof prefix) : QxGetPrefixPath(prefix, sizeof prefix);
    if (n == 0)
        return {};
    std::string path(prefix, n);
    if (path.back() != '/')
        path += '/';
    return path + "media-facts";
}

// The kept answers, if every file they name is unchanged and the back end
// is the one this process would load.
void ReadKept()
{
    std::ifstream in(FactsPath(false));
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return;
    std::vector<FileId> files;
    std::map<std::string, DWORD> facts;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "file") {
            FileId kept, now;
            if (!(fields >> kept.inode >> kept.size >> kept.mtimeNs) || fields.get() != ' '
                || !std::getline(fields, kept.path))
                return;
            if (!Identify(kept.path, now) || !(now == kept))
                return;
            files.push_back(kept);
        } else if (kind == "fact") {
            std::string name;
            DWORD value = 0;
            if (!(fields >> name >> value))
                return;
            facts[name] = value;
        }
    }
    FileId backEnd;
    if (files.empty() || !Identify(BackEndPath(), backEnd) || !(files.front() == backEnd))
        return;
    g_files = std::move(files);
    g_facts = std::move(facts);
}

// The back end and the FFmpeg libraries this process mapped with it.
std::vector<FileId> LoadedFiles()
{
    std::vector<FileId> files;
    FileId id;
    if (!Identify(BackEndPath(), id))
        return files;
    files.push_back(id);
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            static const char* const kLibraries[]
                = {"/libavcodec.so", "/libavformat.so", "/libavutil.so", "/libswresample.so"};
            const char* name = info->dlpi_name;
            for (const char* lib : kLibraries) {
                FileId f;
                if (name && std::strstr(name, lib) && Identify(name, f))
                    static_cast<std::vector<FileId>*>(data)->push_back(f);
            }
            return 0;
        },
        &files);
    return files;
}

// Replaces the kept answers at once, so that a reader sees old or new ones.
void WriteKept()
{
    std::string path = FactsPath(true);
    if (path.empty())
        return;
    std::ostringstream out;
    out << kHeader << '\n';
    for (const FileId& f : g_files)
        out << "file " << f.inode << ' ' << f.size << ' ' << f.mtimeNs << ' ' << f.path << '\n';
    for (const auto& [name, value] : g_facts)
        out << "fact " << name << ' ' << value << '\n';
    std::string text = out.str();
    std::string spare = path + ".XXXXXX";
    int fd = ::mkstemp(spare.data());
    if (fd < 0)
        return;
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(spare.c_str(), path.c_str()) != 0)
        ::unlink(spare.c_str());
}

} // namespace

HRESULT KnownFact(const char* pszName, DWORD (*compute)(), DWORD* pdwValue)
{
    if (!pszName || !*pszName || std::strpbrk(pszName, " \n") || !compute || !pdwValue)
        return E_INVALIDARG;
    std::lock_guard lock(g_lock);
    if (!g_read) {
        ReadKept();
        g_read = true;
    }
    if (auto it = g_facts.find(pszName); it != g_facts.end()) {
        *pdwValue = it->second;
        return S_OK;
    }
    if (HRESULT hr = LoadBackEnd(); FAILED(hr))
        return hr;
    std::vector<FileId> loaded = LoadedFiles();
    if (loaded != g_files) {
        g_files = std::move(loaded);
        g_facts.clear();
    }
    DWORD value = compute();
    g_facts[pszName] = value;
    WriteKept();
    *pdwValue = value;
    return S_OK;
}

} // namespace qx::av
