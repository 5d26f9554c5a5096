// The WM ASF Writer in real graphs: WAV sources made by ffmpeg played into
// the writer in place of the audio renderer, the files checked with
// ffmpeg's own probe and decode.
#include "wmsdk/asfwriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Media.h"
#include "TempPrefix.h"
#include "dshow/dshow.h"

namespace {

// Drives the writer through whole graph runs and through single calls on its pin and
// configuration. WriterGraph holds the common path: Prepare builds the graph up to a free output
// pin, Connect links that pin to the writer, and the test then runs the graph, waits in WaitForEnd
// and stops it. A profile has to be set between Prepare and Connect, since a connected writer
// refuses one. Formats travel as raw byte blocks, which ProfileOf wraps into profiles. ComScope is
// declared first in a test, so COM is closed down after the test's COM pointers are released.
struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

std::u16string Wide(const std::string& s)
{
    // One UTF-16 unit for each input byte, plus the NUL, is enough, as no character takes more
    // units than it had bytes.
    std::u16string w(s.size() + 1, u'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
    // With a length of -1 the count includes the NUL, which is dropped here: "ab" gives 3 and a
    // string of 2. A failed conversion gives 0 and an empty string.
    w.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return w;
}

// The playback graph of a source with its audio renderer replaced by a writer.
struct WriterGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> event;
    ComPtr<IBaseFilter> writer;
    ComPtr<IConfigAsfWriter> config;
    // The output pin that used to feed the renderer. Prepare finds it, the PCM test fills it in by
    // hand, and Connect links it to the writer.
    ComPtr<IPin> upstreamOut;

    // Up to the connection; the writer is configured (or not) in between.
    void Prepare(const std::string& src, const std::string& dst)
    {
        // A failed ASSERT returns from Prepare alone, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                      reinterpret_cast<void**>(graph.GetAddressOf())),
            S_OK);
        ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
        ASSERT_EQ(graph.As(IID_IMediaEvent, &event), S_OK);
        ASSERT_EQ(graph->RenderFile(Wide(src).c_str(), nullptr), S_OK);
        ComPtr<IBaseFilter> renderer = FindRenderer();
        ASSERT_TRUE(renderer);
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(renderer->EnumPins(pins.GetAddressOf()), S_OK);
        ComPtr<IPin> in;
        ASSERT_EQ(pins->Next(1, in.GetAddressOf(), nullptr), S_OK);
        // The peer pin is noted before RemoveFilter, because removing the renderer breaks the
        // connection that leads to it.
        ASSERT_EQ(in->ConnectedTo(upstreamOut.GetAddressOf()), S_OK);
        ASSERT_EQ(graph->RemoveFilter(renderer.Get()), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                      reinterpret_cast<void**>(writer.GetAddressOf())),
            S_OK);
        ASSERT_EQ(graph->AddFilter(writer.Get(), nullptr), S_OK);
        ASSERT_EQ(writer.As(IID_IConfigAsfWriter, &config), S_OK);
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(writer.As(IID_IFileSinkFilter, &sink), S_OK);
        ASSERT_EQ(sink->SetFileName(Wide(dst).c_str(), nullptr), S_OK);
    }

    HRESULT Connect()
    {
        ComPtr<IPin> in = WriterInput();
        HRESULT hr = graph->Connect(upstreamOut.Get(), in.Get());
        if (SUCCEEDED(hr)) {
            // Without a reference clock the graph does not pace samples to real time, so ten
            // seconds of sound need not take ten seconds to encode.
            ComPtr<IMediaFilter> mf;
            graph.As(IID_IMediaFilter, &mf);
            mf->SetSyncSource(nullptr);
        }
        return hr;
    }

    // Takes the first pin the writer lists, which suits profiles of a single audio stream.
    ComPtr<IPin> WriterInput()
    {
        ComPtr<IEnumPins> pins;
        writer->EnumPins(pins.GetAddressOf());
        ComPtr<IPin> in;
        pins->Next(1, in.GetAddressOf(), nullptr);
        return in;
    }

    // Waits for the end of the run: EC_COMPLETE, EC_ERRORABORT or EC_USERABORT.
    LONG WaitForEnd()
    {
        for (;;) {
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // The 60 seconds apply to each event and not to the whole run. A time-out returns 0,
            // which is none of the three end codes, so a test that expects one of them fails
            // instead of hanging.
            if (FAILED(event->GetEvent(&code, &p1, &p2, 60000)))
                return 0;
            // Event parameters may own memory, so they are given back for the events that are
            // passed over too.
            event->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
                return code;
        }
    }

    // Knows the audio renderer by its IBasicAudio interface and returns the first filter that has
    // it, or null, which Prepare checks for.
    ComPtr<IBaseFilter> FindRenderer()
    {
        ComPtr<IEnumFilters> filters;
        graph->EnumFilters(filters.GetAddressOf());
        IBaseFilter* f = nullptr;
        while (filters->Next(1, &f, nullptr) == S_OK) {
            ComPtr<IBaseFilter> filter;
            // Next hands over a reference along with the pointer. Attach takes it over without
            // adding another, so filters that are passed over are released at the end of their
            // round.
            filter.Attach(f);
            ComPtr<IBasicAudio> audio;
            if (SUCCEEDED(filter.As(IID_IBasicAudio, &audio)))
                return filter;
        }
        return nullptr;
    }
};

