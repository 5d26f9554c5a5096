#include "ffmpeg.h"

namespace qxds {

namespace {
QX_DEFINE_GUID(IID_QxCodecParams, 0x39D2F137, 0x9551, 0x48B8, 0x80, 0xAA, 0x84, 0xF3, 0xA4, 0x0F, 0x82, 0xDF);
}

CodecParams::CodecParams(const AVCodecParameters* par, AVRational timeBase)
    : m_par(avcodec_parameters_alloc())
    , m_timeBase(timeBase)
{
    if (m_par)
        avcodec_parameters_copy(m_par.get(), par);
}

HRESULT CodecParams::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_QxCodecParams) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CodecParams::AddRef() { return m_ref.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CodecParams::Release()
{
    ULONG n = m_ref.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

const CodecParams* CodecParams::From(const AM_MEDIA_TYPE& mt)
{
    if (!mt.pUnk || !IsCodecSubtype(mt.subtype))
        return nullptr;
    IUnknown* p = nullptr;
    if (FAILED(mt.pUnk->QueryInterface(IID_QxCodecParams, reinterpret_cast<void**>(&p))) || !p)
        return nullptr;
    p->Release(); // the media type keeps it alive
    auto* cp = static_cast<CodecParams*>(p);
    return cp->Params() ? cp : nullptr;
}

GUID CodecSubtype(AVCodecID codec)
{
    GUID g = MEDIASUBTYPE_QxCodecBase;
    g.Data1 = static_cast<DWORD>(codec);
    return g;
}

bool IsCodecSubtype(const GUID& g)
{
    GUID base = g;
    base.Data1 = 0;
    return base == MEDIASUBTYPE_QxCodecBase;
}

} // namespace qxds
