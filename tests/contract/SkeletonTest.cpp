// The skeleton through real fixture plug-ins: real threads, a real window on
// the test's thread and the layer's message queues.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PlugInHost.h"
#include "PlugInInterface.h"
#include "TempPrefix.h"
#include "mfc/module.h"
#include "win32/kernel32.h"
#include "win32/testhooks.h"
#include "win32/user32.h"

QX_MODULE("skeleton_test", nullptr)

namespace {

using qxtest::Notice;
using qxtest::NotifyWindow;

// The fixture libraries stay loaded for the whole test process: a worker may
// still be inside one just after its final notification.
struct Fixture {
    // The title serves as the library's file name without ".so", as the name the plug-in must
    // report, and as the stem of the files exchanged in the fixture folder, such as FixAaaWav.ctl
    // and FixAaaWav.log.
    const char* title;
    bool bRipper; // the ripper's choices, else the graph plug-ins'
    bool bAbout;
};
const Fixture kRipper = {"FixAaaWav", true, true};
const Fixture kGraph = {"FixWavBbb", false, true};
const Fixture kNoAbout = {"FixCccMid", false, false};

std::string LibraryPath(const Fixture& f) { return std::string(QX_SKELETON_FIXTURES) + "/" + f.title + ".so"; }

// gtest's fatal assertions compile only in functions that return void, so a failed load is
// recorded here and the caller must check the pointer itself. The step through void (*)() converts
// between unrelated function types without a compiler warning.
PFN_GETZUVOINTERFACE GetEntry(const Fixture& f)
{
    HMODULE hModule = LoadLibraryA(LibraryPath(f).c_str());
    EXPECT_NE(hModule, nullptr) << LibraryPath(f);
    return reinterpret_cast<PFN_GETZUVOINTERFACE>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, GETZUVOINTERFACE_NAME)));
}

PlugInInterface Load(const Fixture& f)
{
    PlugInInterface pi;
    EXPECT_NE(qxtest::LoadPlugIn(LibraryPath(f), &pi), nullptr) << LibraryPath(f);
    return pi;
}

// The line a job is expected to log: source, tab, destination, tab, then the COM state, for
// example "a.aaa\tb.wav\tcom=0\n" for the ripper. Tests compare it with the whole log file, so a
// second job's line would make them fail as well.
std::string LogLine(const Fixture& f, const std::string& src, const std::string& dst)
{
    return src + "\t" + dst + (f.bRipper ? "\tcom=0\n" : "\tcom=1\n");
}

class SkeletonTest : public ::testing::Test {
protected:
    // The folder must be in the environment before a test converts, because the control, log and
    // marker files are looked up there under the plug-in's title. SetUp writes only the source
    // file; the destination is just a path, so its presence later can tell whether a job wrote it.
    void SetUp() override
    {
        m_dir = qxtest::MakeDir("fixture");
        setenv("QX_FIXTURE_DIR", m_dir.c_str(), 1);
        m_src = qxtest::WriteFile(qxtest::MakeDir("media") + "/in.aaa", "source bytes\n");
        m_dst = qxtest::TestRoot() + "/media/out.wav";
    }
    void Control(const Fixture& f, const std::string& text) { qxtest::WriteFile(FixtureFile(f, ".ctl"), text); }
    std::string FixtureFile(const Fixture& f, const char* suffix) { return m_dir + "/" + f.title + suffix; }
    std::string Log(const Fixture& f) { return qxtest::ReadFile(FixtureFile(f, ".log")); }

    // Convert with this test's window; the stop flag is m_nStop.
    int Convert(const PlugInInterface& pi, NotifyWindow& wnd, const std::string& src, const std::string& dst)
    {
        // The request and the strings it points to last only for the Convert call, while the
        // worker may run on after it. The paths must therefore be copied by the plug-in. The stop
        // flag is shared by address and is a fixture member, so a test that started a job should
        // wait for the final notification before it ends.
        ConvertRequest req {src.c_str(), dst.c_str(), wnd.Handle(), &m_nStop};
        return pi.Convert(&req);
    }
    int Convert(const PlugInInterface& pi, NotifyWindow& wnd) { return Convert(pi, wnd, m_src, m_dst); }

    std::string m_dir, m_src, m_dst;
    // Written on the test's side while the job's thread may be reading it. Only the value 1 asks
    // for a stop.
    int m_nStop = 0;
};

