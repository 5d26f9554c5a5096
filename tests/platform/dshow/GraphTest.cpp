// Graph shapes with small filters of the tests' own: pin order, connections
// and their media types, removal, naming, intelligent connection and
// rendering, and the layer's live-object count.
#include <gtest/gtest.h>

#include "Media.h"
#include "WavGraph.h"
#include "dshow/testhooks.h"

using namespace dstest;
using namespace qxtest;
using qx::dshow::BaseFilter;
using qx::dshow::BaseInputPin;
using qx::dshow::BaseOutputPin;
using qx::dshow::BasePin;
using qx::dshow::MediaType;

namespace {

// Media types of the tests: one subtype per kind of data.
QX_DEFINE_GUID(SUBTYPE_Red, 0x1D8E1A01, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
QX_DEFINE_GUID(SUBTYPE_Blue, 0x1D8E1A01, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
// Not registered as a class: the tests build these filters with new, and the last test relies on
// CoCreateInstance refusing this id.
QX_DEFINE_GUID(CLSID_TestFilter, 0x1D8E1A01, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10);

MediaType TypeOf(const GUID& sub)
{
    MediaType mt;
    mt.majortype = MEDIATYPE_Stream;
    mt.subtype = sub;
    mt.formattype = FORMAT_None;
    return mt;
}

// Decides on the subtype alone; major type and format are not looked at. Samples are taken and
// dropped, as these tests check how graphs are built, not what flows through them.
class TestIn final : public BaseInputPin {
public:
    TestIn(BaseFilter* f, std::u16string name, GUID accepts)
        : BaseInputPin(f, std::move(name))
        , m_accepts(accepts)
    {
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
    {
        return mt.subtype == m_accepts ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT OnReceive(IMediaSample*) override { return S_OK; }

private:
    GUID m_accepts;
};

class TestOut final : public BaseOutputPin {
public:
    TestOut(BaseFilter* f, std::u16string name, GUID gives)
        : BaseOutputPin(f, std::move(name))
        , m_gives(gives)
    {
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
    {
        return mt.subtype == m_gives ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers a single type at position 0. The end of the list is a success code, not an error, so
    // a caller has to compare with S_OK; SUCCEEDED would take position 1 for another type.
    HRESULT GetMediaType(int position, MediaType* pmt) override
    {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *pmt = TypeOf(m_gives);
        return S_OK;
    }

private:
    GUID m_gives;
};

// Inputs accept one subtype each, outputs give one: "in:Red", "out:Blue".
class TestFilter final : public BaseFilter {
public:
    // Builds the pins in the order of the list, which is also their order in PinAt. Inputs and
    // outputs share one counter, so {In, Out} gives "in0" and "out1", not "out0". The number is a
    // single character, which limits a filter to ten pins with digit names.
    TestFilter(std::initializer_list<std::pair<bool, GUID>> pins)
        : BaseFilter(CLSID_TestFilter, u"Test")
    {
        int i = 0;
        for (auto& [input, sub] : pins) {
            std::u16string name = (input ? u"in" : u"out") + std::u16string(1, static_cast<char16_t>(u'0' + i++));
            if (input)
                m_pins.push_back(std::make_unique<TestIn>(this, name, sub));
            else
                m_pins.push_back(std::make_unique<TestOut>(this, name, sub));
        }
    }
    int PinCount() override { return static_cast<int>(m_pins.size()); }
    // Null tells the caller that there is no pin at this position.
    BasePin* PinAt(int n) override { return n < PinCount() ? m_pins[static_cast<size_t>(n)].get() : nullptr; }
    // For the tests: n must be the index of an existing pin. The pointer is borrowed, with no
    // reference added, and the filter owns the pin, so keep the filter alive while using it.
    IPin* Pin(int n) { return m_pins[static_cast<size_t>(n)].get(); }

private:
    std::vector<std::unique_ptr<BasePin>> m_pins;
};

// The flag is true for an input; TestFilter's constructor picks the pin class by it.
constexpr std::pair<bool, GUID> In(const GUID& g) { return {true, g}; }
constexpr std::pair<bool, GUID> Out(const GUID& g) { return {false, g}; }

// Attach takes over the reference the new filter starts with. Adding another one here would leave
// a reference that nobody releases, and the filter would outlive its test.
ComPtr<TestFilter> Make(std::initializer_list<std::pair<bool, GUID>> pins)
{
    ComPtr<TestFilter> f;
    f.Attach(new TestFilter(pins));
    return f;
}

ComPtr<IGraphBuilder> NewGraph()
{
    ComPtr<IGraphBuilder> g;
    // An ASSERT macro cannot be used in a function that returns a value, so a failure is only
    // recorded here and the test goes on.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                  reinterpret_cast<void**>(g.GetAddressOf())),
        S_OK);
    return g;
}

// The result code is dropped on purpose: for an unconnected pin the pointer stays empty, which the
// tests check as false. The returned pointer holds its own reference and gives it back at the end
// of the caller's statement.
ComPtr<IPin> PeerOf(IPin* p)
{
    ComPtr<IPin> peer;
    p->ConnectedTo(peer.GetAddressOf());
    return peer;
}

// The members are set up in the order of declaration, so the baseline is counted after com is
// built. TearDown runs when the locals of the test body are gone but com is still there; whatever
// a test has not released by then shows up as a difference from the baseline.
class Graph : public ::testing::Test {
protected:
    ComScope com;
    LONG baseline = QxDshowLiveObjects();
    void TearDown() override { EXPECT_EQ(QxDshowLiveObjects(), baseline) << "objects of the layer leaked"; }
};

TEST_F(Graph, PinsEnumerateInOrderAndConnectWithAgreedType)
{
    auto g = NewGraph();
    auto src = Make({Out(SUBTYPE_Red), Out(SUBTYPE_Red)});
    auto sink = Make({In(SUBTYPE_Blue), In(SUBTYPE_Red)});
    ASSERT_EQ(g->AddFilter(src.Get(), u"src"), S_OK);
    ASSERT_EQ(g->AddFilter(sink.Get(), u"sink"), S_OK);

    ComPtr<IEnumPins> e;
    ASSERT_EQ(src->EnumPins(e.GetAddressOf()), S_OK);
    IPin* pins[3] = {};
    ULONG got = 0;
    // Three are asked for and two exist, so the call hands out both and says S_FALSE.
    EXPECT_EQ(e->Next(3, pins, &got), S_FALSE);
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(pins[0], src->Pin(0));
    EXPECT_EQ(pins[1], src->Pin(1));
    // Next added a reference to each pin it handed out; without these calls the leak check in
    // TearDown would fail.
    pins[0]->Release();
    pins[1]->Release();

    // Three tries around the same output: the Blue input refuses Red, then the pins are passed in
    // the wrong order, then the Red input accepts. The failed tries must leave src's pin 0 free,
    // or the third could not succeed.
    EXPECT_EQ(g->ConnectDirect(src->Pin(0), sink->Pin(0), nullptr), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(g->ConnectDirect(sink->Pin(1), src->Pin(0), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(g->ConnectDirect(src->Pin(0), sink->Pin(1), nullptr), S_OK);
    EXPECT_EQ(PeerOf(src->Pin(0)).Get(), sink->Pin(1));
    EXPECT_EQ(PeerOf(sink->Pin(1)).Get(), src->Pin(0));
    ComPtr<IPin> none;
    EXPECT_EQ(src->Pin(1)->ConnectedTo(none.GetAddressOf()), VFW_E_NOT_CONNECTED);
    EXPECT_FALSE(none);

    AM_MEDIA_TYPE mt {};
    ASSERT_EQ(sink->Pin(1)->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(mt.subtype == SUBTYPE_Red);
    // The caller owns what ConnectionMediaType filled in and has to free it.
    FreeMediaType(mt);
    // src's pin 1 is still free; it is the input that is taken.
    EXPECT_EQ(g->ConnectDirect(src->Pin(1), sink->Pin(1), nullptr), VFW_E_ALREADY_CONNECTED);

    PIN_INFO info {};
    ASSERT_EQ(sink->Pin(1)->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(sink.Get()));
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_EQ(std::u16string(info.achName), u"in1");
    // QueryPinInfo hands out the filter with a reference added, which the caller must release.
    info.pFilter->Release();
}

TEST_F(Graph, RemovingAFilterDisconnectsBothSides)
{
    auto g = NewGraph();
    auto a = Make({Out(SUBTYPE_Red)});
    auto b = Make({In(SUBTYPE_Red), Out(SUBTYPE_Red)});
    auto c = Make({In(SUBTYPE_Red)});
    for (auto* f : {a.Get(), b.Get(), c.Get()})
        ASSERT_EQ(g->AddFilter(f, nullptr), S_OK);
    ASSERT_EQ(g->ConnectDirect(a->Pin(0), b->Pin(0), nullptr), S_OK);
    ASSERT_EQ(g->ConnectDirect(b->Pin(1), c->Pin(0), nullptr), S_OK);

    // b sits in the middle, so its removal has to undo two connections, four pin ends in all. The
    // local pointer keeps b alive, which is why its pins can still be asked afterwards.
    ASSERT_EQ(g->RemoveFilter(b.Get()), S_OK);
    EXPECT_FALSE(PeerOf(a->Pin(0)));
    EXPECT_FALSE(PeerOf(b->Pin(0)));
    EXPECT_FALSE(PeerOf(b->Pin(1)));
    EXPECT_FALSE(PeerOf(c->Pin(0)));
    EXPECT_EQ(FilterCount(g.Get()), 2);
    FILTER_INFO fi {};
    b->QueryFilterInfo(&fi);
    // A removed filter no longer names a graph, so there is no reference to release here.
    EXPECT_EQ(fi.pGraph, nullptr);
    EXPECT_EQ(g->RemoveFilter(b.Get()), VFW_E_NOT_FOUND);
}

TEST_F(Graph, NamesAreUniqueAndEnumerationKeepsTheOrderOfAdding)
{
    auto g = NewGraph();
    auto a = Make({});
    auto b = Make({});
    auto c = Make({});
    EXPECT_EQ(g->AddFilter(a.Get(), u"same"), S_OK);
    // A success code: the filter is added, but under a changed name, "same 0001". With no name
    // given, c gets the filter's own, "Test". Adding c a second time is an error, and the
    // enumeration below must show it just once.
    EXPECT_EQ(g->AddFilter(b.Get(), u"same"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(g->AddFilter(c.Get(), nullptr), S_OK);
    EXPECT_EQ(g->AddFilter(c.Get(), nullptr), VFW_E_DUPLICATE_NAME);
    EXPECT_EQ(FilterName(a.Get()), "same");
    EXPECT_EQ(FilterName(b.Get()), "same 0001");
    EXPECT_EQ(FilterName(c.Get()), "Test");

    ComPtr<IEnumFilters> e;
    ASSERT_EQ(g->EnumFilters(e.GetAddressOf()), S_OK);
    std::vector<IBaseFilter*> order;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        order.push_back(f);
        // Released at once, as the list only compares addresses; a, b and c keep the filters
        // alive.
        f->Release();
    }
    EXPECT_EQ(order, (std::vector<IBaseFilter*> {a.Get(), b.Get(), c.Get()}));
}

TEST_F(Graph, ConnectInsertsAConverterThatIsInTheGraph)
{
    auto g = NewGraph();
    auto src = Make({Out(SUBTYPE_Red)});
    auto conv = Make({In(SUBTYPE_Red), Out(SUBTYPE_Blue)});
    auto sink = Make({In(SUBTYPE_Blue)});
    for (auto* f : {src.Get(), sink.Get(), conv.Get()})
        ASSERT_EQ(g->AddFilter(f, nullptr), S_OK);
    // Red cannot go into a Blue input directly, so the route has to be src, conv, sink. The count
    // of 3 afterwards shows that no further filter was brought in.
    ASSERT_EQ(g->Connect(src->Pin(0), sink->Pin(0)), S_OK);
    EXPECT_EQ(PeerOf(src->Pin(0)).Get(), conv->Pin(0));
    EXPECT_EQ(PeerOf(conv->Pin(1)).Get(), sink->Pin(0));
    EXPECT_EQ(FilterCount(g.Get()), 3);
}

TEST_F(Graph, ConnectWithoutAnyRouteChangesNothing)
{
    auto g = NewGraph();
    auto src = Make({Out(SUBTYPE_Red)});
    auto sink = Make({In(SUBTYPE_Blue)});
    ASSERT_EQ(g->AddFilter(src.Get(), nullptr), S_OK);
    ASSERT_EQ(g->AddFilter(sink.Get(), nullptr), S_OK);
    EXPECT_EQ(g->Connect(src->Pin(0), sink->Pin(0)), VFW_E_CANNOT_CONNECT);
    EXPECT_FALSE(PeerOf(src->Pin(0)));
    EXPECT_EQ(FilterCount(g.Get()), 2); // trial filters were taken out again
}

TEST_F(Graph, RenderPrefersFiltersInTheGraphAndFollowsTheirOutputs)
{
    auto g = NewGraph();
    auto src = Make({Out(SUBTYPE_Red)});
    auto used = Make({In(SUBTYPE_Red)});
    auto free = Make({In(SUBTYPE_Red), Out(SUBTYPE_Blue)});
    auto end = Make({In(SUBTYPE_Blue)});
    ASSERT_EQ(g->AddFilter(src.Get(), nullptr), S_OK);
    ASSERT_EQ(g->AddFilter(used.Get(), nullptr), S_OK);
    ASSERT_EQ(g->AddFilter(free.Get(), nullptr), S_OK);
    ASSERT_EQ(g->AddFilter(end.Get(), nullptr), S_OK);
    auto other = Make({Out(SUBTYPE_Red)});
    ASSERT_EQ(g->AddFilter(other.Get(), nullptr), S_OK);
    // Takes the only input of "used" before rendering. Otherwise that filter could end the Red
    // stream by itself and the longer route would not be tested.
    ASSERT_EQ(g->ConnectDirect(other->Pin(0), used->Pin(0), nullptr), S_OK);

    // "used" has no free input left, so the stream goes through "free" into "end".
    ASSERT_EQ(g->Render(src->Pin(0)), S_OK);
    EXPECT_EQ(PeerOf(src->Pin(0)).Get(), free->Pin(0));
    EXPECT_EQ(PeerOf(free->Pin(1)).Get(), end->Pin(0));
    EXPECT_EQ(g->Render(src->Pin(0)), VFW_E_ALREADY_CONNECTED);
}

TEST_F(Graph, RenderOfAStreamNothingTakesFailsAndLeavesTheGraphAsItWas)
{
    auto g = NewGraph();
    auto src = Make({Out(SUBTYPE_Red), Out(SUBTYPE_Blue)});
    auto end = Make({In(SUBTYPE_Blue)});
    // Its input takes Red, but its output gives Red again and the only Red input in the graph is
    // its own. A try through it gets stuck after the first connection, which then has to be
    // undone.
    auto mid = Make({In(SUBTYPE_Red), Out(SUBTYPE_Red)}); // leads nowhere
    ASSERT_EQ(g->AddFilter(src.Get(), nullptr), S_OK);
    ASSERT_EQ(g->AddFilter(mid.Get(), nullptr), S_OK);
    EXPECT_EQ(g->Render(src->Pin(0)), VFW_E_CANNOT_RENDER);
    EXPECT_FALSE(PeerOf(src->Pin(0)));
    EXPECT_FALSE(PeerOf(mid->Pin(0)));
    EXPECT_EQ(FilterCount(g.Get()), 2);
    // Added only now, so that the Blue output can be rendered: the failed attempt must leave the
    // graph usable.
    ASSERT_EQ(g->AddFilter(end.Get(), nullptr), S_OK);
    EXPECT_EQ(g->Render(src->Pin(1)), S_OK);
}

TEST_F(Graph, ReleasingTheGraphReleasesConnectedFilters)
{
    LONG before;
    {
        auto g = NewGraph();
        auto a = Make({Out(SUBTYPE_Red)});
        auto b = Make({In(SUBTYPE_Red)});
        g->AddFilter(a.Get(), nullptr);
        g->AddFilter(b.Get(), nullptr);
        ASSERT_EQ(g->ConnectDirect(a->Pin(0), b->Pin(0), nullptr), S_OK);
        before = QxDshowLiveObjects();
        // Shows that the counter does rise with these objects; without this the comparison at the
        // end could pass with a counter that never moves.
        EXPECT_GT(before, baseline);
    }
    // Connected pins hold each other; the graph's end breaks that cycle.
    EXPECT_EQ(QxDshowLiveObjects(), baseline);
}

TEST_F(Graph, WavDestIsRegisteredOnlyWhileItsLibraryIsThere)
{
    auto g = NewGraph(); // loads the library
    // The filter is released when the lambda returns, so each call tests creation afresh and
    // leaves no object behind for the leak check.
    auto create = [] {
        ComPtr<IBaseFilter> f;
        return CoCreateInstance(
            CLSID_WavDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(f.GetAddressOf()));
    };
    EXPECT_EQ(create(), S_OK);
    QxDshowTestHideWavDest(TRUE);
    // EXPECT, not ASSERT: a failure here must not leave the test before the next line takes the
    // hiding back.
    EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
    QxDshowTestHideWavDest(FALSE);
    EXPECT_EQ(create(), S_OK);
}

TEST_F(Graph, ClassesOfTheFrameworkAreCreatedByTheirIds)
{
    for (const GUID* id : {&CLSID_AsyncReader, &CLSID_FileWriter, &CLSID_QxMediaSplitter, &CLSID_QxAudioDecoder,
             &CLSID_QxVideoDecoder, &CLSID_QxAudioRenderer, &CLSID_QxVideoRenderer}) {
        ComPtr<IBaseFilter> f;
        // ASSERT, because f is used right after and would be empty if creation failed.
        ASSERT_EQ(CoCreateInstance(
                      *id, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(f.GetAddressOf())),
            S_OK);
        // Starts as all zeros, so a GetClassID that writes nothing cannot pass the comparison.
        CLSID got {};
        f->GetClassID(&got);
        EXPECT_TRUE(got == *id);
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(CoCreateInstance(CLSID_TestFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                  reinterpret_cast<void**>(none.GetAddressOf())),
        REGDB_E_CLASSNOTREG);
}

} // namespace
