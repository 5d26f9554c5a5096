// FFmpeg inside the media framework: the codec description a splitter hands
// to decoders, and samples that carry packets and frames without copying them.
#pragma once

#include "ffmpeg/support.h"
#include "internal.h"

namespace qx::dshow {

// The support library's owners, error mapping and media log, unqualified.
using namespace qx::av;

// A stream's codec description, carried in AM_MEDIA_TYPE::pUnk of the
// splitter's output types. Immutable once made; any thread.
QX_DEFINE_GUID(IID_QxCodecParams, 0x39D2F137, 0x9551, 0x48B8, 0x80, 0xAA, 0x84, 0xF3, 0xA4, 0x0F, 0x82, 0xDF);
class CodecParams final : public ComObject<ComRoot, ComInterface<IUnknown, IID_QxCodecParams>> {
public:
    CodecParams(const AVCodecParameters* par, AVRational timeBase);
    const AVCodecParameters* Params() const { return m_par.get(); }
    AVRational TimeBase() const { return m_timeBase; }
    // The description inside a media type, or null (no reference added).
    static const CodecParams* From(const AM_MEDIA_TYPE& mt);

private:
    ~CodecParams() override = default;
    LiveCount m_live;
    ParamsPtr m_par;
    AVRational m_timeBase;
};

// The subtype of a compressed stream of `codec`.
GUID CodecSubtype(AVCodecID codec);
bool IsCodecSubtype(const GUID& g);

// Sample bytes owned by a demuxed packet or a decoded frame.
struct PacketBacking final : SampleBacking {
    PacketPtr packet;
};
struct FrameBacking final : SampleBacking {
    FramePtr frame;
};

// 100-ns units from a stream's time base.
inline REFERENCE_TIME ToRefTime(int64_t t, AVRational tb) { return av_rescale_q(t, tb, AVRational {1, 10000000}); }

} // namespace qx::dshow
