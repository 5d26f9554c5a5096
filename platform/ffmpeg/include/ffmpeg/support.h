// FFmpeg inside the layer: owners for its handles, its errors as HRESULTs,
// its log, and the reason of a failure in words. Private to the layer (the
// media framework and the media-format runtime link it; plug-ins do not see
// it). Everything here is safe from any thread.
//
// The rest of the layer reaches FFmpeg only through this library, so that it
// can later be loaded on first use instead of at start-up.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>

#include "win32/types.h"

#define QX_AV_API __attribute__((visibility("default")))

namespace qx::av {

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct CodecFree {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct SwrFree {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct ParamsFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
// An opened input (avformat_open_input) and an output context with the
// file it writes, if it opened one.
struct InputClose {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct OutputClose {
    void operator()(AVFormatContext* p) const
    {
        if (p->pb && !(p->oformat->flags & AVFMT_NOFILE))
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};
// A custom I/O context with the buffer FFmpeg may have replaced.
struct IoFree {
    void operator()(AVIOContext* p) const
    {
        av_freep(&p->buffer);
        avio_context_free(&p);
    }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using ParamsPtr = std::unique_ptr<AVCodecParameters, ParamsFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputClose>;
using IoPtr = std::unique_ptr<AVIOContext, IoFree>;

// An FFmpeg error as an HRESULT: out of memory, invalid data
// (VFW_E_INVALID_FILE_FORMAT), no decoder or demuxer
// (VFW_E_UNSUPPORTED_STREAM), an errno code as the layer maps errno, else
// E_FAIL.
QX_AV_API HRESULT HResultFromAv(int err);

// FFmpeg's words for `err` as a phrase that can follow a sentence of the
// caller's ("invalid data found when processing input").
QX_AV_API std::string AvErrorText(int err);

// Keeps FFmpeg's words for `err` ("invalid data found when processing
// input") as the reason of the failure the caller is about to report; the
// host shows it after its own sentence. Returns HResultFromAv(err).
QX_AV_API HRESULT NoteAvFailure(int err);
// Keeps `reason` (a short lower-case phrase) the same way.
QX_AV_API void NoteMediaFailure(const char* reason);

// FFmpeg's own log is off unless the media-log variable names a level
// (error, warning, info, verbose, debug): its lines would cut through the
// host's progress bars, and every failure already reaches the caller as a
// result. Idempotent; called before FFmpeg is first used.
QX_AV_API void SetUpMediaLog();

} // namespace qx::av
