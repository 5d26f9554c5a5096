// WavDest: PCM in, a RIFF/WAVE byte stream out. A header with zero sizes
// goes first; the samples follow unchanged (the input's buffers are passed
// on, not copied); at the end of the stream the header is sent again with
// the final sizes, for offset 0.
#include <cstring>
#include <vector>

#include "dshow/base.h"

namespace {

using namespace qx::dshow;

// Keeps the upstream sample (and so its bytes) alive while ours travels on.
struct Upstream final : SampleBacking {
    ComPtr<IMediaSample> sample;
};

class WavDest;

class WavInput final : public BaseInputPin {
public:
    WavInput(WavDest* f);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT OnReceive(IMediaSample* s) override;
    HRESULT OnEndOfStream() override;

private:
    // Not an owning pointer: this pin is a member of the filter it points to, so the filter
    // outlives it.
    WavDest* m_w;
};

class WavOutput final : public BaseOutputPin {
public:
    WavOutput(BaseFilter* f)
        : BaseOutputPin(f, u"Out")
    {
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
    {
        // Only the major type is compared, so a peer may ask for a subtype other than the WAVE one
        // that GetMediaType offers.
        return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* pmt) override
    {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        pmt->Clear();
        pmt->majortype = MEDIATYPE_Stream;
        pmt->subtype = MEDIASUBTYPE_WAVE;
        pmt->formattype = FORMAT_None;
        return S_OK;
    }
};

// Writes `v` at offset `at`, lowest byte first, as RIFF sizes are stored: 1038 (0x40E) becomes 0E
// 04 00 00. The four bytes must already exist in `b`.
void Put32(std::vector<BYTE>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

class WavDest final : public BaseFilter {
public:
    WavDest()
        : BaseFilter(CLSID_WavDest, u"WAV Dest")
        , m_in(this)
        , m_out(this)
    {
    }
    int PinCount() override { return 2; }
    // Index 0 is the input and 1 the output; any other index gives null.
    BasePin* PinAt(int n) override { return n == 0 ? static_cast<BasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }

    HRESULT OnStart() override
    {
        // A new run starts a new file: the header is due again and data offsets count from zero.
        std::lock_guard s(m_stream);
        m_headerSent = false;
        m_dataBytes = 0;
        return S_OK;
    }

    HRESULT Receive(IMediaSample* in)
    {
        std::lock_guard s(m_stream);
        // The header waits for the first sample and must precede the offset sum below, because
        // BuildHeader sets the size of m_header that the sum uses.
        if (!m_headerSent) {
            HRESULT hr = SendHeader(0);
            if (hr != S_OK)
                return hr;
        }
        BYTE* data = nullptr;
        in->GetPointer(&data);
        LONG len = in->GetActualDataLength();
        if (len <= 0)
            return S_OK;
        auto keep = std::make_unique<Upstream>();
        keep->sample = ComPtr<IMediaSample>(in);
        ComPtr<MediaSample> out;
        out.Attach(MediaSample::Wrap(data, len, std::move(keep)));
        // On this byte stream the sample times are file offsets, not clock times. After a 44-byte
        // header, a first buffer of 4096 bytes spans 44 to 4140 and the next one starts at 4140.
        int64_t at = static_cast<int64_t>(m_header.size()) + m_dataBytes;
        out->SetTimes(at, at + len);
        m_dataBytes += len;
        return m_out.Deliver(out.Get());
    }

    HRESULT EndOfStream()
    {
        {
            // The inner scope releases the lock before the end of stream is passed on, but after
            // the last header has gone out.
            std::lock_guard s(m_stream);
            // A stream that brought no samples still yields a header, with a data size of zero.
            if (!m_headerSent) {
                HRESULT hr = SendHeader(0);
                if (hr != S_OK)
                    return hr;
            }
            if (m_dataBytes & 1) {
                // Chunks are padded to an even length.
                ComPtr<MediaSample> pad;
                pad.Attach(MediaSample::Allocate(1));
                BYTE* p = nullptr;
                pad->GetPointer(&p);
                *p = 0;
                int64_t at = static_cast<int64_t>(m_header.size()) + m_dataBytes;
                pad->SetTimes(at, at + 1);
                m_out.Deliver(pad.Get());
            }
            // The unpadded count goes in, since BuildHeader adds the pad byte to the RIFF size
            // itself. The format is the same as for the first header, so the length is too, and
            // this one covers exactly the same bytes.
            HRESULT hr = SendHeader(m_dataBytes);
            if (hr != S_OK)
                return hr;
        }
        return m_out.DeliverEndOfStream();
    }

private:
    void BuildHeader(int64_t dataBytes)
    {
        const MediaType& mt = m_in.CurrentType();
        uint32_t fmtLen = mt.cbFormat;
        const WAVEFORMATEX* w = mt.Wave();
        // Plain PCM has no cbSize field in its fmt chunk.
        if (w && w->wFormatTag == WAVE_FORMAT_PCM)
            fmtLen = 16;
        else if (w && mt.cbFormat >= sizeof(WAVEFORMATEX))
            fmtLen = std::min<uint32_t>(mt.cbFormat, sizeof(WAVEFORMATEX) + w->cbSize);
        // An odd format length is rounded up to keep the next chunk on an even offset; the copy
        // below stops at cbFormat, so the extra byte stays zero.
        fmtLen += fmtLen & 1;
        // RIFF and WAVE take 12 bytes, the fmt chunk's head 8, then the format, then the data
        // chunk's head 8. Plain PCM gives 12 + 8 + 16 + 8 = 44.
        m_header.assign(12 + 8 + fmtLen + 8, 0);
        std::memcpy(&m_header[0], "RIFF", 4);
        std::memcpy(&m_header[8], "WAVE", 4);
        std::memcpy(&m_header[12], "fmt ", 4);
        Put32(m_header, 16, fmtLen);
        std::memcpy(&m_header[20], mt.pbFormat, std::min<uint32_t>(fmtLen, mt.cbFormat));
        size_t data = 20 + fmtLen;
        std::memcpy(&m_header[data], "data", 4);
        int64_t padded = dataBytes + (dataBytes & 1);
        // The RIFF size leaves out its own first 8 bytes but counts the pad. With a 44-byte header
        // and 1001 data bytes it is 36 + 1002 = 1038, while the data size stays 1001.
        int64_t riff = static_cast<int64_t>(m_header.size()) - 8 + padded;
        // Past 4 GiB the sizes no longer fit; they stay at their largest value.
        Put32(m_header, 4, static_cast<uint32_t>(std::min<int64_t>(riff, 0xFFFFFFFF)));
        Put32(m_header, data + 4, static_cast<uint32_t>(std::min<int64_t>(dataBytes, 0xFFFFFFFF)));
    }

    HRESULT SendHeader(int64_t dataBytes)
    {
        BuildHeader(dataBytes);
        ComPtr<MediaSample> h;
        h.Attach(MediaSample::Allocate(static_cast<LONG>(m_header.size())));
        BYTE* p = nullptr;
        h->GetPointer(&p);
        std::memcpy(p, m_header.data(), m_header.size());
        h->SetTimes(0, static_cast<LONGLONG>(m_header.size()));
        m_headerSent = true;
        return m_out.Deliver(h.Get());
    }

    friend class WavInput;
    WavInput m_in;
    WavOutput m_out;
    // Guards the three fields below and is held while samples are delivered, so header, data and
    // pad leave in order. It is not recursive: code downstream must not call back into Receive or
    // EndOfStream on the same thread.
    std::mutex m_stream;
    bool m_headerSent = false;
    // Sample bytes sent in this run, without header or pad.
    int64_t m_dataBytes = 0;
    std::vector<BYTE> m_header;
};

WavInput::WavInput(WavDest* f)
    : BaseInputPin(f, u"In")
    , m_w(f)
{
}

HRESULT WavInput::CheckMediaType(const AM_MEDIA_TYPE& mt)
{
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* w = WaveFormatOf(mt);
    if (!w || w->nChannels == 0 || w->nSamplesPerSec == 0 || w->nBlockAlign == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (w->wFormatTag == WAVE_FORMAT_PCM)
        return S_OK;
    // The size is tested before the cast, as SubFormat lies beyond a plain WAVEFORMATEX.
    if (w->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)
        && reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat)->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT WavInput::OnReceive(IMediaSample* s) { return m_w->Receive(s); }
HRESULT WavInput::OnEndOfStream() { return m_w->EndOfStream(); }

HRESULT CreateWavDest(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    ComPtr<IBaseFilter> f;
    // `f` holds the creating reference and drops it on return, so the caller's reference from
    // QueryInterface is what keeps the filter alive; if the interface is refused, the filter goes
    // away here.
    f.Attach(new WavDest);
    return f->QueryInterface(riid, ppv);
}

} // namespace

// Called by the framework once it has loaded this library.
extern "C" QX_API HRESULT QxWavDestRegister() { return QxRegisterClass(CLSID_WavDest, CreateWavDest, "WAV Dest"); }
