// Word rules of a country: the filter blocks that recognise and normalise
// words of the input, the postcode spotting templates, the abbreviation
// list, the special abbreviation tables and rules, and the AFNOR commune
// short forms; their loaders and the freeing of the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/push/cdf_push.h"
#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"

struct CountryData;

namespace kt::cdf {

// Position flags of a filter record (the letters of a filter line) and of an
// abbreviation record.
constexpr uint64_t kWordFlagStart = 0x01;     // S
constexpr uint64_t kWordFlagBetween = 0x02;   // P (filters only)
constexpr uint64_t kWordFlagEnd = 0x04;       // E
constexpr uint64_t kWordFlagAfterBlank = 0x08;  // T
constexpr uint64_t kWordFlagSuffix = 0x10;    // D
constexpr uint64_t kWordFlagMiddle = 0x20;    // M (filters: only after S in the same field)
constexpr uint64_t kWordFlagWhole = 0x40;     // X (abbreviations only)

constexpr size_t kWordTextSize = 64;          // at most 63 characters

// One filter record (152 bytes), declared in the public header because the
// verification client reads the blocks in place.
using FilterRecord = ::KTCDFFilterRecord;
static_assert(sizeof(FilterRecord) == 152);
static_assert(offsetof(FilterRecord, sWord) == 64 && offsetof(FilterRecord, dwObject) == 128 &&
              offsetof(FilterRecord, dwItemMask) == 136 && offsetof(FilterRecord, qwFlags) == 144);

// The three filter blocks of a handle.
enum FilterBlockKind : uint32_t {
    kFiltersCertified = 0,     // Filters
    kFiltersNonCertified = 1,  // NonCertFilters
    kFiltersSearch = 2,        // SearchFilters
    kFilterBlockCount = 3,
};

// Records sorted by decreasing length of their word; records of equal
// length keep their file order.
struct FilterBlock {
    uint64_t qwCount;
    uint64_t qwCapacity;
    FilterRecord *ptRecords;
};

// One abbreviation record (152 bytes) of a sorted abbreviation list.
struct AbbreviationRecord {
    char sText[kWordTextSize];          // the text to look for
    char sAbbreviation[kWordTextSize];
    uint32_t dwObject;
    uint32_t dwLevel;                   // KT_CDF_NONE: any level
    uint32_t dwItem;                    // KT_CDF_NONE: any item
    uint32_t dwSubItem;                 // KT_CDF_NONE: any sub-item
    uint64_t qwFlags;                   // kWordFlag... (D, E, M, S, T, X)
};
static_assert(sizeof(AbbreviationRecord) == 152);

constexpr uint32_t kSpecialAbbrevMax = 10;   // actions per table, rules, actions of one kind per rule
constexpr size_t kSpecialActionCodeSize = 8; // at most 7 characters

// An action of a special abbreviation table: its code (compared without
// regard to case) and its word texts.
struct SpecialAbbrevAction {
    char sCode[kSpecialActionCodeSize];
    HLIST hWords;                       // unsorted strings
};

// A special abbreviation rule: its text, its compiled condition, its
// six-character number and the actions it names from table 0 and table 1.
struct SpecialAbbrevRule {
    char sText[kWordTextSize];
    CompiledRule tCondition;
    int64_t iNumber;
    SpecialAbbrevAction *aptActions[2][kSpecialAbbrevMax];
    uint32_t adwActionCount[2];
};

struct SpecialAbbreviations {
    SpecialAbbrevAction atTables[2][kSpecialAbbrevMax];  // SpecialAbbrevs, SpecialAbbrevs2
    uint32_t adwTableCount[2];
    SpecialAbbrevRule atRules[kSpecialAbbrevMax];
    uint32_t dwRuleCount;
};

constexpr size_t kCommuneNameSize = 33;    // at most 32 characters
constexpr size_t kCommuneShortSize = 27;   // at most 26 characters

// An AFNOR commune record (60 bytes).
struct AfnorCommune {
    char sName[kCommuneNameSize];
    char sShortForm[kCommuneShortSize];
};
static_assert(sizeof(AfnorCommune) == 60);

// The block's part of the CountryData record (zeroed at creation).
struct WordBlock {
    FilterBlock atFilters[kFilterBlockCount];
    HLIST hPostcodeTemplates;           // SpotPostcode; null without the key
    HLIST hAbbreviations;               // AbbreviationRecord; null without the key
    SpecialAbbreviations tSpecial;
    AfnorCommune *ptCommunes;
    uint32_t dwCommuneCount;
};

// The position flag letters D, E, M, S, T and X (any case) into *flags;
// false for any other character.
bool ReadWordFlags(const char *letters, uint64_t *flags);

// The loaders below read the handle's CDF keys (an explicit, non-empty
// section reads that section of the environment instead); each returns 0
// or the status of its first failure, signalled at level 1.

// Abbreviations (lookup flags 0, lines of at most 127 characters): when the
// key is present and not empty, *list becomes a sorted list of
// AbbreviationRecord, one per line "specifier,flags,text,abbreviation";
// lines with fewer than four fields, no valid object or a flag letter other
// than D, E, M, S, T, X are skipped. Without the key *list stays null.
// -1001 "Failed to create abbreviation list", or a list's status.
StatusCode AbbrevCreateList(CountryData *cd, HLIST *list, HINI cdf, const char *section);

// SpecialAbbrevs and SpecialAbbrevs2 (action tables) and the rules
// SpecialAbbreviationRules / SpecialAbbreviationRule%d. -3701 for a table
// line without a comma, an eleventh action in a table, more than ten rules,
// a rule that does not compile, lacks its six-character number or the
// fields after it, or names more than ten actions of one kind; -1001 when
// a list cannot be created. On failure the whole block is freed.
StatusCode SpecialAbbrevCreateList(CountryData *cd, HINI cdf, const char *section);

// Frees the special abbreviation tables and rules and sets their counts to
// 0. Returns 0.
StatusCode DeleteSpecialAbbreviations(CountryData *cd);

// Afnor32Communes: one "name,short form" per line. -3711 "CDF: Reading
// 32-character commune mappings list" for a line without a comma (or when
// the key's lines change between counting and reading); -1001 when the
// table cannot be allocated. On failure the table is freed and cleared.
StatusCode Afnor32CommuneCreateList(CountryData *cd, HINI cdf, const char *section);

// UpdateFilters, then Filters (with the update list), NonCertFilters and
// SearchFilters into their blocks; the first failure ends the load.
StatusCode LoadFilters(CountryData *cd, HINI cdf, const char *section);

// Loads the lines of one filter key into the certified block (certified 1),
// the search block (search 1) or the non-certified block, applying the
// update list (sorted "old:new" strings, or null) to certified lines.
// -3705 "Invalid filter list element", -3706 "Invalid abbreviation syntax",
// -1001 "Couldn't re-allocate filter block" or "Updated filters list lock".
StatusCode AddFilters(CountryData *cd, int certified, int search, HLIST updates, HINI cdf, const char *section,
                      const char *key);

// SpotPostcode: one template per line. -1001 "Couldn't allocate postcode
// list", or the list's status.
StatusCode SpotPostcode(CountryData *cd, HINI cdf, const char *section);

// Frees everything of the word block (filters, templates, abbreviations,
// special abbreviations, communes) and leaves it zeroed.
void DeleteWordBlock(CountryData *cd);

}  // namespace kt::cdf
