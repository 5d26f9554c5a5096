#include "decodedaudio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "ffmpeg/support.h"
#include "win32/errors.h"

namespace qx::akrip {
namespace {

constexpr int kRate = 44100;
constexpr std::uint64_t kSampleBytes = 4; // 16-bit stereo
constexpr AVRational kSampleBase {1, kRate};
// A read this close after the decoder's position decodes on to it; one
// further away seeks.
constexpr std::uint64_t kDecodeAhead = 10 * kRate;
constexpr int kIoBufferSize = 64 * 1024;
// How far the decoding runs ahead of the reader: a few seconds of audio,
// whatever the length of the track; and the reading of the file ahead of
// the decoding.
constexpr std::uint64_t kAheadBytes = 512 << 10;
constexpr std::size_t kAheadSteps = 256;
constexpr std::uint64_t kReadAheadBytes = 256 << 10;
// A taker that caught up waits for this many steps at once rather than
// waking for each.
constexpr std::size_t kWakeSteps = 8;

// FFmpeg reads the descriptor the sheet's reader opened: the very file the
// sheet was matched with, and no protocol a name could ask for.
struct FdSource {
    int fd = -1;
    std::int64_t pos = 0;
    std::int64_t size = 0;

    static int Read(void* opaque, std::uint8_t* buf, int len)
    {
        auto* s = static_cast<FdSource*>(opaque);
        ssize_t n;
        do {
            n = ::pread(s->fd, buf, static_cast<std::size_t>(len), static_cast<off_t>(s->pos));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR_EOF;
        s->pos += n;
        return static_cast<int>(n);
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* s = static_cast<FdSource*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return s->size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += s->pos;
            break;
        case SEEK_END:
            offset += s->size;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (offset < 0)
            return AVERROR(EINVAL);
        s->pos = offset;
        return offset;
    }
};

bool IsCdAudio(int format, int bits, int channels, int rate)
{
    return (format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S16P) && (bits == 0 || bits == 16) && channels == 2
        && rate == kRate;
}

// "24-bit audio in 2 channels at 96000 Hz"
std::string Describe(const AVCodecContext* c)
{
    auto format = c->sample_fmt;
    int bits = c->bits_per_raw_sample > 0 ? c->bits_per_raw_sample : av_get_bytes_per_sample(format) * 8;
    bool real = format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_DBL
        || format == AV_SAMPLE_FMT_DBLP;
    int channels = c->ch_layout.nb_channels;
    return std::to_string(bits) + (real ? "-bit floating-point" : "-bit") + " audio in " + std::to_string(channels)
        + (channels == 1 ? " channel" : " channels") + " at " + std::to_string(c->sample_rate) + " Hz";
}

// A sample's place as the drives listing writes times: "12:34.56" (minutes,
// seconds, frames of 588 samples).
std::string TimeOf(std::uint64_t sample)
{
    std::uint64_t frames = sample / 588;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu.%02llu", static_cast<unsigned long long>(frames / 4500),
        static_cast<unsigned long long>(frames / 75 % 60), static_cast<unsigned long long>(frames % 75));
    return text;
}

// Makes steps on a thread of its own into a bounded queue, ahead of the
// one thread that takes them in order. Halted, it makes none, and Take
// makes the step itself, so what it works on is the taker's until Resume.
// A step that fails ends the run until it is taken, then is made again, as
// the same call would fail again.
template<class T> class Ahead {
public:
    Ahead(std::function<T()> step, std::function<bool(const T&)> failed, std::function<std::uint64_t(const T&)> size,
        std::uint64_t maxSize)
        : m_step(std::move(step))
        , m_failed(std::move(failed))
        , m_size(std::move(size))
        , m_maxSize(maxSize)
    {
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;
    ~Ahead()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Stops between steps and drops the steps not taken.
    void Halt()
    {
        std::unique_lock lock(m_mutex);
        m_run = false;
        m_ready.wait(lock, [this] { return !m_busy; });
        m_queue.clear();
        m_queued = 0;
        m_stalled = m_full = false;
    }

    // Without a thread to be had, the taker makes every step.
    void Resume()
    {
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                return;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            m_run = true;
        }
        m_wake.notify_one();
    }

    T Take()
    {
        std::unique_lock lock(m_mutex);
        if (!m_run) {
            lock.unlock();
            return m_step();
        }
        if (m_queue.empty()) {
            if (m_stalled) {
                m_stalled = false;
                m_wake.notify_one();
            }
            m_ready.wait(
                lock, [this] { return !m_queue.empty() && (m_queue.size() >= kWakeSteps || m_stalled || m_full); });
        }
        T t = std::move(m_queue.front());
        m_queue.pop_front();
        m_queued -= m_size(t);
        if (m_full && m_queue.size() <= kAheadSteps / 2 && m_queued <= m_maxSize / 2) {
            m_full = false;
            m_wake.notify_one();
        }
        return t;
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || (m_run && !m_stalled && !m_full); });
            if (m_quit)
                return;
            m_busy = true;
            lock.unlock();
            T t = m_step();
            lock.lock();
            m_busy = false;
            m_stalled = m_failed(t);
            m_queued += m_size(t);
            m_queue.push_back(std::move(t));
            m_full = m_queue.size() >= kAheadSteps || m_queued >= m_maxSize;
            if (m_queue.size() >= kWakeSteps || m_stalled || m_full || !m_run)
                m_ready.notify_one();
        }
    }

    std::function<T()> m_step;
    std::function<bool(const T&)> m_failed;
    std::function<std::uint64_t(const T&)> m_size;
    std::uint64_t m_maxSize;
    std::mutex m_mutex;
    std::condition_variable m_wake; // the thread waits here
    std::condition_variable m_ready; // the taker waits here
    std::deque<T> m_queue;
    std::uint64_t m_queued = 0;
    bool m_run = false; // what the steps work on is the thread's
    bool m_busy = false; // the thread is in a step
    bool m_stalled = false; // after a step that failed, until it is taken
    bool m_full = false; // until half of what is ahead is taken
    bool m_quit = false;
    std::thread m_thread; // last: joined before the rest goes
};

