// The checksums a rip log gives for a track's audio: the CRC32 of its bytes
// and its AccurateRip v1 and v2 sums, computed as the audio goes by, in
// pieces of any size (the reads of a ripper), without keeping it.
//
// AccurateRip counts the track as n stereo samples s(1)..s(n), each the
// 32-bit little-endian word of a left and a right 16-bit value (left in the
// low half). Only s(i) with from <= i <= to count: from is 2940 on the
// disc's first track (5 frames of 588 samples, less one, are skipped) and 1
// otherwise; to is n - 2940 on the disc's last audio track (5 frames) and n
// otherwise. v1 = sum of s(i) * i mod 2^32; v2 = sum of (low 32 bits + high
// 32 bits of the 64-bit product s(i) * i) mod 2^32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlix {

// The CRC32 of zip and PNG (reflected polynomial 0xEDB88320, inverted in and
// out) of `bytes` bytes, continuing from `crc` (0 for the first piece).
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t bytes);

// The CRC32 of two pieces one after the other, from the CRC32 of each and
// the length of the second: what lets pieces be summed on several threads.
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes);

// How many parts, read and summed at once on threads of their own, a
// track of `frames` frames is split into: one a processor this process may
// use, each of about 4 MiB at least, and no more than 4, as more would only
// share the memory's bandwidth.
unsigned TrackParts(std::uint64_t frames);

// AccurateRip's skip at either end of a disc: 5 frames of 588 samples.
constexpr std::uint64_t kAccurateRipSkip = 5 * 588;

class TrackChecksums {
public:
    // `samples` is the track's length in 4-byte samples (588 a frame). A
    // part of the track, summed apart from the rest, starts at its sample
    // `firstSample` (0 for the track's first).
    TrackChecksums(std::uint64_t samples, bool bFirstTrack, bool bLastAudioTrack, std::uint64_t firstSample = 0);

    // The next `bytes` bytes of the track's audio; a piece may end
    // inside a sample.
    void Add(const void* data, std::size_t bytes)
    {
        AddCrc(data, bytes);
        AddAccurateRip(data, bytes);
    }
    // The two halves of Add, which touch nothing in common: two threads may
    // run one each on the same piece.
    void AddCrc(const void* data, std::size_t bytes);
    void AddAccurateRip(const void* data, std::size_t bytes);

    // Continues with `next`, the part of the same track that follows what
    // this one was fed, which ended on a whole sample.
    void Join(const TrackChecksums& next);

    std::uint64_t Bytes() const { return m_bytes; } // fed so far
    std::uint32_t Crc() const { return m_crc; }
    std::uint32_t AccurateRipV1() const { return m_v1; }
    std::uint32_t AccurateRipV2() const { return m_v1 + m_high; }

private:
    void AddSamples(const unsigned char* data, std::size_t count);

    std::uint64_t m_from, m_to; // counted sample indices, from 1
    std::uint64_t m_bytes = 0;
    std::uint64_t m_samples = 0; // whole samples before the next, from the track's first
    std::uint32_t m_crc = 0;
    std::uint32_t m_v1 = 0, m_high = 0; // v2 is v1 plus the sum of the high halves
    unsigned char m_partial[4] = {};
    std::size_t m_nPartial = 0;
};

} // namespace quenlix
