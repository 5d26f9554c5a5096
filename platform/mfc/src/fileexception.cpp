// CException and CFileException. File errors carry the errno value as their
// operating-system error and a cause derived from it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mfc/file.h"

namespace {

// Turns errno values into file exceptions and those into readable sentences. ThrowOsError and
// SetFromErrno derive the cause through OsErrorToException and keep the raw number beside it.
// GetErrorMessage later joins the cause's text, the file name and the system's own error text, and
// CopyMessage cuts the result to the caller's buffer.
const char* CauseText(int cause)
{
    switch (cause) {
    case CFileException::none:
        return "No error occurred";
    case CFileException::fileNotFound:
        return "The file could not be found";
    case CFileException::badPath:
        return "All or part of the path is invalid";
    case CFileException::tooManyOpenFiles:
        return "Too many files are open";
    case CFileException::accessDenied:
        return "Access to the file was denied";
    case CFileException::invalidFile:
        return "The file is not open";
    case CFileException::removeCurrentDir:
        return "The current folder cannot be removed";
    case CFileException::directoryFull:
        return "The folder is full";
    case CFileException::badSeek:
        return "The file position could not be set";
    case CFileException::hardIO:
        return "A hardware error occurred";
    case CFileException::sharingViolation:
        return "The file is in use";
    case CFileException::lockViolation:
        return "The file is locked";
    case CFileException::diskFull:
        return "The disk is full";
    case CFileException::endOfFile:
        return "The end of the file was reached";
    default:
        return "An unexpected file error occurred";
    }
}

// `size` counts the terminator: "abcdefg" into a buffer of 5 gives "abcd" and still returns TRUE,
// so a cut message is not reported. Only a null or zero-sized buffer fails.
BOOL CopyMessage(const std::string& text, LPSTR buffer, UINT size)
{
    if (!buffer || size == 0)
        return FALSE;
    // n is at most size - 1, which keeps the terminator's slot inside the buffer; the test above
    // rules out size 0, where size - 1 would wrap.
    size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return TRUE;
}

} // namespace

// The object must come from new, as in ThrowOsError, and must not be touched after this call.
void CException::Delete() { delete this; }

// The base class has no text to offer: it clears both outputs, so a caller that ignores the FALSE
// reads an empty string.
BOOL CException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (lpszError && nMaxError)
        *lpszError = '\0';
    return FALSE;
}

CFileException::CFileException(int cause, LONG lOsError, LPCSTR lpszArchiveName)
    : m_cause(cause)
    , m_lOsError(lOsError)
    , m_strFileName(lpszArchiveName)
{
}

void CFileException::SetFromErrno(int err, LPCSTR lpszFileName)
{
    m_cause = OsErrorToException(err);
    m_lOsError = err;
    m_strFileName = lpszFileName;
}

// Several errors share one cause, and unlisted ones become genericException. A handler that must
// tell EEXIST from EACCES, both accessDenied, has to look at m_lOsError.
int CFileException::OsErrorToException(LONG lOsError)
{
    switch (lOsError) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return diskFull;
    case ESPIPE:
        return badSeek;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return hardIO;
    case EBUSY:
    case ETXTBSY:
        return sharingViolation;
    case EDEADLK:
    case ENOLCK:
        return lockViolation;
    default:
        return genericException;
    }
}

// Throws a pointer to a heap object, so handlers catch CFileException* and whoever ends the
// handling calls Delete.
void CFileException::ThrowOsError(LONG lOsError, LPCSTR lpszFileName)
{
    throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

BOOL CFileException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    std::string text = CauseText(m_cause);
    if (!m_strFileName.IsEmpty())
        text += std::string(": ") + m_strFileName.GetString();
    // Zero or negative means there is no system error to describe. With ENOENT and "a.txt" the
    // full text is "The file could not be found: a.txt (No such file or directory)."; with error 0
    // the parenthesis is left out.
    if (m_lOsError > 0)
        text += std::string(" (") + std::strerror(m_lOsError) + ")";
    text += '.';
    return CopyMessage(text, lpszError, nMaxError);
}
