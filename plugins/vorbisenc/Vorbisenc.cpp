// Vorbisenc, the Ogg Vorbis encoder plug-in: "wav:ogg" through a filter graph and the audio
// file writer, in the quality chosen in its dialog. The job, settings and
// dialog are the audio encoders' (plugins/audioenc).
#include "AudioEncoderPlugIn.h"

QX_AUDIO_ENCODER_PLUGIN("Vorbisenc", g_VorbisFormat, "Ogg Vorbis", "vorbisenc")
