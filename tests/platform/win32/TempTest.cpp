/*
 * Tests where temporary files go and how paths to them are formed. One group takes the folder from
 * TMPDIR; the PrivateTemp fixture removes that variable and points the library at a shared folder
 * of its own, where a folder for the user must be created or refused. The rest resolve paths and
 * make temporary file names. Failing calls must leave the caller's buffer alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "TempPrefix.h"
#include "win32/kernel32.h"
#include "win32/testhooks.h"

namespace {

// Returns an empty string when the call fails or needs more room, since a result not below the
// buffer size is a size and not a length.
std::string TempPath()
{
    char buf[MAX_PATH];
    DWORD n = GetTempPathA(sizeof buf, buf);
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

// Without $TMPDIR, with the private folder made inside a folder of the test.
class PrivateTemp : public ::testing::Test {
protected:
    // TMPDIR must be set beforehand, as its value goes straight into a string. It is copied before
    // unsetenv, which may invalidate what getenv returned.
    void SetUp() override
    {
        m_saved = std::getenv("TMPDIR");
        unsetenv("TMPDIR");
        m_root = qxtest::MakeDir("shared-tmp");
        // Open to all with the sticky bit, like /tmp. A separate chmod is used because the umask
        // does not affect it.
        chmod(m_root.c_str(), 01777);
        QxTestSetTempRoot(m_root.c_str());
        m_private = m_root + "/quenlix-" + std::to_string(geteuid());
    }
    void TearDown() override
    {
        QxTestSetTempRoot(nullptr);
        setenv("TMPDIR", m_saved.c_str(), 1);
    }
    std::string m_saved, m_root, m_private;
};

TEST(TempPath, GivesTmpdirEndingWithSlash)
{
    EXPECT_EQ(TempPath(), qxtest::TempDir() + "/");
    // Too small: the size needed with the NUL, nothing written.
    char buf[4] = {'x', 'x', 'x', 'x'};
    // The 2 stands for the closing slash and the NUL. On success the length leaves the NUL out.
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), qxtest::TempDir().size() + 2);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(GetTempPathA(0, nullptr), qxtest::TempDir().size() + 2);
}

TEST_F(PrivateTemp, CreatesAPrivateFolder)
{
    // Under this mask, 0277, a plain mkdir with 0700 would give 0500, which the owner cannot write
    // to.
    mode_t old = umask(0077 | 0200); // even a hostile umask leaves the folder usable
    std::string path = TempPath();
    umask(old);
    EXPECT_EQ(path, m_private + "/");
    struct stat st { };
    ASSERT_EQ(lstat(m_private.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Found again as it is.
    EXPECT_EQ(TempPath(), m_private + "/");
}

TEST_F(PrivateTemp, RefusesAFolderThatIsNotPrivate)
{
    std::string elsewhere = qxtest::MakeDir("elsewhere");
    // Each make puts something unsuitable at the private path; the call must fail with the given
    // error and neither use nor repair it.
    struct Case {
        const char* what;
        void (*make)(const std::string& path, const std::string& elsewhere);
        DWORD error;
    } cases[] = {
        {"open to the group",
            [](const std::string& p, const std::string&) {
                // The umask may take bits away from mkdir, so chmod sets the exact mode.
                mkdir(p.c_str(), 0750);
                chmod(p.c_str(), 0750);
            },
            ERROR_ACCESS_DENIED},
        {"open to all",
            [](const std::string& p, const std::string&) {
                mkdir(p.c_str(), 0777);
                chmod(p.c_str(), 0777);
            },
            ERROR_ACCESS_DENIED},
        {"a link to a private folder",
            [](const std::string& p, const std::string& e) {
                chmod(e.c_str(), 0700);
                symlink(e.c_str(), p.c_str());
            },
            ERROR_DIRECTORY},
        {"a file", [](const std::string& p, const std::string&) { qxtest::WriteFile(p, ""); }, ERROR_DIRECTORY},
    };
    for (const auto& c : cases) {
        c.make(m_private, elsewhere);
        char buf[MAX_PATH] = "untouched";
        SetLastError(0);
        EXPECT_EQ(GetTempPathA(sizeof buf, buf), 0u) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_STREQ(buf, "untouched") << c.what;
        // One of the two calls applies: unlink removes a file or link, rmdir a folder. The next
        // case needs the path free.
        unlink(m_private.c_str());
        rmdir(m_private.c_str());
    }
}

TEST_F(PrivateTemp, RefusesAFolderOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a folder owned by another user needs root";
    mkdir(m_private.c_str(), 0700);
    ASSERT_EQ(chown(m_private.c_str(), 65534, 65534), 0);
    // Asking for the size alone also checks the owner.
    EXPECT_EQ(GetTempPathA(0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(LongPath, ResolvesExistingPathsOnly)
{
    std::string dir = qxtest::MakeDir("long/inner");
    std::string real = dir;
    char resolved[PATH_MAX];
    // The test folder may itself lie behind a link, so the expected paths are built from its
    // resolved form.
    ASSERT_NE(realpath(dir.c_str(), resolved), nullptr);
    real = resolved;
    std::string link = qxtest::TestRoot() + "/link";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);

    char buf[MAX_PATH];
    // A closing slash is kept if the input had one and is not added otherwise.
    struct Case {
        std::string in, out;
    } cases[] = {
        {dir + "/", real + "/"},
        {dir, real},
        {link + "/", real + "/"},
        {dir + "/../inner/./", real + "/"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        DWORD n = GetLongPathNameA(c.in.c_str(), buf, sizeof buf);
        EXPECT_EQ(n, c.out.size()) << c.in;
        EXPECT_EQ(std::string(buf), c.out) << c.in;
    }
    EXPECT_EQ(GetLongPathNameA((dir + "/missing/").c_str(), buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Too small: the size needed with the NUL; works in place too.
    char small[4] = "abc";
    EXPECT_EQ(GetLongPathNameA(dir.c_str(), small, sizeof small), real.size() + 1);
    EXPECT_STREQ(small, "abc");
    std::strcpy(buf, (dir + "/").c_str());
    // Here the extra 1 is the slash, not the NUL, because the call succeeded.
    EXPECT_EQ(GetLongPathNameA(buf, buf, sizeof buf), real.size() + 1);
    EXPECT_EQ(std::string(buf), real + "/");
}

TEST(TempFileName, CreatesAnEmptyPrivateFileWithThePrefix)
{
    std::string folder = TempPath();
    char name[MAX_PATH];
    // The number 0 asks the call to choose one and create the file. The name ends in that number
    // in capital hex digits.
    UINT number = GetTempFileNameA(folder.c_str(), "zuvo", 0, name);
    ASSERT_NE(number, 0u);
    char expected[MAX_PATH];
    std::snprintf(expected, sizeof expected, "%szuvo%X.tmp", folder.c_str(), number);
    EXPECT_STREQ(name, expected);
    struct stat st { };
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The folder may come without its closing slash.
    char again[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(qxtest::TempDir().c_str(), "zuvo", 0, again), 0u);
    // True when the name starts with the folder, one slash and the prefix.
    EXPECT_EQ(std::string(again).rfind(folder + "zuvo", 0), 0u);
    EXPECT_STRNE(name, again);
    EXPECT_TRUE(DeleteFileA(name));
    EXPECT_TRUE(DeleteFileA(again));
}

TEST(TempFileName, AGivenNumberIsOnlyFormatted)
{
    std::string folder = TempPath();
    char name[MAX_PATH];
    // Any other number is used as given, and no file is made.
    EXPECT_EQ(GetTempFileNameA(folder.c_str(), "zuvo", 0x1A2B, name), 0x1A2Bu);
    EXPECT_EQ(std::string(name), folder + "zuvo1A2B.tmp");
    EXPECT_FALSE(qxtest::FileExists(name));
}

TEST(TempFileName, FailsClearly)
{
    char name[MAX_PATH] = "untouched";
    EXPECT_EQ(GetTempFileNameA((qxtest::TempDir() + "/missing").c_str(), "zuvo", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    std::string tooLong = qxtest::TempDir() + "/" + std::string(250, 'a');
    // This folder does not exist either, but the length is what gets reported.
    EXPECT_EQ(GetTempFileNameA(tooLong.c_str(), "zuvo", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(GetTempFileNameA("", "zuvo", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_STREQ(name, "untouched");
}

} // namespace
