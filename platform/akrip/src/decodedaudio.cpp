#include "decodedaudio.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    // Samples [from, from + count) of the current frame, little-endian interleaved.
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
    // The current frame: samples [m_at, m_at + m_count), in m_frame unless
    // it is damage. m_placed is false after a seek until a frame says where
    // it lies.
    bool m_placed = false;
    bool m_damaged = false;
    std::uint64_t m_at = 0;
    std::uint64_t m_count = 0;
    std::string m_damage; // why the current frame did not decode
    // Samples [m_gapFrom, m_gapTo) that the file skipped before the current frame.
    std::uint64_t m_gapFrom = 0;
    std::uint64_t m_gapTo = 0;
    std::vector<std::pair<std::string, std::string>> m_metadata;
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
        m_samples = m_at + m_count;
    if (m_samples == 0)
        return fail("holds no audio that decodes (" + error + ")");
    m_placed = false;
    return true;
}

bool FfmpegAudio::DecodeNext(std::string& error)
{
    std::uint64_t next = m_at + m_count;
    for (;;) {
        int r = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (r == 0) {
            const AVFrame* f = m_frame.get();
            std::int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
            if (!m_placed && ts == AV_NOPTS_VALUE) {
                error = "cannot find a place in \"" + m_name + "\" (its frames have no times)";
                return false;
            }
            if (!m_placed) {
                next = SampleAt(ts);
            } else if (ts != AV_NOPTS_VALUE && SampleAt(ts) > next + m_tick) {
                // The demuxer skipped what it could not parse: those samples
                // are missing, not the ones that follow.
                m_gapFrom = next;
                next = m_gapTo = SampleAt(ts);
            }
            m_at = next;
            m_count = static_cast<std::uint64_t>(f->nb_samples);
            m_placed = true;
            m_damaged = !IsCdAudio(f->format, 0, f->ch_layout.nb_channels, f->sample_rate);
            if (m_damaged)
                m_damage = "\"" + m_name + "\" changes to audio that is not CD audio at " + TimeOf(m_at);
            return true;
        }
        if (r == AVERROR_EOF) {
            error = "\"" + m_name + "\" ends at " + TimeOf(next) + " (sample " + std::to_string(next)
                + "), before the audio the cue sheet places in it";
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            m_placed = false;
            error = "cannot decode \"" + m_name + "\" after " + TimeOf(next) + ": " + av::AvErrorText(r);
            return false;
        }
        r = av_read_frame(m_fmt.get(), m_packet.get());
        if (r == AVERROR_EOF) {
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (r < 0) {
            m_placed = false;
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
        if (!m_placed && pts != AV_NOPTS_VALUE)
            next = SampleAt(pts);
        if ((!m_placed && pts == AV_NOPTS_VALUE) || duration <= 0) {
            m_placed = false;
            error = "cannot decode \"" + m_name + "\" after " + TimeOf(next) + ": " + av::AvErrorText(r);
            return false;
        }
        m_at = next;
        m_count = static_cast<std::uint64_t>(av_rescale_q(duration, m_stream->time_base, kSampleBase));
        m_placed = true;
        m_damaged = true;
        m_damage = "cannot decode \"" + m_name + "\" at " + TimeOf(m_at) + ": " + av::AvErrorText(r);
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
        m_placed = false;
        m_at = m_count = m_gapFrom = m_gapTo = 0;
        int r = av_seek_frame(m_fmt.get(), m_stream->index, ts, AVSEEK_FLAG_BACKWARD);
        if (r < 0 && target == 0)
            r = av_seek_frame(m_fmt.get(), m_stream->index, 0, AVSEEK_FLAG_BYTE);
        if (r >= 0 && !DecodeNext(error))
            return false;
        if (r >= 0 && m_at <= sample)
            return true;
        if (target == 0) {
            error = r < 0 ? "cannot seek in \"" + m_name + "\": " + av::AvErrorText(r)
                          : "cannot find " + TimeOf(sample) + " in \"" + m_name + "\"";
            return false;
        }
        back = back == 0 ? kRate : back * 2;
    }
}

void FfmpegAudio::CopyOut(std::uint64_t from, std::uint64_t count, std::uint8_t* out) const
{
    const AVFrame* f = m_frame.get();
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
        if (m_placed && sample >= m_at && sample < m_at + m_count) {
            if (m_damaged) {
                error = m_damage;
                return false;
            }
            std::uint64_t n = std::min(left, m_at + m_count - sample);
            CopyOut(sample - m_at, n, out);
            out += n * kSampleBytes;
            sample += n;
            left -= n;
            continue;
        }
        if (sample >= m_gapFrom && sample < m_gapTo) {
            error = "\"" + m_name + "\" has no audio from " + TimeOf(m_gapFrom) + " to " + TimeOf(m_gapTo)
                + " (that part of the file is damaged)";
            return false;
        }
        bool ahead = m_placed && sample >= m_at + m_count && sample - (m_at + m_count) < kDecodeAhead;
        // One seek a read: from where it lands, decode on.
        if (!ahead && !sought) {
            if (!SeekTo(sample, error))
                return false;
            sought = true;
        } else if (!DecodeNext(error)) {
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
