// The splitter: libavformat over the source's pull pin, an output pin per
// audio, video, subtitle and data stream, and one streaming thread that reads
// packets in file order and pushes each to its stream's pin.
#include "ffmpeg.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace qx::dshow {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// Reads through IAsyncReader; FFmpeg calls these on whichever thread reads.
struct PullSource {
    // Borrowed: the splitter's m_reader holds the reference and must outlive every read.
    IAsyncReader* reader = nullptr;
    int64_t pos = 0;
    int64_t size = 0;

    // Returns the bytes read and moves pos only after a successful read. With size 100000 and pos
    // 90000, a request for 65536 is cut to 10000; the next call finds pos at the end and asks for
    // the length again before reporting end of file.
    static int Read(void* opaque, uint8_t* buf, int len)
    {
        auto* s = static_cast<PullSource*>(opaque);
        if (s->pos >= s->size) {
            LONGLONG total = 0, avail = 0;
            if (FAILED(s->reader->Length(&total, &avail)))
                return AVERROR(EIO);
            s->size = total; // the file may have grown
            if (s->pos >= s->size)
                return AVERROR_EOF;
        }
        int n = static_cast<int>(std::min<int64_t>(len, s->size - s->pos));
        if (FAILED(s->reader->SyncRead(s->pos, n, buf)))
            return AVERROR(EIO);
        s->pos += n;
        return n;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* s = static_cast<PullSource*>(opaque);
        // AVSEEK_FORCE is a flag mixed into whence; left in, it would keep the cases below from
        // matching.
        whence &= ~AVSEEK_FORCE;
        int64_t to;
        switch (whence) {
        case AVSEEK_SIZE:
            // A size query answers from the stored length and leaves the position alone.
            return s->size;
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = s->pos + offset;
            break;
        case SEEK_END:
            to = s->size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        // Only a negative target is refused. A position past the end is allowed, and Read then
        // checks the length again.
        if (to < 0)
            return AVERROR(EINVAL);
        s->pos = to;
        return to;
    }
};

// Demuxers answer EINVAL to data they cannot make sense of; the person
// reading the reason is better told that the data is invalid.
void NoteOpenFailure(int err) { NoteAvFailure(err == AVERROR(EINVAL) ? AVERROR_INVALIDDATA : err); }

class Splitter;

// A plain BasePin, because this side pulls its data and is never handed samples. Connecting it
// opens the source and creates the output pins; disconnecting closes it and retires them.
class SplitterInput final : public BasePin {
public:
    SplitterInput(Splitter* f);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
    {
        // Any subtype will do, since the demuxer works out the container from the bytes.
        return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CompleteConnect(IPin* peer) override;
    void BreakConnect() override;

private:
    Splitter* m_splitter;
};

// Offers the one type built for its stream. A proposed type has to match in major type and
// subtype, while its format block is not compared.
class StreamPin final : public BaseOutputPin {
public:
    StreamPin(BaseFilter* f, std::u16string name, const MediaType& mt, int stream)
        : BaseOutputPin(f, std::move(name))
        , m_type(mt)
        , m_stream(stream)
    {
    }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override
    {
        return mt.majortype == m_type.majortype && mt.subtype == m_type.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* pmt) override
    {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *pmt = m_type;
        return S_OK;
    }
    // Index in the demuxer, which can differ from the pin's position because some streams get no
    // pin: with cover art as stream 0, the first pin may carry stream 1.
    int Stream() const { return m_stream; }

private:
    MediaType m_type;
    int m_stream;
};

// Connecting the input runs Open, which builds the demuxer and the pins. OnStart launches the
// streaming thread, OnStop joins it, and Close tears everything down. Stream takes no lock on
// m_fmt or m_outputs, so neither may change while that thread runs.
class Splitter final : public ComObject<BaseFilter, ComInterface<IMediaSeeking, IID_IMediaSeeking>> {
public:
    Splitter()
        : ComObject(CLSID_QxMediaSplitter, u"Media Splitter")
        , m_input(this)
    {
    }
    ~Splitter() override
    {
        // The thread must be gone before Close frees the demuxer and pins it uses.
        OnStop();
        Close();
    }

