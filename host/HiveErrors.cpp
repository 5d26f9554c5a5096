/*
 * Turns registry error codes into sentences for the user. RegistryFailure is the general entry: it
 * sorts a code with IsHiveError and hands trouble with the whole file to HiveFailure, which joins
 * the path with a reason, while other codes keep the caller's own words.
 */
#include "HiveErrors.h"

#include "win32/errors.h"
#include "win32/platform.h"

namespace quenlix {
namespace {

// What is wrong with the hive, in words about the file rather than a key.
std::string HiveReason(LONG e)
{
    switch (e) {
    case ERROR_REGISTRY_CORRUPT:
        return "the file is damaged or is not a registry hive";
    case ERROR_BUSY:
        return "another process has kept it locked for too long";
    case ERROR_CANTWRITE:
        return "the file cannot be written (a read-only file or disk)";
    case ERROR_CANTOPEN:
        return "the file cannot be opened";
    case ERROR_DIRECTORY_NOT_SUPPORTED:
        return "that path is a folder, not a file";
    default:
        // Some codes that IsHiveError accepts, such as ERROR_DISK_FULL, have no wording of their
        // own here and get the general error text.
        return QxErrorText(static_cast<DWORD>(e));
    }
}

} // namespace

std::string HivePath()
{
    char buf[MAX_PATH * 4];
    return QxGetHivePath(buf, sizeof buf) ? std::string(buf) : std::string("(unknown)");
}

bool IsHiveError(LONG e)
{
    // ERROR_FILE_NOT_FOUND is not in this list, so a missing key or value is reported under the
    // caller's words and not blamed on the file.
    switch (e) {
    case ERROR_REGISTRY_CORRUPT:
    case ERROR_REGISTRY_IO_FAILED:
    case ERROR_BUSY:
    case ERROR_CANTOPEN:
    case ERROR_CANTWRITE:
    case ERROR_DISK_FULL:
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_DIRECTORY:
    case ERROR_DIRECTORY_NOT_SUPPORTED:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILENAME_EXCED_RANGE:
        return true;
    default:
        return false;
    }
}

std::string HiveFailure(LONG e) { return "cannot use the registry hive " + HivePath() + ": " + HiveReason(e); }

std::string RegistryFailure(LONG e, const std::string& what)
{
    return IsHiveError(e) ? HiveFailure(e) : what + ": " + QxErrorText(static_cast<DWORD>(e));
}

} // namespace quenlix
