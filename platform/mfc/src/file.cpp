// CFile over a file descriptor held by a kernel32 file handle, so m_hFile
// works with the layer's file calls and CloseHandle too. errno is read at the
// call that failed and becomes the thrown exception's cause and error.
#include "mfc/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "win32/kernel32.h"
#include "win32/platform.h"

namespace {

// Gives one object access to one file through POSIX calls, with the descriptor held inside
// m_hFile. Open translates the flags, opens the file and wraps the descriptor; the I/O methods get
// it back through FdOrThrow and throw on errors, while Open answers FALSE and fills pError. Failed
// writes and failed opens for writing are also noted through QxNoteFileFailure. Close and Abort
// both reset m_hFile, after which the object can be opened again.
int PosixFlags(UINT nOpenFlags)
{
    int flags = O_CLOEXEC;
    // The access mode is a two-bit number, not separate flags, so it is compared whole.
    switch (nOpenFlags & 0x3) {
    case CFile::modeWrite:
        flags |= O_WRONLY;
        break;
    case CFile::modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    // modeNoTruncate matters only together with modeCreate, where it keeps the contents of an
    // existing file.
    if (nOpenFlags & CFile::modeCreate)
        flags |= O_CREAT | ((nOpenFlags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    return flags;
}

// A file that cannot be written: noted for the host, which hears from a
// plug-in only that its conversion failed.
[[noreturn]] void ThrowWriteError(int err, const CString& name)
{
    QxNoteFileFailure(name.GetString(), err);
    CFileException::ThrowOsError(err, name);
}

} // namespace

CFile::CFile()
    : m_hFile(hFileNull)
{
}

CFile::CFile(LPCSTR lpszFileName, UINT nOpenFlags)
    : m_hFile(hFileNull)
{
    // Open fills this local object; the exception is thrown by pointer, so a heap copy is made for
    // the catcher.
    CFileException error;
    if (!Open(lpszFileName, nOpenFlags, &error))
        throw new CFileException(error);
}

CFile::~CFile()
{
    // Abort is used because Close can throw, which a destructor must not do.
    if (m_hFile != hFileNull)
        Abort();
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    auto fail = [&](int err) {
        if (pError)
            pError->SetFromErrno(err, lpszFileName);
        return FALSE;
    };
    if (m_hFile != hFileNull)
        return fail(EBUSY); // one file per object
    if (!lpszFileName || !*lpszFileName)
        return fail(ENOENT);
    int fd = ::open(lpszFileName, PosixFlags(nOpenFlags), 0666);
    if (fd < 0) {
        // Saved at once, because the calls below may change errno.
        int err = errno;
        if (nOpenFlags & (modeWrite | modeReadWrite | modeCreate))
            QxNoteFileFailure(lpszFileName, err);
        return fail(err);
    }
    struct stat st { };
    // Opening a directory for reading succeeds on POSIX systems, so it is refused here. If fstat
    // itself fails, st is still zeroed, S_ISDIR is false and errno supplies the cause.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return fail(err);
    }
    HANDLE h = QxWrapFileDescriptor(fd); // owns fd from here, even on failure
    if (h == INVALID_HANDLE_VALUE)
        return fail(ENOMEM);
    m_hFile = h;
    m_strFileName = lpszFileName;
    // Clears an error left in the caller's object by an earlier attempt.
    if (pError)
        *pError = CFileException();
    return TRUE;
}

namespace {

int FdOrThrow(HANDLE h, const CString& name)
{
    int fd = QxGetFileDescriptor(h);
    if (fd < 0)
        CFileException::ThrowOsError(EBADF, name);
    return fd;
}

} // namespace

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    int fd = FdOrThrow(m_hFile, m_strFileName);
    UINT done = 0;
    auto* p = static_cast<char*>(lpBuf);
    // read may deliver less than asked, so the loop goes on until the buffer is full or the file
    // ends. Asking for 100 bytes with 30 left returns 30.
    while (done < nCount) {
        ssize_t n = ::read(fd, p + done, nCount - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EBADF on a descriptor we hold: opened without read access.
            CFileException::ThrowOsError(errno == EBADF ? EACCES : errno, m_strFileName);
        }
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// Continues after partial writes. If it throws, the bytes already written stay in the file.
void CFile::Write(const void* lpBuf, UINT nCount)
{
    int fd = FdOrThrow(m_hFile, m_strFileName);
    UINT done = 0;
    const auto* p = static_cast<const char*>(lpBuf);
    while (done < nCount) {
        ssize_t n = ::write(fd, p + done, nCount - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowWriteError(errno == EBADF ? EACCES : errno, m_strFileName);
        }
        // No progress on a non-empty request is reported as a full disk; retrying could loop
        // forever.
        if (n == 0)
            ThrowWriteError(ENOSPC, m_strFileName);
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    int fd = FdOrThrow(m_hFile, m_strFileName);
    // Values above end also map to SEEK_SET here, but the next check rejects them before lseek
    // runs.
    int whence = nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : SEEK_SET;
    if (nFrom > end)
        throw new CFileException(CFileException::badSeek, EINVAL, m_strFileName);
    off_t pos = ::lseek(fd, static_cast<off_t>(lOff), whence);
    if (pos < 0)
        throw new CFileException(CFileException::badSeek, errno, m_strFileName);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const
{
    int fd = FdOrThrow(m_hFile, m_strFileName);
    // Moving by zero from the current position reports it without changing it.
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0)
        throw new CFileException(CFileException::badSeek, errno, m_strFileName);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    int fd = FdOrThrow(m_hFile, m_strFileName);
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        CFileException::ThrowOsError(errno, m_strFileName);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG dwNewLen)
{
    int fd = FdOrThrow(m_hFile, m_strFileName);
    // off_t is signed, so a larger value would not survive the cast below.
    if (dwNewLen > static_cast<ULONGLONG>(INT64_MAX))
        CFileException::ThrowOsError(EFBIG, m_strFileName);
    if (::ftruncate(fd, static_cast<off_t>(dwNewLen)) != 0)
        ThrowWriteError(errno, m_strFileName);
}

void CFile::Flush()
{
    if (m_hFile == hFileNull)
        return;
    int fd = FdOrThrow(m_hFile, m_strFileName);
    // Devices and pipes cannot be synced and have nothing to flush.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        ThrowWriteError(errno, m_strFileName);
}

void CFile::Close()
{
    if (m_hFile == hFileNull)
        return;
    int fd = QxReleaseFileDescriptor(m_hFile);
    // Reset before anything can throw, so the destructor does not try to close the handle again.
    m_hFile = hFileNull;
    if (fd < 0)
        CFileException::ThrowOsError(EBADF, m_strFileName);
    // The descriptor is gone after close() whatever it reports; the report
    // still matters (delayed write errors on network disks).
    if (::close(fd) != 0 && errno != EINTR)
        ThrowWriteError(errno, m_strFileName);
}

void CFile::Abort()
{
    if (m_hFile == hFileNull)
        return;
    // The result is ignored, so closing errors go unreported here, unlike in Close.
    CloseHandle(m_hFile);
    m_hFile = hFileNull;
}

void CFile::Remove(LPCSTR lpszFileName)
{
    // A null name skips the call and counts as ENOENT, since errno would then be left over from
    // something else.
    if (!lpszFileName || ::unlink(lpszFileName) != 0)
        CFileException::ThrowOsError(lpszFileName ? errno : ENOENT, lpszFileName);
}

void CFile::Rename(LPCSTR lpszOldName, LPCSTR lpszNewName)
{
    // A failure is reported under the old name, whichever of the two caused it.
    if (!lpszOldName || !lpszNewName || ::rename(lpszOldName, lpszNewName) != 0)
        CFileException::ThrowOsError(lpszOldName && lpszNewName ? errno : ENOENT, lpszOldName);
}
