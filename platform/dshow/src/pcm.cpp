/*
 * Turns decoded audio frames into one packed PCM layout, format and rate that stay fixed until
 * SetOutput runs again. A caller sets the output, lets Adopt name a frame's channels, and may use
 * the buffer directly when Passes agrees. Otherwise Prepare builds or reuses the resampler and
 * sizes the buffer, then Convert fills it. A null frame to both drains what the resampler still
 * holds.
 */
#include "pcm.h"

namespace qx::dshow {

PcmConverter::~PcmConverter()
{
    av_channel_layout_uninit(&m_layout);
    av_channel_layout_uninit(&m_inLayout);
}

HRESULT PcmConverter::SetOutput(const AVChannelLayout* layout, AVSampleFormat format, int rate)
{
    // `layout` must not point at this object's own m_layout, which is cleared before the copy.
    m_swr.reset();
    m_inFormat = -1;
    m_inRate = 0;
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_layout);
    if (av_channel_layout_copy(&m_layout, layout) < 0)
        return E_OUTOFMEMORY;
    m_outFormat = format;
    m_rate = rate;
    return S_OK;
}

void PcmConverter::Adopt(AVFrame* f) const
{
    // An unnamed 2-channel frame compares unequal to a stereo output, so without the rename Passes
    // would refuse it.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && f->ch_layout.nb_channels == m_layout.nb_channels) {
        av_channel_layout_uninit(&f->ch_layout);
        av_channel_layout_copy(&f->ch_layout, &m_layout);
    }
}

bool PcmConverter::Passes(const AVFrame* f) const
{
    // Once a resampler exists, even matching frames go through it, since it may hold earlier
    // samples that must come out first.
    return !m_swr && f->format == m_outFormat && f->sample_rate == m_rate
        && av_channel_layout_compare(&f->ch_layout, &m_layout) == 0;
}

HRESULT PcmConverter::Prepare(const AVFrame* f, int* pCapacity)
{
    *pCapacity = 0;
    if (!f) {
        if (m_swr)
            *pCapacity = std::max(swr_get_out_samples(m_swr.get(), 0), 0);
        return S_OK;
    }
    if (!m_swr || f->format != m_inFormat || f->sample_rate != m_inRate
        || av_channel_layout_compare(&f->ch_layout, &m_inLayout) != 0) {
        SwrContext* swr = nullptr;
        // The layouts are only read; this FFmpeg's prototype lacks the const.
        if (swr_alloc_set_opts2(&swr, &m_layout, m_outFormat, m_rate, const_cast<AVChannelLayout*>(&f->ch_layout),
                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr)
            < 0)
            return E_OUTOFMEMORY;
        // If swr_init fails, this frees the new context, and m_swr still matches the recorded
        // input format.
        SwrPtr owner(swr);
        if (swr_init(swr) < 0)
            return VFW_E_UNSUPPORTED_STREAM;
        m_swr = std::move(owner);
        m_inFormat = f->format;
        m_inRate = f->sample_rate;
        av_channel_layout_uninit(&m_inLayout);
        if (av_channel_layout_copy(&m_inLayout, &f->ch_layout) < 0)
            return E_OUTOFMEMORY;
    }
    *pCapacity = std::max(swr_get_out_samples(m_swr.get(), f->nb_samples), 0);
    return S_OK;
}

HRESULT PcmConverter::Convert(const AVFrame* f, BYTE* out, int capacity, int* pSamples)
{
    *pSamples = 0;
    // With no resampler nothing is held back, so a drain succeeds with zero samples, while a frame
    // needs Prepare first.
    if (!m_swr)
        return f ? E_UNEXPECTED : S_OK;
    // Packed output has a single plane, so the address of `out` serves as the plane array. Samples
    // beyond `capacity` stay inside the resampler.
    int n = f ? swr_convert(m_swr.get(), &out, capacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples)
              : swr_convert(m_swr.get(), &out, capacity, nullptr, 0);
    if (n < 0)
        return E_FAIL;
    *pSamples = n;
    return S_OK;
}

} // namespace qx::dshow
