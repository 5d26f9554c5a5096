// FFmpeg inside the media-format runtime: owners for its handles.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <memory>

#include "dshow/types.h"

namespace qxwm {

struct CodecFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

// The WMA encoder opened for a format: rate, channels, nAvgBytesPerSec × 8
// bits per second. Null when the encoder is missing or refuses the format.
CodecPtr OpenWmaEncoder(DWORD rate, WORD channels, DWORD avgBytesPerSec);

// An FFmpeg error as an HRESULT.
HRESULT HResultFromAv(int err);

} // namespace qxwm
