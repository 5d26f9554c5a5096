// Warnings for the host, in the order they were given.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "win32/platform.h"

namespace {

struct Warnings {
    std::mutex lock;
    std::deque<std::string> pending;
};

Warnings& All()
{
    // Built on the first call, which the language makes thread-safe.
    static Warnings w;
    return w;
}

} // namespace

extern "C" {

void WINAPI QxAddWarning(LPCSTR lpText)
{
    if (!lpText || !*lpText)
        return;
    Warnings& w = All();
    std::lock_guard<std::mutex> guard(w.lock);
    // Only waiting warnings are compared, so a text already taken can be queued again.
    if (std::find(w.pending.begin(), w.pending.end(), lpText) == w.pending.end())
        w.pending.emplace_back(lpText);
}

DWORD WINAPI QxTakeWarning(LPSTR lpBuffer, DWORD nSize)
{
    if (!lpBuffer || nSize == 0)
        return 0;
    Warnings& w = All();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.pending.empty())
        return 0;
    // The warning leaves the queue even when the buffer holds only part of it: "disk full" with
    // nSize 8 gives "disk fu" and returns 7.
    std::string text = std::move(w.pending.front());
    w.pending.pop_front();
    std::size_t n = std::min<std::size_t>(text.size(), nSize - 1);
    std::memcpy(lpBuffer, text.data(), n);
    lpBuffer[n] = '\0';
    return static_cast<DWORD>(n);
}

} // extern "C"
