// The five destinations of the audio encoder plug-ins: for each, its
// registry key, its format pair, the encoding of the audio file writer and
// the qualities its dialog offers, best first, with the one people would
// pick as the default.
#pragma once

#include "wmsdk/audiowriter.h"

struct QualityChoice {
    QX_AUDIO_RATE_CONTROL nMode;
    LONG nQuality; // as QX_AUDIO_PROFILE takes it: a level, kbps, or a VBR quality
    const char* pszLine; // the dialog's line
};

struct AudioFormat {
    const char* pszKey; // the plug-in's key beside "Asfenc", and its file title
    QX_AUDIO_ENCODING nEncoding;
    const char* pszPairs; // "wav:flac"
    const char* pszDescription; // "Convert WAVE to FLAC"
    const char* pszShortName; // "FLAC", for the dialog's texts
    const QualityChoice* pChoices;
    int nChoices;
    int nDefault; // index into pChoices
};

extern const AudioFormat g_FlacFormat;
extern const AudioFormat g_Mp3Format;
extern const AudioFormat g_VorbisFormat;
extern const AudioFormat g_OpusFormat;
extern const AudioFormat g_AacFormat;

// The choice with this mode and quality, or -1.
int FindQualityChoice(const AudioFormat& format, DWORD nMode, LONG nQuality);

// The profile of a choice for the audio file writer.
QX_AUDIO_PROFILE ProfileOf(const AudioFormat& format, int nChoice);

// The format pairs as offered on this machine: none when the installed
// FFmpeg cannot make the encoding.
const char* OfferedPairs(const AudioFormat& format);
// The description, with the reason when the pair is not offered.
const char* OfferedDescription(const AudioFormat& format);
