/*
 * Computes CRC32 and AccurateRip sums over audio that arrives in pieces, and merges the sums of
 * neighbouring parts. Crc32 lets carry-less folding take the whole 16-byte blocks of a long piece
 * where the CPU can, and tables take the rest. For AccurateRip, bytes are gathered into whole
 * samples, trimmed to the counted range and multiplied by their index, vector code first and a
 * plain loop last. Position matters to both sums, so each part is fed in order and joined in track
 * order. Objects share nothing but tables and CPU checks set up on first use.
 */
#include "RipChecksums.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Processors.h"

namespace quenlix {
namespace {

// Slicing by 8: eight tables of 256 entries, table k advancing a byte by k
// more zero bytes.
using Crc32Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Crc32Tables MakeTables()
{
    Crc32Tables t {};
    for (std::uint32_t b = 0; b < 256; ++b) {
        // Eight steps divide one byte by the polynomial, lowest bit first. Byte 0x80 shifts down
        // to 1 in seven steps, and the eighth turns it into 0xEDB88320.
        std::uint32_t c = b;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][b] = c;
    }
    // Table 0 must be complete before this starts, because each entry pushes one more zero byte
    // through it and may look up any of its 256 values.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

const Crc32Tables& Tables()
{
    // Built on the first call; the language makes other threads arriving meanwhile wait until the
    // tables are complete.
    static const Crc32Tables tables = MakeTables();
    return tables;
}

// On the register value (not inverted).
std::uint32_t Crc32Tabled(std::uint32_t c, const unsigned char* p, std::size_t n)
{
    const Crc32Tables& t = Tables();
    // The register is mixed into the first four bytes, then each byte uses the table for the
    // number of bytes after it in the group: seven for the first, none for the last. The copies
    // through memcpy allow p to have any alignment.
    for (; n >= 8; p += 8, n -= 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF]
            ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; ++p, --n)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
__m128i Load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// x's two halves multiplied by k's and added to the next 16 bytes.
__attribute__((target("pclmul"))) __m128i Fold(__m128i x, __m128i k, __m128i next)
{
    // The low half holds the earlier bytes, so it has further to travel and k's low half is the
    // larger power of x. XOR is addition here, without carries.
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folding with carry-less multiplication, four 16-byte lanes at a time,
// then a Barrett reduction to 32 bits. The constants are powers of x modulo
// the bit-reflected polynomial: x^(4*128+32), x^(4*128-32), x^(128+32),
// x^(128-32), x^64, and for the reduction the polynomial P and
// floor(x^64 / P). n is a multiple of 16, at least 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t Crc32Folded(
    std::uint32_t c, const unsigned char* p, std::size_t n)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    // The running register enters by XOR into the first four bytes, just as the tabled version
    // does it, so either can continue the other's work.
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    n -= 64;
    // Each lane jumps over the other three, 64 bytes ahead, which is why this loop needs k1k2 and
    // the 16-byte steps below need k3k4.
    for (; n >= 64; p += 64, n -= 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
    }
    // The lanes are merged in the order of their bytes: x1 moves 16 bytes on to line up with x2,
    // that result on to x3, then x4. Another order would give another CRC.
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; n >= 16; p += 16, n -= 16)
        x1 = Fold(x1, k3k4, Load(p));
    // 128 bits to 64, 64 to 32, then the reduction.
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x10), _mm_srli_si128(x1, 8));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), _mm_srli_si128(x1, 4));
    __m128i x2r = x1;
    // The low 32 bits times the quotient constant in poly's high half estimate the quotient.
    // Multiplying that by P and XORing it in clears the low 32 bits, leaving the remainder in the
    // second 32-bit word.
    x1 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, poly, 0x00), x2r);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Must be asked before Crc32Folded is called: that function uses instructions beyond the x86-64
// baseline, which stop the process on a CPU without them.
bool HasFolding()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

