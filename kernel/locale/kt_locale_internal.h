// Kernel-private parts of the locales: the in-memory locale tables and
// collation tables, the list entries shared by Locales, the pure reader of
// the locale data file, the file access beneath it and the lookup by code.
//
// Locale data file (little-endian):
//   header, 24 bytes: "Locale\r\n" NUL (9), reserved (5), u16 languages,
//     u16 countries, u16 locales, reserved (4)
//   languages, 28 bytes each: code2 (2), code3 (3), reserved (3), name (20)
//   countries, 5 bytes each: code2 (2), code3 (3)
//   locales, 38 bytes each: u16 language index, u16 country index,
//     u32 collation block offset, country name (30)
// Collation block at a locale's offset:
//   header, 20 bytes: "Locale\r\n" NUL (9), reserved (1), u16 levels L,
//     u16 weight rows R, u16 backward mask, u16 counted mask, u16 sequences S
//   R rows of L u16 weights
//   256 byte entries: u16 identity, u16 ignore mask, u16 row index
//   S sequences: u16 identity, text (4, NUL-padded), u16 ignore mask,
//     u16 row count, u16 first row index
//
// Depends on the kernel's allocator, strings, settings, locks and file layer
// only.
#ifndef KT_LOCALE_INTERNAL_H
#define KT_LOCALE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "kt_file_name.h"
#include "kt_locale.h"
#include "kt_memory.h"

