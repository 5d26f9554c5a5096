// FFmpeg inside the media-format runtime: the WMA encoder.
#pragma once

#include "dshow/types.h"
#include "ffmpeg/support.h"

namespace qx::wmsdk {

// The support library's owners, error mapping and media log, unqualified.
using namespace qx::av;

// The WMA encoder opened for a format: rate, channels, nAvgBytesPerSec × 8
// bits per second. Null when the encoder is missing or refuses the format.
CodecPtr OpenWmaEncoder(DWORD rate, WORD channels, DWORD avgBytesPerSec);

} // namespace qx::wmsdk
