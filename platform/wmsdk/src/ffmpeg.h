// FFmpeg inside the media-format runtime: the WMA encoder.
#pragma once

#include "dshow/types.h"
#include "ffmpeg/support.h"

namespace qxwm {

using qxav::CodecPtr;
using qxav::FramePtr;
using qxav::HResultFromAv;
using qxav::NoteAvFailure;
using qxav::PacketPtr;
using qxav::SwrPtr;

// The WMA encoder opened for a format: rate, channels, nAvgBytesPerSec × 8
// bits per second. Null when the encoder is missing or refuses the format.
CodecPtr OpenWmaEncoder(DWORD rate, WORD channels, DWORD avgBytesPerSec);

} // namespace qxwm