#if defined(__x86_64__)
// As AddProducts below, eight samples at a time; index + count < 2^32.
__attribute__((target("avx2"))) std::size_t AddProductsWide(
    const unsigned char* p, std::size_t count, std::uint64_t index, std::uint32_t& v1, std::uint32_t& high)
{
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    const __m256i mask = _mm256_set1_epi64x(0xFFFFFFFF);
    auto i0 = static_cast<long long>(index);
    // The multiplication reads just the low 32 bits of each 64-bit lane, so samples 0, 2, 4, 6 and
    // 1, 3, 5, 7 go through separately, each group with its own indices; the shift below brings
    // the odd samples down.
    __m256i evenIdx = _mm256_set_epi64x(i0 + 6, i0 + 4, i0 + 2, i0);
    __m256i oddIdx = _mm256_set_epi64x(i0 + 7, i0 + 5, i0 + 3, i0 + 1);
    const __m256i step = _mm256_set1_epi64x(8);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k));
        __m256i pe = _mm256_mul_epu32(s, evenIdx);
        __m256i po = _mm256_mul_epu32(_mm256_srli_epi64(s, 32), oddIdx);
        // Every product is split before it is summed. Adding whole products would let carries from
        // the low halves leak into the high sum, which v2 needs exact.
        lo = _mm256_add_epi64(lo, _mm256_add_epi64(_mm256_and_si256(pe, mask), _mm256_and_si256(po, mask)));
        hi = _mm256_add_epi64(hi, _mm256_add_epi64(_mm256_srli_epi64(pe, 32), _mm256_srli_epi64(po, 32)));
        evenIdx = _mm256_add_epi64(evenIdx, step);
        oddIdx = _mm256_add_epi64(oddIdx, step);
    }
    alignas(32) std::uint64_t l[4], h[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), hi);
    v1 += static_cast<std::uint32_t>(l[0] + l[1] + l[2] + l[3]);
    high += static_cast<std::uint32_t>(h[0] + h[1] + h[2] + h[3]);
    // A multiple of 8; the caller handles the samples left over.
    return k;
}

bool HasWide()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Adds s(i) * i over `count` samples with i from `index`: the low halves of
// the products into v1, the high halves into high.
void AddProducts(const unsigned char* p, std::size_t count, std::uint64_t index, std::uint32_t& v1, std::uint32_t& high)
{
    std::size_t k = 0;
#if defined(__x86_64__)
    // The vector code keeps indices in 32 bits, hence the bound. Of 13 samples, this path takes 8,
    // the four-wide one 4 and the plain loop the last; without AVX2 the split is 12 and 1.
    if (index + count < (std::uint64_t(1) << 32) && count >= 8 && HasWide()) {
        k = AddProductsWide(p, count, index, v1, high);
        p += 4 * k;
        index += k;
        count -= k;
        k = 0;
    }
#endif
#if defined(__SSE2__)
    // Two 32x32->64 products per multiplication; the lanes' low 32 bits
    // carry the sums mod 2^32. Indices stay below 2^32 on any disc.
    if (index + count < (std::uint64_t(1) << 32) && count >= 4) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        const __m128i mask = _mm_set_epi32(0, -1, 0, -1);
        auto i0 = static_cast<int>(index);
        __m128i evenIdx = _mm_set_epi32(0, i0 + 2, 0, i0);
        __m128i oddIdx = _mm_set_epi32(0, i0 + 3, 0, i0 + 1);
        const __m128i step = _mm_set_epi32(0, 4, 0, 4);
        for (; k + 4 <= count; k += 4) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
            __m128i pe = _mm_mul_epu32(s, evenIdx);
            __m128i po = _mm_mul_epu32(_mm_srli_epi64(s, 32), oddIdx);
            lo = _mm_add_epi64(lo, _mm_add_epi64(_mm_and_si128(pe, mask), _mm_and_si128(po, mask)));
            hi = _mm_add_epi64(hi, _mm_add_epi64(_mm_srli_epi64(pe, 32), _mm_srli_epi64(po, 32)));
            evenIdx = _mm_add_epi64(evenIdx, step);
            oddIdx = _mm_add_epi64(oddIdx, step);
        }
        alignas(16) std::uint64_t l[2], h[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
        v1 += static_cast<std::uint32_t>(l[0] + l[1]);
        high += static_cast<std::uint32_t>(h[0] + h[1]);
    }
#endif
    // For sample 0x80000000 at index 3 the product is 0x180000000: v1 gains 0x80000000 and high
    // gains 1. Both wrap modulo 2^32 as the sums require.
    for (; k < count; ++k) {
        std::uint32_t s;
        std::memcpy(&s, p + 4 * k, 4);
        std::uint64_t product = static_cast<std::uint64_t>(s) * (index + k);
        v1 += static_cast<std::uint32_t>(product);
        high += static_cast<std::uint32_t>(product >> 32);
    }
}

// Polynomials over GF(2) modulo the CRC's, bit-reflected as the register
// holds them: the top bit is x^0, so 1 << 31 is 1 and 1 << 30 is x.
std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b)
{
    // Walks a's bits from x^0 upward while b is multiplied by x each round. With a = x and b =
    // x^31 (the value 1), the first round reduces b to 0xEDB88320 and the second adds it to the
    // product.
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = b & 1 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial, by squaring: the shift that
// appending `bytes` zero bytes gives a register.
std::uint32_t ShiftForBytes(std::uint64_t bytes)
{
    std::uint32_t result = 1u << 31, power = 1u << 30; // 1, and x^(2^0)
    // For one byte, bits is 8: three squarings bring power to x^8, which is then multiplied in.
    // The rounds grow with the logarithm of the length, so long parts join cheaply.
    for (std::uint64_t bits = bytes * 8; bits != 0; bits >>= 1) {
        if (bits & 1)
            result = MultiplyModP(result, power);
        power = MultiplyModP(power, power);
    }
    return result;
}

} // namespace