// A packet of the file, or why none could be read.
struct Demuxed {
    int result = 0;
    av::PacketPtr packet;
};

// Where a decoder stands: its current frame holds samples [at, at + count),
// unless it is damage. `placed` is false after a seek until a frame says
// where it lies.
struct Place {
    bool placed = false;
    bool damaged = false;
    std::uint64_t at = 0;
    std::uint64_t count = 0;
    std::string damage; // why the current frame did not decode
    // Samples [gapFrom, gapTo) that the file skipped before the current frame.
    std::uint64_t gapFrom = 0;
    std::uint64_t gapTo = 0;
};

// One step of the decoder, as the reader takes it: where it stands after
// the step, the frame's samples, or why the step failed.
struct Span {
    bool ok = false;
    std::string error;
    Place place;
    av::FramePtr frame; // null unless ok and not damaged
};

// The file decodes front to back on a thread of its own, a bounded way
// ahead of the reader, which takes the steps in order as if it made them
// itself; its packets are read on another, ahead of the decoding. A read
// elsewhere stops both, seeks and lets them go on from there; until the
// first seek, and whenever a thread cannot be had, the one that would take
// its steps makes them.
class FfmpegAudio final : public DecodedAudio {
public:
    bool Open(int fd, const std::string& name, std::string& why);
    std::uint64_t Bytes() const override { return m_samples * kSampleBytes; }
    const std::vector<std::pair<std::string, std::string>>& Metadata() const override { return m_metadata; }
    bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t bytes, std::string& error) override;

private:
    // Makes the next frame of the stream the current one. A frame that does
    // not decode is current too, as damage. False at the end of the file or
    // when the decoder cannot tell where it is.
    bool DecodeNext(std::string& error);
    // Makes a frame at or before `sample` current.
    bool SeekTo(std::uint64_t sample, std::string& error);
    // Moves the decoder's frame into one of its own; false with `error`
    // set when there is no memory for it.
    bool TakeFrame(av::FramePtr& into, std::string& error);
    // One DecodeNext, with the frame it made.
    Span Step();
    // The reader's DecodeNext: the next step the thread made, or one made now.
    bool Next(std::string& error);
    // The decoder's av_read_frame into m_packet.
    int ReadPacket();
    // Stops both threads between steps and drops what they made ahead; the
    // decoder and the file are the reader's until Resume.
    void Halt();
    void Resume();
    // Samples [from, from + count) of the reader's frame, little-endian interleaved.
    void CopyOut(std::uint64_t from, std::uint64_t count, std::uint8_t* out) const;
    std::uint64_t SampleAt(std::int64_t ts) const
    {
        std::int64_t s = av_rescale_q(ts, m_stream->time_base, kSampleBase) - m_origin;
        return s > 0 ? static_cast<std::uint64_t>(s) : 0;
    }

    std::string m_name;
    FdSource m_source;
    av::IoPtr m_io; // before m_fmt, which reads through it until it is closed
    av::InputPtr m_fmt;
    av::CodecPtr m_codec;
    av::PacketPtr m_packet;
    av::FramePtr m_frame;
    AVStream* m_stream = nullptr;
    std::int64_t m_origin = 0; // the stream's start, in samples
    std::uint64_t m_tick = 1; // a time of the stream may be off by this many samples
    std::uint64_t m_samples = 0;
    Place m_dec; // the decoder's, whose frame is in m_frame
    std::vector<std::pair<std::string, std::string>> m_metadata;

    // The reader's, as of the last step it took.
    Place m_cur;
    av::FramePtr m_curFrame;

    // The packets before the frames: the decoding takes packets until it ends.
    Ahead<Demuxed> m_packets {[this] {
                                  Demuxed d;
                                  d.packet.reset(av_packet_alloc());
                                  d.result = d.packet ? av_read_frame(m_fmt.get(), d.packet.get()) : AVERROR(ENOMEM);
                                  return d;
                              },
        [](const Demuxed& d) { return d.result < 0; },
        [](const Demuxed& d) { return d.packet ? static_cast<std::uint64_t>(d.packet->size) : 0; }, kReadAheadBytes};
    Ahead<Span> m_spans {[this] { return Step(); }, [](const Span& s) { return !s.ok; },
        [](const Span& s) { return s.place.count * kSampleBytes; }, kAheadBytes};
};

