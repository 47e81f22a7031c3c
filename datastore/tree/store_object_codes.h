// Direct tables of the two codes read for every tree object a walk passes:
// the object header (type, encapsulating offset, next offset) and the items
// of a tag stream (separator and word reference). Each table entry stands
// for a run of prefix codes read together, so that one look-up replaces a
// look-up per field. Built once from the prefix-code tables; the readers
// below give exactly what matching the codes one by one gives.
#pragma once

#include <array>
#include <cstdint>

#include "datastore/tree/store_tree.h"
#include "kernel/strings/kt_bits.h"
#include "kt_store.h"

namespace kt::store {

// Object type prefix and encapsulating prefix together: the first
// kHeaderIndexBits bits of an object select one entry.
inline constexpr uint32_t kHeaderIndexBits = 12;
// Separator and word prefix together: the next kItemIndexBits bits of a
// tag stream select one entry.
inline constexpr uint32_t kItemIndexBits = 7;
// The next offset prefix: its widest code.
inline constexpr uint32_t kNextIndexBits = 3;
// Entry rows of gatIxBitPrefix at which word references may enter it.
inline constexpr uint32_t kWordEntryRows = 9;
// An entry's code byte when no row matches.
inline constexpr uint8_t kNoEntryCode = 0xff;

// The type and encapsulating prefix of one header index.
struct HeaderEntry {
    uint8_t code = kNoEntryCode;  // object code; kNoEntryCode: no type row
    uint8_t typeBits = 0;         // bits of the type code
    uint8_t prefixBits = 0;       // type and encapsulating prefix (0: no encapsulating row)
    uint8_t payloadBits = 0;      // bits of the encapsulating offset
};

// One next offset prefix: the offset is the payload plus add, or the last
// child mark.
struct NextEntry {
    uint8_t prefixBits = 0;  // 0: no row
    uint8_t payloadBits = 0;
    uint8_t add = 0;
    uint8_t last = 0;        // 1: a last child, no payload
};

// One separator and word prefix of a tag stream item.
struct ItemEntry {
    uint8_t separator = kNoEntryCode;  // kNoEntryCode: no separator or no word row
    uint8_t kind = kNoEntryCode;       // index kind; the empty word for a skip
    uint8_t prefixBits = 0;            // separator and word prefix (what a failed word passes: the separator)
    uint8_t payloadBits = 0;
};

using ItemTable = std::array<ItemEntry, 1u << kItemIndexBits>;

struct ObjectCodeTables {
    std::array<HeaderEntry, 1u << kHeaderIndexBits> header{};
    std::array<NextEntry, 1u << kNextIndexBits> next{};
    std::array<ItemTable, kWordEntryRows> items{};  // by word entry row
};

// The tables, built on first use.
const ObjectCodeTables &ObjectCodes();

// The item table of a word table that is a row of gatIxBitPrefix; none for
// any other table.
inline const ItemTable *ItemTableOf(const ObjectCodeTables &codes, const BitPattern *words) {
    // Below the table the distance wraps round to a large one.
    const uintptr_t distance = reinterpret_cast<uintptr_t>(words) - reinterpret_cast<uintptr_t>(gatIxBitPrefix);
    if (distance >= kWordEntryRows * sizeof(BitPattern) || distance % sizeof(BitPattern) != 0) return nullptr;
    return &codes.items[distance / sizeof(BitPattern)];
}

// The payload bits that follow prefix bits at the top of word: shifted in
// two steps, so that no payload gives 0 with no branch (bits at most 32).
inline uint32_t PayloadAfter(uint64_t word, uint32_t prefix, uint32_t bits) {
    return static_cast<uint32_t>(((word << prefix) >> 1) >> (63 - bits));
}

// The three header fields from bit 0 of cursor, which holds at least 16
// bytes (the fields take at most 77 bits). Fields, answer and cursor as
// DecodeHeaderFields gives them.
inline bool DecodeHeaderFromWords(const ObjectCodeTables &codes, BitCursor &cursor, HeaderFields *fields) {
    uint64_t word = LoadBitWord(cursor, 0);
    const HeaderEntry head = codes.header[word >> (64 - kHeaderIndexBits)];
    if (head.code == kNoEntryCode) {
        cursor.bit = 0;
        fields->code = kNoCode;
        return false;
    }
    fields->code = head.code;
    if (head.prefixBits == 0) {
        cursor.bit = head.typeBits;
        fields->encapsulating = kLastChild;
        return false;
    }
    fields->encapsulating = PayloadAfter(word, head.prefixBits, head.payloadBits);
    // At most 43 bits so far: 8 bytes from the byte they end in lie inside
    // the 16.
    const uint64_t bit = static_cast<uint64_t>(head.prefixBits) + head.payloadBits;
    word = LoadBitWord(cursor, bit >> 3) << (bit & 7);
    const NextEntry tail = codes.next[word >> (64 - kNextIndexBits)];
    if (tail.prefixBits == 0) {
        cursor.bit = bit;
        fields->next = kLastChild;
        return false;
    }
    fields->next = tail.last != 0 ? kLastChild
                                  : static_cast<uint64_t>(PayloadAfter(word, tail.prefixBits, tail.payloadBits)) +
                                        tail.add;
    cursor.bit = bit + tail.prefixBits + tail.payloadBits;
    return true;
}

// One tag stream item from the cursor, which has at least 64 bits left.
// Results and cursor as InfoType gives them.
inline void ReadItemFromWord(const ItemTable &items, BitCursor &cursor, uint32_t *kind, uint32_t *separator,
                             uint32_t *payload) {
    const uint64_t word = LoadBitWord(cursor, cursor.bit >> 3) << (cursor.bit & 7);
    const ItemEntry entry = items[word >> (64 - kItemIndexBits)];
    cursor.bit += entry.prefixBits;
    if (entry.separator == kNoEntryCode) {
        *kind = KT_BITS_END_CODE;
        *separator = KT_BITS_END_CODE;
        *payload = 0;
        return;
    }
    *kind = entry.kind;
    *separator = entry.separator;
    *payload = PayloadAfter(word, entry.prefixBits, entry.payloadBits);
    cursor.bit += entry.payloadBits;
}

}  // namespace kt::store