// A profile of one stream in the given WMA format, as a caller builds it.
ComPtr<IWMProfile> ProfileOf(const std::vector<BYTE>& block)
{
    ComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(manager.GetAddressOf());
    ComPtr<IWMProfile> profile;
    manager->CreateEmptyProfile(WMT_VER_9_0, profile.GetAddressOf());
    ComPtr<IWMStreamConfig> stream;
    profile->CreateNewStream(WMMEDIATYPE_Audio, stream.GetAddressOf());
    // Stream numbers in an ASF file start at 1, not 0.
    stream->SetStreamNumber(1);
    stream->SetConnectionName(u"Audio");
    WM_MEDIA_TYPE mt {};
    mt.majortype = WMMEDIATYPE_Audio;
    // The subtype stays the same whatever tag the block holds, so a block with a wrong tag differs
    // from a good one in its format bytes alone.
    mt.subtype = WMMEDIASUBTYPE_WMAudioV8;
    mt.formattype = WMFORMAT_WaveFormatEx;
    mt.cbFormat = static_cast<ULONG>(block.size());
    // mt borrows the caller's bytes. The cast is there because the field is not const, so the
    // block must stay alive during SetMediaType.
    mt.pbFormat = const_cast<BYTE*>(block.data());
    ComPtr<IWMMediaProps> props;
    stream.As(IID_IWMMediaProps, &props);
    props->SetMediaType(&mt);
    profile->AddStream(stream.Get());
    return profile;
}

// Every format of the default catalogue, as blocks.
std::vector<std::vector<BYTE>> CatalogueFormats()
{
    std::vector<std::vector<BYTE>> out;
    ComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(manager.GetAddressOf());
    ComPtr<IWMCodecInfo> info;
    manager.As(IID_IWMCodecInfo, &info);
    DWORD m = 0;
    // Asks about codec 0 of the audio codecs; the loop below walks the formats of that one codec.
    info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &m);
    for (DWORD j = 0; j < m; ++j) {
        ComPtr<IWMStreamConfig> config;
        info->GetCodecFormat(WMMEDIATYPE_Audio, 0, j, config.GetAddressOf());
        ComPtr<IWMMediaProps> props;
        config.As(IID_IWMMediaProps, &props);
        DWORD cb = 0;
        // The first call, without a buffer, gives the size needed, and the second fills the
        // buffer.
        props->GetMediaType(nullptr, &cb);
        // Elements of max_align_t give storage aligned well enough for WM_MEDIA_TYPE, which a
        // vector of bytes does not promise. The + 1 rounds up: with 32-byte elements, 90 bytes
        // need 90 / 32 + 1 = 3.
        std::vector<std::max_align_t> buf(cb / sizeof(std::max_align_t) + 1);
        auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buf.data());
        props->GetMediaType(mt, &cb);
        // The format bytes are copied out because the buffer ends with this round of the loop.
        out.emplace_back(mt->pbFormat, mt->pbFormat + mt->cbFormat);
    }
    return out;
}

