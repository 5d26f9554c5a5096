// The hive shared by processes and threads, and a hive that is damaged or
// held by someone else.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TempPrefix.h"
#include "win32/advapi32.h"
#include "win32/platform.h"
#include "win32/testhooks.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the writers the
// current QUENLIX_PREFIX, so they open the same hive as the test.
extern char** environ;

namespace {

// Starts registry_writer TAG COUNT; returns its pid.
pid_t StartWriter(const std::string& tag, int count)
{
    std::string n = std::to_string(count);
    // The strings only have to live until posix_spawn returns, as the child has its own copy by
    // then. The casts are there because argv takes non-const pointers.
    char* argv[] = {const_cast<char*>(QX_REGISTRY_WRITER), const_cast<char*>(tag.c_str()), n.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, QX_REGISTRY_WRITER, nullptr, nullptr, argv, environ), 0);
    return pid;
}

// A death by signal is reported as 128 plus its number, so signal 6 gives 134, and a failed
// waitpid gives -1. Zero therefore means a normal exit with code 0.
int Wait(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string HivePath()
{
    char buf[MAX_PATH];
    EXPECT_GT(QxGetHivePath(buf, sizeof buf), 0u);
    return buf;
}

LONG SetDword(HKEY k, const char* name, DWORD v)
{
    return RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Opens the key when it already exists, so several processes can call this for one path. The
// output is cleared first, so that a null check after a failure says something about this call.
LONG CreateKey(const char* path, HKEY* out)
{
    *out = nullptr;
    return RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out, nullptr);
}

TEST(RegistryProcesses, TwoProcessesWritingOneHiveLoseNothing)
{
    constexpr int kCount = 150;
    // Both start on a hive that does not exist yet, and this process writes
    // too while they run.
    pid_t a = StartWriter("a", kCount);
    pid_t b = StartWriter("b", kCount);
    HKEY own = nullptr;
    ASSERT_EQ(CreateKey("Shared", &own), ERROR_SUCCESS);
    // The names "self-n" differ from the writers' "a-n" and "b-n", so no value replaces another
    // and the total must be 3 * 150 = 450.
    for (int n = 0; n < kCount; ++n)
        ASSERT_EQ(SetDword(own, ("self-" + std::to_string(n)).c_str(), static_cast<DWORD>(n)), ERROR_SUCCESS);
    // Both writers must have ended before anything is counted, or the totals would depend on
    // timing.
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);

    DWORD subkeys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(own, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                  nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 1u); // Shared\Sub, made by everyone, exists once
    EXPECT_EQ(values, 3u * kCount);
    for (const char* tag : {"a", "b"}) {
        for (int n = 0; n < kCount; ++n) {
            std::string name = std::string(tag) + "-" + std::to_string(n);
            std::string want = "data " + std::string(tag) + " " + std::to_string(n);
            char got[64] = {};
            DWORD cb = sizeof got, type = 0;
            ASSERT_EQ(
                RegQueryValueExA(own, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(got), &cb), ERROR_SUCCESS)
                << name;
            EXPECT_EQ(type, REG_SZ);
            // The stored size includes the terminator: "data a 0" has 8 characters and takes 9
            // bytes.
            EXPECT_EQ(cb, want.size() + 1);
            EXPECT_STREQ(got, want.c_str());
        }
    }
    RegCloseKey(own);
}

TEST(RegistryProcesses, EightWritersStartingTogetherNeverFail)
{
    // On a hive that none of them has made yet: they make it, write, and
    // close it at exit while the others still write.
    constexpr int kWriters = 8, kCount = 60;
    std::vector<pid_t> writers;
    // All of them are started before the first wait, so that their runs overlap.
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(StartWriter("w" + std::to_string(w), kCount));
    for (pid_t pid : writers)
        EXPECT_EQ(Wait(pid), 0);
    HKEY shared = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &shared), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                  nullptr, nullptr),
        ERROR_SUCCESS);
    // Each writer has its own tag, so the names do not collide: 8 * 60 = 480 values.
    EXPECT_EQ(values, static_cast<DWORD>(kWriters * kCount));
    RegCloseKey(shared);
}

