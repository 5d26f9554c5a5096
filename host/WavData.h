// Where a RIFF/WAVE file's audio lies, read by position: what the batch
// needs for the length of a converted file and the rip for its checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenlix {

struct WavData {
    std::uint64_t offset = 0; // of the data chunk's first byte
    std::uint64_t bytes = 0; // its length, no more than the file holds
    std::uint32_t byteRate = 0; // of a fmt chunk before it; 0 when none
};

// The data chunk of the WAV file open as `fd`. False with `error` set (the
// reason alone) when it is no WAV file, has no data chunk or cannot be read.
bool FindWavData(int fd, WavData& out, std::string& error);

// `bytes` bytes at `offset` of `fd`, whatever the reads return at a time.
// False with `err` the errno, or -1 when the file ends first.
bool ReadAt(int fd, void* out, std::size_t bytes, std::uint64_t offset, int& err);

} // namespace quenlix
