// The reflected CRC-32 of ISO 3309 (polynomial 0xEDB88320), one byte at a
// time through a table built at compile time. The checksum of the ini blocks
// of data files and of monikers.
#include <array>
#include <cstdint>

#include "kt_file_name.h"

namespace {

constexpr std::array<uint64_t, 256> MakeCrcTable() {
    std::array<uint64_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint64_t, 256> kCrcTable = MakeCrcTable();

static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du);

}  // namespace

extern "C" KT_API uint32_t KTCalcCrc(uint32_t dwCrc, const void *pvBytes, uint64_t nLength) {
    if (pvBytes == nullptr) return dwCrc;
    const auto *bytes = static_cast<const unsigned char *>(pvBytes);
    uint32_t crc = dwCrc;
    for (uint64_t i = 0; i < nLength; ++i) crc = (crc >> 8) ^ static_cast<uint32_t>(kCrcTable[(crc ^ bytes[i]) & 0xFFu]);
    return crc;
}