TEST_F(SkeletonTest, OnlyGetZUVOInterfaceIsExported)
{
    for (const Fixture& f : {kRipper, kGraph}) {
        std::string out = qxtest::TestRoot() + "/exports.txt";
        ASSERT_EQ(qxtest::Run("nm -D --defined-only '" + LibraryPath(f) + "' > '" + out + "'"), 0);
        std::string text = qxtest::ReadFile(out);
        std::vector<std::string> names;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            // The symbol is what follows the last space: "0000000000001139 T GetZUVOInterface"
            // yields "GetZUVOInterface". In a line without a space rfind gives npos, npos + 1
            // wraps to 0, and the whole line is taken.
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            // Reserved names (_init, _fini, __bss_start, ...) belong to the toolchain.
            std::string name = line.substr(line.rfind(' ') + 1);
            if (!name.empty() && name[0] != '_')
                names.push_back(name);
        }
        EXPECT_EQ(names, std::vector<std::string> {"GetZUVOInterface"}) << f.title << ":\n" << text;
    }
}

TEST_F(SkeletonTest, GetZUVOInterfaceWritesEveryFieldOfAStaleRecordAndIgnoresNull)
{
    for (const Fixture& f : {kRipper, kGraph, kNoAbout}) {
        SCOPED_TRACE(f.title);
        PFN_GETZUVOINTERFACE get = GetEntry(f);
        ASSERT_NE(get, nullptr);
        get(nullptr); // nothing to write, nothing to fail

        PlugInInterface pi;
        // The pattern makes every pointer non-null and the version wrong beforehand. A plug-in
        // that merely skipped About or Reserved, relying on a zeroed record, would fail the null
        // checks below.
        std::memset(&pi, 0xA5, sizeof pi);
        get(&pi);
        EXPECT_EQ(pi.nVersion, 1);
        ASSERT_NE(pi.GetFormatPairs, nullptr);
        ASSERT_NE(pi.GetDescription, nullptr);
        ASSERT_NE(pi.GetName, nullptr);
        EXPECT_STREQ(pi.GetName(), f.title);
        EXPECT_EQ(std::string(pi.GetDescription()), std::string("Fixture ") + f.title);
        EXPECT_NE(pi.Config, nullptr);
        EXPECT_EQ(pi.About != nullptr, f.bAbout);
        EXPECT_EQ(pi.Reserved, nullptr);
        EXPECT_NE(pi.Convert, nullptr);
    }
    EXPECT_STREQ(Load(kRipper).GetFormatPairs(), "aaa:wav");
}

TEST_F(SkeletonTest, EntriesRunInThePlugInsModuleStateAndRestoreTheCallers)
{
    PlugInInterface pi = Load(kGraph);
    // The state is compared after each entry separately, so a failure tells which of the two did
    // not put it back. The files read at the end show that both entries really ran.
    AFX_MODULE_STATE* pBefore = AfxGetModuleState();
    pi.Config(nullptr);
    EXPECT_EQ(AfxGetModuleState(), pBefore);
    pi.About(nullptr);
    EXPECT_EQ(AfxGetModuleState(), pBefore);
    EXPECT_EQ(qxtest::ReadFile(FixtureFile(kGraph, ".config")), "FixWavBbb\n");
    EXPECT_EQ(qxtest::ReadFile(FixtureFile(kGraph, ".about")), "FixWavBbb\n");
}

TEST_F(SkeletonTest, EveryJobResultEndsInExactlyOneFinalNotification)
{
    struct Row {
        int nResult;
        WPARAM nKind;
        LPARAM nRipperCode;
        LPARAM nGraphCode;
    };
    // The ripper tells some failures apart: -2 means no table of contents, and -3 and -5 are file
    // errors. The graph plug-ins report every negative result as FAIL_GENERAL. For both, 1 means
    // stopped, and an unknown positive result such as 2 still counts as a failure, not as success.
    const Row rows[] = {
        {0, NOTIFY_DONE, 0, 0},
        {1, NOTIFY_FAILED, FAIL_STOPPED, FAIL_STOPPED},
        {-1, NOTIFY_FAILED, FAIL_GENERAL, FAIL_GENERAL},
        {-2, NOTIFY_FAILED, FAIL_NO_TOC, FAIL_GENERAL},
        {-3, NOTIFY_FAILED, FAIL_FILE_IO, FAIL_GENERAL},
        {-4, NOTIFY_FAILED, FAIL_GENERAL, FAIL_GENERAL},
        {-5, NOTIFY_FAILED, FAIL_FILE_IO, FAIL_GENERAL},
        {-6, NOTIFY_FAILED, FAIL_GENERAL, FAIL_GENERAL},
        {2, NOTIFY_FAILED, FAIL_GENERAL, FAIL_GENERAL},
    };
    for (const Fixture& f : {kRipper, kGraph}) {
        PlugInInterface pi = Load(f);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(f.title) + " result " + std::to_string(row.nResult));
            Control(f, "progress=10,40\nresult=" + std::to_string(row.nResult) + "\n");
            // A new window for each row keeps the notifications of one conversion out of the
            // counts of the next.
            NotifyWindow wnd;
            ASSERT_EQ(Convert(pi, wnd), 1);
            ASSERT_TRUE(wnd.WaitFinal());
            // WaitFinal returns at the first final notification. Settling afterwards gives a
            // duplicate final or a late progress message the chance to arrive and spoil the three
            // checks that follow.
            wnd.Settle();
            EXPECT_EQ(wnd.FinalCount(), 1);
            EXPECT_TRUE(wnd.FinalIsLast());
            EXPECT_EQ(wnd.Progress(), (std::vector<LPARAM> {10, 40}));
            EXPECT_EQ(wnd.Final().kind, row.nKind);
            EXPECT_EQ(wnd.Final().value, f.bRipper ? row.nRipperCode : row.nGraphCode);
            EXPECT_FALSE(wnd.Final().sent); // the final one is always posted
        }
        // The ripper's worker runs without COM, the graph plug-ins' with it.
        std::string log = Log(f);
        // The first search proves that jobs were logged with the expected COM state, the second
        // that no row of the table ran with the other one.
        EXPECT_NE(log.find(f.bRipper ? "com=0" : "com=1"), std::string::npos) << log;
        EXPECT_EQ(log.find(f.bRipper ? "com=1" : "com=0"), std::string::npos) << log;
    }
}

