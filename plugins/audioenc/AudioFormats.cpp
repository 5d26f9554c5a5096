/*
 * Holds the quality tables of the five encoders and answers what the dialog, the settings and the
 * job ask about them. A choice travels as an index into a format's pChoices, while the registry
 * keeps its mode and quality; FindQualityChoice leads from that pair to the index and ProfileOf
 * from the index to the writer's profile. OfferedPairs and OfferedDescription ask
 * QxAudioEncodingMissing on each call, so a plug-in's texts follow what is installed.
 */
#include "AudioFormats.h"

#include <cstdio>

namespace {

// The order is that of the dialog's lines, and nDefault counts in it: index 3 is level 5 here. A
// line put in above the default needs nDefault raised by one; stored settings survive, as they
// hold mode and quality, not the index.
constexpr QualityChoice kFlacChoices[] = {
    {QX_RATE_LEVEL, 8, "Level 8 (smallest, slowest)"},
    {QX_RATE_LEVEL, 7, "Level 7"},
    {QX_RATE_LEVEL, 6, "Level 6"},
    {QX_RATE_LEVEL, 5, "Level 5 (default)"},
    {QX_RATE_LEVEL, 4, "Level 4"},
    {QX_RATE_LEVEL, 3, "Level 3"},
    {QX_RATE_LEVEL, 2, "Level 2"},
    {QX_RATE_LEVEL, 1, "Level 1"},
    {QX_RATE_LEVEL, 0, "Level 0 (largest, fastest)"},
};

// Two modes share this list, so the quality alone does not say what a line means: 2 is a VBR
// quality, 192 a rate in kbps.
constexpr QualityChoice kMp3Choices[] = {
    {QX_RATE_VBR, 0, "VBR V0 (about 245 kbps)"},
    {QX_RATE_VBR, 1, "VBR V1 (about 225 kbps)"},
    {QX_RATE_VBR, 2, "VBR V2 (about 190 kbps)"},
    {QX_RATE_VBR, 3, "VBR V3 (about 175 kbps)"},
    {QX_RATE_VBR, 4, "VBR V4 (about 165 kbps)"},
    {QX_RATE_VBR, 5, "VBR V5 (about 130 kbps)"},
    {QX_RATE_VBR, 6, "VBR V6 (about 115 kbps)"},
    {QX_RATE_VBR, 7, "VBR V7 (about 100 kbps)"},
    {QX_RATE_VBR, 8, "VBR V8 (about 85 kbps)"},
    {QX_RATE_VBR, 9, "VBR V9 (about 65 kbps)"},
    {QX_RATE_CBR, 320, "CBR 320 kbps"},
    {QX_RATE_CBR, 256, "CBR 256 kbps"},
    {QX_RATE_CBR, 224, "CBR 224 kbps"},
    {QX_RATE_CBR, 192, "CBR 192 kbps"},
    {QX_RATE_CBR, 160, "CBR 160 kbps"},
    {QX_RATE_CBR, 128, "CBR 128 kbps"},
    {QX_RATE_CBR, 112, "CBR 112 kbps"},
    {QX_RATE_CBR, 96, "CBR 96 kbps"},
};

// Quality -1 is a real choice here, so it cannot serve as a mark for "no quality".
constexpr QualityChoice kVorbisChoices[] = {
    {QX_RATE_VBR, 10, "Quality 10 (about 500 kbps)"},
    {QX_RATE_VBR, 9, "Quality 9 (about 320 kbps)"},
    {QX_RATE_VBR, 8, "Quality 8 (about 256 kbps)"},
    {QX_RATE_VBR, 7, "Quality 7 (about 224 kbps)"},
    {QX_RATE_VBR, 6, "Quality 6 (about 192 kbps)"},
    {QX_RATE_VBR, 5, "Quality 5 (about 160 kbps)"},
    {QX_RATE_VBR, 4, "Quality 4 (about 128 kbps)"},
    {QX_RATE_VBR, 3, "Quality 3 (about 112 kbps)"},
    {QX_RATE_VBR, 2, "Quality 2 (about 96 kbps)"},
    {QX_RATE_VBR, 1, "Quality 1 (about 80 kbps)"},
    {QX_RATE_VBR, 0, "Quality 0 (about 64 kbps)"},
    {QX_RATE_VBR, -1, "Quality -1 (about 45 kbps)"},
};

constexpr QualityChoice kOpusChoices[] = {
    {QX_RATE_CBR, 256, "256 kbps"},
    {QX_RATE_CBR, 192, "192 kbps"},
    {QX_RATE_CBR, 160, "160 kbps"},
    {QX_RATE_CBR, 128, "128 kbps"},
    {QX_RATE_CBR, 96, "96 kbps"},
    {QX_RATE_CBR, 64, "64 kbps"},
    {QX_RATE_CBR, 48, "48 kbps"},
    {QX_RATE_CBR, 32, "32 kbps"},
};

constexpr QualityChoice kAacChoices[] = {
    {QX_RATE_CBR, 320, "320 kbps"},
    {QX_RATE_CBR, 256, "256 kbps"},
    {QX_RATE_CBR, 224, "224 kbps"},
    {QX_RATE_CBR, 192, "192 kbps"},
    {QX_RATE_CBR, 160, "160 kbps"},
    {QX_RATE_CBR, 128, "128 kbps"},
    {QX_RATE_CBR, 96, "96 kbps"},
};

// Takes arrays only: a pointer fails to compile instead of giving a wrong count.
template<size_t N> constexpr int CountOf(const QualityChoice (&)[N]) { return static_cast<int>(N); }

} // namespace

