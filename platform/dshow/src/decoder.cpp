// Decoders over libavcodec. The audio decoder gives 16-bit interleaved PCM
// at the stream's own rate and channel count; the video decoder gives
// pictures in the codec's own layout. Neither decodes while its output is
// unconnected: input is then dropped as it comes. An audio stream of a codec
// that allows it is decoded in segments on several threads (segments.h).
#include <mutex>

#include "dshow/testhooks.h"
#include "ffmpeg.h"
#include "pcm.h"
#include "segments.h"
#include "win32/platform.h"

namespace qx::dshow {

namespace {

// Counts video pictures over the whole process and is not reset when a stream starts, so a reader
// has to compare two values. Relaxed order is enough, as no other data depends on it.
std::atomic<LONG> g_pictures {0};

class Decoder;

// The pins hold no stream state of their own: they pass connection, samples and end of stream on
// to the decoder.
class DecoderInput final : public BaseInputPin {
public:
    DecoderInput(Decoder* f);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT CompleteConnect(IPin* peer) override;
    void BreakConnect() override;
    HRESULT OnReceive(IMediaSample* s) override;
    HRESULT OnEndOfStream() override;

private:
    Decoder* m_dec;
};

class DecoderOutput final : public BaseOutputPin {
public:
    DecoderOutput(Decoder* f);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, MediaType* pmt) override;

private:
    Decoder* m_dec;
};

class Decoder : public BaseFilter {
public:
    Decoder(REFCLSID clsid, std::u16string name, AVMediaType kind)
        : BaseFilter(clsid, std::move(name))
        , m_kind(kind)
        , m_in(this)
        , m_out(this)
    {
    }

    int PinCount() override { return 2; }
    BasePin* PinAt(int n) override { return n == 0 ? static_cast<BasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }

    bool Accepts(const AM_MEDIA_TYPE& mt) const
    {
        const CodecParams* cp = CodecParams::From(mt);
        // The kind is compared as well, because audio and video streams use the same family of
        // subtypes.
        return cp && cp->Params()->codec_type == m_kind && avcodec_find_decoder(cp->Params()->codec_id);
    }

    // Input connected: open a codec once to learn the output format.
    HRESULT Connected(const AM_MEDIA_TYPE& mt)
    {
        // Keeps a reference of its own, since OpenCodec needs the parameters again at each start,
        // when mt is long gone.
        m_params = ComPtr<IUnknown>(mt.pUnk);
        HRESULT hr = OpenCodec();
        if (FAILED(hr))
            return hr;
        hr = MakeOutputType();
        // Must come after MakeOutputType, which for audio reads the open codec. OnStart opens a
        // fresh one for streaming.
        m_codec.reset();
        return hr;
    }

    // The output types derive from the input's, so losing the input also breaks the downstream
    // connection. The peer goes first, while m_out can still name it.
    void Disconnected()
    {
        if (IPin* peer = m_out.Peer())
            peer->Disconnect();
        m_out.Disconnect();
        m_outType.Clear();
        m_deepType.Clear();
        m_params = nullptr;
    }

    const MediaType& OutputType() const { return m_outType; }
    // A second output type, offered after the first (GUID_NULL when none).
    const MediaType& DeepType() const { return m_deepType; }

    HRESULT OnStart() override
    {
        std::lock_guard s(m_stream);
        ResetStream();
        m_packets = 0;
        m_frames = 0;
        m_segments.End();
        if (!m_out.IsConnected())
            return S_OK;
        HRESULT hr = OpenCodec();
        PrerollRule rule;
        int threads = 0;
        const PcmConverter* pcm = Pcm();
        if (SUCCEEDED(hr) && pcm && SegmentsFit(Params(), &rule) && (threads = DecodeThreads()) > 1) {
            auto open = [this](CodecPtr* ctx) { return NewContext(ctx, false); };
            m_segments.Begin(open, rule, static_cast<const CodecParams*>(m_params.Get())->TimeBase(), threads, *pcm);
        }
        return hr;
    }

    void OnStop() override
    {
        // A Receive waiting for a segment returns at once; one in progress
        // is waited for, and later ones see the stopped state.
        m_segments.Cancel();
        std::lock_guard s(m_stream);
        m_segments.End();
        m_codec.reset();
        ResetStream();
    }

