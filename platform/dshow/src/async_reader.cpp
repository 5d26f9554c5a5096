// File Source (Async): one output pin over a file, read by the pin's peer
// through IAsyncReader from any thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"

namespace qx::dshow {

namespace {

class AsyncReader;

// Derives from BasePin and not BaseOutputPin, so connecting does not demand IMemInputPin of the
// peer: nothing is pushed downstream, the peer pulls the bytes itself.
class ReaderPin final : public ComObject<BasePin, ComInterface<IAsyncReader, IID_IAsyncReader>> {
public:
    ReaderPin(BaseFilter* f, AsyncReader* reader)
        : ComObject(f, PINDIR_OUTPUT, u"Output")
        , m_reader(reader)
    {
    }

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
    {
        // Only the major type counts. A subtype naming a particular container passes too, since
        // the bytes go out uninterpreted.
        return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* pmt) override
    {
        // One type is on offer, so position 1 already ends the enumeration. VFW_S_NO_MORE_ITEMS is
        // a success code, so callers must compare with S_OK and not use SUCCEEDED.
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        pmt->Clear();
        pmt->majortype = MEDIATYPE_Stream;
        pmt->formattype = FORMAT_None;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG pos, LONG len, BYTE* buf) override;
    HRESULT STDMETHODCALLTYPE Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;

private:
    // Not counted: the pin is a member of the reader it points to, and a reference here would keep
    // the filter alive forever.
    AsyncReader* m_reader;
};

class AsyncReader final : public ComObject<BaseFilter, ComInterface<IFileSourceFilter, IID_IFileSourceFilter>> {
public:
    AsyncReader()
        : ComObject(CLSID_AsyncReader, u"File Source (Async.)")
        , m_pin(this, this)
    {
    }
    // Pins forward their reference count to the filter, so a peer still holding the output pin
    // also keeps the descriptor open.
    ~AsyncReader() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int PinCount() override { return 1; }
    BasePin* PinAt(int n) override { return n == 0 ? &m_pin : nullptr; }
    ULONG MiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override
    {
        if (!pszFileName)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        if (m_fd >= 0)
            return E_UNEXPECTED; // one file per source
        std::string path = Utf16ToUtf8(pszFileName);
        if (path.empty())
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return QxHResultFromErrno(errno);
        struct stat st { };
        // open with O_RDONLY can succeed on a directory or a device, so S_ISREG turns those away.
        // m_fd is still -1 at this point, which leaves the source free for another Load.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return E_ACCESSDENIED;
        }
        m_fd = fd;
        m_name = pszFileName;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override
    {
        if (!ppszFileName)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *ppszFileName = nullptr;
        if (m_fd < 0)
            return E_FAIL;
        *ppszFileName = TaskMemString(m_name);
        // The type is optional and is the pin's own offer; the one passed to Load is ignored.
        if (pmt) {
            MediaType mt;
            m_pin.GetMediaType(0, &mt);
            CopyMediaType(pmt, &mt);
        }
        return S_OK;
    }

    int Fd() const { return m_fd; }

private:
    ReaderPin m_pin;
    int m_fd = -1; // set once by Load, read by any thread after
    std::u16string m_name;
};

// Positioned reads leave the descriptor's file offset alone, so several threads can read at once
// without m_lock. Reaching the end is not an error: with a 100-byte file, pos 90 and len 20, the
// first pread gives 10 bytes, the second starts at 100 and gives 0, and the result is S_FALSE with
// those 10 bytes in buf. A len of 0 returns S_OK without a read.
HRESULT ReaderPin::SyncRead(LONGLONG pos, LONG len, BYTE* buf)
{
    if (!buf || len < 0 || pos < 0)
        return E_INVALIDARG;
    int fd = m_reader->Fd();
    if (fd < 0)
        return E_UNEXPECTED;
    LONG done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, buf + done, static_cast<size_t>(len - done), pos + done);
        if (n < 0) {
            // A signal arrived before any byte was transferred; done is unchanged, so the same
            // range is tried again.
            if (errno == EINTR)
                continue;
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        }
        if (n == 0)
            return S_FALSE;
        done += static_cast<LONG>(n);
    }
    return S_OK;
}

HRESULT ReaderPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable)
{
    if (!pTotal || !pAvailable)
        return E_POINTER;
    // The size is asked for on each call, so a file that grows after Load reports its current
    // length. Total and available are always equal here.
    struct stat st { };
    int fd = m_reader->Fd();
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return E_UNEXPECTED;
    *pTotal = *pAvailable = st.st_size;
    return S_OK;
}

} // namespace

BaseFilter* NewAsyncReader() { return new AsyncReader; }

} // namespace qx::dshow
