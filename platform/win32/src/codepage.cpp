// Code-page conversion between the ANSI code page (UTF-8) and UTF-16.
//
// The ANSI code page is the file system's: its text is bytes, so ill-formed
// UTF-8 there is escaped (text/utf8.h) and a path of any bytes comes back
// from a wide string unchanged. CP_UTF8 is Unicode text and gets U+FFFD, as
// the platform gives it. The strict flags refuse ill-formed input.
#include <climits>
#include <cstring>

#include "text/utf8.h"
#include "win32/kernel32.h"

namespace {

using qx::text::Invalid;

bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_UTF8; }

int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

// Hands a converted string to the caller: its length in units, or copied
// when the caller gave room.
template<class Char> int Deliver(const std::basic_string<Char>& s, Char* out, int room)
{
    if (s.size() > INT_MAX)
        return Fail(ERROR_INVALID_PARAMETER);
    if (room > 0) {
        if (s.size() > static_cast<std::size_t>(room))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(out, s.data(), s.size() * sizeof(Char));
    }
    return static_cast<int>(s.size());
}

} // namespace

extern "C" {

int WINAPI MultiByteToWideChar(
    UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar)
{
    if (!KnownCodePage(CodePage))
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS))
        return Fail(ERROR_INVALID_FLAGS);
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0
        || (cchWideChar > 0 && !lpWideCharStr))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    Invalid how = (dwFlags & MB_ERR_INVALID_CHARS) ? Invalid::Refuse
        : CodePage == CP_UTF8                      ? Invalid::Replace
                                                   : Invalid::Escape;
    std::optional<std::u16string> wide = qx::text::Utf8ToUtf16({lpMultiByteStr, n}, how);
    if (!wide)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Deliver(*wide, lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
    LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar)
{
    if (!KnownCodePage(CodePage))
        return Fail(ERROR_INVALID_PARAMETER);
    // As on the platform, UTF-8 takes only the strict flag and no default character.
    if (CodePage == CP_UTF8) {
        if (dwFlags & ~WC_ERR_INVALID_CHARS)
            return Fail(ERROR_INVALID_FLAGS);
        if (lpDefaultChar || lpUsedDefaultChar)
            return Fail(ERROR_INVALID_PARAMETER);
    } else if (dwFlags & ~(WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS)) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0
        || (cbMultiByte > 0 && !lpMultiByteStr))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t n = static_cast<size_t>(cchWideChar);
    if (cchWideChar == -1)
        n = std::char_traits<char16_t>::length(lpWideCharStr) + 1;
    Invalid how = (dwFlags & WC_ERR_INVALID_CHARS) ? Invalid::Refuse
        : CodePage == CP_UTF8                      ? Invalid::Replace
                                                   : Invalid::Escape;
    // U+FFFD is this code page's own default character.
    std::string_view fallback = lpDefaultChar && *lpDefaultChar ? std::string_view(lpDefaultChar, 1) : "\xEF\xBF\xBD";
    bool used = false;
    std::optional<std::string> narrow = qx::text::Utf16ToUtf8({lpWideCharStr, n}, how, fallback, &used);
    if (!narrow)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = used ? TRUE : FALSE;
    return Deliver(*narrow, lpMultiByteStr, cbMultiByte);
}

} // extern "C"
