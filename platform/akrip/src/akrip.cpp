// The six calls: units from the drive map, handles over opened discs, the
// table of contents in the READ TOC layout, and bounded audio reads.
#include "akrip/akrip.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "akrip/testhooks.h"
#include "disc.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace qx::akrip {
namespace {

// Kept per thread, so a failure on one thread cannot replace the text another thread is about to
// read. The disc calls clear it on entry and Fail fills it, so it is empty after a success.
thread_local std::string t_lastError;

void Fail(const std::string& why) { t_lastError = why; }

// The state behind one handle. A call holds its own shared_ptr while it runs, so closing the
// handle on another thread meanwhile drops only the table's reference, and the disc lives until
// that call ends. The lock guards disc and msf; letter and openError are written before the unit
// enters the table and only read afterwards.
struct Unit {
    std::mutex lock;
    char letter = 0;
    std::unique_ptr<Disc> disc; // null when the disc cannot be read
    std::string openError;
    bool msf = true;
};

// Maps handle numbers to units. Its lock covers the table only and is not held while a disc is
// read, so a slow read on one unit does not hold up calls on others.
class HandleTable {
public:
    CdHandle Add(std::shared_ptr<Unit> unit)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // After 0xFFFFFFFF the counter wraps to 0, which is skipped because it means no handle,
        // and numbers still open are skipped too. A closed number comes back only once the counter
        // has gone all the way round, so a stale handle is normally refused instead of reaching
        // someone else's unit.
        do {
            ++m_next;
        } while (m_next == 0 || m_units.count(m_next));
        m_units.emplace(m_next, std::move(unit));
        return m_next;
    }
    std::shared_ptr<Unit> Find(CdHandle h)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_units.find(h);
        return it == m_units.end() ? nullptr : it->second;
    }
    bool Remove(CdHandle h)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_units.erase(h) == 1;
    }

private:
    std::mutex m_lock;
    std::map<CdHandle, std::shared_ptr<Unit>> m_units;
    CdHandle m_next = 0;
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

// A test hook over the ReadCDAudioLBA calls of the process, counted from 1
// after it is set: whether a call is one of those it names.
struct CallHook {
    std::atomic<std::uint64_t> calls {0};
    std::atomic<std::uint64_t> first {0};
    std::atomic<int> count {0};

    bool On() const { return count.load() != 0; }
    void Set(DWORD from, int n)
    {
        // The count goes to 0 first and gets its new value last: a call that loads it in between
        // takes the hook as off and does not act on a half-set range.
        count.store(0);
        calls.store(0);
        first.store(from);
        count.store(n);
    }
    // 0 when this call is not hit, else its number.
    std::uint64_t Hit()
    {
        // Calls are counted while the hook is off too; Set starts the count again. Numbers begin
        // at 1, which leaves 0 free to mean no hit.
        std::uint64_t call = calls.fetch_add(1) + 1;
        int n = count.load();
        std::uint64_t from = first.load();
        if (n == 0 || call < from)
            return 0;
        // With first 3 and count 2, calls 3 and 4 are hit and call 5 is not. A negative count hits
        // every call from first on.
        return n < 0 || call < from + static_cast<std::uint64_t>(n) ? call : 0;
    }
};

CallHook g_failReads;
CallHook g_corruptReads;

// A hook stays on after its last named call has passed, until it is set again with count 0.
bool HooksOn() { return g_failReads.On() || g_corruptReads.On(); }

// The audio tap: set and called under one lock, so that a tap removed is
// never called afterwards.
struct AudioTap {
    std::mutex lock;
    QX_CD_AUDIO_TAP pfn = nullptr;
    void* context = nullptr;
    std::atomic<bool> on {false};
} g_tap;

void Tap(char letter, DWORD first, DWORD frames, const BYTE* data)
{
    if (!g_tap.on.load())
        return;
    // The lock is held while the tap runs, which makes QxCdSetAudioTap wait for a running call. A
    // tap must therefore not call QxCdSetAudioTap itself. The flag above spares reads this lock
    // when no tap is set; pfn is tested again because the tap may have been removed in between.
    std::lock_guard<std::mutex> guard(g_tap.lock);
    if (g_tap.pfn)
        g_tap.pfn(g_tap.context, letter, first, frames, data);
}

// The CD letters of the drive map that are units, in letter order. Letters
// a: and b: are floppy letters and never CD units.
struct UnitLetter {
    char letter;
    std::string target;
};

