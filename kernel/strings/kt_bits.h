// The bounded bit reader shared by the readers of bit-packed data (the
// tree file's objects, the Overlay data files' records and plugin data):
// fields are read most significant bit first (bit 0 of a byte is its top
// bit) and never at or past the bytes the cursor knows of.
#ifndef KT_BITS_H
#define KT_BITS_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace kt {

// A view of bytes with a bit position: reads never go at or past size.
struct BitCursor {
    const uint8_t *data = nullptr;
    uint64_t size = 0;  // bytes readable from data
    uint64_t bit = 0;   // bit position from data, most significant bit first
};

// The bits left from the cursor's position (0 when it stands past the end).
inline uint64_t BitsLeft(const BitCursor &cursor) {
    const uint64_t total = cursor.size * 8;
    return cursor.bit >= total ? 0 : total - cursor.bit;
}

// The up to 8 bytes from byte onwards as one big-endian word (the first byte
// in the top bits): one unaligned load where 8 bytes remain, else the bytes
// that remain with zeros behind them; nothing is read at or past size.
inline uint64_t LoadBitWord(const BitCursor &cursor, uint64_t byte) {
    const uint64_t remaining = byte < cursor.size ? cursor.size - byte : 0;
    uint64_t word = 0;
    if (remaining >= 8) {
        std::memcpy(&word, cursor.data + byte, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
    for (uint64_t i = 0; i < remaining; ++i) word |= static_cast<uint64_t>(cursor.data[byte + i]) << (56 - 8 * i);
    return word;
}

// The n bits (at most 32) at the cursor without moving it; the caller has
// made sure that they lie within the bytes (n <= BitsLeft). The bits come
// from one word load: at most 7 bits of skip and 32 bits of field fit in it.
inline uint32_t PeekBits(const BitCursor &cursor, uint32_t n) {
    if (n == 0) return 0;
    const uint64_t word = LoadBitWord(cursor, cursor.bit >> 3) << (cursor.bit & 7);
    return static_cast<uint32_t>(word >> (64 - n));
}

// The n bits (0 to 32) at the cursor, most significant first; advances the
// cursor. False (cursor unchanged, *value 0) when fewer than n bits remain.
inline bool ReadBits(BitCursor &cursor, uint32_t n, uint32_t *value) {
    if (n > 32 || n > BitsLeft(cursor)) {
        *value = 0;
        return false;
    }
    *value = PeekBits(cursor, n);
    cursor.bit += n;
    return true;
}

// Passes n bits; false (cursor unchanged) when fewer remain.
inline bool SkipBits(BitCursor &cursor, uint64_t n) {
    if (n > BitsLeft(cursor)) return false;
    cursor.bit += n;
    return true;
}

}  // namespace kt

#endif
