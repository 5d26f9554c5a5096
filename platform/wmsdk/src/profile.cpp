// Profiles, stream configurations and the profile manager with its codec
// information.
#include <cstring>

#include "ffmpeg/support.h"
#include "internal.h"
#include "wmsdk/testhooks.h"

namespace qx::wmsdk {

namespace {

// Serves both the WORD counts of a stream's names and the DWORD counts of the codec names. Counts
// are in characters and include the terminator, so "Audio" needs 6 and an empty name needs 1.
template<class Count> HRESULT CopyName(const std::u16string& name, WCHAR* buf, Count* pcch)
{
    if (!pcch)
        return E_POINTER;
    size_t need = name.size() + 1;
    // A null buffer is a size query: the caller learns the count, allocates, and calls again.
    if (!buf) {
        *pcch = static_cast<Count>(need);
        return S_OK;
    }
    // With "Audio" and a count of 5, nothing is written to the buffer, the count becomes 6 and the
    // call fails, so the caller can retry with the right size.
    if (*pcch < need) {
        *pcch = static_cast<Count>(need);
        return ASF_E_BUFFERTOOSMALL;
    }
    std::memcpy(buf, name.c_str(), need * sizeof(WCHAR));
    *pcch = static_cast<Count>(need);
    return S_OK;
}

// A null name is an error rather than a way to clear it; an empty string clears it. Like CopyName
// it takes no lock, so the caller must hold the one that guards the string.
HRESULT SetName(std::u16string& name, LPCWSTR value)
{
    if (!value)
        return E_POINTER;
    name = value;
    return S_OK;
}

} // namespace

// --- stream configuration ----------------------------------------------------

StreamConfig::StreamConfig(const GUID& streamType) { m_f.streamType = streamType; }

// Gives a new, independent object whose reference belongs to the caller. The fields are read
// through Snapshot, under the source's lock, while the copy needs none because no other thread can
// see it yet.
StreamConfig* StreamConfig::Copy(const StreamConfig& o)
{
    auto* c = new StreamConfig(o.m_f.streamType);
    c->m_f = o.Snapshot();
    return c;
}

// Turns an interface pointer into the class behind it by asking for a private interface ID, and
// gives null when the object does not answer it. The cast relies on StreamConfig alone answering
// that ID. The result carries no reference of its own, since self drops its one on return.
StreamConfig* StreamConfig::From(IWMStreamConfig* p)
{
    // The caller holds p, which keeps the configuration alive.
    ComPtr<IWMStreamConfig> self = qx::dshow::QueryAs<IWMStreamConfig>(p, IID_QxWmStreamConfig);
    return static_cast<StreamConfig*>(self.Get());
}

StreamConfig::Fields StreamConfig::Snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_f;
}

// Derives the media type from a WAVEFORMATEX-style block. Each field is read only if the block
// reaches that far, and by memcpy because a byte vector promises no alignment for the structure.
void StreamConfig::SetFormatBlock(const GUID& formattype, const std::vector<BYTE>& block)
{
    std::lock_guard lock(m_lock);
    m_f.hasType = true;
    m_f.type = WM_MEDIA_TYPE {};
    m_f.type.majortype = m_f.streamType;
    WORD tag = 0;
    if (block.size() >= sizeof(WORD))
        std::memcpy(&tag, block.data(), sizeof tag);
    m_f.type.subtype = WMMEDIATYPE_Audio;
    // Audio subtypes are the audio GUID with the format tag as its first field: tag 0x0161 gives
    // {00000161-0000-0010-8000-00AA00389B71}.
    m_f.type.subtype.Data1 = tag;
    m_f.type.bFixedSizeSamples = TRUE;
    m_f.type.bTemporalCompression = FALSE;
    // The block align ends at byte 14. A shorter block leaves lSampleSize at the zero set by the
    // reset above.
    if (block.size() >= offsetof(WAVEFORMATEX, nBlockAlign) + sizeof(WORD)) {
        WORD align = 0;
        std::memcpy(&align, block.data() + offsetof(WAVEFORMATEX, nBlockAlign), sizeof align);
        m_f.type.lSampleSize = align;
    }
    // The average rate ends at byte 12 and is in bytes, so 16000 becomes a bitrate of 128000. A
    // shorter block keeps the bitrate that was there before.
    if (block.size() >= offsetof(WAVEFORMATEX, nAvgBytesPerSec) + sizeof(DWORD)) {
        DWORD avg = 0;
        std::memcpy(&avg, block.data() + offsetof(WAVEFORMATEX, nAvgBytesPerSec), sizeof avg);
        m_f.bitrate = avg * 8;
    }
    m_f.type.formattype = formattype;
    m_f.type.cbFormat = static_cast<ULONG>(block.size());
    // The bytes live here alone; type.pbFormat stays null and GetMediaType fills it in for each
    // caller.
    m_f.format = block;
}

