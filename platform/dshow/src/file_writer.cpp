// The File Writer: writes a byte stream to a file, each sample at the offset
// its start time gives (in order when it has none). The file is created or
// truncated when the graph starts, so Run fails for a file that cannot be
// made. Consecutive writes are gathered into one buffer, and every few MiB
// the file's write-back is started so that little is left to flush when the
// finished file is closed and renamed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "internal.h"
#include "win32/platform.h"

namespace qx::dshow {

namespace {

// Largest run of consecutive bytes held before a write, 262144 bytes. A sample of this size or
// more skips the buffer, since copying it would save no system call.
constexpr size_t kGather = size_t {256} * 1024;
constexpr size_t kWriteBack = size_t {8} << 20;

class FileWriter;

class WriterInput final : public BaseInputPin {
public:
    WriterInput(FileWriter* f);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
    {
        return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT OnReceive(IMediaSample* s) override;
    HRESULT OnEndOfStream() override;

private:
    // Plain pointer: the pin is a member of the filter it points to, so it cannot outlive it.
    FileWriter* m_w;
};

// Write, Finish, OnStart and OnStop take m_stream around the file and the buffer. Put, Flush,
// WriteAt and Abort take no lock themselves and rely on the caller holding it.
class FileWriter final : public ComObject<BaseFilter, ComInterface<IFileSinkFilter, IID_IFileSinkFilter>> {
public:
    FileWriter()
        : ComObject(CLSID_FileWriter, u"File writer")
        , m_in(this)
    {
    }
    ~FileWriter() override { CloseFile(); }

    int PinCount() override { return 1; }
    BasePin* PinAt(int n) override { return n == 0 ? &m_in : nullptr; }
    // The graph waits for the end of stream of connected filters that carry this flag before it
    // reports completion.
    ULONG MiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override
    {
        if (!pszFileName)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        // OnStart opens the file by this name, so a change is refused while a run is using it.
        if (State() != State_Stopped)
            return VFW_E_NOT_STOPPED;
        return TakeSinkFileName(pszFileName, &m_name);
    }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override
    {
        std::lock_guard lock(m_lock);
        HRESULT hr = GiveSinkFileName(m_name, ppszFileName);
        if (hr != S_OK)
            return hr;
        // The type is optional. With no connection the caller gets a zeroed one, otherwise a copy
        // that it must free.
        if (pmt) {
            *pmt = AM_MEDIA_TYPE {};
            if (m_in.IsConnected())
                CopyMediaType(pmt, &m_in.CurrentType());
        }
        return S_OK;
    }

    HRESULT OnStart() override
    {
        if (m_name.empty())
            return E_UNEXPECTED;
        std::lock_guard s(m_stream);
        CloseFile();
        std::string path = Utf16ToUtf8(m_name.c_str());
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            QxNoteFileFailure(path.c_str(), errno);
            return QxHResultFromErrno(errno);
        }
        m_fd = fd;
        m_path = path;
        // Nothing of an earlier run may carry over: a stale m_failed would turn away every sample,
        // and a stale m_next would misplace samples without a time.
        m_next = 0;
        m_failed = false;
        m_buf.clear();
        m_bufStart = 0;
        m_unflushed = 0;
        return S_OK;
    }

    void OnStop() override
    {
        // The tail of the stream may still be in the buffer, so it is written before the
        // descriptor goes. Afterwards m_fd is -1 and Write refuses samples.
        std::lock_guard s(m_stream);
        Flush();
        CloseFile();
    }

    HRESULT Write(IMediaSample* s)
    {
        std::lock_guard lock(m_stream);
        if (State() == State_Stopped || m_fd < 0)
            return VFW_E_WRONG_STATE;
        // The failure was already reported by Abort, so later samples are turned away without
        // another event.
        if (m_failed)
            return S_FALSE;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        LONG len = s->GetActualDataLength();
        REFERENCE_TIME start = 0, end = 0;
        // A start time is a byte offset here, not a time. A sample with start 1000 and 200 bytes
        // goes to offset 1000 and leaves m_next at 1200, where a following sample without a time
        // lands.
        int64_t at = s->GetTime(&start, &end) == S_OK ? start : m_next;
        if (at < 0)
            return Abort(E_INVALIDARG);
        HRESULT hr = Put(at, data, static_cast<size_t>(len));
        if (FAILED(hr))
            return Abort(hr);
        m_next = at + len;
        return S_OK;
    }

