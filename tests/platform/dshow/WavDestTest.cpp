// WavDest between a PCM source and a recording sink of the test's own: the
// byte stream it sends (placeholder header, data at its offsets, final header
// at offset 0), the data passed on without copying, and WAV layouts for
// formats the decoders do not produce.
#include <gtest/gtest.h>

#include <thread>

#include "Media.h"
#include "TempPrefix.h"
#include "WavGraph.h"
#include "dshow/testhooks.h"

using namespace dstest;
using namespace qxtest;
using qx::dshow::BaseFilter;
using qx::dshow::BaseInputPin;
using qx::dshow::BaseOutputPin;
using qx::dshow::BasePin;
using qx::dshow::MediaSample;
using qx::dshow::MediaType;

namespace {

// Shared by both test filters, which are created with new and never looked up by this id.
QX_DEFINE_GUID(CLSID_TestPcm, 0x1D8E1A02, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// Pushes `chunks` buffers of PCM from a streaming thread of its own, then the end of stream.
class PcmSource final : public BaseFilter {
public:
    PcmSource(MediaType type, std::vector<LONG> chunks)
        : BaseFilter(CLSID_TestPcm, u"PCM")
        , m_out(this, std::move(type))
        , m_chunks(std::move(chunks))
    {
    }
    // Destroying a std::thread that is still joinable ends the process, so the thread is joined
    // here in case the filter was never stopped.
    ~PcmSource() override { OnStop(); }
    int PinCount() override { return 1; }
    BasePin* PinAt(int n) override { return n == 0 ? &m_out : nullptr; }
    IPin* Out() { return &m_out; }
    // Filled by the streaming thread, so read it only after Stop has joined that thread. The
    // pointers serve for comparing addresses; the samples behind them may be gone.
    std::vector<const BYTE*> sent; // buffers handed downstream, in order

    HRESULT OnStart() override
    {
        sent.clear();
        m_thread = std::thread([this] {
            // Runs on across chunks and wraps after 255, so byte i of the whole stream is i + 1
            // modulo 256. The test checks the output against that rule.
            BYTE value = 1;
            for (LONG len : m_chunks) {
                ComPtr<MediaSample> s;
                // Attach takes over the reference that Allocate returns without adding another.
                s.Attach(MediaSample::Allocate(len));
                BYTE* p = nullptr;
                s->GetPointer(&p);
                for (LONG i = 0; i < len; ++i)
                    p[i] = value++;
                sent.push_back(p);
                // Any other result means downstream wants no more, so the thread ends without
                // sending an end of stream.
                if (m_out.Deliver(s.Get()) != S_OK)
                    return;
            }
            m_out.DeliverEndOfStream();
        });
        return S_OK;
    }
    void OnStop() override
    {
        // The check lets the destructor call this again after a normal stop, or when no thread was
        // started.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    class Out final : public BaseOutputPin {
    public:
        Out(BaseFilter* f, MediaType t)
            : BaseOutputPin(f, u"Out")
            , m_type(std::move(t))
        {
        }
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
        {
            // Only the major type is compared; rate, channels and bits come from the single type
            // GetMediaType offers.
            return mt.majortype == m_type.majortype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int pos, MediaType* pmt) override
        {
            if (pos)
                return VFW_S_NO_MORE_ITEMS;
            *pmt = m_type;
            return S_OK;
        }

    private:
        MediaType m_type;
    } m_out;
    std::vector<LONG> m_chunks;
    std::thread m_thread;
};

// Records every byte-stream sample it gets.
class Recorder final : public BaseFilter {
public:
    // One received sample: its byte offset in the file, a copy of its bytes, and the address they
    // had on arrival, which shows whether they were copied on the way.
    struct Write {
        REFERENCE_TIME at;
        std::string bytes;
        const BYTE* where;
    };
    Recorder()
        : BaseFilter(CLSID_TestPcm, u"Recorder")
        , m_in(this)
    {
    }
    int PinCount() override { return 1; }
    BasePin* PinAt(int n) override { return n == 0 ? &m_in : nullptr; }
    // Marks this filter as an end point of the graph, whose completion counts towards the graph's
    // own EC_COMPLETE.
    ULONG MiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
    IPin* In() { return &m_in; }
    std::vector<Write> writes;

    // The file these writes make.
    std::string File() const
    {
        // Replays the writes in order, so the last header replaces the placeholder at 0 without
        // changing the length. In stereo16 the data ends at 44 + 9192 = 9236, and the final 44
        // bytes at 0 leave it there.
        std::string f;
        for (const auto& w : writes) {
            size_t end = static_cast<size_t>(w.at) + w.bytes.size();
            if (f.size() < end)
                f.resize(end);
            f.replace(static_cast<size_t>(w.at), w.bytes.size(), w.bytes);
        }
        return f;
    }

private:
    class In final : public BaseInputPin {
    public:
        In(Recorder* r)
            : BaseInputPin(r, u"In")
            , m_r(r)
        {
        }
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
        {
            // Refusing anything but a byte stream keeps the graph from joining the PCM source
            // directly to this pin, so WavDest has to go in between.
            return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT OnReceive(IMediaSample* s) override
        {
            // On a byte stream the sample times are file offsets, so stop minus start must equal
            // the data length.
            REFERENCE_TIME a = -1, b = -1;
            EXPECT_EQ(s->GetTime(&a, &b), S_OK);
            EXPECT_EQ(b - a, s->GetActualDataLength());
            BYTE* p = nullptr;
            s->GetPointer(&p);
            // The bytes are copied because the buffer is only sure to last for this call.
            m_r->writes.push_back(
                {a, std::string(reinterpret_cast<char*>(p), static_cast<size_t>(s->GetActualDataLength())), p});
            return S_OK;
        }
        // Without this notice the graph would not complete and the test's wait would run out.
        HRESULT OnEndOfStream() override { return m_r->NotifyComplete(); }

    private:
        Recorder* m_r;
    } m_in;
};

struct Layout {
    const char* what;
    DWORD rate;
    WORD channels, bits;
    DWORD mask;
    std::vector<LONG> chunks;
    // 12 bytes of RIFF header, 8 + 16 for fmt and 8 for the data chunk's header make 44; the
    // extensible fmt body is 40 bytes, which makes 68.
    size_t headerBytes; // 44 for plain PCM, 68 for the extensible header
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.what; }

class WavDestStream : public ::testing::TestWithParam<Layout> {
protected:
    ComScope com;
};

TEST_P(WavDestStream, PlaceholderThenDataUncopiedThenFinalHeader)
{
    const Layout& l = GetParam();
    // Taken before the inner block, which releases the graph and all three filters on its way out
    // so that the count after it can be compared.
    LONG baseline = QxDshowLiveObjects();
    {
        ComPtr<IGraphBuilder> g;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                      reinterpret_cast<void**>(g.GetAddressOf())),
            S_OK);
        ComPtr<PcmSource> src;
        // A new filter already carries one reference, which Attach takes over.
        src.Attach(new PcmSource(qx::dshow::PcmMediaType(l.rate, l.channels, l.bits, l.mask), l.chunks));
        ComPtr<Recorder> rec;
        rec.Attach(new Recorder);
        ComPtr<IBaseFilter> wav;
        ASSERT_EQ(CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                      reinterpret_cast<void**>(wav.GetAddressOf())),
            S_OK);
        g->AddFilter(src.Get(), nullptr);
        g->AddFilter(wav.Get(), nullptr);
        g->AddFilter(rec.Get(), nullptr);
        // Connects through filters already in the graph; the next check confirms that WavDest
        // ended up directly before the recorder.
        ASSERT_EQ(g->Render(src->Out()), S_OK);
        EXPECT_EQ(Upstream(rec.Get()).Get(), wav.Get());

        ComPtr<IMediaControl> mc;
        ComPtr<IMediaEvent> ev;
        g.As(IID_IMediaControl, &mc);
        g.As(IID_IMediaEvent, &ev);
        ASSERT_EQ(mc->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(ev->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // Stops the source and joins its thread, so writes and sent can be read below without a
        // race.
        mc->Stop();

        // In mono8_odd the 101 + 50 = 151 data bytes are odd, which makes 5 writes: two headers,
        // two chunks and a pad byte. With no chunks at all only the two headers remain.
        const auto& w = rec->writes;
        // An odd data length gets a pad byte of its own.
        ASSERT_EQ(w.size(), l.chunks.size() + 2 + (ParseWav(rec->File()).dataSize & 1));
        // First the header with zero sizes, last the header with the real ones, both at 0.
        EXPECT_EQ(w.front().at, 0);
        EXPECT_EQ(w.back().at, 0);
        EXPECT_EQ(w.front().bytes.size(), l.headerBytes);
        EXPECT_EQ(w.back().bytes.size(), l.headerBytes);
        Wav placeholder = ParseWav(w.front().bytes);
        EXPECT_EQ(placeholder.dataSize, 0u);
        // Data at consecutive offsets after the header, in the source's own buffers.
        size_t at = l.headerBytes, total = 0;
        // Entry 0 is the placeholder, so chunk i is write i + 1. For mono8_odd the offsets are 44
        // and 145.
        for (size_t i = 0; i < l.chunks.size(); ++i) {
            EXPECT_EQ(w[i + 1].at, static_cast<REFERENCE_TIME>(at));
            EXPECT_EQ(w[i + 1].where, src->sent[i]) << "sample " << i << " was copied";
            at += static_cast<size_t>(l.chunks[i]);
            total += static_cast<size_t>(l.chunks[i]);
        }
        std::string file = rec->File();
        Wav out = ParseWav(file);
        ASSERT_TRUE(out.ok);
        // The pad byte is left out of dataSize but counted in riffSize: 151 data bytes give a file
        // of 196 bytes and a riffSize of 188.
        EXPECT_EQ(out.dataSize, total);
        EXPECT_EQ(out.riffSize, file.size() - 8);
        EXPECT_EQ(file.size() % 2, 0u);
        EXPECT_EQ(out.channels, l.channels);
        EXPECT_EQ(out.rate, l.rate);
        EXPECT_EQ(out.bits, l.bits);
        EXPECT_EQ(out.channelMask, l.mask);
        EXPECT_EQ(out.tag, l.headerBytes == 44 ? WAVE_FORMAT_PCM : WAVE_FORMAT_EXTENSIBLE);
        for (size_t i = 0; i < out.data.size(); ++i)
            ASSERT_EQ(static_cast<BYTE>(out.data[i]), static_cast<BYTE>(i + 1)) << i;
    }
    EXPECT_EQ(QxDshowLiveObjects(), baseline);
}

// mono8_odd brings in the pad byte, surround16 and stereo24 need the extensible header with a
// channel mask, and empty checks that a stream without data still ends as a valid WAV.
INSTANTIATE_TEST_SUITE_P(Layouts, WavDestStream,
    ::testing::Values(Layout {"stereo16", 44100, 2, 16, 0, {4096, 4096, 1000}, 44},
        Layout {"mono8_odd", 8000, 1, 8, 0, {101, 50}, 44}, Layout {"surround16", 48000, 6, 16, 0x3F, {1200, 2400}, 68},
        Layout {"stereo24", 96000, 2, 24, 0x3, {600}, 68}, Layout {"empty", 44100, 2, 16, 0, {}, 44}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
