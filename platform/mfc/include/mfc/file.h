// The class library's file object, file exceptions and file finder.
//
// CFile::Open reports failure by its result (and fills the optional
// exception object); Read, Write, Seek, SetLength, Flush and Close throw a
// CFileException* allocated with new, which the catcher frees with Delete().
#pragma once

#include <memory>

#include "mfc/cstring.h"
#include "win32/types.h"

class QX_API CException {
public:
    CException() = default;
    virtual ~CException() = default;
    // Frees an exception that was thrown as a pointer.
    void Delete();
    virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
};

class QX_API CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCSTR lpszArchiveName = nullptr);

    // Sets m_cause, m_lOsError (errno) and m_strFileName from an errno value.
    void SetFromErrno(int err, LPCSTR lpszFileName);
    static int OsErrorToException(LONG lOsError);
    [[noreturn]] static void ThrowOsError(LONG lOsError, LPCSTR lpszFileName = nullptr);
    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

class QX_API CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };
    static inline const HANDLE hFileNull = INVALID_HANDLE_VALUE;

    CFile();
    CFile(LPCSTR lpszFileName, UINT nOpenFlags); // throws on failure
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile(); // closes without throwing

    virtual BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    virtual UINT Read(void* lpBuf, UINT nCount);
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG dwNewLen);
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();
    CString GetFilePath() const { return m_strFileName; }

    static void Remove(LPCSTR lpszFileName); // throws on failure
    static void Rename(LPCSTR lpszOldName, LPCSTR lpszNewName);

    // The open file (a file descriptor wrapped as a handle), or hFileNull.
    HANDLE m_hFile;

protected:
    CString m_strFileName;
};

class QX_API CFileFind {
public:
    CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;
    virtual ~CFileFind();

    // pstrName: a folder path and a name pattern with '*' and '?' ("dir/*.so");
    // null means "*" in the current folder. FALSE when nothing matches.
    BOOL FindFile(LPCSTR pstrName = nullptr, DWORD dwUnused = 0);
    // TRUE while more files follow the one it moves to.
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const; // "Omnidec.so"
    CString GetFilePath() const; // "<folder>/Omnidec.so"
    CString GetFileTitle() const; // "Omnidec"
    CString GetRoot() const;
    ULONGLONG GetLength() const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
