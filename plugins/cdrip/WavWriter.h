// The ripper's RIFF/WAVE file: a 44-byte header for CD audio (PCM, two
// channels, 44,100 samples a second, 16 bits) and the frames as read.
#pragma once

#include "win32/types.h"

class CFile;

// Bytes of the header; the audio follows it.
constexpr DWORD WAV_HEADER_BYTES = 44;

// Writes the header for dwDataLength bytes of audio at the start of the file
// and leaves the position at 44. Does nothing when the file object holds no
// open file. Errors are thrown by the file object as CFileException*.
void WriteWavHeader(CFile& file, DWORD dwDataLength);
