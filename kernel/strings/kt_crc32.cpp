// The reflected CRC-32 of ISO 3309 (polynomial 0xEDB88320). The checksum of
// the ini blocks of data files and of monikers.
//
// Runs are folded eight or sixteen bytes per step ("slicing"): table k gives
// the register contribution of a byte that still has k more bytes behind it,
// so the lookups of one step are independent of each other. Long runs are
// cut into rounds of three equal stretches whose registers advance side by
// side (three independent chains keep the CPU's load units busy); the three
// are then joined by shifting the earlier registers over the bytes that
// follow them (multiplying by x^(8n) modulo the polynomial), which is exact
// because the register, without the complements, is linear in its start
// value and the bytes. The tables and shift factors are built at compile
// time; bytes before and after the folded part go through the plain one-byte
// step, which gives the same register as stepping every byte.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "kt_file_name.h"

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr int kCrcSliceBytes = 16;

using CrcSliceTables = std::array<std::array<uint32_t, 256>, kCrcSliceBytes>;

constexpr CrcSliceTables MakeCrcSliceTables() {
    CrcSliceTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (int k = 1; k < kCrcSliceBytes; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t previous = tables[k - 1][n];
            tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr CrcSliceTables kCrcSlices = MakeCrcSliceTables();

static_assert(kCrcSlices[0][1] == 0x77073096u && kCrcSlices[0][255] == 0x2D02EF8Du);

inline uint32_t CrcByteStep(uint32_t crc, unsigned char byte) {
    return (crc >> 8) ^ kCrcSlices[0][(crc ^ byte) & 0xFFu];
}

// Eight bytes as a little-endian number, from any alignment.
inline uint64_t CrcLoadLittle64(const unsigned char *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The lookups of one eight-byte word whose first byte has `after` + 7 bytes
// behind it in the step.
inline uint32_t CrcFoldWord(uint64_t word, int after) {
    return kCrcSlices[after + 7][word & 0xFFu] ^ kCrcSlices[after + 6][(word >> 8) & 0xFFu] ^
           kCrcSlices[after + 5][(word >> 16) & 0xFFu] ^ kCrcSlices[after + 4][(word >> 24) & 0xFFu] ^
           kCrcSlices[after + 3][(word >> 32) & 0xFFu] ^ kCrcSlices[after + 2][(word >> 40) & 0xFFu] ^
           kCrcSlices[after + 1][(word >> 48) & 0xFFu] ^ kCrcSlices[after][word >> 56];
}

// The product of two polynomials modulo the CRC polynomial, both in the
// register's reflected form (bit 31 is x^0).
constexpr uint32_t CrcMultiplyModulo(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1u) != 0 ? (b >> 1) ^ kCrcPolynomial : b >> 1;
    }
    return product;
}

// x^(8 * bytes) modulo the polynomial: multiplying a register by it gives the
// register after that many zero bytes.
constexpr uint32_t CrcZeroBytesFactor(uint64_t bytes) {
    uint32_t result = 1u << 31;   // x^0
    uint32_t power = 1u << 23;    // x^8, one zero byte
    for (; bytes != 0; bytes >>= 1) {
        if ((bytes & 1u) != 0) result = CrcMultiplyModulo(result, power);
        power = CrcMultiplyModulo(power, power);
    }
    return result;
}

// One stretch of a three-way round; a multiple of eight bytes.
constexpr uint64_t kCrcStretchBytes = 4096;
constexpr uint32_t kCrcShiftOneStretch = CrcZeroBytesFactor(kCrcStretchBytes);
constexpr uint32_t kCrcShiftTwoStretches = CrcZeroBytesFactor(2 * kCrcStretchBytes);

// One zero byte through the factor equals one table step.
static_assert(CrcMultiplyModulo(CrcZeroBytesFactor(1), 0x12345678u) == ((0x12345678u >> 8) ^ kCrcSlices[0][0x78]));

// The register after three stretches from the start register crc: each
// stretch is folded eight bytes per step in its own chain, the first from
// crc, the others from 0, and the results joined.
inline uint32_t CrcThreeStretches(uint32_t crc, const unsigned char *bytes) {
    const unsigned char *second = bytes + kCrcStretchBytes;
    const unsigned char *third = second + kCrcStretchBytes;
    uint32_t crc1 = crc;
    uint32_t crc2 = 0;
    uint32_t crc3 = 0;
    for (uint64_t at = 0; at < kCrcStretchBytes; at += 8) {
        crc1 = CrcFoldWord(CrcLoadLittle64(bytes + at) ^ crc1, 0);
        crc2 = CrcFoldWord(CrcLoadLittle64(second + at) ^ crc2, 0);
        crc3 = CrcFoldWord(CrcLoadLittle64(third + at) ^ crc3, 0);
    }
    return CrcMultiplyModulo(kCrcShiftTwoStretches, crc1) ^ CrcMultiplyModulo(kCrcShiftOneStretch, crc2) ^ crc3;
}

}  // namespace

extern "C" KT_API uint32_t KTCalcCrc(uint32_t dwCrc, const void *pvBytes, uint64_t nLength) {
    if (pvBytes == nullptr) return dwCrc;
    const auto *bytes = static_cast<const unsigned char *>(pvBytes);
    uint32_t crc = dwCrc;
    // Step single bytes up to an eight-byte boundary so that the word loads
    // below stay within one cache line.
    while (nLength != 0 && (reinterpret_cast<uintptr_t>(bytes) & 7u) != 0) {
        crc = CrcByteStep(crc, *bytes++);
        --nLength;
    }
    while (nLength >= 3 * kCrcStretchBytes) {
        crc = CrcThreeStretches(crc, bytes);
        bytes += 3 * kCrcStretchBytes;
        nLength -= 3 * kCrcStretchBytes;
    }
    while (nLength >= kCrcSliceBytes) {
        const uint64_t first = CrcLoadLittle64(bytes) ^ crc;
        const uint64_t second = CrcLoadLittle64(bytes + 8);
        crc = CrcFoldWord(first, 8) ^ CrcFoldWord(second, 0);
        bytes += kCrcSliceBytes;
        nLength -= kCrcSliceBytes;
    }
    while (nLength != 0) {
        crc = CrcByteStep(crc, *bytes++);
        --nLength;
    }
    return crc;
}
