// CFileFind over readdir: the folder's entries in the order the file system
// gives them, filtered by a name pattern of '*' and '?'. Only regular files
// and folders are found (links count as what they point to).
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>

#include "mfc/file.h"
#include "win32/kernel32.h"

namespace {

// Lists a folder's matching entries through a search that reads one entry ahead. FindFile splits
// the argument into folder and pattern, opens the folder and fetches the first match; each
// FindNextFile then makes the fetched entry current and looks for another. The getters describe
// the current entry, so FindNextFile must run once after FindFile before they have anything to
// report.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// '*' and '?' are the only wildcards; everything else matches itself.
std::string FnmatchPattern(const std::string& pattern)
{
    // The pattern is empty when the argument ends in a slash, so "docs/" lists the whole folder.
    if (pattern.empty() || pattern == "*.*")
        return "*"; // "*.*" matches names without a dot too, as it always has
    std::string out;
    for (char c : pattern) {
        // fnmatch would read brackets as a character set and a backslash as an escape. "a[1]*"
        // becomes "a\[1\]*" and so matches a file really named "a[1].txt".
        if (c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

struct Entry {
    std::string name;
    bool directory = false;
    ULONGLONG length = 0;
};

} // namespace

// `current` is what the getters show; `next` is already fetched, which is how FindNextFile can
// tell whether more entries follow.
struct CFileFind::Impl {
    DirPtr dir;
    std::string root; // ends with '/'
    std::string pattern;
    Entry current;
    Entry next;
    bool hasCurrent = false;
    bool hasNext = false;

    // Moves `next` to the following matching entry; false at the end.
    bool Advance()
    {
        hasNext = false;
        while (dir) {
            errno = 0;
            dirent* e = ::readdir(dir.get());
            if (!e)
                break;
            // With flags 0 a leading dot gets no special treatment, so "*" also yields hidden
            // files, "." and "..". Callers that descend into folders need IsDots to avoid looping.
            if (::fnmatch(pattern.c_str(), e->d_name, 0) != 0)
                continue;
            struct stat st { };
            std::string path = root + e->d_name;
            // stat follows links, so a dangling link fails here and is skipped, as is an entry
            // deleted since readdir returned it.
            if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
                continue;
            next.name = e->d_name;
            next.directory = S_ISDIR(st.st_mode);
            next.length = S_ISREG(st.st_mode) ? static_cast<ULONGLONG>(st.st_size) : 0;
            hasNext = true;
            return true;
        }
        // The folder is closed as soon as the entries run out; a later call finds `dir` null and
        // returns false.
        dir.reset();
        return false;
    }
};

CFileFind::CFileFind() = default;

CFileFind::~CFileFind() = default;

void CFileFind::Close() { m_pImpl.reset(); }

BOOL CFileFind::FindFile(LPCSTR pstrName, DWORD /*dwUnused*/)
{
    Close();
    std::string spec = pstrName ? pstrName : "*";
    std::string folder, pattern;
    size_t slash = spec.rfind('/');
    if (slash == std::string::npos) {
        char cwd[PATH_MAX];
        folder = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
        pattern = spec;
    } else {
        folder = spec.substr(0, slash + 1);
        pattern = spec.substr(slash + 1);
    }
    if (folder.back() != '/')
        folder += '/';

    auto impl = std::make_unique<Impl>();
    impl->root = folder;
    impl->pattern = FnmatchPattern(pattern);
    impl->dir.reset(::opendir(folder.c_str()));
    if (!impl->dir) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A search without matches fails here, so a successful FindFile promises at least one entry.
    if (!impl->Advance()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Stored only on success. As Close ran first, a failed call leaves no search open, not the
    // previous one.
    m_pImpl = std::move(impl);
    return TRUE;
}

BOOL CFileFind::FindNextFile()
{
    if (!m_pImpl || !m_pImpl->hasNext)
        return FALSE;
    m_pImpl->current = std::move(m_pImpl->next);
    m_pImpl->hasCurrent = true;
    return m_pImpl->Advance();
}

CString CFileFind::GetFileName() const
{
    return m_pImpl && m_pImpl->hasCurrent ? CString(m_pImpl->current.name.c_str()) : CString();
}

CString CFileFind::GetFilePath() const
{
    if (!m_pImpl || !m_pImpl->hasCurrent)
        return CString();
    return CString((m_pImpl->root + m_pImpl->current.name).c_str());
}

CString CFileFind::GetFileTitle() const
{
    if (!m_pImpl || !m_pImpl->hasCurrent)
        return CString();
    const std::string& name = m_pImpl->current.name;
    // Only the last extension goes: "a.tar.gz" gives "a.tar". Without a dot, rfind returns npos
    // and substr keeps the whole name.
    size_t dot = name.rfind('.');
    return CString(name.substr(0, dot).c_str());
}

CString CFileFind::GetRoot() const { return m_pImpl ? CString(m_pImpl->root.c_str()) : CString(); }

ULONGLONG CFileFind::GetLength() const { return m_pImpl && m_pImpl->hasCurrent ? m_pImpl->current.length : 0; }

BOOL CFileFind::IsDirectory() const { return m_pImpl && m_pImpl->hasCurrent && m_pImpl->current.directory; }

BOOL CFileFind::IsDots() const
{
    if (!IsDirectory())
        return FALSE;
    const std::string& name = m_pImpl->current.name;
    return name == "." || name == "..";
}
