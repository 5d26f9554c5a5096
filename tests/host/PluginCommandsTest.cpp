// quenlix plugins, disable, enable and route, run as a real executable
// whose plugins folder holds fixture plug-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ManagerFixtures.h"
#include "TempPrefix.h"

namespace {

namespace fs = std::filesystem;

// What one finished run leaves behind. The tests tell outcomes apart by exit status: 0 for
// success, 1 for a plug-in that cannot be picked or configured, 2 for wrong usage, 3 for no route.
// The two streams stay separate so that a message can be required on standard error.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// bin/quenlix, bin/plugins/ and lib/ as a build lays them out.
class Installation {
public:
    // The binary is copied, so it runs from inside this tree and reports this tree's bin/plugins
    // as its folder. The libraries are only linked, since the tests change nothing in them.
    Installation()
        : m_dir(qxtest::MakeDir("inst"))
    {
        // Makes bin as well, which has to exist before the copy below, because copy_file creates
        // no parent folders.
        fs::create_directories(m_dir + "/bin/plugins");
        fs::copy_file(QX_QUENLIX_BINARY, m_dir + "/bin/quenlix");
        fs::create_directory_symlink(QX_TEST_LIB_DIR, m_dir + "/lib");
    }

    // Builds the name only; the file need not exist. Tests also use it to write a fake library or,
    // with a made-up title, to get at the folder.
    std::string PathOf(const std::string& title) const { return m_dir + "/bin/plugins/" + title + ".so"; }
    std::string Exe() const { return m_dir + "/bin/quenlix"; }
    // Installs a fixture, under another file name if as is given. The plug-in's own name does not
    // change with the file name, so installing mp3_wav as twin1 and twin2 yields two plug-ins that
    // share one name. The returned path lets a caller damage the copy.
    std::string Add(const std::string& title, const std::string& as = "")
    {
        std::string to = PathOf(as.empty() ? title : as);
        // Without overwrite_existing, copy_file would throw when a test puts a good library in
        // place of a broken one.
        fs::copy_file(
            std::string(QX_MANAGER_FIXTURE_DIR) + "/" + title + ".so", to, fs::copy_options::overwrite_existing);
        return to;
    }

    // The shell command that runs quenlix with args.
    std::string Command(const std::vector<std::string>& args) const
    {
        std::string command = Quoted(m_dir + "/bin/quenlix");
        for (const std::string& a : args) {
            command += ' ';
            command += Quoted(a);
        }
        return command;
    }

