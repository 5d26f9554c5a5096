// The encoder's catalogue routines against catalogues of the tests' own:
// which codec is the WMA one, which format a setting chooses, and the
// lines of the quality list with what the dialog reads back out of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QualityDialog.h"
#include "WmaFormats.h"
#include "win32/comptr.h"
#include "wmsdk/testhooks.h"

namespace {

// Each test declares this first, so COM is up before any interface is made. The destructor hands
// back the null catalogue, which stands for the default one, so what one test installs is not seen
// by the next.
struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope()
    {
        QxWmTestInstallCatalogue(nullptr, 0);
        CoUninitialize();
    }
};

// A WMA format with two extra bytes that tell the test which one it is.
struct Format {
    WAVEFORMATEX wfx;
    BYTE mark[2];
};
// Build reads the two marks at bytes 18 and 19 of the format block. That holds only while
// WAVEFORMATEX takes 18 bytes and no padding comes before or after the marks.
static_assert(sizeof(Format) == 20);

// The first mark byte identifies the format and the second is a fixed signature that Build looks
// for. cbSize is 2 to match the mark array. Wma(2, 44100, 8000, 300, 1) is stereo at 8000 * 8 =
// 64000 bit/s in blocks of 300 bytes, known to the test as 1.
Format Wma(WORD ch, DWORD rate, DWORD avg, WORD align, BYTE mark, WORD tag = WAVE_FORMAT_WMAUDIO2)
{
    Format f {};
    f.wfx.wFormatTag = tag;
    f.wfx.nChannels = ch;
    f.wfx.nSamplesPerSec = rate;
    f.wfx.nAvgBytesPerSec = avg;
    f.wfx.nBlockAlign = align;
    f.wfx.wBitsPerSample = 16;
    f.wfx.cbSize = 2;
    f.mark[0] = mark;
    f.mark[1] = 0xA5;
    return f;
}

// The entry points at the bytes of f and copies nothing, so f must outlive the entry and must not
// be a temporary.
QxWmTestFormat Entry(const Format& f, const GUID& type = WMFORMAT_WaveFormatEx)
{
    return {type, reinterpret_cast<const BYTE*>(&f), sizeof f};
}

DWORD CodecIndex()
{
    ComPtr<IWMProfileManager> manager;
    EXPECT_EQ(WMCreateProfileManager(manager.GetAddressOf()), S_OK);
    ComPtr<IWMCodecInfo> info;
    EXPECT_EQ(manager.As(IID_IWMCodecInfo, &info), S_OK);
    // The start value matches no index in the test's table, so a call that succeeds without
    // writing the index is noticed.
    DWORD index = 12345;
    EXPECT_EQ(FindWmaCodecIndex(info.Get(), &index), S_OK);
    return index;
}

TEST(FindWmaCodecIndex, TheLastCodecOfTwentyOneCharactersNamingWindowsMediaAudio)
{
    ComScope com;
    struct Case {
        std::vector<const char*> names;
        DWORD expected;
    };
    // A name counts when it is 21 characters long and holds "Windows Media Audio" anywhere, in
    // exactly this letter case. "Windows Media Audio 9" is 19 + 2 = 21 characters. Where two names
    // qualify, as in the second row, the later index wins.
    const Case cases[] = {
        {{"Windows Media Audio 9"}, 0},
        {{"Windows Media Audio 9", "Windows Media Audio V"}, 1},
        {{"Windows Media Audio 9", "Windows Media Audio 10"}, 0}, // 22 characters
        {{"Windows Media Audio", "Windows Media Audio X"}, 1}, // 19 characters
        {{"windows media audio 9", "Windows Media Video 9"}, NO_WMA_CODEC},
        {{"xWindows Media Audio9", "Some other codec"}, 0},
        {{}, NO_WMA_CODEC},
    };
    for (const Case& c : cases) {
        std::vector<QxWmTestCodec> codecs(1); // never null: null is the default catalogue
        // Clearing keeps the capacity, so data() stays a real pointer even for the row without
        // names.
        codecs.clear();
        for (const char* name : c.names)
            codecs.push_back({name, nullptr, 0});
        QxWmTestInstallCatalogue(codecs.data(), static_cast<DWORD>(codecs.size()));
        EXPECT_EQ(CodecIndex(), c.expected) << (c.names.empty() ? "no codecs" : c.names.back());
    }
}