const AudioFormat g_FlacFormat
    = {"Flacenc", QX_AUDIO_FLAC, "wav:flac", "Convert WAVE to FLAC", "FLAC", kFlacChoices, CountOf(kFlacChoices), 3};
const AudioFormat g_Mp3Format
    = {"Mp3enc", QX_AUDIO_MP3, "wav:mp3", "Convert WAVE to MP3", "MP3", kMp3Choices, CountOf(kMp3Choices), 2};
const AudioFormat g_VorbisFormat = {"Vorbisenc", QX_AUDIO_VORBIS, "wav:ogg", "Convert WAVE to Ogg Vorbis", "Ogg Vorbis",
    kVorbisChoices, CountOf(kVorbisChoices), 5};
const AudioFormat g_OpusFormat
    = {"Opusenc", QX_AUDIO_OPUS, "wav:opus", "Convert WAVE to Opus", "Opus", kOpusChoices, CountOf(kOpusChoices), 3};
const AudioFormat g_AacFormat
    = {"Aacenc", QX_AUDIO_AAC, "wav:m4a", "Convert WAVE to AAC (M4A)", "AAC", kAacChoices, CountOf(kAacChoices), 3};

int FindQualityChoice(const AudioFormat& format, DWORD nMode, LONG nQuality)
{
    for (int i = 0; i < format.nChoices; ++i)
        if (format.pChoices[i].nMode == nMode && format.pChoices[i].nQuality == nQuality)
            return i;
    return -1;
}

QX_AUDIO_PROFILE ProfileOf(const AudioFormat& format, int nChoice)
{
    // An index out of range, such as the -1 of FindQualityChoice, gives the default's profile.
    const QualityChoice& c = format.pChoices[nChoice >= 0 && nChoice < format.nChoices ? nChoice : format.nDefault];
    return {sizeof(QX_AUDIO_PROFILE), format.nEncoding, c.nMode, c.nQuality};
}

const char* OfferedPairs(const AudioFormat& format)
{
    return QxAudioEncodingMissing(format.nEncoding) ? "" : format.pszPairs;
}

const char* OfferedDescription(const AudioFormat& format)
{
    // Null when the encoding can be made, otherwise the reason as text.
    const char* pszMissing = QxAudioEncodingMissing(format.nEncoding);
    if (!pszMissing)
        return format.pszDescription;
    // Valid until the next call on this thread; the catalogue copies it at once.
    thread_local char szText[400];
    // Text beyond 399 characters is cut, and the result is still terminated.
    std::snprintf(szText, sizeof szText, "%s (not offered: %s)", format.pszDescription, pszMissing);
    return szText;
}