TEST(RegistryProcesses, HandlesAreSharedByThreads)
{
    HKEY shared = nullptr;
    ASSERT_EQ(CreateKey("Threads", &shared), ERROR_SUCCESS);
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::thread> threads;
    // One slot per thread, so results need no lock. A thread's later failure replaces its earlier
    // one.
    std::vector<LONG> failures(kThreads, ERROR_SUCCESS);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n) {
                std::string name = std::to_string(t) + "-" + std::to_string(n);
                // Alternate between the shared handle and one of the thread's own.
                HKEY own = nullptr;
                // Odd n writes through the shared handle and leaves own null, so the block below
                // is skipped. Even n opens a handle first and writes through it there. "THREADS"
                // finds the key made as "Threads", since key names ignore case.
                LONG e = (n % 2) ? SetDword(shared, name.c_str(), static_cast<DWORD>(n))
                                 : RegOpenKeyExA(HKEY_CURRENT_USER, "THREADS", 0, KEY_ALL_ACCESS, &own);
                if (e == ERROR_SUCCESS && own) {
                    e = SetDword(own, name.c_str(), static_cast<DWORD>(n));
                    RegCloseKey(own);
                }
                if (e != ERROR_SUCCESS)
                    failures[t] = e;
            }
        });
    }
    // Joining comes before the failures and the value count are read; both are final only then.
    for (std::thread& t : threads)
        t.join();
    for (LONG e : failures)
        EXPECT_EQ(e, ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                  nullptr, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(kThreads * kEach));
    RegCloseKey(shared);
}

