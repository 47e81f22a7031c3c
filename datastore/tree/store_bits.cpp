// The prefix-code tables of the tree file, the object-code alphabet, and the
// matching of prefix codes over the kernel's bounded bit reader: fields are
// read most significant bit first and never past the bytes that the
// object's cursor knows of.
#include <array>
#include <cstdint>

#include "datastore/words/store_dictionary.h"
#include "datastore/tree/store_object_codes.h"
#include "datastore/tree/store_tree.h"
#include "kt_store.h"

namespace {

constexpr BitPattern kEnd = {0, KT_BITS_END_LENGTH, 0, KT_BITS_END_CODE};

// The widest prefix of any table row.
constexpr uint32_t kPrefixWindow = 16;

bool IsPrefixEndRow(const BitPattern *row) { return row->dwLength == KT_BITS_END_LENGTH && row->dwCode == KT_BITS_END_CODE; }

}  // namespace

extern "C" KT_API const BitPattern gatNextBits[] = {
    {0x0000, 2, 0, 0},  {0x4000, 2, 0, 1},  {0x8000, 2, 0, 2},  {0xC000, 4, 6, 3},  {0xD000, 4, 14, 4},
    {0xE000, 4, 31, 5}, {0xF000, 6, 0, 6},  {0xFC00, 6, 0, 7},  {0xF800, 6, 3, 8},  kEnd,
};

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

extern "C" KT_API const BitPattern gatIxBitPrefix[] = {
    {0x8000, 1, 9, 0},  {0x0000, 2, 16, 1}, {0x8000, 1, 10, 2}, {0x0000, 2, 17, 3}, {0x8000, 1, 11, 4},
    {0x0000, 2, 18, 5}, {0x7000, 4, 0, 6},  {0x6000, 4, 30, 7}, {0x5000, 4, 0, 8},  kEnd,
};

extern "C" KT_API const uint16_t gawIDFObjTypeCnv[18] = {0xffff, 0, 2, 0, 6, 0, 5, 0, 4, 0, 0, 0, 3, 0, 11, 0, 7, 0};

extern "C" KT_API const char gacObjectCodes[17] = "PROSCBLXIUTNADZE";

namespace kt::store {

namespace {

// The prefix-code tables of this file answered through a direct table: the
// next `bits` bits (the table's longest prefix) index the first row whose
// prefix they begin with. A table met elsewhere, or bytes that end within
// `bits`, take the row-by-row scan, which gives the same row.
constexpr uint32_t kWidestIndexedPrefix = 10;
constexpr uint8_t kNoPrefixRow = 0xff;

// The row that one value of the next bits selects, with its prefix and
// payload widths, so that one word load serves prefix and payload.
struct PrefixEntry {
    uint8_t row = kNoPrefixRow;  // row index; kNoPrefixRow: no row (or one whose payload cannot be read)
    uint8_t length = 0;
    uint8_t payloadBits = 0;
    uint8_t total = 0;  // length + payloadBits: the bits the row passes (four bytes: one load an entry)
};

struct PrefixLookup {
    const BitPattern *table = nullptr;
    const BitPattern *end = nullptr;  // the table's end row
    uint32_t bits = 0;                // 1 to kWidestIndexedPrefix
    std::array<PrefixEntry, 1u << kWidestIndexedPrefix> entries{};
};

// The first row of table matching the left-aligned 16-bit window of which
// held bits are known, or its end row (row-by-row, as the tables are defined).
const BitPattern *ScanPrefixRows(const BitPattern *table, uint32_t window, uint32_t held) {
    const BitPattern *row = table;
    for (; !IsPrefixEndRow(row); ++row) {
        const uint32_t length = row->dwLength;
        if (length == 0 || length > held) continue;
        const uint32_t shift = kPrefixWindow - length;
        if ((window >> shift) == ((row->dwPrefix & 0xffffu) >> shift)) return row;
    }
    return row;
}

// Fills the lookup of table; false when a prefix is wider than the direct
// table allows or the table has too many rows (it is then scanned).
bool BuildPrefixLookup(const BitPattern *table, PrefixLookup &lookup) {
    uint32_t bits = 0;
    uint32_t count = 0;
    const BitPattern *row = table;
    for (; !IsPrefixEndRow(row); ++row, ++count) {
        if (row->dwLength > kPrefixWindow) continue;  // never matches
        if (row->dwLength > bits) bits = row->dwLength;
    }
    if (bits == 0 || bits > kWidestIndexedPrefix || count >= kNoPrefixRow) return false;
    lookup.table = table;
    lookup.end = row;
    lookup.bits = bits;
    for (uint32_t value = 0; value < (1u << bits); ++value) {
        const BitPattern *match = ScanPrefixRows(table, value << (kPrefixWindow - bits), bits);
        // A row whose payload is wider than 32 bits is never read: no match.
        if (IsPrefixEndRow(match) || match->dwPayloadBits > 32) continue;
        lookup.entries[value] = PrefixEntry{static_cast<uint8_t>(match - table), static_cast<uint8_t>(match->dwLength),
                                            static_cast<uint8_t>(match->dwPayloadBits),
                                            static_cast<uint8_t>(match->dwLength + match->dwPayloadBits)};
    }
    return true;
}

// The lookups by table address in an open-addressed table of twice the
// number of tables.
constexpr uint32_t kLookupSlotBits = 6;

uint32_t LookupSlotOf(const BitPattern *table) {
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(table) * 0x9E3779B97F4A7C15ull) >>
                                 (64 - kLookupSlotBits));
}

