#include "audioencodings.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "dshow/base.h"
#include "wmsdk/testhooks.h"

namespace qx::wmsdk {

namespace {

std::atomic<DWORD> g_hidden {0}; // a test's encodings to take for missing

struct Encoding {
    QX_AUDIO_ENCODING id;
    const char* encoder; // FFmpeg's encoder name
    const char* muxer;
    const char* missing; // why it cannot be made, when the encoder or muxer is not there
};

constexpr Encoding kEncodings[] = {
    {QX_AUDIO_FLAC, "flac", "flac", "the installed FFmpeg has no flac encoder"},
    {QX_AUDIO_MP3, "libmp3lame", "mp3", "the installed FFmpeg has no libmp3lame encoder"},
    {QX_AUDIO_VORBIS, "libvorbis", "ogg", "the installed FFmpeg has no libvorbis encoder"},
    {QX_AUDIO_OPUS, "libopus", "ogg", "the installed FFmpeg has no libopus encoder"},
    {QX_AUDIO_AAC, "aac", "ipod", "the installed FFmpeg has no aac encoder or m4a muxer"},
};

constexpr LONG kMp3Rates[] = {96, 112, 128, 160, 192, 224, 256, 320}; // kbps
// Typical kbps of a stereo 44.1 kHz file, for the progress estimate only.
constexpr DWORD kMp3VbrKbps[] = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65}; // V0..V9
constexpr DWORD kVorbisKbps[] = {45, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500}; // q -1..10

// The channel layouts of the Vorbis channel order, by count (1 to 8).
constexpr uint64_t kVorbisLayouts[] = {AV_CH_LAYOUT_MONO, AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_SURROUND, AV_CH_LAYOUT_QUAD,
    AV_CH_LAYOUT_5POINT0_BACK, AV_CH_LAYOUT_5POINT1_BACK, AV_CH_LAYOUT_6POINT1, AV_CH_LAYOUT_7POINT1};

// The encodings whose encoder and muxer the installed FFmpeg has, a bit each.
DWORD PresentEncodings()
{
    DWORD present = 0;
    for (const Encoding& e : kEncodings) {
        if (avcodec_find_encoder_by_name(e.encoder) && av_guess_format(e.muxer, nullptr, nullptr))
            present |= 1u << e.id;
    }
    return present;
}

const Encoding* Find(QX_AUDIO_ENCODING id)
{
    for (const Encoding& e : kEncodings)
        if (e.id == id)
            return &e;
    return nullptr;
}

bool HasQuality(const QX_AUDIO_PROFILE& p)
{
    LONG q = p.nQuality;
    switch (p.nEncoding) {
    case QX_AUDIO_FLAC:
        return p.nRateControl == QX_RATE_LEVEL && q >= 0 && q <= 8;
    case QX_AUDIO_MP3:
        if (p.nRateControl == QX_RATE_VBR)
            return q >= 0 && q <= 9;
        return p.nRateControl == QX_RATE_CBR
            && std::find(std::begin(kMp3Rates), std::end(kMp3Rates), q) != std::end(kMp3Rates);
    case QX_AUDIO_VORBIS:
        return p.nRateControl == QX_RATE_VBR && q >= -1 && q <= 10;
    case QX_AUDIO_OPUS:
        return p.nRateControl == QX_RATE_CBR && q >= 32 && q <= 256;
    case QX_AUDIO_AAC:
        return p.nRateControl == QX_RATE_CBR && q >= 96 && q <= 320;
    }
    return false;
}

// The rate the encoder makes of an input rate: the input's when the
// encoder lists no rates or has it, else the lowest listed rate above it,
// else the highest listed.
int RateFor(const AVCodec* codec, int rate)
{
    const int* rates = codec->supported_samplerates;
    if (!rates)
        return rate;
    int above = 0, highest = 0;
    for (const int* r = rates; *r; ++r) {
        if (*r == rate)
            return rate;
        if (*r > rate && (above == 0 || *r < above))
            above = *r;
        highest = std::max(highest, *r);
    }
    return above ? above : highest;
}

bool HasFormat(const AVCodec* codec, AVSampleFormat fmt)
{
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == fmt)
            return true;
    return false;
}

