// One encoding run of the WM ASF Writer: PCM in, resampled to the stream's
// format, encoded as WMA and written as ASF. Not synchronised; the writer
// serialises the calls.
#pragma once

#include <memory>
#include <string>

#include "dshow/types.h"

namespace qx::wmsdk {

// Integer (8, 16, 32 bits) or float PCM, any rate and up to 32 channels.
bool IsAcceptedPcm(const AM_MEDIA_TYPE& mt);

class AsfEncoder {
public:
    // Creates (truncates) the file at path (UTF-8) and writes the header.
    // `out` is the stream's WMA format, `in` the PCM that will arrive.
    static HRESULT Open(const std::string& path, const WAVEFORMATEX& out, const AM_MEDIA_TYPE& in,
        std::unique_ptr<AsfEncoder>* ppEncoder);
    ~AsfEncoder();
    AsfEncoder(const AsfEncoder&) = delete;
    AsfEncoder& operator=(const AsfEncoder&) = delete;

    // Encodes `len` bytes of whole PCM frames; a trailing part frame is kept
    // for the next call.
    HRESULT Write(const BYTE* data, size_t len);
    // Encodes what is buffered, pads the last frame with silence and
    // completes the file. Done once; later calls return S_OK.
    HRESULT Finish();

private:
    struct State;
    explicit AsfEncoder(std::unique_ptr<State> s);
    HRESULT Convert(const BYTE* data, int samples);
    HRESULT EncodeFrame(bool flush);
    std::unique_ptr<State> m_s;
};

} // namespace qx::wmsdk
