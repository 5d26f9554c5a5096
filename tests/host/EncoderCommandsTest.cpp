// quenlix convert and quenlix config with the real WMA encoder beside it:
// the two-step route from MP3, and a quality choice that cannot be stored.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Media.h"
#include "PlugInsKey.h"
#include "TempPrefix.h"
#include "win32/regkey.h"
#include "win32/windows.h"

namespace {

// The encoder's Mode, Bitrate and Sample Rate as stored; -1 for a missing value.
std::vector<long long> Stored()
{
    std::vector<long long> out;
    RegKey key;
    bool open = key.Open(HKEY_CURRENT_USER, PLUGINS_KEY "\\Asfenc", KEY_READ) == ERROR_SUCCESS;
    for (const char* name : {"Mode", "Bitrate", "Sample Rate"}) {
        DWORD v = 0, cb = 4;
        out.push_back(open && RegQueryValueExA(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb) == 0
                ? static_cast<long long>(v)
                : -1);
    }
    return out;
}

// The route from MP3 runs in two steps: Omnidec to a temporary WAV, then
// Asfenc into the WMA file.
TEST(QuenlixConvert, Mp3ToWmaThroughWav)
{
    std::string src = qxtest::MakeMedia(
        "song.mp3", "-f lavfi -i sine=frequency=440:duration=4 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k");
    std::string dst = qxtest::TestRoot() + "/song.wma";
    std::string cmd = "'" QX_TEST_BIN_DIR "/quenlix' convert '" + src + "' '" + dst + "' > '" + qxtest::TestRoot()
        + "/convert.log' 2>&1";
    ASSERT_EQ(qxtest::Run(cmd), 0) << qxtest::ReadFile(qxtest::TestRoot() + "/convert.log");
    std::string log = qxtest::ReadFile(qxtest::TestRoot() + "/convert.log");
    EXPECT_NE(log.find("step 2 of 2"), std::string::npos) << log;
    qxtest::Decoded d = qxtest::Decode(dst);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.codec, "wmav2");
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, 44100);
    // The mp3 decoder adds its own padding; the length stays within a few frames.
    EXPECT_NEAR(static_cast<double>(d.samples), 4.0 * 44100, 4 * qxtest::WmaFrameSamples(44100));
}

struct HostRun {
    int status = -1;
    std::string err;
};

// Runs quenlix with standard error kept. With bUnprivileged and this
// process root, as nobody: file permissions then hold as for any user.
HostRun RunQuenlix(const std::vector<std::string>& args, bool bUnprivileged = false)
{
    std::vector<std::string> argv = {QX_TEST_BIN_DIR "/quenlix"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const passwd* nobody = getpwnam("nobody");
    const bool bDrop = bUnprivileged && geteuid() == 0;
    if (bDrop && !nobody) {
        ADD_FAILURE() << "no user nobody to run as";
        return {};
    }
    const std::string errFile = qxtest::TestRoot() + "/quenlix.err";
    HostRun r;
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDWR);
        if (err < 0 || none < 0 || dup2(none, 0) < 0 || dup2(none, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (bDrop && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0))
            _exit(126);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.err = qxtest::ReadFile(errFile);
    return r;
}

// The dialog stores its choice silently; quenlix reads it back and says
// when it did not reach the registry, and why.
TEST(QuenlixConfig, SelectSaysWhenTheChoiceCouldNotBeStored)
{
    namespace fs = std::filesystem;
    const std::string kChoice = "Mono  -22kHz- 32 kbps";
    struct Case {
        const char* what;
        void (*spoil)(const std::string& prefix);
        bool bUnprivileged;
        const char* reason; // empty: stored
    };
    const Case cases[] = {
        {"a sound hive", [](const std::string&) {}, false, ""},
        {"a damaged hive",
            [](const std::string& prefix) { qxtest::WriteFile(prefix + "/registry.sqlite", std::string(8192, 'x')); },
            false, "the file is damaged"},
        {"a folder in the hive's place",
            [](const std::string& prefix) {
                fs::remove(prefix + "/registry.sqlite");
                fs::create_directory(prefix + "/registry.sqlite");
            },
            false, "that path is a folder"},
        {"a read-only hive",
            [](const std::string& prefix) {
                // Owned by the user who runs quenlix, and not writable for them.
                if (geteuid() == 0) {
                    const passwd* nobody = getpwnam("nobody");
                    ASSERT_NE(nobody, nullptr);
                    for (const auto& e : fs::recursive_directory_iterator(qxtest::TestRoot() + "/tmp"))
                        ASSERT_EQ(chown(e.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
                    for (const std::string& p :
                        {prefix, prefix + "/registry.sqlite", qxtest::TestRoot() + "/tmp", qxtest::TestRoot()})
                        ASSERT_EQ(chown(p.c_str(), p == qxtest::TestRoot() ? 0 : nobody->pw_uid, nobody->pw_gid), 0);
                    ASSERT_EQ(chmod(qxtest::TestRoot().c_str(), 0755), 0);
                }
                ASSERT_EQ(chmod((prefix + "/registry.sqlite").c_str(), 0400), 0);
            },
            true, "the file cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = qxtest::MakeDir(std::string("prefix-") + std::to_string(&c - cases));
        setenv("QUENLIX_PREFIX", prefix.c_str(), 1);
        // A first choice makes the hive and the encoder's key.
        HostRun first = RunQuenlix({"config", "Asfenc", "--select", "Stereo -44kHz-128 kbps"});
        ASSERT_EQ(first.status, 0) << first.err;
        c.spoil(prefix);

        HostRun r = RunQuenlix({"config", "Asfenc", "--select", kChoice}, c.bUnprivileged);
        if (!*c.reason) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("the choice \"" + kChoice + "\" could not be stored: cannot use the registry hive "
                      + prefix + "/registry.sqlite: " + c.reason),
            std::string::npos)
            << r.err;
    }
    // What the sound hive holds, read by a process of its own (this one keeps
    // no connection to a hive of another prefix).
    setenv("QUENLIX_PREFIX", (qxtest::TestRoot() + "/prefix-0").c_str(), 1);
    EXPECT_EQ(Stored(), (std::vector<long long> {1, 32000, 22000}));
}

} // namespace