std::vector<UnitLetter> UnitLetters()
{
    // The map is read once for every letter's type, then again only for
    // the CD letters' targets.
    UINT types[26] = {};
    QxResolveDrives(types);
    std::vector<UnitLetter> out;
    // The limit is the number of entries a CdUnitList holds, so GetCDList can copy the result
    // without a check of its own.
    for (char c = 'c'; c <= 'z' && out.size() < CD_MAX_UNITS; ++c) {
        char target[MAX_PATH * 4] = {};
        // The second lookup must still say DRIVE_CDROM: a letter remapped since the first one is
        // left out.
        if (types[c - 'a'] == DRIVE_CDROM && QxResolveDrive(c, target, sizeof target) == DRIVE_CDROM)
            out.push_back({c, target});
    }
    return out;
}

// Block 10000 becomes 10150 once the two seconds before block 0 are added, which gives 0, 2, 15,
// 25 (2 min, 15 s, frame 25). As a logical block number it is stored as 0, 0, 0x27, 0x10.
void PutAddress(BYTE* addr, std::uint32_t lba, bool msf)
{
    if (msf) {
        std::uint32_t at = lba + kMsfOffset;
        addr[0] = 0;
        addr[1] = static_cast<BYTE>(at / (60 * 75));
        addr[2] = static_cast<BYTE>(at / 75 % 60);
        addr[3] = static_cast<BYTE>(at % 75);
    } else {
        addr[0] = static_cast<BYTE>(lba >> 24);
        addr[1] = static_cast<BYTE>(lba >> 16);
        addr[2] = static_cast<BYTE>(lba >> 8);
        addr[3] = static_cast<BYTE>(lba);
    }
}

// Whether every block of [lba, lba + frames) lies in an audio track. Blocks
// before the first track belong to its pregap and so to its kind.
bool AllAudio(const Disc& disc, std::uint32_t lba, std::uint32_t frames)
{
    const std::vector<Track>& tracks = disc.Tracks();
    // Summed in 64 bits, so that a start near the top of the 32-bit range cannot wrap to a small
    // end.
    std::uint64_t end = static_cast<std::uint64_t>(lba) + frames;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        std::uint64_t from = i == 0 ? 0 : tracks[i].start;
        std::uint64_t to = i + 1 < tracks.size() ? tracks[i + 1].start : disc.LeadOut();
        // Both ranges exclude their end. With a data track from 0 and an audio track from 1000,
        // blocks 999 to 1000 are refused, while block 1000 alone passes.
        if (from < end && lba < to && !tracks[i].IsAudio())
            return false;
    }
    return true;
}

DWORD FailRead(TrackBuffer* buffer, DWORD status, const std::string& why)
{
    buffer->dwStatus = status;
    Fail(why);
    return 0;
}

} // namespace
} // namespace qx::akrip

using namespace qx::akrip;

