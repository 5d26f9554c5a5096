// The conversion monitor against scripted graph events: how each ending
// decides the result and the fate of the destination.
#include "GraphMonitor.h"

#include <gtest/gtest.h>

#include <deque>

#include "TempPrefix.h"
#include "win32/kernel32.h"

namespace {

// A graph's control and event sides whose events come from a script; the
// event handle is a real layer event, signalled while events are queued.
class ScriptedGraph : public IMediaControl, public IMediaEvent {
public:
    explicit ScriptedGraph(std::deque<LONG> events)
        : m_events(std::move(events))
    {
        // The event is manual-reset, so a wait does not consume the signal. It starts signalled
        // only if the script holds events and stays so until GetEvent takes the last one.
        m_hEvent = CreateEventA(nullptr, TRUE, !m_events.empty(), nullptr);
    }
    ~ScriptedGraph() { CloseHandle(m_hEvent); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so the reference count is a constant and Release must
    // not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Run() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        // Counted so that a test can tell whether the monitor stopped the graph or left it
        // running.
        ++nStops;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* h) override
    {
        *h = reinterpret_cast<OAEVENT>(m_hEvent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG) override
    {
        // An empty queue answers with a failure code at once, whatever timeout was asked for,
        // which ends a loop that drains the events.
        if (m_events.empty())
            return E_ABORT;
        *code = m_events.front();
        *p1 = *p2 = 0;
        m_events.pop_front();
        // The handle is reset together with the last event. With two events queued, the first call
        // leaves it signalled and the second resets it; otherwise a later wait would return at
        // once with nothing to fetch.
        if (m_events.empty())
            ResetEvent(m_hEvent);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    int nStops = 0;

private:
    std::deque<LONG> m_events;
    HANDLE m_hEvent;
};

constexpr LONG EC_PAUSED_CODE = 0x0E; // any event that is not an ending

// One scripted run: the events, the value of the stop flag and the completion action go in; the
// result, the fate of the file and the number of Stop calls are expected back.
struct Case {
    const char* name;
    std::deque<LONG> events;
    int nStopFlag;
    CompletionAction nOnComplete;
    int nResult;
    bool bFileKept;
    int nStops;
};

// The file survives only with result 0; -1 stands for an abort and 1 for the stop flag. An abort
// outweighs a completion whether it comes before or after it, and it stops the graph even under
// COMPLETION_LEAVES_GRAPH.
const Case kCases[] = {
    {"complete_stops_graph", {EC_COMPLETE}, 0, COMPLETION_STOPS_GRAPH, 0, true, 1},
    {"complete_leaves_graph", {EC_COMPLETE}, 0, COMPLETION_LEAVES_GRAPH, 0, true, 0},
    {"complete_stays_seen", {EC_COMPLETE, EC_PAUSED_CODE}, 0, COMPLETION_STOPS_GRAPH, 0, true, 1},
    {"abort_after_complete", {EC_COMPLETE, EC_ERRORABORT}, 0, COMPLETION_STOPS_GRAPH, -1, false, 1},
    {"error_abort", {EC_ERRORABORT}, 0, COMPLETION_STOPS_GRAPH, -1, false, 1},
    {"user_abort", {EC_USERABORT, EC_COMPLETE}, 0, COMPLETION_LEAVES_GRAPH, -1, false, 1},
    {"stop_flag", {EC_COMPLETE}, 1, COMPLETION_STOPS_GRAPH, 1, false, 1},
    {"other_flag_values_do_not_stop", {EC_COMPLETE}, 2, COMPLETION_STOPS_GRAPH, 0, true, 1},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Monitor : public ::testing::TestWithParam<Case> { };

TEST_P(Monitor, EndingDecidesResultAndDestination)
{
    const Case& c = GetParam();
    // The destination must exist beforehand, or its deletion could not be told from a file that
    // was not there.
    std::string dst = qxtest::WriteFile(qxtest::TestRoot() + "/out.wav", "RIFF partial");
    ScriptedGraph graph(c.events);
    CFile measure;
    ASSERT_TRUE(measure.Open(dst.c_str(), CFile::modeRead | CFile::shareDenyNone));
    int nStop = c.nStopFlag;
    // One object serves as both control and event side. The estimate is 0 here, so the outcome
    // rests on the events and the flag.
    int nResult = MonitorConversionGraph(&graph, &graph, measure, dst.c_str(), 0, nullptr, &nStop, c.nOnComplete);
    EXPECT_EQ(nResult, c.nResult);
    EXPECT_EQ(qxtest::FileExists(dst), c.bFileKept);
    EXPECT_EQ(graph.nStops, c.nStops);
    EXPECT_EQ(measure.m_hFile, CFile::hFileNull); // closed on return
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Monitor, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// The parameterized cases register as Endings/Monitor, so this plain test forms a separate suite.
TEST(Monitor, AnEstimateWithoutAMeasuringHandleFailsAndLeavesTheFile)
{
    std::string dst = qxtest::WriteFile(qxtest::TestRoot() + "/kept.wav", "RIFF partial");
    // With an empty script the event is not signalled, so the -1 has to come from the unopened
    // file and not from a graph event.
    ScriptedGraph graph({});
    CFile unopened;
    int nStop = 0;
    EXPECT_EQ(
        MonitorConversionGraph(&graph, &graph, unopened, dst.c_str(), 1000, nullptr, &nStop, COMPLETION_STOPS_GRAPH),
        -1);
    EXPECT_TRUE(qxtest::FileExists(dst));
    EXPECT_EQ(graph.nStops, 0); // the graph ends when it is released
}

} // namespace
