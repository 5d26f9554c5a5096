// The hive's SQLite side: the process's one connection, its schema, its
// transactions and the translation of SQLite's results into Win32 codes.
#include "registry_hive.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unordered_map>

#include "win32/errors.h"
#include "win32/platform.h"

namespace qx::reg {
namespace {

// 'QXRG' in the database header marks a file as one of our hives.
constexpr int kApplicationId = 0x51585247;
constexpr int kSchemaVersion = 1;

std::atomic<int> g_busyTimeoutMs {5000};
std::atomic<int> g_busyCommits {0}; // test hook: commits that answer "busy" instead

struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

struct Conn {
    DbPtr db;
    pid_t pid = 0;
    bool overlay = false; // db is the process's copy in memory
    std::unordered_map<const char*, StmtPtr> statements; // keyed by the SQL literal
};

Conn* g_conn = nullptr; // guarded by Mutex()

// Closing at exit folds the write-ahead log back into the hive file. A call
// made later still (from another module's static destructor) reopens it.
struct CloseAtExit {
    ~CloseAtExit();
} g_closeAtExit;

LONG FromSqlite(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
        return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ERROR_CANTWRITE;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

std::int64_t Now()
{
    using namespace std::chrono;
    // FILETIME counts 100 ns ticks from 1601-01-01.
    constexpr std::int64_t kEpochDelta = 116444736000000000LL;
    auto ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return ticks + kEpochDelta;
}

// SQLite's own busy handler sleeps up to 100 ms between tries. Against
// other processes that write one transaction after another, a waiter then
// finds the lock free too seldom and can fail while they are merely
// writing; this one tries again every millisecond or so until the timeout.
// It runs only under Mutex(), so one start time serves.
int WaitWhileBusy(void*, int count)
{
    static std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        since = now;
    if (now - since >= std::chrono::milliseconds(g_busyTimeoutMs.load()))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 100 * (getpid() % 10)));
    return 1;
}

LONG Exec(sqlite3* db, const char* sql) { return FromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

struct Blob {
    const BYTE* data;
    DWORD size;
};

// A cached statement, reset and unbound when the scope ends.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql)
    {
        auto& cache = g_conn->statements;
        auto it = cache.find(sql);
        if (it == cache.end()) {
            sqlite3_stmt* s = nullptr;
            int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
            if (rc != SQLITE_OK) {
                sqlite3_finalize(s);
                m_error = FromSqlite(rc);
                return;
            }
            it = cache.emplace(sql, StmtPtr(s)).first;
        }
        m_stmt = it->second.get();
    }
    ~Stmt()
    {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Binds ?1, ?2, ... in order.
    template<class... Args>
    Stmt(sqlite3* db, const char* sql, const Args&... args)
        : Stmt(db, sql)
    {
        int i = 0;
        (Bind(++i, args), ...);
    }

    LONG error() const { return m_error; }
    // SQLITE_ROW: true; SQLITE_DONE: false; anything else sets error().
    bool Step()
    {
        if (m_error)
            return false;
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_error = FromSqlite(rc);
        return false;
    }
    std::int64_t Int(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::string Text(int col) const
    {
        const void* p = sqlite3_column_blob(m_stmt, col);
        int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

private:
    void Bind(int i, std::int64_t v) { Check(m_stmt ? sqlite3_bind_int64(m_stmt, i, v) : SQLITE_OK); }
    void Bind(int i, DWORD v) { Bind(i, static_cast<std::int64_t>(v)); }
    void Bind(int i, std::string_view text)
    {
        if (m_stmt)
            Check(sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    }
    void Bind(int i, const Blob& b)
    {
        static const BYTE kEmpty = 0; // a null pointer would bind NULL, not an empty blob
        if (m_stmt)
            Check(sqlite3_bind_blob(m_stmt, i, b.size ? b.data : &kEmpty, static_cast<int>(b.size), SQLITE_TRANSIENT));
    }
    void Check(int rc)
    {
        if (rc != SQLITE_OK && !m_error)
            m_error = FromSqlite(rc);
    }
    sqlite3_stmt* m_stmt = nullptr;
    LONG m_error = 0;
};

LONG QueryInt(sqlite3* db, const char* sql, std::int64_t* out)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    StmtPtr s(raw);
    if (rc != SQLITE_OK)
        return FromSqlite(rc);
    rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? ERROR_REGISTRY_CORRUPT : FromSqlite(rc);
    *out = sqlite3_column_int64(s.get(), 0);
    return ERROR_SUCCESS;
}

LONG CheckIntegrity(sqlite3* db)
{
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &raw, nullptr);
    StmtPtr s(raw);
    if (rc != SQLITE_OK)
        return FromSqlite(rc);
    rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? ERROR_REGISTRY_CORRUPT : FromSqlite(rc);
    const unsigned char* text = sqlite3_column_text(s.get(), 0);
    return text && std::string_view(reinterpret_cast<const char*>(text)) == "ok" ? ERROR_SUCCESS
                                                                                 : ERROR_REGISTRY_CORRUPT;
}

const char* const kSchema = "CREATE TABLE IF NOT EXISTS keys("
                            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                            " parent INTEGER NOT NULL,"
                            " name TEXT NOT NULL COLLATE NOCASE,"
                            " written INTEGER NOT NULL,"
                            " UNIQUE(parent, name));"
                            "CREATE TABLE IF NOT EXISTS vals("
                            " key INTEGER NOT NULL,"
                            " name TEXT NOT NULL COLLATE NOCASE,"
                            " type INTEGER NOT NULL,"
                            " data BLOB NOT NULL,"
                            " PRIMARY KEY(key, name));";

// Makes an empty database a hive, or checks that an existing one is ours.
LONG Prepare(sqlite3* db)
{
    std::int64_t id = 0;
    if (LONG e = QueryInt(db, "PRAGMA application_id", &id))
        return e;
    if (id == kApplicationId)
        return ERROR_SUCCESS;
    // Written under the write lock, so that two processes starting on a new
    // hive make it once.
    if (LONG e = Exec(db, "BEGIN IMMEDIATE"))
        return e;
    LONG e = QueryInt(db, "PRAGMA application_id", &id);
    std::int64_t tables = 0;
    if (!e && id != kApplicationId) {
        e = QueryInt(db, "SELECT count(*) FROM sqlite_schema", &tables);
        if (!e && (id != 0 || tables != 0))
            e = ERROR_REGISTRY_CORRUPT; // some other database
        if (!e)
            e = Exec(db, kSchema);
        if (!e) {
            std::string root
                = "INSERT INTO keys(id, parent, name, written) VALUES(1, 0, '', " + std::to_string(Now()) + ")";
            e = Exec(db, root.c_str());
        }
        if (!e)
            e = Exec(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        if (!e)
            e = Exec(db, ("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    }
    if (e) {
        Exec(db, "ROLLBACK");
        return e;
    }
    return Exec(db, "COMMIT");
}

// SQLite's file: URI for a path ('%', '?' and '#' would end or change it).
std::string FileUri(const std::string& path)
{
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned char>(c));
            uri += esc;
        } else {
            uri += c;
        }
    }
    return uri;
}

bool FileExists(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A hive that cannot be written (a read-only disk, a file without write
// permission) is opened for reading: reads work, writes fail with
// ERROR_CANTWRITE. For a snapshot the hive is only read, never made
// (ERROR_FILE_NOT_FOUND when there is none yet).
LONG OpenHive(DbPtr* out, bool snapshot = false)
{
    DWORD error = 0;
    if (qx::EnsurePrefix(&error).empty())
        return static_cast<LONG>(error);
    char buf[4096];
    if (QxGetHivePath(buf, sizeof buf) == 0)
        return ERROR_FILENAME_EXCED_RANGE;
    const std::string path = buf;
    // Made here, not by SQLite, so that it is private from the start; SQLite
    // gives the -wal and -shm files the same mode.
    bool writable = true;
    int fd = snapshot ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (snapshot) {
        if (!FileExists(path))
            return ERROR_FILE_NOT_FOUND;
        writable = false;
    } else if (fd >= 0) {
        ::close(fd);
    } else {
        int e = errno;
        if (e == EISDIR)
            return ERROR_DIRECTORY_NOT_SUPPORTED; // a folder where the hive should be
        if ((e != EACCES && e != EROFS && e != EPERM) || ::access(path.c_str(), F_OK) != 0)
            return static_cast<LONG>(qx::ErrorFromErrno(e));
        writable = false;
    }
    std::string uri = FileUri(path);
    if (!writable) {
        // On a read-only disk no lock or shared-memory file can be made;
        // nobody can change the file there either, unless a log was left.
        struct statvfs vfs { };
        if (::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) && !FileExists(path + "-wal"))
            uri += "?immutable=1";
    }

    sqlite3* raw = nullptr;
    int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    int rc = sqlite3_open_v2(uri.c_str(), &raw, flags, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK)
        return FromSqlite(rc);
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_handler(db.get(), WaitWhileBusy, nullptr);

    if (LONG e = CheckIntegrity(db.get()))
        return e;
    if (writable) {
        // Already WAL after the first open; changing it needs the write lock.
        sqlite3_stmt* s = nullptr;
        rc = sqlite3_prepare_v2(db.get(), "PRAGMA journal_mode = WAL", -1, &s, nullptr);
        StmtPtr mode(s);
        if (rc != SQLITE_OK)
            return FromSqlite(rc);
        rc = sqlite3_step(mode.get());
        if (rc != SQLITE_ROW)
            return FromSqlite(rc);
        mode.reset();
        if (LONG e = Exec(db.get(), "PRAGMA synchronous = FULL"))
            return e;
        if (LONG e = Prepare(db.get()))
            return e;
    } else {
        std::int64_t id = 0;
        if (LONG e = QueryInt(db.get(), "PRAGMA application_id", &id))
            return e;
        if (id != kApplicationId)
            return FileExists(path) ? ERROR_REGISTRY_CORRUPT : ERROR_CANTWRITE; // empty: cannot become a hive
    }
    *out = std::move(db);
    return ERROR_SUCCESS;
}

CloseAtExit::~CloseAtExit()
{
    std::lock_guard lock(Mutex());
    if (g_conn && g_conn->pid == getpid()) {
        g_conn->statements.clear(); // statements go before their connection
        delete g_conn;
    }
    g_conn = nullptr;
}

} // namespace

std::mutex& Mutex()
{
    static std::mutex* mutex = new std::mutex; // outlives every module's static destructors
    return *mutex;
}

sqlite3* Connection(LONG* error)
{
    // A child of fork() must not use its parent's connection; it is dropped
    // unclosed (closing would touch the parent's state) and a new one opened.
    if (g_conn && g_conn->overlay)
        g_conn->pid = getpid(); // memory only: the child's own copy
    if (g_conn && g_conn->pid != getpid()) {
        for (auto& [sql, stmt] : g_conn->statements)
            (void)stmt.release();
        (void)g_conn->db.release();
        g_conn = nullptr;
    }
    if (!g_conn) {
        DbPtr db;
        // Two processes making a new hive at once can meet where SQLite
        // answers "busy" without waiting (both changing the journal mode);
        // the open as a whole is tried again within the busy timeout.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyTimeout());
        LONG e = OpenHive(&db);
        for (int attempt = 1; e == ERROR_BUSY && std::chrono::steady_clock::now() < until; ++attempt) {
            BackOff(attempt);
            e = OpenHive(&db);
        }
        if (e) {
            *error = e;
            return nullptr;
        }
        g_conn = new Conn; // lives as long as the process
        g_conn->db = std::move(db);
        g_conn->pid = getpid();
    }
    *error = ERROR_SUCCESS;
    return g_conn->db.get();
}

LONG BeginOverlay()
{
    if (g_conn && g_conn->overlay && g_conn->pid == getpid())
        return ERROR_SUCCESS;
    sqlite3* raw = nullptr;
    int rc
        = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    DbPtr memory(raw);
    if (rc != SQLITE_OK)
        return FromSqlite(rc);
    sqlite3_extended_result_codes(memory.get(), 1);
    // The copy comes from the connection the process has, else from the
    // file opened for reading only, so that no lock, log or checkpoint of
    // this process writes to the hive from now on.
    DbPtr snapshot;
    sqlite3* source = g_conn && g_conn->pid == getpid() ? g_conn->db.get() : nullptr;
    LONG e = ERROR_SUCCESS;
    if (!source) {
        e = OpenHive(&snapshot, true);
        source = snapshot.get();
    }
    if (e == ERROR_FILE_NOT_FOUND) {
        e = Prepare(memory.get()); // no hive yet: an empty one in memory
    } else if (e == ERROR_SUCCESS) {
        sqlite3_backup* backup = sqlite3_backup_init(memory.get(), "main", source, "main");
        if (!backup)
            return FromSqlite(sqlite3_errcode(memory.get()));
        rc = sqlite3_backup_step(backup, -1);
        int finished = sqlite3_backup_finish(backup);
        e = FromSqlite(rc == SQLITE_DONE ? finished : rc);
    }
    if (e)
        return e;
    if (g_conn && g_conn->pid == getpid()) {
        g_conn->statements.clear();
        delete g_conn;
    }
    g_conn = new Conn;
    g_conn->db = std::move(memory);
    g_conn->pid = getpid();
    g_conn->overlay = true;
    return ERROR_SUCCESS;
}

Transaction::Transaction(bool write)
{
    m_db = Connection(&m_error);
    if (!m_db)
        return;
    m_error = Exec(m_db, write ? "BEGIN IMMEDIATE" : "BEGIN");
    m_open = m_error == ERROR_SUCCESS;
}

Transaction::~Transaction()
{
    if (m_open)
        Exec(m_db, "ROLLBACK");
}

LONG Transaction::Commit()
{
    if (!m_open)
        return m_error;
    for (int n = g_busyCommits.load(); n != 0;)
        if (g_busyCommits.compare_exchange_weak(n, n < 0 ? n : n - 1))
            return ERROR_BUSY;
    LONG e = Exec(m_db, "COMMIT");
    if (e == ERROR_SUCCESS)
        m_open = false;
    return e;
}

namespace {

// One statement that returns no rows.
template<class... Args> LONG Run(sqlite3* db, const char* sql, const Args&... args)
{
    Stmt s(db, sql, args...);
    s.Step();
    return s.error();
}

LONG ReadValueRow(Stmt& s, ValueRow* row, LONG none)
{
    if (!s.Step())
        return s.error() ? s.error() : none;
    row->name = s.Text(0);
    row->type = static_cast<DWORD>(s.Int(1));
    row->data = s.Text(2);
    return ERROR_SUCCESS;
}

} // namespace

LONG KeyExists(sqlite3* db, KeyId id, bool* exists)
{
    Stmt s(db, "SELECT 1 FROM keys WHERE id = ?1", id);
    *exists = s.Step();
    return s.error();
}

LONG FindChild(sqlite3* db, KeyId parent, std::string_view name, KeyId* child)
{
    Stmt s(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2", parent, name);
    if (!s.Step())
        return s.error() ? s.error() : ERROR_FILE_NOT_FOUND;
    *child = s.Int(0);
    return ERROR_SUCCESS;
}

LONG CreateChild(sqlite3* db, KeyId parent, std::string_view name, KeyId* child)
{
    if (LONG e = Run(db, "INSERT INTO keys(parent, name, written) VALUES(?1, ?2, ?3)", parent, name, Now()))
        return e;
    *child = sqlite3_last_insert_rowid(db);
    return ERROR_SUCCESS;
}

LONG CountChildren(sqlite3* db, KeyId id, DWORD* count)
{
    Stmt s(db, "SELECT count(*) FROM keys WHERE parent = ?1", id);
    *count = s.Step() ? static_cast<DWORD>(s.Int(0)) : 0;
    return s.error();
}

// The keys below ?1, at any depth.
#define QX_KEYS_BELOW                                                                                                  \
    "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"                                               \
    " UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id) "

LONG DeleteDescendants(sqlite3* db, KeyId id)
{
    // Values first: the keys' rows are what finds them.
    if (LONG e = Run(db, QX_KEYS_BELOW "DELETE FROM vals WHERE key IN below", id))
        return e;
    return Run(db, QX_KEYS_BELOW "DELETE FROM keys WHERE id IN below", id);
}

LONG DeleteValues(sqlite3* db, KeyId id)
{
    if (LONG e = Run(db, "DELETE FROM vals WHERE key = ?1", id))
        return e;
    return Run(db, "UPDATE keys SET written = ?1 WHERE id = ?2", Now(), id);
}

LONG DeleteKey(sqlite3* db, KeyId id)
{
    if (LONG e = Run(db, "DELETE FROM vals WHERE key = ?1", id))
        return e;
    return Run(db, "DELETE FROM keys WHERE id = ?1", id);
}

LONG ChildAt(sqlite3* db, KeyId parent, DWORD index, KeyRow* row)
{
    Stmt s(db, "SELECT id, name, written FROM keys WHERE parent = ?1 ORDER BY name LIMIT 1 OFFSET ?2", parent, index);
    if (!s.Step())
        return s.error() ? s.error() : ERROR_NO_MORE_ITEMS;
    row->id = s.Int(0);
    row->name = s.Text(1);
    row->written = s.Int(2);
    return ERROR_SUCCESS;
}

LONG ValueAt(sqlite3* db, KeyId key, DWORD index, ValueRow* row)
{
    Stmt s(db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2", key, index);
    return ReadValueRow(s, row, ERROR_NO_MORE_ITEMS);
}

LONG GetValue(sqlite3* db, KeyId key, std::string_view name, ValueRow* row)
{
    Stmt s(db, "SELECT name, type, data FROM vals WHERE key = ?1 AND name = ?2", key, name);
    return ReadValueRow(s, row, ERROR_FILE_NOT_FOUND);
}

LONG SetValue(sqlite3* db, KeyId key, std::string_view name, DWORD type, const BYTE* data, DWORD size)
{
    // An existing value keeps its place in the enumeration and the case of
    // its name.
    const Blob blob {data, size};
    if (LONG e = Run(db, "UPDATE vals SET type = ?1, data = ?2 WHERE key = ?3 AND name = ?4", type, blob, key, name))
        return e;
    if (sqlite3_changes(db) == 0) {
        if (LONG e = Run(db, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)", key, name, type, blob))
            return e;
    }
    return Run(db, "UPDATE keys SET written = ?1 WHERE id = ?2", Now(), key);
}

LONG DeleteValue(sqlite3* db, KeyId key, std::string_view name)
{
    if (LONG e = Run(db, "DELETE FROM vals WHERE key = ?1 AND name = ?2", key, name))
        return e;
    if (sqlite3_changes(db) == 0)
        return ERROR_FILE_NOT_FOUND;
    return Run(db, "UPDATE keys SET written = ?1 WHERE id = ?2", Now(), key);
}

LONG Info(sqlite3* db, KeyId key, KeyInfo* info)
{
    // Lengths in bytes: names are counted in the caller's 8-bit characters.
    Stmt s(db,
        "SELECT (SELECT count(*) FROM keys WHERE parent = ?1),"
        " (SELECT coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent = ?1),"
        " (SELECT count(*) FROM vals WHERE key = ?1),"
        " (SELECT coalesce(max(length(CAST(name AS BLOB))), 0) FROM vals WHERE key = ?1),"
        " (SELECT coalesce(max(length(data)), 0) FROM vals WHERE key = ?1),"
        " (SELECT written FROM keys WHERE id = ?1)",
        key);
    if (!s.Step())
        return s.error() ? s.error() : ERROR_KEY_DELETED;
    info->subkeys = static_cast<DWORD>(s.Int(0));
    info->maxSubkeyName = static_cast<DWORD>(s.Int(1));
    info->values = static_cast<DWORD>(s.Int(2));
    info->maxValueName = static_cast<DWORD>(s.Int(3));
    info->maxValueData = static_cast<DWORD>(s.Int(4));
    info->written = s.Int(5);
    return ERROR_SUCCESS;
}

LONG CheckWritable()
{
    Transaction t(true);
    if (t.error())
        return t.error();
    // A write that the transaction's end rolls back: the hive took it, and
    // nothing changed.
    return Exec(t.db(), ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

int BusyTimeout() { return g_busyTimeoutMs.load(); }

void BackOff(int attempt)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20) * (1 + getpid() % 3)));
}

void FailCommits(int count) { g_busyCommits.store(count); }

void SetBusyTimeout(int milliseconds) { g_busyTimeoutMs.store(milliseconds); }

} // namespace qx::reg