// The rows of gatIxBitPrefix at which word references may enter it.
constexpr uint32_t kIndexTableRows = 9;
static_assert(kIndexTableRows == kWordEntryRows, "one direct item table per row a word reference may enter at");

struct PrefixLookups {
    std::array<PrefixLookup, 24> lookups{};
    std::array<int8_t, 1u << kLookupSlotBits> slots{};  // lookup index, -1 free
    // The lookups that the object decoders use on every object, found once.
    const PrefixLookup *objectType = nullptr;
    const PrefixLookup *encapsulating = nullptr;
    const PrefixLookup *next = nullptr;
    const PrefixLookup *separator = nullptr;
    std::array<const PrefixLookup *, kIndexTableRows> indexRows{};

    PrefixLookups() {
        slots.fill(-1);
        const BitPattern *tables[] = {gatNextBits,       gatObjBits,        gatOffsEncBits,    gatOffsNextBits,
                                      gatTagBits,        gatTagOffsBits,    gatRangeTypeBits,  gatRangeCountBits,
                                      gatRangeFractBits, gatPoBoxBits,      gatStepBits};
        uint32_t used = 0;
        auto add = [&](const BitPattern *table) {
            if (used == lookups.size() || !BuildPrefixLookup(table, lookups[used])) return;
            uint32_t slot = LookupSlotOf(table);
            while (slots[slot] >= 0) slot = (slot + 1) & ((1u << kLookupSlotBits) - 1);
            slots[slot] = static_cast<int8_t>(used++);
        };
        for (const BitPattern *table : tables) add(table);
        // Word references enter the index prefix table at any of its rows.
        for (const BitPattern *row = gatIxBitPrefix; !IsPrefixEndRow(row); ++row) add(row);
        objectType = Find(gatObjBits);
        encapsulating = Find(gatOffsEncBits);
        next = Find(gatOffsNextBits);
        separator = Find(gatTagBits);
        for (uint32_t row = 0; row < kIndexTableRows; ++row) indexRows[row] = Find(gatIxBitPrefix + row);
    }

    const PrefixLookup *Find(const BitPattern *table) const {
        for (uint32_t slot = LookupSlotOf(table);; slot = (slot + 1) & ((1u << kLookupSlotBits) - 1)) {
            const int8_t index = slots[slot];
            if (index < 0) return nullptr;
            if (lookups[static_cast<uint32_t>(index)].table == table) return &lookups[static_cast<uint32_t>(index)];
        }
    }

    // The lookup of a word table (a row of gatIxBitPrefix), found without
    // hashing; any other table through Find.
    const PrefixLookup *FindWordTable(const BitPattern *table) const {
        const auto at = reinterpret_cast<uintptr_t>(table);
        const auto first = reinterpret_cast<uintptr_t>(gatIxBitPrefix);
        if (at >= first && at < first + kIndexTableRows * sizeof(BitPattern) &&
            (at - first) % sizeof(BitPattern) == 0) {
            return indexRows[(at - first) / sizeof(BitPattern)];
        }
        return Find(table);
    }
};

const PrefixLookups &KnownPrefixLookups() {
    static const PrefixLookups lookups;
    return lookups;
}

// The entry of index (bits wide, left-aligned in a 16-bit window) that
// lookup gives for the prefix at its top; its end row when none matches.
const PrefixEntry &EntryOf(const PrefixLookup &lookup, uint32_t window) {
    return lookup.entries[window >> (kPrefixWindow - lookup.bits)];
}

