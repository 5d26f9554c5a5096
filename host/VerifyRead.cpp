/*
 * Computes one CRC32 over a range of CD frames with readers that each fill a Part of their own,
 * while the calling thread waits and reports progress. The readers share an atomic frame count
 * and, under a mutex, the number that have ended. Their CRCs are joined in disc order once every
 * thread has finished.
 */
#include "VerifyRead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "CdDisc.h"
#include "RipChecksums.h"
#include "akrip/akrip.h"
#include "win32/kernel32.h"

namespace quenlix {
namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(100);

struct Part {
    DWORD start = 0, frames = 0;
    std::uint32_t crc = 0;
    bool ok = false;
    std::string error;
};

} // namespace

bool ReadTrackCrc(char letter, DWORD start, DWORD frames, const std::function<void(int)>& progress, std::uint32_t& crc,
    std::string& error)
{
    unsigned nParts = 1;
    if (IsDiscImage(letter))
        nParts = TrackParts(frames);
    std::vector<Part> parts(nParts);
    for (unsigned i = 0; i < nParts; ++i) {
        // Both borders use the same formula, so parts meet without gap or overlap: 10 frames in 3
        // parts give 3, 3 and 4.
        parts[i].start = start + static_cast<DWORD>(std::uint64_t {frames} * i / nParts);
        DWORD end = start + static_cast<DWORD>(std::uint64_t {frames} * (i + 1) / nParts);
        parts[i].frames = end - parts[i].start;
    }
    std::atomic<std::uint64_t> framesRead {0};
    std::mutex lock;
    std::condition_variable ended;
    unsigned nEnded = 0;
    std::vector<std::thread> readers;
    readers.reserve(nParts);
    for (Part& part : parts)
        readers.emplace_back([&, p = &part] {
            p->ok = ReadAudio(
                letter, p->start, p->frames,
                [&](const BYTE* data, std::size_t bytes) {
                    p->crc = Crc32(p->crc, data, bytes);
                    framesRead += bytes / CD_FRAME_BYTES;
                },
                p->error);
            std::lock_guard<std::mutex> guard(lock);
            ++nEnded;
            ended.notify_all();
        });
    {
        std::unique_lock<std::mutex> guard(lock);
        progress(0);
        // A reader that fails also counts itself as ended, so errors finish this wait too; the
        // divisor of at least 1 covers an empty range.
        while (!ended.wait_for(guard, kProgressEvery, [&] { return nEnded == nParts; }))
            progress(static_cast<int>(std::min<std::uint64_t>(framesRead * 100 / std::max<DWORD>(frames, 1), 99)));
    }
    for (std::thread& t : readers)
        t.join();
    crc = 0;
    // The order matters, as each CRC is appended to that of all the audio before it.
    for (const Part& part : parts) {
        if (!part.ok) {
            error = part.error;
            crc = 0;
            return false;
        }
        crc = Crc32Combine(crc, part.crc, std::uint64_t {part.frames} * CD_FRAME_BYTES);
    }
    return true;
}

} // namespace quenlix
