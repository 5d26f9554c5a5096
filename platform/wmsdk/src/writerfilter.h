// What the layer's encoding writers share: one input pin of PCM, the file
// name of IFileSinkFilter, an encoding run (pcmencoder.h) per graph run, the
// end of stream as EC_COMPLETE and a failing write as EC_ERRORABORT. A writer
// derives from WriterFilter, adds its configuration interface and says what
// a run writes (Target) and which PCM its pin proposes (ProposedInput).
//
// Threads as in dshow/base.h: configuration and state changes under the
// object lock, samples on the streaming thread under the stream lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "dshow/base.h"
#include "pcmencoder.h"

namespace qx::wmsdk {

class WriterFilter;

class WriterInput final : public qx::dshow::BaseInputPin {
public:
    WriterInput(WriterFilter* w, std::u16string name);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int position, qx::dshow::MediaType* pmt) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT OnReceive(IMediaSample* s) override;
    HRESULT OnEndOfStream() override;
    void Rename(std::u16string name) { m_name = std::move(name); }

private:
    WriterFilter* m_w;
};

class WriterFilter : public ComObject<qx::dshow::BaseFilter, ComInterface<IFileSinkFilter, IID_IFileSinkFilter>> {
public:
    WriterFilter(REFCLSID clsid, std::u16string name, std::u16string pinName);

    int PinCount() override { return 1; }
    qx::dshow::BasePin* PinAt(int n) override { return n == 0 ? &m_in : nullptr; }
    ULONG MiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    HRESULT OnStart() override;
    void OnStop() override;

    HRESULT Receive(IMediaSample* sample);
    HRESULT EndOfStream();

    // What a run of this writer writes; called by OnStart with the input
    // connected, under the object lock.
    virtual HRESULT Target(const AM_MEDIA_TYPE& in, EncodeTarget* pTarget) = 0;
    // The PCM the pin proposes (its one preferred type).
    virtual WAVEFORMATEX ProposedInput() = 0;
    // True when, of two PCM types of the same rate and channels, the writer
    // wants the one with more valid bits (a lossless encoder).
    virtual bool WantsDepth() { return false; }

protected:
    ~WriterFilter() override = default;
    WriterInput m_in;

private:
    // Out of the stream lock, so that Stop neither waits for the pace nor
    // is kept from ending it.
    void PaceForTest(LONG len);
    HRESULT Abort(HRESULT hr);

    std::u16string m_file;
    std::mutex m_streamLock; // guards the encoder
    std::unique_ptr<PcmEncoder> m_encoder;
    bool m_failed = false;
};

} // namespace qx::wmsdk