    HRESULT Receive(IMediaSample* in)
    {
        if (!m_out.IsConnected())
            return S_OK; // nobody wants the output: drop it undecoded
        std::lock_guard s(m_stream);
        if (State() == State_Stopped || !m_codec)
            return VFW_E_WRONG_STATE;
        AVPacket* pkt = nullptr;
        if (MediaSample* ms = MediaSample::From(in)) {
            if (auto* pb = dynamic_cast<PacketBacking*>(ms->Backing()))
                pkt = pb->packet.get();
        }
        PacketPtr raw;
        if (!pkt) {
            // A sample from elsewhere: wrap its bytes (decoders copy what they keep).
            raw.reset(av_packet_alloc());
            BYTE* data = nullptr;
            in->GetPointer(&data);
            if (!raw || av_new_packet(raw.get(), in->GetActualDataLength()) < 0)
                return Fail(E_OUTOFMEMORY);
            std::memcpy(raw->data, data, static_cast<size_t>(in->GetActualDataLength()));
            pkt = raw.get();
        }
        if (pkt->size > 0)
            ++m_packets;
        if (m_segments.Active()) {
            bool alone = false;
            SegmentDecoder::Handover handover;
            HRESULT hr = m_segments.Push(pkt, Sink(), &alone, &handover);
            if (hr == E_OUTOFMEMORY)
                return Fail(hr);
            return hr == S_OK && alone ? TakeOver(handover) : hr;
        }
        return Decode(pkt);
    }

    HRESULT EndOfStream()
    {
        if (!m_out.IsConnected())
            return S_OK;
        {
            std::lock_guard s(m_stream);
            if (State() == State_Stopped || !m_codec)
                return VFW_E_WRONG_STATE;
            HRESULT hr = S_OK;
            if (m_segments.Active()) {
                SegmentDecoder::Handover handover;
                hr = m_segments.Finish(Sink(), &handover);
                if (hr == S_OK)
                    hr = TakeOver(handover);
                if (hr != S_OK)
                    return hr;
            }
            hr = Decode(nullptr);
            if (hr == S_OK)
                hr = Drain();
            if (FAILED(hr) || hr == S_FALSE)
                return hr;
            // An audio stream that gave not one frame would pass for a
            // conversion with an empty result: it holds no audio, or data
            // that is not what its header names (a WAV whose format tag
            // claims a codec over other data).
            if (m_kind == AVMEDIA_TYPE_AUDIO && m_frames == 0) {
                QxNoteFileFailure("", m_packets > 0 ? EBADMSG : ENODATA);
                return Fail(m_packets > 0 ? HResultFromAv(AVERROR_INVALIDDATA) : VFW_E_INVALID_FILE_FORMAT);
            }
        }
        return m_out.DeliverEndOfStream();
    }

protected:
    // Turns a decoded frame into samples for the output pin.
    virtual HRESULT Emit(AVFrame* frame) = 0;
    // After the codec is drained (flush buffered output).
    virtual HRESULT Drain() { return S_OK; }
    virtual void ResetStream() { }
    // The conversion of a stream that may go in segments, set up by
    // ResetStream; null for none.
    virtual const PcmConverter* Pcm() const { return nullptr; }
    virtual HRESULT MakeOutputType() = 0;
    const AVCodecParameters* Params() const { return static_cast<const CodecParams*>(m_params.Get())->Params(); }

    // Reports a streaming error to the application through the event queue as well, since the
    // return value reaches only the upstream filter.
    HRESULT Fail(HRESULT hr)
    {
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }

    AVMediaType m_kind;
    DecoderInput m_in;
    DecoderOutput m_out;
    ComPtr<IUnknown> m_params; // the CodecParams of the input type
    CodecPtr m_codec; // guarded by m_stream while streaming
    MediaType m_outType;
    MediaType m_deepType;
    std::mutex m_stream;
    int64_t m_packets = 0; // with data, since the start; under m_stream
    int64_t m_frames = 0; // decoded since the start; under m_stream
    SegmentDecoder m_segments; // active while a stream goes in segments; under m_stream

private:
    HRESULT OpenCodec()
    {
        m_codec.reset();
        if (HRESULT hr = LoadBackEnd(); FAILED(hr))
            return hr;
        return NewContext(&m_codec, true);
    }