// A writer to configure, and what BuildAsfProfile chose for it.
struct Built {
    // E_FAIL stands if the writer gives no configuration interface, and then the callers' check of
    // hr fails too.
    HRESULT hr = E_FAIL;
    DWORD dwBytesPerSec = 0;
    bool bConfigured = false;
    // Zero means that no marked format was found, so the catalogues number their formats from 1.
    BYTE mark = 0;
    WAVEFORMATEX wfx {};
};

// Every call makes a fresh writer, so no earlier configuration can pass for a new one. The result
// is not taken from BuildAsfProfile alone: the profile is read back from the writer, down through
// its first stream to the media type.
Built Build(LONG nBitrate, LONG nRate, DWORD nChannels)
{
    Built b;
    ComPtr<IBaseFilter> writer;
    EXPECT_EQ(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                  reinterpret_cast<void**>(writer.GetAddressOf())),
        S_OK);
    ComPtr<IConfigAsfWriter> config;
    EXPECT_EQ(writer.As(IID_IConfigAsfWriter, &config), S_OK);
    // A gtest ASSERT needs a void function, so this helper has to return by hand before it uses
    // the pointer.
    if (!config)
        return b;
    b.hr = BuildAsfProfile(config.Get(), nBitrate, nRate, nChannels, &b.dwBytesPerSec);
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(config->GetCurrentProfile(profile.GetAddressOf()), S_OK);
    ComPtr<IWMStreamConfig> stream;
    EXPECT_EQ(profile->GetStream(0, stream.GetAddressOf()), S_OK);
    ComPtr<IWMMediaProps> props;
    stream.As(IID_IWMMediaProps, &props);
    // The first GetMediaType call has no buffer and only asks for the size, the second fills the
    // block.
    DWORD cb = 0;
    props->GetMediaType(nullptr, &cb);
    // Whole max_align_t units give the storage an alignment fit for WM_MEDIA_TYPE, which a byte
    // vector does not promise. The added unit covers the remainder: 100 bytes in units of 32 take
    // 100 / 32 + 1 = 4 units, or 128 bytes.
    std::vector<std::max_align_t> buf(cb / sizeof(std::max_align_t) + 1);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buf.data());
    EXPECT_EQ(props->GetMediaType(mt, &cb), S_OK);
    // This copy comes before the mark test, so wfx describes the writer's format whether or not it
    // is one of the test's.
    std::memcpy(&b.wfx, mt->pbFormat, sizeof b.wfx);
    // The writer's own configuration has no marked extra bytes.
    if (mt->cbFormat == sizeof(Format) && mt->pbFormat[19] == 0xA5) {
        b.bConfigured = true;
        b.mark = mt->pbFormat[18];
        WORD stream1 = 0;
        stream->GetStreamNumber(&stream1);
        EXPECT_EQ(stream1, 1);
        WCHAR name[32];
        WORD cch = 32;
        stream->GetConnectionName(name, &cch);
        EXPECT_EQ(std::u16string(name), u"Audio");
        DWORD bitrate = 0;
        stream->GetBitrate(&bitrate);
        // The stream carries the exact rate and not the rounded bitrate value: a format of 8025
        // bytes per second must give 64200 here, though it is chosen as 64000.
        EXPECT_EQ(bitrate, b.wfx.nAvgBytesPerSec * 8);
        EXPECT_TRUE(mt->subtype == WMMEDIASUBTYPE_WMAudioV8);
        EXPECT_EQ(mt->lSampleSize, b.wfx.nBlockAlign);
    }
    return b;
}

