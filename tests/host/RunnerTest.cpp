// The conversion runner through the real quenlix binary and fixture plug-ins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "TempPrefix.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

using qxtest::Result;
using qxtest::Sandbox;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// The "event" and "step" of each JSON line, e.g. "step:1", "progress:1", "done:1", "result".
std::vector<std::string> Events(const std::string& out)
{
    std::vector<std::string> events;
    for (const std::string& line : Lines(out)) {
        auto field = [&](const std::string& key) {
            std::size_t p = line.find("\"" + key + "\":");
            if (p == std::string::npos)
                return std::string();
            p += key.size() + 3;
            std::size_t e = line.find_first_of(",}", p);
            std::string v = line.substr(p, e - p);
            if (!v.empty() && v.front() == '"')
                v = v.substr(1, v.size() - 2);
            return v;
        };
        std::string event = field("event"), step = field("step");
        events.push_back(step.empty() ? event : event + ":" + step);
    }
    return events;
}

// The files the fixture logged for its runs: {src, dst} per run.
std::vector<std::pair<std::string, std::string>> Runs(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> runs;
    for (const std::string& line : Lines(log)) {
        std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        runs.emplace_back(line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1));
    }
    return runs;
}

// Nothing of a route is left in the temporary folder.
std::vector<std::string> TempLeftovers()
{
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(qxtest::TempDir()))
        left.push_back(e.path().filename().string());
    return left;
}

// The files a run writes beside its destinations until they are complete.
std::vector<std::string> StagedLeftovers(const Sandbox& box)
{
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(fs::path(box.Media("x")).parent_path()))
        if (e.path().filename().string().find(".quenlix-") != std::string::npos)
            left.push_back(e.path().filename().string());
    return left;
}

const std::vector<std::string> kAll = {"FixAaaWav", "FixWavBbb", "FixCccMid", "FixMidWav"};

TEST(RunnerTest, TwoStepRouteRunsInOrderAndLeavesNoIntermediate)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n"), dst = box.Media("song.bbb");
    box.SetControl("FixAaaWav", "progress=0,30,60,90\n");
    box.SetControl("FixWavBbb", "progress=50\n");
    Result r = box.Run({"convert", "--json", src, dst});
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(qxtest::ReadFile(dst), "audio\nFixAaaWav\nFixWavBbb\n");
    auto first = Runs(box.Log("FixAaaWav")), second = Runs(box.Log("FixWavBbb"));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].first, src);
    EXPECT_EQ(first[0].second, second[0].first); // step 2 reads what step 1 wrote
    // The last step writes beside the destination, renamed once complete.
    EXPECT_EQ(fs::path(second[0].second).parent_path(), fs::path(dst).parent_path());
    EXPECT_EQ(fs::path(second[0].second).filename().string().rfind(".song.bbb.quenlix-", 0), 0u) << second[0].second;
    EXPECT_FALSE(qxtest::FileExists(second[0].second));
    EXPECT_EQ(fs::path(first[0].second).extension(), ".WAV");
    EXPECT_FALSE(qxtest::FileExists(first[0].second));
    EXPECT_EQ(TempLeftovers(), std::vector<std::string> {});

    EXPECT_EQ(Events(r.out),
        (std::vector<std::string> {"step:1", "progress:1", "progress:1", "progress:1", "progress:1", "done:1", "step:2",
            "progress:2", "done:2", "result"}))
        << r.out;
    EXPECT_NE(r.out.find("\"percent\":60"), std::string::npos);
    EXPECT_NE(r.out.find("\"plugin\":\"FixWavBbb\""), std::string::npos);
}

// File names are bytes: one that is not UTF-8 reaches the plug-ins as it
// is, and --json still writes JSON, with \udcXX for each such byte.
TEST(RunnerTest, NamesThatAreNoUtf8AreKeptAndTheJsonStaysJson)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("caf\xE9.aaa"), "audio\n"), dst = box.Media("caf\xE9.wav");
    Result r = box.Run({"convert", "--json", src, dst});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qxtest::ReadFile(dst), "audio\nFixAaaWav\n");
    EXPECT_EQ(r.out.find('\xE9'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("caf\\udce9.wav\""), std::string::npos) << r.out;
}

