#include "ffmpeg.h"

namespace qx::dshow {

CodecParams::CodecParams(const AVCodecParameters* par, AVRational timeBase)
    : m_par(avcodec_parameters_alloc())
    , m_timeBase(timeBase)
{
    if (m_par)
        avcodec_parameters_copy(m_par.get(), par);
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

} // namespace qx::dshow
