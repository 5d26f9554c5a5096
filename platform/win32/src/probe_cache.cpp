// The memory of library probes. Each process keeps what it learnt; the
// database in the prefix carries it to the user's other processes. The
// database is only a cache: when it cannot be opened, or holds something
// else, libraries are simply probed again (and a file that is no database
// is replaced).
#include "probe_cache.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "win32/platform.h"

namespace qx::probe {
namespace {

// Verdicts are looked up first in a process-wide map and then in an SQLite table, and a hit in the
// table is copied into the map so that later lookups stay in memory. Storing takes the same order.
// In both places an entry is found by path and probe, but counts only if the file's device, inode,
// size and times match too. Each database access opens its own connection and closes it at the
// end, so threads share only the map, under its mutex.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
struct StmtFinalizer {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// One row per path and probe: a changed file replaces its old row. The column order matters, as
// the INSERT is positional.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS probes (path BLOB NOT NULL, probe TEXT NOT NULL,"
                                " dev INTEGER, ino INTEGER, size INTEGER, mtime INTEGER, ctime INTEGER,"
                                " outcome INTEGER, result INTEGER, reason TEXT, PRIMARY KEY (path, probe))";

// One connection a process, opened for reading until a verdict is to be
// kept: a scan that learns nothing new then neither creates nor writes
// the database.
struct Memory {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::pair<FileKey, QX_LIBRARY_VERDICT>> verdicts;
    Db db; // under mutex
    bool writable = false;
    pid_t pid = 0; // a child of fork() opens its own
    Stmt select;
};

Memory& Mem()
{
    static Memory* memory = new Memory; // outlives static destructors of other modules
    return *memory;
}

std::string DatabasePath()
{
    char prefix[4096];
    DWORD n = QxGetPrefix(prefix, sizeof prefix);
    if (n == 0 || n >= sizeof prefix)
        return {};
    return std::string(prefix, n) + "/library-probes.sqlite";
}

Db OpenOnce(const std::string& path, bool write, int& rc)
{
    sqlite3* raw = nullptr;
    int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(db.get(), 5000);
    if (write)
        rc = sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? std::move(db) : nullptr;
}

// The connection, for reading or for writing; null when there is none.
sqlite3* Open(Memory& m, bool write)
{
    if (m.db && m.pid != getpid()) {
        // The parent's: dropped unclosed, as closing would touch its state.
        (void)m.select.release();
        (void)m.db.release();
    }
    if (m.db && (m.writable || !write))
        return m.db.get();
    std::string path = DatabasePath();
    if (path.empty())
        return nullptr;
    if (!write && ::access(path.c_str(), F_OK) != 0)
        return nullptr; // nothing kept yet
    m.select.reset();
    m.db.reset();
    int rc = SQLITE_OK;
    Db db = OpenOnce(path, write, rc);
    if (!db && write && (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)) {
        // Something else in its place: it could hold nothing but verdicts.
        ::unlink(path.c_str());
        db = OpenOnce(path, write, rc);
    }
    if (!db)
        return nullptr;
    m.db = std::move(db);
    m.writable = write;
    m.pid = getpid();
    return m.db.get();
}

// Fills parameters 1 and 2, which both statements reserve for the key. The path must be bound as a
// blob here too, since SQLite never finds a blob equal to text.
void BindKey(sqlite3_stmt* st, const FileKey& key)
{
    sqlite3_bind_blob(st, 1, key.path.data(), static_cast<int>(key.path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, key.probe.data(), static_cast<int>(key.probe.size()), SQLITE_TRANSIENT);
}

bool RecallFromDatabase(Memory& m, const FileKey& key, QX_LIBRARY_VERDICT& verdict)
{
    sqlite3* db = Open(m, false);
    if (!db)
        return false;
    if (!m.select) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(db,
                "SELECT dev, ino, size, mtime, ctime, outcome, result, reason FROM probes WHERE path = ? AND probe = ?",
                -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr)
            != SQLITE_OK)
            return false;
        m.select.reset(raw);
    }
    sqlite3_stmt* st = m.select.get();
    struct Reset {
        sqlite3_stmt* st;
        ~Reset()
        {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    } reset {st};
    BindKey(st, key);
    if (sqlite3_step(st) != SQLITE_ROW)
        return false;
    FileKey stored = key;
    stored.dev = sqlite3_column_int64(st, 0);
    stored.ino = sqlite3_column_int64(st, 1);
    stored.size = sqlite3_column_int64(st, 2);
    stored.mtime = sqlite3_column_int64(st, 3);
    stored.ctime = sqlite3_column_int64(st, 4);
    if (!(stored == key))
        return false;
    verdict = {};
    verdict.dwOutcome = static_cast<DWORD>(sqlite3_column_int64(st, 5));
    verdict.dwResult = static_cast<DWORD>(sqlite3_column_int64(st, 6));
    const auto* reason = reinterpret_cast<const char*>(sqlite3_column_text(st, 7));
    std::snprintf(verdict.szReason, sizeof verdict.szReason, "%s", reason ? reason : "");
    return true;
}

void RememberInDatabase(Memory& m, const FileKey& key, const QX_LIBRARY_VERDICT& verdict)
{
    sqlite3* db = Open(m, true);
    if (!db)
        return;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO probes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &raw, nullptr)
        != SQLITE_OK)
        return;
    Stmt st(raw);
    BindKey(st.get(), key);
    int column = 3;
    for (std::int64_t v : {key.dev, key.ino, key.size, key.mtime, key.ctime,
             static_cast<std::int64_t>(verdict.dwOutcome), static_cast<std::int64_t>(verdict.dwResult)})
        sqlite3_bind_int64(st.get(), column++, v);
    sqlite3_bind_text(st.get(), column, verdict.szReason, -1, SQLITE_TRANSIENT);
    sqlite3_step(st.get()); // a verdict that is not kept is probed again next time
}

} // namespace

bool Recall(const FileKey& key, QX_LIBRARY_VERDICT& verdict)
{
    Memory& m = Mem();
    std::lock_guard lock(m.mutex);
    auto it = m.verdicts.find({key.path, key.probe});
    if (it != m.verdicts.end() && it->second.first == key) {
        verdict = it->second.second;
        return true;
    }
    if (!RecallFromDatabase(m, key, verdict))
        return false;
    m.verdicts[{key.path, key.probe}] = {key, verdict};
    return true;
}

void Remember(const FileKey& key, const QX_LIBRARY_VERDICT& verdict)
{
    Memory& m = Mem();
    std::lock_guard lock(m.mutex);
    m.verdicts[{key.path, key.probe}] = {key, verdict};
    RememberInDatabase(m, key, verdict);
}

} // namespace qx::probe
