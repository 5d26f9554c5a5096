// The process's one handle table.
//
// Every kernel object (event, thread, file...) derives from KernelObject and
// is reached through a HANDLE value from this table. The table holds one
// shared reference per handle; CloseHandle drops it, and an object lives on
// for as long as something still uses it (a waiter, a running thread, a read
// in progress). Handle values count up and are never reused, so a stale
// handle is reliably invalid. Safe from any thread.
#pragma once

#include <memory>

#include "win32/types.h"

namespace qx::win32 {

class KernelObject {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;
};

// A new handle for obj; null (ERROR_NOT_ENOUGH_MEMORY) when it cannot be stored.
HANDLE InsertHandle(std::shared_ptr<KernelObject> obj);
// The object behind h, or null (last error untouched) for an invalid handle.
// Pseudo handles (GetCurrentThread) are resolved too.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
// Drops the table's reference; false when h is not a handle of the table.
bool RemoveHandle(HANDLE h);

template<class T> std::shared_ptr<T> LookupHandleAs(HANDLE h) { return std::dynamic_pointer_cast<T>(LookupHandle(h)); }

} // namespace qx::win32