    // Pin 0 is the input; output n sits at m_outputs[n - 1]. The count changes when the input
    // connects or disconnects.
    int PinCount() override { return 1 + static_cast<int>(m_outputs.size()); }
    BasePin* PinAt(int n) override
    {
        if (n == 0)
            return &m_input;
        return n - 1 < static_cast<int>(m_outputs.size()) ? m_outputs[n - 1].get() : nullptr;
    }

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* p) override
    {
        // Only the two queries are offered, with no seeking: playback runs from the start to the
        // end, so the stop position equals the duration.
        if (!p)
            return E_POINTER;
        *p = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* p) override
    {
        if (!p)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        // A negative value means the demuxer gave no usable duration.
        if (m_duration < 0)
            return E_NOTIMPL;
        *p = m_duration;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* p) override { return GetDuration(p); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* p) override
    {
        if (!p)
            return E_POINTER;
        *p = 0;
        return E_NOTIMPL;
    }

    // Under the object lock, from the input pin's connection.
    HRESULT Open(IPin* peer)
    {
        auto reader = QueryAs<IAsyncReader>(peer, IID_IAsyncReader);
        if (!reader)
            return VFW_E_NO_TRANSPORT;
        m_reader = reader;
        // Set before OpenDemuxer, which passes it to FFmpeg, and kept for later reopening and for
        // the warning text.
        m_url = SourceName(peer);
        HRESULT hr = OpenDemuxer();
        if (FAILED(hr)) {
            // Undoes a partial open, so a refused connection leaves no reader or demuxer behind.
            Close();
            return hr;
        }
        MakePins();
        // A file can open well and still hold nothing to play, such as cover art alone.
        if (m_outputs.empty()) {
            Close();
            return VFW_E_UNSUPPORTED_STREAM;
        }
        return S_OK;
    }

    // Returns the filter to its unconnected state; calling it again with nothing open does no
    // harm.
    void Close()
    {
        for (auto& pin : m_outputs) {
            if (IPin* peer = pin->Peer())
                peer->Disconnect();
            pin->Disconnect();
            m_retired.push_back(std::move(pin)); // outstanding IPin pointers stay valid
        }
        m_outputs.clear();
        // The order matters: the demuxer uses the I/O context, and that context reads through
        // m_reader, so each goes before what it depends on.
        m_fmt.reset();
        m_io.reset();
        m_reader = nullptr;
        m_duration = -1;
    }

    HRESULT OnStart() override
    {
        bool any = false;
        for (auto& pin : m_outputs)
            any |= pin->IsConnected();
        // With no output connected there is nobody to deliver to, so the start succeeds without a
        // thread.
        if (!any || !m_fmt)
            return S_OK;
        if (m_used) {
            // Start again from the top: a fresh demuxer gives exactly the first run's packets.
            HRESULT hr = OpenDemuxer();
            if (FAILED(hr))
                return hr;
        }
        m_used = true;
        // An earlier OnStop left this true. Clearing it after the thread began could make the
        // thread quit at once or lose a new stop request.
        m_stop.store(false);
        // A layer thread, so that tests can make its start fail.
        m_thread = CreateThread(nullptr, 0, &Splitter::StreamEntry, this, 0, nullptr);
        if (!m_thread)
            return HRESULT_FROM_WIN32(GetLastError());
        return S_OK;
    }

    // Sets the flag, then waits for the thread without a time limit, so a delivery in progress has
    // to return before the stop can finish. Without a thread it only sets the flag, which lets the
    // destructor call it again.
    void OnStop() override
    {
        m_stop.store(true);
        if (m_thread) {
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
            m_thread = nullptr;
        }
    }

private:
    // Finds the file name through the filter that owns the peer pin. A source without
    // IFileSourceFilter gives an empty name, which is not an error.
    static std::string SourceName(IPin* peer)
    {
        PIN_INFO info {};
        std::string name;
        if (FAILED(peer->QueryPinInfo(&info)))
            return name;
        ComPtr<IBaseFilter> f;
        // QueryPinInfo added a reference to pFilter; Attach takes it over, so it is released on
        // return.
        f.Attach(info.pFilter);
        auto src = QueryAs<IFileSourceFilter>(f.Get(), IID_IFileSourceFilter);
        LPOLESTR file = nullptr;
        if (src && SUCCEEDED(src->GetCurFile(&file, nullptr)) && file) {
            name = Utf16ToUtf8(file);
            CoTaskMemFree(file);
        }
        return name;
    }

