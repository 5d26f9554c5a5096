// The hive: the registry's tree of keys and values in one SQLite database.
//
// Keys are rows of `keys` (id, parent, name, write time); the root is
// HKEY_CURRENT_USER, id 1. Values are rows of `vals` (key, name, type,
// data), enumerated in the order they were first set. Names compare with
// SQLite's NOCASE collation, which folds ASCII letters only, and keep the
// case they were stored with.
//
// One connection serves the whole process. Callers hold Mutex() for the
// whole of a call and run each call in one transaction (InTransaction).
// Every result is a Win32 error code.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "win32/errors.h"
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

// Runs body(db) in one transaction and commits it when body returns
// ERROR_SUCCESS. A transaction that meets another process's lock without
// waiting for it (SQLite answers "busy" at once in a few races, such as a
// hive being opened or its log being reset) is rolled back and run again
// from the start, until the busy timeout has passed; so a call fails with
// ERROR_BUSY only when the hive stayed locked that long. body may run more
// than once and must set its results afresh each time. Caller holds Mutex().
template<class Body> LONG InTransaction(bool write, Body&& body);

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

// Test hooks: how long a call waits for another process's lock; how many
// commits (-1: all) answer ERROR_BUSY at once, as SQLite does in its races.
void SetBusyTimeout(int milliseconds);
void FailCommits(int count);

// From now on the process works on a copy of the hive in memory (made from
// the hive as it is, or empty when there is none): its writes stay there,
// its reads see them, and the hive file is neither written nor locked for
// writing again. A forked child keeps its own copy. Caller holds Mutex().
LONG BeginOverlay();

// Whether the hive takes a write now, changing nothing.
LONG CheckWritable();

// How long a call waits for another process's lock, in milliseconds.
int BusyTimeout();
// A short pause between two attempts at one transaction; longer with each
// attempt (from 1), and different in each process so that two of them do
// not keep meeting.
void BackOff(int attempt);

template<class Body> LONG InTransaction(bool write, Body&& body)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeout());
    for (int attempt = 1;; ++attempt) {
        LONG e = ERROR_SUCCESS;
        {
            Transaction t(write);
            e = t.error();
            if (!e)
                e = body(t.db());
            if (!e)
                e = t.Commit();
        } // rolled back here unless committed
        if (e != ERROR_BUSY || std::chrono::steady_clock::now() >= until)
            return e;
        BackOff(attempt);
    }
}

} // namespace qx::reg

namespace qx {
// From prefix.cpp: the prefix, created when missing (empty, *error set, on
// failure), and the Win32 code for an errno value.
std::string EnsurePrefix(DWORD* error);
DWORD ErrorFromErrno(int e);
} // namespace qx
