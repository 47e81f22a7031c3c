// CRC-32 throughput of KTCalcCrc over 64 KiB and 64 MiB of random bytes,
// beside a plain one-byte-per-step loop and, when the build found it, zlib's
// crc32 as the yardstick. The three agree on the checksum before timing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "kt_file_name.h"

#ifdef KT_BENCH_ZLIB
#include <zlib.h>
#endif

namespace {

std::vector<unsigned char> RandomBytes(size_t n) {
    std::mt19937_64 random(33);
    std::vector<unsigned char> bytes(n);
    for (unsigned char &b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

// One byte per step through one table.
uint32_t BytewiseCrc(uint32_t crc, const unsigned char *bytes, size_t n) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFFu];
    return crc;
}

// The standard checksum (complemented before and after), as zlib gives it.
uint32_t LibraryCrc(const unsigned char *bytes, size_t n) { return ~KTCalcCrc(0xFFFFFFFFu, bytes, n); }
uint32_t PlainCrc(const unsigned char *bytes, size_t n) { return ~BytewiseCrc(0xFFFFFFFFu, bytes, n); }
#ifdef KT_BENCH_ZLIB
uint32_t ZlibCrc(const unsigned char *bytes, size_t n) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (n != 0) {
        const uInt piece = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        n -= piece;
    }
    return static_cast<uint32_t>(crc);
}
#endif

template <uint32_t (*Crc)(const unsigned char *, size_t)>
void BM_Crc(benchmark::State &state) {
    const auto bytes = RandomBytes(static_cast<size_t>(state.range(0)));
    if (Crc(bytes.data(), bytes.size()) != PlainCrc(bytes.data(), bytes.size())) {
        return state.SkipWithError("checksum differs from the one-byte loop");
    }
    for (auto _ : state) benchmark::DoNotOptimize(Crc(bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Crc<LibraryCrc>)->Name("KTCalcCrc")->Arg(64 << 10)->Arg(64 << 20);
BENCHMARK(BM_Crc<PlainCrc>)->Name("OneBytePerStep")->Arg(64 << 10)->Arg(64 << 20);
#ifdef KT_BENCH_ZLIB
BENCHMARK(BM_Crc<ZlibCrc>)->Name("ZlibCrc32")->Arg(64 << 10)->Arg(64 << 20);
#endif

}  // namespace
