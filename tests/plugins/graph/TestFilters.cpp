/*
 * Builds filters that can be connected into any chain but process no data: inputs accept every
 * type and drop their samples, outputs offer one stream type. A filter creates its pins in its
 * constructor and keeps them for life. When the graph adds or removes it, JoinFilterGraph tracks
 * its membership and writes its name to a process-wide log on leaving.
 */
#include "TestFilters.h"

namespace graphtest {
namespace {

// {6A1C33E0-5D62-4E0B-9C55-2F1B1C9B7A01}
QX_DEFINE_GUID(CLSID_GraphTestFilter, 0x6A1C33E0, 0x5D62, 0x4E0B, 0x9C, 0x55, 0x2F, 0x1B, 0x1C, 0x9B, 0x7A, 0x01);

qx::dshow::MediaType AnyStreamType()
{
    qx::dshow::MediaType mt;
    mt.majortype = MEDIATYPE_Stream;
    return mt;
}

class InPin : public qx::dshow::BaseInputPin {
public:
    InPin(qx::dshow::BaseFilter* f, std::u16string name)
        : BaseInputPin(f, std::move(name))
    {
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT OnReceive(IMediaSample*) override { return S_OK; }
};

class OutPin : public qx::dshow::BaseOutputPin {
public:
    OutPin(qx::dshow::BaseFilter* f, std::u16string name)
        : BaseOutputPin(f, std::move(name))
    {
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
    HRESULT GetMediaType(int position, qx::dshow::MediaType* pmt) override
    {
        // Position 0 is the only type on offer; any other position ends the enumeration.
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *pmt = AnyStreamType();
        return S_OK;
    }
};

} // namespace

std::vector<std::string>& RemovalLog()
{
    static std::vector<std::string> log;
    return log;
}

TestFilter* TestFilter::Create(const std::string& name, int nInputs, int nOutputs, bool bAudio, bool bVideo)
{
    return new TestFilter(name, nInputs, nOutputs, bAudio, bVideo);
}

TestFilter::TestFilter(const std::string& name, int nInputs, int nOutputs, bool bAudio, bool bVideo)
    : ComObject(CLSID_GraphTestFilter, qx::dshow::Utf8ToUtf16(name))
    , m_strName(name)
    , m_nInputs(nInputs)
    , m_bAudio(bAudio)
    , m_bVideo(bVideo)
{
    // Inputs come first because Output(n) looks up pin m_nInputs + n: with two inputs, Output(0)
    // is pin 2.
    for (int i = 0; i < nInputs; ++i)
        m_pins.push_back(std::make_unique<InPin>(this, u"In" + qx::dshow::Utf8ToUtf16(std::to_string(i))));
    for (int i = 0; i < nOutputs; ++i)
        m_pins.push_back(std::make_unique<OutPin>(this, u"Out" + qx::dshow::Utf8ToUtf16(std::to_string(i))));
}

HRESULT STDMETHODCALLTYPE TestFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    // Must run before the flag is updated; a null join of a filter that is in no graph is not
    // logged.
    if (!pGraph && m_bInGraph)
        RemovalLog().push_back(m_strName);
    m_bInGraph = pGraph != nullptr;
    return BaseFilter::JoinFilterGraph(pGraph, pName);
}

HRESULT TestFilter::QueryExtra(REFIID riid, void** ppv)
{
    if (m_bAudio && IsEqualIID(riid, IID_IBasicAudio)) {
        *ppv = static_cast<IBasicAudio*>(this);
    } else if (m_bVideo && IsEqualIID(riid, IID_IVideoWindow)) {
        *ppv = static_cast<IVideoWindow*>(this);
    } else {
        return BaseFilter::QueryExtra(riid, ppv);
    }
    // An interface handed out carries a reference, which the caller releases.
    AddRef();
    return S_OK;
}

} // namespace graphtest