    // Both output files are reused by the next run, so their contents are read into the Result
    // before it returns. Two overlapping calls on one Installation would mix their output; tests
    // that need parallel processes write their own shell script instead.
    Result Run(const std::vector<std::string>& args) const
    {
        std::string command = Command(args);
        std::string out = m_dir + "/out.txt";
        std::string err = m_dir + "/err.txt";
        int status = qxtest::Run(command + " >" + Quoted(out) + " 2>" + Quoted(err));
        return {status, qxtest::ReadFile(out), qxtest::ReadFile(err)};
    }

private:
    // Inside single quotes the shell treats no character as special except the closing quote. A
    // quote in s therefore ends the string, adds an escaped quote and opens a new string: it's
    // becomes 'it'\''s'.
    static std::string Quoted(const std::string& s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    std::string m_dir;
};

// An empty part is found in any text, which tables of expected messages use to mean "no particular
// message".
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// NoExport must appear neither among the plug-ins nor under "broken": a library that merely is no
// plug-in is passed over in silence.
TEST(HostCommands, PluginsListsTheCatalogue)
{
    Installation inst;
    inst.Add("Quoted");
    inst.Add("NoExport");

    Result json = inst.Run({"plugins", "--json"});
    ASSERT_EQ(0, json.status) << json.err;
    // The whole document is compared, up to its final newline, so a new or reordered key fails
    // here. The fixture's description holds quotes, a tab and a backslash, which must come out as
    // the JSON escapes \", \t and \\.
    EXPECT_EQ("{\"folder\":\"" + fs::path(inst.PathOf("x")).parent_path().string()
            + "\",\"plugins\":[{\"name\":\"Quoted\",\"description\":\"Says \\\"hi\\\",\\ta\\\\b\","
              "\"pairs\":[\"Q:WAV\"],\"path\":\""
            + inst.PathOf("Quoted")
            + "\",\"enabled\":true,\"about\":true}],\"source_formats\":[\"Q\"],"
              "\"destination_formats\":[\"WAV\"],\"broken\":[]}\n",
        json.out);

    Result table = inst.Run({"plugins"});
    ASSERT_EQ(0, table.status) << table.err;
    for (const char* part : {"NAME", "STATE", "ABOUT", "FORMATS", "Quoted", "enabled", "Q:WAV", "Says \"hi\""})
        EXPECT_TRUE(Has(table.out, part)) << part << " in\n" << table.out;
    EXPECT_TRUE(Has(table.out, inst.PathOf("Quoted")));
    EXPECT_FALSE(Has(table.out, "NoExport"));
    EXPECT_TRUE(mgrtest::PluginsKeyExists()) << "the host creates the plug-ins key";

    EXPECT_EQ(2, inst.Run({"plugins", "--bogus"}).status);
}

// Every Run is a new process, so a choice can reach the next one only through what the host
// stored.
TEST(HostCommands, DisabledPlugInsStayDisabledAcrossRunsAndLeaveRoutes)
{
    Installation inst;
    inst.Add("Plain"); // MP3:WAV WMA:WAV
    inst.Add("wav_wma");
    inst.Add("mp3_wav", "twin1");
    inst.Add("mp3_wav", "twin2");

    Result r = inst.Run({"disable", "plain"}); // names ignore letter case
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(Has(r.out, "Disabled Plain"));
    EXPECT_TRUE(
        Has(inst.Run({"plugins", "--json"}).out, "\"path\":\"" + inst.PathOf("Plain") + "\",\"enabled\":false"));
    // Plain is the only plug-in here that reads WMA, so with it disabled nothing is left to make
    // this route.
    EXPECT_EQ(3, inst.Run({"route", "/m/a.wma", "/m/a.wav"}).status);

    // The twins have to be picked by full path or by file name, because their shared name would be
    // ambiguous.
    ASSERT_EQ(0, inst.Run({"disable", inst.PathOf("twin1")}).status);
    ASSERT_EQ(0, inst.Run({"disable", "twin2.so"}).status);
    // MP3 to WMA goes through WAV. wav_wma still offers the second step, but all three plug-ins
    // for MP3 to WAV are now disabled, so the error should also hint at enabling one.
    r = inst.Run({"route", "/m/a.mp3", "/m/a.wma"});
    EXPECT_EQ(3, r.status);
    EXPECT_TRUE(Has(r.err, "no route from MP3 to WMA")) << r.err;
    EXPECT_TRUE(Has(r.err, "enabling")) << r.err;

    ASSERT_EQ(0, inst.Run({"enable", "Plain.so"}).status);
    // The twins are still disabled, so the first step can only come from Plain.
    r = inst.Run({"route", "/m/a.mp3", "/m/a.wma", "--json"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(Has(r.out, "\"name\":\"Plain\",\"library\":\"" + inst.PathOf("Plain") + "\"")) << r.out;

    // An ambiguous or unknown name is well-formed usage that cannot be carried out, hence status
    // 1; a wrong number of arguments, as in the last two checks, gives 2.
    r = inst.Run({"enable", "mp3_wav"}); // the twins share one name
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(Has(r.err, "names 2 plug-ins")) << r.err;
    r = inst.Run({"disable", "Nothing"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(Has(r.err, "no plug-in 'Nothing'")) << r.err;
    EXPECT_EQ(2, inst.Run({"disable"}).status);
    EXPECT_EQ(2, inst.Run({"enable", "a", "b"}).status);
}

// If two processes read the stored choices and each wrote back its own version, one choice would
// vanish. Such a loss shows as a plug-in still in the state of the round before, because every
// round flips all eight.
TEST(HostCommands, EightProcessesChoosingAtOnceAllSucceedAndLoseNoChoice)
{
    Installation inst;
    constexpr int kPlugIns = 8;
    for (int i = 1; i <= kPlugIns; ++i)
        inst.Add("mp3_wav", "twin" + std::to_string(i));
    const std::string failures = qxtest::TestRoot() + "/failures.txt";
    for (int round = 0; round < 6; ++round) {
        const char* command = round % 2 ? "enable" : "disable";
        SCOPED_TRACE(std::string(command) + " round " + std::to_string(round));
        // One process for each plug-in, all started before any ends.
        std::string script;
        // Each process runs in a background subshell that appends its error text and any nonzero
        // status to one shared file. Appending keeps the processes from truncating each other's
        // lines.
        for (int i = 1; i <= kPlugIns; ++i)
            script += "('" + inst.Exe() + "' " + command + " twin" + std::to_string(i) + ".so >/dev/null 2>>'"
                + failures + "' || echo exit $? >>'" + failures + "') & ";
        // A bare wait returns 0 whatever the background jobs returned, so this checks only the
        // script itself; the failures file speaks for the eight processes.
        ASSERT_EQ(0, qxtest::Run(script + "wait"));
        EXPECT_EQ("", qxtest::ReadFile(failures));
        Result json = inst.Run({"plugins", "--json"});
        for (int i = 1; i <= kPlugIns; ++i)
            EXPECT_TRUE(Has(json.out,
                "\"path\":\"" + inst.PathOf("twin" + std::to_string(i))
                    + "\",\"enabled\":" + (round % 2 ? "true" : "false")))
                << "twin" << i;
    }
}

TEST(HostCommands, RouteShowsStepsAndFilesWithoutConverting)
{
    Installation inst;
    inst.Add("mp3_wav");
    inst.Add("wav_wma");
    std::string src = qxtest::TestRoot() + "/Music/Song.Mp3";
    std::string dst = qxtest::TestRoot() + "/Out/song.wma";

    Result text = inst.Run({"route", src, dst});
    ASSERT_EQ(0, text.status) << text.err;
    for (const std::string& part :
        {std::string("2 steps"), std::string("mp3_wav"), inst.PathOf("mp3_wav"), inst.PathOf("wav_wma"), src, dst,
            std::string("(temporary)"), std::string("MP3 -> WAV"), std::string("WAV -> WMA")})
        EXPECT_TRUE(Has(text.out, part)) << part << " in\n" << text.out;

    Result json = inst.Run({"route", "--json", src, dst});
    ASSERT_EQ(0, json.status) << json.err;
    EXPECT_TRUE(Has(json.out, "\"step_count\":2")) << json.out;
    // The file between the two steps lies in the temporary folder and ends in the format it
    // carries, here .WAV. Only its start and end are checked, since the middle of the name is not
    // fixed.
    EXPECT_TRUE(Has(json.out, "\"files\":[\"" + src + "\",\"" + qxtest::TempDir() + "/zuvo")) << json.out;
    EXPECT_TRUE(Has(json.out, ".WAV\",\"" + dst + "\"]")) << json.out;
    EXPECT_FALSE(fs::exists(dst));

    // No other installed plug-in reads OGG, so this route exists only because all_wav accepts any
    // source. The reads_any_format flag belongs to the step: true for OGG to WAV, false for the
    // WAV to WMA step after it.
    inst.Add("all_wav");
    Result any = inst.Run({"route", "--json", "/m/a.ogg", "/m/a.wma"});
    ASSERT_EQ(0, any.status) << any.err;
    EXPECT_TRUE(
        Has(any.out, "\"name\":\"all_wav\",\"library\":\"" + inst.PathOf("all_wav") + "\",\"from\":\"/m/a.ogg\""))
        << any.out;
    EXPECT_TRUE(Has(any.out, "\"from_format\":\"OGG\",\"to_format\":\"WAV\",\"reads_any_format\":true")) << any.out;
    EXPECT_TRUE(Has(any.out, "\"from_format\":\"WAV\",\"to_format\":\"WMA\",\"reads_any_format\":false")) << any.out;

    Result same = inst.Run({"route", "/m/a.mp3", "/m/b.MP3"});
    EXPECT_EQ(3, same.status);
    EXPECT_TRUE(Has(same.err, "same format")) << same.err;
    // all_wav could read XYZ, but nothing installed writes ABC, so there is still no route.
    Result none = inst.Run({"route", "/m/a.xyz", "/m/b.abc"});
    EXPECT_EQ(3, none.status);
    EXPECT_TRUE(Has(none.err, "no route from XYZ to ABC")) << none.err;
    EXPECT_EQ(2, inst.Run({"route", "/m/a.mp3"}).status);
}

TEST(HostCommands, BrokenLibrariesAreListedWithTheReasonAndNoCommandFalls)
{
    Installation inst;
    inst.Add("Plain"); // MP3:WAV WMA:WAV
    inst.Add("wav_wma");
    fs::resize_file(inst.Add("Plain", "Cut"), 5000); // headers, but no segments
    qxtest::WriteFile(inst.PathOf("Text"), "this is not an ELF file\n");
    for (const char* title : {"Crash", "Hang", "Exit"})
        inst.Add(title);
    const std::pair<const char*, const char*> broken[] = {
        {"Crash.so", mgrtest::kCrashReason},
        {"Cut.so", "is cut short: segment"},
        {"Exit.so", "ended the process (exit status "},
        {"Hang.so", "did not finish within 5 seconds while calling GetZUVOInterface"},
        {"Text.so", "is not a shared library"},
    };

    Result table = inst.Run({"plugins"});
    ASSERT_EQ(0, table.status) << table.err;
    EXPECT_TRUE(Has(table.out, "2 plug-ins in ")) << table.out;
    EXPECT_TRUE(Has(table.out, "5 broken libraries, not loaded until they change:")) << table.out;
    for (const auto& [file, reason] : broken) {
        // The newline and indent tie the match to the start of an entry, so a file name mentioned
        // elsewhere in the output does not count.
        size_t at = table.out.find(std::string("\n  ") + file + " ");
        ASSERT_NE(std::string::npos, at) << file << " in\n" << table.out;
        // Starts after the newline that was matched and stops before the next one, so the reason
        // must stand on the same line as its file.
        std::string line = table.out.substr(at + 1, table.out.find('\n', at + 1) - at - 1);
        EXPECT_TRUE(Has(line, reason)) << line;
    }

    Result json = inst.Run({"plugins", "--json"});
    ASSERT_EQ(0, json.status) << json.err;
    for (const auto& [file, reason] : broken) {
        std::string key
            = "{\"path\":\"" + fs::path(inst.PathOf("x")).parent_path().string() + "/" + file + "\",\"reason\":\"";
        size_t at = json.out.find(key);
        ASSERT_NE(std::string::npos, at) << file << " in\n" << json.out;
        EXPECT_TRUE(Has(json.out.substr(at + key.size(), json.out.find("\"}", at) - at - key.size()), reason))
            << file << " in\n"
            << json.out;
    }

    struct Command {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // The order matters: Plain is enabled again right after it is disabled, because the later
    // config and convert rows need it. Rows with an empty err check the status alone.
    const Command commands[] = {
        {{"route", "/m/a.mp3", "/m/a.wma"}, 0, ""},
        {{"disable", "Plain"}, 0, ""},
        {{"enable", "Plain"}, 0, ""},
        {{"config", "Plain"}, 1, "has no configuration"},
        {{"disable", "Crash"}, 1, "no plug-in 'Crash'"},
        {{"config", "Cut.so"}, 1, "; Cut.so is cut short: segment"},
        {{"convert", qxtest::WriteFile(qxtest::TestRoot() + "/a.mp3", "x"), qxtest::TestRoot() + "/a.wav"}, 5,
            "did not start"},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.args[0]);
        Result r = inst.Run(c.args);
        EXPECT_EQ(c.status, r.status) << r.err;
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    }

    // A broken library that is mended joins the catalogue.
    inst.Add("mp3_wav", "Crash");
    Result mended = inst.Run({"plugins", "--json"});
    EXPECT_TRUE(Has(mended.out, "\"path\":\"" + inst.PathOf("Crash") + "\",\"enabled\":true")) << mended.out;
    EXPECT_FALSE(Has(mended.out, "Crash.so\",\"reason\"")) << mended.out;
}

// Every file of the prefix with its size, time of change and contents.
std::map<std::string, std::string> PrefixFiles()
{
    // A folder keeps an empty state but still gets an entry, so its appearance or removal changes
    // the map. The time of change catches a file rewritten with identical contents.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(qxtest::PrefixDir())) {
        std::string& state = files[e.path().filename().string()];
        if (e.is_regular_file())
            state = std::to_string(e.file_size()) + " " + std::to_string(e.last_write_time().time_since_epoch().count())
                + " " + qxtest::ReadFile(e.path().string());
    }
    return files;
}

TEST(HostCommands, AScanThatLearnsNothingWritesNothingAndAChangedLibraryIsKeptAgain)
{
    Installation inst;
    inst.Add("Plain");
    inst.Add("Crash");
    // This run also tries the libraries and stores what it learned, so the snapshot below is taken
    // with the cache already filled.
    ASSERT_EQ(0, inst.Run({"disable", "Plain"}).status);
    const std::map<std::string, std::string> before = PrefixFiles();
    ASSERT_TRUE(before.count("registry.sqlite") && before.count("library-probes.sqlite"));
    for (const std::vector<std::string>& args :
        {std::vector<std::string> {"plugins"}, {"plugins", "--json"}, {"route", "/m/a.wma", "/m/a.wav"}}) {
        SCOPED_TRACE(args.back());
        // With Plain disabled the route has no plug-in and fails, so success is not required here;
        // only a usage error, which might stop before any scan, is ruled out.
        EXPECT_NE(2, inst.Run(args).status);
        EXPECT_EQ(before, PrefixFiles());
    }

    inst.Add("mp3_wav", "Crash");
    Result mended = inst.Run({"plugins", "--json"});
    EXPECT_TRUE(Has(mended.out, "\"path\":\"" + inst.PathOf("Crash") + "\",\"enabled\":true")) << mended.out;
    // The replaced library has to be tried again and its new result stored, while the choice made
    // for Plain must survive that.
    EXPECT_NE(before.at("library-probes.sqlite"), PrefixFiles().at("library-probes.sqlite"));
    EXPECT_TRUE(
        Has(inst.Run({"plugins", "--json"}).out, "\"path\":\"" + inst.PathOf("Plain") + "\",\"enabled\":false"));
}

TEST(HostCommands, ProcessesThatTryTheSameLibrariesAtOnceAgree)
{
    Installation inst;
    inst.Add("Plain");
    inst.Add("Crash");
    fs::resize_file(inst.Add("Plain", "Cut"), 5000);
    Result first = inst.Run({"plugins", "--json"}); // with a cache of its own, in another prefix
    std::string script;
    for (int i = 0; i < 8; ++i)
        script += inst.Command({"plugins", "--json"}) + " >" + qxtest::TestRoot() + "/out" + std::to_string(i) + " &\n";
    // A fresh prefix has no cache, so all eight processes start without stored results and try the
    // libraries at the same time. The export lasts only as long as that shell, leaving this test's
    // own prefix alone.
    std::string other = qxtest::MakeDir("other-prefix");
    ASSERT_EQ(0, qxtest::Run("export QUENLIX_PREFIX='" + other + "'\n" + script + "wait"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(first.out, qxtest::ReadFile(qxtest::TestRoot() + "/out" + std::to_string(i))) << i;
    EXPECT_TRUE(Has(first.out, std::string(mgrtest::kCrashReason) + "\"}")) << first.out;
    EXPECT_TRUE(qxtest::FileExists(other + "/library-probes.sqlite"));
}

} // namespace