TEST_F(SkeletonTest, TheStopFlagEndsTheConversionWithFailStopped)
{
    for (const Fixture& f : {kRipper, kGraph}) {
        SCOPED_TRACE(f.title);
        PlugInInterface pi = Load(f);
        {
            // Already set when Convert is called: nothing is written.
            m_nStop = 1;
            NotifyWindow wnd;
            ASSERT_EQ(Convert(pi, wnd), 1);
            ASSERT_TRUE(wnd.WaitFinal());
            wnd.Settle();
            EXPECT_EQ(wnd.FinalCount(), 1);
            EXPECT_EQ(wnd.Final().kind, static_cast<WPARAM>(NOTIFY_FAILED));
            EXPECT_EQ(wnd.Final().value, FAIL_STOPPED);
            EXPECT_FALSE(qxtest::FileExists(m_dst));
        }
        {
            // Set while the job runs; other values than 1 do not stop it.
            m_nStop = 2;
            Control(f, "progress=5\nwait=stop\n");
            NotifyWindow wnd;
            // This has to be armed before Convert, since the progress message may come as soon as
            // the worker starts. The job holds at wait=stop until the flag becomes 1, so without
            // the progress=5 notice nothing would release it.
            wnd.StopAtProgress(&m_nStop);
            ASSERT_EQ(Convert(pi, wnd), 1);
            ASSERT_TRUE(wnd.WaitFinal());
            wnd.Settle();
            EXPECT_EQ(wnd.FinalCount(), 1);
            EXPECT_EQ(wnd.Final().value, FAIL_STOPPED);
            EXPECT_FALSE(qxtest::FileExists(m_dst));
        }
        m_nStop = 0;
    }
}

TEST_F(SkeletonTest, SentProgressIsDispatchedWhileTheHostWaits)
{
    PlugInInterface pi = Load(kRipper);
    // With send=1 the worker sends its progress and is blocked until the window has handled each
    // message. The conversion can only finish if the waiting test thread keeps dispatching.
    // Without a result line the job ends in success.
    Control(kRipper, "progress=0,20,40,60,80,99\nsend=1\n");
    NotifyWindow wnd;
    ASSERT_EQ(Convert(pi, wnd), 1);
    ASSERT_TRUE(wnd.WaitFinal());
    wnd.Settle();
    EXPECT_EQ(wnd.Progress(), (std::vector<LPARAM> {0, 20, 40, 60, 80, 99}));
    // Checks both directions at once: each progress notice was sent, and the final one was posted
    // even though the job was told to send.
    for (const Notice& n : wnd.Received())
        EXPECT_EQ(n.sent, n.kind == NOTIFY_PROGRESS);
    EXPECT_EQ(wnd.Final().kind, static_cast<WPARAM>(NOTIFY_DONE));
    EXPECT_EQ(qxtest::ReadFile(m_dst), "source bytes\nFixAaaWav\n");
}

