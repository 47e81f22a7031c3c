// Reader of the locale data file over bytes in memory: the header, the
// language, country and locale tables, and one locale's collation block.
// Nothing here touches a file; every count and index is checked against the
// bytes given before it sizes an allocation or picks a row.
#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/strings/kt_bytes.h"
#include "kernel/locale/kt_locale_internal.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::locale {
namespace {

// Copies a fixed field up to its first NUL, at most size - 1 characters.
void CopyField(char *out, size_t size, std::span<const uint8_t> field) {
    size_t n = 0;
    // The field need not contain a NUL: the test of n + 1 against size keeps room for the
    // terminator, so a full 30-byte country name keeps its first 19 characters.
    while (n < field.size() && n + 1 < size && field[n] != 0) {
        out[n] = static_cast<char>(field[n]);
        ++n;
    }
    out[n] = '\0';
}

bool MagicMatches(ByteReader &reader) {
    std::span<const uint8_t> magic = reader.GetBytes(sizeof kMagic);
    // The size is tested first because the reader may give fewer bytes than asked for. The
    // comparison covers all nine bytes, the closing NUL included, and leaves the reader just
    // behind them.
    return magic.size() == sizeof kMagic && std::memcmp(magic.data(), kMagic, sizeof kMagic) == 0;
}

// Bytes of the tables block and the offsets of its parts (aligned for their types).
struct TablesLayout {
    // Offsets in bytes from the start of the block, which begins with the LocaleTables itself.
    size_t languages, countries, locales, total;
};

// Languages and countries hold only characters and can follow each other without padding; the
// records hold integers, so their offset is rounded up. With a 32-byte LocaleTables, one 27-byte
// language and one 7-byte country end at 66, and an alignment of 4 moves the records to 68.
TablesLayout LayoutTables(const FileCounts &counts) {
    TablesLayout layout{};
    layout.languages = sizeof(LocaleTables);
    layout.countries = layout.languages + counts.languages * sizeof(LocaleLanguage);
    layout.locales = layout.countries + counts.countries * sizeof(LocaleCountry);
    layout.locales = (layout.locales + alignof(LocaleRecord) - 1) & ~(alignof(LocaleRecord) - 1);
    // One record more than the file has, for the end record.
    layout.total = layout.locales + (counts.locales + size_t{1}) * sizeof(LocaleRecord);
    return layout;
}

struct CollationLayout {
    size_t sequences, weights, total;
};

// No rounding is needed here: the table and the sequences both contain pointers, so their sizes
// are multiples of an alignment that also suits the 32-bit weights.
CollationLayout LayoutCollation(const CollationCounts &counts) {
    CollationLayout layout{};
    layout.sequences = sizeof(CollationTable);
    layout.weights = layout.sequences + (counts.sequences + size_t{1}) * sizeof(CollationSequence);
    // levels is widened before it is multiplied, since two 16-bit counts would multiply as int and
    // 65535 * 65535 does not fit.
    layout.total = layout.weights + size_t{counts.levels} * counts.rows * sizeof(uint32_t);
    return layout;
}

}  // namespace

StatusCode CorruptLocaleData(const char *name, const char *what, uint64_t offset) {
    char detail[400];
    // A long name is cut to the buffer, in which case the reason and offset at the end may be lost
    // from the detail.
    std::snprintf(detail, sizeof detail, "%s: %s at offset %llu", name != nullptr ? name : "", what,
                  static_cast<unsigned long long>(offset));
    return kt::DataCorruptSignal(KT_ERR_LOCALE_FILE_BAD, detail, 1);
}

StatusCode ParseFileHeader(std::span<const uint8_t> bytes, const char *name, FileCounts &counts) {
    ByteReader reader(bytes);
    // The size is checked before any count is read, so the reads below stay inside the 24 bytes.
    if (bytes.size() < kFileHeaderSize) return CorruptLocaleData(name, "header cut short", bytes.size());
    if (!MagicMatches(reader)) return CorruptLocaleData(name, "wrong magic", 0);
    // Nine bytes of magic and five reserved ones put the counts at offsets 14, 16 and 18.
    reader.Skip(5);
    counts.languages = reader.GetU16();
    counts.countries = reader.GetU16();
    counts.locales = reader.GetU16();
    return KT_OK;
}

// Computed in 64 bits from the counts alone. Two languages, three countries and four locales give
// 24 + 56 + 15 + 152 = 247 bytes.
uint64_t TablesSize(const FileCounts &counts) {
    return kFileHeaderSize + uint64_t{counts.languages} * kLanguageSize + uint64_t{counts.countries} * kCountrySize +
           uint64_t{counts.locales} * kLocaleRecordSize;
}