// Reads the fixed part of a format block. A longer block loses its extra bytes here and a shorter
// one leaves the remaining fields at zero; copying also avoids reading through a pointer that may
// not be aligned.
WAVEFORMATEX WaveOf(const std::vector<BYTE>& block)
{
    WAVEFORMATEX w {};
    std::memcpy(&w, block.data(), std::min(block.size(), sizeof w));
    return w;
}

// Returns -1 if the file cannot be examined, so a result of 0 or more means it exists, even when
// it is still empty.
long long FileSize(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

TEST(AsfWriter, UnconfiguredWriterMakesStereo44kHzAt64kbps)
{
    ComScope com;
    // Mono at 22050 Hz, so a result in stereo at 44100 Hz must be the writer's own choice and not
    // the source's format passed on.
    std::string src = qxtest::MakeWav("in.wav", 3.0, 22050, 1);
    std::string dst = qxtest::TestRoot() + "/out.wma";
    WriterGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Prepare(src, dst));
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    // The file is there as soon as the graph runs.
    EXPECT_GE(FileSize(dst), 0);
    EXPECT_EQ(g.WaitForEnd(), EC_COMPLETE);
    g.control->Stop();

    qxtest::Decoded d = qxtest::Decode(dst);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.codec, "wmav2");
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.bitrate, 64000);
    // 3 seconds make 132300 samples per channel. The codec works in whole frames, so the count may
    // be off by up to one frame.
    EXPECT_NEAR(static_cast<double>(d.samples), 3.0 * 44100, qxtest::WmaFrameSamples(44100));
}

// One generated source. The name becomes part of the test's name, so it may hold just letters,
// digits and underscores and must differ from the others.
struct SourceCase {
    const char* name;
    double seconds;
    int rate;
    int channels;
};

// Sources of other rates and channel counts are resampled and remixed.
const SourceCase kSources[] = {
    {"mono_8k", 2.0, 8000, 1},
    {"stereo_96k", 1.5, 96000, 2},
    {"surround_48k", 2.0, 48000, 6},
    {"short", 0.3, 44100, 2},
};

class Sources : public ::testing::TestWithParam<SourceCase> { };

TEST_P(Sources, EncodeIntoTheConfiguredFormat)
{
    const SourceCase& c = GetParam();
    ComScope com;
    std::string src = qxtest::MakeWav("in.wav", c.seconds, c.rate, c.channels);
    std::string dst = qxtest::TestRoot() + "/out.wma";
    // Mono 22.05 kHz at 32 kbps, from the catalogue.
    std::vector<BYTE> format;
    for (auto& f : CatalogueFormats()) {
        WAVEFORMATEX w = WaveOf(f);
        // The field counts bytes: 32000 bits / 8 = 4000. The loop does not stop at a match, so the
        // last one found is used.
        if (w.nChannels == 1 && w.nSamplesPerSec == 22050 && w.nAvgBytesPerSec == 4000)
            format = f;
    }
    ASSERT_FALSE(format.empty());
    WriterGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Prepare(src, dst));
    // The temporary profile lives until the end of the whole expression, so the raw pointer is
    // valid during the call.
    ASSERT_EQ(g.config->ConfigureFilterUsingProfile(ProfileOf(format).Get()), S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(g.WaitForEnd(), EC_COMPLETE);
    g.control->Stop();

    qxtest::Decoded d = qxtest::Decode(dst);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.codec, "wmav2");
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.rate, 22050);
    // The length in seconds must survive, not the number of samples: the 96 kHz source has 1.5 *
    // 96000 = 144000 frames and should come out as about 1.5 * 22050 = 33075.
    EXPECT_NEAR(static_cast<double>(d.samples), c.seconds * 22050, qxtest::WmaFrameSamples(22050));
}

INSTANTIATE_TEST_SUITE_P(
    Writer, Sources, ::testing::ValuesIn(kSources), [](const auto& info) { return std::string(info.param.name); });

