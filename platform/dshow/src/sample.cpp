/*
 * Implements a media sample as a pointer, a size and a backing object that keeps the bytes alive
 * for as long as the sample exists. Wrap takes memory that a caller's backing already holds, so
 * nothing is copied, while Allocate makes a byte vector for the purpose. The remaining methods
 * read and set the times, flags and used length that travel with the data.
 */
#include <vector>

#include "internal.h"

namespace qx::dshow {

namespace {
struct OwnedBytes final : SampleBacking {
    explicit OwnedBytes(size_t n)
        : bytes(n)
    {
    }
    std::vector<BYTE> bytes;
};
} // namespace

SampleBacking::~SampleBacking() = default;

// The used length starts as the whole buffer, so a wrapped packet needs no further call.
MediaSample::MediaSample(BYTE* data, LONG size, std::unique_ptr<SampleBacking> backing)
    : m_data(data)
    , m_size(size)
    , m_actual(size)
    , m_backing(std::move(backing))
{
}

MediaSample::~MediaSample() = default;

MediaSample* MediaSample::Wrap(BYTE* data, LONG size, std::unique_ptr<SampleBacking> backing)
{
    return new MediaSample(data, size, std::move(backing));
}

MediaSample* MediaSample::Allocate(LONG size)
{
    auto owned = std::make_unique<OwnedBytes>(static_cast<size_t>(size > 0 ? size : 0));
    // Taken before owned is moved away. The vector stays at its heap address, so the pointer
    // remains good.
    BYTE* p = owned->bytes.data();
    return new MediaSample(p, size, std::move(owned));
}

// The cast relies on MediaSample alone answering IID_QxMediaSample. The result carries no
// reference of its own.
MediaSample* MediaSample::From(IMediaSample* p)
{
    // The caller holds p, which keeps the sample alive.
    ComPtr<IMediaSample> s = QueryAs<IMediaSample>(p, IID_QxMediaSample);
    return static_cast<MediaSample*>(s.Get());
}

HRESULT MediaSample::GetPointer(BYTE** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = m_data;
    return S_OK;
}

LONG MediaSample::GetSize() { return m_size; }

HRESULT MediaSample::GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd)
{
    if (!pStart || !pEnd)
        return E_POINTER;
    if (!m_timeSet)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pStart = m_start;
    *pEnd = m_end;
    return S_OK;
}

HRESULT MediaSample::SetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd)
{
    // A null start clears the times; a null end gives a sample of zero length.
    if (!pStart) {
        m_timeSet = false;
        return S_OK;
    }
    SetTimes(*pStart, pEnd ? *pEnd : *pStart);
    return S_OK;
}

void MediaSample::SetTimes(REFERENCE_TIME start, REFERENCE_TIME end)
{
    m_start = start;
    m_end = end;
    m_timeSet = true;
}

HRESULT MediaSample::IsSyncPoint() { return m_sync ? S_OK : S_FALSE; }
HRESULT MediaSample::SetSyncPoint(BOOL b)
{
    m_sync = b != FALSE;
    return S_OK;
}
HRESULT MediaSample::IsPreroll() { return m_preroll ? S_OK : S_FALSE; }
HRESULT MediaSample::SetPreroll(BOOL b)
{
    m_preroll = b != FALSE;
    return S_OK;
}
LONG MediaSample::GetActualDataLength() { return m_actual; }
HRESULT MediaSample::SetActualDataLength(LONG len)
{
    if (len < 0 || len > m_size)
        return VFW_E_BUFFER_OVERFLOW;
    m_actual = len;
    return S_OK;
}
HRESULT MediaSample::IsDiscontinuity() { return m_discontinuity ? S_OK : S_FALSE; }
HRESULT MediaSample::SetDiscontinuity(BOOL b)
{
    m_discontinuity = b != FALSE;
    return S_OK;
}

} // namespace qx::dshow