unsigned TrackParts(std::uint64_t frames)
{
    constexpr std::uint64_t kMinPartFrames = 1800;
    constexpr std::uint64_t kMaxParts = 4;
    // With 8 processors, 15000 frames give 8, cut to 4 parts; 5000 frames give 2; 1000 frames give
    // 0, raised to 1.
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(std::min<std::uint64_t>(ProcessorCount(), frames / kMinPartFrames), 1, kMaxParts));
}

// An empty second piece has CRC 0 and a shift of 1, so first comes back unchanged.
std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes)
{
    // The inversions in and out cancel: crc(AB) = crc(A) * x^(8|B|) + crc(B).
    return MultiplyModP(first, ShiftForBytes(secondBytes)) ^ second;
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t bytes)
{
    auto p = static_cast<const unsigned char*>(data);
    // Undoes the inversion that ended the previous piece, giving back its register; a crc of 0
    // becomes the all-ones start value.
    std::uint32_t c = ~crc;
#if defined(__x86_64__)
    if (bytes >= 64 && HasFolding()) {
        // Folding needs a multiple of 16: of 100 bytes it takes 96, and the tables finish the
        // other 4.
        std::size_t n = bytes & ~std::size_t(15);
        c = Crc32Folded(c, p, n);
        p += n;
        bytes -= n;
    }
#endif
    return ~Crc32Tabled(c, p, bytes);
}

// A last track of 2940 samples or fewer gets an upper limit of 0, below every index, so nothing
// counts and the unsigned subtraction cannot wrap. With 10000 samples the limit is 7060.
TrackChecksums::TrackChecksums(std::uint64_t samples, bool bFirstTrack, bool bLastAudioTrack, std::uint64_t firstSample)
    : m_from(bFirstTrack ? kAccurateRipSkip : 1)
    , m_to(bLastAudioTrack ? (samples > kAccurateRipSkip ? samples - kAccurateRipSkip : 0) : samples)
    , m_samples(firstSample)
{
}

// The AccurateRip sums simply add up because next multiplied by indices counted from the track's
// start. That holds only if its firstSample was the number of samples before it; its sample count
// and unfinished bytes then replace this object's.
void TrackChecksums::Join(const TrackChecksums& next)
{
    m_crc = Crc32Combine(m_crc, next.m_crc, next.m_bytes);
    m_bytes += next.m_bytes;
    m_samples = next.m_samples;
    m_v1 += next.m_v1;
    m_high += next.m_high;
    std::memcpy(m_partial, next.m_partial, sizeof m_partial);
    m_nPartial = next.m_nPartial;
}

void TrackChecksums::AddCrc(const void* data, std::size_t bytes)
{
    m_crc = Crc32(m_crc, data, bytes);
    m_bytes += bytes;
}

void TrackChecksums::AddAccurateRip(const void* data, std::size_t bytes)
{
    auto p = static_cast<const unsigned char*>(data);
    // Completes a sample split between pieces. With 3 bytes waiting and 5 arriving, one byte fills
    // it and the other 4 form the next sample; a piece too short to fill it just adds its bytes
    // and returns.
    if (m_nPartial > 0) {
        std::size_t n = std::min(bytes, 4 - m_nPartial);
        std::memcpy(m_partial + m_nPartial, p, n);
        m_nPartial += n;
        p += n;
        bytes -= n;
        if (m_nPartial < 4)
            return;
        m_nPartial = 0;
        AddSamples(m_partial, 1);
    }
    AddSamples(p, bytes / 4);
    m_nPartial = bytes % 4;
    std::memcpy(m_partial, p + bytes - m_nPartial, m_nPartial);
}

void TrackChecksums::AddSamples(const unsigned char* data, std::size_t count)
{
    std::uint64_t first = m_samples + 1, last = m_samples + count;
    // Advances even when nothing counts, or later samples would get the wrong index.
    m_samples = last;
    std::uint64_t lo = std::max(first, m_from), hi = std::min(last, m_to);
    if (count == 0 || lo > hi)
        return;
    // On a first track fed 1000 samples at a time, the third piece covers 2001 to 3000: it skips
    // 939 samples and sums 61, starting at index 2940.
    AddProducts(data + 4 * (lo - first), static_cast<std::size_t>(hi - lo + 1), lo, m_v1, m_high);
}

} // namespace quenlix
