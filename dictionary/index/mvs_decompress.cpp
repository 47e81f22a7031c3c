// The packed characters and numbers of trie nodes: the exported decoders
// and their bounded counterparts used by node decoding.
#include "dictionary/index/mvs_decompress.h"

#include "kt_mvs.h"

namespace kt::mvs {

bool DecodeCharacters(const uint8_t *bytes, size_t available, uint32_t count, uint32_t bits, const uint8_t *alphabet,
                      DecodedChild *out) {
    if (bits > kMaxCharacterBits || CharacterBytes(count, bits) > available) return false;
    uint32_t i = 0;
    const uint8_t *cursor = bytes;
    if (bits == 0) {
        // An alphabet of one: every character is its first entry, and no
        // byte holds any of them.
        for (; i < count; ++i) out[i].character = alphabet[0];
        return true;
    }
    if (bits == 6) {
        for (; count - i >= 4; i += 4, cursor += 3) {
            const uint32_t x = cursor[0], y = cursor[1], z = cursor[2];
            out[i].character = alphabet[x >> 2];
            out[i + 1].character = alphabet[((x & 0x03u) << 4) | (y >> 4)];
            out[i + 2].character = alphabet[((y & 0x0Fu) << 2) | (z >> 6)];
            out[i + 3].character = alphabet[z & 0x3Fu];
        }
    }
    // Within the bytes checked above: character k starts in byte k*bits/8
    // and ends in byte ((k+1)*bits-1)/8, both below CharacterBytes.
    uint32_t offset = 0;
    for (; i < count; ++i) out[i].character = alphabet[TakeCharacter(cursor, offset, bits)];
    return true;
}

}  // namespace kt::mvs

// Unbounded by contract: reads the byte at the (folded) cursor and, when the
// character crosses a byte boundary, the next one. A width above 8 bits is
// no character of an index: it gives 0 and moves nothing.
uint32_t DecompressChar(const uint8_t **ppbyCursor, uint32_t *pdwBitOffset, uint32_t dwBits) {
    if (ppbyCursor == nullptr || *ppbyCursor == nullptr || pdwBitOffset == nullptr ||
        dwBits > kt::mvs::kMaxCharacterBits) {
        return 0;
    }
    return kt::mvs::TakeCharacter(*ppbyCursor, *pdwBitOffset, dwBits);
}

// Unbounded by contract: reads the 1 to 5 bytes its first byte announces.
uint32_t DecompressNumber(const uint8_t *pbyBytes, uint32_t *pdwLength) {
    if (pbyBytes == nullptr) {
        if (pdwLength != nullptr) *pdwLength = 0;
        return 0;
    }
    uint32_t value = 0;
    uint32_t length = 0;
    kt::mvs::ReadPackedNumber(pbyBytes, kt::mvs::kMaxPackedLength, &value, &length);
    if (pdwLength != nullptr) *pdwLength = length;
    return value;
}