    // Builds a fresh demuxer at position 0 from m_reader and m_url, both for the first connection
    // and for each later start. A failure may leave a partly built state, which Open clears with
    // Close.
    HRESULT OpenDemuxer()
    {
        // The old demuxer and its I/O context go before m_pull is reset, because they refer to it.
        m_fmt.reset();
        m_io.reset();
        m_pull = PullSource {};
        m_pull.reader = m_reader.Get();
        if (HRESULT hr = LoadBackEnd(); FAILED(hr))
            return hr;
        LONGLONG total = 0, avail = 0;
        if (FAILED(m_reader->Length(&total, &avail)))
            return E_UNEXPECTED;
        // An empty file is refused here, before any probing.
        if (total == 0)
            return VFW_E_UNSUPPORTED_STREAM;
        m_pull.size = total;
        // Must come from av_malloc, because FFmpeg may free or replace this buffer. It is ours to
        // free only until the context has been created.
        auto* buf = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (!buf)
            return E_OUTOFMEMORY;
        AVIOContext* io
            = avio_alloc_context(buf, kIoBufferSize, 0, &m_pull, PullSource::Read, nullptr, PullSource::Seek);
        if (!io) {
            av_free(buf);
            return E_OUTOFMEMORY;
        }
        // m_io now owns the context, and fmt->pb merely borrows it; the custom I/O flag below
        // tells FFmpeg not to close it.
        m_io.reset(io);
        AVFormatContext* fmt = avformat_alloc_context();
        if (!fmt)
            return E_OUTOFMEMORY;
        fmt->pb = io;
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        // The name only guides probing by extension, as it would for the file itself.
        int r = avformat_open_input(&fmt, m_url.c_str(), nullptr, nullptr);
        if (r < 0) {
            NoteOpenFailure(r);
            return VFW_E_UNSUPPORTED_STREAM; // fmt is freed on failure
        }
        // Handed over only after a successful open, since owning it earlier would free it twice on
        // failure.
        m_fmt.reset(fmt);
        // Reads ahead to fill in codec parameters that the headers may lack; MakePins builds the
        // media types from them.
        if ((r = avformat_find_stream_info(fmt, nullptr)) < 0) {
            NoteOpenFailure(r);
            return VFW_E_UNSUPPORTED_STREAM;
        }
        // For example, 2500000 becomes 25000000, which is 2.5 s. An unknown duration leaves
        // m_duration as it was.
        if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            m_duration = fmt->duration * 10; // microseconds to 100 ns
        return S_OK;
    }

