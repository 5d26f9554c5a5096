// The codec catalogue. The default lists the formats of the writer's WMA
// encoder: each candidate quality is opened once with the encoder, and the
// block alignment and extra bytes it reports become the format's, so the
// list never offers what the writer cannot make.
#include <cerrno>
#include <cstring>

#include "dshow/base.h"
#include "ffmpeg.h"
#include "internal.h"
#include "wmsdk/testhooks.h"

namespace qx::wmsdk {

namespace {

// The qualities offered, best first, as the dialog lists them.
struct Quality {
    WORD channels;
    DWORD rate;
    DWORD kbps;
};
// These are candidates only: DefaultCatalogue keeps this order but drops the entries the encoder
// refuses.
constexpr Quality kQualities[] = {
    {2, 48000, 192},
    {2, 48000, 160},
    {2, 48000, 128},
    {2, 44100, 320},
    {2, 44100, 256},
    {2, 44100, 192},
    {2, 44100, 160},
    {2, 44100, 128},
    {2, 44100, 96},
    {2, 44100, 80},
    {2, 44100, 64},
    {2, 44100, 48},
    {2, 44100, 40},
    {2, 44100, 32},
    {2, 32000, 64},
    {2, 32000, 48},
    {2, 32000, 40},
    {2, 32000, 32},
    {2, 22050, 64},
    {2, 22050, 48},
    {2, 22050, 32},
    {2, 16000, 32},
    {2, 16000, 24},
    {1, 44100, 64},
    {1, 44100, 48},
    {1, 44100, 32},
    {1, 22050, 32},
    {1, 22050, 24},
    {1, 16000, 24},
    {1, 8000, 24},
};

constexpr char16_t kCodecName[] = u"Windows Media Audio 2"; // 21 characters

Catalogue DefaultCatalogue()
{
    CatalogueCodec codec;
    codec.name = kCodecName;
    for (const Quality& q : kQualities) {
        // Kilobits per second to bytes per second is 1000 / 8 = 125, so 192 kbps gives 24000.
        DWORD avg = q.kbps * 125;
        CodecPtr enc = OpenWmaEncoder(q.rate, q.channels, avg);
        if (!enc)
            continue;
        WAVEFORMATEX w {};
        w.wFormatTag = WAVE_FORMAT_WMAUDIO2;
        w.nChannels = q.channels;
        w.nSamplesPerSec = q.rate;
        w.nAvgBytesPerSec = avg;
        // The block alignment is known only once the encoder is open, which is why the format is
        // filled in after OpenWmaEncoder.
        w.nBlockAlign = static_cast<WORD>(enc->block_align);
        w.wBitsPerSample = 16;
        w.cbSize = static_cast<WORD>(enc->extradata_size);
        CatalogueFormat f;
        f.formattype = WMFORMAT_WaveFormatEx;
        // The block is a WAVEFORMATEX with the encoder's extra bytes directly behind it, and
        // cbSize above must equal their number for a reader to find the end.
        f.block.resize(sizeof w + static_cast<size_t>(enc->extradata_size));
        std::memcpy(f.block.data(), &w, sizeof w);
        if (enc->extradata_size > 0)
            std::memcpy(f.block.data() + sizeof w, enc->extradata, static_cast<size_t>(enc->extradata_size));
        codec.formats.push_back(std::move(f));
    }
    Catalogue c;
    // Without the encoder there is no codec at all, as on a machine without the runtime.
    if (!codec.formats.empty())
        c.push_back(std::move(codec));
    return c;
}

// Guards g_installed alone; the two settings below are atomics, each read and written by itself.
std::mutex g_lock;
std::shared_ptr<const Catalogue> g_installed; // null: the default
std::atomic<DWORD> g_refusedVersions {0};
std::atomic<DWORD> g_writerPace {0};

const std::shared_ptr<const Catalogue>& Default()
{
    // Built on the first call and then kept for the life of the process. If the encoder could not
    // be opened then, the default stays empty.
    static const std::shared_ptr<const Catalogue> c = std::make_shared<const Catalogue>(DefaultCatalogue());
    return c;
}

} // namespace

CodecPtr OpenWmaEncoder(DWORD rate, WORD channels, DWORD avgBytesPerSec)
{
    if (FAILED(LoadBackEnd()))
        return nullptr;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    // The upper limits keep the later arithmetic in range: the rate is cast to int, and INT32_MAX
    // / 8 = 268435455 bytes per second is the most whose bit rate still fits 32 bits.
    if (!codec || rate == 0 || rate > INT32_MAX || channels == 0 || avgBytesPerSec == 0
        || avgBytesPerSec > INT32_MAX / 8)
        return nullptr;
    CodecPtr enc(avcodec_alloc_context3(codec));
    if (!enc)
        return nullptr;
    enc->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->bit_rate = static_cast<int64_t>(avgBytesPerSec) * 8;
    enc->time_base = AVRational {1, static_cast<int>(rate)};
    if (avcodec_open2(enc.get(), codec, nullptr) < 0)
        return nullptr;
    return enc;
}

HRESULT CheckEncodable(const WAVEFORMATEX& w)
{
    if (w.wFormatTag != WAVE_FORMAT_WMAUDIO2)
        return E_INVALIDARG;
    // The encoder is opened only to see whether it accepts the format and is closed again at once.
    // Rate, channels and average bytes decide; nBlockAlign and the extra bytes are not compared.
    return OpenWmaEncoder(w.nSamplesPerSec, w.nChannels, w.nAvgBytesPerSec) ? S_OK : E_INVALIDARG;
}

std::shared_ptr<const Catalogue> AudioCatalogue()
{
    std::lock_guard lock(g_lock);
    // The caller shares ownership, so its catalogue stays valid after InstallCatalogue swaps in
    // another. The first use of the default opens an encoder for each quality while g_lock is
    // held, so other callers wait for it.
    return g_installed ? g_installed : Default();
}

void InstallCatalogue(std::shared_ptr<const Catalogue> catalogue)
{
    std::lock_guard lock(g_lock);
    g_installed = std::move(catalogue);
}

DWORD RefusedProfileVersions() { return g_refusedVersions.load(); }

DWORD WriterPace() { return g_writerPace.load(); }

} // namespace qx::wmsdk

