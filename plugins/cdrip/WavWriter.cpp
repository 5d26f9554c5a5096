/*
 * Assembles the header in a local buffer, low byte first for each number, then puts it over the
 * start of the file with one write.
 */
#include "WavWriter.h"

#include "mfc/file.h"

namespace {

void Put16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* p, DWORD v)
{
    Put16(p, static_cast<WORD>(v));
    Put16(p + 2, static_cast<WORD>(v >> 16));
}

// The fifth element is the literal's terminating null, which is not copied.
void PutTag(BYTE* p, const char (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(tag[i]);
}

} // namespace

void WriteWavHeader(CFile& file, DWORD dwDataLength)
{
    if (file.m_hFile == CFile::hFileNull)
        return;
    constexpr WORD kChannels = 2, kBits = 16;
    constexpr DWORD kRate = 44100;
    BYTE header[WAV_HEADER_BYTES];
    PutTag(header, "RIFF");
    // Counts what follows this field: 36 more header bytes plus the audio, so 1000 bytes give
    // 1036.
    Put32(header + 4, dwDataLength + 36); // unsigned: wraps like the field itself
    PutTag(header + 8, "WAVE");
    PutTag(header + 12, "fmt ");
    Put32(header + 16, 16);
    Put16(header + 20, 1); // PCM
    Put16(header + 22, kChannels);
    Put32(header + 24, kRate);
    // 44100 * 2 * 16 / 8 = 176400 bytes a second.
    Put32(header + 28, kRate * kChannels * kBits / 8);
    Put16(header + 32, kChannels * kBits / 8);
    Put16(header + 34, kBits);
    PutTag(header + 36, "data");
    Put32(header + 40, dwDataLength);
    file.SeekToBegin();
    file.Write(header, sizeof header);
}