    // Creates one output pin per playable stream, in file order. The format block holds only basic
    // figures, while the codec parameters and time base travel in the type's pUnk.
    void MakePins()
    {
        int audio = 0, video = 0, text = 0, data = 0;
        for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
            const AVStream* st = m_fmt->streams[i];
            const AVCodecParameters* par = st->codecpar;
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
                continue; // cover art is not a stream to play
            MediaType mt;
            std::string name;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                mt.majortype = MEDIATYPE_Audio;
                mt.formattype = FORMAT_WaveFormatEx;
                WAVEFORMATEX w {};
                w.wFormatTag = static_cast<WORD>(par->codec_tag);
                w.nChannels = static_cast<WORD>(par->ch_layout.nb_channels);
                w.nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
                w.nAvgBytesPerSec = static_cast<DWORD>(par->bit_rate / 8);
                w.nBlockAlign = static_cast<WORD>(par->block_align);
                w.wBitsPerSample = static_cast<WORD>(par->bits_per_coded_sample);
                mt.SetFormat(&w, sizeof w);
                // The count is raised before the name is formed, so the first pin is "Audio" and
                // the second "Audio 2".
                name = ++audio > 1 ? "Audio " + std::to_string(audio) : "Audio";
            } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
                mt.majortype = MEDIATYPE_Video;
                mt.formattype = FORMAT_VideoInfo;
                VIDEOINFOHEADER v {};
                v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
                v.bmiHeader.biWidth = par->width;
                v.bmiHeader.biHeight = par->height;
                v.bmiHeader.biCompression = par->codec_tag;
                v.rcSource = v.rcTarget = RECT {0, 0, par->width, par->height};
                mt.SetFormat(&v, sizeof v);
                mt.bTemporalCompression = TRUE;
                name = ++video > 1 ? "Video " + std::to_string(video) : "Video";
            } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                mt.majortype = MEDIATYPE_Text;
                mt.formattype = FORMAT_None;
                name = ++text > 1 ? "Subtitle " + std::to_string(text) : "Subtitle";
            } else if (par->codec_type == AVMEDIA_TYPE_DATA) {
                mt.majortype = MEDIATYPE_QxData;
                mt.formattype = FORMAT_None;
                name = ++data > 1 ? "Data " + std::to_string(data) : "Data";
            } else {
                continue; // attachments (fonts and such) are not streams
            }
            // StreamPin compares this subtype when a peer proposes a type.
            mt.subtype = CodecSubtype(par->codec_id);
            // mt releases this reference when it goes out of scope; the copy kept by the pin holds
            // its own.
            mt.pUnk = new CodecParams(par, st->time_base);
            m_outputs.push_back(
                std::make_unique<StreamPin>(this, Utf8ToUtf16(name), std::move(mt), static_cast<int>(i)));
        }
        // Not a failure here (pictures alone play), but the reason a conversion to sound fails.
        if (audio == 0)
            NoteMediaFailure("the source has no audio stream");
    }

    // CreateThread needs a plain function, so the filter comes in as the argument. OnStop joins
    // the thread before the filter can be destroyed.
    static DWORD WINAPI StreamEntry(LPVOID self)
    {
        static_cast<Splitter*>(self)->Stream();
        return 0;
    }

    // Reads packets until the end, an error, a stop or the loss of the last interested branch. An
    // error is reported as an event and a stop ends silently; otherwise each connected pin gets an
    // end of stream.
    void Stream()
    {
        // Looked up by stream index; null marks a stream that is unconnected or whose branch has
        // finished.
        std::vector<StreamPin*> byStream(m_fmt->nb_streams, nullptr);
        for (auto& pin : m_outputs)
            if (pin->IsConnected())
                byStream[static_cast<size_t>(pin->Stream())] = pin.get();
        // Counts the branches still taking data. At zero the loop ends, so the rest of the file is
        // not read for nobody.
        size_t alive = 0;
        for (auto* p : byStream)
            alive += p != nullptr;

        HRESULT error = S_OK;
        bool truncated = false;
        PacketPtr pkt(av_packet_alloc());
        if (!pkt)
            error = E_OUTOFMEMORY;
        while (!error && alive > 0 && !m_stop.load(std::memory_order_relaxed)) {
            int r = av_read_frame(m_fmt.get(), pkt.get());
            // No packet yet; going round again also checks the stop flag.
            if (r == AVERROR(EAGAIN))
                continue;
            if (r == AVERROR_EOF) {
                // A failed read can surface as a plain end of file, so the I/O context's own error
                // is checked before the end is believed.
                if (m_fmt->pb && m_fmt->pb->error < 0)
                    error = NoteAvFailure(m_fmt->pb->error);
                else if (truncated)
                    WarnEndsEarly();
                break;
            }
            if (r < 0) {
                error = NoteAvFailure(r);
                break;
            }
            auto idx = static_cast<size_t>(pkt->stream_index);
            // A stream that appears after the start has an index beyond the table, and its packets
            // are dropped.
            StreamPin* pin = idx < byStream.size() ? byStream[idx] : nullptr;
            // A packet cut short by the end of the file: the file is not
            // whole (a cut download). What it holds still plays, as in any
            // player; of a stream in fixed blocks (PCM) the whole blocks.
            if ((pkt->flags & AV_PKT_FLAG_CORRUPT) && pkt->pos >= 0 && pkt->pos + pkt->size >= m_pull.size) {
                truncated = true;
                // With 4-byte blocks, a packet of 4098 bytes is cut to 4098 / 4 * 4 = 4096. A
                // block size of 0 leaves the packet as it is.
                int block = idx < m_fmt->nb_streams ? m_fmt->streams[idx]->codecpar->block_align : 0;
                if (block > 0)
                    av_shrink_packet(pkt.get(), pkt->size / block * block);
                // Not even one whole block was left, so there is nothing to deliver.
                if (pkt->size == 0)
                    pin = nullptr;
            }
            if (!pin) {
                av_packet_unref(pkt.get());
                continue;
            }
            // Each sample gets its own packet object, which keeps the data alive for as long as
            // anyone downstream holds the sample.
            auto backing = std::make_unique<PacketBacking>();
            backing->packet.reset(av_packet_alloc());
            if (!backing->packet) {
                error = E_OUTOFMEMORY;
                break;
            }
            // Moves the data without copying and leaves pkt blank for the next read.
            av_packet_move_ref(backing->packet.get(), pkt.get());
            // Taken before backing is moved into the sample. The packet stays where it is on the
            // heap, so p is good while sample lives.
            AVPacket* p = backing->packet.get();
            AVRational tb = m_fmt->streams[idx]->time_base;
            ComPtr<MediaSample> sample;
            sample.Attach(MediaSample::Wrap(p->data, p->size, std::move(backing)));
            // Falls back to the decoding time when there is no presentation time; with neither,
            // the sample stays untimed.
            int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (ts != AV_NOPTS_VALUE)
                sample->SetTimes(ToRefTime(ts, tb), ToRefTime(ts + p->duration, tb));
            sample->SetSyncPoint((p->flags & AV_PKT_FLAG_KEY) ? TRUE : FALSE);
            // Any result other than S_OK, success codes included, ends this branch alone while the
            // others play on.
            if (pin->Deliver(sample.Get()) != S_OK) {
                byStream[idx] = nullptr; // that branch wants no more
                --alive;
            }
        }
        if (FAILED(error)) {
            // The abort event takes the place of the end of stream, so a broken run is not
            // mistaken for a finished one.
            NotifyEvent(EC_ERRORABORT, error, 0);
            return;
        }
        if (m_stop.load())
            return;
        // Includes branches that stopped taking data earlier, since this goes by connection and
        // not by byStream.
        for (auto& pin : m_outputs)
            if (pin->IsConnected())
                pin->DeliverEndOfStream();
    }

    void WarnEndsEarly() const
    {
        std::string name = m_url.empty() ? std::string("the source") : m_url;
        QxAddWarning((name + " ends early (the file is cut short); converted as far as it goes").c_str());
    }

    SplitterInput m_input;
    std::vector<std::unique_ptr<StreamPin>> m_outputs;
    // Pins from earlier connections, freed only with the filter.
    std::vector<std::unique_ptr<StreamPin>> m_retired;
    ComPtr<IAsyncReader> m_reader;
    std::string m_url;
    // The I/O context keeps this member's address, so it is reset in place and only once that
    // context is gone.
    PullSource m_pull;
    av::IoPtr m_io;
    // Declared after m_io so that it is destroyed first.
    av::InputPtr m_fmt;
    LONGLONG m_duration = -1;
    // Set by the first start that has a connected output; from then on such a start reopens the
    // demuxer.
    bool m_used = false;
    std::atomic<bool> m_stop {false};
    HANDLE m_thread = nullptr; // the streaming thread while paused or running
};

SplitterInput::SplitterInput(Splitter* f)
    : BasePin(f, PINDIR_INPUT, u"Input")
    , m_splitter(f)
{
}

// The result of Open becomes the result of this step, so a source that cannot be demuxed is
// reported when the pins connect and not at the first start.
HRESULT SplitterInput::CompleteConnect(IPin* peer) { return m_splitter->Open(peer); }

void SplitterInput::BreakConnect() { m_splitter->Close(); }

} // namespace

BaseFilter* NewSplitter() { return new Splitter; }

} // namespace qx::dshow
