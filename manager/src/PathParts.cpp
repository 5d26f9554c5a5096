// The manager's path helpers. Only the file name (after the last '/') can
// hold an extension: a '.' in a folder name is not a format.
#include <cstring>

#include "Routiva.h"

void RemoveLastPathPart(char* pszPath)
{
    if (!pszPath)
        return;
    char* pSlash = std::strrchr(pszPath, '/');
    if (pSlash)
        *pSlash = '\0';
}

void GetFileExtension(const char* pszPath, char* pszExt, int nMax)
{
    if (!pszExt)
        return;
    pszExt[0] = '\0';
    if (!pszPath || nMax <= 0)
        return;
    const char* pszName = std::strrchr(pszPath, '/');
    pszName = pszName ? pszName + 1 : pszPath;
    const char* pDot = std::strrchr(pszName, '.');
    if (!pDot)
        return;
    size_t nLength = strnlen(pDot + 1, static_cast<size_t>(nMax));
    std::memcpy(pszExt, pDot + 1, nLength);
    pszExt[nLength] = '\0';
}

void RemoveFileExtension(CString& strPath)
{
    int nDot = strPath.ReverseFind('.');
    if (nDot >= 0 && nDot > strPath.ReverseFind('/'))
        strPath = strPath.Left(nDot);
}