    HRESULT Finish()
    {
        {
            std::lock_guard lock(m_stream);
            if (m_failed || m_fd < 0)
                return S_OK;
            // The last bytes must reach the file before completion is announced. A failure goes
            // out as an EC_ERRORABORT event, so the pin still answers S_OK and no completion
            // follows.
            HRESULT hr = Flush();
            if (FAILED(hr)) {
                Abort(hr);
                return S_OK;
            }
        }
        // Waits with m_stream released, because OnStop needs that lock and would otherwise block
        // behind this wait.
        if (SUCCEEDED(WaitUntilRunning()))
            NotifyComplete();
        return S_OK;
    }

private:
    HRESULT Abort(HRESULT hr)
    {
        // Stays set until the next OnStart. Emptying the buffer keeps a later Flush from writing
        // data of a failed run.
        m_failed = true;
        m_buf.clear();
        NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
    }

    HRESULT Put(int64_t at, const BYTE* data, size_t len)
    {
        // A sample joins the buffer when it starts exactly where the buffer ends and still fits.
        // With 200 KiB held from offset 0, 40 KiB at 200 KiB is appended; another 40 KiB would
        // make 280 KiB, so the 240 KiB are written and a new buffer starts there.
        if (!m_buf.empty() && at == m_bufStart + static_cast<int64_t>(m_buf.size()) && m_buf.size() + len <= kGather) {
            m_buf.insert(m_buf.end(), data, data + len);
            return S_OK;
        }
        // Older bytes go out before newer ones, so a sample that rewrites an earlier offset, such
        // as a header, wins over what was buffered.
        HRESULT hr = Flush();
        if (FAILED(hr))
            return hr;
        if (len >= kGather)
            return WriteAt(at, data, len);
        m_bufStart = at;
        m_buf.assign(data, data + len);
        return S_OK;
    }

    HRESULT Flush()
    {
        if (m_buf.empty() || m_fd < 0)
            return S_OK;
        HRESULT hr = WriteAt(m_bufStart, m_buf.data(), m_buf.size());
        // Cleared even when the write failed, so the same bytes are not tried twice.
        m_buf.clear();
        return hr;
    }

    HRESULT WriteAt(int64_t at, const BYTE* data, size_t len)
    {
        size_t done = 0;
        while (done < len) {
            // pwrite may take fewer bytes than asked, so pointer, length and offset all move on by
            // what is done. An interrupted call is repeated, and a count of zero is reported as a
            // full disk to keep the loop from spinning.
            ssize_t n = ::pwrite(m_fd, data + done, len - done, at + static_cast<int64_t>(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                QxNoteFileFailure(m_path.c_str(), errno);
                return QxHResultFromErrno(errno);
            }
            if (n == 0) {
                QxNoteFileFailure(m_path.c_str(), ENOSPC);
                return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
            }
            done += static_cast<size_t>(n);
        }
        m_unflushed += len;
        // Zero offset and length cover the whole file, and the flag starts the write-back without
        // waiting for it to end.
        if (m_unflushed >= kWriteBack) {
            m_unflushed = 0;
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE); // advice: errors show at close
        }
        return S_OK;
    }

    void CloseFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Marks the file as closed, so a repeated call from OnStart, OnStop or the destructor does
        // nothing.
        m_fd = -1;
    }

    WriterInput m_in;
    std::u16string m_name;
    std::mutex m_stream; // guards the file and the buffer
    int m_fd = -1;
    std::string m_path; // of m_fd, for the failure note
    size_t m_unflushed = 0; // bytes written since the last write-back started
    int64_t m_next = 0;
    bool m_failed = false;
    std::vector<BYTE> m_buf;
    // File offset of the first byte in m_buf; it has meaning while the buffer is not empty.
    int64_t m_bufStart = 0;
};

WriterInput::WriterInput(FileWriter* f)
    : BaseInputPin(f, u"in")
    , m_w(f)
{
}
HRESULT WriterInput::OnReceive(IMediaSample* s) { return m_w->Write(s); }
HRESULT WriterInput::OnEndOfStream() { return m_w->Finish(); }

} // namespace

BaseFilter* NewFileWriter() { return new FileWriter; }

} // namespace qx::dshow
