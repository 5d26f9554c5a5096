// The platform prefix: where it is, that it is made private, and what
// happens when it cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "TempPrefix.h"
#include "win32/advapi32.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace {

// The mask keeps the set-id and sticky bits as well, so a match with 0700 also shows that none of
// them is set. If stat fails, the zeroed struct gives mode 0.
unsigned Mode(const std::string& path)
{
    struct stat st { };
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// An empty string stands for failure, as QxGetPrefix then returns 0.
std::string Prefix()
{
    char buf[MAX_PATH];
    DWORD n = QxGetPrefix(buf, sizeof buf);
    return n ? std::string(buf, n) : std::string();
}

TEST(Prefix, ComesFromTheEnvironmentInOrderAndIsMadePrivate)
{
    const std::string root = qxtest::TestRoot();
    struct Case {
        const char* prefix; // null: unset
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // QUENLIX_PREFIX wins and is used as it is, less its trailing slash. XDG_DATA_HOME comes next
    // and gets "/quenlix" added. In the last row both are set but empty, which counts as unset, so
    // the path is built from HOME.
    const Case cases[] = {
        {"/p/deep/er/", "/xdg", "/home", root + "/p/deep/er"},
        {nullptr, "/xdg/", "/home", root + "/xdg/quenlix"},
        {"", "", "/home", root + "/home/.local/share/quenlix"},
    };
    for (const Case& c : cases) {
        // Null removes the variable and "" sets it empty; other values are moved below the test
        // root, so "/xdg/" becomes root + "/xdg/".
        auto set = [&](const char* name, const char* v) {
            if (!v)
                unsetenv(name);
            else
                setenv(name, *v ? (root + v).c_str() : "", 1);
        };
        set("QUENLIX_PREFIX", c.prefix);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(Prefix(), c.expected);
        // The mode can be read only after Prefix() above, since that call makes the folder.
        EXPECT_EQ(Mode(c.expected), 0700u);
        char hive[MAX_PATH];
        ASSERT_GT(QxGetHivePath(hive, sizeof hive), 0u);
        EXPECT_EQ(std::string(hive), c.expected + "/registry.sqlite");
    }
    char tiny[4];
    EXPECT_EQ(QxGetPrefix(tiny, sizeof tiny), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Prefix, FollowsTheProductsNameAndIsNoneWithoutOne)
{
    const std::string root = qxtest::TestRoot();
    // The name is used in two forms: "other app" gives variables starting with OTHER_APP_, while
    // the data folder keeps the name unchanged.
    QxSetProductName("other app");
    setenv("OTHER_APP_PREFIX", (root + "/own").c_str(), 1);
    EXPECT_EQ(Prefix(), root + "/own");
    unsetenv("OTHER_APP_PREFIX");
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    EXPECT_EQ(Prefix(), root + "/xdg/other app");
    setenv("OTHER_APP_MEDIA_LOG", "info", 1);
    ASSERT_NE(QxGetProductVariable("MEDIA_LOG"), nullptr);
    EXPECT_STREQ(QxGetProductVariable("MEDIA_LOG"), "info");

    QxSetProductName(nullptr);
    // OTHER_APP_MEDIA_LOG is still set, but without a product name there is nothing to build the
    // variable's name from.
    EXPECT_EQ(QxGetProductVariable("MEDIA_LOG"), nullptr);
    char buf[MAX_PATH];
    EXPECT_EQ(QxGetPrefix(buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), 0u); // no private folder without a name
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Prefix, HiveIsCreatedPrivateOnFirstUse)
{
    const std::string prefix = qxtest::TestRoot() + "/fresh/prefix";
    setenv("QUENLIX_PREFIX", prefix.c_str(), 1);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(k);
    // The missing parent is made private too, not just the last folder of the path.
    EXPECT_EQ(Mode(qxtest::TestRoot() + "/fresh"), 0700u);
    EXPECT_EQ(Mode(prefix), 0700u);
    EXPECT_EQ(Mode(prefix + "/registry.sqlite"), 0600u);
}

TEST(Prefix, ThatCannotBeMadeFailsClearly)
{
    // A plain file where a parent folder is needed stops the prefix from being made, even for
    // root, whom permissions would not stop.
    const std::string file = qxtest::WriteFile(qxtest::TestRoot() + "/in-the-way", "x");
    setenv("QUENLIX_PREFIX", (file + "/prefix").c_str(), 1);
    char buf[MAX_PATH];
    EXPECT_EQ(QxGetPrefix(buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_GT(QxGetPrefixPath(buf, sizeof buf), 0u); // the path is still known, for messages
    EXPECT_EQ(std::string(buf), file + "/prefix");
    HKEY k = nullptr;
    // Registry calls return their error directly, so the code from the failed prefix appears here
    // as the result.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &k), ERROR_DIRECTORY);
    EXPECT_EQ(k, nullptr);
}

} // namespace
