// Streaming on real threads: stopping at any moment, the end of a run
// reported once, errors while streaming, and the graph's end while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Media.h"
#include "TempPrefix.h"
#include "WavGraph.h"
#include "dshow/testhooks.h"
#include "win32/platform.h"
#include "win32/testhooks.h"

using namespace dstest;
using namespace qxtest;
using Clock = std::chrono::steady_clock;

namespace {

// A minute of tone: a clock-paced run is still busy when a test stops or drops it after 200 or 300
// ms.
std::string LongMp3()
{
    return MakeMedia("long.mp3", "-f lavfi -i sine=f=440:r=44100:d=60 -ac 2 -c:a libmp3lame -b:a 128k");
}

std::string ShortMp3()
{
    return MakeMedia("short.mp3", "-f lavfi -i sine=f=440:r=44100:d=1 -ac 2 -c:a libmp3lame -b:a 128k");
}

class Streaming : public ::testing::Test {
protected:
    ComScope com;
    // Taken before the test body builds a graph and compared after the body's locals are gone, so
    // a reference that a test leaves behind shows up as a difference. com is declared first, so
    // COM is initialised for both counts.
    LONG baseline = QxDshowLiveObjects();
    void TearDown() override { EXPECT_EQ(QxDshowLiveObjects(), baseline); }

    struct Player {
        ComPtr<IGraphBuilder> graph;
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
    };
    // Leaves the graph as RenderFile built it, so the clock sets the pace, unlike the graph from
    // BuildWavGraph. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    static Player Play(const std::string& src)
    {
        Player p;
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                      reinterpret_cast<void**>(p.graph.GetAddressOf())),
            S_OK);
        EXPECT_EQ(p.graph->RenderFile(Wide(src).c_str(), nullptr), S_OK);
        p.graph.As(IID_IMediaControl, &p.control);
        p.graph.As(IID_IMediaEvent, &p.events);
        return p;
    }
    // Every event queued within `ms`.
    static std::vector<LONG> Drain(IMediaEvent* e, LONG ms)
    {
        std::vector<LONG> codes;
        LONG code;
        LONG_PTR a, b;
        // The timeout starts anew for each event, so the loop ends at the first gap of `ms`, not
        // `ms` after the call. With 0 it takes just what is already queued.
        while (SUCCEEDED(e->GetEvent(&code, &a, &b, ms))) {
            e->FreeEventParams(code, a, b);
            codes.push_back(code);
        }
        return codes;
    }
};

TEST_F(Streaming, StopInterruptsAPacedPlaybackAndJoinsItsThreads)
{
    Player p = Play(LongMp3());
    ASSERT_EQ(p.control->Run(), S_OK);
    // Gives the streaming time to get going, so that Stop has to interrupt it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = Clock::now();
    ASSERT_EQ(p.control->Stop(), S_OK);
    // The renderer was waiting on the clock for a minute of audio; Stop must not.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
    // State_Stopped is 0, so a start at -1 keeps a GetState that wrote nothing from passing the
    // check.
    OAFilterState s = -1;
    p.control->GetState(0, &s);
    EXPECT_EQ(s, State_Stopped);
    // An interrupted run must not report a completion, or anything else.
    EXPECT_TRUE(Drain(p.events.Get(), 0).empty());
}

TEST_F(Streaming, TheClockPacesPlaybackInRealTime)
{
    Player p = Play(ShortMp3());
    // Started before Run, so start-up can only lengthen the measured span. The floor of 900 ms
    // allows 100 ms less than the nominal second.
    auto t0 = Clock::now();
    ASSERT_EQ(p.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(p.events->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(900)); // one second of audio, played in real time
    p.control->Stop();
}

TEST_F(Streaming, EachRunEndsWithOneCompleteAndTheHandleTellsWhenEventsWait)
{
    std::string src = ShortMp3();
    std::string dst = qxtest::TempDir() + "/twice.wav";
    Conversion c = BuildWavGraph(src, dst);
    ASSERT_EQ(c.hr, S_OK);
    OAEVENT h = 0;
    ASSERT_EQ(c.events->GetEventHandle(&h), S_OK);
    HANDLE event = reinterpret_cast<HANDLE>(h);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    std::string first;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(c.control->Run(), S_OK);
        LONG code = 0;
        // The wait leaves EC_COMPLETE in the queue: the handle is still signalled after it and
        // Drain still finds the event.
        ASSERT_EQ(c.events->WaitForCompletion(30000, &code), S_OK);
        EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
        // The 200 ms of quiet would also catch a second completion that arrives late. With the
        // queue empty again, the handle must go back to unsignalled.
        EXPECT_EQ(Drain(c.events.Get(), 200), std::vector<LONG> {EC_COMPLETE}) << "run " << run;
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        ASSERT_EQ(c.control->Stop(), S_OK);
        std::string bytes = qxtest::ReadFile(dst);
        if (run == 0)
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << "a second run writes the same file again";
    }
    // Comparing the two runs alone would accept the same wrong output twice, so the samples are
    // also held against the reference.
    EXPECT_EQ(ParseWav(first).data, ReferencePcm(src));
}

