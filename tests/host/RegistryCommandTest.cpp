// quenlix registry, run as its own process on the test's hive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempPrefix.h"
#include "win32/advapi32.h"
#include "win32/platform.h"

// Drives the registry command of the host binary as a child process and judges it by exit status,
// stdout and stderr. Host spawns the child and collects all three, while Create, Set, Dword and
// ReadDword work on the same keys from inside the test process through the Win32-style calls. The
// two sides meet in the hive file, whose path Hive gives, so a test can write on one side and look
// on the other, or damage the file in between. The last two tests turn on an overlay in the test
// process and check that this link is then cut.
extern char** environ;

namespace {

// A status of -1 means the child could not be spawned or did not exit by itself; an exit status
// lies in 0 to 255, so the two cannot be confused.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the host with these arguments; extraEnv entries ("NAME=value") come
// before the inherited environment and so win.
Result Host(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
{
    // Output goes to files and not to pipes, so a child that prints a lot cannot block while the
    // parent sits in waitpid. The names are fixed, so each call overwrites the output of the one
    // before.
    const std::string out = qxtest::TempDir() + "/host.out", err = qxtest::TempDir() + "/host.err";
    std::vector<char*> argv {const_cast<char*>(QX_HOST)};
    // argv and envp hold pointers into the callers' strings, which must stay alive until
    // posix_spawn returns.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : extraEnv)
        envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC keeps the tail of a longer earlier output from showing up behind a shorter new one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Result r;
    pid_t pid = -1;
    // posix_spawn searches no PATH, so QX_HOST has to be a path, and it returns the error number
    // instead of setting errno.
    int rc = posix_spawn(&pid, QX_HOST, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    // Read after waitpid, when the child has ended and written everything it is going to write.
    r.out = qxtest::ReadFile(out);
    r.err = qxtest::ReadFile(err);
    return r;
}

// Opens the key if it exists and makes it otherwise, so a test may call this again to get back to
// a key. The caller closes the handle.
HKEY Create(const char* path)
{
    HKEY k = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    return k;
}

// A failed ASSERT leaves this helper but not the calling test, which is marked as failed and runs
// on. The length is that of the bytes as given: a REG_SZ caller adds the terminating NUL itself.
void Set(HKEY k, const char* name, DWORD type, const std::string& bytes)
{
    ASSERT_EQ(
        RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
        ERROR_SUCCESS);
}

// The four bytes as they lie in memory, the form in which REG_DWORD data is passed.
std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); }

std::string Hive()
{
    char buf[MAX_PATH];
    QxGetHivePath(buf, sizeof buf);
    return buf;
}

TEST(HostRegistry, ExportShowsWhatAProgramWrote)
{
    HKEY asfenc = Create("Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Asfenc");
    Set(asfenc, "Mode", REG_DWORD, Dword(2));
    Set(asfenc, "Bitrate", REG_DWORD, Dword(64000));
    Set(asfenc, "Sample Rate", REG_DWORD, Dword(44000));
    RegCloseKey(asfenc);
    HKEY disabled = Create("Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Disabled");
    // The appended NUL is stored as part of the data; it is what makes the export print a quoted
    // string.
    Set(disabled, "1", REG_SZ, std::string("/opt/q \"x\"\\Anywav.so") + '\0');
    // The empty name is the key's default value, exported as @. The length 8 takes in the seven
    // letters and the NUL.
    Set(disabled, "", REG_SZ, std::string("default\0", 8));
    // Without the length the constructor would stop at the leading zero byte and store nothing.
    Set(disabled, "raw", REG_BINARY, std::string("\x00\x01\xfe\xff", 4));
    // Two bytes and no NUL, so the export falls back to hex(1), where 1 is the number of REG_SZ.
    Set(disabled, "unterminated", REG_SZ, "ab");
    // Long enough to make the export wrap: the line ends in a comma and a backslash, and the next
    // is indented by two spaces.
    Set(disabled, "long", REG_BINARY, std::string(40, '\x11'));
    RegCloseKey(disabled);

    // Values stand in the order they were set, not sorted: Mode comes before Bitrate. PlugIns was
    // made on the way to its subkeys and still gets a section, though it has no values. In
    // numbers, 64000 is 0xfa00 and 44000 is 0xabe0.
    const std::string expected = "Quenlix Registry Export 1.0\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\Quenlix Inc.\\Quenlix\\PlugIns]\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Asfenc]\n"
                                 "\"Mode\"=dword:00000002\n"
                                 "\"Bitrate\"=dword:0000fa00\n"
                                 "\"Sample Rate\"=dword:0000abe0\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\Quenlix Inc.\\Quenlix\\PlugIns\\Disabled]\n"
                                 "\"1\"=\"/opt/q \\\"x\\\"\\\\Anywav.so\"\n"
                                 "@=\"default\"\n"
                                 "\"raw\"=hex:00,01,fe,ff\n"
                                 "\"unterminated\"=hex(1):61,62\n"
                                 "\"long\"=hex:11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,\\\n"
                                 "  11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11\n"
                                 "\n";
    // The key as typed may differ in case; the export shows it as stored.
    for (const char* key :
        {"Software\\Quenlix Inc.\\Quenlix\\PlugIns", "HKEY_CURRENT_USER\\software\\quenlix inc.\\QUENLIX\\plugins\\"}) {
        Result r = Host({"registry", "export", key});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
    Result all = Host({"registry", "export"});
    EXPECT_EQ(all.status, 0);
    // rfind with position 0 can match at the very start and nowhere else, so this is a test for
    // the prefix.
    EXPECT_EQ(
        all.out.rfind("Quenlix Registry Export 1.0\n\n[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n", 0),
        0u);
    // The title has 27 characters and two newlines follow, so substr(29) starts at the first
    // bracket. The full export has its title once, at the top, and the sections must follow in one
    // piece further down.
    EXPECT_NE(all.out.find(expected.substr(29)), std::string::npos);
}

TEST(HostRegistry, SetAndDeleteReachTheHive)
{
    ASSERT_EQ(Host({"registry", "set", "Software\\Q\\Deep", "Bitrate", "--dword", "0x2a"}).status, 0);
    ASSERT_EQ(Host({"registry", "set", "Software\\Q", "Name", "--string", "a \"b\""}).status, 0);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\q\\deep", 0, KEY_READ, &k), ERROR_SUCCESS);
    // cb goes in as the room in v and comes back as the size of the data.
    DWORD v = 0, cb = sizeof v, type = 0;
    EXPECT_EQ(RegQueryValueExA(k, "bitrate", nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(v, 42u);
    RegCloseKey(k);
    Result shown = Host({"registry", "export", "Software\\Q"});
    EXPECT_NE(shown.out.find("\"Name\"=\"a \\\"b\\\"\"\n"), std::string::npos) << shown.out;

    ASSERT_EQ(Host({"registry", "delete", "Software\\Q", "name"}).status, 0);
    // The name was deleted a moment ago, so a well-formed command now fails with 1, not with the 2
    // of a malformed one.
    Result again = Host({"registry", "delete", "Software\\Q", "name"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("no value \"name\""), std::string::npos) << again.err;
    // A whole key goes with its subkeys.
    ASSERT_EQ(Host({"registry", "delete", "Software\\Q"}).status, 0);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Q", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

    Result missing = Host({"registry", "export", "Software\\Nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(
        missing.err, "quenlix: no key HKEY_CURRENT_USER\\Software\\Nothing in the registry hive " + Hive() + "\n");
    // The two numbers lie just outside a DWORD, which ends at 4294967295. The last row is well
    // formed but names the root itself, which cannot be deleted.
    for (const std::vector<std::string>& bad :
        std::vector<std::vector<std::string>> {{"registry"}, {"registry", "frob"},
            {"registry", "set", "K", "N", "--dword", "-1"}, {"registry", "set", "K", "N", "--dword", "4294967296"},
            {"registry", "set", "K", "N"}, {"registry", "delete", "HKCU"}}) {
        Result r = Host(bad);
        EXPECT_EQ(r.status, 2) << bad.back();
        EXPECT_NE(r.err, "");
    }
}

TEST(HostRegistry, AnotherRootIsRefusedHoweverSpelled)
{
    for (const char* key : {"HKLM\\Software\\X", "hkey_local_machine\\Software\\X", "\\HKCR\\X", "HKU\\X", "HKCC",
             "HKEY_CURRENT_CONFIG\\X", "HKEY_USERS", "hkey_classes_root\\X", "HKEY_PERFORMANCE_DATA\\X"}) {
        SCOPED_TRACE(key);
        for (const std::vector<std::string>& args :
            std::vector<std::vector<std::string>> {{"registry", "set", key, "N", "--dword", "1"},
                {"registry", "export", key}, {"registry", "delete", key}}) {
            Result r = Host(args);
            EXPECT_EQ(r.status, 1);
            // The message repeats the key as typed, with its case and any leading backslash.
            EXPECT_EQ(r.err,
                "quenlix: cannot use " + std::string(key)
                    + ": Access is denied. Only HKEY_CURRENT_USER is kept here.\n");
        }
    }
    // Nothing was made below HKEY_CURRENT_USER under the root's name.
    Result all = Host({"registry", "export"});
    // This is the export of an empty hive, so the refused commands left no key of any name behind.
    EXPECT_EQ(all.out, "Quenlix Registry Export 1.0\n\n[HKEY_CURRENT_USER]\n\n") << all.out;
    // A key merely starting like a root's short name is an ordinary key.
    EXPECT_EQ(Host({"registry", "set", "HKLMish\\X", "N", "--dword", "1"}).status, 0);
}

TEST(HostRegistry, ExportShowsANameHoldingANulWhole)
{
    HKEY k = Create("Software\\Odd");
    Set(k, "before", REG_DWORD, Dword(1));
    RegCloseKey(k);
    // No registry call can make such a name; another program writing the hive can.
    std::string sql = "INSERT INTO vals(key, name, type, data) SELECT id, CAST(X'610062' AS TEXT), 1, X'7800' FROM keys"
                      " WHERE name = 'Odd'; ";
    // The shell gets the statement in double quotes because it contains single ones. X'610062' is
    // a, NUL, b; type 1 is REG_SZ, and X'7800' is an x with its terminator, so the data exports as
    // a plain string.
    ASSERT_EQ(qxtest::Run("sqlite3 '" + Hive() + "' \"" + sql + "\""), 0);
    k = Create("Software\\Odd");
    Set(k, "after", REG_DWORD, Dword(2));
    RegCloseKey(k);

    Result r = Host({"registry", "export", "Software\\Odd"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The NUL is printed as \x00 and the b after it survives. The row put in by hand keeps its
    // place between the two written through the registry calls.
    EXPECT_EQ(r.out,
        "Quenlix Registry Export 1.0\n\n[HKEY_CURRENT_USER\\Software\\Odd]\n\"before\"=dword:00000001\n"
        "\"a\\x00b\"=\"x\"\n\"after\"=dword:00000002\n\n");
}

TEST(HostRegistry, SaysWhatIsWrongWithTheHiveOrThePrefix)
{
    // The content does not begin like an SQLite database, so opening it has to fail.
    qxtest::WriteFile(Hive(), std::string(4096, 'x'));
    Result corrupt = Host({"registry", "export"});
    EXPECT_EQ(corrupt.status, 1);
    EXPECT_EQ(corrupt.out, "");
    EXPECT_NE(corrupt.err.find("cannot use the registry hive " + Hive() + ": "), std::string::npos) << corrupt.err;
    EXPECT_NE(corrupt.err.find("damaged"), std::string::npos) << corrupt.err;

    std::filesystem::remove(Hive());
    // The file must be removed first, as a directory cannot be made where a file stands.
    std::filesystem::create_directory(Hive());
    Result folder = Host({"registry", "set", "K", "N", "--dword", "1"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "quenlix: cannot use the registry hive " + Hive() + ": that path is a folder, not a file\n");

    // A path below a regular file cannot be created by any user, root included, which a folder
    // without write permission would not ensure.
    const std::string file = qxtest::WriteFile(qxtest::TestRoot() + "/a-file", "x");
    Result noPrefix = Host({"registry", "set", "K", "N", "--dword", "1"}, {"QUENLIX_PREFIX=" + file + "/prefix"});
    EXPECT_EQ(noPrefix.status, 1);
    EXPECT_NE(noPrefix.err.find("cannot create the platform prefix " + file + "/prefix: "), std::string::npos)
        << noPrefix.err;
}

// The caller must look at *error: a result of 0 may be a stored 0 or a failed read.
DWORD ReadDword(HKEY k, const char* name, LONG* error)
{
    DWORD v = 0, cb = sizeof v;
    *error = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb);
    return v;
}

// After the overlay is on, the process sees its own writes and the hive file
// (as another process reads it) stays byte for byte as it was.
TEST(HostRegistry, OverlayKeepsWritesInTheProcess)
{
    HKEY k = Create("Software\\Overlay");
    Set(k, "A", REG_DWORD, Dword(1));
    Set(k, "B", REG_DWORD, Dword(2));
    ASSERT_EQ(QxBeginRegistryOverlay(), ERROR_SUCCESS);
    ASSERT_EQ(QxBeginRegistryOverlay(), ERROR_SUCCESS); // a second call changes nothing
    // Taken after the overlay is on, so that whatever turning it on does to the file does not
    // count as a change.
    const std::string before = qxtest::ReadFile(Hive());

    Set(k, "A", REG_DWORD, Dword(10)); // through a key opened before
    EXPECT_EQ(RegDeleteValueA(k, "B"), ERROR_SUCCESS);
    HKEY sub = Create("Software\\Overlay\\New");
    Set(sub, "C", REG_DWORD, Dword(3));
    RegCloseKey(sub);
    LONG e = 0;
    EXPECT_EQ(ReadDword(k, "A", &e), 10u);
    EXPECT_EQ(e, ERROR_SUCCESS);
    ReadDword(k, "B", &e);
    EXPECT_EQ(e, ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
    EXPECT_EQ(QxCheckRegistryWritable(), ERROR_SUCCESS);

    EXPECT_EQ(qxtest::ReadFile(Hive()), before);
    // SQLite in write-ahead mode puts changes into the -wal file first, so an unchanged main file
    // alone would prove little. A missing or an empty -wal file both pass.
    EXPECT_FALSE(qxtest::FileExists(Hive() + "-wal") && !qxtest::ReadFile(Hive() + "-wal").empty());
    Result r = Host({"registry", "export", "Software\\Overlay"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The other process still sees A as 1 and B in place, and no section for the New subkey.
    EXPECT_EQ(r.out,
        "Quenlix Registry Export 1.0\n\n[HKEY_CURRENT_USER\\Software\\Overlay]\n\"A\"=dword:00000001\n"
        "\"B\"=dword:00000002\n\n");
}

TEST(HostRegistry, OverlayWithoutAHiveMakesNone)
{
    // Guards the premise: with a hive already there, the last check would say nothing about the
    // overlay.
    ASSERT_FALSE(qxtest::FileExists(Hive()));
    ASSERT_EQ(QxBeginRegistryOverlay(), ERROR_SUCCESS);
    HKEY k = Create("Software\\Overlay");
    Set(k, "A", REG_DWORD, Dword(1));
    LONG e = 0;
    EXPECT_EQ(ReadDword(k, "A", &e), 1u);
    RegCloseKey(k);
    EXPECT_FALSE(qxtest::FileExists(Hive()));
}

} // namespace
