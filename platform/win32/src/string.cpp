// The platform's string copies and comparisons. Null pointers are answered
// the way the platform answers them (null or 0), never with a crash.
#include <cstring>

#include "win32/kernel32.h"

namespace {

// Both comparisons pass through here, since strcmp only promises the sign of its result. For -32
// this is 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// Only A to Z change (65 becomes 97). Bytes above 127 stay as they are, so the result never
// depends on the locale.
unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

} // namespace

extern "C" {

LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    std::memmove(lpString1, lpString2, std::strlen(lpString2) + 1);
    return lpString1;
}

LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    if (iMaxLength <= 0)
        return lpString1;
    // With iMaxLength 5 and "abcdefgh", n is 4: four bytes and the NUL fill the buffer exactly.
    size_t n = ::strnlen(lpString2, static_cast<size_t>(iMaxLength - 1));
    std::memmove(lpString1, lpString2, n);
    lpString1[n] = '\0';
    return lpString1;
}

LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2)
{
    if (!lpString1 || !lpString2)
        return nullptr;
    size_t len = std::strlen(lpString1);
    // Both lengths are taken before any byte moves, so appending a string to itself works: "ab"
    // becomes "abab".
    std::memmove(lpString1 + len, lpString2, std::strlen(lpString2) + 1);
    return lpString1;
}

int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? static_cast<int>(std::strlen(lpString)) : 0; }

int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2)
{
    return Sign(std::strcmp(lpString1 ? lpString1 : "", lpString2 ? lpString2 : ""));
}

int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2)
{
    const auto* a = reinterpret_cast<const unsigned char*>(lpString1 ? lpString1 : "");
    const auto* b = reinterpret_cast<const unsigned char*>(lpString2 ? lpString2 : "");
    // If b ends first, d is already non-zero, so testing *a for the end is enough.
    for (;; ++a, ++b) {
        int d = AsciiLower(*a) - AsciiLower(*b);
        if (d != 0 || !*a)
            return Sign(d);
    }
}

} // extern "C"
