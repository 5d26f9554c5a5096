#include "segments.h"

#include <sched.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "dshow/testhooks.h"

namespace qx::dshow {

namespace {

struct FileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

// A segment's length: long enough that its pre-roll costs little, short
// enough that a one-minute file keeps every thread busy.
constexpr int kSegmentMilliseconds = 250;
// A segment holds at least this many times its pre-roll's packets: the
// pre-roll is decoded twice, so it adds an eighth to the work at most.
constexpr size_t kPrerollShare = 8;
// The decoding threads of a lone stream on an idle machine; more gain
// nothing on a one-minute file.
constexpr int kMostThreads = 8;

std::atomic<LONG> g_segments {0};
std::atomic<LONG> g_handovers {0};
std::atomic<LONG> g_holdFrom {-1};
std::atomic<LONG> g_held {0};

bool FloatOnly(const AVCodec* codec)
{
    if (!codec->sample_fmts)
        return false;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f != AV_SAMPLE_FMT_FLT && *f != AV_SAMPLE_FMT_FLTP)
            return false;
    return true;
}

// Packets that a segment may hold: timed, and with no side data but the
// samples to skip at the start and the end (which decode the same in any
// decoder).
bool PlainPacket(const AVPacket* pkt)
{
    for (int i = 0; i < pkt->side_data_elems; ++i)
        if (pkt->side_data[i].type != AV_PKT_DATA_SKIP_SAMPLES)
            return false;
    return pkt->pts != AV_NOPTS_VALUE && pkt->duration > 0 && pkt->size > 0;
}

PacketPtr Ref(const AVPacket* pkt)
{
    PacketPtr p(av_packet_alloc());
    if (p && av_packet_ref(p.get(), pkt) < 0)
        p.reset();
    return p;
}

// How many of the newest packets the rule asks for; all when there are
// not enough (the stream's start is then the pre-roll's start).
template<class Packets> size_t PrerollLength(const Packets& tail, const PrerollRule& rule)
{
    if (rule.packets == 0)
        return 0;
    size_t n = 0;
    int64_t bytes = 0;
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        if (n++ > 0)
            bytes += (*it)->size;
        if (n >= static_cast<size_t>(rule.packets) && bytes >= rule.bytes)
            return n;
    }
    return tail.size();
}

// Threads of other work that run or wait to run right now, from the
// kernel's count (which holds the asking thread too). Conversions started
// side by side see each other here and keep to one thread each.
int BusyProcessors()
{
    FilePtr f(std::fopen("/proc/stat", "re"));
    char line[256];
    while (f && std::fgets(line, sizeof line, f.get()))
        if (int n = 0; std::sscanf(line, "procs_running %d", &n) == 1)
            return std::max(n - 1, 0);
    return 0;
}

} // namespace

bool SegmentsFit(const AVCodecParameters* par, PrerollRule* rule)
{
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return false;
    if (par->codec_id == AV_CODEC_ID_FLAC) {
        *rule = PrerollRule {0, 0};
        return true;
    }
    if (par->codec_id == AV_CODEC_ID_MP3 && FloatOnly(codec)) {
        // A frame's main data starts up to 511 bytes back and overlaps the
        // previous granule; a fresh decoder matches from the third frame on
        // at 128 kbps and the sixth at 8 kbps. Twice that, and three
        // reservoirs' worth of bytes.
        *rule = PrerollRule {6, 3 * 512};
        return true;
    }
    return false;
}

int DecodeThreads()
{
    if (const char* v = QxGetProductVariable("DECODE_THREADS"); v && *v) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (*end == '\0' && n >= 1)
            return static_cast<int>(std::min(n, 16L));
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(cpus - BusyProcessors(), 1, kMostThreads);
}