StatusCode ParseLocaleTables(std::span<const uint8_t> bytes, const char *name, LocaleTables **out) {
    *out = nullptr;
    FileCounts counts{};
    StatusCode status = ParseFileHeader(bytes, name, counts);
    if (status != KT_OK) return status;
    // The counts must be backed by bytes actually present before they size the allocation; extra
    // bytes behind the tables are accepted.
    if (bytes.size() < TablesSize(counts)) return CorruptLocaleData(name, "tables cut short", bytes.size());

    const TablesLayout layout = LayoutTables(counts);
    auto *block = static_cast<uint8_t *>(_AllocFixed(KT_ALLOC_ZERO, layout.total));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, name, 1);
    // The table sits at the very start of the block, so freeing its pointer releases all the parts
    // with it.
    auto *tables = new (block) LocaleTables{};
    tables->languages = reinterpret_cast<LocaleLanguage *>(block + layout.languages);
    tables->countries = reinterpret_cast<LocaleCountry *>(block + layout.countries);
    tables->locales = reinterpret_cast<LocaleRecord *>(block + layout.locales);
    tables->languageCount = counts.languages;
    tables->countryCount = counts.countries;
    tables->localeCount = counts.locales;

    ByteReader reader(bytes);
    // ParseFileHeader used a reader of its own; this one starts behind the header, reserved bytes
    // included.
    reader.Seek(kFileHeaderSize);
    for (uint16_t i = 0; i < counts.languages; ++i) {
        LocaleLanguage &language = *new (&tables->languages[i]) LocaleLanguage{};
        CopyField(language.code2, sizeof language.code2, reader.GetBytes(2));
        CopyField(language.code3, sizeof language.code3, reader.GetBytes(3));
        // Reserved bytes; with them an entry takes 2 + 3 + 3 + 20 = 28 bytes, as kLanguageSize
        // says.
        reader.Skip(3);
        CopyField(language.name, sizeof language.name, reader.GetBytes(kLanguageNameField));
    }
    for (uint16_t i = 0; i < counts.countries; ++i) {
        LocaleCountry &country = *new (&tables->countries[i]) LocaleCountry{};
        CopyField(country.code2, sizeof country.code2, reader.GetBytes(2));
        CopyField(country.code3, sizeof country.code3, reader.GetBytes(3));
    }
    for (uint16_t i = 0; i < counts.locales; ++i) {
        // Kept so that a bad record is reported where it begins, not where reading stopped.
        const size_t at = reader.Position();
        LocaleRecord &record = *new (&tables->locales[i]) LocaleRecord{};
        record.language = reader.GetU16();
        record.country = reader.GetU16();
        record.collationOffset = reader.GetU32();
        CopyField(record.countryName, sizeof record.countryName, reader.GetBytes(kCountryNameField));
        // The lookups index the languages and countries with these values without checking again.
        // *out is still NULL when the block is freed here.
        if (record.language >= counts.languages || record.country >= counts.countries) {
            FreeLocaleTables(tables);
            return CorruptLocaleData(name, "locale names no language or country", at);
        }
    }
    LocaleRecord &end = *new (&tables->locales[counts.locales]) LocaleRecord{};
    end.language = kNoIndex;
    end.country = kNoIndex;
    if (!reader.Ok()) {  // cannot happen after the size check; kept as the reader's verdict
        FreeLocaleTables(tables);
        return CorruptLocaleData(name, "tables cut short", reader.Position());
    }
    *out = tables;
    return KT_OK;
}

void FreeLocaleTables(LocaleTables *tables) { KTFreeFixed(tables); }

// Leaves out the two masks, which do not affect the block's size; ParseCollation reads them later.
StatusCode ParseCollationHeader(std::span<const uint8_t> block, const char *name, CollationCounts &counts) {
    ByteReader reader(block);
    if (block.size() < kCollationHeaderSize) return CorruptLocaleData(name, "collation header cut short", block.size());
    if (!MagicMatches(reader)) return CorruptLocaleData(name, "wrong collation magic", 0);
    // Nine bytes of magic and one reserved byte put levels at 10, rows at 12, the masks at 14 and
    // 16, and sequences at 18.
    reader.Skip(1);
    counts.levels = reader.GetU16();
    counts.rows = reader.GetU16();
    reader.Skip(4);  // the masks, read with the table
    counts.sequences = reader.GetU16();
    return KT_OK;
}

// Size in the file, where a weight takes two bytes, not the four it takes in memory. Four levels,
// ten rows and two sequences give 20 + 80 + 1536 + 24 = 1660.
uint64_t CollationSize(const CollationCounts &counts) {
    return kCollationHeaderSize + 2 * uint64_t{counts.levels} * counts.rows + 256 * kByteEntrySize +
           uint64_t{counts.sequences} * kSequenceSize;
}