HRESULT StreamConfig::GetStreamType(GUID* p)
{
    if (!p)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *p = m_f.streamType;
    return S_OK;
}

HRESULT StreamConfig::GetStreamNumber(WORD* p)
{
    if (!p)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *p = m_f.number;
    return S_OK;
}

HRESULT StreamConfig::SetStreamNumber(WORD n)
{
    // ASF keeps 7 bits for a stream number but allows only 1 to 63. Zero is thus never set here,
    // and Profile::AddStream treats it as "no number yet".
    if (n < 1 || n > 63)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    m_f.number = n;
    return S_OK;
}

HRESULT StreamConfig::GetStreamName(WCHAR* buf, WORD* pcch)
{
    std::lock_guard lock(m_lock);
    return CopyName(m_f.name, buf, pcch);
}

HRESULT StreamConfig::SetStreamName(LPCWSTR name)
{
    std::lock_guard lock(m_lock);
    return SetName(m_f.name, name);
}

HRESULT StreamConfig::GetConnectionName(WCHAR* buf, WORD* pcch)
{
    std::lock_guard lock(m_lock);
    return CopyName(m_f.connection, buf, pcch);
}

HRESULT StreamConfig::SetConnectionName(LPCWSTR name)
{
    std::lock_guard lock(m_lock);
    return SetName(m_f.connection, name);
}

HRESULT StreamConfig::GetBitrate(DWORD* p)
{
    if (!p)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *p = m_f.bitrate;
    return S_OK;
}

HRESULT StreamConfig::SetBitrate(DWORD v)
{
    std::lock_guard lock(m_lock);
    m_f.bitrate = v;
    return S_OK;
}

HRESULT StreamConfig::GetBufferWindow(DWORD* p)
{
    if (!p)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *p = m_f.bufferWindow;
    return S_OK;
}

HRESULT StreamConfig::SetBufferWindow(DWORD v)
{
    std::lock_guard lock(m_lock);
    m_f.bufferWindow = v;
    return S_OK;
}

HRESULT StreamConfig::GetType(GUID* p) { return GetStreamType(p); }

// Hands out the type and its format block in one caller-supplied buffer, with the same size query
// and retry protocol as CopyName but counted in bytes. Without a type set there is nothing to
// size, so even the query fails.
HRESULT StreamConfig::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType)
{
    if (!pcbType)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_f.hasType)
        return E_UNEXPECTED;
    DWORD need = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + m_f.format.size());
    if (!pType) {
        *pcbType = need;
        return S_OK;
    }
    if (*pcbType < need) {
        *pcbType = need;
        return ASF_E_BUFFERTOOSMALL;
    }
    *pType = m_f.type;
    pType->pUnk = nullptr;
    pType->cbFormat = static_cast<ULONG>(m_f.format.size());
    pType->pbFormat = nullptr;
    if (!m_f.format.empty()) {
        // The format lies straight behind the structure in the caller's buffer. It must not be
        // freed on its own, and a copy of the structure elsewhere still points into this buffer.
        pType->pbFormat = reinterpret_cast<BYTE*>(pType + 1);
        std::memcpy(pType->pbFormat, m_f.format.data(), m_f.format.size());
    }
    *pcbType = need;
    return S_OK;
}

// Takes a deep copy, so the caller may free its block afterwards. Unlike SetFormatBlock it leaves
// the bitrate alone, even if the format names another rate.
HRESULT StreamConfig::SetMediaType(WM_MEDIA_TYPE* pType)
{
    if (!pType)
        return E_POINTER;
    // A length without a block would make the assign below read from null; a zero length is fine
    // and stores an empty format.
    if (pType->cbFormat && !pType->pbFormat)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    m_f.hasType = true;
    m_f.type = *pType;
    m_f.type.pUnk = nullptr; // not kept: the block is all a format needs
    m_f.type.pbFormat = nullptr;
    m_f.format.assign(pType->pbFormat, pType->pbFormat + pType->cbFormat);
    return S_OK;
}

StreamConfig* NewFormatConfig(const CatalogueFormat& format)
{
    auto* c = new StreamConfig(WMMEDIATYPE_Audio);
    c->SetFormatBlock(format.formattype, format.block);
    return c;
}

// --- profile -----------------------------------------------------------------

Profile::Profile(WMT_VERSION version)
    : m_version(version)
{
}