// Every catalogue format is one the writer makes: the file's header carries
// the format's record, its block alignment and extra bytes exactly.
TEST(AsfWriter, EveryCatalogueFormatIsWhatTheFileDeclares)
{
    ComScope com;
    std::string src = qxtest::MakeWav("in.wav", 0.5, 44100, 2);
    std::vector<std::vector<BYTE>> formats = CatalogueFormats();
    ASSERT_FALSE(formats.empty());
    for (size_t i = 0; i < formats.size(); ++i) {
        const std::vector<BYTE>& f = formats[i];
        WAVEFORMATEX w = WaveOf(f);
        SCOPED_TRACE(std::to_string(w.nChannels) + " ch " + std::to_string(w.nSamplesPerSec) + " Hz "
            + std::to_string(w.nAvgBytesPerSec) + " B/s");
        // The index gives each format a file of its own, so the bytes searched below cannot come
        // from an earlier round.
        std::string dst = qxtest::TestRoot() + "/f" + std::to_string(i) + ".wma";
        WriterGraph g;
        ASSERT_NO_FATAL_FAILURE(g.Prepare(src, dst));
        ASSERT_EQ(g.config->ConfigureFilterUsingProfile(ProfileOf(f).Get()), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_EQ(g.WaitForEnd(), EC_COMPLETE);
        g.control->Stop();
        std::string bytes = qxtest::ReadFile(dst);
        // Looks for the format block as one unbroken run of bytes in the file. The length is
        // passed because the block may contain zero bytes, where a C string would end.
        EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(f.data()), f.size())), std::string::npos)
            << "the file does not declare the catalogue's format";
    }
}

