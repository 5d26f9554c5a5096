// Code-page conversion between the ANSI code page (UTF-8) and UTF-16.
//
// Ill-formed UTF-8 is replaced with U+FFFD one maximal ill-formed subpart at
// a time (the Unicode recommendation); lone surrogates in UTF-16 likewise.
#include <cstring>

#include "win32/kernel32.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_UTF8; }

// Decodes one character at s[0..n); returns the bytes used (at least 1) and
// sets ok to false for an ill-formed sequence.
size_t DecodeUtf8(const unsigned char* s, size_t n, char32_t& cp, bool& ok)
{
    unsigned char b0 = s[0];
    ok = true;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0; // overlong
        else if (b0 == 0xED)
            hi = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90; // overlong
        else if (b0 == 0xF4)
            hi = 0x8F; // beyond U+10FFFF
    } else {
        ok = false;
        cp = kReplacement;
        return 1;
    }
    size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= n) {
            break;
        }
        unsigned char b = s[i];
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h)
            break;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (i <= need) {
        ok = false;
        cp = kReplacement;
        return i;
    }
    return need + 1;
}

size_t EncodeUtf8(char32_t cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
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
    const bool strict = dwFlags & MB_ERR_INVALID_CHARS;
    const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);

    size_t count = 0;
    for (size_t i = 0; i < n;) {
        char32_t cp;
        bool ok;
        i += DecodeUtf8(s + i, n - i, cp, ok);
        if (!ok && strict)
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        size_t units = cp >= 0x10000 ? 2 : 1;
        if (cchWideChar > 0) {
            if (count + units > static_cast<size_t>(cchWideChar))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            if (units == 1) {
                lpWideCharStr[count] = static_cast<char16_t>(cp);
            } else {
                lpWideCharStr[count] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                lpWideCharStr[count + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            }
        }
        count += units;
        if (count > 0x7FFFFFFF)
            return Fail(ERROR_INVALID_PARAMETER);
    }
    return static_cast<int>(count);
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
    const bool strict = dwFlags & WC_ERR_INVALID_CHARS;
    size_t n = static_cast<size_t>(cchWideChar);
    if (cchWideChar == -1) {
        n = 0;
        while (lpWideCharStr[n])
            ++n;
        ++n;
    }
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = FALSE;

    size_t count = 0;
    for (size_t i = 0; i < n;) {
        char32_t cp = lpWideCharStr[i++];
        bool bad = false;
        if (cp >= 0xD800 && cp <= 0xDBFF && i < n && lpWideCharStr[i] >= 0xDC00 && lpWideCharStr[i] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lpWideCharStr[i++] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            bad = true;
        char bytes[4];
        size_t len;
        if (bad) {
            if (strict)
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            // U+FFFD is this code page's own default character.
            if (lpDefaultChar && *lpDefaultChar) {
                bytes[0] = *lpDefaultChar;
                len = 1;
            } else {
                len = EncodeUtf8(kReplacement, bytes);
            }
            if (lpUsedDefaultChar)
                *lpUsedDefaultChar = TRUE;
        } else {
            len = EncodeUtf8(cp, bytes);
        }
        if (cbMultiByte > 0) {
            if (count + len > static_cast<size_t>(cbMultiByte))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(lpMultiByteStr + count, bytes, len);
        }
        count += len;
        if (count > 0x7FFFFFFF)
            return Fail(ERROR_INVALID_PARAMETER);
    }
    return static_cast<int>(count);
}

} // extern "C"
