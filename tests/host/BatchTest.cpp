// Batches of convert --to through the real quenlix binary, its worker
// processes and the fixture plug-ins: folders, output trees, re-runs,
// collisions, shards, failing, killed and stopped jobs, and their JSON.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Json.h"
#include "Sandbox.h"
#include "TempPrefix.h"

namespace fs = std::filesystem;

namespace {

using qxtest::Result;
using qxtest::Sandbox;

// Between them these fixtures give routes of different lengths: .aaa reaches .wav in one step and
// .bbb in two, .ccc reaches .bbb in three (mid, wav, bbb). No fixture takes .zzz, so the tests use
// that extension for a file without a route.
const std::vector<std::string> kAll = {"FixAaaWav", "FixWavBbb", "FixCccMid", "FixMidWav"};

// Splits at each newline. A final newline adds no empty line, but empty lines in the middle are
// kept, and a last line without a newline still counts: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// How often each source was converted, from every fixture's log.
std::map<std::string, int> Conversions(const Sandbox& box, const std::string& title = "FixAaaWav")
{
    std::map<std::string, int> n;
    // Reads only the log of the fixture in title, so with the default a .ccc source never shows up
    // here. The source is the text before the first tab; a line without a tab counts whole.
    for (const std::string& line : Lines(box.Log(title)))
        ++n[line.substr(0, line.find('\t'))];
    return n;
}

// Every file below folder, relative to it, sorted.
std::vector<std::string> Tree(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(fs::relative(e.path(), folder).string());
    // Directory iteration has no fixed order, so the tests can compare with a literal list only
    // after sorting. Folders are left out, so an empty one goes unseen.
    std::sort(files.begin(), files.end());
    return files;
}

// The members of each JSON line; a line that is no object fails the test.
std::vector<quenlix::JsonMembers> JsonLines(const std::string& out)
{
    std::vector<quenlix::JsonMembers> objects;
    for (const std::string& line : Lines(out)) {
        quenlix::JsonMembers m;
        EXPECT_TRUE(quenlix::ParseJsonObject(line, m)) << line;
        // Added even when parsing failed: EXPECT_TRUE marks the test as failed but lets it go on,
        // so the remaining lines are still checked.
        objects.push_back(m);
    }
    return objects;
}

// The member as plain text, fit for comparing with result or for std::stoi. Tests that want the
// raw JSON call JsonMember directly.
std::string Field(const quenlix::JsonMembers& m, const std::string& name)
{
    return quenlix::JsonText(quenlix::JsonMember(m, name));
}

// The worker of the batch `parent` converting source, or -1.
pid_t WorkerOf(pid_t parent, const std::string& source)
{
    // The deleter closes /proc on both ways out, the early return included.
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    while (const dirent* e = ::readdir(proc.get())) {
        std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = qxtest::ReadFile("/proc/" + pid + "/stat");
        std::size_t close = stat.rfind(')');
        // The stat text looks like "42 (name) S 17 ...": the parent's pid starts four characters
        // after the closing parenthesis, past a space, the state letter and another space. The
        // last ')' is searched for because the process name may itself hold parentheses or spaces.
        if (close == std::string::npos || std::atoi(stat.c_str() + close + 4) != parent)
            continue;
        std::string cmdline = qxtest::ReadFile("/proc/" + pid + "/cmdline");
        // Arguments in cmdline are separated by NUL bytes. Asking for one on each side matches
        // source only as a whole argument, not as a part of a longer path.
        if (cmdline.find(std::string(1, '\0') + source + std::string(1, '\0')) != std::string::npos)
            return static_cast<pid_t>(std::stol(pid));
    }
    return -1;
}

// How many jobs of a fixture have begun (it adds a line to .started each time).
std::size_t Started(const Sandbox& box, const std::string& title)
{
    // The added "x" makes only finished lines count. An empty file gives one line, minus one is 0;
    // "a\nb\n" gives three, so 2; a last line still being written merges with the "x" and is not
    // counted yet.
    return Lines(qxtest::ReadFile(box.Control(title) + ".started") + "x").size() - 1;
}

// What was left beside destinations while they were written.
std::vector<std::string> Staged(const std::string& folder)
{
    std::vector<std::string> left;
    for (const std::string& f : Tree(folder))
        if (f.find(".quenlix-") != std::string::npos)
            left.push_back(f);
    return left;
}

TEST(BatchTest, AFolderTreeIsMirroredUnderTheOutputFolderAndARerunWithSkipFinishesWhatIsMissing)
{
    // The tree mixes a one-level file, nested ones, a file that no fixture takes, a hidden file
    // and a hidden folder. The lists expected below show that the last three leave nothing in the
    // output and do not make a run fail.
    Sandbox box(kAll);
    std::string in = box.Media("in");
    for (const char* f : {"a.aaa", "sub/b.aaa", "sub/deep/c.ccc", "sub/notes.zzz", ".hidden.aaa", ".cache/d.aaa"}) {
        fs::create_directories(fs::path(in + "/" + f).parent_path());
        qxtest::WriteFile(in + "/" + f, std::string(f) + "\n");
    }
    std::string out = box.Media("out");

    // Without -r only the folder's own files.
    Result r = box.Run({"convert", "--to", "bbb", "-o", out, in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tree(out), (std::vector<std::string> {"a.bbb"}));

    r = box.Run({"convert", "--to", "bbb", "-r", "-o", out, "-j", "2", in});
    // An existing destination fails only its own file: the status tells of a partial failure,
    // while sub/b.aaa and sub/deep/c.ccc are still converted in the same run.
    EXPECT_EQ(r.status, 9) << r.err; // a.bbb exists
    EXPECT_NE(r.err.find("not converted: " + in + "/a.aaa"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(out), (std::vector<std::string> {"a.bbb", "sub/b.bbb", "sub/deep/c.bbb"}));
    // Each step adds its plug-in's name to the text it was given, so the content shows the route
    // taken: the source's own line, then ccc to mid, mid to wav and wav to bbb.
    EXPECT_EQ(qxtest::ReadFile(out + "/sub/deep/c.bbb"), "sub/deep/c.ccc\nFixCccMid\nFixMidWav\nFixWavBbb\n");

    fs::remove(out + "/sub/b.bbb");
    // Taken after the removal and before the rerun, so the comparison below counts this run alone.
    // Earlier runs already left lines in the same log.
    std::map<std::string, int> before = Conversions(box);
    r = box.Run({"convert", "--to", "bbb", "-r", "-n", "-o", out, in});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, int> after = Conversions(box);
    EXPECT_EQ(after[in + "/sub/b.aaa"], before[in + "/sub/b.aaa"] + 1);
    EXPECT_EQ(after[in + "/a.aaa"], before[in + "/a.aaa"]);
    // The two are a.aaa and sub/deep/c.ccc, whose destinations were still there; only sub/b.bbb
    // had been removed.
    EXPECT_NE(r.out.find("skipped 2"), std::string::npos) << r.out;
    EXPECT_EQ(Staged(out), std::vector<std::string> {});

    // Beside each source without -o; -y replaces.
    r = box.Run({"convert", "--to", "bbb", "-r", "-y", in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(qxtest::FileExists(in + "/sub/deep/c.bbb"));
}

TEST(BatchTest, RefusalsBeforeAnythingRuns)
{
    Sandbox box(kAll);
    std::string a = qxtest::WriteFile(box.Media("a.aaa"), "A\n");
    std::string c = qxtest::WriteFile(box.Media("a.ccc"), "C\n");
    std::string dash = qxtest::WriteFile(box.Media("-x.aaa"), "X\n");
    std::string empty = box.Media("empty");
    fs::create_directories(empty);
    qxtest::WriteFile(box.Media("file"), "");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    // Each case has one reason to be refused. The first has two sources that differ only in
    // extension, so both would become a.bbb; the second names a plain file as the output folder.
    // Shards count from 1, so 0/3 and 4/3 are both out of range.
    const std::vector<Case> cases = {
        {{"--to", "bbb", a, c}, 4, "both " + a + " and " + c + " would be converted into " + box.Media("a.bbb")},
        {{"--to", "bbb", "-o", box.Media("file"), a}, 4, "cannot make the output folder"},
        {{"--to", "bbb", empty}, 3, "no file in " + empty},
        {{"--to", "bbb", "-y", "-n", a}, 2, "contradict"},
        {{"--to", "bbb", "--shard", "0/3", a}, 2, "--shard needs K/N"},
        {{"--to", "bbb", "--shard", "4/3", a}, 2, "--shard needs K/N"},
        {{"--to", "bbb", "--shard", "2", a}, 2, "--shard needs K/N"},
        {{"--to", "bbb", "-j", "0", a}, 2, "number of jobs"},
        {{"-r", a, box.Media("a.bbb")}, 2, "give --to"},
        {{"--to", "bbb", "-x.aaa"}, 2, "goes after --"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        Result r = box.Run(args);
        EXPECT_EQ(r.status, k.status) << k.said << "\n" << r.err;
        EXPECT_NE(r.err.find(k.said), std::string::npos) << r.err;
    }
    // Must come before the run below, which does convert and adds to this log.
    EXPECT_EQ(box.Log("FixAaaWav"), "");
    EXPECT_FALSE(qxtest::FileExists(box.Media("a.bbb")));

    // The counterpart of the last case: after -- nothing is read as an option, and the file is
    // converted.
    Result r = box.Run({"convert", "--to", "bbb", "--", dash});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(qxtest::FileExists(box.Media("-x.bbb")));
}

// Options a worker refuses (a quality no line fits) would be refused for
// every file: the batch says so once and stops; a line that fits is used.
TEST(BatchTest, OptionsTheFirstWorkerRefusesStopTheBatch)
{
    Sandbox box({"FixDialog"});
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(qxtest::WriteFile(box.Media(std::to_string(i) + ".ddd"), "x\n"));
    std::vector<std::string> args = {"convert", "--to", "wav", "-j", "4", "--quality", "Line Z"};
    args.insert(args.end(), files.begin(), files.end());
    Result r = box.Run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(box.Log("FixDialog"), "");
    // One worker said it; the others said nothing, or never started.
    std::size_t first = r.err.find("quenlix: no line of FixDialog fits");
    EXPECT_NE(first, std::string::npos) << r.err;
    // Searching again from one past the first hit proves that the message came once, though up to
    // four workers may have met the same refusal.
    EXPECT_EQ(r.err.find("quenlix: no line of FixDialog fits", first + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not started: the options were refused"), std::string::npos) << r.err;

    // Index 6 is the value after --quality; the rest of the command stays the same, so only the
    // line's text decides between refusal and success.
    args[6] = "line c";
    r = box.Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Conversions(box, "FixDialog").size(), files.size());
}

TEST(BatchTest, ShardsCoverEverySourceExactlyOnce)
{
    Sandbox box(kAll);
    std::string in = box.Media("in");
    std::vector<std::string> sources;
    for (int i = 0; i < 11; ++i) {
        // Spreads the eleven files over folders a, b and c by i % 3, so the shards have to divide
        // a list that crosses folders.
        std::string f = in + "/" + std::string(1, static_cast<char>('a' + i % 3)) + "/" + std::to_string(i) + ".aaa";
        fs::create_directories(fs::path(f).parent_path());
        sources.push_back(qxtest::WriteFile(f, "x\n"));
    }
    for (int k = 1; k <= 4; ++k) {
        Result r = box.Run({"convert", "--to", "wav", "-r", "-o", box.Media("out"), "--shard", std::to_string(k) + "/4",
            "--json", in});
        ASSERT_EQ(r.status, 0) << r.err;
        // Indexes are the files' places in the whole sorted list.
        for (const quenlix::JsonMembers& m : JsonLines(r.out)) {
            if (Field(m, "event") == "result") {
                // Indexes start at 1 and shards take turns: shard 3 of 4 gets 3, 7 and 11. Taking
                // 1 off before the remainder and adding it after maps index 4 to shard 4 instead
                // of 0.
                EXPECT_EQ((std::stoi(Field(m, "index")) - 1) % 4 + 1, k) << Field(m, "source");
            }
        }
    }
    std::map<std::string, int> n = Conversions(box);
    // Checked before the loop, because n[s] adds an entry of 0 for a source that is absent and
    // would change the size.
    EXPECT_EQ(n.size(), sources.size());
    for (const std::string& s : sources)
        EXPECT_EQ(n[s], 1) << s;
    EXPECT_EQ(Tree(box.Media("out")).size(), sources.size());
}

// -j 4 over five files: one has no route, one's worker is killed while its
// conversion waits on a gate nobody opens; the others are converted, and
// the batch's JSON carries index and source on every event.
TEST(BatchTest, AFailingAndAKilledJobFailOnlyTheirOwnFiles)
{
    Sandbox box(kAll);
    std::vector<std::string> files = {qxtest::WriteFile(box.Media("a1.aaa"), "1\n"),
        qxtest::WriteFile(box.Media("k.ccc"), "K\n"), qxtest::WriteFile(box.Media("z.zzz"), "Z\n"),
        qxtest::WriteFile(box.Media("a2.aaa"), "2\n"), qxtest::WriteFile(box.Media("a3.aaa"), "3\n")};
    // The gate file is never made, so this job is sure to be still running when it is killed,
    // however fast the others finish.
    box.SetControl("FixCccMid", "progress=10\ngate=" + box.Media("never") + "\nkeep=1\n");
    std::vector<std::string> args = {"convert", "--json", "--to", "bbb", "-j", "4"};
    args.insert(args.end(), files.begin(), files.end());
    pid_t batch = box.Start(args);
    ASSERT_TRUE(box.WaitStarted("FixCccMid"));
    pid_t worker = WorkerOf(batch, files[1]);
    // This must stop the test before the kill: WorkerOf returns -1 when it finds nothing, and
    // kill(-1, SIGKILL) would go to every process the user may signal.
    ASSERT_GT(worker, 0);
    ASSERT_EQ(::kill(worker, SIGKILL), 0);
    Result r = box.Wait(batch);
    EXPECT_EQ(r.status, 9) << r.err;

    for (const std::string& f : {files[0], files[3], files[4]}) {
        fs::path dst(f);
        EXPECT_TRUE(qxtest::FileExists(dst.replace_extension("bbb").string())) << f;
    }
    EXPECT_FALSE(qxtest::FileExists(box.Media("k.bbb")));
    // SIGKILL leaves the worker no chance to tidy up, so an empty result here means that the batch
    // removed the worker's leftovers.
    EXPECT_EQ(Staged(box.Media("")), std::vector<std::string> {});
    EXPECT_TRUE(fs::is_empty(qxtest::TempDir())); // the killed route's intermediates too
    EXPECT_NE(r.err.find("killed by signal 9"), std::string::npos) << r.err;
    // The summary in input order.
    std::size_t k = r.err.find("not converted: " + files[1]), z = r.err.find("not converted: " + files[2]);
    EXPECT_NE(k, std::string::npos) << r.err;
    EXPECT_LT(k, z) << r.err;

    std::map<std::string, std::string> outcome;
    bool bSummary = false;
    for (const quenlix::JsonMembers& m : JsonLines(r.out)) {
        std::string event = Field(m, "event");
        if (event == "summary") {
            bSummary = true;
            EXPECT_NE(quenlix::JsonMember(m, "failed"), "");
            // The summary belongs to no single file, so it is left out of the index and source
            // checks; std::stoi throws on text without a number.
            continue;
        }
        int index = std::stoi(Field(m, "index"));
        // These two are ASSERTs because the index is used to look into files just below; one out
        // of range has to end the test first.
        ASSERT_GE(index, 1);
        ASSERT_LE(index, 5);
        EXPECT_EQ(Field(m, "source"), files[static_cast<std::size_t>(index - 1)]) << event;
        if (event == "result")
            outcome[Field(m, "source")] = Field(m, "outcome") + " " + Field(m, "status");
    }
    EXPECT_TRUE(bSummary);
    // Keyed by source, since parallel jobs may finish in any order. 137 is 128 + 9, the usual
    // status for death by SIGKILL; 3 is the status of the file without a route.
    EXPECT_EQ(outcome,
        (std::map<std::string, std::string> {{files[0], "converted 0"}, {files[1], "failed 137"},
            {files[2], "failed 3"}, {files[3], "converted 0"}, {files[4], "converted 0"}}));
    // The summary's arrays, as JSON text.
    EXPECT_NE(r.out.find("\"failed\":[" + quenlix::JsonString(files[1]) + "," + quenlix::JsonString(files[2]) + "]"),
        std::string::npos)
        << r.out;
}

TEST(BatchTest, CtrlCStopsEveryJobAndReportsTheRestAsNotConverted)
{
    Sandbox box(kAll);
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(qxtest::WriteFile(box.Media(std::to_string(i) + ".aaa"), "x\n"));
    box.SetControl("FixAaaWav", "progress=10\nwait=stop\nkeep=1\n");
    std::vector<std::string> args = {"convert", "--to", "wav", "-j", "3"};
    args.insert(args.end(), files.begin(), files.end());
    pid_t batch = box.Start(args);
    // Polls every 10 ms for at most about 60 seconds. All three job slots must be busy before the
    // signal, so that exactly one of the four files is still waiting.
    for (int i = 0; i < 6000 && Started(box, "FixAaaWav") < 3; ++i)
        usleep(10000);
    ASSERT_EQ(Started(box, "FixAaaWav"), 3u);
    ASSERT_EQ(::kill(batch, SIGINT), 0);
    Result r = box.Wait(batch);
    // 130 is 128 + 2, the usual status after SIGINT. The count of three just below shows that the
    // slots freed by the stop were not given to the fourth file.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(Started(box, "FixAaaWav"), 3u);
    for (const std::string& f : files) {
        EXPECT_NE(r.err.find("not converted: " + f), std::string::npos) << r.err;
        EXPECT_FALSE(qxtest::FileExists(fs::path(f).replace_extension("wav").string()));
    }
    EXPECT_NE(r.err.find("not started"), std::string::npos) << r.err;
    EXPECT_EQ(Staged(box.Media("")), std::vector<std::string> {});
}

// Plug-ins that do not stop: the second Ctrl-C (or each worker's grace,
// whichever comes first) abandons them, and the batch still cleans up.
TEST(BatchTest, JobsThatDoNotStopAreAbandonedAndCleanedUp)
{
    Sandbox box(kAll);
    std::vector<std::string> args = {"convert", "--json", "--to", "wav", "-j", "2"};
    for (int i = 0; i < 2; ++i)
        args.push_back(qxtest::WriteFile(box.Media(std::to_string(i) + ".aaa"), "x\n"));
    box.SetControl("FixAaaWav", "progress=10\nwait=ignore\nkeep=1\n");
    pid_t batch = box.Start(args);
    for (int i = 0; i < 6000 && Started(box, "FixAaaWav") < 2; ++i)
        usleep(10000);
    ASSERT_EQ(::kill(batch, SIGINT), 0);
    // Both workers said they are stopping before the second comes.
    auto stopping = [&] {
        std::string out = qxtest::ReadFile(box.Control("stdout"));
        std::size_t first = out.find("\"event\":\"stopping\"");
        return first != std::string::npos && out.find("\"event\":\"stopping\"", first + 1) != std::string::npos;
    };
    for (int i = 0; i < 6000 && !stopping(); ++i)
        usleep(10000);
    ASSERT_TRUE(stopping());
    // Sent only after both events were seen: a signal that arrives while the same one is still
    // pending is merged with it, so two quick ones could count as a single Ctrl-C.
    ASSERT_EQ(::kill(batch, SIGINT), 0);
    Result r = box.Wait(batch);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("abandoned"), std::string::npos) << r.err;
    EXPECT_FALSE(qxtest::FileExists(box.Media("0.wav")));
    EXPECT_EQ(Staged(box.Media("")), std::vector<std::string> {});
}

TEST(BatchTest, OnATerminalRunningJobsAndTheOverallLineStayWithinItsWidth)
{
    Sandbox box(kAll);
    std::vector<std::string> args = {"convert", "--to", "wav", "-j", "2"};
    for (int i = 0; i < 3; ++i)
        args.push_back(qxtest::WriteFile(
            box.Media("a-rather-long-name-of-a-file-that-would-not-fit-on-one-line-" + std::to_string(i) + ".aaa"),
            "x\n"));
    box.SetControl("FixAaaWav", "progress=10,50,90\nsleep=20\n");
    Result r = box.RunOnTerminal(args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("files 3 of 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("step 1 of 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("converted 3 of 3 files"), std::string::npos) << r.out;
    // Each drawn line, escapes aside, fits the 80 columns.
    std::string line;
    for (std::size_t i = 0; i < r.out.size(); ++i) {
        char c = r.out[i];
        if (c == '\033') {
            // Skips an escape sequence up to its final letter. For ESC [ 2 K the loop stops on the
            // 2, the step after it moves to the K, and the outer loop's own step passes it, so
            // none of it counts toward the width.
            while (i < r.out.size() && !std::isalpha(static_cast<unsigned char>(r.out[i + 1])))
                ++i;
            ++i;
        } else if (c == '\r' || c == '\n') {
            // A carriage return ends a line as a newline does, because a redraw starts again at
            // the first column; otherwise several drawings of one line would be added together.
            if (line.rfind("[", 0) != 0) { // the lines of finished files may wrap
                EXPECT_LT(line.size(), 80u) << line;
            }
            line.clear();
        } else {
            line += c;
        }
    }
}

TEST(BatchTest, SkipAndOverwriteOfOneConversion)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("a.aaa"), "A\n");
    std::string dst = qxtest::WriteFile(box.Media("a.wav"), "old\n");
    Result r = box.Run({"convert", "-n", src, dst});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qxtest::ReadFile(dst), "old\n");
    // The unchanged text alone could also come from a conversion that was thrown away; the empty
    // log shows that the plug-in was not run.
    EXPECT_EQ(box.Log("FixAaaWav"), "");
    r = box.Run({"convert", "-y", src, dst});
    EXPECT_EQ(r.status, 0) << r.err;
    // The old text is gone, not added to: only the source's line and the plug-in's name remain.
    EXPECT_EQ(qxtest::ReadFile(dst), "A\nFixAaaWav\n");
}

} // namespace