// A source of the test's own that pushes PCM of any layout, for the sample
// formats that no decoder of the layer gives.
class PcmSource final : public qx::dshow::BaseFilter {
public:
    // The bytes must already be laid out as mt describes, since they are sent out unchanged.
    PcmSource(const qx::dshow::MediaType& mt, std::string bytes)
        : BaseFilter(kClsid, u"PCM source")
        , m_out(this, mt)
        , m_bytes(std::move(bytes))
    {
    }
    int PinCount() override { return 1; }
    qx::dshow::BasePin* PinAt(int n) override { return n == 0 ? &m_out : nullptr; }
    HRESULT OnRun(REFERENCE_TIME) override
    {
        // Pushing happens on its own thread so that Run can return. The check keeps a second Run
        // without a stop between from assigning over a joinable std::thread, which would end the
        // process.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Push(); });
        return S_OK;
    }
    void OnStop() override
    {
        // Waits for Push to return, after its last sample or at the first refused one. The thread
        // is not joinable afterwards, so a later run starts again from the first byte. A filter
        // that has run must be stopped before it is destroyed, for the same reason a joinable
        // thread may not be.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    static constexpr GUID kClsid = {0x5C0B7E21, 0x1D4F, 0x4A6B, {0x8E, 0x33, 0x70, 0x19, 0xC2, 0x5A, 0xB4, 0x0D}};
    // Offers one media type and accepts no other layout, so the two pins cannot settle on
    // something easier and the writer has to read the format under test.
    class Out final : public qx::dshow::BaseOutputPin {
    public:
        Out(BaseFilter* f, const qx::dshow::MediaType& mt)
            : BaseOutputPin(f, u"Out")
            , m_type(mt)
        {
        }
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
        {
            // The sizes are compared before the bytes, which keeps memcmp within both blocks.
            return mt.subtype == m_type.subtype && mt.cbFormat == m_type.cbFormat
                    && std::memcmp(mt.pbFormat, m_type.pbFormat, mt.cbFormat) == 0
                ? S_OK
                : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, qx::dshow::MediaType* pmt) override
        {
            // Position 0 is the single type on offer; another position gets the code that ends the
            // enumeration.
            if (position != 0)
                return VFW_S_NO_MORE_ITEMS;
            *pmt = m_type;
            return S_OK;
        }
        qx::dshow::MediaType m_type;
    };
    void Push()
    {
        // One second of 8-bit mono at 32000 Hz gives seven full pieces and a last one of 3328
        // bytes. A 16-bit frame of six channels takes 12 bytes, which does not divide 4096, so
        // there a frame can lie across two samples.
        for (size_t at = 0; at < m_bytes.size(); at += 4096) {
            size_t n = std::min<size_t>(4096, m_bytes.size() - at);
            ComPtr<qx::dshow::MediaSample> sample;
            // Attach takes over the reference that comes with the new sample, which is then
            // released at the end of the round.
            sample.Attach(qx::dshow::MediaSample::Allocate(static_cast<LONG>(n)));
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            std::memcpy(p, m_bytes.data() + at, n);
            sample->SetActualDataLength(static_cast<LONG>(n));
            // Another result than S_OK means that the writer's side takes no more data, so the
            // thread ends without announcing the end of the stream.
            if (m_out.Deliver(sample.Get()) != S_OK)
                return;
        }
        // The end of the stream is what lets the graph report EC_COMPLETE, for which WaitForEnd is
        // waiting.
        m_out.DeliverEndOfStream();
    }
    Out m_out;
    std::string m_bytes;
    std::thread m_thread;
};

// One second of a 440 Hz sine at half scale, or silence, in a PCM layout.
struct Layout {
    const char* name;
    WORD bits;
    // Tells 32-bit floats from 32-bit integers, which the width alone cannot; floats come in 32
    // and 64 bits here.
    bool isFloat;
    WORD channels;
    bool silent;
    bool monoOut = false; // into a mono format instead of the writer's own stereo one
};

std::string Samples(const Layout& l, int rate)
{
    std::string out;
    for (int i = 0; i < rate; ++i) {
        // The product is worked out from the left in double, so i / rate is not an integer
        // division. At 32000 Hz each step adds about 0.086 radians.
        double v = l.silent ? 0.0 : 0.5 * std::sin(2 * M_PI * 440 * i / rate);
        // The channels of a frame all get the same value, so averaging them into mono keeps the
        // level and one expected RMS fits stereo, surround and mono.
        for (int c = 0; c < l.channels; ++c) {
            if (l.isFloat && l.bits == 32) {
                float f = static_cast<float>(v);
                out.append(reinterpret_cast<const char*>(&f), 4);
            } else if (l.isFloat) {
                out.append(reinterpret_cast<const char*>(&v), 8);
            } else if (l.bits == 8) {
                // 8-bit PCM is unsigned with silence at 128, so the half-scale sine runs from
                // about 64 to 192.
                out.push_back(static_cast<char>(static_cast<uint8_t>(128 + std::lround(v * 127))));
            } else if (l.bits == 16) {
                int16_t s16 = static_cast<int16_t>(std::lround(v * 32767));
                out.append(reinterpret_cast<const char*>(&s16), 2);
            } else {
                // The factor is the largest 32-bit value and not 2^31, so even a full-scale 1.0
                // would still fit.
                int32_t s32 = static_cast<int32_t>(std::lround(v * 2147483647.0));
                out.append(reinterpret_cast<const char*>(&s32), 4);
            }
        }
    }
    return out;
}

// The level of ffmpeg's decode, as an RMS of 16-bit samples.
double DecodedRms(const std::string& path)
{
    std::string pcm = qxtest::ReferencePcm(path);
    double sum = 0;
    // Two bytes per sample, taken over the channels together; an odd byte at the end is left out.
    size_t n = pcm.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        int16_t s;
        std::memcpy(&s, pcm.data() + 2 * i, 2);
        sum += static_cast<double>(s) * s;
    }
    // An empty decode gives 0 and not a division by zero. That would pass for silence, so the test
    // checks the number of samples as well.
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

TEST(AsfWriter, IntegerAndFloatPcmOfEveryWidthIsReadAsSound)
{
    ComScope com;
    const Layout layouts[] = {
        {"u8 silence", 8, false, 1, true},
        {"u8 sine", 8, false, 2, false},
        {"s16 sine", 16, false, 2, false},
        {"s32 sine", 32, false, 1, false},
        {"f32 sine", 32, true, 2, false},
        {"f64 sine", 64, true, 1, false},
        {"f32 silence", 32, true, 2, true},
        {"s16 stereo into mono", 16, false, 2, false, true},
        {"s16 surround into mono", 16, false, 6, false, true},
    };
    // A sine of amplitude 0.5 has an RMS of 0.5 / 1.414, about 0.354, which is about 11585 on the
    // 16-bit scale.
    const double sineRms = 0.5 / std::sqrt(2.0) * 32767;
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const int rate = 32000;
        qx::dshow::MediaType mt = qx::dshow::PcmMediaType(rate, l.channels, l.bits, 0);
        // The helper gets a width but no sign that the samples are floats, so this is added
        // afterwards, in the subtype and in the format tag, which have to agree.
        if (l.isFloat) {
            mt.subtype = MEDIASUBTYPE_IEEE_FLOAT;
            reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        }
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                      reinterpret_cast<void**>(graph.GetAddressOf())),
            S_OK);
        ComPtr<PcmSource> source;
        source.Attach(new PcmSource(mt, Samples(l, rate)));
        ASSERT_EQ(graph->AddFilter(source.Get(), nullptr), S_OK);
        // Filled in by hand, because Prepare starts from a file and the source here is a filter.
        WriterGraph g;
        g.graph = graph;
        graph.As(IID_IMediaControl, &g.control);
        graph.As(IID_IMediaEvent, &g.event);
        ASSERT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                      reinterpret_cast<void**>(g.writer.GetAddressOf())),
            S_OK);
        ASSERT_EQ(graph->AddFilter(g.writer.Get(), nullptr), S_OK);
        // The profile must be set before Connect. g.config is filled just when a mono format at
        // 44100 Hz turns up, so the check after the loop reports a catalogue without one.
        if (l.monoOut) {
            for (auto& f : CatalogueFormats()) {
                if (WaveOf(f).nChannels == 1 && WaveOf(f).nSamplesPerSec == 44100) {
                    ASSERT_EQ(g.writer.As(IID_IConfigAsfWriter, &g.config), S_OK);
                    ASSERT_EQ(g.config->ConfigureFilterUsingProfile(ProfileOf(f).Get()), S_OK);
                    break;
                }
            }
            ASSERT_TRUE(g.config);
        }
        ComPtr<IFileSinkFilter> sink;
        ASSERT_EQ(g.writer.As(IID_IFileSinkFilter, &sink), S_OK);
        // The same path serves each layout in turn, so the file is decoded and measured before the
        // next round writes to it.
        std::string dst = qxtest::TestRoot() + "/pcm.wma";
        ASSERT_EQ(sink->SetFileName(Wide(dst).c_str(), nullptr), S_OK);
        ComPtr<IEnumPins> pins;
        source->EnumPins(pins.GetAddressOf());
        ASSERT_EQ(pins->Next(1, g.upstreamOut.GetAddressOf(), nullptr), S_OK);
        ASSERT_EQ(g.Connect(), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        ASSERT_EQ(g.WaitForEnd(), EC_COMPLETE);
        g.control->Stop();
        qxtest::Decoded d = qxtest::Decode(dst);
        EXPECT_EQ(d.rate, 44100);
        EXPECT_EQ(d.channels, l.monoOut ? 1 : 2);
        // One second stays one second: 32000 frames go in and about 44100 samples per channel come
        // out.
        EXPECT_NEAR(static_cast<double>(d.samples), 44100, qxtest::WmaFrameSamples(44100));
        double rms = DecodedRms(dst);
        // 8-bit silence is a row of bytes of 128. Taken as signed numbers they would sit at the
        // negative limit, not at zero.
        if (l.silent)
            EXPECT_LT(rms, 50);
        else
            EXPECT_NEAR(rms, sineRms, sineRms * 0.2);
    }
}

