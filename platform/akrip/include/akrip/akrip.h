// The CD-audio library: six calls that list CD units, open one, read its
// table of contents and read audio frames, over libcdio.
//
// Units are the CD letters of the drive map (c: to z:, in letter order, at
// most eight), the same letters GetDriveTypeA reports as DRIVE_CDROM. A unit
// is addressed by host adapter 0, target = letter - 'a', logical unit 0. A
// CD device or a track-at-once NRG image is read through libcdio. A cue
// sheet is read by the library itself (any FILE name, one FILE per track or
// one for all, 2352-byte raw sectors), since libcdio's BIN/CUE driver opens
// only <cue name>.bin; so is a disc-at-once NRG image, whose stored track
// positions and older BCD addresses libcdio does not follow, and a cdrdao
// TOC sheet, whose files libcdio looks for in the current folder and whose
// errors it leaks memory on.
//
// Addresses: a logical block number 0 is the disc position 00:02:00. The
// table of contents lists the tracks and then the lead-out (track 0xAA),
// with addresses as minutes/seconds/frames until ModifyCDParms(handle,
// CD_PARM_MSF, 0) switches the handle to logical block numbers. Reads never
// run past the lead-out and never deliver data sectors as audio.
//
// All calls may be made from any thread; one handle serves one caller at a
// time (calls on the same handle are serialised).
#pragma once

#include <cstddef>

#include "win32/types.h"

#pragma pack(push, 1)

// One CD unit as GetCDList reports it.
struct CdUnitEntry {
    BYTE ha; // host adapter number (always 0)
    BYTE tgt; // target number: the drive letter - 'a'
    BYTE lun; // logical unit number (always 0)
    // Identification: the drive letter ('d'), then the mapped target as a
    // NUL-terminated string, cut to fit.
    char chLetter;
    char szTarget[117];
};

#define CD_MAX_UNITS 8

struct CdUnitList {
    BYTE max; // ignored; callers zero it
    BYTE num; // number of valid entries
    CdUnitEntry cd[CD_MAX_UNITS];
};

#define CD_HANDLE_REQUEST_VERSION 1

struct CdHandleRequest {
    BYTE size; // sizeof(CdHandleRequest) = 12
    BYTE ver; // CD_HANDLE_REQUEST_VERSION
    BYTE ha; // from the unit's entry
    BYTE tgt; // from the unit's entry
    BYTE lun; // from the unit's entry
    BYTE readType; // 0; other values are refused
    BYTE reserved[6];
};

// One track descriptor of the table of contents, as the READ TOC command
// (format 0) of the multimedia command set returns it.
struct TocEntry {
    BYTE rsvd;
    BYTE adrCtrl; // ADR in the high nibble (1), control in the low one
    BYTE trackNumber; // 0xAA for the lead-out
    BYTE rsvd2;
    BYTE addr[4]; // big-endian logical block number, or 0, M, S, F
};

#define CD_MAX_TOC_ENTRIES 100
#define CD_LEADOUT_TRACK 0xAA
#define CD_CTRL_DATA 0x04 // control bit: a data track
#define CD_CTRL_COPY 0x02 // control bit: digital copy permitted
#define CD_CTRL_PREEMPH 0x01 // control bit: audio with pre-emphasis
#define CD_CTRL_FOURCH 0x08 // control bit: four-channel audio

struct CdToc {
    BYTE tocLen[2]; // big-endian: bytes that follow these two
    BYTE firstTrack;
    BYTE lastTrack;
    TocEntry tracks[CD_MAX_TOC_ENTRIES];
};

// A read request and its data, in one block. The data area follows the
// 24-byte head directly; it holds dwMaxLength bytes.
struct TrackBuffer {
    DWORD dwStartFrame; // first logical block to read
    DWORD dwNumFrames; // frames to read
    DWORD dwMaxLength; // size of the data area in bytes
    DWORD dwLength; // bytes delivered (set by ReadCDAudioLBA)
    DWORD dwStatus; // 0; set to a Win32 error code by a failed read
    DWORD dwStartOffset; // where the delivered bytes begin in the data area
};

#pragma pack(pop)

#define CD_FRAME_BYTES 2352
#define TRACKBUFFER_HEAD_BYTES 24

// The data area of a TrackBuffer.
inline BYTE* TrackBufferData(TrackBuffer* pBuffer) { return reinterpret_cast<BYTE*>(pBuffer) + TRACKBUFFER_HEAD_BYTES; }

