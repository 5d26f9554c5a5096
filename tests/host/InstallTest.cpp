// The installed tree: `cmake --install` into a temporary prefix, then the
// installed quenlix, started through a symbolic link in PATH, converts,
// rips and shows dialogs exactly as the build's own, with no library path
// set; and a tree without plug-ins says where it looked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Media.h"
#include "TempPrefix.h"

namespace fs = std::filesystem;
using qxtest::Captured;
using qxtest::RunCaptured;
using qxtest::ShellQuoted;

namespace {

// Installs the build into a new temporary prefix for each test and runs the result the way a user
// would, by name through PATH. As no two tests share a tree, a test may add or delete plug-ins
// folders freely. Commands run inside the work folder and take relative file names, while the
// checks open the same files by their full path. The program has to find its libraries and
// plug-ins from its own place in the prefix, since the library path is cleared for each run.
class InstalledTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prefix = qxtest::MakeDir("installed");
        Captured r
            = RunCaptured("cmake --install " + ShellQuoted(QX_TEST_BUILD_DIR) + " --prefix " + ShellQuoted(m_prefix));
        // A fatal failure in SetUp keeps the test's body from running on a half-installed tree.
        ASSERT_EQ(r.status, 0) << r.output;
        // What a user has: a link to the executable in a folder of PATH.
        m_path = qxtest::MakeDir("path");
        // The link's folder holds nothing else, so a search that started from the link and not
        // from its target would find no plug-ins.
        fs::create_symlink(m_prefix + "/bin/quenlix", m_path + "/quenlix");
        m_work = qxtest::MakeDir("work");
    }

    // Runs `quenlix ARGS` as found in PATH, in the work folder.
    Captured Quenlix(const std::string& args, const std::string& env = {}) const
    {
        // The link's folder goes before the inherited PATH, so that a quenlix installed on the
        // machine is not taken instead. The variables in env hold for this one command. Standard
        // input is empty, so a command that reads it gets end of file and does not hang.
        return RunCaptured("cd " + ShellQuoted(m_work) + " && unset LD_LIBRARY_PATH && PATH=" + ShellQuoted(m_path)
            + ":\"$PATH\" " + env + " quenlix " + args + " </dev/null");
    }
    // Where the installed program is expected to look by default. Tests compare it as text with
    // the path the program prints.
    std::string Plugins() const { return m_prefix + "/lib/quenlix/plugins"; }
    void MakeMp3(const std::string& name) const
    {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -ac 2", m_work + "/" + name));
    }

    std::string m_prefix, m_path, m_work;
};

TEST_F(InstalledTree, PutsEachPartInItsPlaceAndLinksItsOwnLibraries)
{
    for (const char* file :
        {"bin/quenlix", "lib/quenlix/libqx_win32.so", "lib/quenlix/qx-libprobe", "lib/quenlix/libqx_manager.so",
            "lib/quenlix/libqx_wavdest.so", "lib/quenlix/plugins/Trackgrab.so", "lib/quenlix/plugins/Omnidec.so",
            "lib/quenlix/plugins/Asfenc.so", "share/man/man1/quenlix.1.gz", "share/man/man1/quenlix-convert.1.gz",
            "share/bash-completion/completions/quenlix", "share/zsh/site-functions/_quenlix"})
        EXPECT_TRUE(qxtest::FileExists(m_prefix + "/" + file)) << file;
    // Every library of the layer resolves inside the prefix, never in the build.
    for (const char* module : {"bin/quenlix", "lib/quenlix/plugins/Asfenc.so", "lib/quenlix/plugins/Trackgrab.so"}) {
        // With the library path unset, ldd shows what the run paths stored in the installed files
        // find by themselves.
        Captured ldd = RunCaptured("unset LD_LIBRARY_PATH; ldd " + ShellQuoted(m_prefix + "/" + module));
        ASSERT_EQ(ldd.status, 0) << ldd.output;
        EXPECT_EQ(ldd.output.find("not found"), std::string::npos) << module << "\n" << ldd.output;
        // Holds only while the temporary prefix lies outside the build folder, because the prefix
        // is part of ldd's output.
        EXPECT_EQ(ldd.output.find(QX_TEST_BUILD_DIR), std::string::npos) << module << "\n" << ldd.output;
        // The two checks above would also pass if the library came from a system folder; this one
        // demands the prefix's copy.
        EXPECT_NE(ldd.output.find("libqx_mfc.so => " + m_prefix + "/"), std::string::npos) << module << "\n"
                                                                                           << ldd.output;
    }
    // The probe helper finds the layer beside itself.
    Captured ldd = RunCaptured("unset LD_LIBRARY_PATH; ldd " + ShellQuoted(m_prefix + "/lib/quenlix/qx-libprobe"));
    ASSERT_EQ(ldd.status, 0) << ldd.output;
    EXPECT_EQ(ldd.output.find("not found"), std::string::npos) << ldd.output;
    EXPECT_NE(ldd.output.find("libqx_win32.so => " + m_prefix + "/"), std::string::npos) << ldd.output;
}