StatusCode ParseCollation(std::span<const uint8_t> block, const char *name, CollationTable **out) {
    *out = nullptr;
    CollationCounts counts{};
    StatusCode status = ParseCollationHeader(block, name, counts);
    if (status != KT_OK) return status;
    if (block.size() < CollationSize(counts)) return CorruptLocaleData(name, "collation cut short", block.size());

    const CollationLayout layout = LayoutCollation(counts);
    auto *memory = static_cast<uint8_t *>(_AllocFixed(KT_ALLOC_ZERO, layout.total));
    if (memory == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, name, 1);
    auto *table = new (memory) CollationTable{};
    table->sequences = reinterpret_cast<CollationSequence *>(memory + layout.sequences);
    table->weights = reinterpret_cast<uint32_t *>(memory + layout.weights);
    table->levels = counts.levels;
    table->rowCount = counts.rows;
    table->sequenceCount = counts.sequences;
    // These levels are fixed by constants and not read from the block.
    table->levelFlag2 = kLevelFlag2;
    table->levelFlag1 = kLevelFlag1;

    ByteReader reader(block);
    // Back to the two masks that ParseCollationHeader passed over.
    reader.Seek(14);
    table->backwardMask = reader.GetU16();
    table->countedMask = reader.GetU16();
    reader.Seek(kCollationHeaderSize);
    const size_t weightCount = size_t{counts.levels} * counts.rows;
    // Weights are stored row after row, so row r begins at r * levels, and adding levels to a row
    // pointer reaches the next row.
    for (size_t i = 0; i < weightCount; ++i) table->weights[i] = reader.GetU16();

    // The first fault is only noted, so that one place below frees the table and reports it.
    const char *fault = nullptr;
    size_t faultAt = 0;
    for (CollationByte &entry : table->bytes) {
        const size_t at = reader.Position();
        entry.identity = reader.GetU16();
        entry.ignoreMask = reader.GetU16();
        const uint16_t row = reader.GetU16();
        // A block without rows fails at its first entry, since each of the 256 bytes must have a
        // row.
        if (row >= counts.rows) {
            fault = "byte entry names no weight row";
            faultAt = at;
            break;
        }
        // A pointer replaces the index, so comparing needs no multiplication: with four levels,
        // row 3 starts at weight 12.
        entry.row = table->weights + size_t{row} * counts.levels;
    }
    // A fault among the byte entries skips this loop, and a fault in a sequence ends it.
    for (uint16_t i = 0; fault == nullptr && i < counts.sequences; ++i) {
        const size_t at = reader.Position();
        CollationSequence &sequence = *new (&table->sequences[i]) CollationSequence{};
        sequence.identity = reader.GetU16();
        // All four bytes are consumed, but at most three characters are kept, so the length is 1
        // to 3 for a valid sequence.
        CopyField(sequence.text, sizeof sequence.text, reader.GetBytes(kSequenceTextMax + 1));
        sequence.length = static_cast<uint8_t>(std::strlen(sequence.text));
        sequence.ignoreMask = reader.GetU16();
        sequence.rowCount = reader.GetU16();
        const uint16_t first = reader.GetU16();
        // An empty text would look like the end of the table to ElementAt and hide the sequences
        // behind it.
        if (sequence.length == 0) {
            fault = "sequence with an empty text";
        } else if (sequence.rowCount == 0 || uint32_t{first} + sequence.rowCount > counts.rows) {
            // A count of 0 would wrap when NextWeight counts it down. The sum is taken in 32 bits
            // so that first 65535 with one row gives 65536 and is refused, where 16 bits would
            // give 0.
            fault = "sequence rows outside the weight rows";
        } else {
            sequence.firstRow = table->weights + size_t{first} * counts.levels;
            continue;
        }
        // Reached only with a fault, since a good sequence has continued above.
        faultAt = at;
    }
    if (fault == nullptr && !reader.Ok()) {  // cannot happen after the size check
        fault = "collation cut short";
        faultAt = reader.Position();
    }
    if (fault != nullptr) {
        FreeCollation(table);
        return CorruptLocaleData(name, fault, faultAt);
    }
    new (&table->sequences[counts.sequences]) CollationSequence{};  // the empty text that ends the table
    *out = table;
    return KT_OK;
}

// Sequences and weights lie in the table's own block, so pointers to its rows end with it.
void FreeCollation(CollationTable *table) { KTFreeFixed(table); }

}  // namespace kt::locale