namespace kt::locale {

inline constexpr uint8_t kMagic[9] = {'L', 'o', 'c', 'a', 'l', 'e', '\r', '\n', '\0'};
constexpr size_t kFileHeaderSize = 24;
constexpr size_t kLanguageSize = 28;
constexpr size_t kCountrySize = 5;
constexpr size_t kLocaleRecordSize = 38;
constexpr size_t kCollationHeaderSize = 20;
constexpr size_t kByteEntrySize = 6;
constexpr size_t kSequenceSize = 12;
constexpr size_t kLanguageNameField = 20;
constexpr size_t kCountryNameField = 30;
constexpr size_t kCountryNameMax = 19;   // characters kept of a country name
constexpr size_t kSequenceTextMax = 3;   // characters of a sequence text
constexpr size_t kCodeMax = 7;           // characters of a locale code
constexpr uint16_t kNoIndex = 0xFFFF;    // indexes of the locale table's end record
constexpr uint16_t kLevelFlag2 = 1;      // left out by KT_LOCALE_CMP_NO_LEVEL1
constexpr uint16_t kLevelFlag1 = 2;      // left out by KT_LOCALE_CMP_IGNORE_CASE

// Kinds of a LocaleTable entry.
constexpr uint32_t kKindLanguage = 0x1;
constexpr uint32_t kKindCollation = 0x2;

struct LocaleLanguage {
    char code2[3];
    char code3[4];
    char name[kLanguageNameField];  // at most 19 characters
};

struct LocaleCountry {
    char code2[3];
    char code3[4];
};

struct LocaleRecord {
    uint16_t language;               // index into the languages (kNoIndex: end record)
    uint16_t country;                // index into the countries
    char countryName[kCountryNameMax + 1];
    uint32_t collationOffset;
};

// The three tables of the file, one allocation; the locale table is
// followed by an end record whose indexes are kNoIndex.
struct LocaleTables {
    LocaleLanguage *languages;
    LocaleCountry *countries;
    LocaleRecord *locales;
    uint16_t languageCount;
    uint16_t countryCount;
    uint16_t localeCount;
};

struct CollationByte {
    uint16_t identity;
    uint16_t ignoreMask;   // bit n: ignored at level n
    const uint32_t *row;   // its L weights
};

struct CollationSequence {
    uint16_t identity;
    uint8_t length;        // 1-3; 0 ends the sequence table
    char text[kSequenceTextMax + 1];
    uint16_t ignoreMask;
    uint16_t rowCount;     // at least 1
    const uint32_t *firstRow;
};

// One locale's collation, one allocation: the table, its sequences (ended
// by an empty text) and its weights widened to 32 bits.
struct CollationTable {
    uint16_t backwardMask;
    uint16_t countedMask;
    uint16_t levels;
    uint16_t levelFlag2;   // the level that KT_LOCALE_CMP_NO_LEVEL1 leaves out
    uint16_t levelFlag1;   // the level that KT_LOCALE_CMP_IGNORE_CASE leaves out
    uint16_t sequenceCount;
    uint32_t rowCount;
    CollationByte bytes[256];
    CollationSequence *sequences;
    uint32_t *weights;
};

// ---- Pure reader over bytes in memory ---------------------------------------
// name is the file name used as the detail of a signalled status. Every
// status of a corrupt input passes through CorruptLocaleData.

struct FileCounts {
    uint16_t languages;
    uint16_t countries;
    uint16_t locales;
};

struct CollationCounts {
    uint16_t levels;
    uint16_t rows;
    uint16_t sequences;
};

// Signals KT_ERR_LOCALE_FILE_BAD with the file name, what was wrong and where
// (offset from the start of the view that was read), and gives it.
StatusCode CorruptLocaleData(const char *name, const char *what, uint64_t offset);

// The header's magic and counts: 0 or KT_ERR_LOCALE_FILE_BAD.
StatusCode ParseFileHeader(std::span<const uint8_t> bytes, const char *name, FileCounts &counts);
// Bytes from the start of the file to the end of the locale table.
uint64_t TablesSize(const FileCounts &counts);
// The three tables from the file's first bytes: 0 and a new block in *out
// (freed by FreeLocaleTables), or KT_ERR_LOCALE_FILE_BAD / KT_ERR_NO_MEMORY
// (signalled) with *out NULL. A locale whose language or country index lies
// outside its table makes the file corrupt.
StatusCode ParseLocaleTables(std::span<const uint8_t> bytes, const char *name, LocaleTables **out);
void FreeLocaleTables(LocaleTables *tables);

// A collation block's magic and counts, from the block's first bytes.
StatusCode ParseCollationHeader(std::span<const uint8_t> block, const char *name, CollationCounts &counts);
// Bytes of the whole collation block.
uint64_t CollationSize(const CollationCounts &counts);
// One collation block (the view starts at the block): 0 and a new table in
// *out (freed by FreeCollation), or KT_ERR_LOCALE_FILE_BAD / KT_ERR_NO_MEMORY
// (signalled) with *out NULL. Row indexes must lie within the rows, and a
// sequence needs a text of at least one character and at least one row.
StatusCode ParseCollation(std::span<const uint8_t> block, const char *name, CollationTable **out);
void FreeCollation(CollationTable *table);

// ---- File access --------------------------------------------------------------

// Bytes from the allocator, freed with the owner.
class FixedBytes {
public:
    FixedBytes() = default;
    ~FixedBytes() { KTFreeFixed(data_); }
    FixedBytes(const FixedBytes &) = delete;
    FixedBytes &operator=(const FixedBytes &) = delete;
    // Replaces the contents with size bytes; false without memory.
    bool Allocate(size_t size) {
        KTFreeFixed(data_);
        data_ = static_cast<uint8_t *>(_AllocFixed(0, size == 0 ? 1 : size));
        size_ = data_ != nullptr ? size : 0;
        return data_ != nullptr;
    }
    uint8_t *data() { return data_; }
    std::span<const uint8_t> view() const { return {data_, size_}; }

private:
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// The locale data file ("ktlcl" with extension "dat" in the program
// directory), open for reading while the object lives.
class LocaleFile {
public:
    LocaleFile() = default;
    ~LocaleFile();
    LocaleFile(const LocaleFile &) = delete;
    LocaleFile &operator=(const LocaleFile &) = delete;
    // 0, or KT_ERR_LOCALE_FILE_OPEN signalled at level 0 with the name.
    StatusCode Open();
    // Reads at most maxLength bytes from offset into out; fewer when the
    // file ends first (none when it ends before offset). 0, or
    // KT_ERR_READ_SEEK or KT_ERR_NO_MEMORY (signalled).
    StatusCode Read(uint64_t offset, uint64_t maxLength, FixedBytes &out);
    const char *Name() const { return name_; }

private:
    char name_[KT_PATH_SIZE] = {};
    int handle_ = -1;
};

// The tables of the locale data file, read and parsed.
StatusCode LoadLocaleTables(LocaleTables **out);
// The collation block of a locale, read and parsed.
StatusCode LoadCollation(const LocaleRecord &record, CollationTable **out);

// ---- Lookup by code (each takes ghLocaleLock; records live until LocaleShutdown)

// The loaded tables, loading them on first use: 0, or the status of loading
// with *out NULL.
StatusCode AcquireTables(const LocaleTables **out);
// The loaded tables or NULL, without loading.
const LocaleTables *LoadedTables();
// The locale code that a three-digit language number stands for, or code.
const char *LanguageNumberCode(const char *code);
// 1 when code names this locale of the tables.
bool MatchLocaleCode(const LocaleTables &tables, const LocaleRecord &record, const char *code);
// The first locale that code names: 0 with *out the record or NULL when none
// matches, or the status of loading the tables.
StatusCode FindLocale(const char *code, const LocaleRecord **out);

}  // namespace kt::locale

// An entry of the process-wide list: every loaded collation has exactly one.
struct LocaleTable {
    LocaleTable *ptNext;
    uint32_t dwKinds;                             // kKindLanguage, kKindCollation
    const kt::locale::LocaleRecord *ptLocale;     // NULL for the locale "C"
    kt::locale::CollationTable *ptCollation;      // NULL: plain comparison
};

#endif
