// The encodings of the audio file writer: which FFmpeg encoder and muxer
// each takes, the qualities it has, and how its encoder is opened for an
// input.
#pragma once

#include "pcmencoder.h"
#include "wmsdk/audiowriter.h"

namespace qx::wmsdk {

// S_OK, E_INVALIDARG for a malformed profile or a quality the encoding
// does not have, QX_E_NO_AUDIO_ENCODER when it cannot be made here.
HRESULT CheckProfile(const QX_AUDIO_PROFILE& profile);

// What a run of the profile writes (a checked profile).
EncodeTarget TargetOf(const QX_AUDIO_PROFILE& profile);

// An estimate of the file's bytes per second of the input.
DWORD ExpectedBytesPerSecond(const QX_AUDIO_PROFILE& profile, const AM_MEDIA_TYPE& in);

} // namespace qx::wmsdk