struct SegmentDecoder::Segment {
    LONG index = 0;
    bool first = false; // read from the stream's start: nothing to drop
    int64_t start = 0; // the first own packet's pts
    std::vector<PacketPtr> preroll;
    std::vector<PacketPtr> own;
    // The worker's; the streaming thread's once done (under m_mutex).
    FramePtr samples; // null until a frame is kept
    size_t bytes = 0; // of samples' buffer in use
    size_t kept = 0; // frames converted into it
    int64_t firstPts = AV_NOPTS_VALUE; // of the first of them
    CodecPtr codec;
    bool broken = false; // a pre-roll packet is missing (no memory)
    bool trusted = false;
    bool done = false;
};

bool SegmentDecoder::Begin(Opener open, PrerollRule rule, AVRational timeBase, int threads, const PcmConverter& output)
{
    End();
    if (FAILED(m_output.SetOutput(output)))
        return false;
    m_open = std::move(open);
    m_rule = rule;
    m_timeBase = timeBase;
    m_segmentTicks = av_rescale_q(kSegmentMilliseconds, AVRational {1, 1000}, timeBase);
    m_maxInFlight = static_cast<size_t>(threads) * 2;
    m_first = true;
    m_tailBroken = false;
    m_count = 0;
    m_nextPts = AV_NOPTS_VALUE;
    m_cancel.store(false);
    m_quit = false;
    for (int i = 0; i < threads; ++i) {
        try {
            m_workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break; // fewer threads, or none: decode alone
        }
    }
    if (m_workers.size() < 2)
        End();
    return Active();
}

void SegmentDecoder::Cancel()
{
    m_cancel.store(true);
    std::lock_guard lock(m_mutex);
    m_work.notify_all();
    m_done.notify_all();
}

void SegmentDecoder::End()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_work.notify_all();
        m_done.notify_all();
    }
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    m_jobs.clear();
    m_spent.clear();
    m_inFlight.clear();
    m_pending.clear();
    m_tail.clear();
    m_last.reset();
}

bool SegmentDecoder::Eligible(const AVPacket* pkt) const
{
    return PlainPacket(pkt) && (m_nextPts == AV_NOPTS_VALUE || pkt->pts == m_nextPts);
}

HRESULT SegmentDecoder::Push(const AVPacket* pkt, const Sink& sink, bool* pHandover, Handover* handover)
{
    *pHandover = false;
    if (m_cancel.load())
        return VFW_E_WRONG_STATE;
    if (pkt->size == 0)
        return S_OK;
    PacketPtr ref = Ref(pkt);
    if (!ref)
        return E_OUTOFMEMORY;
    if (!Eligible(pkt)) {
        // From here on one packet at a time: what is in flight goes out first.
        HRESULT hr = Finish(sink, handover);
        if (hr == S_OK)
            handover->packets.push_back(std::move(ref));
        *pHandover = true;
        return hr;
    }
    m_nextPts = pkt->pts + pkt->duration;
    m_pending.push_back(std::move(ref));
    if (m_pending.back()->pts + m_pending.back()->duration - m_pending.front()->pts >= m_segmentTicks
        && m_pending.size() >= kPrerollShare * m_tail.size())
        Dispatch();
    while (!m_inFlight.empty()) {
        {
            std::unique_lock lock(m_mutex);
            Segment& head = *m_inFlight.front();
            if (!head.done && m_inFlight.size() < m_maxInFlight)
                break;
            m_done.wait(lock, [&] { return head.done || m_cancel.load(); });
        }
        if (m_cancel.load())
            return VFW_E_WRONG_STATE;
        HRESULT hr = DeliverHead(sink, pHandover, handover);
        if (hr != S_OK || *pHandover)
            return hr;
    }
    return S_OK;
}

HRESULT SegmentDecoder::Finish(const Sink& sink, Handover* handover)
{
    if (m_cancel.load())
        return VFW_E_WRONG_STATE;
    if (!m_pending.empty())
        Dispatch();
    while (!m_inFlight.empty()) {
        {
            std::unique_lock lock(m_mutex);
            Segment& head = *m_inFlight.front();
            m_done.wait(lock, [&] { return head.done || m_cancel.load(); });
        }
        if (m_cancel.load())
            return VFW_E_WRONG_STATE;
        bool handedOver = false;
        HRESULT hr = DeliverHead(sink, &handedOver, handover);
        if (hr != S_OK || handedOver)
            return hr;
    }
    HandOver(handover);
    return S_OK;
}

