// The hive: the registry's tree of keys and values in one SQLite database.
//
// Keys are rows of `keys` (id, parent, name, write time); the root is
// HKEY_CURRENT_USER, id 1. Values are rows of `vals` (key, name, type,
// data), enumerated in the order they were first set. Names compare with
// SQLite's NOCASE collation, which folds ASCII letters only, and keep the
// case they were stored with.
//
// One connection serves the whole process. Callers hold Mutex() for the
// whole of a call and run each call in one Transaction. Every result is a
// Win32 error code.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "win32/types.h"

struct sqlite3;

namespace qx::reg {

using KeyId = std::int64_t;
inline constexpr KeyId kRootKey = 1;

struct KeyRow {
    KeyId id = 0;
    std::string name;
    std::int64_t written = 0; // FILETIME ticks (100 ns since 1601)
};

struct ValueRow {
    std::string name;
    DWORD type = 0;
    std::string data; // exact bytes
};

struct KeyInfo {
    DWORD subkeys = 0;
    DWORD maxSubkeyName = 0; // characters, without the NUL
    DWORD values = 0;
    DWORD maxValueName = 0; // characters, without the NUL
    DWORD maxValueData = 0; // bytes
    std::int64_t written = 0;
};

// Serialises every registry call of the process.
std::mutex& Mutex();

// The open connection, opened on first use; null with *error set when the
// hive cannot be opened. Caller holds Mutex().
sqlite3* Connection(LONG* error);

// One call's transaction. Writers take the hive's write lock at once so that
// two processes never deadlock upgrading a read.
class Transaction {
public:
    explicit Transaction(bool write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    LONG error() const { return m_error; }
    sqlite3* db() const { return m_db; }
    LONG Commit();

private:
    sqlite3* m_db = nullptr;
    LONG m_error = 0;
    bool m_open = false;
};

// Operations inside a transaction. All return ERROR_SUCCESS or a Win32 code.
LONG KeyExists(sqlite3* db, KeyId id, bool* exists);
LONG FindChild(sqlite3* db, KeyId parent, std::string_view name, KeyId* child); // ERROR_FILE_NOT_FOUND
LONG CreateChild(sqlite3* db, KeyId parent, std::string_view name, KeyId* child);
LONG CountChildren(sqlite3* db, KeyId id, DWORD* count);
LONG DeleteKey(sqlite3* db, KeyId id); // the key and its values; the caller checks for subkeys
LONG DeleteDescendants(sqlite3* db, KeyId id); // every key below id, with their values
LONG DeleteValues(sqlite3* db, KeyId id); // the values of id itself
LONG ChildAt(sqlite3* db, KeyId parent, DWORD index, KeyRow* row); // ERROR_NO_MORE_ITEMS
LONG ValueAt(sqlite3* db, KeyId key, DWORD index, ValueRow* row); // ERROR_NO_MORE_ITEMS
LONG GetValue(sqlite3* db, KeyId key, std::string_view name, ValueRow* row); // ERROR_FILE_NOT_FOUND
LONG SetValue(sqlite3* db, KeyId key, std::string_view name, DWORD type, const BYTE* data, DWORD size);
LONG DeleteValue(sqlite3* db, KeyId key, std::string_view name); // ERROR_FILE_NOT_FOUND
LONG Info(sqlite3* db, KeyId key, KeyInfo* info);

// Test hook: how long a call waits for another process's lock.
void SetBusyTimeout(int milliseconds);

} // namespace qx::reg

namespace qx {
// From prefix.cpp: the prefix, created when missing (empty, *error set, on
// failure), and the Win32 code for an errno value.
std::string EnsurePrefix(DWORD* error);
DWORD ErrorFromErrno(int e);
} // namespace qx