// The type and encapsulating prefix of each header index: the type's
// entry, then the encapsulating entry of the bits behind it.
//
// A prefix that does not fit the index bits leaves its entries without a
// row, so the direct decoders would call good bytes undecodable: the code
// tables fit today (type 10 + encapsulating 2 of 12 bits; separator 3 +
// word 4 of 7), and the object code tests compare every index of these
// tables with the decoders by code, so a longer prefix fails them at once.
void BuildHeaderEntries(const PrefixLookups &known, ObjectCodeTables &codes) {
    if (known.objectType == nullptr || known.encapsulating == nullptr || known.next == nullptr) return;
    for (uint32_t index = 0; index < codes.header.size(); ++index) {
        const uint32_t window = index << (kPrefixWindow - kHeaderIndexBits);
        const PrefixEntry &type = EntryOf(*known.objectType, window);
        if (type.row == kNoPrefixRow) continue;
        HeaderEntry &entry = codes.header[index];
        entry.code = static_cast<uint8_t>(gatObjBits[type.row].dwCode);
        entry.typeBits = type.total;
        // The encapsulating prefix must lie within the index bits too.
        const uint32_t rest = (window << type.total) & 0xffffu;
        const PrefixEntry &enc = EntryOf(*known.encapsulating, rest);
        if (enc.row == kNoPrefixRow || type.total + known.encapsulating->bits > kHeaderIndexBits) continue;
        entry.prefixBits = static_cast<uint8_t>(type.total + enc.length);
        entry.payloadBits = enc.payloadBits;
    }
    for (uint32_t index = 0; index < codes.next.size(); ++index) {
        const PrefixEntry &next = EntryOf(*known.next, index << (kPrefixWindow - kNextIndexBits));
        if (next.row == kNoPrefixRow) continue;
        const uint32_t code = gatOffsNextBits[next.row].dwCode;
        // Code 1 marks a last child; the others give the payload (none for
        // code 0), plus one for code 2.
        codes.next[index] = NextEntry{next.length, next.payloadBits, static_cast<uint8_t>(code == 2 ? 1 : 0),
                                      static_cast<uint8_t>(code == 1 ? 1 : 0)};
    }
}

// The separator and word prefix of each item index for the words entering
// at row: a skip has no word; a word prefix that matches no row passes the
// separator only.
void BuildItemEntries(const PrefixLookups &known, uint32_t row, ItemTable &items) {
    const PrefixLookup *words = known.indexRows[row];
    if (words == nullptr || known.separator == nullptr) return;
    for (uint32_t index = 0; index < items.size(); ++index) {
        const uint32_t window = index << (kPrefixWindow - kItemIndexBits);
        const PrefixEntry &sep = EntryOf(*known.separator, window);
        if (sep.row == kNoPrefixRow) continue;
        ItemEntry &entry = items[index];
        const uint32_t separator = gatTagBits[sep.row].dwCode;
        entry.prefixBits = sep.total;
        if (separator == kSepSkipTag) {
            entry.separator = static_cast<uint8_t>(separator);
            entry.kind = static_cast<uint8_t>(kKindEmptyWord);
            continue;
        }
        const uint32_t rest = (window << sep.total) & 0xffffu;
        const PrefixEntry &word = EntryOf(*words, rest);
        if (word.row == kNoPrefixRow || sep.total + words->bits > kItemIndexBits) continue;
        entry.separator = static_cast<uint8_t>(separator);
        entry.kind = static_cast<uint8_t>(gatIxBitPrefix[row + word.row].dwCode);
        entry.prefixBits = static_cast<uint8_t>(sep.total + word.length);
        entry.payloadBits = word.payloadBits;
    }
}

ObjectCodeTables BuildObjectCodes() {
    const PrefixLookups &known = KnownPrefixLookups();
    ObjectCodeTables codes;
    BuildHeaderEntries(known, codes);
    for (uint32_t row = 0; row < kWordEntryRows; ++row) BuildItemEntries(known, row, codes.items[row]);
    return codes;
}

}  // namespace

const ObjectCodeTables &ObjectCodes() {
    static const ObjectCodeTables codes = BuildObjectCodes();
    return codes;
}

namespace {

// MatchBitPattern with the table's direct lookup (none: the row scan).
inline const BitPattern *MatchWithLookup(BitCursor &cursor, const BitPattern *table, const PrefixLookup *lookup,
                                         uint32_t *payload) {
    const uint64_t left = BitsLeft(cursor);
    if (lookup != nullptr && left >= lookup->bits) {
        // At least 57 bits from the cursor in one word: prefix (at most 10)
        // and payload (at most 32) both lie in it; bits past the end are 0.
        const uint64_t word = kt::LoadBitWord(cursor, cursor.bit >> 3) << (cursor.bit & 7);
        const PrefixEntry entry = lookup->entries[word >> (64 - lookup->bits)];
        if (entry.row == kNoPrefixRow) return lookup->end;
        if (entry.total > left) return lookup->end;
        cursor.bit += entry.total;
        if (payload != nullptr) *payload = PayloadAfter(word, entry.length, entry.payloadBits);
        return table + entry.row;
    }
    const uint32_t held = left < kPrefixWindow ? static_cast<uint32_t>(left) : kPrefixWindow;
    // The next bits, left-aligned in 16 bits like the rows' prefixes.
    const uint32_t window = held == 0 ? 0 : PeekBits(cursor, held) << (kPrefixWindow - held);
    const BitPattern *row = ScanPrefixRows(table, window, held);
    if (IsPrefixEndRow(row)) return row;
    const uint32_t length = row->dwLength;
    if (row->dwPayloadBits > 32 || length + static_cast<uint64_t>(row->dwPayloadBits) > left) {
        while (!IsPrefixEndRow(row)) ++row;
        return row;
    }
    cursor.bit += length;
    uint32_t value = 0;
    ReadBits(cursor, row->dwPayloadBits, &value);
    if (payload != nullptr) *payload = value;
    return row;
}

}  // namespace