void SegmentDecoder::Dispatch()
{
    auto s = std::make_shared<Segment>();
    s->index = m_count++;
    s->first = m_first;
    s->start = m_pending.front()->pts;
    s->broken = m_tailBroken;
    m_tailBroken = false;
    for (size_t i = m_tail.size() - PrerollLength(m_tail, m_rule); i < m_tail.size(); ++i) {
        PacketPtr p = Ref(m_tail[i].get());
        s->broken |= !p;
        s->preroll.push_back(std::move(p));
    }
    // Only the newest packets can be the next segment's pre-roll.
    const size_t from = m_rule.packets > 0 ? m_pending.size() - PrerollLength(m_pending, m_rule) : m_pending.size();
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (i >= from) {
            PacketPtr r = Ref(m_pending[i].get());
            m_tailBroken |= !r; // the next pre-roll would lack it
            if (r)
                m_tail.push_back(std::move(r));
        }
        s->own.push_back(std::move(m_pending[i]));
    }
    m_pending.clear();
    size_t keep = PrerollLength(m_tail, m_rule);
    while (m_tail.size() > keep)
        m_tail.pop_front();
    m_first = false;
    m_inFlight.push_back(s);
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(s));
    m_work.notify_one();
}

HRESULT SegmentDecoder::DeliverHead(const Sink& sink, bool* pHandover, Handover* handover)
{
    std::shared_ptr<Segment> s = m_inFlight.front();
    if (!s->trusted) {
        g_handovers.fetch_add(1, std::memory_order_relaxed);
        HandOver(handover);
        *pHandover = true;
        return S_OK;
    }
    m_inFlight.pop_front();
    std::swap(m_last, s->codec); // the one replaced goes with the segment
    g_segments.fetch_add(1, std::memory_order_relaxed);
    HRESULT hr = s->samples ? sink(s->samples.get()) : S_OK;
    std::lock_guard lock(m_mutex);
    m_spent.push_back(std::move(s));
    m_work.notify_one();
    return hr;
}

void SegmentDecoder::HandOver(Handover* handover)
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_work.notify_all();
    }
    for (std::thread& t : m_workers)
        t.join(); // a segment being decoded finishes; queued ones are left
    m_workers.clear();
    handover->codec = std::move(m_last);
    for (auto& s : m_inFlight)
        for (PacketPtr& p : s->own)
            handover->packets.push_back(std::move(p));
    for (PacketPtr& p : m_pending)
        handover->packets.push_back(std::move(p));
    End();
}

void SegmentDecoder::Work()
{
    for (;;) {
        std::shared_ptr<Segment> s;
        std::vector<std::shared_ptr<Segment>> spent;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [&] { return m_quit || m_cancel.load() || !m_jobs.empty() || !m_spent.empty(); });
            if (m_quit || m_cancel.load())
                return;
            if (!m_spent.empty()) {
                // Freed here, out of the streaming thread's way.
                spent.swap(m_spent);
                lock.unlock();
                spent.clear();
                continue;
            }
            s = std::move(m_jobs.front());
            m_jobs.pop_front();
            LONG from = g_holdFrom.load();
            if (from >= 0 && s->index >= from) {
                // A test holds the work here until a stop abandons it.
                g_held.fetch_add(1);
                m_work.wait(lock, [&] { return m_quit || m_cancel.load(); });
                g_held.fetch_sub(1);
            }
        }
        Decode(*s);
        std::lock_guard lock(m_mutex);
        s->done = true;
        m_done.notify_all();
    }
}