TEST(AsfWriter, InputsItCannotReadAreRefused)
{
    ComScope com;
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                  reinterpret_cast<void**>(writer.GetAddressOf())),
        S_OK);
    ComPtr<IEnumPins> pins;
    writer->EnumPins(pins.GetAddressOf());
    ComPtr<IPin> in;
    ASSERT_EQ(pins->Next(1, in.GetAddressOf(), nullptr), S_OK);
    PIN_INFO info {};
    ASSERT_EQ(in->QueryPinInfo(&info), S_OK);
    // QueryPinInfo adds a reference to the filter it returns, which the caller has to give back.
    info.pFilter->Release();
    EXPECT_EQ(std::u16string(info.achName), u"Audio");
    qx::dshow::MediaType mono = qx::dshow::PcmMediaType(8000, 1, 16, 0),
                         surround = qx::dshow::PcmMediaType(48000, 6, 16, 0x3F);
    EXPECT_EQ(in->QueryAccept(&mono), S_OK);
    EXPECT_EQ(in->QueryAccept(&surround), S_OK);
    qx::dshow::MediaType s24 = qx::dshow::PcmMediaType(44100, 2, 24, 0);
    // The refusal is S_FALSE, which counts as a success code, so the results are compared exactly
    // and not with FAILED.
    EXPECT_EQ(in->QueryAccept(&s24), S_FALSE);
    qx::dshow::MediaType lying = qx::dshow::PcmMediaType(44100, 2, 16, 0);
    // Two channels of 16 bits make frames of 4 bytes, so a block alignment of 3 contradicts the
    // other fields.
    reinterpret_cast<WAVEFORMATEX*>(lying.pbFormat)->nBlockAlign = 3;
    EXPECT_EQ(in->QueryAccept(&lying), S_FALSE);
    qx::dshow::MediaType noRate = qx::dshow::PcmMediaType(0, 2, 16, 0);
    EXPECT_EQ(in->QueryAccept(&noRate), S_FALSE);
    qx::dshow::MediaType video;
    video.majortype = MEDIATYPE_Video;
    EXPECT_EQ(in->QueryAccept(&video), S_FALSE);
}

