// The audio decoder's one way of turning decoded samples into the
// interleaved 16- or 32-bit PCM it gives: used on the streaming thread for a
// stream decoded one packet after another, and by each segment worker for
// the frames it decoded, so both give the same bytes.
//
// Threads: one converter is used by one thread at a time.
#pragma once

#include "ffmpeg.h"

namespace qx::dshow {

class PcmConverter {
public:
    PcmConverter() = default;
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;
    ~PcmConverter();

    // What the output is: `layout` (copied), AV_SAMPLE_FMT_S16 or _S32
    // packed, `rate` in Hz. Drops a conversion set up before.
    HRESULT SetOutput(const AVChannelLayout* layout, AVSampleFormat format, int rate);
    // The same output as `other`'s.
    HRESULT SetOutput(const PcmConverter& other) { return SetOutput(&other.m_layout, other.m_outFormat, other.m_rate); }
    const AVChannelLayout* OutputLayout() const { return &m_layout; }
    AVSampleFormat OutputFormat() const { return m_outFormat; }
    // Bytes of one sample of every channel.
    int FrameBytes() const { return av_get_bytes_per_sample(m_outFormat) * m_layout.nb_channels; }

    // Unnamed channels of the output's count are the output's: they pass
    // unmixed. Renames f's layout then.
    void Adopt(AVFrame* f) const;
    // f is already output and nothing is held back for earlier frames: its
    // buffer may go on as it is.
    bool Passes(const AVFrame* f) const;
    // f converts to exactly its own samples, holding nothing back (no rate
    // change): a fresh converter gives the bytes a long-running one does.
    bool Stateless(const AVFrame* f) const { return f->sample_rate == m_rate; }

    // The most samples f (null: the end, what is held back) converts to,
    // setting the conversion up for f's format first. A stream that changes
    // format midway keeps the output it started with.
    HRESULT Prepare(const AVFrame* f, int* pCapacity);
    // Converts f (null: the end) into `out`, room for `capacity` samples;
    // *pSamples are written.
    HRESULT Convert(const AVFrame* f, BYTE* out, int capacity, int* pSamples);

private:
    AVChannelLayout m_layout {};
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_S16;
    int m_rate = 0;
    SwrPtr m_swr;
    AVChannelLayout m_inLayout {};
    int m_inFormat = -1;
    int m_inRate = 0;
};

} // namespace qx::dshow