// Bitrate and rate are compared in whole thousands: 8025 * 8 = 64200 counts as 64000, and 44100 Hz
// as 44000. For the first case marks 1, 2 and 3 fit. Mark 2 replaces 1 because its block of 300 is
// equal and comes later, while the 200 of mark 3 is smaller. Marks 7 and 10 have larger blocks and
// would win if tag and format type were not tested.
TEST(BuildAsfProfile, ChoosesByWholeUnitsTheLargestBlockLastAmongEquals)
{
    ComScope com;
    const Format formats[] = {
        Wma(2, 44100, 8000, 300, 1),
        Wma(2, 44100, 8025, 300, 2), // 64.2 kbit/s: bitrate value 64000 too
        Wma(2, 44100, 8000, 200, 3), // smaller block: does not replace
        Wma(1, 44100, 8000, 400, 4),
        Wma(2, 48000, 8000, 500, 5),
        Wma(2, 44100, 16000, 600, 6),
        Wma(2, 44100, 8000, 900, 7, 0x0162), // another tag
        Wma(2, 22050, 4000, 100, 8),
        Wma(2, 22050, 4000, 100, 9),
    };
    std::vector<QxWmTestFormat> entries;
    // Iterating by reference matters, since Entry keeps the address. A copy in the loop variable
    // would be gone after each round.
    for (const Format& f : formats)
        entries.push_back(Entry(f));
    Format other = Wma(2, 44100, 8000, 5000, 10);
    entries.push_back(Entry(other, GUID_NULL)); // another format type is never chosen
    // entries has its final size here. Adding to it later could move its storage and leave the
    // codec with an old pointer.
    const QxWmTestCodec codec = {"Windows Media Audio 2", entries.data(), static_cast<DWORD>(entries.size())};
    QxWmTestInstallCatalogue(&codec, 1);

    struct Case {
        LONG bitrate, rate;
        DWORD channels;
        BYTE mark; // 0: nothing configured
    };
    // The tolerance ends between 899 and 900: 64899 still finds 64000 and 64900 does not. The last
    // case finds nothing because the one 48000 Hz format runs at 64000 bit/s, not 32000.
    const Case cases[] = {
        {64000, 44000, 2, 2},
        {64899, 44000, 2, 2}, // within 899 of 64000
        {63101, 44000, 2, 2},
        {64900, 44000, 2, 0},
        {64000, 44100, 2, 0}, // rate values are whole thousands
        {64000, 44000, 1, 4},
        {128000, 44000, 2, 6},
        {32000, 22000, 2, 9}, // equal blocks: the later one
        {32000, 48000, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitrate) + " " + std::to_string(c.rate) + " " + std::to_string(c.channels));
        Built b = Build(c.bitrate, c.rate, c.channels);
        // Finding no format is no error. The caller can tell it only by a byte rate of 0.
        EXPECT_EQ(b.hr, S_OK);
        EXPECT_EQ(b.bConfigured, c.mark != 0);
        if (c.mark) {
            EXPECT_EQ(b.mark, c.mark);
            EXPECT_EQ(b.dwBytesPerSec, static_cast<DWORD>(b.wfx.nAvgBytesPerSec));
        } else {
            EXPECT_EQ(b.dwBytesPerSec, 0u);
        }
    }
}

TEST(BuildAsfProfile, WithoutAWmaCodecNothingIsConfigured)
{
    ComScope com;
    Format f = Wma(2, 44100, 8000, 300, 1);
    QxWmTestFormat entry = Entry(f);
    const QxWmTestCodec codecs[] = {{"Windows Media Audio 10", &entry, 1}};
    // The one format would suit the settings, but its codec name has 22 characters. With n = 0 the
    // pointer is still not null, so this is an empty catalogue and not the default one.
    for (DWORD n : {0u, 1u}) {
        QxWmTestInstallCatalogue(codecs, n);
        Built b = Build(64000, 44000, 2);
        EXPECT_EQ(b.hr, S_OK);
        EXPECT_FALSE(b.bConfigured);
        EXPECT_EQ(b.dwBytesPerSec, 0u);
    }
}

TEST(BuildAsfProfile, FormatBlocksThatLieAboutTheirSizeAreSafe)
{
    ComScope com;
    // cbSize claims 200 extra bytes that are not there; a block shorter than a
    // WAVEFORMATEX cannot be read at all.
    Format liar = Wma(2, 44100, 8000, 300, 1);
    liar.wfx.cbSize = 200;
    const BYTE stub[] = {0x61, 0x01, 0x02, 0x00, 0x44, 0xAC};
    // The entry for the first block still gives its true size of 20 bytes. Build recognises a
    // format only at that size, so bConfigured also shows that cbSize did not set the length of
    // what reached the writer.
    const QxWmTestFormat entries[] = {Entry(liar), {WMFORMAT_WaveFormatEx, stub, sizeof stub}};
    const QxWmTestCodec codec = {"Windows Media Audio 2", entries, 2};
    QxWmTestInstallCatalogue(&codec, 1);
    Built b = Build(64000, 44000, 2);
    EXPECT_EQ(b.hr, S_OK);
    EXPECT_TRUE(b.bConfigured);
    EXPECT_EQ(b.dwBytesPerSec, 8000u);
}

