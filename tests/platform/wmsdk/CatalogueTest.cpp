// The media-format runtime's catalogue, profiles and stream configurations,
// with its default catalogue and with catalogues the tests install.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win32/comptr.h"
#include "wmsdk/testhooks.h"
#include "wmsdk/wmsdk.h"

namespace {

// Declared first in each test, so it is destroyed last: the ComPtr objects declared after it
// release their interfaces before CoUninitialize runs. The destructor also undoes the test hooks,
// which puts the settings back even when an ASSERT leaves the test early, so an installed
// catalogue or a refused version does not reach the next test.
struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope()
    {
        // A null pointer brings back the default catalogue. A valid pointer with a count of zero
        // would install an empty one instead.
        QxWmTestInstallCatalogue(nullptr, 0);
        QxWmTestRefuseProfileVersions(0);
        CoUninitialize();
    }
};

// Makes a new manager on each call. That matters to the tests that install catalogues, because a
// manager keeps the one it started with. The returned interface holds its own reference, so it
// outlives the local manager. On failure the result is null and the EXPECT has already recorded
// why.
ComPtr<IWMCodecInfo2> CodecInfo()
{
    ComPtr<IWMProfileManager> manager;
    EXPECT_EQ(WMCreateProfileManager(manager.GetAddressOf()), S_OK);
    ComPtr<IWMCodecInfo2> info;
    if (manager) {
        EXPECT_EQ(manager.As(IID_IWMCodecInfo2, &info), S_OK);
    }
    return info;
}

// Asks for the length first, then for the text. The length counts the terminating null, so "Codec
// One" reports 10 and the returned string has 9 characters once the last one is dropped.
std::u16string CodecName(IWMCodecInfo2* info, DWORD i)
{
    DWORD cch = 0;
    EXPECT_EQ(info->GetCodecName(WMMEDIATYPE_Audio, i, nullptr, &cch), S_OK);
    std::u16string name(cch, u'\0');
    EXPECT_EQ(info->GetCodecName(WMMEDIATYPE_Audio, i, name.data(), &cch), S_OK);
    // pop_back on an empty string is undefined, and name is empty if the size query left the
    // length at zero.
    if (!name.empty())
        name.pop_back();
    return name;
}

// The media type of one format, with its block, as the size query hands it out.
std::vector<BYTE> FormatBytes(IWMCodecInfo2* info, DWORD codec, DWORD format, WM_MEDIA_TYPE* pmt)
{
    ComPtr<IWMStreamConfig> config;
    EXPECT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, codec, format, config.GetAddressOf()), S_OK);
    ComPtr<IWMMediaProps> props;
    EXPECT_EQ(config.As(IID_IWMMediaProps, &props), S_OK);
    if (!props)
        return {};
    DWORD cb = 0;
    EXPECT_EQ(props->GetMediaType(nullptr, &cb), S_OK);
    // Elements of max_align_t keep the record at the start of the buffer aligned, which a vector
    // of bytes would not promise. The extra element makes up for the rounded-down division: with
    // 16-byte elements, 100 bytes give 6 + 1 = 7 elements, or 112 bytes.
    std::vector<std::max_align_t> buf(cb / sizeof(std::max_align_t) + 1);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buf.data());
    EXPECT_EQ(props->GetMediaType(mt, &cb), S_OK);
    EXPECT_EQ(cb, sizeof(WM_MEDIA_TYPE) + mt->cbFormat);
    *pmt = *mt;
    // The format pointer leads into buf, which is freed on return. The caller gets the block as a
    // copy in the vector and a record whose pointer is null rather than dangling.
    pmt->pbFormat = nullptr;
    return std::vector<BYTE>(mt->pbFormat, mt->pbFormat + mt->cbFormat);
}