static_assert(sizeof(CdUnitEntry) == 121);
static_assert(offsetof(CdUnitEntry, chLetter) == 3);
static_assert(sizeof(CdUnitList) == 970);
static_assert(offsetof(CdUnitList, num) == 1);
static_assert(offsetof(CdUnitList, cd) == 2);
static_assert(sizeof(CdHandleRequest) == 12);
static_assert(offsetof(CdHandleRequest, readType) == 5);
static_assert(sizeof(TocEntry) == 8);
static_assert(offsetof(TocEntry, addr) == 4);
static_assert(sizeof(CdToc) == 804);
static_assert(offsetof(CdToc, tracks) == 4);
static_assert(sizeof(TrackBuffer) == TRACKBUFFER_HEAD_BYTES);
static_assert(offsetof(TrackBuffer, dwStartOffset) == 20);

// A handle of the library: a non-zero 32-bit number; 0 is no handle.
using CdHandle = DWORD;

// Parameter of ModifyCDParms: 1 (the default) gives table-of-contents
// addresses as minutes/seconds/frames, 0 as logical block numbers.
#define CD_PARM_MSF 36

extern "C" {

// Fills the count and the entries of the CD units (the list's other bytes
// are left as they are). Returns the count.
QX_API DWORD WINAPI GetCDList(CdUnitList* pList);
// Opens the unit the request names. 0 when the request is malformed or no
// CD unit has that address; otherwise a handle, also when the disc behind it
// cannot be read (ReadTOC then fails and says why in QxCdLastError).
QX_API CdHandle WINAPI GetCDHandle(CdHandleRequest* pRequest);
// TRUE when the parameter is known and was set.
QX_API BOOL WINAPI ModifyCDParms(CdHandle hCd, DWORD dwParam, DWORD dwValue);
// 1 on success: fills the head, the track entries and the lead-out entry.
QX_API DWORD WINAPI ReadTOC(CdHandle hCd, CdToc* pToc);
// 1 when dwNumFrames audio frames from dwStartFrame were read into the data
// area; dwLength and dwStartOffset then tell where they are. 0 otherwise
// (past the lead-out, a data sector, a data area too small, a failed read),
// with dwStatus set to the Win32 error code.
QX_API DWORD WINAPI ReadCDAudioLBA(CdHandle hCd, TrackBuffer* pBuffer);
// FALSE for a handle that is not open.
QX_API BOOL WINAPI CloseCDHandle(CdHandle hCd);

// The layer's addition: why the calling thread's last call above failed, as
// a sentence ("" when it succeeded). Valid until the thread's next call.
QX_API LPCSTR WINAPI QxCdLastError();

// The layer's addition for images: writes the bytes ReadCDAudioLBA would
// deliver for dwNumFrames frames from dwStartFrame into the file handle at
// its position, straight from the image (by the kernel where that is the
// faster way), and moves the position past them.
// TRUE when all of them were written. FALSE, with the reason in
// QxCdLastError and the position unspecified, when the unit cannot copy
// (a drive, byte-swapped or generated samples, a file system without the
// copy, the read-failure test hook on) or the copy fails: the caller then
// reads the frames with ReadCDAudioLBA instead.
QX_API BOOL WINAPI QxCdCopyAudioLBA(CdHandle hCd, DWORD dwStartFrame, DWORD dwNumFrames, HANDLE hFile);

// The layer's addition for rip logs: a function that sees every run of
// audio frames ReadCDAudioLBA delivers, in the process, so that a caller can
// checksum what another module (a ripper plug-in) reads without reading the
// disc again. It is called on the reading thread after a successful read,
// before ReadCDAudioLBA returns, with the unit's letter, the first logical
// block, the frame count and the delivered bytes (valid during the call
// only); calls are serialised. While a tap is set, QxCdCopyAudioLBA copies
// through the process and hands the tap each piece after writing it, in
// order, on the copying thread. QxCdSetAudioTap(nullptr, nullptr)
// removes the tap; once it returns, the old tap is no longer called.
using QX_CD_AUDIO_TAP
    = void (*)(void* pContext, char chLetter, DWORD dwStartFrame, DWORD dwNumFrames, const BYTE* pData);
QX_API void WINAPI QxCdSetAudioTap(QX_CD_AUDIO_TAP pfnTap, void* pContext);

} // extern "C"
