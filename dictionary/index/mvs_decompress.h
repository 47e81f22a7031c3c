// The two packed forms of a trie node: characters of b bits (big-endian bit
// stream, b at most 8) and variable-length child numbers. The exported
// DecompressChar/DecompressNumber trust their caller to have the bytes; the
// readers here know the end of the node's bytes and refuse to pass it.
#ifndef KT_MVS_DECOMPRESS_H
#define KT_MVS_DECOMPRESS_H

#include <cstddef>
#include <cstdint>

#include "dictionary/index/mvs_internal.h"

namespace kt::mvs {

// Widest stored character and longest packed number.
inline constexpr uint32_t kMaxCharacterBits = 8;
inline constexpr uint32_t kMaxPackedLength = 5;

// One character at the cursor exactly as DecompressChar reads it: the
// offset is first folded into the cursor (whole bytes), then the byte at the
// cursor is read, and the next one when the character crosses into it.
// The caller guarantees those bytes exist and bits <= 8.
inline uint32_t TakeCharacter(const uint8_t *&cursor, uint32_t &offset, uint32_t bits) {
    cursor += offset >> 3;
    offset &= 7;
    const uint32_t masked = cursor[0] & (0xFFu >> offset);
    offset += bits;
    if (offset <= 7) return masked >> (8 - offset);
    ++cursor;
    offset -= 8;
    if (offset == 0) return masked;
    return ((masked << offset) & 0xFFu) | (cursor[0] >> (8 - offset));
}

// Length by the high nibble of the first byte: 0000 five bytes, 0001 four,
// 001x three, 01xx two, 1xxx one.
inline constexpr uint8_t kPackedLengths[16] = {5, 4, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1};
// Value bits of the first byte by length (a five-byte number uses none).
inline constexpr uint8_t kPackedFirstByteMasks[kMaxPackedLength + 1] = {0, 0x7F, 0x3F, 0x1F, 0x0F, 0x00};

// Length in bytes of the packed number whose first byte is given (1 to 5).
inline uint32_t PackedNumberLength(uint8_t first) { return kPackedLengths[first >> 4]; }

// The packed number at bytes (available bytes readable): false, nothing
// set, when its length runs past them. Inline: a trie node's decoding
// reads one per child.
inline bool ReadPackedNumber(const uint8_t *bytes, size_t available, uint32_t *value, uint32_t *length) {
    if (available == 0) return false;
    const uint32_t n = PackedNumberLength(bytes[0]);
    if (n > available) return false;
    uint32_t v = bytes[0] & kPackedFirstByteMasks[n];
    for (uint32_t i = 1; i < n; ++i) v = (v << 8) | bytes[i];
    *value = v;
    *length = n;
    return true;
}

// Bytes that count characters of bits bits occupy (the last one padded).
inline uint64_t CharacterBytes(uint64_t count, uint32_t bits) { return (count * bits + 7) / 8; }

// Decodes count characters of bits bits from the start of bytes: character
// i becomes out[i].character = alphabet[its value] (alphabet of 256
// entries). Six-bit characters are unpacked four from every three bytes;
// other widths as DecompressChar reads them, with the same results. False,
// when bits exceeds 8 or the characters need more than available bytes;
// nothing is read at or past bytes + available.
bool DecodeCharacters(const uint8_t *bytes, size_t available, uint32_t count, uint32_t bits, const uint8_t *alphabet,
                      DecodedChild *out);

}  // namespace kt::mvs

#endif
