// The quality a line of the dialog's list stands for, apart from the dialog
// so that it can be run on any text.
#include <cstring>

#include "QualityDialog.h"

namespace {

// Digits past this many would not fit a LONG; a line of ours never has them.
constexpr int MAX_DIGITS = 9;

// From p, skips to the first digit and reads the run of digits; *ppEnd is
// the position after the run (p itself when there is none).
LONG ReadDigitRun(const char* p, const char** ppEnd)
{
    while (*p && (*p < '0' || *p > '9'))
        ++p;
    LONG n = 0;
    int nDigits = 0;
    while (*p >= '0' && *p <= '9') {
        if (nDigits++ < MAX_DIGITS)
            n = n * 10 + (*p - '0');
        ++p;
    }
    *ppEnd = p;
    return n;
}

} // namespace

void ParseQualityLine(LPCSTR pszLine, LONG* pnChannels, LONG* pnKHz, LONG* pnKbps)
{
    *pnChannels = std::strstr(pszLine, "Stereo") ? 2 : 1;
    *pnKHz = 0;
    *pnKbps = 0;
    const char* p = std::strchr(pszLine, '-');
    if (!p)
        return;
    const char* pEnd = p;
    *pnKHz = ReadDigitRun(p + 1, &pEnd);
    const char* q = std::strchr(pEnd, '-');
    if (q)
        *pnKbps = ReadDigitRun(q + 1, &pEnd);
}
