#include "CdRipper.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PlugInSkeleton.h"
#include "WavWriter.h"
#include "mfc/file.h"

namespace {

struct TrackBufferFree {
    void operator()(TrackBuffer* p) const { GlobalFree(p); }
};
using TrackBufferPtr = std::unique_ptr<TrackBuffer, TrackBufferFree>;

// A library handle, closed on every path.
class CdDrive {
public:
    explicit CdDrive(CdHandle h)
        : m_handle(h)
    {
    }
    CdDrive(const CdDrive&) = delete;
    CdDrive& operator=(const CdDrive&) = delete;
    ~CdDrive()
    {
        if (m_handle)
            CloseCDHandle(m_handle);
    }
    CdHandle Get() const { return m_handle; }

private:
    CdHandle m_handle;
};

// Up to READ_ATTEMPTS reads of n frames from block into the buffer. A
// delivery that does not fit the data area counts as a failed attempt.
bool ReadBlock(CdHandle hCd, TrackBuffer* buffer, DWORD block, DWORD n)
{
    for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
        buffer->dwStartOffset = 0;
        buffer->dwLength = 0;
        buffer->dwNumFrames = n;
        buffer->dwStartFrame = block;
        if (ReadCDAudioLBA(hCd, buffer) == 1
            && static_cast<ULONGLONG>(buffer->dwStartOffset) + buffer->dwLength <= buffer->dwMaxLength)
            return true;
    }
    return false;
}

// Closes and deletes an abandoned destination.
void Abandon(CFile& file, const char* pszDstFile)
{
    file.Close();
    DeleteFileA(pszDstFile);
}

} // namespace

DWORD ReadBigEndian32(const BYTE* pBytes)
{
    return static_cast<DWORD>(pBytes[0]) << 24 | static_cast<DWORD>(pBytes[1]) << 16
        | static_cast<DWORD>(pBytes[2]) << 8 | static_cast<DWORD>(pBytes[3]);
}

