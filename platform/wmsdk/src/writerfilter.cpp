/*
 * Runs one encoding pass per graph run: starting opens the encoder, samples pass from the pin
 * through Receive into it, and end of stream or a stop completes the file, whichever comes first.
 * The encoder pointer doubles as the run's state: it is null before a start, after the end of
 * stream and after a stop. A failed write sets a flag that silences the rest of the run until the
 * next start clears it. Both are touched only under the stream lock, which is never held while
 * waiting for time to pass or for the graph to run.
 */
#include "writerfilter.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "internal.h"

namespace qx::wmsdk {

namespace {

// Truncating a file that is open in this process (the graph's own source,
// say) would destroy it under its reader; the platform refuses that as a
// sharing violation, since readers do not share writing. The open files are
// found through /proc, so no other filter's lock is taken while ours is held.
bool OpenInThisProcess(const std::string& path)
{
    struct stat target { };
    if (::stat(path.c_str(), &target) != 0)
        return false; // a file that does not exist yet is nobody's
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir("/proc/self/fd"), ::closedir);
    if (!fds)
        return false;
    while (const dirent* e = ::readdir(fds.get())) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        struct stat st { };
        // Skips "." and "..", which are not numbers, and the descriptor of this very listing.
        // Device and inode are compared instead of names, so a link to an open file is caught as
        // well.
        if (end != e->d_name && *end == 0 && fd != ::dirfd(fds.get()) && ::fstat(static_cast<int>(fd), &st) == 0
            && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
            return true;
    }
    return false;
}

bool SameRateAndChannels(const WAVEFORMATEX& a, const WAVEFORMATEX& b)
{
    return a.nSamplesPerSec == b.nSamplesPerSec && a.nChannels == b.nChannels;
}

} // namespace

WriterInput::WriterInput(WriterFilter* w, std::u16string name)
    : BaseInputPin(w, std::move(name))
    , m_w(w)
{
}