bool FfmpegAudio::Open(int fd, const std::string& name, std::string& why)
{
    m_name = name;
    auto fail = [&](const std::string& what) {
        why = "FILE \"" + name + "\" " + what;
        return false;
    };
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return fail(std::string("cannot be read: ") + std::strerror(errno));
    m_source = FdSource {fd, 0, static_cast<std::int64_t>(st.st_size)};
    if (const char* loader = nullptr; FAILED(av::LoadBackEnd(&loader)))
        return fail(std::string("cannot be decoded: ") + loader);
    auto* buf = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    AVIOContext* io
        = buf ? avio_alloc_context(buf, kIoBufferSize, 0, &m_source, FdSource::Read, nullptr, FdSource::Seek) : nullptr;
    if (!io) {
        av_free(buf);
        return fail("cannot be read: out of memory");
    }
    m_io.reset(io);
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt)
        return fail("cannot be read: out of memory");
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    int r = avformat_open_input(&fmt, name.c_str(), nullptr, nullptr); // frees fmt on failure
    if (r < 0)
        return fail("is not an audio file (" + av::AvErrorText(r) + ")");
    m_fmt.reset(fmt);
    if ((r = avformat_find_stream_info(fmt, nullptr)) < 0)
        return fail("is not an audio file (" + av::AvErrorText(r) + ")");
    const AVCodec* decoder = nullptr;
    int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index == AVERROR_DECODER_NOT_FOUND)
        return fail("holds audio that FFmpeg cannot decode");
    if (index < 0)
        return fail("holds no audio");
    m_stream = fmt->streams[index];
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            fmt->streams[i]->discard = AVDISCARD_ALL;
    m_codec.reset(avcodec_alloc_context3(decoder));
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_codec || !m_packet || !m_frame)
        return fail("cannot be read: out of memory");
    if ((r = avcodec_parameters_to_context(m_codec.get(), m_stream->codecpar)) < 0)
        return fail("cannot be decoded (" + av::AvErrorText(r) + ")");
    // One frame out for each packet in, and damage reported, not concealed.
    m_codec->thread_count = 1;
    m_codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    if ((r = avcodec_open2(m_codec.get(), decoder, nullptr)) < 0)
        return fail("cannot be decoded (" + av::AvErrorText(r) + ")");
    const AVCodecContext* c = m_codec.get();
    if (!IsCdAudio(c->sample_fmt, c->bits_per_raw_sample, c->ch_layout.nb_channels, c->sample_rate))
        return fail("holds " + Describe(c) + ", not CD audio (16-bit stereo at 44100 Hz)");
    const AVDictionary* tags[] = {fmt->metadata, m_stream->metadata};
    for (const AVDictionary* dict : tags)
        for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX));)
            m_metadata.emplace_back(e->key, e->value);
    m_tick = static_cast<std::uint64_t>(std::max<std::int64_t>(1,
        av_rescale_q_rnd(
            1, m_stream->time_base, kSampleBase, static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX))));
    if (m_stream->start_time != AV_NOPTS_VALUE)
        m_origin = av_rescale_q(m_stream->start_time, m_stream->time_base, kSampleBase);
    if (m_stream->duration != AV_NOPTS_VALUE && m_stream->duration > 0
        && fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        m_samples = static_cast<std::uint64_t>(av_rescale_q(m_stream->duration, m_stream->time_base, kSampleBase));
        return true;
    }
    // The file does not state its length: count it once.
    std::string error;
    while (DecodeNext(error))
        m_samples = m_dec.at + m_dec.count;
    if (m_samples == 0)
        return fail("holds no audio that decodes (" + error + ")");
    m_dec.placed = false;
    m_cur = m_dec;
    return true;
}