TEST_F(SkeletonTest, AThreadThatCannotStartIsReportedByTheRipperOnly)
{
    for (const Fixture& f : {kRipper, kGraph}) {
        SCOPED_TRACE(f.title);
        PlugInInterface pi = Load(f);
        NotifyWindow wnd;
        // The failure is switched on just around this one call and off again right after it,
        // because the second conversion below needs a thread that starts.
        QxTestFailThreadStarts(1);
        EXPECT_EQ(Convert(pi, wnd), 0);
        QxTestFailThreadStarts(0);
        wnd.Settle();
        // Both kinds return 0, but the ripper also notifies the window with FAIL_GENERAL. A host
        // that waits for a message after a 0 would wait in vain with a graph plug-in.
        if (f.bRipper) {
            ASSERT_EQ(wnd.Received().size(), 1u);
            EXPECT_EQ(wnd.Final().kind, static_cast<WPARAM>(NOTIFY_FAILED));
            EXPECT_EQ(wnd.Final().value, FAIL_GENERAL);
        } else {
            EXPECT_TRUE(wnd.Received().empty());
        }
        // This has to be checked before the next conversion, which does run the job.
        EXPECT_FALSE(qxtest::FileExists(FixtureFile(f, ".started")));

        // The library is not left busy: the next conversion runs.
        NotifyWindow next;
        ASSERT_EQ(Convert(pi, next), 1);
        ASSERT_TRUE(next.WaitFinal());
        EXPECT_EQ(next.Final().kind, static_cast<WPARAM>(NOTIFY_DONE));
    }
}

TEST_F(SkeletonTest, APathThatDoesNotFitIsRefusedNeverCut)
{
    // 259 characters fit the block; 260 do not.
    std::string folder = qxtest::MakeDir("long");
    // Pads the file name so that the whole path has n characters. If folder and slash take 20,
    // then 259 - 20 - 4 = 235 letters are added, and ".aaa" completes 259. n must be at least the
    // folder, slash and extension together, or the unsigned subtraction wraps.
    auto pathOfLength = [&](std::size_t n) {
        std::string p = folder + "/";
        p += std::string(n - p.size() - 4, 'x');
        return p + ".aaa";
    };
    std::string fits = pathOfLength(259), tooLong = pathOfLength(260);
    ASSERT_EQ(fits.size(), 259u);
    ASSERT_EQ(tooLong.size(), 260u);

    for (const Fixture& f : {kRipper, kGraph}) {
        SCOPED_TRACE(f.title);
        PlugInInterface pi = Load(f);
        // Each path is tried alone with a valid partner, so a length check missing for either one
        // shows up.
        for (bool bSource : {true, false}) {
            NotifyWindow wnd;
            EXPECT_EQ(bSource ? Convert(pi, wnd, tooLong, m_dst) : Convert(pi, wnd, m_src, tooLong), 0);
            wnd.Settle();
            if (f.bRipper) {
                ASSERT_EQ(wnd.Received().size(), 1u);
                EXPECT_EQ(wnd.Final().value, FAIL_GENERAL);
            } else {
                EXPECT_TRUE(wnd.Received().empty());
            }
        }
        EXPECT_FALSE(qxtest::FileExists(FixtureFile(f, ".started")));

        NotifyWindow wnd;
        ASSERT_EQ(Convert(pi, wnd, fits, m_dst), 1);
        ASSERT_TRUE(wnd.WaitFinal());
        // Nothing creates the long source file, so the outcome of the job is not checked. The log
        // line is the proof that all 259 characters reached the worker.
        EXPECT_EQ(Log(f), LogLine(f, fits, m_dst));
    }
}

TEST_F(SkeletonTest, ASecondConvertWhileOneRunsLeavesTheRunningOneAlone)
{
    for (const Fixture& f : {kRipper, kGraph}) {
        SCOPED_TRACE(f.title);
        PlugInInterface pi = Load(f);
        // The first job holds until the stop flag is set, which guarantees that the second call
        // finds it still running.
        Control(f, "progress=1\nwait=stop\n");
        NotifyWindow first, second;
        ASSERT_EQ(Convert(pi, first), 1);
        std::string otherDst = qxtest::TestRoot() + "/media/other.wav";
        EXPECT_EQ(Convert(pi, second, m_src, otherDst), 0);
        second.Settle();
        // The refusal goes to the second caller's own window, and only from the ripper. The first
        // window must not take it for the end of its conversion.
        EXPECT_EQ(second.Received().size(), f.bRipper ? 1u : 0u);

        qxtest::SetStop(&m_nStop);
        ASSERT_TRUE(first.WaitFinal());
        first.Settle();
        EXPECT_EQ(first.FinalCount(), 1);
        EXPECT_EQ(first.Final().value, FAIL_STOPPED);
        EXPECT_EQ(Log(f), LogLine(f, m_src, m_dst)); // the block kept the first request
        EXPECT_FALSE(qxtest::FileExists(otherDst));
        // The flag is still 1 from ending the first job. Left so, the next plug-in's job would
        // stop at once instead of staying busy for the second call.
        m_nStop = 0;
    }
}

TEST_F(SkeletonTest, ANullRequestStartsNothing)
{
    for (const Fixture& f : {kRipper, kGraph})
        EXPECT_EQ(Load(f).Convert(nullptr), 0);
}

} // namespace
