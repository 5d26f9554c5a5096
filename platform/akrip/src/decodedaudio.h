// The audio of an image file that is stored compressed or in a container
// other than plain WAV (FLAC, WavPack, TTA, ALAC, Monkey's Audio, WAV with
// an extensible format), decoded through FFmpeg so that it reads like the
// bytes of a BIN file: 16-bit little-endian stereo at 44100 Hz, 4 bytes a
// sample, nothing resampled or converted.
//
// One decoder stays positioned after the last read, so a track read front
// to back is decoded in one pass, on a thread of its own that runs a few
// seconds ahead of the reads; a read elsewhere seeks to the frame at or
// before its first sample and discards up to it, so every read is exact.
// Frames that do not decode fail the reads that need them, and only those.
// One thread at a time calls it (the library serialises the calls of a
// handle); the decoding thread ends when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qx::akrip {

class DecodedAudio {
public:
    virtual ~DecodedAudio() = default;

    // The decoded audio of the open file `fd` (borrowed: it must outlive the
    // result), whose name `name` guides the probe and the messages. Null with
    // `why` when the file holds no audio FFmpeg decodes or its audio is not
    // CD audio ("FILE "a.flac" holds 24-bit audio in 2 channels at 96000 Hz,
    // not CD audio ...").
    static std::unique_ptr<DecodedAudio> Open(int fd, const std::string& name, std::string& why);

    // What the file says of itself (its tags, such as a FLAC file's Vorbis
    // comments), with the names the file gives them.
    virtual const std::vector<std::pair<std::string, std::string>>& Metadata() const = 0;

    // The decoded length in bytes, as the file states it.
    virtual std::uint64_t Bytes() const = 0;

    // Decodes `bytes` bytes from byte `offset` of the decoded audio (both
    // multiples of 4) into `out`. False with `error` when a frame they need
    // does not decode or the file ends first.
    virtual bool Read(std::uint64_t offset, std::uint8_t* out, std::size_t bytes, std::string& error) = 0;
};

} // namespace qx::akrip
