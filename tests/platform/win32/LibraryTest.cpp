/*
 * Drives the layer's module calls against real shared objects: a library is loaded, its symbols
 * and file name are looked up, and it is freed. Failed calls are checked by their result and
 * mostly by the last-error code too, which has to be read before the next layer call. Two tests
 * replace the executable's name through QxTestSetModuleFileName and put the real one back with
 * nullptr. The plug-ins test also changes the working directory and QUENLIX_PLUGINS, and undoes
 * both at its end, since later tests share the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TempPrefix.h"
#include "win32/kernel32.h"
#include "win32/platform.h"
#include "win32/probe.h"
#include "win32/testhooks.h"

namespace {

// readlink writes no terminator, so the string is built from the returned length. A failed call
// returns -1 and gives an empty string.
std::string RealExe()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(Library, LoadsFindsNamesAndFrees)
{
    HMODULE lib = LoadLibraryA(KERNEL_TESTLIB);
    ASSERT_NE(lib, nullptr) << GetLastError();

    // The step through void (*)() is the form compilers accept without a warning about casting
    // between unlike function types.
    auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "KernelTestAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // Hidden symbols are not exports.
    EXPECT_EQ(GetProcAddress(lib, "KernelTestHidden"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    char name[MAX_PATH];
    DWORD n = GetModuleFileNameA(lib, name, sizeof name);
    // The returned length leaves out the terminator. The name is compared as spelled, so
    // KERNEL_TESTLIB has to be the very path the layer reports.
    EXPECT_EQ(n, std::strlen(KERNEL_TESTLIB));
    EXPECT_STREQ(name, KERNEL_TESTLIB);

    EXPECT_TRUE(FreeLibrary(lib));
    // Once freed, the handle is refused rather than handed to the loader.
    EXPECT_FALSE(FreeLibrary(lib));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetProcAddress(lib, "KernelTestAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Library, LoadingTwiceNeedsTwoFrees)
{
    HMODULE a = LoadLibraryA(KERNEL_TESTLIB);
    HMODULE b = LoadLibraryA(KERNEL_TESTLIB);
    ASSERT_NE(a, nullptr);
    // Both loads give one handle holding two references. The first free leaves one, so the symbol
    // still resolves; the second drops it, and a third is refused.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_NE(GetProcAddress(b, "KernelTestAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_FALSE(FreeLibrary(b));
}

TEST(Library, FailuresGiveThePlatformsCodes)
{
    std::string dir = qxtest::MakeDir("libs");
    std::string notElf = qxtest::WriteFile(dir + "/notalib.so", "this is text, not a library\n");
    // Headers whole, segments cut off: the loader would fault on them.
    std::string cut = dir + "/cut.so";
    std::filesystem::copy_file(KERNEL_TESTLIB, cut);
    // The library has to be larger than 5000 bytes: resize_file would pad a smaller one with zeros
    // instead of cutting it.
    std::filesystem::resize_file(cut, 5000);
    struct Case {
        const char* what;
        std::string path;
        DWORD error;
    } cases[] = {
        {"missing file", dir + "/missing.so", ERROR_MOD_NOT_FOUND},
        {"not a library", notElf, ERROR_BAD_FORMAT},
        {"a cut-off library", cut, ERROR_BAD_FORMAT},
        {"a folder", dir, ERROR_BAD_FORMAT},
        {"an unresolved function", KERNEL_UNRESOLVED, ERROR_PROC_NOT_FOUND},
        {"empty name", "", ERROR_MOD_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Several neighbouring cases expect the same code, so a code left over from the previous
        // case could hide one that was not set.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.path.c_str()), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // ERROR_BAD_FORMAT covers both the cut library and the text file; only the message tells them
    // apart. It is read straight after the load it describes.
    char text[512];
    EXPECT_EQ(LoadLibraryA(cut.c_str()), nullptr);
    ASSERT_GT(QxGetLastLoadError(text, sizeof text), 0u);
    // rfind with position 0 can only match at the start, so this is a test that the text begins
    // with the path.
    EXPECT_EQ(std::string(text).rfind(cut + " is cut short: segment ", 0), 0u) << text;
    EXPECT_EQ(LoadLibraryA(notElf.c_str()), nullptr);
    ASSERT_GT(QxGetLastLoadError(text, sizeof text), 0u);
    EXPECT_NE(std::string(text).find("notalib.so"), std::string::npos) << text;
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    int local = 0;
    // A readable address that no load returned must be refused as well.
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&local)));
}

TEST(Module, ExecutableNameAndShortBuffers)
{
    char name[MAX_PATH];
    std::string exe = RealExe();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(GetModuleFileNameA(nullptr, name, sizeof name), exe.size());
    EXPECT_EQ(exe, name);

    // A short buffer gets a cut, terminated name, the buffer size and the error.
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), exe.substr(0, 4));
    // With size 5 the name fills bytes 0 to 3 and the terminator byte 4, so an untouched byte 5
    // shows that nothing was written past the stated size.
    EXPECT_EQ(small[5], 'x');

    QxTestSetModuleFileName("/opt/app/bin/quenlix");
    EXPECT_EQ(GetModuleFileNameA(nullptr, name, sizeof name), 20u);
    EXPECT_STREQ(name, "/opt/app/bin/quenlix");
    QxTestSetModuleFileName(nullptr);
    GetModuleFileNameA(nullptr, name, sizeof name);
    EXPECT_EQ(exe, name);
}

TEST(Module, AnAddressInsideTheProgramNamesTheProgram)
{
    // Static, so that its address lies in the program's own image; a plain local would be on the
    // stack.
    static int inProgram;
    char name[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(reinterpret_cast<HMODULE>(&inProgram), name, sizeof name), 0u);
    EXPECT_EQ(RealExe(), name);
    // Something that is in no module at all.
    EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(std::uintptr_t {16}), name, sizeof name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Where the plug-ins are looked for, for a build tree, an installed tree
// and a folder named in QUENLIX_PLUGINS.
TEST(PlugInsFolder, BesideTheExecutableElseTheInstalledTreeElseTheNamedOne)
{
    std::string root = qxtest::MakeDir("trees");
    // The installed tree is chosen when lib/quenlix exists, even without a plugins folder in it,
    // as the "opt" row shows. With neither folder present, "bare", the answer is the path beside
    // the executable, so the returned folder need not exist.
    struct Case {
        const char* what;
        std::vector<std::string> folders; // made below root
        const char* exe; // below root
        const char* named; // QUENLIX_PLUGINS, relative to root when not absolute
        std::string expected; // below root
    } cases[] = {
        {"build tree", {"build/bin/plugins", "build/lib"}, "build/bin/quenlix", nullptr, "build/bin/plugins"},
        {"installed tree", {"usr/bin", "usr/lib/quenlix/plugins"}, "usr/bin/quenlix", nullptr,
            "usr/lib/quenlix/plugins"},
        {"installed, no plug-ins folder", {"opt/bin", "opt/lib/quenlix"}, "opt/bin/quenlix", nullptr,
            "opt/lib/quenlix/plugins"},
        {"plugins beside wins", {"both/bin/plugins", "both/lib/quenlix/plugins"}, "both/bin/quenlix", nullptr,
            "both/bin/plugins"},
        {"neither", {"bare/bin"}, "bare/bin/quenlix", nullptr, "bare/bin/plugins"},
        {"named", {"usr/bin"}, "usr/bin/quenlix", "mine/", "mine"},
    };
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The relative name "mine/" is resolved against the working directory, so it becomes root +
    // "/mine", absolute and without the trailing slash.
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : c.folders)
            std::filesystem::create_directories(root + "/" + f);
        QxTestSetModuleFileName((root + "/" + c.exe).c_str());
        if (c.named)
            setenv("QUENLIX_PLUGINS", c.named, 1);
        else
            unsetenv("QUENLIX_PLUGINS");
        char folder[PATH_MAX];
        DWORD n = QxGetPlugInsFolder(folder, sizeof folder);
        EXPECT_EQ(std::string(folder, n), root + "/" + c.expected);
        // Unlike GetModuleFileNameA, which returns the buffer size with a cut name, this call
        // returns 0 when the buffer is too short.
        EXPECT_EQ(QxGetPlugInsFolder(folder, 4), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
    unsetenv("QUENLIX_PLUGINS");
    QxTestSetModuleFileName(nullptr);
    ASSERT_EQ(chdir(cwd), 0);
}

} // namespace