extern "C" {

DWORD WINAPI GetCDList(CdUnitList* pList)
{
    t_lastError.clear();
    if (!pList) {
        Fail("no unit list");
        return 0;
    }
    std::vector<UnitLetter> units = UnitLetters();
    pList->num = static_cast<BYTE>(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        CdUnitEntry& e = pList->cd[i];
        std::memset(&e, 0, sizeof e);
        e.ha = 0;
        e.tgt = static_cast<BYTE>(units[i].letter - 'a');
        e.lun = 0;
        e.chLetter = units[i].letter;
        // Copies at most 116 characters; the zeroed entry supplies the closing NUL.
        std::strncpy(e.szTarget, units[i].target.c_str(), sizeof e.szTarget - 1);
    }
    return static_cast<DWORD>(units.size());
}

CdHandle WINAPI GetCDHandle(CdHandleRequest* pRequest)
{
    t_lastError.clear();
    if (!pRequest || pRequest->size != sizeof(CdHandleRequest) || pRequest->ver != CD_HANDLE_REQUEST_VERSION
        || pRequest->readType != 0) {
        Fail("malformed handle request");
        return 0;
    }
    if (pRequest->ha != 0 || pRequest->lun != 0 || pRequest->tgt >= 26) {
        Fail("no CD unit at that address");
        return 0;
    }
    char letter = static_cast<char>('a' + pRequest->tgt);
    std::string target;
    // The drive map is read anew for each open, so a unit listed earlier must still be a CD letter
    // now.
    for (const UnitLetter& u : UnitLetters())
        if (u.letter == letter)
            target = u.target;
    if (target.empty()) {
        Fail(std::string("no CD unit at ") + letter + ":");
        return 0;
    }
    auto unit = std::make_shared<Unit>();
    unit->letter = letter;
    // A failure here does not fail the call: disc stays null, and the calls that need the disc
    // report openError later.
    unit->disc = OpenDisc(target, unit->openError);
    return Handles().Add(std::move(unit));
}

BOOL WINAPI ModifyCDParms(CdHandle hCd, DWORD dwParam, DWORD dwValue)
{
    t_lastError.clear();
    std::shared_ptr<Unit> unit = Handles().Find(hCd);
    if (!unit) {
        Fail("not an open CD handle");
        return FALSE;
    }
    if (dwParam != CD_PARM_MSF) {
        Fail("unknown parameter " + std::to_string(dwParam));
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(unit->lock);
    // Affects the addresses ReadTOC writes from now on; ReadCDAudioLBA takes logical block numbers
    // in either mode.
    unit->msf = dwValue != 0;
    return TRUE;
}

DWORD WINAPI ReadTOC(CdHandle hCd, CdToc* pToc)
{
    t_lastError.clear();
    std::shared_ptr<Unit> unit = Handles().Find(hCd);
    if (!unit || !pToc) {
        Fail(unit ? "no table of contents record" : "not an open CD handle");
        return 0;
    }
    std::lock_guard<std::mutex> guard(unit->lock);
    if (!unit->disc) {
        Fail(unit->openError);
        return 0;
    }
    const std::vector<Track>& tracks = unit->disc->Tracks();
    std::size_t entries = tracks.size() + 1;
    // Counts the two track-number bytes and the entries, but not the length field itself. Twelve
    // tracks and the lead-out give 2 + 13 * 8 = 106, stored as 0x00, 0x6A.
    std::size_t length = 2 + entries * sizeof(TocEntry);
    pToc->tocLen[0] = static_cast<BYTE>(length >> 8);
    pToc->tocLen[1] = static_cast<BYTE>(length);
    pToc->firstTrack = static_cast<BYTE>(tracks.front().number);
    pToc->lastTrack = static_cast<BYTE>(tracks.back().number);
    for (std::size_t i = 0; i < entries; ++i) {
        TocEntry& e = pToc->tracks[i];
        bool leadOut = i == tracks.size();
        // The lead-out's control is that of the last track, as a drive gives it.
        const Track& t = leadOut ? tracks.back() : tracks[i];
        std::memset(&e, 0, sizeof e);
        // ADR 1 goes in the high nibble, so a data track with control 4 gives 0x14.
        e.adrCtrl = static_cast<BYTE>(0x10 | (t.control & 0x0F));
        e.trackNumber = static_cast<BYTE>(leadOut ? CD_LEADOUT_TRACK : t.number);
        PutAddress(e.addr, leadOut ? unit->disc->LeadOut() : t.start, unit->msf);
    }
    return 1;
}

DWORD WINAPI ReadCDAudioLBA(CdHandle hCd, TrackBuffer* pBuffer)
{
    t_lastError.clear();
    if (!pBuffer) {
        Fail("no track buffer");
        return 0;
    }
    // Reset before any check, so a failed call never leaves the length of an earlier read behind.
    pBuffer->dwLength = 0;
    pBuffer->dwStartOffset = 0;
    std::shared_ptr<Unit> unit = Handles().Find(hCd);
    if (!unit)
        return FailRead(pBuffer, ERROR_INVALID_HANDLE, "not an open CD handle");
    if (g_failReads.Hit())
        return FailRead(pBuffer, ERROR_READ_FAULT, "read failed (test hook)");
    // Reached only by calls the failing hook let through, so the two hooks can number the same
    // call differently.
    std::uint64_t corrupt = g_corruptReads.Hit();
    // Computed in 64 bits: 2,000,000 frames are 4,704,000,000 bytes, which 32 bits would wrap to
    // 409,032,704 and so could slip past the size check. Passing that check also means the byte
    // count fits dwLength.
    std::uint64_t bytes = static_cast<std::uint64_t>(pBuffer->dwNumFrames) * CD_FRAME_BYTES;
    if (bytes > pBuffer->dwMaxLength)
        return FailRead(pBuffer, ERROR_INSUFFICIENT_BUFFER, "the track buffer holds fewer frames than asked for");
    std::lock_guard<std::mutex> guard(unit->lock);
    if (!unit->disc)
        return FailRead(pBuffer, ERROR_NOT_READY, unit->openError);
    std::uint64_t end = static_cast<std::uint64_t>(pBuffer->dwStartFrame) + pBuffer->dwNumFrames;
    // end is the block after the last one asked for, so a read may finish exactly at the lead-out.
    if (end > unit->disc->LeadOut())
        return FailRead(pBuffer, ERROR_INVALID_PARAMETER,
            "blocks " + std::to_string(pBuffer->dwStartFrame) + " to " + std::to_string(end - 1)
                + " run past the lead-out at " + std::to_string(unit->disc->LeadOut()));
    if (!AllAudio(*unit->disc, pBuffer->dwStartFrame, pBuffer->dwNumFrames))
        return FailRead(pBuffer, ERROR_INVALID_DATA, "the blocks lie in a data track");
    std::string why;
    if (pBuffer->dwNumFrames > 0
        && !unit->disc->ReadFrames(pBuffer->dwStartFrame, pBuffer->dwNumFrames, TrackBufferData(pBuffer), why))
        return FailRead(pBuffer, ERROR_READ_FAULT, why);
    // The call's number is XORed into the first four bytes, low byte first: call 3 changes only
    // the first byte, call 256 only the second. Two hit calls on the same blocks thus deliver
    // different data.
    if (corrupt && bytes >= 4) {
        BYTE* data = TrackBufferData(pBuffer);
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<BYTE>(data[i] ^ (corrupt >> (8 * i)));
    }
    pBuffer->dwLength = static_cast<DWORD>(bytes);
    pBuffer->dwStatus = 0;
    // Runs after any test corruption, so the tap sees the very bytes the caller gets, and under
    // the unit's lock, so reads on one handle reach it in order.
    Tap(unit->letter, pBuffer->dwStartFrame, pBuffer->dwNumFrames, TrackBufferData(pBuffer));
    return 1;
}

BOOL WINAPI QxCdCopyAudioLBA(CdHandle hCd, DWORD dwStartFrame, DWORD dwNumFrames, HANDLE hFile)
{
    t_lastError.clear();
    std::shared_ptr<Unit> unit = Handles().Find(hCd);
    if (!unit) {
        Fail("not an open CD handle");
        return FALSE;
    }
    // Failing reads are injected per ReadCDAudioLBA call, so they must all
    // go through it.
    if (HooksOn()) {
        Fail("reads are being failed or changed (test hook)");
        return FALSE;
    }
    int fd = QxGetFileDescriptor(hFile);
    if (fd < 0) {
        Fail("not a file handle");
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(unit->lock);
    if (!unit->disc) {
        Fail(unit->openError);
        return FALSE;
    }
    std::uint64_t end = static_cast<std::uint64_t>(dwStartFrame) + dwNumFrames;
    if (end > unit->disc->LeadOut() || !AllAudio(*unit->disc, dwStartFrame, dwNumFrames)) {
        Fail("the blocks are not all audio before the lead-out");
        return FALSE;
    }
    // With a tap the bytes go through the process and it sees them there.
    char letter = unit->letter;
    Disc::CopySeen toTap = [letter](std::uint32_t lba, std::uint32_t frames, const std::uint8_t* data) {
        Tap(letter, lba, frames, data);
    };
    std::string why;
    // Whether a tap is set is looked at once, before copying: one set during the copy does not see
    // this copy's pieces. Zero frames succeed without touching the disc or the file.
    if (dwNumFrames > 0
        && !unit->disc->CopyFrames(dwStartFrame, dwNumFrames, fd, g_tap.on.load() ? &toTap : nullptr, why)) {
        Fail(why);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CloseCDHandle(CdHandle hCd)
{
    t_lastError.clear();
    if (!Handles().Remove(hCd)) {
        Fail("not an open CD handle");
        return FALSE;
    }
    return TRUE;
}

// Does not clear the text, so it can be asked repeatedly. The pointer leads into this thread's own
// string.
LPCSTR WINAPI QxCdLastError() { return t_lastError.c_str(); }

void WINAPI QxCdSetAudioTap(QX_CD_AUDIO_TAP pfnTap, void* pContext)
{
    // Waits for a tap call in progress, so the old context may be released once this returns.
    std::lock_guard<std::mutex> guard(g_tap.lock);
    g_tap.pfn = pfnTap;
    g_tap.context = pfnTap ? pContext : nullptr;
    g_tap.on.store(pfnTap != nullptr);
}

void WINAPI QxTestFailCdReads(DWORD first, int count) { g_failReads.Set(first, count); }

void WINAPI QxTestCorruptCdReads(DWORD first, int count) { g_corruptReads.Set(first, count); }

} // extern "C"
