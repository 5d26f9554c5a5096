/*
 * Sums the audio of a WAV file on several threads and joins the results into one track's
 * checksums. The constructor checks the file, splits its frames into parts and starts a thread for
 * each; Wait joins the threads and merges the parts. Errors on the way are kept and reported by
 * Wait.
 */
#include "FileChecksums.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "WavData.h"

namespace quenlix {
namespace {

constexpr std::uint64_t kFrameBytes = 2352;
constexpr std::uint64_t kSamplesPerFrame = 588;
// A piece read at a time stays in the core's cache while it is summed.
constexpr std::size_t kPieceBytes = 446 * kFrameBytes;

} // namespace

FileChecksums::FileChecksums(const std::string& path, std::uint64_t frames, bool bFirstTrack, bool bLastAudioTrack)
    : m_path(path)
    , m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    if (m_fd.Get() < 0) {
        m_error = std::strerror(errno);
        return;
    }
    WavData data;
    if (!FindWavData(m_fd.Get(), data, m_error))
        return;
    const std::uint64_t offset = data.offset, bytes = data.bytes;
    // The length must match exactly, as sums over missing or extra samples would not be the
    // track's.
    if (bytes != frames * kFrameBytes) {
        m_error = "its audio is " + std::to_string(bytes) + " bytes, not the track's "
            + std::to_string(frames * kFrameBytes);
        return;
    }
    const unsigned nParts = TrackParts(frames);
    const std::uint64_t samples = frames * kSamplesPerFrame;
    for (unsigned i = 0; i < nParts; ++i) {
        // Neighbouring parts share a border, so no frame is lost or summed twice: 10 frames in 3
        // parts give 0-3, 3-6 and 6-10.
        std::uint64_t first = frames * i / nParts, end = frames * (i + 1) / nParts;
        m_parts.push_back({offset + first * kFrameBytes, (end - first) * kFrameBytes,
            TrackChecksums(samples, bFirstTrack, bLastAudioTrack, first * kSamplesPerFrame), 0});
    }
    // Threads start only once m_parts is full, since each keeps a reference that a growing vector
    // would break.
    m_threads.reserve(nParts);
    for (Part& part : m_parts)
        m_threads.emplace_back([this, &part] { Sum(part); });
}

FileChecksums::~FileChecksums()
{
    // Threads look at this flag between pieces, so the join waits for at most one piece each.
    m_bAbandoned = true;
    JoinAll();
}

void FileChecksums::Sum(Part& part)
{
    // One piece buffer per summing thread, kept for its next part.
    thread_local std::unique_ptr<unsigned char[]> t_piece(new unsigned char[kPieceBytes]);
    for (std::uint64_t done = 0; done < part.bytes && !m_bAbandoned.load(std::memory_order_relaxed);) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(part.bytes - done, kPieceBytes));
        if (!ReadAt(m_fd.Get(), t_piece.get(), n, part.offset + done, part.err))
            return;
        part.sums.Add(t_piece.get(), n);
        done += n;
    }
}

void FileChecksums::JoinAll()
{
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
}

bool FileChecksums::Wait(TrackChecksums& sums, std::string& error)
{
    // After the join, the parts can be read without a lock.
    JoinAll();
    if (m_error.empty())
        for (const Part& part : m_parts)
            if (part.err != 0) {
                m_error = part.err > 0 ? std::strerror(part.err) : "it ends before its data chunk does";
                break;
            }
    if (!m_error.empty()) {
        error = "cannot read " + m_path + " back for its checksums: " + m_error;
        return false;
    }
    // Parts are joined in file order, on which a CRC depends.
    sums = m_parts.front().sums;
    for (std::size_t i = 1; i < m_parts.size(); ++i)
        sums.Join(m_parts[i].sums);
    return true;
}

} // namespace quenlix
