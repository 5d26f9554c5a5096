// Mp3enc, the MP3 encoder plug-in: "wav:mp3" through a filter graph and the audio
// file writer, in the quality chosen in its dialog. The job, settings and
// dialog are the audio encoders' (plugins/audioenc).
#include "AudioEncoderPlugIn.h"

QX_AUDIO_ENCODER_PLUGIN("Mp3enc", g_Mp3Format, "MP3", "mp3enc")
