/*
 * Turns a drive letter into a track list or a run of audio, and tells what the letter is mapped
 * to. ReadDisc and ReadAudio each open a handle of their own through CdUnit and give it back on
 * return, so nothing is kept between calls. CdUnit reports into a Disc, which ReadAudio uses only
 * for its error text. IsDiscImage and MissingTarget open no handle: they ask the drive map and the
 * file system.
 */
#include "CdDisc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "akrip/akrip.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace quenlix {
namespace {

// A handle of the CD library, closed on every path.
class CdUnit {
public:
    CdUnit(const CdUnit&) = delete;
    CdUnit& operator=(const CdUnit&) = delete;
    ~CdUnit()
    {
        if (m_handle)
            CloseCDHandle(m_handle);
    }

    // The unit serving a letter; Get() is 0 with `error` (and disc.unit
    // false when no unit serves it) on failure.
    CdUnit(char letter, Disc& disc)
    {
        CdUnitList list;
        std::memset(&list, 0, sizeof list);
        GetCDList(&list);
        const CdUnitEntry* entry = nullptr;
        // The scan is bounded by the array as well as by the reported count, and the last entry
        // with the letter wins.
        for (int i = 0; i < list.num && i < CD_MAX_UNITS; ++i)
            if (list.cd[i].chLetter == letter)
                entry = &list.cd[i];
        if (!entry) {
            disc.error
                = letter < 'c' ? "a: and b: cannot hold a CD" : "not a CD unit: only the first eight CD letters are";
            return;
        }
        // Set before the handle is asked for, so a caller can tell a unit that failed to open from
        // a letter no unit serves.
        disc.unit = true;
        disc.target = entry->szTarget;
        CdHandleRequest request;
        std::memset(&request, 0, sizeof request);
        request.size = sizeof request;
        request.ver = CD_HANDLE_REQUEST_VERSION;
        request.ha = entry->ha;
        request.tgt = entry->tgt;
        request.lun = entry->lun;
        m_handle = GetCDHandle(&request);
        if (!m_handle)
            disc.error = QxCdLastError();
    }

    CdHandle Get() const { return m_handle; }

private:
    CdHandle m_handle = 0;
};

struct GlobalFreer {
    void operator()(void* p) const { GlobalFree(p); }
};

} // namespace

Disc ReadDisc(char letter)
{
    Disc disc;
    CdUnit unit(letter, disc);
    if (!unit.Get())
        return disc;
    CdToc toc;
    std::memset(&toc, 0, sizeof toc);
    // Must come before ReadTOC: with MSF off the addresses are logical blocks, the measure
    // TrackRow promises, and not minutes, seconds and frames.
    ModifyCDParms(unit.Get(), CD_PARM_MSF, 0);
    if (ReadTOC(unit.Get(), &toc) != 1) {
        disc.error = QxCdLastError();
        return disc;
    }
    // The address is big-endian: bytes 0, 1, 2, 3 give 65536 + 512 + 3 = 66051. The casts keep the
    // top byte from being shifted into an int's sign bit.
    auto address = [](const TocEntry& e) {
        return static_cast<DWORD>(e.addr[0]) << 24 | static_cast<DWORD>(e.addr[1]) << 16
            | static_cast<DWORD>(e.addr[2]) << 8 | e.addr[3];
    };
    int count = toc.lastTrack - toc.firstTrack + 1;
    // A track ends where the next entry starts, so the last track needs the lead-out entry behind
    // it; the i + 1 bound keeps that look-ahead inside the array.
    for (int i = 0; i < count && i + 1 < CD_MAX_TOC_ENTRIES; ++i) {
        const TocEntry& e = toc.tracks[i];
        DWORD start = address(e), end = address(toc.tracks[i + 1]);
        // The differences are unsigned: an end at or before the start gives length 0 instead of a
        // huge wrapped number.
        disc.tracks.push_back({e.trackNumber, start, end > start ? end - start : 0, !(e.adrCtrl & CD_CTRL_DATA)});
    }
    return disc;
}

bool ReadAudio(char letter, DWORD start, DWORD frames, const std::function<void(const BYTE*, std::size_t)>& sink,
    std::string& error)
{
    // About 240 KiB a read: large enough that a call's cost does not show.
    constexpr DWORD kFramesPerRead = 104;
    Disc disc;
    CdUnit unit(letter, disc);
    if (!unit.Get()) {
        error = disc.error;
        return false;
    }
    std::unique_ptr<TrackBuffer, GlobalFreer> buffer(
        static_cast<TrackBuffer*>(GlobalAlloc(GPTR, TRACKBUFFER_HEAD_BYTES + kFramesPerRead * CD_FRAME_BYTES)));
    if (!buffer) {
        error = "no memory for the read buffer";
        return false;
    }
    buffer->dwMaxLength = kFramesPerRead * CD_FRAME_BYTES;
    // 250 frames go out as 104, 104 and 42; 0 frames succeed without a call to the sink.
    for (DWORD done = 0; done < frames;) {
        DWORD n = frames - done < kFramesPerRead ? frames - done : kFramesPerRead;
        bool bRead = false;
        for (int attempt = 0; attempt < 3 && !bRead; ++attempt) {
            // Filled in again for each attempt, since the call reports its result in the same
            // buffer.
            buffer->dwStartFrame = start + done;
            buffer->dwNumFrames = n;
            // The sum is taken in 64 bits so it cannot wrap; a result reaching past the buffer
            // counts as a failed attempt.
            bRead = ReadCDAudioLBA(unit.Get(), buffer.get()) == 1
                && static_cast<ULONGLONG>(buffer->dwStartOffset) + buffer->dwLength <= buffer->dwMaxLength;
        }
        if (!bRead) {
            error = "block " + std::to_string(start + done) + " cannot be read: " + QxCdLastError();
            return false;
        }
        sink(TrackBufferData(buffer.get()) + buffer->dwStartOffset, buffer->dwLength);
        done += n;
    }
    return true;
}

bool IsDiscImage(char letter)
{
    char target[4096] = {};
    struct stat st = {};
    return QxResolveDrive(letter, target, sizeof target) == DRIVE_CDROM && ::stat(target, &st) == 0
        && S_ISREG(st.st_mode);
}

std::string MissingTarget(char letter)
{
    if (QxResolveDrive(letter, nullptr, 0) != DRIVE_NO_ROOT_DIR)
        return {};
    char prefix[4096] = {};
    DWORD n = QxGetPrefix(prefix, sizeof prefix);
    if (n == 0)
        return {};
    std::string entry = std::string(prefix, n) + "/drives/" + letter + ":";
    char target[4096];
    // readlink reads the link itself, so it works though the target is gone. It adds no
    // terminating zero, hence the string built from the length.
    ssize_t len = ::readlink(entry.c_str(), target, sizeof target);
    return len > 0 ? std::string(target, static_cast<std::size_t>(len)) : std::string();
}

} // namespace quenlix