TEST(RegistryProcesses, DamagedHiveGivesErrorCodes)
{
    struct Case {
        const char* what;
        void (*damage)(const std::string& hive);
    };
    const Case cases[] = {
        {"not a database", [](const std::string& hive) { qxtest::WriteFile(hive, std::string(8192, 'Q')); }},
        {"another program's database",
            [](const std::string& hive) {
                std::string bytes = qxtest::ReadFile(hive);
                ASSERT_GT(bytes.size(), 72u);
                // Only these four bytes change, so the file is still a sound SQLite database and
                // the refusal rests on the id alone.
                bytes.replace(68, 4, "ZZZZ"); // the header's application id
                qxtest::WriteFile(hive, bytes);
            }},
        {"damaged pages",
            [](const std::string& hive) {
                std::string bytes = qxtest::ReadFile(hive);
                ASSERT_GT(bytes.size(), 4096u);
                // The first 4096 bytes, which include the file header, stay as they were, so the
                // file still passes for a hive until a later page is read.
                for (size_t i = 4096; i < bytes.size(); ++i)
                    bytes[i] = static_cast<char>(0xA5 ^ (i & 0x3f));
                qxtest::WriteFile(hive, bytes);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh prefix per case; a failed open is retried by the next call.
        const std::string prefix = qxtest::MakeDir(std::string("hive-") + c.what);
        setenv("QUENLIX_PREFIX", prefix.c_str(), 1);
        // The hive is filled by another process that has ended, so this one has no connection to
        // the new prefix's hive when the file is overwritten.
        ASSERT_EQ(Wait(StartWriter("w", 30)), 0);
        // Content left in a write-ahead log would lie outside the damaged file and could be read
        // in place of the damaged pages.
        ASSERT_FALSE(qxtest::FileExists(HivePath() + "-wal")); // folded into the file at exit
        c.damage(HivePath());

        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(k, nullptr);
        // Creating a key must not start a new hive over the damaged one; the write below still
        // finds it corrupt.
        EXPECT_EQ(CreateKey("Other", &k), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, "x", 1), ERROR_REGISTRY_CORRUPT);
    }
}

TEST(RegistryProcesses, HiveLockedTooLongFailsWritesButNotReads)
{
    ASSERT_EQ(Wait(StartWriter("w", 1)), 0);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    // A short wait for the lock lets the refused write come back quickly. It is set to 5000 again
    // once the lock is released.
    QxTestSetRegistryBusyTimeout(100);

    // Another program holds the hive's write lock until told to let go.
    std::string command = "sqlite3 '" + HivePath() + "'";
    FILE* holder = popen(command.c_str(), "w");
    ASSERT_NE(holder, nullptr);
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. The timeout lets the shell wait its turn if a write from the loop below holds the
    // lock.
    std::fputs(".timeout 10000\nBEGIN IMMEDIATE;\n", holder);
    // The pipe is buffered, so without the flush the commands would not reach the shell while the
    // loop runs.
    std::fflush(holder);
    LONG e = ERROR_SUCCESS;
    // Writes go through until the holder has the lock, and the first error ends the loop. 250
    // pauses of 20 ms give the holder about five seconds to start.
    for (int tries = 0; tries < 250 && e == ERROR_SUCCESS; ++tries) {
        e = SetDword(k, "during", 1);
        if (e == ERROR_SUCCESS) // the holder may not have the lock yet
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(e, ERROR_BUSY);
    char data[32];
    DWORD cb = sizeof data;
    // With a write-ahead log, readers do not need the write lock, so this read succeeds while
    // writes are refused.
    EXPECT_EQ(RegQueryValueExA(k, "w-0", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &cb), ERROR_SUCCESS);

    std::fputs("COMMIT;\n.quit\n", holder);
    // pclose waits for the shell to exit, so the lock is gone before the next write.
    EXPECT_EQ(pclose(holder), 0);
    QxTestSetRegistryBusyTimeout(5000);
    EXPECT_EQ(SetDword(k, "after", 1), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST(RegistryProcesses, ReadOnlyHiveCanBeReadButNotWritten)
{
    ASSERT_EQ(Wait(StartWriter("w", 1)), 0);
    ASSERT_EQ(chmod(HivePath().c_str(), 0400), 0);
    // Root is not bound by file modes and could still write, so the checks run without its rights.
    qxtest::AsUnprivileged([] {
        HKEY k = nullptr;
        // Asking for full access succeeds on a read-only hive; the refusal comes with the first
        // change.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        char data[32];
        DWORD cb = sizeof data;
        EXPECT_EQ(RegQueryValueExA(k, "w-0", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &cb), ERROR_SUCCESS);
        EXPECT_STREQ(data, "data w 0");
        EXPECT_EQ(SetDword(k, "w-0", 1), ERROR_CANTWRITE);
        HKEY sub = nullptr;
        EXPECT_EQ(CreateKey("Shared\\New", &sub), ERROR_CANTWRITE);
        EXPECT_EQ(RegDeleteValueA(k, "w-0"), ERROR_CANTWRITE);
        RegCloseKey(k);
    });
}

TEST(RegistryProcesses, ForkedChildGetsAConnectionOfItsOwn)
{
    HKEY k = nullptr;
    ASSERT_EQ(CreateKey("Forked", &k), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, "parent", 1), ERROR_SUCCESS);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The parent's connection and its file locks are left alone.
        HKEY c = nullptr;
        // The child's assertions would not reach the parent's test result, so the outcome is
        // gathered in one flag and sent back as the exit code. The last write uses the handle
        // opened before the fork, which has to work in the child as well.
        bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, "Forked", 0, KEY_ALL_ACCESS, &c) == ERROR_SUCCESS
            && SetDword(c, "child", 2) == ERROR_SUCCESS
            && SetDword(k, "child via inherited handle", 3) == ERROR_SUCCESS;
        // _exit skips exit handlers and static destructors, which would otherwise run in the child
        // on state copied from the parent.
        _exit(ok ? 0 : 1);
    }
    EXPECT_EQ(Wait(pid), 0);
    // The parent's connection must still work after the child has used the hive and ended.
    EXPECT_EQ(SetDword(k, "parent again", 4), ERROR_SUCCESS);
    // Reading all four values back through the parent's handle shows that the child's writes
    // reached the same hive.
    for (const char* name : {"parent", "child", "child via inherited handle", "parent again"}) {
        DWORD v = 0, cb = sizeof v;
        EXPECT_EQ(RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS) << name;
    }
    RegCloseKey(k);
}

} // namespace