TEST(AsfWriter, ProfilesItCannotEncodeAreRefusedAndTheOldConfigurationStays)
{
    ComScope com;
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                  reinterpret_cast<void**>(writer.GetAddressOf())),
        S_OK);
    ComPtr<IConfigAsfWriter> config;
    ASSERT_EQ(writer.As(IID_IConfigAsfWriter, &config), S_OK);

    // Mono at 16000 Hz and 3000 bytes per second, which is 24 kbps. The fields not set stay 0 and
    // the profile is still accepted, so the entries below are refused for what they change.
    WAVEFORMATEX good {};
    good.wFormatTag = WAVE_FORMAT_WMAUDIO2;
    good.nChannels = 1;
    good.nSamplesPerSec = 16000;
    good.nAvgBytesPerSec = 3000;
    std::vector<BYTE> block(reinterpret_cast<BYTE*>(&good), reinterpret_cast<BYTE*>(&good) + sizeof good);
    ASSERT_EQ(config->ConfigureFilterUsingProfile(ProfileOf(block).Get()), S_OK);

    // Values laid over a copy of the good format. The entries differ in the one property that is
    // wrong; their other fields are plausible.
    struct Bad {
        const char* what;
        WORD tag, channels;
        DWORD rate, avg;
    };
    const Bad bad[] = {
        {"pcm tag", WAVE_FORMAT_PCM, 1, 16000, 3000},
        {"rate above 48 kHz", WAVE_FORMAT_WMAUDIO2, 2, 96000, 16000},
        {"no bitrate", WAVE_FORMAT_WMAUDIO2, 2, 44100, 0},
        {"no channels", WAVE_FORMAT_WMAUDIO2, 0, 44100, 8000},
    };
    for (const Bad& b : bad) {
        WAVEFORMATEX w = good;
        w.wFormatTag = b.tag;
        w.nChannels = b.channels;
        w.nSamplesPerSec = b.rate;
        w.nAvgBytesPerSec = b.avg;
        std::vector<BYTE> bb(reinterpret_cast<BYTE*>(&w), reinterpret_cast<BYTE*>(&w) + sizeof w);
        EXPECT_EQ(config->ConfigureFilterUsingProfile(ProfileOf(bb).Get()), E_INVALIDARG) << b.what;
    }
    ComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(manager.GetAddressOf());
    ComPtr<IWMProfile> empty;
    manager->CreateEmptyProfile(WMT_VER_9_0, empty.GetAddressOf());
    // A profile without a stream is a bad argument, while a null pointer gets an error code of its
    // own.
    EXPECT_EQ(config->ConfigureFilterUsingProfile(empty.Get()), E_INVALIDARG);
    EXPECT_EQ(config->ConfigureFilterUsingProfile(nullptr), E_POINTER);

    ComPtr<IWMProfile> current;
    ASSERT_EQ(config->GetCurrentProfile(current.GetAddressOf()), S_OK);
    ComPtr<IWMStreamConfig> stream;
    ASSERT_EQ(current->GetStream(0, stream.GetAddressOf()), S_OK);
    ComPtr<IWMMediaProps> props;
    ASSERT_EQ(stream.As(IID_IWMMediaProps, &props), S_OK);
    DWORD cb = 0;
    props->GetMediaType(nullptr, &cb);
    std::vector<std::max_align_t> buf(cb / sizeof(std::max_align_t) + 1);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buf.data());
    ASSERT_EQ(props->GetMediaType(mt, &cb), S_OK);
    WAVEFORMATEX now = WaveOf(std::vector<BYTE>(mt->pbFormat, mt->pbFormat + mt->cbFormat));
    // The rate and channel count of the first profile show that none of the refused calls replaced
    // it.
    EXPECT_EQ(static_cast<DWORD>(now.nSamplesPerSec), 16000u);
    EXPECT_EQ(now.nChannels, 1);
}

