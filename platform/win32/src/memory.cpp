// Global memory: blocks from the C heap, known to a table so that a wrong
// handle is refused instead of freeing or reading someone else's memory.
// Fixed and movable blocks alike never move; the handle is the block's address.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "win32/kernel32.h"
#include "win32/testhooks.h"

namespace {

// Larger requests fail at once: no machine here has that much, and some
// allocators abort rather than fail on them.
constexpr SIZE_T kLargestBlock = SIZE_T {1} << 40;

struct Block {
    SIZE_T size;
    unsigned locks;
};

struct Heap {
    std::mutex mutex;
    std::unordered_map<void*, Block> blocks;
};

Heap& TheHeap()
{
    static Heap* heap = new Heap; // blocks may be freed during process exit
    return *heap;
}

std::atomic<int> g_failAllocs {0};

bool ShouldFail()
{
    int n = g_failAllocs.load();
    while (n != 0) {
        if (n < 0)
            return true;
        if (g_failAllocs.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}

} // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
{
    if (ShouldFail() || dwBytes > kLargestBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A zero-byte block still gets an address of its own.
    SIZE_T bytes = dwBytes ? dwBytes : 1;
    void* p = (uFlags & GMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Heap& heap = TheHeap();
    try {
        std::lock_guard lock(heap.mutex);
        heap.blocks.emplace(p, Block {dwBytes, 0});
    } catch (const std::bad_alloc&) {
        std::free(p);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return p;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem)
{
    if (!hMem)
        return nullptr;
    Heap& heap = TheHeap();
    {
        std::lock_guard lock(heap.mutex);
        if (heap.blocks.erase(hMem) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return hMem; // the platform gives the handle back on failure
        }
    }
    std::free(hMem);
    return nullptr;
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem)
{
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    auto it = heap.blocks.find(hMem);
    if (it == heap.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++it->second.locks;
    return hMem;
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem)
{
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    auto it = heap.blocks.find(hMem);
    if (it == heap.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second.locks > 0 && --it->second.locks > 0)
        return TRUE;
    SetLastError(ERROR_SUCCESS); // no longer locked
    return FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem)
{
    Heap& heap = TheHeap();
    std::lock_guard lock(heap.mutex);
    auto it = heap.blocks.find(hMem);
    if (it == heap.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second.size;
}

void WINAPI QxTestFailGlobalAllocs(int count) { g_failAllocs.store(count); }

} // extern "C"