bool FfmpegAudio::DecodeNext(std::string& error)
{
    std::uint64_t next = m_dec.at + m_dec.count;
    for (;;) {
        int r = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (r == 0) {
            const AVFrame* f = m_frame.get();
            std::int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
            if (!m_dec.placed && ts == AV_NOPTS_VALUE) {
                error = "cannot find a place in \"" + m_name + "\" (its frames have no times)";
                return false;
            }
            if (!m_dec.placed) {
                next = SampleAt(ts);
            } else if (ts != AV_NOPTS_VALUE && SampleAt(ts) > next + m_tick) {
                // The demuxer skipped what it could not parse: those samples
                // are missing, not the ones that follow.
                m_dec.gapFrom = next;
                next = m_dec.gapTo = SampleAt(ts);
            }
            m_dec.at = next;
            m_dec.count = static_cast<std::uint64_t>(f->nb_samples);
            m_dec.placed = true;
            m_dec.damaged = !IsCdAudio(f->format, 0, f->ch_layout.nb_channels, f->sample_rate);
            if (m_dec.damaged)
                m_dec.damage = "\"" + m_name + "\" changes to audio that is not CD audio at " + TimeOf(m_dec.at);
            return true;
        }
        if (r == AVERROR_EOF) {
            error = "\"" + m_name + "\" ends at " + TimeOf(next) + " (sample " + std::to_string(next)
                + "), before the audio the cue sheet places in it";
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            m_dec.placed = false;
            error = "cannot decode \"" + m_name + "\" after " + TimeOf(next) + ": " + av::AvErrorText(r);
            return false;
        }
        r = ReadPacket();
        if (r == AVERROR_EOF) {
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (r < 0) {
            m_dec.placed = false;
            error = "cannot read \"" + m_name + "\" after " + TimeOf(next) + ": " + av::AvErrorText(r);
            return false;
        }
        if (m_packet->stream_index != m_stream->index) {
            av_packet_unref(m_packet.get());
            continue;
        }
        std::int64_t pts = m_packet->pts, duration = m_packet->duration;
        r = avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (r >= 0 || r == AVERROR(EAGAIN))
            continue;
        // A frame that does not decode: its samples fail the reads that need
        // them, and the frames after it still decode.
        if (!m_dec.placed && pts != AV_NOPTS_VALUE)
            next = SampleAt(pts);
        if ((!m_dec.placed && pts == AV_NOPTS_VALUE) || duration <= 0) {
            m_dec.placed = false;
            error = "cannot decode \"" + m_name + "\" after " + TimeOf(next) + ": " + av::AvErrorText(r);
            return false;
        }
        m_dec.at = next;
        m_dec.count = static_cast<std::uint64_t>(av_rescale_q(duration, m_stream->time_base, kSampleBase));
        m_dec.placed = true;
        m_dec.damaged = true;
        m_dec.damage = "cannot decode \"" + m_name + "\" at " + TimeOf(m_dec.at) + ": " + av::AvErrorText(r);
        return true;
    }
}

bool FfmpegAudio::SeekTo(std::uint64_t sample, std::string& error)
{
    // A demuxer may land after the time it was asked for (an index that is
    // not exact); ask again further back until the frame starts at or before
    // the sample.
    std::uint64_t back = 0;
    for (;;) {
        std::uint64_t target = sample > back ? sample - back : 0;
        std::int64_t ts = av_rescale_q_rnd(static_cast<std::int64_t>(target) + m_origin, kSampleBase,
            m_stream->time_base, static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
        avcodec_flush_buffers(m_codec.get());
        m_dec = Place {};
        int r = av_seek_frame(m_fmt.get(), m_stream->index, ts, AVSEEK_FLAG_BACKWARD);
        if (r < 0 && target == 0)
            r = av_seek_frame(m_fmt.get(), m_stream->index, 0, AVSEEK_FLAG_BYTE);
        if (r >= 0 && !DecodeNext(error))
            return false;
        if (r >= 0 && m_dec.at <= sample)
            return true;
        if (target == 0) {
            error = r < 0 ? "cannot seek in \"" + m_name + "\": " + av::AvErrorText(r)
                          : "cannot find " + TimeOf(sample) + " in \"" + m_name + "\"";
            return false;
        }
        back = back == 0 ? kRate : back * 2;
    }
}

bool FfmpegAudio::TakeFrame(av::FramePtr& into, std::string& error)
{
    into.reset(av_frame_alloc());
    if (!into) {
        error = "cannot decode \"" + m_name + "\": out of memory";
        return false;
    }
    av_frame_move_ref(into.get(), m_frame.get());
    return true;
}

Span FfmpegAudio::Step()
{
    Span s;
    s.ok = DecodeNext(s.error);
    if (s.ok && !m_dec.damaged && !TakeFrame(s.frame, s.error)) {
        // The decoder went on without the reader: the next read seeks.
        m_dec.placed = false;
        s.ok = false;
    }
    s.place = m_dec;
    return s;
}

int FfmpegAudio::ReadPacket()
{
    Demuxed d = m_packets.Take();
    if (d.packet && d.result >= 0)
        av_packet_move_ref(m_packet.get(), d.packet.get());
    return d.result;
}

void FfmpegAudio::Halt()
{
    m_spans.Halt();
    m_packets.Halt();
}

void FfmpegAudio::Resume()
{
    m_packets.Resume();
    m_spans.Resume();
}

bool FfmpegAudio::Next(std::string& error)
{
    Span s = m_spans.Take();
    m_cur = std::move(s.place);
    if (s.frame)
        m_curFrame = std::move(s.frame);
    if (!s.ok)
        error = std::move(s.error);
    return s.ok;
}

void FfmpegAudio::CopyOut(std::uint64_t from, std::uint64_t count, std::uint8_t* out) const
{
    const AVFrame* f = m_curFrame.get();
    if (f->format == AV_SAMPLE_FMT_S16) {
        std::memcpy(out, f->data[0] + from * kSampleBytes, count * kSampleBytes);
        return;
    }
    const auto* left = reinterpret_cast<const std::int16_t*>(f->data[0]) + from;
    const auto* right = reinterpret_cast<const std::int16_t*>(f->data[1]) + from;
    for (std::uint64_t i = 0; i < count; ++i, out += kSampleBytes) {
        auto l = static_cast<std::uint16_t>(left[i]), r = static_cast<std::uint16_t>(right[i]);
        out[0] = static_cast<std::uint8_t>(l);
        out[1] = static_cast<std::uint8_t>(l >> 8);
        out[2] = static_cast<std::uint8_t>(r);
        out[3] = static_cast<std::uint8_t>(r >> 8);
    }
}

bool FfmpegAudio::Read(std::uint64_t offset, std::uint8_t* out, std::size_t bytes, std::string& error)
{
    std::uint64_t sample = offset / kSampleBytes, left = bytes / kSampleBytes;
    bool sought = false;
    while (left > 0) {
        if (m_cur.placed && sample >= m_cur.at && sample < m_cur.at + m_cur.count) {
            if (m_cur.damaged) {
                error = m_cur.damage;
                return false;
            }
            std::uint64_t n = std::min(left, m_cur.at + m_cur.count - sample);
            CopyOut(sample - m_cur.at, n, out);
            out += n * kSampleBytes;
            sample += n;
            left -= n;
            continue;
        }
        if (sample >= m_cur.gapFrom && sample < m_cur.gapTo) {
            error = "\"" + m_name + "\" has no audio from " + TimeOf(m_cur.gapFrom) + " to " + TimeOf(m_cur.gapTo)
                + " (that part of the file is damaged)";
            return false;
        }
        bool ahead
            = m_cur.placed && sample >= m_cur.at + m_cur.count && sample - (m_cur.at + m_cur.count) < kDecodeAhead;
        // One seek a read: from where it lands, decode on.
        if (!ahead && !sought) {
            Halt();
            bool found = SeekTo(sample, error);
            m_cur = m_dec;
            if (m_dec.placed && !m_dec.damaged && !TakeFrame(m_curFrame, error)) {
                m_cur.placed = false;
                return false;
            }
            if (!found)
                return false;
            Resume();
            sought = true;
        } else if (!Next(error)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<DecodedAudio> DecodedAudio::Open(int fd, const std::string& name, std::string& why)
{
    auto audio = std::make_unique<FfmpegAudio>();
    if (!audio->Open(fd, name, why))
        return nullptr;
    return audio;
}

} // namespace qx::akrip