TEST(DefaultCatalogue, OneWmaCodecOfTwentyOneCharactersWithWmaFormatsOnly)
{
    ComScope com;
    ComPtr<IWMCodecInfo2> info = CodecInfo();
    ASSERT_TRUE(info);
    DWORD n = 0;
    ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &n), S_OK);
    ASSERT_EQ(n, 1u);
    std::u16string name = CodecName(info.Get(), 0);
    // The terminator is already gone here, so these are 21 visible characters; the API itself
    // would report 22.
    EXPECT_EQ(name.size(), 21u);
    EXPECT_NE(name.find(u"Windows Media Audio"), std::u16string::npos);
    // Starts at 1 so that reading 0 afterwards proves the call wrote the count.
    DWORD video = 1;
    EXPECT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Video, &video), S_OK);
    EXPECT_EQ(video, 0u);

    DWORD m = 0;
    ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &m), S_OK);
    ASSERT_GT(m, 10u);
    bool bDefaultQuality = false;
    for (DWORD j = 0; j < m; ++j) {
        WM_MEDIA_TYPE mt {};
        std::vector<BYTE> block = FormatBytes(info.Get(), 0, j, &mt);
        ASSERT_GE(block.size(), sizeof(WAVEFORMATEX));
        WAVEFORMATEX w;
        // Copied out rather than cast, since a byte vector makes no promise of alignment for the
        // structure. Just the fixed part is taken; any codec-specific bytes stay in block.
        std::memcpy(&w, block.data(), sizeof w);
        EXPECT_EQ(w.wFormatTag, WAVE_FORMAT_WMAUDIO2);
        // cbSize counts the extra bytes behind the fixed structure, so the two together must
        // account for the whole block.
        EXPECT_EQ(block.size(), sizeof w + w.cbSize);
        EXPECT_TRUE(mt.majortype == WMMEDIATYPE_Audio);
        EXPECT_TRUE(mt.subtype == WMMEDIASUBTYPE_WMAudioV8);
        EXPECT_TRUE(mt.formattype == WMFORMAT_WaveFormatEx);
        EXPECT_EQ(mt.lSampleSize, w.nBlockAlign);
        EXPECT_TRUE(mt.bFixedSizeSamples);
        EXPECT_FALSE(mt.bTemporalCompression);
        EXPECT_TRUE(w.nChannels == 1 || w.nChannels == 2);
        // The rate field is in bytes: 8000 * 8 = 64000 bits per second.
        if (w.nChannels == 2 && w.nSamplesPerSec == 44100 && w.nAvgBytesPerSec == 8000)
            bDefaultQuality = true;
    }
    // The settings' defaults (stereo, 44 kHz, 64 kbps) name a real format.
    EXPECT_TRUE(bDefaultQuality);
    // Valid indexes run from 0 to m - 1, so m is the first one out of range. The failing call must
    // also leave the output pointer null.
    ComPtr<IWMStreamConfig> none;
    EXPECT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, 0, m, none.GetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(none);
}

TEST(MediaProps, SizeQueryAndShortBuffer)
{
    ComScope com;
    ComPtr<IWMCodecInfo2> info = CodecInfo();
    ComPtr<IWMStreamConfig> config;
    ASSERT_EQ(info->GetCodecFormat(WMMEDIATYPE_Audio, 0, 0, config.GetAddressOf()), S_OK);
    ComPtr<IWMMediaProps> props;
    ASSERT_EQ(config.As(IID_IWMMediaProps, &props), S_OK);
    DWORD need = 0;
    ASSERT_EQ(props->GetMediaType(nullptr, &need), S_OK);
    std::vector<std::max_align_t> buf(need / sizeof(std::max_align_t) + 1);
    // One byte short is the tightest failing case. The refused call writes the needed size back
    // into cb, and the successful call below relies on that value as its capacity.
    DWORD cb = need - 1;
    EXPECT_EQ(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buf.data()), &cb), ASF_E_BUFFERTOOSMALL);
    EXPECT_EQ(cb, need);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(buf.data());
    ASSERT_EQ(props->GetMediaType(mt, &cb), S_OK);
    // The block lies in the caller's buffer, right behind the record.
    EXPECT_EQ(mt->pbFormat, reinterpret_cast<BYTE*>(mt + 1));
    EXPECT_EQ(mt->pUnk, nullptr);
}

// Shorter than a WAVEFORMATEX, so it comes back intact only if the catalogue hands blocks on as
// raw bytes without reading them as a wave format.
const BYTE kShort[] = {0x61, 0x01, 0x02, 0x00};
// Builds a block without codec-specific bytes: cbSize stays 0 from the initialiser, so sizeof w
// covers the whole of it.
WAVEFORMATEX Wfx(WORD ch, DWORD rate, DWORD avg, WORD align)
{
    WAVEFORMATEX w {};
    w.wFormatTag = WAVE_FORMAT_WMAUDIO2;
    w.nChannels = ch;
    w.nSamplesPerSec = rate;
    w.nAvgBytesPerSec = avg;
    w.nBlockAlign = align;
    w.wBitsPerSample = 16;
    return w;
}