extern "C" QX_API void WINAPI QxWmTestInstallCatalogue(const QxWmTestCodec* pCodecs, DWORD cCodecs)
{
    // Null brings back the default, whereas a non-null pointer with a count of 0 installs an empty
    // catalogue, as if there were no codec.
    if (!pCodecs) {
        qx::wmsdk::InstallCatalogue(nullptr);
        return;
    }
    auto c = std::make_shared<qx::wmsdk::Catalogue>();
    for (DWORD i = 0; i < cCodecs; ++i) {
        qx::wmsdk::CatalogueCodec codec;
        codec.name = qx::dshow::Utf8ToUtf16(pCodecs[i].pszName ? pCodecs[i].pszName : "");
        for (DWORD j = 0; j < pCodecs[i].cFormats; ++j) {
            const QxWmTestFormat& f = pCodecs[i].pFormats[j];
            qx::wmsdk::CatalogueFormat format;
            format.formattype = f.formattype;
            // Without a format pointer the block stays empty, whatever cbFormat says.
            if (f.pbFormat)
                format.block.assign(f.pbFormat, f.pbFormat + f.cbFormat);
            codec.formats.push_back(std::move(format));
        }
        c->push_back(std::move(codec));
    }
    // The catalogue is complete before it is installed, so a concurrent AudioCatalogue gets either
    // the former list or this one, not a partial one.
    qx::wmsdk::InstallCatalogue(std::move(c));
}

extern "C" QX_API void WINAPI QxWmTestRefuseProfileVersions(DWORD dwMajorVersionMask)
{
    // The mask replaces the former one rather than adding to it: refusing major versions 8 and 9
    // together takes 0x100 | 0x200 = 0x300 in one call.
    qx::wmsdk::g_refusedVersions.store(dwMajorVersionMask);
}

extern "C" QX_API void WINAPI QxWmTestPaceWriter(DWORD dwMillisecondsPerSecond)
{
    // A value of 500 makes the writer spend at least half a second on each second of audio; 0
    // restores the normal pace.
    qx::wmsdk::g_writerPace.store(dwMillisecondsPerSecond);
}
