// The audio file writer filter: the layer's writer (writerfilter.h)
// configured by an audio profile (audioencodings.h), registered with the
// class table when this library loads.
#include "wmsdk/audiowriter.h"

#include "audioencodings.h"
#include "internal.h"
#include "writerfilter.h"

namespace qx::wmsdk {

namespace {

// FLAC at level 5 lies within the levels 0 to 8 that CheckProfile accepts, so a filter nobody has
// configured still has a valid profile. cbSize must be the struct's size or that check fails.
constexpr QX_AUDIO_PROFILE kDefaultProfile = {sizeof(QX_AUDIO_PROFILE), QX_AUDIO_FLAC, QX_RATE_LEVEL, 5};

class AudioWriter final : public ComObject<WriterFilter, ComInterface<IConfigAudioWriter, IID_IConfigAudioWriter>> {
public:
    AudioWriter()
        : ComObject(CLSID_QxAudioFileWriter, u"Audio File Writer", u"Audio")
    {
    }

    HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfile(const QX_AUDIO_PROFILE* pProfile) override
    {
        if (!pProfile)
            return E_POINTER;
        // The profile is copied before it is checked, so the values stored below are the ones that
        // passed, even if the caller changes its struct meanwhile.
        QX_AUDIO_PROFILE p = *pProfile;
        HRESULT hr = CheckProfile(p);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_lock);
        if (State() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // A connected input was agreed under the current profile, through ProposedInput and
        // WantsDepth, so the profile can change only while the pin is free.
        if (m_in.IsConnected())
            return VFW_E_ALREADY_CONNECTED;
        m_profile = p;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCurrentProfile(QX_AUDIO_PROFILE* pProfile) override
    {
        if (!pProfile)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *pProfile = m_profile;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetExpectedBytesPerSecond(DWORD* pdwBytes) override
    {
        if (!pdwBytes)
            return E_POINTER;
        *pdwBytes = 0;
        std::lock_guard lock(m_lock);
        if (!m_in.IsConnected())
            return VFW_E_NOT_CONNECTED;
        *pdwBytes = ExpectedBytesPerSecond(m_profile, m_in.CurrentType());
        return S_OK;
    }

    // TargetOf's openCodec captures its own copy of the profile, so a target already handed out is
    // unaffected by a later ConfigureFilterUsingProfile.
    HRESULT Target(const AM_MEDIA_TYPE&, EncodeTarget* pTarget) override
    {
        std::lock_guard lock(m_lock);
        *pTarget = TargetOf(m_profile);
        return S_OK;
    }

    WAVEFORMATEX ProposedInput() override
    {
        std::lock_guard lock(m_lock);
        WAVEFORMATEX w {};
        w.nChannels = 2;
        // Opus files are written at 48000 Hz whatever the input, so proposing that rate spares a
        // resampling.
        w.nSamplesPerSec = m_profile.nEncoding == QX_AUDIO_OPUS ? 48000 : 44100;
        return w;
    }

    bool WantsDepth() override
    {
        std::lock_guard lock(m_lock);
        // Only FLAC turns input of more than 16 valid bits into a 24-bit file; ShapeFor gives the
        // other encodings 16.
        return m_profile.nEncoding == QX_AUDIO_FLAC;
    }

private:
    QX_AUDIO_PROFILE m_profile = kDefaultProfile; // under the object lock
};

HRESULT CreateAudioWriter(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (HRESULT hr = qx::av::LoadBackEnd(); FAILED(hr))
        return hr;
    ComPtr<IBaseFilter> f;
    // Attach takes over the new object's first reference without adding one. QueryInterface adds
    // the caller's, and if it fails, releasing f destroys the filter.
    f.Attach(new AudioWriter);
    return f->QueryInterface(riid, ppv);
}

struct Registration {
    Registration() { QxRegisterClass(CLSID_QxAudioFileWriter, CreateAudioWriter, "Audio File Writer"); }
};
// The library is never unloaded (linked with -z nodelete), so the factory stays valid.
Registration g_registration;

} // namespace

} // namespace qx::wmsdk