    // An opened decoder for the input; `note`: keep the reason of a failure.
    // Any thread.
    HRESULT NewContext(CodecPtr* out, bool note)
    {
        auto* cp = static_cast<const CodecParams*>(m_params.Get());
        const AVCodec* codec = avcodec_find_decoder(cp->Params()->codec_id);
        if (!codec) {
            if (note)
                NoteMediaFailure("no decoder for the source's codec");
            return VFW_E_NO_DECOMPRESSOR;
        }
        CodecPtr ctx(avcodec_alloc_context3(codec));
        if (!ctx)
            return E_OUTOFMEMORY;
        if (avcodec_parameters_to_context(ctx.get(), cp->Params()) < 0)
            return VFW_E_TYPE_NOT_ACCEPTED;
        ctx->pkt_timebase = cp->TimeBase();
        // One thread: pictures are only ever watched, never converted, and
        // libavcodec's frame threads sync through atomics race checkers cannot see.
        ctx->thread_count = 1;
        if (int r = avcodec_open2(ctx.get(), codec, nullptr); r < 0) {
            if (note)
                NoteAvFailure(r);
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        *out = std::move(ctx);
        return S_OK;
    }

    // Frames of the segments, in stream order, as Decode gives its own.
    SegmentDecoder::Sink Sink()
    {
        return [this](AVFrame* f) {
            ++m_frames;
            HRESULT hr = Emit(f);
            av_frame_unref(f);
            return hr;
        };
    }

    // Goes on alone where the segments ended: with their decoder, if one
    // read the stream, and the packets they left.
    HRESULT TakeOver(SegmentDecoder::Handover& handover)
    {
        if (handover.codec)
            m_codec = std::move(handover.codec);
        for (PacketPtr& p : handover.packets)
            if (HRESULT hr = Decode(p.get()); hr != S_OK)
                return hr;
        return S_OK;
    }

    // S_OK, S_FALSE when downstream wants no more, or a failure.
    HRESULT Decode(const AVPacket* pkt)
    {
        int r = avcodec_send_packet(m_codec.get(), pkt);
        // Damaged packets are skipped, as a player does; the stream goes on.
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF && r != AVERROR_INVALIDDATA)
            return Fail(NoteAvFailure(r));
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return Fail(E_OUTOFMEMORY);
        for (;;) {
            int d = avcodec_receive_frame(m_codec.get(), frame.get());
            if (d == AVERROR(EAGAIN) || d == AVERROR_EOF)
                break;
            if (d == AVERROR_INVALIDDATA)
                continue;
            if (d < 0)
                return Fail(NoteAvFailure(d));
            ++m_frames;
            HRESULT hr = Emit(frame.get());
            av_frame_unref(frame.get());
            if (hr != S_OK)
                return hr;
        }
        if (r == AVERROR(EAGAIN))
            return Decode(pkt); // output drained; the packet fits now
        return S_OK;
    }
};

DecoderInput::DecoderInput(Decoder* f)
    : BaseInputPin(f, u"Input")
    , m_dec(f)
{
}
HRESULT DecoderInput::CheckMediaType(const AM_MEDIA_TYPE& mt)
{
    return m_dec->Accepts(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
HRESULT DecoderInput::CompleteConnect(IPin*) { return m_dec->Connected(m_mt); }
void DecoderInput::BreakConnect() { m_dec->Disconnected(); }
HRESULT DecoderInput::OnReceive(IMediaSample* s) { return m_dec->Receive(s); }
HRESULT DecoderInput::OnEndOfStream() { return m_dec->EndOfStream(); }

DecoderOutput::DecoderOutput(Decoder* f)
    : BaseOutputPin(f, u"Output")
    , m_dec(f)
{
}
namespace {

// Compares at most the first 16 bytes of the format block. For PCM these run from the format tag
// to the bits per sample, so the 16-bit and 32-bit types differ, while valid bits and channel mask
// are not compared. For video they are the source rectangle, hence the picture size. A cleared
// type has a null major type and matches nothing, and the length test keeps memcmp inside the
// caller's block.
bool SameType(const AM_MEDIA_TYPE& mt, const MediaType& own)
{
    return own.majortype != GUID_NULL && mt.majortype == own.majortype && mt.subtype == own.subtype
        && mt.formattype == own.formattype && mt.cbFormat >= std::min<ULONG>(own.cbFormat, 16)
        && std::memcmp(mt.pbFormat, own.pbFormat, std::min<ULONG>(own.cbFormat, 16)) == 0;
}

} // namespace

HRESULT DecoderOutput::CheckMediaType(const AM_MEDIA_TYPE& mt)
{
    return SameType(mt, m_dec->OutputType()) || SameType(mt, m_dec->DeepType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
HRESULT DecoderOutput::GetMediaType(int position, MediaType* pmt)
{
    // Position 0 is the normal type and 1 the deep one. An empty type ends the list, so a 16-bit
    // audio stream or a video stream offers just one.
    const MediaType& t = position == 0 ? m_dec->OutputType() : m_dec->DeepType();
    if (position > 1 || t.majortype == GUID_NULL)
        return VFW_S_NO_MORE_ITEMS;
    *pmt = t;
    return S_OK;
}

// --- audio -------------------------------------------------------------------

class AudioDecoder final : public Decoder {
public:
    AudioDecoder()
        : Decoder(CLSID_QxAudioDecoder, u"Audio Decoder", AVMEDIA_TYPE_AUDIO)
    {
    }

protected:
    HRESULT MakeOutputType() override
    {
        const AVCodecContext* c = m_codec.get();
        if (c->sample_rate <= 0 || c->ch_layout.nb_channels <= 0 || c->ch_layout.nb_channels > 64)
            return VFW_E_TYPE_NOT_ACCEPTED;
        av_channel_layout_uninit(&m_layout);
        if (c->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
            av_channel_layout_copy(&m_layout, &c->ch_layout);
        else
            av_channel_layout_default(&m_layout, c->ch_layout.nb_channels);
        m_rate = c->sample_rate;
        const int channels = c->ch_layout.nb_channels;
        DWORD mask = m_layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<DWORD>(m_layout.u.mask & 0x3FFFF) : 0;
        m_outType = PcmMediaType(static_cast<DWORD>(m_rate), static_cast<WORD>(channels), 16, mask);
        // Samples deeper than 16 bits are offered second as well, 24 valid
        // bits in 32, for a lossless writer that asks for them; players and
        // the WAV writer take the first.
        if (av_get_bytes_per_sample(c->sample_fmt) > 2) {
            m_deepType = PcmMediaType(static_cast<DWORD>(m_rate), static_cast<WORD>(channels), 32, mask);
            reinterpret_cast<WAVEFORMATEXTENSIBLE*>(m_deepType.pbFormat)->Samples.wValidBitsPerSample = 24;
        }
        return S_OK;
    }

    void ResetStream() override
    {
        m_pcmReady = SUCCEEDED(
            m_pcm.SetOutput(&m_layout, OutputSampleBytes() == 4 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16, m_rate));
        m_samples = 0;
    }

    const PcmConverter* Pcm() const override { return m_pcmReady ? &m_pcm : nullptr; }

    HRESULT Emit(AVFrame* f) override
    {
        if (!m_pcmReady)
            return Fail(E_OUTOFMEMORY);
        const int bytesPer = m_pcm.FrameBytes();
        m_pcm.Adopt(f);
        if (m_pcm.Passes(f)) {
            // Already what we give: pass the decoder's own buffer on.
            auto backing = std::make_unique<FrameBacking>();
            backing->frame.reset(av_frame_alloc());
            if (!backing->frame)
                return Fail(E_OUTOFMEMORY);
            int n = f->nb_samples;
            av_frame_move_ref(backing->frame.get(), f);
            BYTE* data = backing->frame->data[0];
            ComPtr<MediaSample> s;
            s.Attach(MediaSample::Wrap(data, n * bytesPer, std::move(backing)));
            return Send(s.Get(), n);
        }
        int cap = 0;
        if (HRESULT hr = m_pcm.Prepare(f, &cap); FAILED(hr))
            return Fail(hr);
        if (cap == 0)
            return S_OK;
        ComPtr<MediaSample> s;
        s.Attach(MediaSample::Allocate(cap * bytesPer));
        BYTE* out = nullptr;
        s->GetPointer(&out);
        int n = 0;
        if (HRESULT hr = m_pcm.Convert(f, out, cap, &n); FAILED(hr))
            return Fail(hr);
        if (n == 0)
            return S_OK;
        s->SetActualDataLength(n * bytesPer);
        return Send(s.Get(), n);
    }

    HRESULT Drain() override
    {
        int cap = 0;
        if (!m_pcmReady || FAILED(m_pcm.Prepare(nullptr, &cap)) || cap == 0)
            return S_OK;
        ComPtr<MediaSample> s;
        s.Attach(MediaSample::Allocate(cap * m_pcm.FrameBytes()));
        BYTE* out = nullptr;
        s->GetPointer(&out);
        int n = 0;
        if (FAILED(m_pcm.Convert(nullptr, out, cap, &n)) || n == 0)
            return S_OK;
        s->SetActualDataLength(n * m_pcm.FrameBytes());
        return Send(s.Get(), n);
    }

private:
    // 4 when the output is connected with the deep type, else 2.
    int OutputSampleBytes() const
    {
        // Read from the connected type each time, so the depth follows what downstream chose when
        // it connected.
        const WAVEFORMATEX* w = m_out.CurrentType().Wave();
        return w && w->wBitsPerSample == 32 ? 4 : 2;
    }

    // Derives times in 100 ns units from the number of samples sent, not from the source's
    // timestamps. At 44100 Hz a first block of 1024 gets 0 to 232199, and the next starts at
    // 232199 too. Dividing the running total, not each block, keeps rounding errors from adding up
    // and leaves no gaps.
    HRESULT Send(MediaSample* s, int frames)
    {
        REFERENCE_TIME start = m_samples * 10000000 / m_rate;
        m_samples += frames;
        s->SetTimes(start, m_samples * 10000000 / m_rate);
        s->SetSyncPoint(TRUE);
        return m_out.Deliver(s);
    }

    ~AudioDecoder() override { av_channel_layout_uninit(&m_layout); }

    AVChannelLayout m_layout {};
    int m_rate = 0;
    PcmConverter m_pcm; // under m_stream
    bool m_pcmReady = false;
    int64_t m_samples = 0;
};

// --- video -------------------------------------------------------------------

class VideoDecoder final : public Decoder {
public:
    VideoDecoder()
        : Decoder(CLSID_QxVideoDecoder, u"Video Decoder", AVMEDIA_TYPE_VIDEO)
    {
    }

protected:
    // Takes the picture size from the stream parameters. The pixel layout is not part of the type;
    // a consumer has to look at the frame itself.
    HRESULT MakeOutputType() override
    {
        const AVCodecParameters* p = Params();
        m_outType.Clear();
        m_outType.majortype = MEDIATYPE_Video;
        m_outType.subtype = MEDIASUBTYPE_QxDecodedVideo;
        m_outType.formattype = FORMAT_VideoInfo;
        VIDEOINFOHEADER v {};
        v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        v.bmiHeader.biWidth = p->width;
        v.bmiHeader.biHeight = p->height;
        // Must be filled in, because the rectangle is the part of the format that SameType
        // compares.
        v.rcSource = v.rcTarget = RECT {0, 0, p->width, p->height};
        m_outType.SetFormat(&v, sizeof v);
        return S_OK;
    }

    HRESULT Emit(AVFrame* f) override
    {
        // Counted before delivery, so a picture that downstream refuses still counts.
        g_pictures.fetch_add(1, std::memory_order_relaxed);
        auto backing = std::make_unique<FrameBacking>();
        backing->frame.reset(av_frame_alloc());
        if (!backing->frame)
            return Fail(E_OUTOFMEMORY);
        // Moves the references to the picture buffers, so the sample shares the codec's memory
        // without copying and keeps it alive through its backing.
        av_frame_move_ref(backing->frame.get(), f);
        AVFrame* fr = backing->frame.get();
        // Length of the first buffer only; planes kept in further buffers are reachable through
        // the frame in the backing.
        LONG size = fr->buf[0] ? static_cast<LONG>(fr->buf[0]->size) : 0;
        // A picture without a usable timestamp is given time 0.
        REFERENCE_TIME start = fr->best_effort_timestamp != AV_NOPTS_VALUE
            ? ToRefTime(fr->best_effort_timestamp, m_codec->pkt_timebase)
            : 0;
        ComPtr<MediaSample> s;
        s.Attach(MediaSample::Wrap(fr->data[0], size, std::move(backing)));
        // The end is nominal, one 100 ns unit after the start; the picture's duration is not
        // worked out.
        s->SetTimes(start, start + 1);
        return m_out.Deliver(s.Get());
    }
};

} // namespace

// The new object's first reference belongs to the caller, who takes it over with Attach.
BaseFilter* NewAudioDecoder() { return new AudioDecoder; }
LONG PicturesDecoded() { return g_pictures.load(); }
BaseFilter* NewVideoDecoder() { return new VideoDecoder; }

} // namespace qx::dshow

extern "C" QX_API LONG WINAPI QxDshowTestPicturesDecoded() { return qx::dshow::PicturesDecoded(); }
