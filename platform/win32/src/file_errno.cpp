// errno to Win32 error codes, in one place for every file call of the layer.
#include <cerrno>

#include "fileobject.h"
#include "win32/errors.h"

namespace qx::win32 {

// Translates an errno value into a Win32 code close to it in meaning, without touching errno or
// the last error. Several values share one code, so the mapping cannot be reversed. Callers
// override it where the context says more, as for EBADF during a transfer.
DWORD ErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    // Opening a directory for writing fails with EISDIR, which thus gives the same code
    // CreateFileA sets for one opened read-only.
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ESPIPE:
        return ERROR_SEEK;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EDEADLK:
    case ENOLCK:
        return ERROR_LOCK_VIOLATION;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case EIO:
        return ERROR_WRITE_FAULT;
    // Unlisted values, EAGAIN for instance, still yield an error and never ERROR_SUCCESS.
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

} // namespace qx::win32