TEST(BuildAsfProfile, DefaultCatalogueMatchesTheDefaultSettings)
{
    ComScope com;
    // No catalogue is installed here, so the lookup runs on the default one. The arguments equal
    // the values that CEncoderSettings starts with.
    Built b = Build(64000, 44000, 2);
    EXPECT_EQ(b.hr, S_OK);
    EXPECT_EQ(b.dwBytesPerSec, 8000u);
    EXPECT_EQ(b.wfx.nChannels, 2);
    EXPECT_EQ(static_cast<DWORD>(b.wfx.nSamplesPerSec), 44100u);
}

TEST(QualityLines, DescriptionsAndWhatTheDialogReadsFromThem)
{
    struct Case {
        WORD channels;
        DWORD rate, avg;
        const char* line;
        LONG mode, kHz, kbps;
    };
    // Rate and bitrate are cut to whole thousands and padded to two and three places, which wider
    // numbers may exceed: 625 * 8 = 5000 gives "  5". More than two channels still read as Stereo.
    // In the last row 8 * 0x20000000 is 2^32, which vanishes in 32 bits and leaves 64000.
    const Case cases[] = {
        {2, 44100, 16000, "Stereo -44kHz-128 kbps", 2, 44, 128},
        {2, 44100, 8000, "Stereo -44kHz- 64 kbps", 2, 44, 64},
        {1, 8000, 625, "Mono  - 8kHz-  5 kbps", 1, 8, 5},
        {6, 48000, 24000, "Stereo -48kHz-192 kbps", 2, 48, 192},
        {1, 22050, 8025, "Mono  -22kHz- 64 kbps", 1, 22, 64},
        {1, 192000, 250000, "Mono  -192kHz-2000 kbps", 1, 192, 2000},
        // The three top bits of the byte rate drop out of the bit count.
        {2, 44100, 0x20000000u + 8000, "Stereo -44kHz- 64 kbps", 2, 44, 64},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX w {};
        w.wFormatTag = WAVE_FORMAT_WMAUDIO2;
        w.nChannels = c.channels;
        w.nSamplesPerSec = c.rate;
        w.nAvgBytesPerSec = c.avg;
        CString line = DescribeWmaFormat(w);
        EXPECT_STREQ(line, c.line);
        LONG mode = 0, kHz = 0, kbps = 0;
        ParseQualityLine(line, &mode, &kHz, &kbps);
        EXPECT_EQ(mode, c.mode) << c.line;
        EXPECT_EQ(kHz, c.kHz) << c.line;
        EXPECT_EQ(kbps, c.kbps) << c.line;
        // The numbers read from a line, times 1000, must equal the values by which a format is
        // matched. Otherwise a chosen line would lead to another format or to none: 22050 Hz shows
        // as 22 and must match as 22000.
        EXPECT_EQ(kHz * 1000, RateValueOf(w));
        EXPECT_EQ(kbps * 1000, BitrateValueOf(w));
    }
    struct Odd {
        const char* line;
        LONG mode, kHz, kbps;
    };
    // Text that does not begin with Stereo counts as mono, and a number that is missing reads as
    // 0. The long run keeps its first nine digits, and the 12 is read without its unit.
    const Odd odd[] = {
        {"", 1, 0, 0}, {"Stereo", 2, 0, 0}, {"Mono 44 kHz 64 kbps", 1, 0, 0}, // no hyphen, no digits
        {"x-44kHz", 1, 44, 0}, {"x-44kHz-", 1, 44, 0},
        {"x-99999999999999kHz-12", 1, 999999999, 12}, // a run too long for a number stops growing
    };
    for (const Odd& o : odd) {
        LONG mode = 0, kHz = 0, kbps = 0;
        ParseQualityLine(o.line, &mode, &kHz, &kbps);
        EXPECT_EQ(mode, o.mode) << o.line;
        EXPECT_EQ(kHz, o.kHz) << o.line;
        EXPECT_EQ(kbps, o.kbps) << o.line;
    }
}

} // namespace
