// The texts of the dictionary words that one store instance read last, so
// that the words which recur from object to object (street kinds, common
// names, premise numbers) are assembled from the dictionary's records once.
#pragma once

#include <cstdint>
#include <cstring>

namespace kt::store {

struct MutTable;

// 4,096 entries of 32 bytes: the words of a few thousand places and streets
// stay within a core's own cache.
constexpr uint32_t kWordCacheSlotBits = 12;
constexpr uint32_t kWordCacheEntries = 1u << kWordCacheSlotBits;
constexpr uint32_t kCachedWordLength = 17;   // longer words are read each time

// One word as ReadDict gives it with room for any word: its table, index
// kind and word number, its length and text with the terminator.
struct CachedWord {
    const MutTable *ptTable;  // none: the entry is free
    uint32_t dwPayload;
    uint8_t byKind;
    uint8_t byLength;
    char sText[kCachedWordLength + 1];
};

// Entries are keyed by the table's address: they hold only while the
// tables they name live, so the instance forgets them whenever it drops a
// table (its additional data sets) and a later table could take the address.
struct WordCache {
    CachedWord atEntry[kWordCacheEntries] = {};

    static uint32_t SlotOf(uint32_t payload, uint32_t kind) {
        return ((payload ^ (kind << 24)) * 0x9E3779B1u) >> (32 - kWordCacheSlotBits);
    }

    // The entry holding the word; none.
    const CachedWord *Find(const MutTable *table, uint32_t kind, uint32_t payload) const {
        const CachedWord &entry = atEntry[SlotOf(payload, kind)];
        if (entry.ptTable != table || entry.dwPayload != payload || entry.byKind != kind) return nullptr;
        return &entry;
    }

    // Keeps the word text (length bytes, then its terminator) when it is
    // short enough, replacing the word that held its slot.
    void Keep(const MutTable *table, uint32_t kind, uint32_t payload, const char *text, uint64_t length) {
        if (length > kCachedWordLength || kind > UINT8_MAX) return;
        CachedWord &entry = atEntry[SlotOf(payload, kind)];
        entry.ptTable = table;
        entry.dwPayload = payload;
        entry.byKind = static_cast<uint8_t>(kind);
        entry.byLength = static_cast<uint8_t>(length);
        std::memcpy(entry.sText, text, length + 1);
    }

    void Forget() {
        for (CachedWord &entry : atEntry) entry.ptTable = nullptr;
    }
};

}  // namespace kt::store
