// The second read of a ripped track that --verify compares with the rip:
// the CRC32 of the track's audio, read through the CD library the way a
// rip reads (three attempts a piece, the library's test hooks apply).
//
// From a disc image the read is split into parts read at once on threads
// of their own, whose CRCs are then joined; a drive is read in one stream,
// as its head would otherwise go back and forth between the parts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win32/types.h"

namespace quenlix {

// The CRC32 of `frames` frames from logical block `start` of the letter's
// disc. `progress` is called on the calling thread, now and then while the
// read runs, with the whole percent read so far (0 to 99). False with
// `error` set when a piece cannot be read.
bool ReadTrackCrc(char letter, DWORD start, DWORD frames, const std::function<void(int)>& progress, std::uint32_t& crc,
    std::string& error);

} // namespace quenlix
