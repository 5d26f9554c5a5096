// Opusenc, the Opus encoder plug-in: "wav:opus" through a filter graph and the audio
// file writer, in the quality chosen in its dialog. The job, settings and
// dialog are the audio encoders' (plugins/audioenc).
#include "AudioEncoderPlugIn.h"

QX_AUDIO_ENCODER_PLUGIN("Opusenc", g_OpusFormat, "Opus", "opusenc")
