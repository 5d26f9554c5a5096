// Sentences for Win32 error codes, for the host's messages to a person.
#include <cstdio>

#include "win32/errors.h"
#include "win32/platform.h"

extern "C" {

// Maps a Win32 error code to a fixed English sentence through one switch, and formats the number
// itself for codes without a sentence. Listed codes return string literals, which stay valid for
// the life of the program, while the fallback returns a per-thread buffer that the next unlisted
// code overwrites. The caller therefore neither frees nor changes the result, and copies it if it
// must outlast another call. The result is never null.
LPCSTR WINAPI QxErrorText(DWORD dwError)
{
    // Two labels with the same value do not compile, so a code that is an alias of a listed one
    // needs no case of its own.
    switch (static_cast<LONG>(dwError)) {
    case ERROR_SUCCESS:
        return "The operation completed successfully.";
    // ErrorFromErrno also falls back to this code for errno values it does not list, so the
    // sentence may stand for a cause that has no closer match.
    case ERROR_INVALID_FUNCTION:
        return "Incorrect function.";
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    // The file calls use this for an empty name, for a path component that is not a directory and
    // for a missing parent in CreateDirectoryA. A missing parent in CreateFileA arrives as
    // ERROR_FILE_NOT_FOUND instead.
    case ERROR_PATH_NOT_FOUND:
        return "The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES:
        return "Too many files are open.";
    // Covers more than permissions: CreateFileA reports it for a directory, and a transfer reports
    // it when the handle was opened without the needed access.
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_HANDLE:
        return "The handle is invalid.";
    // Two distinct codes share one sentence, so the text alone does not tell which of them was
    // set.
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "Not enough memory is available to complete this operation.";
    case ERROR_BAD_FORMAT:
        return "The file is not in the expected format.";
    case ERROR_INVALID_ACCESS:
        return "The access code is invalid.";
    case ERROR_INVALID_DATA:
        return "The data is invalid.";
    case ERROR_INVALID_DRIVE:
        return "The system cannot find the drive specified.";
    case ERROR_WRITE_PROTECT:
        return "The media is write protected.";
    case ERROR_NOT_READY:
        return "The device is not ready.";
    case ERROR_CRC:
        return "Data error (cyclic redundancy check).";
    case ERROR_SEEK:
        return "The drive cannot locate a specific area on the disk.";
    case ERROR_WRITE_FAULT:
        return "The system cannot write to the specified device.";
    case ERROR_READ_FAULT:
        return "The system cannot read from the specified device.";
    case ERROR_SHARING_VIOLATION:
        return "The file is being used by another process.";
    case ERROR_LOCK_VIOLATION:
        return "Another process has locked a portion of the file.";
    // ReadFile does not set this code; it reports the end of the file as success with a short
    // count.
    case ERROR_HANDLE_EOF:
        return "Reached the end of the file.";
    case ERROR_NOT_SUPPORTED:
        return "The request is not supported.";
    case ERROR_FILE_EXISTS:
        return "The file exists.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    // ErrorFromErrno also gives this code for an exhausted quota and for a file grown past the
    // size limit, so the disk itself may still have room.
    case ERROR_DISK_FULL:
        return "There is not enough space on the disk.";
    case ERROR_CALL_NOT_IMPLEMENTED:
        return "This function is not supported on this system.";
    case ERROR_INSUFFICIENT_BUFFER:
        return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME:
        return "The file name, directory name, or volume label syntax is incorrect.";
    case ERROR_MOD_NOT_FOUND:
        return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND:
        return "The specified procedure could not be found.";
    case ERROR_DIR_NOT_EMPTY:
        return "The directory is not empty.";
    case ERROR_BUSY:
        return "The requested resource is in use.";
    // CreateFileA leaves this code behind when it succeeds on a file that was already there. Check
    // the call's result before showing the sentence as a failure.
    case ERROR_ALREADY_EXISTS:
        return "Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE:
        return "The file name or extension is too long.";
    case ERROR_MORE_DATA:
        return "More data is available.";
    case ERROR_NO_MORE_ITEMS:
        return "No more data is available.";
    case ERROR_DIRECTORY:
        return "The directory name is invalid.";
    case ERROR_DIRECTORY_NOT_SUPPORTED:
        return "An operation is not supported on a directory.";
    case ERROR_INVALID_FLAGS:
        return "Invalid flags.";
    case ERROR_BADDB:
        return "The configuration registry database is corrupt.";
    case ERROR_BADKEY:
        return "The configuration registry key is invalid.";
    case ERROR_CANTOPEN:
        return "The configuration registry key could not be opened.";
    case ERROR_CANTREAD:
        return "The configuration registry key could not be read.";
    case ERROR_CANTWRITE:
        return "The configuration registry key could not be written.";
    case ERROR_REGISTRY_CORRUPT:
        return "The registry database is corrupt or is not a registry hive.";
    case ERROR_REGISTRY_IO_FAILED:
        return "An I/O operation initiated by the registry failed unrecoverably.";
    case ERROR_KEY_DELETED:
        return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case ERROR_CHILD_MUST_BE_VOLATILE:
        return "Cannot create a stable subkey under a volatile parent key.";
    case ERROR_INVALID_WINDOW_HANDLE:
        return "Invalid window handle.";
    case ERROR_CANNOT_FIND_WND_CLASS:
        return "Cannot find window class.";
    case ERROR_CLASS_ALREADY_EXISTS:
        return "Class already exists.";
    case ERROR_CLASS_DOES_NOT_EXIST:
        return "Class does not exist.";
    case ERROR_NO_UNICODE_TRANSLATION:
        return "No mapping for the Unicode character exists in the target multi-byte code page.";
    case ERROR_TIMEOUT:
        return "This operation returned because the timeout period expired.";
    case ERROR_RESOURCE_NAME_NOT_FOUND:
        return "The specified resource name cannot be found in the image file.";
    case ERROR_RESOURCE_TYPE_NOT_FOUND:
        return "The specified resource type cannot be found in the image file.";
    default:
        break;
    }
    // Rare codes: one buffer per thread keeps the result valid until the
    // thread's next call.
    thread_local char text[48];
    // The number is printed unsigned, so 0x80070005 reads "Unknown error 2147942405." The longest
    // 32-bit result, with 4294967295, takes 26 bytes with its terminator and fits the buffer.
    std::snprintf(text, sizeof text, "Unknown error %lu.", static_cast<unsigned long>(dwError));
    return text;
}

} // extern "C"