HRESULT WriterInput::CheckMediaType(const AM_MEDIA_TYPE& mt)
{
    return IsAcceptedPcm(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers a single type: 16-bit PCM at the rate and channel count the writer proposes. Other depths
// can still connect if the upstream pin offers them.
HRESULT WriterInput::GetMediaType(int position, qx::dshow::MediaType* pmt)
{
    if (position != 0)
        return VFW_S_NO_MORE_ITEMS;
    WAVEFORMATEX w = m_w->ProposedInput();
    *pmt = qx::dshow::PcmMediaType(w.nSamplesPerSec, w.nChannels, 16, 0);
    return S_OK;
}

// A lossless writer offered shallow PCM by a connector that also has deeper
// PCM of the same rate and channels refuses the shallow one, so that the
// connector's next proposal (the deeper) is the one taken.
HRESULT STDMETHODCALLTYPE WriterInput::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (pConnector && pmt && m_w->WantsDepth() && IsAcceptedPcm(*pmt)) {
        const WAVEFORMATEX* offered = qx::dshow::WaveFormatOf(*pmt);
        ComPtr<IEnumMediaTypes> types;
        if (SUCCEEDED(pConnector->EnumMediaTypes(types.GetAddressOf())) && types) {
            AM_MEDIA_TYPE* p = nullptr;
            bool deeper = false;
            while (!deeper && types->Next(1, &p, nullptr) == S_OK && p) {
                const WAVEFORMATEX* w = qx::dshow::WaveFormatOf(*p);
                // Offered 16 bits at 48000 Hz stereo, a 24-bit type at the same rate and channels
                // counts as deeper, but one at 96000 Hz does not. When the 24-bit type is offered
                // in turn nothing beats it, and it goes on to the base class.
                deeper = IsAcceptedPcm(*p) && w && SameRateAndChannels(*w, *offered)
                    && ValidBitsOf(*p) > ValidBitsOf(*pmt);
                // Each enumerated type is allocated for the caller, so it is freed before the loop
                // moves on or ends.
                DeleteMediaType(p);
                p = nullptr;
            }
            if (deeper)
                return VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    return BaseInputPin::ReceiveConnection(pConnector, pmt);
}

HRESULT WriterInput::OnReceive(IMediaSample* s) { return m_w->Receive(s); }
HRESULT WriterInput::OnEndOfStream() { return m_w->EndOfStream(); }

WriterFilter::WriterFilter(REFCLSID clsid, std::u16string name, std::u16string pinName)
    : ComObject(clsid, std::move(name))
    , m_in(this, std::move(pinName))
{
}

HRESULT STDMETHODCALLTYPE WriterFilter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*)
{
    if (!pszFileName)
        return E_POINTER;
    std::lock_guard lock(ObjectLock());
    if (State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    return qx::dshow::TakeSinkFileName(pszFileName, &m_file);
}

HRESULT STDMETHODCALLTYPE WriterFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    std::lock_guard lock(ObjectLock());
    HRESULT hr = qx::dshow::GiveSinkFileName(m_file, ppszFileName);
    // SetFileName ignores the type it is given, so there is none to report and the caller gets a
    // zeroed one.
    if (hr == S_OK && pmt)
        *pmt = AM_MEDIA_TYPE {};
    return hr;
}

// The order matters: Open truncates the file, so every check that can refuse the run comes before
// it and leaves an existing file untouched.
HRESULT WriterFilter::OnStart()
{
    if (m_file.empty())
        return E_UNEXPECTED;
    if (!m_in.IsConnected())
        return VFW_E_NOT_CONNECTED;
    std::string path = qx::dshow::Utf16ToUtf8(m_file.c_str());
    if (OpenInThisProcess(path))
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    EncodeTarget target;
    HRESULT hr = Target(m_in.CurrentType(), &target);
    if (FAILED(hr))
        return hr;
    std::lock_guard s(m_streamLock);
    m_encoder.reset();
    m_failed = false;
    return PcmEncoder::Open(path, target, m_in.CurrentType(), &m_encoder);
}

void WriterFilter::OnStop()
{
    std::lock_guard s(m_streamLock);
    // The file is finished as far as it got; a failure here has nobody to tell.
    if (m_encoder && !m_failed)
        m_encoder->Finish();
    m_encoder.reset();
}

HRESULT WriterFilter::Receive(IMediaSample* sample)
{
    PaceForTest(sample->GetActualDataLength());
    std::lock_guard s(m_streamLock);
    // Checked under the lock because a stop may have come while this thread was pacing or waiting.
    // It also refuses samples after the end of stream, when the encoder is gone.
    if (State() == State_Stopped || !m_encoder)
        return VFW_E_WRONG_STATE;
    // The failure was already returned and signalled once; S_FALSE tells the upstream filter to
    // send no more.
    if (m_failed)
        return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    LONG len = sample->GetActualDataLength();
    if (!data || len <= 0)
        return S_OK;
    HRESULT hr = m_encoder->Write(data, static_cast<size_t>(len));
    if (FAILED(hr))
        return Abort(hr);
    return S_OK;
}

HRESULT WriterFilter::EndOfStream()
{
    {
        std::lock_guard s(m_streamLock);
        if (!m_encoder || m_failed)
            return S_OK;
        HRESULT hr = m_encoder->Finish();
        // Dropping the encoder makes a second end of stream return early, without another
        // EC_COMPLETE, and leaves OnStop nothing to finish.
        m_encoder.reset();
        if (FAILED(hr)) {
            Abort(hr);
            return S_OK;
        }
    }
    // The wait can last as long as the graph is paused, so the stream lock is released first;
    // OnStop needs that lock.
    if (SUCCEEDED(WaitUntilRunning()))
        NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    return S_OK;
}

void WriterFilter::PaceForTest(LONG len)
{
    DWORD pace = WriterPace();
    const AM_MEDIA_TYPE& mt = m_in.CurrentType();
    if (pace == 0 || len <= 0 || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
        return;
    DWORD bytesPerSec = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec;
    if (bytesPerSec == 0)
        return;
    using namespace std::chrono;
    // The pace is in thousandths of real time: 17640 bytes at 176400 bytes per second and a pace
    // of 1000 wait 100000 microseconds. The product passes 32 bits, hence the cast before
    // multiplying.
    auto until = steady_clock::now() + microseconds(static_cast<LONGLONG>(len) * pace * 1000 / bytesPerSec);
    // Sleeps in slices of at most 5 ms, so a stop is noticed soon.
    for (auto now = steady_clock::now(); State() != State_Stopped && now < until; now = steady_clock::now())
        std::this_thread::sleep_for(std::min<steady_clock::duration>(until - now, milliseconds(5)));
}

// Callers hold the stream lock, which guards the flag.
HRESULT WriterFilter::Abort(HRESULT hr)
{
    m_failed = true;
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

} // namespace qx::wmsdk
