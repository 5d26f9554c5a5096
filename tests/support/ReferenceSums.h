// A ripped track's checksums the slow and obvious way, for tests to hold the
// fast ones against: the zip CRC bit by bit, and the AccurateRip sums of
// 32-bit stereo samples s(1)..s(n) (left channel in the low 16 bits), where
// the disc's first track skips its first 5 * 588 - 1 samples and its last
// audio track its last 5 * 588.
#pragma once

#include <cstdint>
#include <string>

namespace qxtest {

inline std::uint32_t SlowCrc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

struct AccurateRip {
    std::uint32_t v1 = 0, v2 = 0;
};

inline AccurateRip SlowAccurateRip(const std::string& audio, bool bFirst, bool bLast)
{
    AccurateRip ar;
    std::uint64_t n = audio.size() / 4;
    for (std::uint64_t i = 1; i <= n; ++i) {
        if ((bFirst && i < 5 * 588) || (bLast && i + 5 * 588 > n))
            continue;
        const auto* p = reinterpret_cast<const unsigned char*>(audio.data() + 4 * (i - 1));
        std::uint64_t s = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint64_t>(p[3]) << 24;
        std::uint64_t product = s * i;
        ar.v1 += static_cast<std::uint32_t>(product);
        ar.v2 += static_cast<std::uint32_t>(product) + static_cast<std::uint32_t>(product >> 32);
    }
    return ar;
}

} // namespace qxtest
