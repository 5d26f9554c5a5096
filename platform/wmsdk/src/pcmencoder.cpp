#include "pcmencoder.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "dshow/base.h"
#include "ffmpeg.h"
#include "win32/platform.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace qx::wmsdk {

namespace {

struct OutputFree {
    void operator()(AVFormatContext* p) const
    {
        if (p->pb)
            avio_closep(&p->pb);
        avformat_free_context(p);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

// The sample format of a PCM input, AV_SAMPLE_FMT_NONE for one we do not take.
AVSampleFormat InputFormat(const AM_MEDIA_TYPE& mt, const WAVEFORMATEX& w)
{
    bool isFloat = mt.subtype == MEDIASUBTYPE_IEEE_FLOAT;
    if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE))
        isFloat = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat)->SubFormat == MEDIASUBTYPE_IEEE_FLOAT;
    else if (w.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        isFloat = true;
    if (isFloat)
        return w.wBitsPerSample == 32 ? AV_SAMPLE_FMT_FLT
            : w.wBitsPerSample == 64  ? AV_SAMPLE_FMT_DBL
                                      : AV_SAMPLE_FMT_NONE;
    switch (w.wBitsPerSample) {
    case 8:
        return AV_SAMPLE_FMT_U8;
    case 16:
        return AV_SAMPLE_FMT_S16;
    case 32:
        return AV_SAMPLE_FMT_S32;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

AVChannelLayout InputLayout(const AM_MEDIA_TYPE& mt, const WAVEFORMATEX& w)
{
    AVChannelLayout l {};
    if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
        DWORD mask = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat)->dwChannelMask;
        if (std::popcount(mask) == w.nChannels && av_channel_layout_from_mask(&l, mask) == 0)
            return l;
    }
    av_channel_layout_default(&l, w.nChannels);
    return l;
}

} // namespace

struct PcmEncoder::State {
    OutputPtr out;
    AVStream* stream = nullptr;
    CodecPtr enc;
    SwrPtr swr;
    FramePtr frame;
    PacketPtr packet;
    int frameSize = 0;
    int filled = 0; // samples in `frame` so far
    size_t sampleBytes = 0; // of one sample of one channel, as the encoder takes it
    bool planar = false;
    bool smallLast = false; // the encoder takes a short last frame
    int64_t nextPts = 0;
    size_t inFrameBytes = 0; // bytes of one input sample frame (all channels)
    bool finished = false;
    std::string path; // for the failure note

    // Where the next sample goes in each plane of `frame`.
    void Positions(uint8_t* planes[AV_NUM_DATA_POINTERS]) const
    {
        int channels = enc->ch_layout.nb_channels;
        size_t step = sampleBytes * (planar ? 1 : static_cast<size_t>(channels));
        for (int p = 0; p < (planar ? channels : 1) && p < AV_NUM_DATA_POINTERS; ++p)
            planes[p] = frame->extended_data[p] + static_cast<size_t>(filled) * step;
    }

    // A failure of libavformat's writing: a system error there is the
    // file's (a full disk), which the host is told of.
    HRESULT OutputError(int ret) const
    {
        if (ret < 0 && ret > -4096)
            QxNoteFileFailure(path.c_str(), AVUNERROR(ret));
        return HResultFromAv(ret);
    }
};

PcmEncoder::PcmEncoder(std::unique_ptr<State> s)
    : m_s(std::move(s))
{
}

PcmEncoder::~PcmEncoder() = default;

bool IsAcceptedPcm(const AM_MEDIA_TYPE& mt)
{
    if (mt.majortype != MEDIATYPE_Audio || (mt.subtype != MEDIASUBTYPE_PCM && mt.subtype != MEDIASUBTYPE_IEEE_FLOAT))
        return false;
    const WAVEFORMATEX* w = qx::dshow::WaveFormatOf(mt);
    if (!w || w->nChannels == 0 || w->nChannels > 32 || w->nSamplesPerSec == 0 || w->nSamplesPerSec > 768000)
        return false;
    if (InputFormat(mt, *w) == AV_SAMPLE_FMT_NONE)
        return false;
    return w->nBlockAlign == w->nChannels * (w->wBitsPerSample / 8);
}

WORD ValidBitsOf(const AM_MEDIA_TYPE& mt)
{
    const WAVEFORMATEX* w = qx::dshow::WaveFormatOf(mt);
    if (!w)
        return 0;
    if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
        WORD valid = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat)->Samples.wValidBitsPerSample;
        if (valid > 0 && valid <= w->wBitsPerSample)
            return valid;
    }
    return w->wBitsPerSample;
}

