// File handles over file descriptors, and the path calls (delete,
// attributes, folders).
//
// Share modes are not enforced: Linux has no mandatory sharing, and the
// system relies only on a second read-only open succeeding beside a writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "fileobject.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

using namespace qx::win32;

namespace {

// Implements the Win32 file calls on POSIX descriptors. CreateFileA opens a descriptor and
// QxWrapFileDescriptor puts it into a FileObject behind a handle; the calls that take a handle go
// back through FileFor, which yields a shared reference for the length of the call. Failures pass
// through a few helpers that set the thread's last error and return the failing value. The file
// position lives in the descriptor itself, so reads, writes, seeks and SetEndOfFile on one handle
// affect each other.
bool Fail(DWORD error)
{
    // Returning false lets a caller report and leave in one statement; in the BOOL functions it
    // converts to FALSE.
    SetLastError(error);
    return false;
}

// Reads errno, so it must directly follow the failed system call, before anything else can
// overwrite the value.
BOOL FailErrno()
{
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

// EBADF on a descriptor we hold means it was opened without that access.
BOOL FailTransfer()
{
    SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
    return FALSE;
}

// Null, with the last error set, for an unknown handle, for an object of another kind and for a
// file whose descriptor was released. The shared reference keeps the descriptor from being closed
// under a running call when another thread closes the handle.
std::shared_ptr<FileObject> FileFor(HANDLE h)
{
    auto file = LookupHandleAs<FileObject>(h);
    if (!file || file->Fd() < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return file;
}

// Moves the file position; false with the last error set.
bool MoveTo(int fd, LONGLONG distance, DWORD method, LONGLONG* result)
{
    int whence;
    switch (method) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // A move before the start is refused as the platform does, not wrapped.
    if (method == FILE_BEGIN && distance < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    // The whence value is known to be valid here, so EINVAL is taken as a target before the start:
    // moving by -20 from position 10 gives ERROR_NEGATIVE_SEEK.
    off_t pos = ::lseek(fd, static_cast<off_t>(distance), whence);
    if (pos < 0)
        return Fail(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
    *result = pos;
    return true;
}

} // namespace

extern "C" {

// Takes ownership of fd, on failure too: it is closed here when no object can be made, and by the
// object's destructor when no handle can be stored. The caller must not close it afterwards.
HANDLE WINAPI QxWrapFileDescriptor(int fd)
{
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<FileObject> file;
    try {
        file = std::make_shared<FileObject>(fd);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = InsertHandle(std::move(file));
    // InsertHandle signals failure with null, but callers of the file API test for
    // INVALID_HANDLE_VALUE.
    return h ? h : INVALID_HANDLE_VALUE;
}

// The descriptor is only lent: the handle still owns it, and closing the last handle may close it.
int WINAPI QxGetFileDescriptor(HANDLE hFile)
{
    auto file = FileFor(hFile);
    return file ? file->Fd() : -1;
}

// The local reference keeps the object alive after its handle is removed, and Release takes the
// descriptor out before the destructor could close it. Duplicates of the handle stay in the table,
// but FileFor refuses them from then on.
int WINAPI QxReleaseFileDescriptor(HANDLE hFile)
{
    auto file = FileFor(hFile);
    if (!file)
        return -1;
    RemoveHandle(hFile);
    return file->Release();
}

// Turns access and disposition into open flags. Only the two GENERIC bits are examined, and a
// request with neither opens the file read-only.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
    LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition, DWORD /*dwFlagsAndAttributes*/,
    HANDLE /*hTemplateFile*/)
{
    if (!lpFileName || !*lpFileName) {
        SetLastError(lpFileName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool read = dwDesiredAccess & GENERIC_READ;
    const bool write = dwDesiredAccess & GENERIC_WRITE;
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        // O_EXCL makes the existence test and the creation one atomic step, so of two processes
        // creating the same name only one succeeds.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS and OPEN_ALWAYS tell by the last error whether the file was there.
    bool existed = false;
    if (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS) {
        // Has to run before the open, which would itself create a missing file.
        struct stat st { };
        existed = ::stat(lpFileName, &st) == 0;
    }
    int fd = ::open(lpFileName, flags, 0666);
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Linux lets a directory be opened read-only, so it is detected after the open and refused.
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = QxWrapFileDescriptor(fd);
    // The last error is set on success as well, so a caller must judge by the handle and read the
    // error only for whether the file existed.
    if (h != INVALID_HANDLE_VALUE)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL WINAPI ReadFile(
    HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPVOID /*lpOverlapped*/)
{
    // Cleared first, so that an early failure does not leave a stale count with the caller.
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    auto file = FileFor(hFile);
    if (!file)
        return FALSE;
    if (!lpBuffer && nNumberOfBytesToRead)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    auto* p = static_cast<char*>(lpBuffer);
    // One read may deliver less than asked, so the loop runs until the request is filled or the
    // file ends. Asking for 4096 bytes with 1000 left reads 1000, then 0, and succeeds with a
    // count of 1000.
    while (done < nNumberOfBytesToRead) {
        ssize_t n = ::read(file->Fd(), p + done, nNumberOfBytesToRead - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (lpNumberOfBytesRead)
                *lpNumberOfBytesRead = done;
            return FailTransfer();
        }
        if (n == 0)
            break; // end of file: success with fewer bytes
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
    LPVOID /*lpOverlapped*/)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    auto file = FileFor(hFile);
    if (!file)
        return FALSE;
    if (!lpBuffer && nNumberOfBytesToWrite)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    const auto* p = static_cast<const char*>(lpBuffer);
    // A nearly full disk may take 1000 of 4096 bytes and fail the next write with ENOSPC; the
    // caller then gets FALSE, ERROR_DISK_FULL and a count of 1000. A request for zero bytes
    // succeeds without a write.
    while (done < nNumberOfBytesToWrite) {
        ssize_t n = ::write(file->Fd(), p + done, nNumberOfBytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = done;
            return FailTransfer();
        }
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    auto file = FileFor(hFile);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With a high part the low part is treated as unsigned, so that its top bit does not spill
    // into the upper half: high 1 and low 16 give 4294967312. Without one the low part keeps its
    // sign, and -16 moves back.
    LONGLONG distance = lpDistanceToMoveHigh
        ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32)
            | static_cast<DWORD>(lDistanceToMove))
        : lDistanceToMove;
    const off_t before = ::lseek(file->Fd(), 0, SEEK_CUR);
    LONGLONG pos = 0;
    if (!MoveTo(file->Fd(), distance, dwMoveMethod, &pos))
        return INVALID_SET_FILE_POINTER;
    // The largest position returned without a high part is 0xFFFFFFFE, because 0xFFFFFFFF is
    // INVALID_SET_FILE_POINTER.
    if (lpDistanceToMoveHigh) {
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<ULONGLONG>(pos) >> 32);
    } else if (pos > static_cast<LONGLONG>(0xFFFFFFFEu)) {
        // Without the high part the new position does not fit the result:
        // refused, and the file stays where it was.
        if (before >= 0)
            ::lseek(file->Fd(), before, SEEK_SET);
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part, position 0x1FFFFFFFF returns the same low half as a failure does. The
    // cleared last error is what tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos);
}

BOOL WINAPI SetFilePointerEx(
    HANDLE hFile, LARGE_INTEGER liDistanceToMove, LARGE_INTEGER* lpNewFilePointer, DWORD dwMoveMethod)
{
    auto file = FileFor(hFile);
    if (!file)
        return FALSE;
    LONGLONG pos = 0;
    if (!MoveTo(file->Fd(), liDistanceToMove.QuadPart, dwMoveMethod, &pos))
        return FALSE;
    if (lpNewFilePointer)
        lpNewFilePointer->QuadPart = pos;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    LARGE_INTEGER size {};
    if (!GetFileSizeEx(hFile, &size))
        return INVALID_FILE_SIZE;
    // A size of 5368709120 bytes splits into high 1 and low 1073741824. A caller that passes no
    // high pointer receives just the low half.
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, LARGE_INTEGER* lpFileSize)
{
    auto file = FileFor(hFile);
    if (!file)
        return FALSE;
    if (!lpFileSize)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat st { };
    if (::fstat(file->Fd(), &st) != 0)
        return FailErrno();
    lpFileSize->QuadPart = st.st_size;
    return TRUE;
}

// Cuts or extends the file to the current position, so the caller seeks first; ftruncate fills an
// extension with zeros.
BOOL WINAPI SetEndOfFile(HANDLE hFile)
{
    auto file = FileFor(hFile);
    if (!file)
        return FALSE;
    off_t pos = ::lseek(file->Fd(), 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(file->Fd(), pos) != 0)
        return FailErrno();
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    auto file = FileFor(hFile);
    if (!file)
        return FALSE;
    // Devices and pipes cannot be synced; there is nothing to flush for them.
    if (::fsync(file->Fd()) != 0 && errno != EINVAL && errno != EROFS)
        return FailErrno();
    return TRUE;
}

// Removes the name only: on Linux, descriptors already open on the file keep working until they
// are closed.
BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    if (!lpFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!*lpFileName)
        return Fail(ERROR_PATH_NOT_FOUND);
    if (::unlink(lpFileName) != 0)
        return FailErrno();
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st { };
    // An empty name skips the stat call, so errno means nothing in that case and a fixed code is
    // used.
    if (!*lpFileName || ::stat(lpFileName, &st) != 0) {
        SetLastError(*lpFileName ? ErrorFromErrno(errno) : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (::access(lpFileName, W_OK) != 0 && errno != ENOENT)
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL stands alone, for when no other attribute applies; a writable
    // directory yields only the directory bit.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/)
{
    if (!lpPathName)
        return Fail(ERROR_INVALID_PARAMETER);
    if (::mkdir(lpPathName, 0777) != 0) {
        if (errno == EEXIST)
            return Fail(ERROR_ALREADY_EXISTS);
        // ENOENT from mkdir points to a missing parent, so it is reported as a path error and not
        // as a missing file.
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    }
    return TRUE;
}

} // extern "C"