TEST(RunnerTest, ThreeStepRouteWithSentProgress)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("tune.ccc"), "notes\n"), dst = box.Media("tune.bbb");
    // The middle plug-in sends its progress synchronously, as the CD ripper does.
    box.SetControl("FixMidWav", "progress=0,10,20,30,40,50,60,70,80,90,99\nsend=1\n");
    Result r = box.Run({"convert", src, dst});
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(qxtest::ReadFile(dst), "notes\nFixCccMid\nFixMidWav\nFixWavBbb\n");
    auto a = Runs(box.Log("FixCccMid")), b = Runs(box.Log("FixMidWav")), c = Runs(box.Log("FixWavBbb"));
    ASSERT_EQ(a.size() + b.size() + c.size(), 3u);
    EXPECT_EQ(fs::path(a[0].second).extension(), ".MID");
    EXPECT_EQ(fs::path(b[0].second).extension(), ".WAV");
    EXPECT_EQ(a[0].second, b[0].first);
    EXPECT_EQ(b[0].second, c[0].first);
    EXPECT_NE(a[0].second, b[0].second);
    EXPECT_EQ(TempLeftovers(), std::vector<std::string> {});

    // Without a terminal: one line per 10 %, the steps in order.
    std::vector<std::string> lines = Lines(r.out);
    auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(text, 0) == 0)
                return static_cast<int>(i);
        }
        return -1;
    };
    EXPECT_GE(at("step 1 of 3: FixCccMid"), 0) << r.out;
    EXPECT_LT(at("step 1 of 3: done"), at("step 2 of 3: FixMidWav"));
    EXPECT_LT(at("step 2 of 3: 10%"), at("step 2 of 3: 90%"));
    EXPECT_LT(at("step 2 of 3: done"), at("step 3 of 3: FixWavBbb"));
    EXPECT_GE(at("step 3 of 3: done"), 0);
    int percentLines = 0;
    for (const std::string& l : lines)
        percentLines += l.rfind("step 2 of 3: ", 0) == 0 && l.back() == '%' ? 1 : 0;
    EXPECT_EQ(percentLines, 9); // 10 % to 90 %; 0 and 99 add none
}

TEST(RunnerTest, OnATerminalEachStepHasABarAndAPlugInHoldingAt90ShowsNoEstimate)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n"), dst = box.Media("song.bbb");
    box.SetControl("FixAaaWav", "progress=0,45\nsleep=20\n");
    // Counts up in steps of 9, then holds at 90 while it finishes.
    box.SetControl("FixWavBbb", "progress=0,9,18,27,36,45,54,63,72,81,90,90,90,90,90\nsleep=20\n");
    Result r = box.RunOnTerminal({"convert", src, dst});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* text :
        {"step 1 of 2  FixAaaWav", " 45%", "step 2 of 2  FixWavBbb", " 81%", "90%+", "<=>", "done", "\033[K"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
    EXPECT_LT(r.out.find("step 1 of 2"), r.out.find("step 2 of 2"));
    EXPECT_EQ(qxtest::ReadFile(dst), "audio\nFixAaaWav\nFixWavBbb\n");
}

TEST(RunnerTest, AFailureInStepOneStopsTheRouteWithTheCodesStatus)
{
    struct Row {
        int nResult; // of the ripper-kind first step
        int nStatus;
        const char* pszText;
    };
    const Row rows[] = {
        {-2, 7, "the disc's table of contents cannot be read"},
        {-3, 8, "the destination cannot be written or the track cannot be read"},
        {-4, 6, "the conversion failed"},
        {1, 130, "stopped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nResult);
        Sandbox box(kAll);
        std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n"), dst = box.Media("song.bbb");
        box.SetControl("FixAaaWav", "result=" + std::to_string(row.nResult) + "\n");
        Result r = box.Run({"convert", src, dst});
        EXPECT_EQ(r.status, row.nStatus);
        EXPECT_NE(r.err.find(row.pszText), std::string::npos) << r.err;
        EXPECT_FALSE(qxtest::FileExists(box.Control("FixWavBbb") + ".log")); // step 2 never ran
        EXPECT_FALSE(qxtest::FileExists(dst));
        EXPECT_EQ(TempLeftovers(), std::vector<std::string> {}); // the fixture left its partial file
        fs::remove_all(qxtest::TestRoot() + "/app");
        fs::remove_all(qxtest::TestRoot() + "/control");
    }
}

TEST(RunnerTest, CtrlCDuringStepTwoStopsAndRemovesThePartialDestination)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n"), dst = box.Media("song.bbb");
    // Step 2 writes part of the destination, then waits; it leaves the part behind.
    box.SetControl("FixWavBbb", "progress=10\nwait=stop\nkeep=1\n");
    pid_t pid = box.Start({"convert", src, dst});
    ASSERT_TRUE(box.WaitStarted("FixWavBbb"));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    Result r = box.Wait(pid);
    EXPECT_EQ(r.status, 130);
    EXPECT_NE(r.err.find("the conversion was stopped"), std::string::npos) << r.err;
    EXPECT_FALSE(qxtest::FileExists(dst));
    EXPECT_EQ(TempLeftovers(), std::vector<std::string> {});
}