const BitPattern *MatchBitPattern(BitCursor &cursor, const BitPattern *table, uint32_t *payload) {
    return MatchWithLookup(cursor, table, KnownPrefixLookups().Find(table), payload);
}

uint32_t DecodeObjectType(BitCursor &cursor) {
    cursor.bit = 0;
    return MatchWithLookup(cursor, gatObjBits, KnownPrefixLookups().objectType, nullptr)->dwCode;
}

uint64_t DecodeEncapsulating(BitCursor &cursor) {
    uint32_t payload = 0;
    if (MatchWithLookup(cursor, gatOffsEncBits, KnownPrefixLookups().encapsulating, &payload)->dwCode ==
        KT_BITS_END_CODE) {
        return kLastChild;
    }
    return payload;
}

namespace {

// The next offset that a row code of gatOffsNextBits and its payload stand for.
uint64_t BitsNextOffset(uint32_t code, uint32_t payload) {
    switch (code) {
        case 0:
            return 0;
        case 2:
            return static_cast<uint64_t>(payload) + 1;
        case 3:
        case 4:
            return payload;
        default:  // code 1 (last child) and no match
            return kLastChild;
    }
}

}  // namespace

uint64_t DecodeNext(BitCursor &cursor) {
    uint32_t payload = 0;
    const uint32_t code = MatchWithLookup(cursor, gatOffsNextBits, KnownPrefixLookups().next, &payload)->dwCode;
    return BitsNextOffset(code, payload);
}

bool DecodeHeaderFields(BitCursor &cursor, HeaderFields *fields) {
    // The three fields take at most 10 + 33 + 34 bits. From 16 bytes on,
    // none can run past the bytes: two word loads (the first at byte 0, the
    // second at the next field's byte, both 8 bytes inside) hold them.
    if (cursor.size >= 16) return DecodeHeaderFromWords(ObjectCodes(), cursor, fields);
    fields->code = DecodeObjectType(cursor);
    if (fields->code == kNoCode) return false;
    fields->encapsulating = DecodeEncapsulating(cursor);
    if (fields->encapsulating == kLastChild) return false;
    const uint64_t before = cursor.bit;
    fields->next = DecodeNext(cursor);
    return cursor.bit != before;
}

namespace {

// InfoType near the end of the bytes, or for a table without a direct
// lookup: each code through its own bounded match.
[[gnu::noinline]] void InfoTypeBounded(BitCursor &cursor, const BitPattern *indexTable, const PrefixLookup *words,
                                       const PrefixLookup *separators, uint32_t *kind, uint32_t *separator,
                                       uint32_t *payload) {
    *separator = MatchWithLookup(cursor, gatTagBits, separators, nullptr)->dwCode;
    if (*separator == kNoCode) {
        *kind = kNoCode;
        return;
    }
    if (*separator == kSepSkipTag) {
        *kind = kKindEmptyWord;
        return;
    }
    *kind = MatchWithLookup(cursor, indexTable, words, payload)->dwCode;
    if (*kind == kNoCode) *separator = kNoCode;
}

}  // namespace

void InfoType(BitCursor &cursor, const BitPattern *indexTable, uint32_t *kind, uint32_t *separator,
              uint32_t *payload) {
    // With 64 bits or more ahead, one word holds the separator (at most 3
    // bits), the word's prefix (at most 4) and its payload (at most 32):
    // one look-up gives both codes, with no bound to check on the way.
    const ItemTable *items = ItemTableOf(ObjectCodes(), indexTable);
    if (items != nullptr && BitsLeft(cursor) >= 64) {
        ReadItemFromWord(*items, cursor, kind, separator, payload);
        return;
    }
    const PrefixLookups &known = KnownPrefixLookups();
    *payload = 0;
    InfoTypeBounded(cursor, indexTable, known.FindWordTable(indexTable), known.separator, kind, separator, payload);
}

}  // namespace kt::store
