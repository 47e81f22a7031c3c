// The prefix-code tables of the tree file, the object-code alphabet, and the
// matching of prefix codes over the kernel's bounded bit reader: fields are
// read most significant bit first and never past the bytes that the
// object's cursor knows of.
#include <cstdint>

#include "datastore/store_dictionary.h"
#include "datastore/store_tree.h"
#include "kt_store.h"

namespace {

// Decodes prefix codes from an object's bits with the help of constant tables. A row holds the
// prefix left-aligned in 16 bits, the prefix length, the number of payload bits that follow, and
// the resulting code; kEnd closes each table, and since no row count is kept, the search relies on
// it. MatchBitPattern does the search for the other functions, which turn code and payload into an
// object type, an offset or a tag entry. They advance the caller's cursor, so fields must be
// decoded in the order in which they are stored.
constexpr BitPattern kEnd = {0, KT_BITS_END_LENGTH, 0, KT_BITS_END_CODE};

// The widest prefix of any table row.
constexpr uint32_t kPrefixWindow = 16;

}  // namespace

extern "C" KT_API const BitPattern gatNextBits[] = {
    {0x0000, 2, 0, 0},  {0x4000, 2, 0, 1},  {0x8000, 2, 0, 2},  {0xC000, 4, 6, 3},  {0xD000, 4, 14, 4},
    {0xE000, 4, 31, 5}, {0xF000, 6, 0, 6},  {0xFC00, 6, 0, 7},  {0xF800, 6, 3, 8},  kEnd,
};

// No prefix is the start of another, so the order of the rows does not matter: 0010110100 can only
// be code 10.
extern "C" KT_API const BitPattern gatObjBits[] = {
    {0x8000, 1, 0, 0}, {0x4000, 2, 0, 1}, {0x0000, 3, 0, 2}, {0x2000, 5, 0, 3}, {0x3000, 5, 0, 4}, {0x3800, 5, 0, 5},
    {0x2800, 7, 0, 6}, {0x2A00, 7, 0, 7}, {0x2E00, 7, 0, 8}, {0x2C00, 9, 0, 9}, {0x2D00, 10, 0, 10}, kEnd,
};

extern "C" KT_API const BitPattern gatOffsEncBits[] = {
    {0x8000, 1, 9, 0}, {0x4000, 2, 24, 1}, {0x0000, 2, 31, 2}, kEnd,
};

extern "C" KT_API const BitPattern gatOffsNextBits[] = {
    {0x8000, 2, 0, 0}, {0xC000, 2, 0, 1}, {0x0000, 2, 8, 2}, {0x4000, 3, 23, 3}, {0x6000, 3, 31, 4}, kEnd,
};

extern "C" KT_API const BitPattern gatTagBits[] = {
    {0x8000, 1, 0, 0}, {0x0000, 3, 0, 1}, {0x2000, 3, 0, 2}, {0x6000, 3, 0, 3}, {0x4000, 3, 0, 4}, kEnd,
};

extern "C" KT_API const BitPattern gatTagOffsBits[] = {
    {0x8000, 1, 1, 0}, {0x0000, 1, 4, 1}, kEnd,
};

extern "C" KT_API const BitPattern gatRangeTypeBits[] = {
    {0x8000, 1, 0, 0}, {0x0000, 1, 4, 1}, kEnd,
};

extern "C" KT_API const BitPattern gatRangeCountBits[] = {
    {0x8000, 1, 6, 0}, {0x4000, 2, 13, 1}, {0x0000, 2, 21, 2}, kEnd,
};

extern "C" KT_API const BitPattern gatRangeFractBits[] = {
    {0x8000, 1, 4, 0}, {0x0000, 1, 16, 1}, kEnd,
};

extern "C" KT_API const BitPattern gatPoBoxBits[] = {
    {0x8000, 1, 5, 0}, {0x0000, 1, 13, 1}, kEnd,
};

extern "C" KT_API const BitPattern gatStepBits[] = {
    {0x8000, 1, 0, 0}, {0x4000, 2, 0, 1}, {0x2000, 3, 15, 2}, {0x0000, 3, 23, 3}, kEnd,
};