TEST(RunnerTest, APlugInDisabledWhileAConversionRunsStaysDisabledWhenItEnds)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n"), dst = box.Media("song.wav");
    // The conversion holds its manager, which read the list first, until it is stopped.
    box.SetControl("FixAaaWav", "wait=stop\n");
    pid_t pid = box.Start({"convert", src, dst});
    ASSERT_TRUE(box.WaitStarted("FixAaaWav"));
    Result disabled = box.Run({"disable", "FixCccMid"});
    ASSERT_EQ(disabled.status, 0) << disabled.err;
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(box.Wait(pid).status, 130);

    Result list = box.Run({"plugins", "--json"});
    EXPECT_NE(list.out.find("FixCccMid.so\",\"enabled\":false"), std::string::npos) << list.out;
}

TEST(RunnerTest, ASecondCtrlCAbandonsAPlugInThatDoesNotStop)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n"), dst = box.Media("song.bbb");
    box.SetControl("FixWavBbb", "progress=10\nwait=ignore\n");
    pid_t pid = box.Start({"convert", src, dst});
    ASSERT_TRUE(box.WaitStarted("FixWavBbb"));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    // The first one is noticed ("stopping...") before the second is sent.
    for (int i = 0; i < 6000 && qxtest::ReadFile(box.Control("stdout")).find("stopping") == std::string::npos; ++i)
        usleep(10000);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    Result r = box.Wait(pid);
    EXPECT_EQ(r.status, 130);
    EXPECT_NE(r.err.find("abandoned"), std::string::npos) << r.err;
    EXPECT_FALSE(qxtest::FileExists(dst));
    EXPECT_EQ(TempLeftovers(), std::vector<std::string> {});
}

TEST(RunnerTest, AStopIsHonouredWhenThePlugInIsStuckInARead)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n"), dst = box.Media("song.bbb");
    // Step 2 opens a pipe nobody writes: it never sees the stop flag.
    std::string fifo = box.Media("stuck");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    box.SetControl("FixWavBbb", "block=" + fifo + "\n");
    pid_t pid = box.Start({"convert", src, dst});
    // Once the plug-in has the pipe open, it is past every look at the flag
    // and waits in its read for this writer, which never writes.
    int writer = -1;
    for (int i = 0; i < 6000 && (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0; ++i)
        usleep(10000);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    Result r = box.Wait(pid);
    ::close(writer);
    EXPECT_EQ(r.status, 130);
    EXPECT_NE(r.err.find("FixWavBbb did not stop within 2 seconds"), std::string::npos) << r.err;
    EXPECT_EQ(StagedLeftovers(box), std::vector<std::string> {});
    EXPECT_FALSE(qxtest::FileExists(dst));
    EXPECT_EQ(TempLeftovers(), std::vector<std::string> {});
}

TEST(RunnerTest, APlugInThatReportsDoneWithoutWritingFails)
{
    const struct {
        const char* pszTitle; // the step that writes nothing
        const char* pszWrite;
        const char* pszText;
    } rows[] = {
        {"FixAaaWav", "0", "FixAaaWav reported the conversion done but wrote no file "},
        {"FixWavBbb", "0", "FixWavBbb reported the conversion done but wrote no file "},
        {"FixWavBbb", "empty", "FixWavBbb reported the conversion done but wrote nothing into "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.pszTitle) + " " + row.pszWrite);
        Sandbox box(kAll);
        std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n"), dst = box.Media("song.bbb");
        box.SetControl(row.pszTitle, std::string("write=") + row.pszWrite + "\n");
        Result r = box.Run({"convert", src, dst});
        EXPECT_EQ(r.status, 6);
        EXPECT_NE(r.err.find(row.pszText), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("converted"), std::string::npos) << r.out;
        EXPECT_FALSE(qxtest::FileExists(dst));
        EXPECT_EQ(StagedLeftovers(box), std::vector<std::string> {});
        EXPECT_EQ(TempLeftovers(), std::vector<std::string> {});
        fs::remove_all(qxtest::TestRoot() + "/app");
        fs::remove_all(qxtest::TestRoot() + "/control");
        fs::remove_all(qxtest::TestRoot() + "/media");
    }
}

