// FFmpeg inside the layer: owners for its handles, its errors as HRESULTs,
// its log, the reason of a failure in words, and FFmpeg itself, loaded on
// first use. Private to the layer (the media framework and the media-format
// runtime link it; plug-ins do not see it). Everything here is safe from any
// thread.
//
// FFmpeg on first use. Nothing in the layer links FFmpeg: a process that
// never converts media (a catalogue scan, a route, a rip) never maps its
// libraries. The back end, libqx_avbackend.so beside this library, is only
// FFmpeg's libraries as its dependencies; LoadBackEnd() opens it and binds
// every function of QX_AV_FUNCTIONS below. The rest of the layer calls FFmpeg
// as usual, with FFmpeg's own headers and names: each listed name is defined
// by this library as a jump through a slot that the load fills.
//
// For code that calls FFmpeg:
//  - Call LoadBackEnd() at the entry point that needs FFmpeg (a graph, a
//    splitter or decoder opening, a profile, the codec catalogue, an
//    encoder) and fail with its HRESULT. It is cheap after the first call.
//  - Every FFmpeg function the layer calls has one line in QX_AV_FUNCTIONS;
//    a function missing there fails the layer's link (--no-undefined).
//  - A listed function called before any load loads the back end then; if
//    that fails the process stops with the loader's message, so the entry
//    point's explicit call is what turns a missing back end into an error.
//  - A question asked while plug-ins are scanned (is an encoder there?)
//    goes through KnownFact(), so that a scan never loads FFmpeg.
// Sanitizer builds map the back end at start-up (a leak checker's fault
// with libraries opened later); the load and the trampolines are the same.
//
// The variable <PRODUCT>_MEDIA_BACKEND (QUENLIX_MEDIA_BACKEND) names another
// back end file, for tests and for diagnosing an installation.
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

// FFmpeg's functions that the layer calls, one line each, in order.
#define QX_AV_FUNCTIONS(X)                                                                                             \
    X(av_buffer_alloc)                                                                                                 \
    X(av_buffer_unref)                                                                                                 \
    X(av_channel_layout_compare)                                                                                       \
    X(av_channel_layout_copy)                                                                                          \
    X(av_channel_layout_default)                                                                                       \
    X(av_channel_layout_from_mask)                                                                                     \
    X(av_channel_layout_uninit)                                                                                        \
    X(av_codec_get_tag2)                                                                                               \
    X(av_dict_free)                                                                                                    \
    X(av_dict_get)                                                                                                     \
    X(av_dict_set)                                                                                                     \
    X(av_find_best_stream)                                                                                             \
    X(av_frame_alloc)                                                                                                  \
    X(av_frame_free)                                                                                                   \
    X(av_frame_get_buffer)                                                                                             \
    X(av_frame_make_writable)                                                                                          \
    X(av_frame_move_ref)                                                                                               \
    X(av_frame_unref)                                                                                                  \
    X(av_free)                                                                                                         \
    X(av_freep)                                                                                                        \
    X(av_get_bytes_per_sample)                                                                                         \
    X(av_guess_format)                                                                                                 \
    X(av_interleaved_write_frame)                                                                                      \
    X(av_log_set_level)                                                                                                \
    X(av_malloc)                                                                                                       \
    X(av_new_packet)                                                                                                   \
    X(av_opt_set_double)                                                                                               \
    X(av_packet_alloc)                                                                                                 \
    X(av_packet_free)                                                                                                  \
    X(av_packet_move_ref)                                                                                              \
    X(av_packet_ref)                                                                                                   \
    X(av_packet_rescale_ts)                                                                                            \
    X(av_packet_unref)                                                                                                 \
    X(av_read_frame)                                                                                                   \
    X(av_rescale_q)                                                                                                    \
    X(av_rescale_q_rnd)                                                                                                \
    X(av_sample_fmt_is_planar)                                                                                         \
    X(av_seek_frame)                                                                                                   \
    X(av_shrink_packet)                                                                                                \
    X(av_strerror)                                                                                                     \
    X(av_write_frame)                                                                                                  \
    X(av_write_trailer)                                                                                                \
    X(avcodec_alloc_context3)                                                                                          \
    X(avcodec_find_decoder)                                                                                            \
    X(avcodec_find_encoder)                                                                                            \
    X(avcodec_find_encoder_by_name)                                                                                    \
    X(avcodec_flush_buffers)                                                                                           \
    X(avcodec_free_context)                                                                                            \
    X(avcodec_open2)                                                                                                   \
    X(avcodec_parameters_alloc)                                                                                        \
    X(avcodec_parameters_copy)                                                                                         \
    X(avcodec_parameters_free)                                                                                         \
    X(avcodec_parameters_from_context)                                                                                 \
    X(avcodec_parameters_to_context)                                                                                   \
    X(avcodec_receive_frame)                                                                                           \
    X(avcodec_receive_packet)                                                                                          \
    X(avcodec_send_frame)                                                                                              \
    X(avcodec_send_packet)                                                                                             \
    X(avcodec_version)                                                                                                 \
    X(avformat_alloc_context)                                                                                          \
    X(avformat_alloc_output_context2)                                                                                  \
    X(avformat_close_input)                                                                                            \
    X(avformat_find_stream_info)                                                                                       \
    X(avformat_free_context)                                                                                           \
    X(avformat_new_stream)                                                                                             \
    X(avformat_open_input)                                                                                             \
    X(avformat_version)                                                                                                \
    X(avformat_write_header)                                                                                           \
    X(avio_alloc_context)                                                                                              \
    X(avio_closep)                                                                                                     \
    X(avio_context_free)                                                                                               \
    X(avio_flush)                                                                                                      \
    X(avio_open)                                                                                                       \
    X(avutil_version)                                                                                                  \
    X(swr_alloc_set_opts2)                                                                                             \
    X(swr_convert)                                                                                                     \
    X(swr_free)                                                                                                        \
    X(swr_get_out_samples)                                                                                             \
    X(swr_init)                                                                                                        \
    X(swr_set_matrix)                                                                                                  \
    X(swresample_version)

namespace qx::av {

// Loads the back end once for the process and binds every listed function.
// S_OK when FFmpeg is ready (also on every later call). On failure the
// HRESULT of the load's Win32 error (ERROR_MOD_NOT_FOUND: the back end or a
// library it needs is missing; ERROR_BAD_FORMAT: not a loadable library, or
// FFmpeg of another major version than the layer was built for;
// ERROR_PROC_NOT_FOUND: a listed function is missing), kept as the reason of
// the failure the caller is about to report (QxSetMediaUnavailable), and in
// *ppszReason when given: the loader's words, valid for the process. The
// outcome of the first call is final.
QX_AV_API HRESULT LoadBackEnd(const char** ppszReason = nullptr);

// An answer about the installed FFmpeg (which encoders it has) that a
// catalogue scan needs, without loading FFmpeg for it. Worked out once by
// `compute`, called with the back end loaded, and kept in the prefix
// (media-facts) with the identity (file number, size, time) of the back end
// and of every FFmpeg library it mapped; a change of any of them, or another
// back end, works every answer out again. S_OK and *pdwValue, or
// LoadBackEnd's failure when the answer must be worked out and cannot. A
// prefix that cannot be written only costs the next process a load.
QX_AV_API HRESULT KnownFact(const char* pszName, DWORD (*compute)(), DWORD* pdwValue);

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
// result. Set by the back end's load; this only makes sure of the load.
QX_AV_API void SetUpMediaLog();

} // namespace qx::av
