// Pieces of the media-format runtime shared by its sources.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/base.h"
#include "wmsdk/wmsdk.h"

namespace qx::wmsdk {

// Private interface ids: an object of this runtime answers them (with its
// first interface), so an interface handed in by a caller is known to be
// ours before it is cast.
QX_DEFINE_GUID(IID_QxWmStreamConfig, 0x6F1C2D3A, 0x8B4E, 0x4C57, 0x9A, 0x10, 0x3E, 0x52, 0x7D, 0xC4, 0x91, 0x0B);
QX_DEFINE_GUID(IID_QxWmProfile, 0x0D9E4B71, 0x2C6A, 0x4F38, 0xB5, 0x27, 0x61, 0xA8, 0x0E, 0x93, 0x4D, 0xF2);

// One format of a codec in the catalogue.
struct CatalogueFormat {
    GUID formattype;
    std::vector<BYTE> block;
};

struct CatalogueCodec {
    std::u16string name;
    std::vector<CatalogueFormat> formats;
};

using Catalogue = std::vector<CatalogueCodec>;

// The audio codecs as they stand now (the default, or a test's).
std::shared_ptr<const Catalogue> AudioCatalogue();
void InstallCatalogue(std::shared_ptr<const Catalogue> catalogue); // null: the default
// Versions CreateEmptyProfile refuses (bit 1 << major version).
DWORD RefusedProfileVersions();
// Milliseconds the writer spends at least on each second of audio (a test's
// pace; 0 normally).
DWORD WriterPace();

// What the writer's encoder makes of one stream: checked by opening it.
// S_OK, or E_INVALIDARG when the encoder refuses the format.
HRESULT CheckEncodable(const WAVEFORMATEX& wfx);

// A stream configuration and its media properties, one object.
class StreamConfig final
    : public ComObject<ComRoot, ComInterface<IWMStreamConfig, IID_IWMStreamConfig, IID_QxWmStreamConfig>,
          ComInterface<IWMMediaProps, IID_IWMMediaProps>> {
public:
    explicit StreamConfig(const GUID& streamType);
    // A copy of o (one reference).
    static StreamConfig* Copy(const StreamConfig& o);
    // This runtime's configuration behind an interface, or null (no reference added).
    static StreamConfig* From(IWMStreamConfig* p);

    HRESULT STDMETHODCALLTYPE GetStreamType(GUID* pguidStreamType) override;
    HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD* pwStreamNum) override;
    HRESULT STDMETHODCALLTYPE SetStreamNumber(WORD wStreamNum) override;
    HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) override;
    HRESULT STDMETHODCALLTYPE SetStreamName(LPCWSTR pwszStreamName) override;
    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) override;
    HRESULT STDMETHODCALLTYPE SetConnectionName(LPCWSTR pwszInputName) override;
    HRESULT STDMETHODCALLTYPE GetBitrate(DWORD* pdwBitrate) override;
    HRESULT STDMETHODCALLTYPE SetBitrate(DWORD pdwBitrate) override;
    HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD* pmsBufferWindow) override;
    HRESULT STDMETHODCALLTYPE SetBufferWindow(DWORD msBufferWindow) override;

    HRESULT STDMETHODCALLTYPE GetType(GUID* pguidType) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(WM_MEDIA_TYPE* pType) override;

    // Read by the layer (the writer) without the interface's copying.
    struct Fields {
        GUID streamType {};
        WORD number = 0;
        std::u16string name, connection;
        DWORD bitrate = 0;
        DWORD bufferWindow = 3000;
        bool hasType = false;
        WM_MEDIA_TYPE type {}; // pbFormat unused; the block is `format`
        std::vector<BYTE> format;
    };
    Fields Snapshot() const;
    void SetFormatBlock(const GUID& formattype, const std::vector<BYTE>& block);

private:
    ~StreamConfig() override = default;
    qx::dshow::LiveCount m_live;
    mutable std::mutex m_lock;
    Fields m_f;
};

class Profile final : public ComObject<ComRoot, ComInterface<IWMProfile, IID_IWMProfile, IID_QxWmProfile>> {
public:
    explicit Profile(WMT_VERSION version);
    HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION* pdwVersion) override;
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* pcStreams) override;
    HRESULT STDMETHODCALLTYPE GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override;
    HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) override;
    HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD wStreamNum) override;
    HRESULT STDMETHODCALLTYPE AddStream(IWMStreamConfig* pConfig) override;
    HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) override;

    // This runtime's profile behind an interface, or null (no reference added).
    static Profile* From(IWMProfile* p);
    // Copies of the streams, in the order added.
    std::vector<StreamConfig::Fields> Streams() const;

private:
    ~Profile() override = default;
    qx::dshow::LiveCount m_live;
    WMT_VERSION m_version;
    mutable std::mutex m_lock;
    std::vector<ComPtr<StreamConfig>> m_streams;
};

// The stream configuration of a catalogue format.
StreamConfig* NewFormatConfig(const CatalogueFormat& format);

// The writer's class factory (asfwriter.cpp).
HRESULT CreateAsfWriter(IUnknown* outer, REFIID riid, void** ppv);

} // namespace qx::wmsdk