// How many runs of a fixture's job have begun.
int Started(const Sandbox& box, const std::string& title)
{
    return static_cast<int>(Lines(qxtest::ReadFile(box.Control(title) + ".started")).size());
}

bool WaitStartedTimes(const Sandbox& box, const std::string& title, int n)
{
    for (int i = 0; i < 6000 && Started(box, title) < n; ++i)
        usleep(10000);
    return Started(box, title) >= n;
}

// Waits until n files are staged beside the destinations (a minute at most).
bool WaitStaged(const Sandbox& box, std::size_t n)
{
    for (int i = 0; i < 6000 && StagedLeftovers(box).size() < n; ++i)
        usleep(10000);
    return StagedLeftovers(box).size() >= n;
}

TEST(RunnerTest, AKilledRunLeavesNoFinalNameAndTheNextRunRemovesOnlyItsFiles)
{
    Sandbox box(kAll);
    std::string gate = box.Control("gate");
    box.SetControl("FixWavBbb", "gate=" + gate + "\n");
    // A lives until the gate opens; B is killed in the same step.
    std::string a = qxtest::WriteFile(box.Media("a.aaa"), "A\n"), b = qxtest::WriteFile(box.Media("b.aaa"), "B\n");
    pid_t live = box.Start({"convert", "--quiet", a, box.Media("a.bbb")});
    ASSERT_TRUE(WaitStartedTimes(box, "FixWavBbb", 1));
    ASSERT_TRUE(WaitStaged(box, 1));
    std::vector<std::string> liveStaged = StagedLeftovers(box), liveTemp = TempLeftovers();
    ASSERT_EQ(liveStaged.size(), 1u);
    ASSERT_EQ(liveTemp.size(), 2u); // the intermediate and the run's record

    // Sandbox::Start sends the output to files of its own; the killed run is spawned here.
    pid_t killed = -1;
    {
        std::vector<std::string> argv
            = {qxtest::TestRoot() + "/app/bin/quenlix", "convert", "--quiet", b, box.Media("b.bbb")};
        std::vector<char*> cargv;
        for (std::string& arg : argv)
            cargv.push_back(arg.data());
        cargv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&killed, cargv[0], nullptr, nullptr, cargv.data(), environ), 0);
    }
    ASSERT_TRUE(WaitStartedTimes(box, "FixWavBbb", 2));
    ASSERT_TRUE(WaitStaged(box, 2)); // the killed run's part of a file
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    int ws = 0;
    ASSERT_EQ(waitpid(killed, &ws, 0), killed);
    EXPECT_FALSE(qxtest::FileExists(box.Media("b.bbb"))); // its file is half written under another name
    EXPECT_EQ(StagedLeftovers(box).size(), 2u);
    EXPECT_EQ(TempLeftovers().size(), 4u);

    // The next run clears what the killed one left, and nothing of the live one.
    box.SetControl("FixWavBbb", "");
    std::string c = qxtest::WriteFile(box.Media("c.aaa"), "C\n");
    Result r = box.Run({"convert", c, box.Media("c.bbb")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StagedLeftovers(box), liveStaged);
    std::vector<std::string> temp = TempLeftovers();
    std::sort(temp.begin(), temp.end());
    std::sort(liveTemp.begin(), liveTemp.end());
    EXPECT_EQ(temp, liveTemp);

    // The live run's files were intact: it completes.
    qxtest::WriteFile(gate, "");
    Result rl = box.Wait(live);
    EXPECT_EQ(rl.status, 0) << rl.err;
    EXPECT_EQ(qxtest::ReadFile(box.Media("a.bbb")), "A\nFixAaaWav\nFixWavBbb\n");
    EXPECT_EQ(StagedLeftovers(box), std::vector<std::string> {});
    EXPECT_EQ(TempLeftovers(), std::vector<std::string> {});
}