TEST(AsfWriter, ConfigurationAndFileNameWaitForAStoppedUnconnectedWriter)
{
    ComScope com;
    // Long enough that the stop below is likely to come in the middle of the encoding.
    std::string src = qxtest::MakeWav("in.wav", 10.0, 44100, 2);
    std::string dst = qxtest::TestRoot() + "/out.wma";
    WriterGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Prepare(src, dst));
    ASSERT_EQ(g.Connect(), S_OK);
    ComPtr<IWMProfile> current;
    ASSERT_EQ(g.config->GetCurrentProfile(current.GetAddressOf()), S_OK);
    // The writer is handed its own current profile, so the refusal must come from the connection
    // and not from the contents.
    EXPECT_EQ(g.config->ConfigureFilterUsingProfile(current.Get()), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(g.control->Run(), S_OK);
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(g.writer.As(IID_IFileSinkFilter, &sink), S_OK);
    EXPECT_EQ(sink->SetFileName(u"/elsewhere.wma", nullptr), VFW_E_NOT_STOPPED);
    // Stopped in the middle, the file is a shorter WMA file, not a broken one.
    g.control->Stop();
    qxtest::Decoded d = qxtest::Decode(dst);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.codec, "wmav2");
    // An upper bound alone, because how much was encoded before the stop depends on timing. The
    // full 441000 samples would pass too, in case the encoding finished first.
    EXPECT_LE(d.samples, 10 * 44100 + qxtest::WmaFrameSamples(44100));
}

TEST(AsfWriter, AFileThatCannotBeCreatedFailsRun)
{
    ComScope com;
    std::string src = qxtest::MakeWav("in.wav", 1.0, 44100, 2);
    WriterGraph g;
    // The folder does not exist, yet setting the name and connecting still succeed: the failure is
    // expected from Run.
    ASSERT_NO_FATAL_FAILURE(g.Prepare(src, qxtest::TestRoot() + "/no/such/folder/out.wma"));
    ASSERT_EQ(g.Connect(), S_OK);
    EXPECT_TRUE(FAILED(g.control->Run()));
}

TEST(AsfWriter, AFailingWriteAbortsTheRun)
{
    // This device can be opened but fails writes as if the disk were full, so errors come up after
    // the file has been opened.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    ComScope com;
    std::string src = qxtest::MakeWav("in.wav", 5.0, 44100, 2);
    WriterGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Prepare(src, "/dev/full"));
    ASSERT_EQ(g.Connect(), S_OK);
    HRESULT hr = g.control->Run();
    // The header alone may already fail to be written.
    if (SUCCEEDED(hr)) {
        // Run has already returned when a later write fails, so the error can reach the
        // application just as an event.
        EXPECT_EQ(g.WaitForEnd(), EC_ERRORABORT);
    }
    g.control->Stop();
}

} // namespace