// Works as StreamConfig::From does: null for a foreign profile, otherwise a borrowed pointer
// without a reference.
Profile* Profile::From(IWMProfile* p)
{
    // The caller holds p, which keeps the profile alive.
    ComPtr<IWMProfile> self = qx::dshow::QueryAs<IWMProfile>(p, IID_QxWmProfile);
    return static_cast<Profile*>(self.Get());
}

HRESULT Profile::GetVersion(WMT_VERSION* p)
{
    if (!p)
        return E_POINTER;
    *p = m_version;
    return S_OK;
}

HRESULT Profile::GetStreamCount(DWORD* p)
{
    if (!p)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *p = static_cast<DWORD>(m_streams.size());
    return S_OK;
}

// Takes a position, not a stream number, and positions shift down when an earlier stream is
// removed. The caller gets a copy, so editing it does not change the profile; the edited one has
// to be added again after the old one is removed.
HRESULT Profile::GetStream(DWORD i, IWMStreamConfig** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    std::lock_guard lock(m_lock);
    if (i >= m_streams.size())
        return E_INVALIDARG;
    *pp = StreamConfig::Copy(*m_streams[i].Get());
    return S_OK;
}

HRESULT Profile::GetStreamByNumber(WORD n, IWMStreamConfig** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    // The profile's lock is taken first and each configuration's lock inside it. Configurations
    // never call back into a profile, which keeps this order free of deadlock.
    std::lock_guard lock(m_lock);
    for (auto& s : m_streams) {
        WORD num = 0;
        s->GetStreamNumber(&num);
        if (num == n) {
            *pp = StreamConfig::Copy(*s.Get());
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT Profile::RemoveStreamByNumber(WORD n)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
        WORD num = 0;
        (*it)->GetStreamNumber(&num);
        if (num == n) {
            // Erasing invalidates the iterator, so the loop must end here. One match is enough
            // because AddStream keeps the numbers unique.
            m_streams.erase(it);
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Stores a copy, so later changes to pConfig do not reach the profile. A stream needs a number and
// a media type first, and a number already in use is refused: with stream 1 present, another
// stream 1 gives E_INVALIDARG and the list stays as it was.
HRESULT Profile::AddStream(IWMStreamConfig* pConfig)
{
    if (!pConfig)
        return E_POINTER;
    StreamConfig* c = StreamConfig::From(pConfig);
    if (!c)
        return E_INVALIDARG; // not a configuration of this runtime
    StreamConfig::Fields f = c->Snapshot();
    if (f.number == 0 || !f.hasType)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    for (auto& s : m_streams) {
        WORD num = 0;
        s->GetStreamNumber(&num);
        if (num == f.number)
            return E_INVALIDARG;
    }
    ComPtr<StreamConfig> copy;
    // Attach takes over the reference that Copy hands out; a plain assignment would add a second
    // one and leak the object.
    copy.Attach(StreamConfig::Copy(*c));
    m_streams.push_back(std::move(copy));
    return S_OK;
}

// The new configuration is not yet part of this profile; the caller fills it in and passes it to
// AddStream.
HRESULT Profile::CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    if (guidStreamType != WMMEDIATYPE_Audio)
        return E_INVALIDARG; // this runtime encodes audio only
    *pp = new StreamConfig(guidStreamType);
    return S_OK;
}

// Gives plain values instead of interface pointers, so the caller can go through them without any
// lock and without seeing later edits.
std::vector<StreamConfig::Fields> Profile::Streams() const
{
    std::lock_guard lock(m_lock);
    std::vector<StreamConfig::Fields> out;
    for (auto& s : m_streams)
        out.push_back(s->Snapshot());
    return out;
}

// --- profile manager and codec information ------------------------------------

namespace {

// One object answers for both the profile manager and the codec information, so callers reach the
// latter by QueryInterface. Codec and format indices refer to the catalogue held here and keep
// their meaning for the manager's whole life.
class ProfileManager final : public ComObject<ComRoot, ComInterface<IWMProfileManager, IID_IWMProfileManager>,
                                 ComInterface<IWMCodecInfo2, IID_IWMCodecInfo, IID_IWMCodecInfo2>> {
public:
    ProfileManager()
        : m_catalogue(AudioCatalogue())
    {
    }

    HRESULT STDMETHODCALLTYPE CreateEmptyProfile(WMT_VERSION v, IWMProfile** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (v != WMT_VER_4_0 && v != WMT_VER_7_0 && v != WMT_VER_8_0 && v != WMT_VER_9_0)
            return E_INVALIDARG;
        // The major version sits in the high word and selects a bit of the mask: WMT_VER_9_0 is
        // 0x00090000, so bit 9 (0x200) refuses it.
        if (RefusedProfileVersions() & (1u << (static_cast<DWORD>(v) >> 16)))
            return E_INVALIDARG;
        *pp = new Profile(v);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) override
    {
        if (!pcCodecs)
            return E_POINTER;
        // Video is a known type with no codecs, so a caller listing them gets zero rather than an
        // error; other types are refused.
        if (guidType == WMMEDIATYPE_Audio)
            *pcCodecs = static_cast<DWORD>(m_catalogue->size());
        else if (guidType == WMMEDIATYPE_Video)
            *pcCodecs = 0;
        else
            return E_INVALIDARG;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCodecFormatCount(REFGUID guidType, DWORD codec, DWORD* pcFormat) override
    {
        if (!pcFormat)
            return E_POINTER;
        const CatalogueCodec* c = Codec(guidType, codec);
        if (!c)
            return E_INVALIDARG;
        *pcFormat = static_cast<DWORD>(c->formats.size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCodecFormat(REFGUID guidType, DWORD codec, DWORD format, IWMStreamConfig** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        const CatalogueCodec* c = Codec(guidType, codec);
        if (!c || format >= c->formats.size())
            return E_INVALIDARG;
        *pp = NewFormatConfig(c->formats[format]);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCodecName(REFGUID guidType, DWORD codec, WCHAR* wszName, DWORD* pcchName) override
    {
        const CatalogueCodec* c = Codec(guidType, codec);
        // A null count is reported as E_POINTER here too, as CopyName would do for a codec that
        // exists.
        if (!c)
            return pcchName ? E_INVALIDARG : E_POINTER;
        return CopyName(c->name, wszName, pcchName);
    }

    HRESULT STDMETHODCALLTYPE GetCodecFormatDesc(
        REFGUID guidType, DWORD codec, DWORD format, IWMStreamConfig** pp, WCHAR* wszDesc, DWORD* pcchDesc) override
    {
        const CatalogueCodec* c = Codec(guidType, codec);
        if (!c || format >= c->formats.size())
            return E_INVALIDARG;
        const CatalogueFormat& f = c->formats[format];
        std::string desc = "(unknown format)";
        // The last WORD of WAVEFORMATEX, cbSize, may be absent, so 16 bytes are enough. The zeroed
        // structure supplies what the block lacks.
        if (f.block.size() >= sizeof(WAVEFORMATEX) - sizeof(WORD)) {
            WAVEFORMATEX w {};
            std::memcpy(&w, f.block.data(), std::min(f.block.size(), sizeof w));
            // 125 bytes per second are 1 kbps, and both divisions round down: 16000 bytes per
            // second at 44100 Hz with two channels reads "128 kbps, 44 kHz, stereo".
            desc = std::to_string(w.nAvgBytesPerSec / 125) + " kbps, " + std::to_string(w.nSamplesPerSec / 1000)
                + " kHz, " + (w.nChannels >= 2 ? "stereo" : "mono");
        }
        HRESULT hr = CopyName(qx::dshow::Utf8ToUtf16(desc), wszDesc, pcchDesc);
        // The configuration is made only once the text has been delivered, so a call that fails
        // for a short buffer creates no object to release. A size query succeeds and does create
        // one if pp is given.
        if (SUCCEEDED(hr) && pp)
            *pp = NewFormatConfig(f);
        return hr;
    }

private:
    ~ProfileManager() override = default;
    // The one range check for codec indices; null covers both a wrong type and an index past the
    // end. The pointer stays valid as long as the manager holds its catalogue.
    const CatalogueCodec* Codec(REFGUID guidType, DWORD codec) const
    {
        if (guidType != WMMEDIATYPE_Audio || codec >= m_catalogue->size())
            return nullptr;
        return &(*m_catalogue)[codec];
    }

    qx::dshow::LiveCount m_live;
    // The catalogue as it stood when this manager was made.
    std::shared_ptr<const Catalogue> m_catalogue;
};

} // namespace

} // namespace qx::wmsdk

// On failure the caller's pointer is null; on success it owns the one reference.
extern "C" QX_API HRESULT WINAPI WMCreateProfileManager(IWMProfileManager** ppProfileManager)
{
    if (!ppProfileManager)
        return E_POINTER;
    *ppProfileManager = nullptr;
    // Profiles are checked against FFmpeg's encoder, so its back end comes first.
    if (HRESULT hr = qx::av::LoadBackEnd(); FAILED(hr))
        return hr;
    *ppProfileManager = new qx::wmsdk::ProfileManager;
    return S_OK;
}
