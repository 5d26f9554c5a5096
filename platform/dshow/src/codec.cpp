/*
 * Carries a stream's codec description inside a media type, as an object on pUnk, with the codec
 * id written into the subtype GUID so that a decoder can recognise and read it back.
 */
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
    // The media type keeps the description alive.
    ComPtr<IUnknown> p = QueryAs<IUnknown>(mt.pUnk, IID_QxCodecParams);
    if (!p)
        return nullptr;
    auto* cp = static_cast<CodecParams*>(p.Get());
    // Params() is null when the constructor's allocation failed; such a description counts as
    // none.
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
