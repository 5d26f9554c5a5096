// One encoding run of a writer filter: PCM in, resampled and mixed to what
// the encoder takes, encoded and muxed into a file. The WM ASF Writer and
// the audio file writer differ only in the EncodeTarget they hand over. Not
// synchronised; the writer serialises the calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dshow/types.h"
#include "ffmpeg.h"

namespace qx::wmsdk {

// Integer (8, 16, 32 bits) or float PCM, any rate and up to 32 channels.
bool IsAcceptedPcm(const AM_MEDIA_TYPE& mt);

// The valid bits of a PCM type: wValidBitsPerSample of an extensible format
// that names them, else wBitsPerSample (32 for float).
WORD ValidBitsOf(const AM_MEDIA_TYPE& mt);

// What a run writes. openCodec is called once, with the input's format and
// whether the container keeps the codec's header apart (the encoder must
// then be opened with AV_CODEC_FLAG_GLOBAL_HEADER); it hands back an opened
// encoder whose time base is 1 / its sample rate.
struct EncodeTarget {
    const char* muxer = nullptr; // libavformat's short name ("asf", "flac", "ipod")
    std::vector<std::pair<std::string, std::string>> muxerOptions;
    std::function<HRESULT(const AM_MEDIA_TYPE& in, bool globalHeader, CodecPtr* codec)> openCodec;
};

class PcmEncoder {
public:
    // Creates (truncates) the file at path (UTF-8) and writes the header.
    // `in` is the PCM that will arrive.
    static HRESULT Open(const std::string& path, const EncodeTarget& target, const AM_MEDIA_TYPE& in,
        std::unique_ptr<PcmEncoder>* ppEncoder);
    ~PcmEncoder();
    PcmEncoder(const PcmEncoder&) = delete;
    PcmEncoder& operator=(const PcmEncoder&) = delete;

    // Encodes `len` bytes of whole PCM frames; a trailing part frame is kept
    // for the next call.
    HRESULT Write(const BYTE* data, size_t len);
    // Encodes what is buffered and completes the file: the last frame goes
    // short to an encoder that takes one, else padded with silence. Done
    // once; later calls return S_OK.
    HRESULT Finish();

private:
    struct State;
    explicit PcmEncoder(std::unique_ptr<State> s);
    HRESULT Convert(const BYTE* data, int samples);
    HRESULT EncodeFrame(bool flush);
    std::unique_ptr<State> m_s;
};

} // namespace qx::wmsdk
