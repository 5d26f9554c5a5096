// The handle table, CloseHandle and DuplicateHandle.
#include <cstdint>
#include <shared_mutex>
#include <unordered_map>

#include "handles.h"
#include "scheduler.h"
#include "win32/kernel32.h"

namespace qx::win32 {
namespace {

// Keeps the map from handle values to shared kernel objects and builds closing and duplicating on
// it. Insertion and removal take the table's lock exclusively, while lookups share it and leave
// with their own reference, so an object is used outside the lock. Values start above zero and run
// 0x1000, 0x1004, 0x1008, which keeps null free to mean failure. The two negative pseudo handles
// are never stored and are handled by comparison.
constexpr std::uintptr_t kFirstHandle = 0x1000;
constexpr std::uintptr_t kHandleStep = 4;
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

struct HandleTable {
    std::shared_mutex mutex;
    std::uintptr_t next = kFirstHandle;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

// Never destroyed: detached threads may still close handles while the process exits.
HandleTable& Table()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> obj)
{
    if (!obj) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HandleTable& t = Table();
    try {
        std::unique_lock lock(t.mutex);
        std::uintptr_t value = t.next;
        t.objects.emplace(value, std::move(obj));
        // Advances only after the entry is stored, so an insertion that runs out of memory uses up
        // no value.
        t.next += kHandleStep;
        return reinterpret_cast<HANDLE>(value);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h)
{
    // Resolved before the table is consulted, because the pseudo handle means a different object
    // on each calling thread.
    if (h == kCurrentThread)
        return CurrentThreadObject();
    HandleTable& t = Table();
    std::shared_lock lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h)
{
    // Dropping the last reference runs the object's destructor. Under the lock, a destructor that
    // used the table would wait for its own thread.
    std::shared_ptr<KernelObject> last; // released after the table's lock
    HandleTable& t = Table();
    std::unique_lock lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.objects.end())
        return false;
    last = std::move(it->second);
    t.objects.erase(it);
    lock.unlock();
    return true;
}

} // namespace qx::win32

using namespace qx::win32;

extern "C" {

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // Pseudo handles stand for the caller itself; there is nothing to close.
    if (hObject == kCurrentProcess || hObject == kCurrentThread)
        return TRUE;
    if (!RemoveHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
    LPHANDLE lpTargetHandle, DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, DWORD dwOptions)
{
    constexpr DWORD kCloseSource = 0x00000001u;
    if (hSourceProcessHandle != kCurrentProcess || hTargetProcessHandle != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<KernelObject> obj = LookupHandle(hSourceHandle);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Both handles share one object, so duplicates of a file handle also share its position.
    // Duplicating the current-thread pseudo handle gives a real handle that other threads can use.
    HANDLE copy = InsertHandle(obj);
    if (!copy)
        return FALSE;
    // The source goes only after the copy is stored, so a failed insertion leaves it usable.
    if ((dwOptions & kCloseSource) && hSourceHandle != kCurrentThread)
        RemoveHandle(hSourceHandle);
    // With no place to return the copy, it is removed again so that it does not leak.
    if (lpTargetHandle)
        *lpTargetHandle = copy;
    else
        RemoveHandle(copy);
    return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }

HANDLE WINAPI GetCurrentThread() { return kCurrentThread; }

} // extern "C"
