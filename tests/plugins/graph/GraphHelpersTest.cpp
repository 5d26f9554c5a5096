// The graph routines on shapes built from the tests' own filters.
#include "GraphHelpers.h"

#include <gtest/gtest.h>

#include "TestFilters.h"
#include "dshow/testhooks.h"

using graphtest::RemovalLog;
using graphtest::TestFilter;

// An ASSERT ends only the function it stands in, so a failure inside Link or SetUp does not by
// itself return from the caller. SUCCEEDED also accepts success codes other than S_OK; the tests
// compare with S_OK directly where the exact code matters.
#define ASSERT_OK(hr) ASSERT_TRUE(SUCCEEDED(hr))
#define EXPECT_OK(hr) EXPECT_TRUE(SUCCEEDED(hr))

namespace {

// Gives each test a filter graph of its own and one reference to every filter made by Add. The
// filters therefore outlive their removal from the graph and can still be asked about it.
class GraphHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        // The baseline is taken before the graph exists, so TearDown expects the graph and its
        // filters to be gone again.
        m_nLiveAtStart = QxDshowLiveObjects();
        ASSERT_OK(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(m_graph.GetAddressOf())));
        // The log is one static vector for the whole process, so names from an earlier test would
        // otherwise still be in it.
        RemovalLog().clear();
    }
    void TearDown() override
    {
        // Both kinds of reference must go before the live objects are counted, and COM may be
        // closed only after that.
        m_filters.clear();
        m_graph.Reset();
        // Every reference a routine handed out or took was released.
        EXPECT_EQ(QxDshowLiveObjects(), m_nLiveAtStart);
        CoUninitialize();
    }

    TestFilter* Add(const std::string& name, int nIn, int nOut, bool bAudio = false, bool bVideo = false)
    {
        ComPtr<TestFilter> f;
        // Create returns one reference and Attach takes it over without adding another. The
        // pointer returned below is borrowed from m_filters and stays valid until TearDown.
        f.Attach(TestFilter::Create(name, nIn, nOut, bAudio, bVideo));
        EXPECT_OK(m_graph->AddFilter(f.Get(), qx::dshow::Utf8ToUtf16(name).c_str()));
        m_filters.push_back(f);
        return f.Get();
    }
    void Link(TestFilter* from, int nOut, TestFilter* to, int nIn)
    {
        // With no media type given the pins settle one themselves: the output offers its single
        // type and the input accepts it.
        ASSERT_OK(m_graph->ConnectDirect(from->Output(nOut), to->Input(nIn), nullptr));
    }
    bool InGraph(TestFilter* f)
    {
        FILTER_INFO info {};
        f->QueryFilterInfo(&info);
        bool in = info.pGraph != nullptr;
        // QueryFilterInfo adds a reference to the graph it reports. Without this release the graph
        // could outlive TearDown's Reset.
        if (info.pGraph)
            info.pGraph->Release();
        return in;
    }

    LONG m_nLiveAtStart = 0;
    ComPtr<IGraphBuilder> m_graph;
    std::vector<ComPtr<TestFilter>> m_filters;
};