TEST_F(Streaming, StopAtAnyMomentThenRunAgainGivesTheWholeFile)
{
    std::string src = LongMp3();
    std::string dst = qxtest::TempDir() + "/again.wav";
    Conversion c = BuildWavGraph(src, dst);
    ASSERT_EQ(c.hr, S_OK);
    // The same graph is reused for each round, from a stop right after Run to one 40 ms in, so
    // state left over by an interrupted run would spoil the full run that follows.
    for (int ms : {0, 1, 3, 10, 40}) {
        ASSERT_EQ(c.control->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ASSERT_EQ(c.control->Stop(), S_OK) << ms;
    }
    // Also after a run that completed with its events never read: its
    // completion must not end the next run.
    ASSERT_EQ(c.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(c.events->WaitForCompletion(30000, &code), S_OK);
    ASSERT_EQ(c.control->Stop(), S_OK);
    // If the unread completion were taken for this run's own, RunToEnd would return early and the
    // file would be short, which the comparison below would show.
    EXPECT_EQ(RunToEnd(c), EC_COMPLETE);
    EXPECT_TRUE(ParseWav(qxtest::ReadFile(dst)).data == ReferencePcm(src));
}

// A cut download plays as far as it goes, as in any player; the platform
// says that it ended early.
TEST_F(Streaming, ATruncatedFileCompletesWithAWarning)
{
    // faststart puts the index at the front of the file, so cutting the tail loses media data but
    // not the index needed to open it.
    std::string whole = MakeMedia("whole.mp4",
        "-f lavfi -i sine=f=440:r=44100:d=5 -f lavfi -i "
        "testsrc=s=160x120:r=25:d=5 -c:a aac -c:v mpeg4 -movflags +faststart");
    std::string bytes = qxtest::ReadFile(whole);
    std::string cut = qxtest::WriteFile(qxtest::TempDir() + "/cut.mp4", bytes.substr(0, bytes.size() * 2 / 3));
    Conversion c = BuildWavGraph(cut, qxtest::TempDir() + "/cut.wav");
    ASSERT_EQ(c.hr, S_OK);
    EXPECT_EQ(RunToEnd(c, 60), EC_COMPLETE);
    // Just a lower bound: the cut is at two thirds of the bytes, which is only roughly two thirds
    // of the five seconds.
    EXPECT_GT(ParseWav(qxtest::ReadFile(qxtest::TempDir() + "/cut.wav")).data.size(), 2u * 44100 * 2);
    char warning[512];
    // ASSERT, because the buffer is uninitialised and must not be read when no warning was stored.
    ASSERT_GT(QxTakeWarning(warning, sizeof warning), 0u);
    EXPECT_EQ(std::string(warning), cut + " ends early (the file is cut short); converted as far as it goes");
}

TEST_F(Streaming, AFullDiskAbortsWithAnError)
{
    if (!qxtest::FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // /dev/full opens normally and refuses each write for lack of space, so the graph builds and
    // the error comes up while streaming.
    Conversion c = BuildWavGraph(ShortMp3(), "/dev/full");
    ASSERT_EQ(c.hr, S_OK);
    EXPECT_EQ(RunToEnd(c, 60), EC_ERRORABORT);
}

TEST_F(Streaming, RunFailsWhenTheDestinationCannotBeCreated)
{
    Conversion c = BuildWavGraph(ShortMp3(), qxtest::TempDir() + "/no/such/folder/out.wav");
    // Building does not touch the destination; the missing folder is noticed by Run.
    ASSERT_EQ(c.hr, S_OK);
    EXPECT_EQ(c.control->Run(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    OAFilterState s = -1;
    c.control->GetState(0, &s);
    // A failed Run must not leave the graph half started.
    EXPECT_EQ(s, State_Stopped);
}

TEST_F(Streaming, RunFailsWhenNoStreamingThreadCanStart)
{
    std::string dst = qxtest::TempDir() + "/nothread.wav";
    Conversion c = BuildWavGraph(ShortMp3(), dst);
    ASSERT_EQ(c.hr, S_OK);
    QxTestFailThreadStarts(1);
    EXPECT_EQ(c.control->Run(), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    // Switched off before the retry below, which needs its threads. The check in between is an
    // EXPECT, so this line is reached even when it fails.
    QxTestFailThreadStarts(0);
    OAFilterState s = -1;
    c.control->GetState(0, &s);
    EXPECT_EQ(s, State_Stopped);
    EXPECT_EQ(RunToEnd(c), EC_COMPLETE); // and the graph is whole for the next try
}

TEST_F(Streaming, ReleasingARunningGraphStopsItAndFreesEverything)
{
    {
        // No Stop here: the end of the block releases the last pointers while the streaming
        // threads are at work, and TearDown then counts what is left.
        Player p = Play(LongMp3());
        ASSERT_EQ(p.control->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    {
        // Dropped straight after Run, without a sleep, so the release can fall into the start-up
        // of the streaming.
        Conversion c = BuildWavGraph(LongMp3(), qxtest::TempDir() + "/dropped.wav");
        ASSERT_EQ(c.hr, S_OK);
        ASSERT_EQ(c.control->Run(), S_OK);
    }
}

} // namespace