int TrackNumberFromPath(const char* pszPath)
{
    long long number = 0;
    int digits = 0;
    for (const char* p = pszPath; p && *p; ++p) {
        if (*p >= '0' && *p <= '9' && digits < 11) {
            number = number * 10 + (*p - '0');
            ++digits;
        }
    }
    return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

char FindCdDriveLetter(char chStart)
{
    int ch = static_cast<unsigned char>(chStart);
    do {
        char root[8];
        std::snprintf(root, sizeof root, "%c:\\", ch);
        if (GetDriveTypeA(root) == DRIVE_CDROM)
            return static_cast<char>(ch);
        ++ch;
    } while (ch <= 'z');
    return 0;
}

CdHandle OpenCdDrive(char chLetter)
{
    if (chLetter >= 'A' && chLetter <= 'Z')
        chLetter = static_cast<char>(chLetter - 'A' + 'a');
    char next = 'c';
    CdUnitList list;
    std::memset(&list, 0, sizeof list);
    GetCDList(&list);
    int count = list.num < CD_MAX_UNITS ? list.num : CD_MAX_UNITS;
    for (int i = 0; i < count; ++i) {
        CdHandleRequest request;
        std::memset(&request, 0, sizeof request);
        request.size = sizeof request;
        request.ver = CD_HANDLE_REQUEST_VERSION;
        request.ha = list.cd[i].ha;
        request.tgt = list.cd[i].tgt;
        request.lun = list.cd[i].lun;
        request.readType = 0;
        char found = FindCdDriveLetter(next);
        // More units than CD letters: the rest serve no letter.
        if (found == 0)
            return 0;
        if (found == chLetter)
            return GetCDHandle(&request);
        next = static_cast<char>(found + 1);
    }
    return 0;
}

TrackBuffer* AllocTrackBuffer(DWORD nFrames)
{
    ULONGLONG bytes = static_cast<ULONGLONG>(nFrames) * FRAME_BYTES;
    if (bytes > 0xFFFFFFFFu - TRACKBUFFER_HEAD_BYTES)
        return nullptr;
    auto* buffer = static_cast<TrackBuffer*>(GlobalAlloc(GPTR, TRACKBUFFER_HEAD_BYTES + bytes));
    if (buffer)
        buffer->dwMaxLength = static_cast<DWORD>(bytes);
    return buffer;
}

// The track's audio in the file, in units of FRAMES_PER_READ frames. From an
// image the library can copy, consecutive units are only counted and then
// copied from the image in one call; a copy the library refuses or that
// fails is redone by reading those units, with their retries, and every
// later unit is read too.
class AudioSink {
public:
    AudioSink(CdHandle hCd, CFile& file, TrackBuffer* buffer)
        : m_cd(hCd)
        , m_file(file)
        , m_buffer(buffer)
    {
    }

    // False when a unit fails every read attempt.
    bool Add(DWORD block, DWORD n)
    {
        if (!m_copying)
            return ReadAndWrite(block, n);
        if (m_pending == 0)
            m_first = block;
        m_pending += n;
        return m_pending < READS_PER_COPY * FRAMES_PER_READ || Flush();
    }

    bool Flush()
    {
        DWORD first = m_first, frames = m_pending;
        m_pending = 0;
        if (frames == 0)
            return true;
        if (QxCdCopyAudioLBA(m_cd, first, frames, m_file.m_hFile)) {
            m_written += frames * FRAME_BYTES;
            return true;
        }
        m_copying = false;
        m_file.Seek(static_cast<LONGLONG>(WAV_HEADER_BYTES) + m_written, CFile::begin);
        for (DWORD done = 0; done < frames;) {
            DWORD n = frames - done < FRAMES_PER_READ ? frames - done : FRAMES_PER_READ;
            if (!ReadAndWrite(first + done, n))
                return false;
            done += n;
        }
        return true;
    }

    DWORD Written() const { return m_written; }

private:
    bool ReadAndWrite(DWORD block, DWORD n)
    {
        if (!ReadBlock(m_cd, m_buffer, block, n))
            return false;
        m_file.Write(TrackBufferData(m_buffer) + m_buffer->dwStartOffset, m_buffer->dwLength);
        m_written += m_buffer->dwLength;
        return true;
    }

    CdHandle m_cd;
    CFile& m_file;
    TrackBuffer* m_buffer;
    bool m_copying = true;
    DWORD m_first = 0, m_pending = 0, m_written = 0;
};

int RipFrames(CdHandle hCd, DWORD dwFirst, DWORD nFrames, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    TrackBufferPtr buffer(AllocTrackBuffer(FRAMES_PER_READ));
    if (!buffer)
        return -4;
    CFile file;
    if (!file.Open(pszDstFile, CFile::modeCreate | CFile::modeReadWrite))
        return -3;
    try {
        WriteWavHeader(file, 0);
        AudioSink sink(hCd, file, buffer.get());
        DWORD left = nFrames, block = dwFirst, n = FRAMES_PER_READ, passes = 0;
        while (left > 0) {
            if (StopRequested(pnStopFlag)) {
                Abandon(file, pszDstFile);
                return 1;
            }
            if (passes % PROGRESS_INTERVAL == 0 && IsWindow(hNotifyWnd)) {
                // Whole percent done, 0..99; 64 bits so that no length can overflow.
                ULONGLONG done = static_cast<ULONGLONG>(nFrames - left) * 100 / nFrames;
                SendMessageA(hNotifyWnd, WM_CONVERT_NOTIFY, NOTIFY_PROGRESS, static_cast<LPARAM>(done));
            }
            ++passes;
            if (left < n)
                n = left;
            if (!sink.Add(block, n)) {
                Abandon(file, pszDstFile);
                return -3;
            }
            block += n;
            left -= n;
        }
        if (!sink.Flush()) {
            Abandon(file, pszDstFile);
            return -3;
        }
        WriteWavHeader(file, sink.Written());
        file.Close();
        return 0;
    } catch (CFileException* e) {
        e->Delete();
        return -5;
    }
}

int RipCdTrack(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    char letter = pszSrcFile ? pszSrcFile[0] : '\0';
    int track = TrackNumberFromPath(pszSrcFile);
    CdDrive drive(OpenCdDrive(letter));
    if (!drive.Get())
        return -2;
    CdToc toc;
    std::memset(&toc, 0, sizeof toc);
    ModifyCDParms(drive.Get(), CD_PARM_MSF, 0);
    if (ReadTOC(drive.Get(), &toc) != 1)
        return -2;
    // The track is found by the disc's own first track number, and a number
    // that names no track of the disc rips nothing.
    int first = toc.firstTrack, last = toc.lastTrack;
    if (first < 1 || last > 99 || last < first || track < first || track > last)
        return -2;
    const TocEntry& entry = toc.tracks[track - first];
    DWORD start = ReadBigEndian32(entry.addr);
    DWORD end = ReadBigEndian32(toc.tracks[track - first + 1].addr);
    if (end < start)
        return -2;
    // Data sectors are no audio, and a track of no blocks has none either:
    // an empty WAV file would pass for a rip.
    if ((entry.adrCtrl & CD_CTRL_DATA) || end == start)
        return -3;
    return RipFrames(drive.Get(), start, end - start, pszDstFile, hNotifyWnd, pnStopFlag);
}