// Rate, channels and depth of the file for an input.
struct OutputShape {
    int rate;
    int channels;
    int bits; // FLAC: 16 or 24; others as the encoder takes them
};

OutputShape ShapeFor(const QX_AUDIO_PROFILE& p, const AVCodec* codec, const AM_MEDIA_TYPE& in)
{
    const WAVEFORMATEX* w = qx::dshow::WaveFormatOf(in);
    int rate = w ? static_cast<int>(w->nSamplesPerSec) : 44100;
    int channels = w ? w->nChannels : 2;
    int bits = ValidBitsOf(in) > 16 ? 24 : 16;
    switch (p.nEncoding) {
    case QX_AUDIO_FLAC:
        // FLAC's frame header codes rates to 655350 Hz and at most 8 channels.
        return {std::min(rate, 655350), std::min(channels, 8), bits};
    case QX_AUDIO_MP3:
        return {codec ? RateFor(codec, rate) : rate, std::min(channels, 2), 16};
    case QX_AUDIO_VORBIS:
        return {std::min(rate, 192000), std::min(channels, 2), 16};
    case QX_AUDIO_OPUS:
        return {48000, std::min(channels, 8), 16};
    case QX_AUDIO_AAC:
        // The encoder has no layout of 7 channels; 6.1 goes to 5.1.
        return {codec ? RateFor(codec, rate) : rate, channels == 7 ? 6 : std::min(channels, 8), 16};
    }
    return {rate, channels, 16};
}

HRESULT OpenEncoder(const QX_AUDIO_PROFILE& p, const AM_MEDIA_TYPE& in, bool globalHeader, CodecPtr* out)
{
    out->reset();
    if (HRESULT hr = LoadBackEnd(); FAILED(hr))
        return hr;
    const Encoding* e = Find(p.nEncoding);
    const AVCodec* codec = e && !QxAudioEncodingMissing(e->id) ? avcodec_find_encoder_by_name(e->encoder) : nullptr;
    if (!codec) {
        NoteMediaFailure(e ? e->missing : "no such audio encoding");
        return QX_E_NO_AUDIO_ENCODER;
    }
    OutputShape shape = ShapeFor(p, codec, in);
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        return E_OUTOFMEMORY;
    ctx->sample_rate = shape.rate;
    ctx->time_base = AVRational {1, shape.rate};
    if (p.nEncoding == QX_AUDIO_OPUS)
        // Opus of more than two channels takes only Vorbis's layouts.
        av_channel_layout_from_mask(&ctx->ch_layout, kVorbisLayouts[shape.channels - 1]);
    else
        av_channel_layout_default(&ctx->ch_layout, shape.channels);
    if (globalHeader)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    switch (p.nEncoding) {
    case QX_AUDIO_FLAC:
        ctx->sample_fmt = shape.bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
        // Samples of 32 bits carry 24 in their upper bits.
        ctx->bits_per_raw_sample = shape.bits;
        ctx->compression_level = p.nQuality;
        break;
    case QX_AUDIO_MP3:
    case QX_AUDIO_VORBIS:
        ctx->sample_fmt = HasFormat(codec, AV_SAMPLE_FMT_FLTP) ? AV_SAMPLE_FMT_FLTP : codec->sample_fmts[0];
        if (p.nRateControl == QX_RATE_VBR) {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = p.nQuality * FF_QP2LAMBDA;
        } else {
            ctx->bit_rate = static_cast<int64_t>(p.nQuality) * 1000;
        }
        break;
    case QX_AUDIO_OPUS:
        ctx->sample_fmt = HasFormat(codec, AV_SAMPLE_FMT_FLT) ? AV_SAMPLE_FMT_FLT : codec->sample_fmts[0];
        ctx->bit_rate = static_cast<int64_t>(p.nQuality) * 1000;
        break;
    case QX_AUDIO_AAC:
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx->bit_rate = static_cast<int64_t>(p.nQuality) * 1000;
        break;
    }
    if (int r = avcodec_open2(ctx.get(), codec, nullptr); r < 0)
        return NoteAvFailure(r);
    *out = std::move(ctx);
    return S_OK;
}

} // namespace