TEST_F(GraphHelpers, FindFreePinTakesTheFirstFreePinOfTheDirection)
{
    TestFilter* src = Add("src", 0, 2);
    TestFilter* sink = Add("sink", 1, 0);

    ComPtr<IPin> pin;
    ASSERT_EQ(FindFreePin(src, PINDIR_OUTPUT, pin.GetAddressOf()), S_OK);
    EXPECT_EQ(pin.Get(), src->Output(0));

    Link(src, 0, sink, 0);
    // The pin from the first call is released before its pointer is overwritten; plain
    // GetAddressOf would lose that reference.
    ASSERT_EQ(FindFreePin(src, PINDIR_OUTPUT, pin.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(pin.Get(), src->Output(1));

    // All inputs of the sink are connected: nothing, and the out-parameter is cleared.
    IPin* stale = src->Output(1);
    // The pointer starts out non-null so that clearing it can be seen. It holds no reference of
    // its own, so nothing leaks when it is overwritten.
    EXPECT_EQ(FindFreePin(sink, PINDIR_INPUT, &stale), E_FAIL);
    EXPECT_EQ(stale, nullptr);
    // A filter without pins of that direction.
    EXPECT_EQ(FindFreePin(sink, PINDIR_OUTPUT, &stale), E_FAIL);
}

// Builds src, dec, ren in a row and walks it both ways. Only the second input of dec is connected,
// so the search has to pass over a free pin to reach src.
TEST_F(GraphHelpers, FindAdjacentFilterFollowsTheFirstConnectedPin)
{
    TestFilter* src = Add("src", 0, 1);
    TestFilter* dec = Add("dec", 2, 1);
    TestFilter* ren = Add("ren", 1, 0, true);
    Link(src, 0, dec, 1); // the decoder's first input stays free
    Link(dec, 0, ren, 0);

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(FindAdjacentFilter(ren, PINDIR_INPUT, found.GetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(dec));
    ASSERT_EQ(FindAdjacentFilter(dec, PINDIR_INPUT, found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(src));
    ASSERT_EQ(FindAdjacentFilter(dec, PINDIR_OUTPUT, found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(ren));

    // Nothing connected that way: E_FAIL and the out-parameter untouched.
    IBaseFilter* untouched = reinterpret_cast<IBaseFilter*>(0x1);
    // The address 1 is only compared, so any write to the out-parameter would show. This differs
    // from FindFreePin, which sets it to null on failure.
    EXPECT_EQ(FindAdjacentFilter(src, PINDIR_INPUT, &untouched), E_FAIL);
    EXPECT_EQ(FindAdjacentFilter(ren, PINDIR_OUTPUT, &untouched), E_FAIL);
    EXPECT_EQ(untouched, reinterpret_cast<IBaseFilter*>(0x1));
    EXPECT_EQ(FindAdjacentFilter(nullptr, PINDIR_INPUT, &untouched), E_POINTER);
    EXPECT_EQ(FindAdjacentFilter(src, PINDIR_INPUT, nullptr), E_POINTER);
}

// The filter passed in stays in the graph and only what hangs below its outputs goes: from src,
// videodec, convert, videoren the last two are removed.
TEST_F(GraphHelpers, RemoveDownstreamFiltersRemovesTheChainDeepestFirst)
{
    TestFilter* src = Add("src", 0, 1);
    TestFilter* dec = Add("videodec", 1, 1);
    TestFilter* conv = Add("convert", 1, 1);
    TestFilter* ren = Add("videoren", 1, 0, false, true);
    Link(src, 0, dec, 0);
    Link(dec, 0, conv, 0);
    Link(conv, 0, ren, 0);

    RemoveDownstreamFilters(m_graph.Get(), dec);

    // TestFilter logs its name when it is told to leave the graph, so the vector gives the order
    // of removal, renderer first.
    EXPECT_EQ(RemovalLog(), (std::vector<std::string> {"videoren", "convert"}));
    EXPECT_TRUE(InGraph(dec));
    EXPECT_TRUE(InGraph(src));
    EXPECT_FALSE(InGraph(conv));
    EXPECT_FALSE(InGraph(ren));
    ComPtr<IPin> peer;
    EXPECT_TRUE(FAILED(dec->Output(0)->ConnectedTo(peer.GetAddressOf())));
    // The upstream connection is left alone.
    EXPECT_OK(dec->Input(0)->ConnectedTo(peer.ReleaseAndGetAddressOf()));

    // A filter with nothing below it: no change.
    RemovalLog().clear();
    // The first call finds no filter below dec; the other two pass a null graph and a null filter,
    // which must be harmless.
    RemoveDownstreamFilters(m_graph.Get(), dec);
    RemoveDownstreamFilters(nullptr, dec);
    RemoveDownstreamFilters(m_graph.Get(), nullptr);
    EXPECT_TRUE(RemovalLog().empty());
    EXPECT_TRUE(InGraph(dec));
}

// Both audio filters answer to IBasicAudio, and the one added first is expected. No filter here
// was created with the video flag, so the search for IVideoWindow fails.
TEST_F(GraphHelpers, FindFilterWithInterfaceFindsTheFirstRenderer)
{
    Add("src", 0, 2);
    TestFilter* first = Add("audio1", 1, 0, true);
    Add("audio2", 1, 0, true);

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(FindFilterWithInterface(m_graph.Get(), IID_IBasicAudio, found.GetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(first));

    IBaseFilter* untouched = nullptr;
    EXPECT_EQ(FindFilterWithInterface(m_graph.Get(), IID_IVideoWindow, &untouched), E_FAIL);
    EXPECT_EQ(untouched, nullptr);
}

TEST_F(GraphHelpers, AddGraphFilterAddsOnlyWhatItCouldCreate)
{
    // {6A1C33E0-5D62-4E0B-9C55-2F1B1C9B7AFF}: nobody registers this class.
    constexpr GUID kUnregistered = {0x6A1C33E0, 0x5D62, 0x4E0B, {0x9C, 0x55, 0x2F, 0x1B, 0x1C, 0x9B, 0x7A, 0xFF}};
    IBaseFilter* out = reinterpret_cast<IBaseFilter*>(0x1);
    // The out-parameter starts as a non-null marker to show that a failed creation resets it to
    // null.
    EXPECT_EQ(AddGraphFilter(m_graph.Get(), kUnregistered, nullptr, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(AddGraphFilter(nullptr, CLSID_FileWriter, nullptr, &out), E_POINTER);
    EXPECT_EQ(AddGraphFilter(m_graph.Get(), CLSID_FileWriter, nullptr, nullptr), E_POINTER);

    ComPtr<IEnumFilters> filters;
    ASSERT_OK(m_graph->EnumFilters(filters.GetAddressOf()));
    ComPtr<IBaseFilter> any;
    // An empty enumeration proves that none of the three failed calls above left a filter in the
    // graph.
    EXPECT_NE(filters->Next(1, any.GetAddressOf(), nullptr), S_OK);

    ComPtr<IBaseFilter> writer;
    ASSERT_OK(AddGraphFilter(m_graph.Get(), CLSID_FileWriter, nullptr, writer.GetAddressOf()));
    ComPtr<IFileSinkFilter> sink;
    EXPECT_OK(writer.As(IID_IFileSinkFilter, &sink));
}

TEST_F(GraphHelpers, DisableGraphClockRemovesTheClock)
{
    EXPECT_EQ(DisableGraphClock(nullptr), E_POINTER);
    ASSERT_OK(DisableGraphClock(m_graph.Get()));
    ComPtr<IMediaFilter> mf;
    ASSERT_OK(m_graph.As(IID_IMediaFilter, &mf));
    ComPtr<IReferenceClock> clock;
    // GetSyncSource hands back a null pointer when the graph has no clock.
    mf->GetSyncSource(clock.GetAddressOf());
    EXPECT_EQ(clock.Get(), nullptr);
}

} // namespace