TEST(RunnerTest, DestinationsThatMustNotBeWritten)
{
    Sandbox box(kAll);
    std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n");
    std::string existing = qxtest::WriteFile(box.Media("old.bbb"), "keep me\n");

    Result r = box.Run({"convert", src, existing});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(qxtest::ReadFile(existing), "keep me\n");

    // A path a plug-in cannot take whole is refused before anything runs.
    fs::create_directories(box.Media(std::string(200, 'd')));
    r = box.Run({"convert", src, box.Media(std::string(200, 'd') + "/" + std::string(100, 'e') + ".bbb")});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("too long"), std::string::npos) << r.err;

    // So is one whose folder is missing: the plug-in would only say it failed.
    r = box.Run({"convert", src, box.Media("no/such/song.bbb")});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;

    EXPECT_EQ(box.Run({"convert", src, src}).status, 4);
    EXPECT_EQ(box.Run({"convert", src, box.Media("../media/song.aaa")}).status, 4);
    EXPECT_EQ(qxtest::ReadFile(src), "audio\n");
    EXPECT_FALSE(qxtest::FileExists(box.Control("FixAaaWav") + ".log"));

    // A failure never touches a destination that was there before, even
    // when the plug-in had written part of its file.
    box.SetControl("FixWavBbb", "result=-1\nkeep=1\n");
    r = box.Run({"convert", "--overwrite", src, existing});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(qxtest::ReadFile(existing), "keep me\n");

    // Success replaces it whole, with its mode, and leaves nothing beside it.
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    box.SetControl("FixWavBbb", "");
    r = box.Run({"convert", "--overwrite", src, existing});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(qxtest::ReadFile(existing), "audio\nFixAaaWav\nFixWavBbb\n");
    struct stat st = {};
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    for (const auto& e : fs::directory_iterator(fs::path(existing).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".quenlix-"), std::string::npos) << e.path();
}

TEST(RunnerTest, ASourceThatCannotBeReadIsSaidBeforeAnythingRuns)
{
    Sandbox box(kAll);
    fs::create_directories(box.Media("folder.aaa"));
    // A pipe's or a device's read may never end: only regular files go in.
    ASSERT_EQ(::mkfifo(box.Media("pipe.aaa").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", box.Media("device.aaa"));
    const struct {
        std::string src;
        const char* pszText;
    } rows[] = {
        {box.Media("missing.aaa"), "No such file or directory"},
        {box.Media("folder.aaa"), "is a folder"},
        {box.Media("pipe.aaa"), "is a named pipe, not a regular file"},
        {box.Media("device.aaa"), "is a character device, not a regular file"},
    };
    for (const auto& row : rows) {
        Result r = box.Run({"convert", row.src, box.Media("out.bbb")});
        EXPECT_EQ(r.status, 1) << row.src;
        EXPECT_NE(r.err.find(row.pszText), std::string::npos) << r.err;
    }
    EXPECT_FALSE(qxtest::FileExists(box.Control("FixAaaWav") + ".log"));
    EXPECT_FALSE(qxtest::FileExists(box.Media("out.bbb")));
}

TEST(RunnerTest, NoRouteAndSameFormat)
{
    Sandbox box({"FixAaaWav"});
    std::string src = qxtest::WriteFile(box.Media("song.aaa"), "audio\n");
    Result r = box.Run({"convert", src, box.Media("song.bbb")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("AAA"), std::string::npos) << r.err;
    r = box.Run({"convert", src, box.Media("copy.AAA")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("same format"), std::string::npos) << r.err;
    EXPECT_EQ(box.Run({"convert", src}).status, 2);
    EXPECT_FALSE(qxtest::FileExists(box.Control("FixAaaWav") + ".log"));
}

TEST(RunnerTest, BatchGoesOnPastAFailedFileAndSumsUp)
{
    Sandbox box(kAll);
    std::string a = qxtest::WriteFile(box.Media("a.aaa"), "A\n");
    std::string z = qxtest::WriteFile(box.Media("z.zzz"), "Z\n");
    std::string c = qxtest::WriteFile(box.Media("c.ccc"), "C\n");
    Result r = box.Run({"convert", "--to", "bbb", a, z, c});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(qxtest::ReadFile(box.Media("a.bbb")), "A\nFixAaaWav\nFixWavBbb\n");
    EXPECT_EQ(qxtest::ReadFile(box.Media("c.bbb")), "C\nFixCccMid\nFixMidWav\nFixWavBbb\n");
    EXPECT_FALSE(qxtest::FileExists(box.Media("z.bbb")));
    EXPECT_NE(r.err.find("converted 2 of 3 files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not converted: " + z), std::string::npos) << r.err;

    r = box.Run({"convert", "--to", ".bbb", a}); // a.bbb exists now
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(box.Run({"convert", "--overwrite", "--to", ".bbb", a}).status, 0);
}

TEST(RunnerTest, HelpDocumentsEveryExitStatus)
{
    Sandbox box({});
    Result r = box.Run({"convert", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* status : {"0  ", "3  ", "4  ", "5  ", "6  ", "7  ", "8  ", "9  ", "130  "})
        EXPECT_NE(r.out.find(status), std::string::npos) << status;
}

} // namespace