TEST_F(InstalledTree, ConvertsThroughALinkInPath)
{
    Captured plugins = Quenlix("plugins --json");
    ASSERT_EQ(plugins.status, 0) << plugins.output;
    // The closing quote is part of the search, so a longer path that merely begins with this
    // folder does not match.
    EXPECT_NE(plugins.output.find("\"folder\":\"" + Plugins() + "\""), std::string::npos) << plugins.output;
    EXPECT_NE(plugins.output.find("\"path\":\"" + Plugins() + "/Asfenc.so\""), std::string::npos) << plugins.output;

    MakeMp3("a.mp3");
    Captured convert = Quenlix("convert --quiet a.mp3 a.wma");
    ASSERT_EQ(convert.status, 0) << convert.output;
    EXPECT_EQ(qxtest::ProbeAudio(m_work + "/a.wma", "stream=codec_name"), "wmav2");
}

TEST_F(InstalledTree, RipsAndShowsDialogsAsTheBuildTreeDoes)
{
    std::string raw = m_work + "/t";
    // Raw 16-bit stereo has no header and is laid out like the audio sectors of a BINARY image, so
    // joining the two files gives a disc image.
    ASSERT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=duration=1 -ac 2 -ar 44100 -f s16le", m_work + "/t1.raw"));
    ASSERT_TRUE(
        qxtest::Ffmpeg("-f lavfi -i sine=frequency=660:duration=2 -ac 2 -ar 44100 -f s16le", m_work + "/t2.raw"));
    qxtest::WriteFile(
        m_work + "/disc.bin", qxtest::ReadFile(m_work + "/t1.raw") + qxtest::ReadFile(m_work + "/t2.raw"));
    // Track 2 starts at one second, block 75. At 2352 bytes a block that is byte 176400, exactly
    // the size of t1.raw (44100 samples of 4 bytes).
    qxtest::WriteFile(m_work + "/disc.cue",
        "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    ASSERT_EQ(Quenlix("drives map d: disc.cue").status, 0);
    Captured rip = Quenlix("rip --quiet d: 2 t2.wav");
    ASSERT_EQ(rip.status, 0) << rip.output;
    // The tracks differ in pitch and length, so a rip from the wrong start or of the wrong length
    // cannot match.
    EXPECT_EQ(qxtest::ReadFile(m_work + "/t2.wav").substr(44), qxtest::ReadFile(m_work + "/t2.raw"));

    std::string built = ShellQuoted(std::string(QX_TEST_BIN_DIR) + "/quenlix");
    for (const char* dialog : {"about Trackgrab --snapshot", "about Asfenc --snapshot", "config Asfenc --snapshot"}) {
        Captured installed = Quenlix(dialog);
        Captured inBuild = RunCaptured(built + " " + dialog + " </dev/null");
        EXPECT_EQ(installed.status, inBuild.status) << dialog;
        EXPECT_EQ(installed.output, inBuild.output) << dialog;
        // Two runs that failed alike would pass the comparisons above; the OK button's text shows
        // that a dialog was really drawn.
        EXPECT_NE(installed.output.find("OK"), std::string::npos) << dialog << "\n" << installed.output;
    }
}

// A folder "plugins" beside the executable comes first; QUENLIX_PLUGINS
// names the folder to use instead.
TEST_F(InstalledTree, QuenlixPluginsNamesTheFolderToUse)
{
    // The new folder is empty, and the full one under lib is still there. Status 3 shows that the
    // first folder found is used alone, with no falling back to the next.
    fs::create_directory(m_prefix + "/bin/plugins");
    MakeMp3("a.mp3");
    Captured beside = Quenlix("convert --quiet a.mp3 a.wav");
    EXPECT_EQ(beside.status, 3) << beside.output;
    EXPECT_NE(beside.output.find(m_prefix + "/bin/plugins"), std::string::npos) << beside.output;

    // The empty folder beside the executable stays in place, so success here means that the
    // variable outranks it.
    std::string named = "QUENLIX_PLUGINS=" + ShellQuoted(Plugins());
    Captured convert = Quenlix("convert --quiet a.mp3 a.wav", named);
    EXPECT_EQ(convert.status, 0) << convert.output;
    Captured plugins = Quenlix("plugins --json", named);
    EXPECT_NE(plugins.output.find("\"folder\":\"" + Plugins() + "\""), std::string::npos) << plugins.output;
}

// A tree whose plug-ins folder is gone or empty names the folder it looked
// in, and a conversion ends with "no route" (3) naming it too.
TEST_F(InstalledTree, WithoutPlugInsSaysWhereItLooked)
{
    struct Case {
        const char* what;
        bool bKeepFolder;
        std::string says;
    } cases[] = {
        {"missing", false, "does not exist"},
        {"empty", true, "plug-ins in "},
    };
    MakeMp3("a.mp3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the second round the folder is already gone; remove_all then removes nothing and
        // reports no error.
        fs::remove_all(Plugins());
        if (c.bKeepFolder)
            fs::create_directory(Plugins());
        Captured plugins = Quenlix("plugins");
        // Listing no plug-ins is not a failure, whereas the conversion below, which needs one,
        // ends with 3.
        EXPECT_EQ(plugins.status, 0);
        EXPECT_NE(plugins.output.find(Plugins()), std::string::npos) << plugins.output;
        EXPECT_NE(plugins.output.find(c.says), std::string::npos) << plugins.output;
        Captured convert = Quenlix("convert a.mp3 a.wav");
        EXPECT_EQ(convert.status, 3) << convert.output;
        EXPECT_NE(convert.output.find(Plugins()), std::string::npos) << convert.output;
        EXPECT_NE(convert.output.find(c.says), std::string::npos) << convert.output;
        EXPECT_FALSE(qxtest::FileExists(m_work + "/a.wav"));
    }
}

} // namespace
