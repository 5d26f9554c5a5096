/*
 * Gives the process its own folder tree with environment variables pointing into it, and offers
 * file, shell and privilege helpers to tests. A static Root creates the tree during static
 * initialisation and removes it at normal exit, and the path getters return its strings.
 * AsUnprivileged changes the tree's owner before and after a forked child runs, so the same paths
 * serve both users.
 */
#include "TempPrefix.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qxtest {
namespace {

struct Root {
    std::string root, prefix, temp;

    Root()
    {
        const char* base = std::getenv("QX_TEST_TMP");
        // mkdtemp replaces the six X characters in place, so pattern holds the real path
        // afterwards.
        std::string pattern = std::string(base ? base : "/tmp") + "/qxtest-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create the test folder");
        root = pattern;
        prefix = root + "/prefix";
        temp = root + "/tmp";
        mkdir(prefix.c_str(), 0700);
        mkdir(temp.c_str(), 0700);
        setenv("QUENLIX_PREFIX", prefix.c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
    }
    ~Root()
    {
        // Presence alone counts: an empty QX_TEST_KEEP also keeps the folder.
        if (!std::getenv("QX_TEST_KEEP")) {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }
};

Root& TheRoot()
{
    // Built on the first call, so static initialisers in other source files may ask for paths
    // before g_early is set.
    static Root r;
    return r;
}

// Made before any test code runs, so the layer sees the variables at its first use.
[[maybe_unused]] const Root& g_early = TheRoot();

} // namespace

const std::string& TestRoot() { return TheRoot().root; }
const std::string& PrefixDir() { return TheRoot().prefix; }
const std::string& TempDir() { return TheRoot().temp; }

std::string MakeDir(const std::string& name)
{
    std::string path = TestRoot() + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

std::string WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

int Run(const std::string& command)
{
    int status = std::system(command.c_str());
    if (status == -1)
        return -1;
    // Exit code 3 gives 3; death by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Captured RunCaptured(const std::string& command)
{
    Captured result {-1, {}};
    // Redirecting the shell itself covers both commands in a list such as "a; b", where a trailing
    // 2>&1 would cover b alone.
    FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
    if (!pipe)
        return result;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        result.output.append(buf, n);
    int status = pclose(pipe);
    if (status != -1)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string ShellQuoted(const std::string& text)
{
    std::string out = "'";
    // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

// The test root and everything in it to this owner.
void HandOver(uid_t uid, gid_t gid)
{
    std::error_code ec;
    // lchown changes a symbolic link itself, leaving its target's owner alone.
    lchown(TestRoot().c_str(), uid, gid);
    for (const auto& e : std::filesystem::recursive_directory_iterator(TestRoot(), ec))
        lchown(e.path().c_str(), uid, gid);
}

} // namespace

void AsUnprivileged(const std::function<void()>& body)
{
    if (geteuid() != 0) {
        body();
        return;
    }
    const passwd* pw = getpwnam("nobody");
    uid_t uid = pw ? pw->pw_uid : 65534;
    gid_t gid = pw ? pw->pw_gid : 65534;
    HandOver(uid, gid);
    // Output still buffered here would otherwise be copied into the child and printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Groups go first and the user last, because changing groups needs the privilege that
        // setresuid gives up.
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
            std::perror("cannot drop to the user nobody");
            _exit(2);
        }
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception: " << e.what();
        }
        std::fflush(nullptr);
        // _exit skips static destructors, so the child does not delete the tree the parent still
        // uses. The status carries the result, as failures recorded by body stay in the child's
        // memory.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // A failed fork gives -1, which skips waitpid and leaves waited false.
    bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
    // Back to the superuser, whose private folders the layer refuses otherwise.
    HandOver(geteuid(), getegid());
    ASSERT_TRUE(waited) << "cannot start the unprivileged part";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the unprivileged part failed (status " << status << ")";
}

} // namespace qxtest