// Prefix 1 stands here with 9, 10 and 11 payload bits and 00 with 16, 17 and 18. MatchBitPattern
// takes the first row whose prefix fits, so the order of these rows matters.
extern "C" KT_API const BitPattern gatIxBitPrefix[] = {
    {0x8000, 1, 9, 0},  {0x0000, 2, 16, 1}, {0x8000, 1, 10, 2}, {0x0000, 2, 17, 3}, {0x8000, 1, 11, 4},
    {0x0000, 2, 18, 5}, {0x7000, 4, 0, 6},  {0x6000, 4, 30, 7}, {0x5000, 4, 0, 8},  kEnd,
};

extern "C" KT_API const uint16_t gawIDFObjTypeCnv[18] = {0xffff, 0, 2, 0, 6, 0, 5, 0, 4, 0, 0, 0, 3, 0, 11, 0, 7, 0};

extern "C" KT_API const char gacObjectCodes[17] = "PROSCBLXIUTNADZE";

namespace kt::store {

// Moves the cursor only on a full match; otherwise the end row comes back, never null, and the
// cursor and *payload stay as they were.
const BitPattern *MatchBitPattern(BitCursor &cursor, const BitPattern *table, uint32_t *payload) {
    const uint64_t left = BitsLeft(cursor);
    const uint32_t held = left < kPrefixWindow ? static_cast<uint32_t>(left) : kPrefixWindow;
    // The next bits, left-aligned in 16 bits like the rows' prefixes.
    const uint32_t window = held == 0 ? 0 : PeekBits(cursor, held) << (kPrefixWindow - held);
    const BitPattern *row = table;
    for (; !(row->dwLength == KT_BITS_END_LENGTH && row->dwCode == KT_BITS_END_CODE); ++row) {
        const uint32_t length = row->dwLength;
        // Without the length test the two last bits 00, padded with zeros, would pass for the
        // prefix 000.
        if (length == 0 || length > held) continue;
        const uint32_t shift = kPrefixWindow - length;
        if ((window >> shift) != ((row->dwPrefix & 0xffffu) >> shift)) continue;
        // A payload cut off by the end of the data counts as no match, and nothing is consumed.
        if (row->dwPayloadBits > 32 || length + static_cast<uint64_t>(row->dwPayloadBits) > left) break;
        cursor.bit += length;
        uint32_t value = 0;
        ReadBits(cursor, row->dwPayloadBits, &value);
        if (payload != nullptr) *payload = value;
        return row;
    }
    while (!(row->dwLength == KT_BITS_END_LENGTH && row->dwCode == KT_BITS_END_CODE)) ++row;
    return row;
}

// Starts at bit 0 wherever the cursor stood, so it has to come before the fields that follow the
// type.
uint32_t DecodeObjectType(BitCursor &cursor) {
    cursor.bit = 0;
    return MatchBitPattern(cursor, gatObjBits, nullptr)->dwCode;
}

uint64_t DecodeEncapsulating(BitCursor &cursor) {
    uint32_t payload = 0;
    if (MatchBitPattern(cursor, gatOffsEncBits, &payload)->dwCode == KT_BITS_END_CODE) return kLastChild;
    return payload;
}

uint64_t DecodeNext(BitCursor &cursor) {
    uint32_t payload = 0;
    switch (MatchBitPattern(cursor, gatOffsNextBits, &payload)->dwCode) {
        case 0:
            return 0;
        case 2:
            // Eight payload bits cover 1 to 256, because 0 has its own code: payload 5 means 6.
            return static_cast<uint64_t>(payload) + 1;
        case 3:
        case 4:
            return payload;
        default:  // code 1 (last child) and no match
            return kLastChild;
    }
}

void InfoType(BitCursor &cursor, const BitPattern *indexTable, uint32_t *kind, uint32_t *separator,
              uint32_t *payload) {
    *payload = 0;
    *separator = MatchBitPattern(cursor, gatTagBits, nullptr)->dwCode;
    if (*separator == kNoCode) {
        *kind = kNoCode;
        return;
    }
    // No index is read after this separator, so the payload stays 0.
    if (*separator == kSepSkipTag) {
        *kind = kKindEmptyWord;
        return;
    }
    *kind = MatchBitPattern(cursor, indexTable, payload)->dwCode;
    // Both outputs report the failure, so a caller may test either; the separator's bits stay
    // consumed.
    if (*kind == kNoCode) *separator = kNoCode;
}

}  // namespace kt::store