HRESULT PcmEncoder::Open(
    const std::string& path, const EncodeTarget& target, const AM_MEDIA_TYPE& in, std::unique_ptr<PcmEncoder>* pp)
{
    pp->reset();
    const WAVEFORMATEX* iw = qx::dshow::WaveFormatOf(in);
    if (!iw || !IsAcceptedPcm(in))
        return VFW_E_TYPE_NOT_ACCEPTED;
    auto s = std::make_unique<State>();
    s->inFrameBytes = iw->nBlockAlign;
    s->path = path;

    if (HRESULT hr = LoadBackEnd(); FAILED(hr))
        return hr;
    AVFormatContext* ctx = nullptr;
    // The context knows the path: moving MP4's index to the front reopens the file by it.
    int ret = avformat_alloc_output_context2(&ctx, nullptr, target.muxer, path.c_str());
    if (ret < 0 || !ctx)
        return ret < 0 ? NoteAvFailure(ret) : E_OUTOFMEMORY;
    s->out.reset(ctx);
    HRESULT hr = target.openCodec(in, (ctx->oformat->flags & AVFMT_GLOBALHEADER) != 0, &s->enc);
    if (FAILED(hr))
        return hr;
    if (!s->enc)
        return E_INVALIDARG;
    // An encoder of any frame size (FLAC's, say) still gets frames of one size.
    s->frameSize = s->enc->frame_size > 0 ? s->enc->frame_size : 4096;
    s->sampleBytes = static_cast<size_t>(av_get_bytes_per_sample(s->enc->sample_fmt));
    s->planar = av_sample_fmt_is_planar(s->enc->sample_fmt) != 0;
    s->smallLast
        = (s->enc->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    s->stream = avformat_new_stream(ctx, nullptr);
    if (!s->stream)
        return E_OUTOFMEMORY;
    if ((ret = avcodec_parameters_from_context(s->stream->codecpar, s->enc.get())) < 0)
        return NoteAvFailure(ret);
    s->stream->time_base = s->enc->time_base;

    AVChannelLayout inLayout = InputLayout(in, *iw);
    const bool unnamed = inLayout.order != AV_CHANNEL_ORDER_NATIVE;
    SwrContext* swr = nullptr;
    ret = swr_alloc_set_opts2(&swr, &s->enc->ch_layout, s->enc->sample_fmt, s->enc->sample_rate, &inLayout,
        InputFormat(in, *iw), static_cast<int>(iw->nSamplesPerSec), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    s->swr.reset(swr);
    // Mixing down must not push float samples past full scale, and a mono
    // source goes to both sides at its own level rather than 3 dB down.
    if (ret >= 0)
        ret = av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
    const int inChannels = iw->nChannels, outChannels = s->enc->ch_layout.nb_channels;
    if (ret >= 0 && inChannels == 1 && outChannels == 2) {
        const double both[2] = {1.0, 1.0};
        ret = swr_set_matrix(swr, both, 1);
    } else if (ret >= 0 && unnamed && inChannels != outChannels) {
        // Channels without names (more than a layout has) cannot be mixed
        // by position: input channel i goes to output i % outChannels, the
        // inputs of one output averaged.
        std::vector<double> matrix(static_cast<size_t>(inChannels) * static_cast<size_t>(outChannels));
        for (int o = 0; o < outChannels; ++o) {
            int n = (inChannels - o + outChannels - 1) / outChannels;
            for (int i = o; i < inChannels; i += outChannels)
                matrix[static_cast<size_t>(o) * static_cast<size_t>(inChannels) + static_cast<size_t>(i)]
                    = n > 0 ? 1.0 / n : 0.0;
        }
        ret = swr_set_matrix(swr, matrix.data(), inChannels);
    }
    if (ret < 0 || (ret = swr_init(swr)) < 0)
        return NoteAvFailure(ret);

    s->frame.reset(av_frame_alloc());
    s->packet.reset(av_packet_alloc());
    if (!s->frame || !s->packet)
        return E_OUTOFMEMORY;
    s->frame->format = s->enc->sample_fmt;
    s->frame->nb_samples = s->frameSize;
    s->frame->sample_rate = s->enc->sample_rate;
    if ((ret = av_channel_layout_copy(&s->frame->ch_layout, &s->enc->ch_layout)) < 0
        || (ret = av_frame_get_buffer(s->frame.get(), 0)) < 0)
        return NoteAvFailure(ret);

    // The file appears here, when the graph starts.
    if ((ret = avio_open(&ctx->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
        return s->OutputError(ret);
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : target.muxerOptions)
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    ret = avformat_write_header(ctx, &options);
    av_dict_free(&options);
    if (ret < 0)
        return s->OutputError(ret);
    avio_flush(ctx->pb);
    if (ctx->pb->error < 0)
        return s->OutputError(ctx->pb->error);
    pp->reset(new PcmEncoder(std::move(s)));
    return S_OK;
}

HRESULT PcmEncoder::EncodeFrame(bool flush)
{
    State& s = *m_s;
    int ret;
    if (flush) {
        ret = avcodec_send_frame(s.enc.get(), nullptr);
    } else {
        s.frame->pts = s.nextPts;
        s.nextPts += s.frame->nb_samples;
        ret = avcodec_send_frame(s.enc.get(), s.frame.get());
    }
    if (ret < 0)
        return NoteAvFailure(ret);
    for (;;) {
        ret = avcodec_receive_packet(s.enc.get(), s.packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0)
            return NoteAvFailure(ret);
        av_packet_rescale_ts(s.packet.get(), s.enc->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        ret = av_write_frame(s.out.get(), s.packet.get());
        av_packet_unref(s.packet.get());
        if (ret < 0)
            return s.OutputError(ret);
    }
    if (s.out->pb->error < 0)
        return s.OutputError(s.out->pb->error);
    return S_OK;
}

// Runs input through the resampler into whole encoder frames; null data
// drains what the resampler holds.
HRESULT PcmEncoder::Convert(const BYTE* data, int samples)
{
    State& s = *m_s;
    const uint8_t* in[1] = {data};
    bool feed = data != nullptr;
    if (av_frame_make_writable(s.frame.get()) < 0)
        return E_OUTOFMEMORY;
    for (;;) {
        uint8_t* outPlanes[AV_NUM_DATA_POINTERS] = {};
        s.Positions(outPlanes);
        int want = s.frameSize - s.filled;
        // Null input drains the resampler as at the end of the stream; more
        // of what it holds comes from input of no samples.
        int got = swr_convert(s.swr.get(), outPlanes, want, data ? in : nullptr, feed ? samples : 0);
        if (got < 0)
            return NoteAvFailure(got);
        feed = false;
        s.filled += got;
        if (s.filled == s.frameSize) {
            s.filled = 0;
            HRESULT hr = EncodeFrame(false);
            if (FAILED(hr))
                return hr;
            if (av_frame_make_writable(s.frame.get()) < 0)
                return E_OUTOFMEMORY;
            continue;
        }
        // Less than asked for: the resampler has nothing more to give now.
        return S_OK;
    }
}

HRESULT PcmEncoder::Write(const BYTE* data, size_t len)
{
    if (m_s->finished)
        return VFW_E_WRONG_STATE;
    size_t samples = len / m_s->inFrameBytes;
    while (samples > 0) {
        // Bounded chunks keep the resampler's buffer small.
        int n = static_cast<int>(std::min<size_t>(samples, 1 << 16));
        HRESULT hr = Convert(data, n);
        if (FAILED(hr))
            return hr;
        data += static_cast<size_t>(n) * m_s->inFrameBytes;
        samples -= static_cast<size_t>(n);
    }
    return S_OK;
}

HRESULT PcmEncoder::Finish()
{
    State& s = *m_s;
    if (s.finished)
        return S_OK;
    s.finished = true;
    HRESULT hr = Convert(nullptr, 0);
    if (SUCCEEDED(hr) && s.filled > 0) {
        if (s.smallLast) {
            // A short last frame keeps the file's length exact.
            s.frame->nb_samples = s.filled;
        } else {
            // The encoder takes whole frames only: the last one is padded with silence.
            uint8_t* rest[AV_NUM_DATA_POINTERS] = {};
            s.Positions(rest);
            size_t bytes = static_cast<size_t>(s.frameSize - s.filled) * s.sampleBytes
                * (s.planar ? 1 : static_cast<size_t>(s.enc->ch_layout.nb_channels));
            for (int p = 0; p < AV_NUM_DATA_POINTERS && rest[p]; ++p)
                std::memset(rest[p], 0, bytes);
        }
        s.filled = 0;
        hr = EncodeFrame(false);
    }
    if (SUCCEEDED(hr))
        hr = EncodeFrame(true);
    if (SUCCEEDED(hr)) {
        int ret = av_write_trailer(s.out.get());
        if (ret < 0)
            hr = s.OutputError(ret);
    }
    if (SUCCEEDED(hr) && s.out->pb) {
        avio_flush(s.out->pb);
        if (s.out->pb->error < 0)
            hr = s.OutputError(s.out->pb->error);
        int ret = avio_closep(&s.out->pb);
        if (SUCCEEDED(hr) && ret < 0)
            hr = s.OutputError(ret);
    }
    return hr;
}

} // namespace qx::wmsdk