TEST(InstalledCatalogue, NamesAndBlocksComeBackAsGivenAndNullRestoresTheDefault)
{
    ComScope com;
    WAVEFORMATEX w = Wfx(2, 44100, 8000, 371);
    const QxWmTestFormat first[] = {
        {WMFORMAT_WaveFormatEx, reinterpret_cast<const BYTE*>(&w), sizeof w},
        {GUID_NULL, kShort, sizeof kShort},
    };
    // The second codec covers the empty ends: a name of no characters and a format list that is
    // null with count 0.
    const QxWmTestCodec codecs[] = {
        {"Codec One", first, 2},
        {"", nullptr, 0},
    };
    QxWmTestInstallCatalogue(codecs, 2);
    ComPtr<IWMCodecInfo2> info = CodecInfo();
    DWORD n = 0;
    ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &n), S_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(CodecName(info.Get(), 0), u"Codec One");
    EXPECT_EQ(CodecName(info.Get(), 1), u"");
    // Room for 3 characters, where nine plus the terminator are needed. The call fails and reports
    // the full 10, so a caller can allocate and try again.
    DWORD cch = 3;
    WCHAR small[3];
    EXPECT_EQ(info->GetCodecName(WMMEDIATYPE_Audio, 0, small, &cch), ASF_E_BUFFERTOOSMALL);
    EXPECT_EQ(cch, 10u);

    WM_MEDIA_TYPE mt {};
    std::vector<BYTE> block = FormatBytes(info.Get(), 0, 0, &mt);
    EXPECT_EQ(block, std::vector<BYTE>(reinterpret_cast<BYTE*>(&w), reinterpret_cast<BYTE*>(&w) + sizeof w));
    block = FormatBytes(info.Get(), 0, 1, &mt);
    EXPECT_EQ(block, std::vector<BYTE>(kShort, kShort + sizeof kShort));
    EXPECT_TRUE(mt.formattype == GUID_NULL);
    DWORD m = 9;
    EXPECT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 1, &m), S_OK);
    EXPECT_EQ(m, 0u);

    // A manager keeps the catalogue it started with; a new one sees the change.
    QxWmTestInstallCatalogue(codecs, 0);
    // info belongs to the manager made before the change and still counts 2, while the fresh
    // manager two lines down counts 0.
    EXPECT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(CodecInfo()->GetCodecInfoCount(WMMEDIATYPE_Audio, &n), S_OK);
    EXPECT_EQ(n, 0u);
    QxWmTestInstallCatalogue(nullptr, 0);
    EXPECT_EQ(CodecInfo()->GetCodecInfoCount(WMMEDIATYPE_Audio, &n), S_OK);
    EXPECT_EQ(n, 1u);
}

TEST(Profile, StreamsAreCopiesWithUniqueNumbers)
{
    ComScope com;
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(manager.GetAddressOf()), S_OK);
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.GetAddressOf()), S_OK);
    ComPtr<IWMStreamConfig> video;
    EXPECT_EQ(profile->CreateNewStream(WMMEDIATYPE_Video, video.GetAddressOf()), E_INVALIDARG);

    ComPtr<IWMStreamConfig> stream;
    ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Audio, stream.GetAddressOf()), S_OK);
    // The refused stream is not spoilt by this: the same object is accepted below once it has a
    // number and a media type.
    EXPECT_EQ(profile->AddStream(stream.Get()), E_INVALIDARG); // no number, no media type
    ASSERT_EQ(stream->SetStreamNumber(1), S_OK);
    // Stream numbers end at 63. The refusal leaves the earlier number 1 in place, which the later
    // RemoveStreamByNumber(1) depends on.
    EXPECT_EQ(stream->SetStreamNumber(64), E_INVALIDARG);
    WAVEFORMATEX w = Wfx(1, 22050, 4000, 185);
    WM_MEDIA_TYPE mt {};
    mt.majortype = WMMEDIATYPE_Audio;
    mt.formattype = WMFORMAT_WaveFormatEx;
    mt.cbFormat = sizeof w;
    mt.pbFormat = reinterpret_cast<BYTE*>(&w);
    ComPtr<IWMMediaProps> props;
    ASSERT_EQ(stream.As(IID_IWMMediaProps, &props), S_OK);
    ASSERT_EQ(props->SetMediaType(&mt), S_OK);
    ASSERT_EQ(stream->SetConnectionName(u"Audio"), S_OK);
    ASSERT_EQ(profile->AddStream(stream.Get()), S_OK);
    EXPECT_EQ(profile->AddStream(stream.Get()), E_INVALIDARG); // number 1 is taken

    // Later changes to the configuration do not reach the profile's copy.
    w.nChannels = 2;
    // mt still points at w, so this call passes the block with its new channel count.
    props->SetMediaType(&mt);
    stream->SetConnectionName(u"Changed");
    ComPtr<IWMStreamConfig> copy;
    // GetStream takes a zero-based index, whereas RemoveStreamByNumber below takes the stream
    // number; the same stream is 0 here and 1 there.
    ASSERT_EQ(profile->GetStream(0, copy.GetAddressOf()), S_OK);
    WCHAR name[16];
    WORD cch = 16;
    ASSERT_EQ(copy->GetConnectionName(name, &cch), S_OK);
    EXPECT_EQ(std::u16string(name), u"Audio");
    DWORD count = 0;
    EXPECT_EQ(profile->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(profile->RemoveStreamByNumber(1), S_OK);
    EXPECT_EQ(profile->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST(Profile, RefusedVersionsAndUnknownOnes)
{
    ComScope com;
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(manager.GetAddressOf()), S_OK);
    ComPtr<IWMProfile> profile;
    EXPECT_EQ(manager->CreateEmptyProfile(static_cast<WMT_VERSION>(0x00050000), profile.GetAddressOf()), E_INVALIDARG);
    // The mask has one bit per major version: bits 9 and 8 are set, so 9.0 is refused while 7.0
    // still works below.
    QxWmTestRefuseProfileVersions(1u << 9 | 1u << 8);
    EXPECT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(profile);
    ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_7_0, profile.ReleaseAndGetAddressOf()), S_OK);
    WMT_VERSION v {};
    EXPECT_EQ(profile->GetVersion(&v), S_OK);
    EXPECT_EQ(v, WMT_VER_7_0);
}

} // namespace
