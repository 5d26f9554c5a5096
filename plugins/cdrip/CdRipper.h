// The CD ripper's job: one audio track of a CD drive, read through the CD
// library, written unchanged into a RIFF/WAVE file.
//
// The source path names the track, never a file that is opened: its first
// character is the drive letter, its digits the track number
// ("d:/Track02.cda" is track 2 of d:). RipCdTrack runs on the plug-in's
// worker thread; it sends progress (SendMessageA, so the window's thread
// must keep dispatching), reads the host's stop flag before every read and
// returns
//    0  the destination is a complete WAV file
//    1  stopped at the host's request; the destination is deleted
//   -2  no CD unit serves the letter, the table of contents cannot be read,
//       or the number names no track of the disc; no file is made
//   -3  the destination cannot be created, the track is a data track or
//       holds no blocks (no file is made), or a block fails three reads
//       (the file is deleted)
//   -4  the read buffer cannot be allocated; no file is made
//   -5  a file error while writing; the incomplete file is left
#pragma once

#include "akrip/akrip.h"
#include "win32/windows.h"

class CFile;

// Bytes of one CD-audio frame, one logical block of an audio track.
constexpr DWORD FRAME_BYTES = 2352;
// Frames asked for in one read: 61,152 bytes.
constexpr DWORD FRAMES_PER_READ = 26;
// Attempts per block before the rip gives up.
constexpr int READ_ATTEMPTS = 3;
// A progress notification before every fifth read, starting with the first.
constexpr DWORD PROGRESS_INTERVAL = 5;
// From an image the library can copy, the frames of this many reads are
// copied from the image at once (about 4 MiB) instead of read and written.
constexpr DWORD READS_PER_COPY = 70;

int RipCdTrack(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag);

// Every digit of the path, in order, read as one decimal number (at most 11
// digits; the rest are ignored); 0 without digits. "c:/2/x03.cda" is 203.
// A number beyond the int range gives INT_MAX.
int TrackNumberFromPath(const char* pszPath);

// The handle of the CD unit that serves a drive letter (either case): the
// i-th unit of the library's list serves the i-th CD letter from c: on.
// 0 when none does.
CdHandle OpenCdDrive(char chLetter);

// The first letter from chStart up to 'z' whose drive is a CD-ROM drive
// (chStart itself is always tested); 0 when there is none.
char FindCdDriveLetter(char chStart);

// Rips nFrames frames from block dwFirst into a new WAV file at pszDstFile.
// Results as RipCdTrack's, without -2.
int RipFrames(CdHandle hCd, DWORD dwFirst, DWORD nFrames, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag);

// A zero-filled TrackBuffer with room for nFrames frames, from the process
// heap (GlobalAlloc; the caller frees it with GlobalFree); null on failure.
TrackBuffer* AllocTrackBuffer(DWORD nFrames);

// The 32-bit number in four bytes, the first most significant.
DWORD ReadBigEndian32(const BYTE* pBytes);
