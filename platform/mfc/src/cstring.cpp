// CString over std::string. Indexes out of range are clamped or ignored the
// way the class library's release build tolerates them, never a crash.
#include "mfc/cstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Keeps byte text in one std::string member, m_str, which the methods read or edit directly. Null
// pointers count as empty text or as nothing to do, and indexes and counts are checked as ints
// before they are cast to size_t. The case and space helpers know ASCII only, so their results do
// not depend on the locale. The + operators build on +=, Left and Right go through Mid, and both
// formatting methods let AppendV fill a separate string before m_str changes.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
int Sign(int v) { return (v > 0) - (v < 0); }

// Formats into a stack buffer first, which also yields the full length, and formats again straight
// into out only when the text did not fit. A null format or a formatting error leaves out
// unchanged.
void AppendV(std::string& out, const char* format, va_list args)
{
    if (!format)
        return;
    va_list copy;
    // The first pass uses up the copy, so args is still unread if a second pass is needed.
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    // n leaves out the terminator, so 255 characters still fit here and 256 take the long path.
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    size_t old = out.size();
    // The extra byte is for the terminator that vsnprintf writes; the last resize drops it. With
    // old 10 and n 300 the string grows to 311 and ends at 310.
    out.resize(old + static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data() + old, static_cast<size_t>(n) + 1, format, args);
    out.resize(old + static_cast<size_t>(n));
}

} // namespace

CString::CString(LPCSTR psz)
    : m_str(psz ? psz : "")
{
}

// Copies exactly nLength bytes, so zero bytes inside are kept and no terminator is needed.
CString::CString(LPCSTR pch, int nLength)
{
    if (pch && nLength > 0)
        m_str.assign(pch, static_cast<size_t>(nLength));
}

CString::CString(char ch, int nRepeat)
{
    if (nRepeat > 0)
        m_str.assign(static_cast<size_t>(nRepeat), ch);
}

CString& CString::operator=(LPCSTR psz)
{
    // psz may point into this string.
    if (psz)
        m_str = std::string(psz);
    else
        m_str.clear();
    return *this;
}

CString& CString::operator=(char ch)
{
    m_str.assign(1, ch);
    return *this;
}

char CString::GetAt(int nIndex) const
{
    return (nIndex >= 0 && nIndex < GetLength()) ? m_str[static_cast<size_t>(nIndex)] : '\0';
}

void CString::SetAt(int nIndex, char ch)
{
    if (nIndex >= 0 && nIndex < GetLength())
        m_str[static_cast<size_t>(nIndex)] = ch;
}

CString& CString::operator+=(const CString& s)
{
    m_str += s.m_str;
    return *this;
}

CString& CString::operator+=(LPCSTR psz)
{
    if (psz)
        m_str += std::string(psz);
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_str += ch;
    return *this;
}

CString operator+(const CString& a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, LPCSTR b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(LPCSTR a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, char b)
{
    CString r(a);
    r += b;
    return r;
}

// strcmp promises only the sign of its result, so Sign reduces it to -1, 0 or 1.
int CString::Compare(LPCSTR psz) const { return Sign(std::strcmp(m_str.c_str(), psz ? psz : "")); }

int CString::CompareNoCase(LPCSTR psz) const
{
    const char* a = m_str.c_str();
    const char* b = psz ? psz : "";
    for (;; ++a, ++b) {
        // Compared as unsigned, so bytes above 127 sort after ASCII. Folding to lower case puts
        // '_' (95) before 'a' (97) and also before 'A'.
        int d = static_cast<unsigned char>(AsciiLower(*a)) - static_cast<unsigned char>(AsciiLower(*b));
        // If one string ends first, d is nonzero; if both end together, d is 0 and *a is zero.
        // Neither pointer passes its terminator.
        if (d != 0 || !*a)
            return Sign(d);
    }
}

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }

CString CString::Mid(int nFirst, int nCount) const
{
    if (nFirst < 0)
        nFirst = 0;
    if (nCount < 0)
        nCount = 0;
    if (nFirst >= GetLength())
        return CString();
    // Comparing with what remains avoids the sum nFirst + nCount, which could overflow. For
    // "Hello", Mid(3, 10) leaves 2 and returns "lo".
    if (nCount > GetLength() - nFirst)
        nCount = GetLength() - nFirst;
    return CString(m_str.data() + nFirst, nCount);
}

