// The bounded bit reader shared by the readers of bit-packed data (the
// tree file's objects, the Overlay data files' records and plugin data):
// fields are read most significant bit first (bit 0 of a byte is its top
// bit) and never at or past the bytes the cursor knows of.
#ifndef KT_BITS_H
#define KT_BITS_H

#include <cstdint>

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

// The n bits (at most 32) at the cursor without moving it; the caller has
// made sure that they lie within the bytes (n <= BitsLeft).
inline uint32_t PeekBits(const BitCursor &cursor, uint32_t n) {
    if (n == 0) return 0;
    uint64_t byte = cursor.bit >> 3;
    const uint32_t skip = static_cast<uint32_t>(cursor.bit & 7);
    uint64_t held = cursor.data[byte++] & (0xffu >> skip);
    uint32_t count = 8 - skip;
    while (count < n) {
        held = (held << 8) | cursor.data[byte++];
        count += 8;
    }
    return static_cast<uint32_t>(held >> (count - n));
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
