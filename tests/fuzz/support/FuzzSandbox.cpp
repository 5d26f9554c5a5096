#include "FuzzSandbox.h"

#include <fcntl.h>
#include <ftw.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win32/advapi32.h"
#include "win32/platform.h"

namespace qxfuzz {
namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void RemoveSandbox() { ::nftw(Sandbox().c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

std::string Make()
{
    // Files are rewritten for every input: memory is much faster than a disk.
    const char* base = std::getenv("QX_FUZZ_TMP");
    if (!base || !*base)
        base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qxfuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("qxfuzz: cannot make the sandbox");
        std::abort();
    }
    for (const char* sub : {"/prefix", "/tmp", "/work"})
        if (::mkdir((pattern + sub).c_str(), 0700) != 0) {
            std::perror("qxfuzz: cannot make the sandbox");
            std::abort();
        }
    QxSetProductName("quenlix"); // as the host does
    ::setenv("QUENLIX_PREFIX", (pattern + "/prefix").c_str(), 1);
    ::setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
    // The plug-ins are those of the fuzz build, beside the target.
    ::unsetenv("QUENLIX_PLUGINS");
    // No input may wait for a person at the keyboard.
    int null = ::open("/dev/null", O_RDONLY);
    if (::chdir((pattern + "/work").c_str()) != 0 || null < 0 || ::dup2(null, 0) < 0) {
        std::perror("qxfuzz: cannot enter the sandbox");
        std::abort();
    }
    ::close(null);
    return pattern;
}

// Depth first: a key with subkeys cannot be deleted.
void ClearKey(HKEY key)
{
    // Roomy: the test is of the hive's contents, not of this buffer.
    std::vector<char> name(1 << 16);
    for (;;) {
        auto cch = static_cast<DWORD>(name.size());
        LONG e = RegEnumValueA(key, 0, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS)
            break;
        QX_FUZZ_CHECK(e == ERROR_SUCCESS && RegDeleteValueA(key, name.data()) == ERROR_SUCCESS);
    }
    for (;;) {
        auto cch = static_cast<DWORD>(name.size());
        LONG e = RegEnumKeyExA(key, 0, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS)
            break;
        HKEY sub = nullptr;
        QX_FUZZ_CHECK(e == ERROR_SUCCESS && RegOpenKeyExA(key, name.data(), 0, KEY_ALL_ACCESS, &sub) == ERROR_SUCCESS);
        ClearKey(sub);
        RegCloseKey(sub);
        QX_FUZZ_CHECK(RegDeleteKeyA(key, name.data()) == ERROR_SUCCESS);
    }
}

} // namespace

void ClearRegistry() { ClearKey(HKEY_CURRENT_USER); }

void ClearDriveMap()
{
    for (char letter = 'a'; letter <= 'z'; ++letter)
        QxUnmapDrive(letter);
}

const std::string& Sandbox()
{
    // Never destroyed: the exit handler still needs it.
    static const std::string* root = [] {
        auto* made = new std::string(Make());
        std::atexit(RemoveSandbox);
        return made;
    }();
    return *root;
}

std::string WorkPath(const std::string& name) { return Sandbox() + "/work/" + name; }

void WriteFile(const std::string& path, const void* data, std::size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && (size == 0 || std::fwrite(data, 1, size, f) == size);
    ok = f && std::fclose(f) == 0 && ok;
    if (!ok) {
        std::perror(("qxfuzz: cannot write " + path).c_str());
        std::abort();
    }
}

void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, text.data(), text.size()); }

void Broken(const char* what, const char* file, int line)
{
    // Through the sanitizer's report, which reaches the log also when
    // libFuzzer has closed the target's standard error (-close_fd_mask).
    std::string report = std::string("qxfuzz: ") + file + ":" + std::to_string(line) + ": does not hold: " + what;
    __sanitizer_report_error_summary(report.c_str());
    std::abort();
}

} // namespace qxfuzz

// The shared ASan runtime follows the C++ library in the targets' list of
// libraries, which is harmless: nothing before it replaces malloc.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "verify_asan_link_order=0";
}
