/*
 * Copies, compares, builds and frees AM_MEDIA_TYPE structures, and converts strings and hands them
 * across COM calls. CopyMediaType and FreeMediaType set the ownership rule for the rest: a
 * structure owns its pbFormat block, taken from CoTaskMemAlloc, and one reference on pUnk.
 * MediaType wraps that pair in constructors, assignment and a destructor, while CreateMediaType
 * and DeleteMediaType serve structures that themselves live in task memory.
 */
#include <cerrno>
#include <cstring>

#include "internal.h"
#include "text/utf8.h"

// Overwrites dst without freeing what it held, so a dst already in use must be cleared first. On
// E_OUTOFMEMORY dst owns neither a format block nor a pUnk reference.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src)
{
    if (!dst || !src)
        return E_POINTER;
    *dst = *src;
    // The structure copy has just duplicated src's pointer; dropping it keeps two structures from
    // freeing one block.
    dst->pbFormat = nullptr;
    dst->cbFormat = 0;
    if (src->cbFormat && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
        dst->cbFormat = src->cbFormat;
    }
    if (dst->pUnk)
        dst->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk)
        mt.pUnk->Release();
    mt.pUnk = nullptr;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src)
{
    auto* p = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!p)
        return nullptr;
    std::memset(p, 0, sizeof *p);
    if (src && FAILED(CopyMediaType(p, src))) {
        // Freeing the structure is enough, since a failed copy leaves nothing owned inside it.
        CoTaskMemFree(p);
        return nullptr;
    }
    return p;
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

namespace qx::dshow {

MediaType::MediaType() { std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE)); }

MediaType::MediaType(const AM_MEDIA_TYPE& mt)
    : MediaType()
{
    CopyMediaType(this, &mt);
}

MediaType::MediaType(const MediaType& o)
    : MediaType()
{
    CopyMediaType(this, &o);
}

MediaType& MediaType::operator=(const MediaType& o)
{
    if (this != &o) {
        // CopyMediaType would overwrite the old pointers, so they are released first. Without the
        // self check this would destroy the source.
        Clear();
        CopyMediaType(this, &o);
    }
    return *this;
}

MediaType::~MediaType() { FreeMediaType(*this); }

void MediaType::Clear()
{
    FreeMediaType(*this);
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
}

// Frees the old block before copying, so p must not point into it. If allocation fails, the format
// is left empty.
void MediaType::SetFormat(const void* p, ULONG cb)
{
    if (pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
    if (cb) {
        pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(cb));
        if (pbFormat) {
            std::memcpy(pbFormat, p, cb);
            cbFormat = cb;
        }
    }
}

const WAVEFORMATEX* MediaType::Wave() const { return WaveFormatOf(*this); }

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& mt)
{
    // Sixteen bytes reach through wBitsPerSample but not cbSize, so a caller must check cbFormat
    // before reading cbSize.
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < 16 || !mt.pbFormat)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// GUID_NULL in partial matches anything. Format bytes count only when partial names a format type
// and has a block, and lengths are compared before memcmp runs.
bool MatchesPartial(const AM_MEDIA_TYPE* partial, const AM_MEDIA_TYPE& mt)
{
    if (!partial)
        return true;
    if (partial->majortype != GUID_NULL && partial->majortype != mt.majortype)
        return false;
    if (partial->subtype != GUID_NULL && partial->subtype != mt.subtype)
        return false;
    if (partial->formattype != GUID_NULL) {
        if (partial->formattype != mt.formattype)
            return false;
        if (partial->cbFormat
            && (partial->cbFormat != mt.cbFormat || std::memcmp(partial->pbFormat, mt.pbFormat, mt.cbFormat) != 0))
            return false;
    }
    return true;
}

MediaType PcmMediaType(DWORD rate, WORD channels, WORD bits, DWORD channelMask)
{
    MediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.bFixedSizeSamples = TRUE;
    WAVEFORMATEXTENSIBLE w {};
    w.Format.wFormatTag = WAVE_FORMAT_PCM;
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = rate;
    // Rounds up to whole bytes: 20 bits gives 27 / 8 * 8 = 24, so stereo has 6-byte blocks and
    // 48000 Hz needs 288000 bytes a second. The 20 itself goes into wValidBitsPerSample.
    w.Format.wBitsPerSample = static_cast<WORD>((bits + 7) / 8 * 8);
    w.Format.nBlockAlign = static_cast<WORD>(channels * (w.Format.wBitsPerSample / 8));
    w.Format.nAvgBytesPerSec = rate * w.Format.nBlockAlign;
    mt.lSampleSize = w.Format.nBlockAlign;
    // Mono and stereo 16-bit need no mask; everything else says what it carries.
    if (channels > 2 || bits > 16) {
        w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        w.Samples.wValidBitsPerSample = bits;
        w.dwChannelMask = channelMask;
        w.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        mt.SetFormat(&w, sizeof w);
    } else {
        mt.SetFormat(&w.Format, sizeof w.Format);
    }
    return mt;
}

std::u16string Utf8ToUtf16(const std::string& s) { return *qx::text::Utf8ToUtf16(s, qx::text::Invalid::Escape); }

std::string Utf16ToUtf8(const char16_t* s)
{
    return s ? *qx::text::Utf16ToUtf8(s, qx::text::Invalid::Escape) : std::string();
}

// cap counts characters with the terminator and must be at least 1. With cap 128, a name of 200
// characters is cut to 127 and a zero.
void CopyName(WCHAR* dst, size_t cap, const std::u16string& src)
{
    size_t n = std::min(cap - 1, src.size());
    std::memcpy(dst, src.data(), n * sizeof(WCHAR));
    dst[n] = 0;
}

LPWSTR TaskMemString(const std::u16string& s)
{
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
    if (p) {
        std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
        p[s.size()] = 0;
    }
    return p;
}

HRESULT TakeSinkFileName(LPCOLESTR pszFileName, std::u16string* pName)
{
    if (!pszFileName)
        return E_POINTER;
    std::u16string name(pszFileName);
    if (name.empty())
        return E_INVALIDARG;
    // MAX_PATH is 260 and includes the terminator, so 259 characters pass and 260 are refused.
    if (name.size() >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    *pName = std::move(name);
    return S_OK;
}

HRESULT GiveSinkFileName(const std::u16string& name, LPOLESTR* ppszFileName)
{
    if (!ppszFileName)
        return E_POINTER;
    *ppszFileName = nullptr;
    if (name.empty())
        return E_FAIL;
    *ppszFileName = TaskMemString(name);
    return S_OK;
}

} // namespace qx::dshow