HRESULT CheckProfile(const QX_AUDIO_PROFILE& p)
{
    if (p.cbSize != sizeof(QX_AUDIO_PROFILE) || !Find(p.nEncoding) || !HasQuality(p))
        return E_INVALIDARG;
    if (const char* missing = QxAudioEncodingMissing(p.nEncoding)) {
        NoteMediaFailure(missing);
        return QX_E_NO_AUDIO_ENCODER;
    }
    return S_OK;
}

EncodeTarget TargetOf(const QX_AUDIO_PROFILE& p)
{
    EncodeTarget t;
    const Encoding* e = Find(p.nEncoding);
    t.muxer = e ? e->muxer : nullptr;
    if (p.nEncoding == QX_AUDIO_MP3)
        // The Xing/LAME frame carries the frame count and the encoder's
        // delay and padding, so players know the exact length.
        t.muxerOptions = {{"id3v2_version", "4"}, {"write_xing", "1"}};
    else if (p.nEncoding == QX_AUDIO_AAC)
        // The index in front lets a player start before the whole file is read.
        t.muxerOptions = {{"movflags", "+faststart"}};
    t.openCodec = [p](const AM_MEDIA_TYPE& in, bool globalHeader, CodecPtr* codec) {
        return OpenEncoder(p, in, globalHeader, codec);
    };
    return t;
}

DWORD ExpectedBytesPerSecond(const QX_AUDIO_PROFILE& p, const AM_MEDIA_TYPE& in)
{
    OutputShape shape = ShapeFor(p, nullptr, in);
    auto clampIndex = [](LONG q, LONG lo, size_t n) {
        return static_cast<size_t>(std::clamp<LONG>(q - lo, 0, static_cast<LONG>(n) - 1));
    };
    DWORD kbps = 0;
    switch (p.nEncoding) {
    case QX_AUDIO_FLAC:
        // Lossless music keeps about 60 % of its PCM.
        return static_cast<DWORD>(static_cast<double>(shape.rate) * shape.channels * shape.bits / 8 * 0.6);
    case QX_AUDIO_MP3:
        kbps = p.nRateControl == QX_RATE_VBR ? kMp3VbrKbps[clampIndex(p.nQuality, 0, std::size(kMp3VbrKbps))]
                                             : static_cast<DWORD>(p.nQuality);
        break;
    case QX_AUDIO_VORBIS:
        kbps = kVorbisKbps[clampIndex(p.nQuality, -1, std::size(kVorbisKbps))];
        break;
    default:
        kbps = static_cast<DWORD>(std::max<LONG>(p.nQuality, 0));
        break;
    }
    if (shape.channels == 1 && p.nRateControl == QX_RATE_VBR)
        kbps /= 2;
    return kbps * 1000 / 8;
}

} // namespace qx::wmsdk

using namespace qx::wmsdk;

extern "C" QX_API const char* WINAPI QxAudioEncodingMissing(QX_AUDIO_ENCODING nEncoding)
{
    const Encoding* e = Find(nEncoding);
    if (!e)
        return "no such audio encoding";
    // Asked by every scan of the plug-ins, which must not need FFmpeg itself.
    DWORD present = 0;
    if (FAILED(qx::av::KnownFact("audio-encodings", PresentEncodings, &present))) {
        const char* why = nullptr;
        qx::av::LoadBackEnd(&why);
        return why;
    }
    if ((g_hidden.load() & (1u << e->id)) || !(present & (1u << e->id)))
        return e->missing;
    return nullptr;
}

extern "C" QX_API void WINAPI QxWmTestHideAudioEncodings(DWORD dwEncodingMask) { g_hidden.store(dwEncodingMask); }

extern "C" QX_API HRESULT WINAPI QxCheckAudioProfile(const QX_AUDIO_PROFILE* pProfile)
{
    return pProfile ? CheckProfile(*pProfile) : E_POINTER;
}