bool SegmentDecoder::Append(AVFrame* f, PcmConverter& pcm, Segment& s)
{
    // A frame whose rate changes would leave samples in the converter for
    // the next one: the caller converts such a stream alone.
    pcm.Adopt(f);
    if (!pcm.Stateless(f) || f->nb_samples <= 0)
        return false;
    const size_t bytes = static_cast<size_t>(f->nb_samples) * static_cast<size_t>(pcm.FrameBytes());
    AVFrame* out = s.samples.get();
    if (!out || s.bytes + bytes > out->buf[0]->size) {
        // Room for a frame of this size per packet; more when frames vary.
        size_t room = std::max(bytes * (s.own.size() + 1), 2 * (s.bytes + bytes));
        AVBufferRef* buf = av_buffer_alloc(room);
        if (!buf)
            return false;
        if (!out) {
            s.samples.reset(av_frame_alloc());
            if (!(out = s.samples.get()) || av_channel_layout_copy(&out->ch_layout, pcm.OutputLayout()) < 0) {
                av_buffer_unref(&buf);
                return false;
            }
            out->format = pcm.OutputFormat();
            out->sample_rate = f->sample_rate;
        } else {
            std::memcpy(buf->data, out->buf[0]->data, s.bytes);
            av_buffer_unref(&out->buf[0]);
        }
        out->buf[0] = buf;
        out->data[0] = buf->data;
        out->extended_data = out->data;
        out->linesize[0] = static_cast<int>(std::min<size_t>(room, INT_MAX));
    }
    BYTE* at = out->data[0] + s.bytes;
    if (pcm.Passes(f)) {
        std::memcpy(at, f->data[0], bytes);
    } else {
        int capacity = 0;
        int n = 0;
        if (FAILED(pcm.Prepare(f, &capacity)) || FAILED(pcm.Convert(f, at, f->nb_samples, &n)) || n != f->nb_samples)
            return false;
    }
    if (s.kept++ == 0)
        s.firstPts = f->pts;
    s.bytes += bytes;
    out->nb_samples += f->nb_samples;
    av_frame_unref(f);
    return true;
}

void SegmentDecoder::Decode(Segment& s)
{
    CodecPtr ctx;
    FramePtr frame(av_frame_alloc());
    PcmConverter pcm;
    if (s.broken || !frame || FAILED(pcm.SetOutput(m_output)) || FAILED(m_open(&ctx)))
        return; // untrusted: the caller decodes it alone
    int errors = 0;
    size_t packets = 0;
    // Every frame a packet gives comes out before the next packet goes in.
    auto feed = [&](const AVPacket* p, bool own) {
        if (avcodec_send_packet(ctx.get(), p) < 0)
            errors += own;
        for (;;) {
            int d = avcodec_receive_frame(ctx.get(), frame.get());
            if (d == AVERROR(EAGAIN) || d == AVERROR_EOF)
                break;
            if (d < 0) {
                errors += own;
                break;
            }
            if (!s.first && frame->pts < s.start) {
                av_frame_unref(frame.get()); // the pre-roll's output
                continue;
            }
            if (!Append(frame.get(), pcm, s)) {
                ++errors;
                break;
            }
        }
        return !m_cancel.load() && !m_quit.load();
    };
    for (const PacketPtr& p : s.preroll)
        if (!feed(p.get(), false))
            return;
    for (const PacketPtr& p : s.own) {
        ++packets;
        if (!feed(p.get(), true))
            return;
    }
    // A fresh decoder that read from the stream's start is the one decoder;
    // elsewhere every packet must have given its one frame, at its time.
    s.trusted = errors == 0 && (s.first || (s.kept == packets && s.firstPts == s.start));
    s.codec = std::move(ctx);
}

} // namespace qx::dshow

extern "C" QX_API LONG WINAPI QxDshowTestSegmentsDecoded() { return qx::dshow::g_segments.load(); }
extern "C" QX_API LONG WINAPI QxDshowTestSegmentHandovers() { return qx::dshow::g_handovers.load(); }
extern "C" QX_API void WINAPI QxDshowTestHoldSegments(LONG nFrom) { qx::dshow::g_holdFrom.store(nFrom); }
extern "C" QX_API LONG WINAPI QxDshowTestSegmentsHeld() { return qx::dshow::g_held.load(); }
