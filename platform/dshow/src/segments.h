// One audio stream decoded on several threads at once, with the very samples
// of one decoder reading it from the start.
//
// Packets are gathered into segments of at least a quarter of a second and
// eight times their pre-roll's packets (an MP3's come to over a second). Each
// segment goes to a worker that opens a fresh decoder, feeds it the last few
// packets before the segment (the pre-roll: MP3 frames reach back into the
// bytes of earlier frames and overlap the previous granule), throws away what
// comes out before the segment's first timestamp, and converts the rest there,
// with the decoder's own converter (pcm.h), into one buffer of the output's
// PCM. Segments come back to the streaming thread strictly in order, one frame
// each, and what it delivered goes back to a worker to be freed. A segment's
// decoder is kept until the next segment is delivered, so that whatever cannot
// be trusted (a decode error, frames missing, a packet with a gap before it or
// parameters of its own) hands over to that decoder: it is in exactly the
// state a decoder that read the stream from the start would be, and the caller
// goes on one packet at a time from there, as it does for every other codec.
//
// Only codecs whose decoders forget the past this quickly qualify: MP3 with a
// floating-point decoder, and FLAC, whose frames stand alone. Layers I and II
// do not: their fixed-point synthesis carries its rounding from frame to
// frame, so no pre-roll gives back the same samples.
//
// Threads: Push, Finish and End come from the streaming thread; Cancel from
// any thread (a stop), after which Push and Finish return at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ffmpeg.h"
#include "pcm.h"

namespace qx::dshow {

// How far back a segment's decoder starts: at least `packets` packets, and
// the ones before the nearest at least `bytes` bytes.
struct PrerollRule {
    int packets = 0;
    int bytes = 0;
};

// Whether a stream of these parameters may be decoded in segments, and with
// which pre-roll.
bool SegmentsFit(const AVCodecParameters* par, PrerollRule* rule);

// The decoding threads a lone stream uses: the layer's DECODE_THREADS
// variable when it names a number, else up to 8, never more than the
// processors this process may run on and other work leaves idle. 1
// decodes one packet after another.
int DecodeThreads();

class SegmentDecoder {
public:
    // Opens a fresh decoder for the stream (the caller's one way of opening one).
    using Opener = std::function<HRESULT(CodecPtr*)>;
    // Takes a segment's samples as one frame of the output's PCM, in stream
    // order; anything but S_OK ends the stream.
    using Sink = std::function<HRESULT(AVFrame*)>;
    // Where the caller goes on alone: the decoder to continue with (empty:
    // one that has read nothing) and the packets to feed it first, in order.
    struct Handover {
        CodecPtr codec;
        std::vector<PacketPtr> packets;
    };

    SegmentDecoder() = default;
    SegmentDecoder(const SegmentDecoder&) = delete;
    SegmentDecoder& operator=(const SegmentDecoder&) = delete;
    ~SegmentDecoder() { End(); }

    // Starts the workers, which give frames of `output`'s PCM. False when
    // none could start: decode alone.
    bool Begin(Opener open, PrerollRule rule, AVRational timeBase, int threads, const PcmConverter& output);
    bool Active() const { return !m_workers.empty(); }

    // Takes a reference to the packet and delivers what is done. S_OK, or
    // the sink's result. *pHandover is set when the caller must go on alone
    // (the packet is then its last packet); End has been called then.
    HRESULT Push(const AVPacket* pkt, const Sink& sink, bool* pHandover, Handover* handover);
    // End of the stream: delivers every segment. The caller then continues
    // with the handover (its decoder still to be drained).
    HRESULT Finish(const Sink& sink, Handover* handover);

    // Abandons the work in flight; the workers stop soon after.
    void Cancel();
    // Joins the workers and drops everything. Safe to call again.
    void End();

private:
    struct Segment;
    void Work();
    void Decode(Segment& s);
    void Dispatch();
    HRESULT DeliverHead(const Sink& sink, bool* pHandover, Handover* handover);
    void HandOver(Handover* handover);
    bool Eligible(const AVPacket* pkt) const;
    static bool Append(AVFrame* f, PcmConverter& pcm, Segment& s);

    Opener m_open;
    PrerollRule m_rule;
    AVRational m_timeBase {1, 1};
    int64_t m_segmentTicks = 0;
    size_t m_maxInFlight = 0;

    // Streaming thread only.
    std::vector<PacketPtr> m_pending; // the segment being gathered
    std::deque<PacketPtr> m_tail; // the latest packets, for the next pre-roll
    bool m_tailBroken = false; // one of them is missing (no memory)
    int64_t m_nextPts = AV_NOPTS_VALUE; // where the next packet must start
    bool m_first = true; // no segment dispatched yet
    LONG m_count = 0; // segments dispatched
    CodecPtr m_last; // the decoder of the last segment delivered
    std::deque<std::shared_ptr<Segment>> m_inFlight; // in stream order

    std::mutex m_mutex;
    std::condition_variable m_work; // a job was queued, or the end
    std::condition_variable m_done; // a job finished
    std::deque<std::shared_ptr<Segment>> m_jobs; // under m_mutex
    // Delivered segments, with the decoder they replaced, for a worker to
    // free; under m_mutex.
    std::vector<std::shared_ptr<Segment>> m_spent;
    PcmConverter m_output; // set before the workers start, then read only
    std::atomic<bool> m_quit {false}; // set under m_mutex, read by the workers as they decode
    std::atomic<bool> m_cancel {false};
    std::vector<std::thread> m_workers;
};

} // namespace qx::dshow