CString CString::Left(int nCount) const { return Mid(0, nCount); }

CString CString::Right(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    if (nCount > GetLength())
        nCount = GetLength();
    return Mid(GetLength() - nCount, nCount);
}

CString& CString::MakeUpper()
{
    for (char& c : m_str)
        c = AsciiUpper(c);
    return *this;
}

CString& CString::MakeLower()
{
    for (char& c : m_str)
        c = AsciiLower(c);
    return *this;
}

CString& CString::TrimLeft()
{
    size_t i = 0;
    while (i < m_str.size() && IsSpace(m_str[i]))
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight()
{
    size_t n = m_str.size();
    while (n > 0 && IsSpace(m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

// Trailing space goes first so that the erase at the front has fewer characters to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

int CString::Find(char ch, int nStart) const
{
    if (nStart < 0 || nStart >= GetLength())
        return -1;
    size_t pos = m_str.find(ch, static_cast<size_t>(nStart));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(LPCSTR pszSub, int nStart) const
{
    // A start equal to the length is allowed here, unlike in the character search, so an empty
    // pszSub is found at the very end.
    if (!pszSub || nStart < 0 || nStart > GetLength())
        return -1;
    size_t pos = m_str.find(pszSub, static_cast<size_t>(nStart));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const
{
    size_t pos = m_str.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

// The search resumes behind each match in the old text, so inserted text is not searched again and
// matches do not overlap. Replacing "aa" with "a" in "aaa" gives "aa" and returns 1.
int CString::Replace(LPCSTR pszOld, LPCSTR pszNew)
{
    if (!pszOld || !*pszOld)
        return 0;
    const std::string from(pszOld), to(pszNew ? pszNew : "");
    std::string out;
    int count = 0;
    size_t pos = 0;
    for (size_t hit; (hit = m_str.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(m_str, pos, hit - pos);
        out += to;
        ++count;
    }
    if (count) {
        out.append(m_str, pos, std::string::npos);
        m_str.swap(out);
    }
    return count;
}

// A negative index becomes 0 without shortening nCount, and erase stops at the end of the text.
// The new length is returned even if nothing was removed.
int CString::Delete(int nIndex, int nCount)
{
    if (nIndex < 0)
        nIndex = 0;
    if (nCount > 0 && nIndex < GetLength())
        m_str.erase(static_cast<size_t>(nIndex), static_cast<size_t>(nCount));
    return GetLength();
}

int CString::Insert(int nIndex, LPCSTR psz)
{
    if (nIndex < 0)
        nIndex = 0;
    if (nIndex > GetLength())
        nIndex = GetLength();
    // The temporary copy lets psz point into this string.
    if (psz)
        m_str.insert(static_cast<size_t>(nIndex), std::string(psz));
    return GetLength();
}

void CString::Format(LPCSTR pszFormat, ...)
{
    std::string out;
    va_list args;
    va_start(args, pszFormat);
    AppendV(out, pszFormat, args);
    va_end(args);
    m_str.swap(out); // the arguments may point into this string
}

void CString::AppendFormat(LPCSTR pszFormat, ...)
{
    std::string out;
    va_list args;
    va_start(args, pszFormat);
    AppendV(out, pszFormat, args);
    va_end(args);
    m_str += out;
}

// The string grows with zero bytes if needed but does not shrink. The pointer holds until the
// string is next changed; ReleaseBuffer then settles the length.
LPSTR CString::GetBuffer(int nMinBufLength)
{
    if (nMinBufLength > GetLength())
        m_str.resize(static_cast<size_t>(nMinBufLength));
    return m_str.data();
}

// A negative length cuts at the first zero byte. Any other length can only shorten the string.
void CString::ReleaseBuffer(int nNewLength)
{
    if (nNewLength < 0)
        m_str.resize(std::strlen(m_str.c_str()));
    else if (static_cast<size_t>(nNewLength) < m_str.size())
        m_str.resize(static_cast<size_t>(nNewLength));
}

LPSTR CString::GetBufferSetLength(int nNewLength)
{
    m_str.resize(nNewLength > 0 ? static_cast<size_t>(nNewLength) : 0);
    return m_str.data();
}
