// The address model of the country: the levels of each object with their
// items and sub-items, the Overlay and suppression sets, the PO box names,
// the global element list and the element constraints (the per-variation
// blocks live in Variation, their records in cdf_order.h), with the loaders
// that fill them from the country data and the generic model.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_list.h"

struct CountryData;
struct OverlaySetInfo;

namespace kt::cdf {

// Objects 0 to 14 have a level count; 0 to 13 carry levels.
constexpr uint32_t kLevelCountSlots = 15;
constexpr uint32_t kLevelObjects = 14;
constexpr uint32_t kOverlayObject = 13;
constexpr uint32_t kCountryObject = 7;
constexpr uint32_t kStreetObject = 3;

// Item attributes.
constexpr uint64_t kItemStar = 0x10;           // '*'
constexpr uint64_t kItemDash = 0x20;           // '-'
constexpr uint64_t kItemEquals = 0x40;         // '='; also the ISO-code items of the country
constexpr uint64_t kItemHash = 0x80;           // '#'
constexpr uint64_t kItemBang = 0x100;          // '!'
constexpr uint64_t kItemOverlayFlag = 0x200;   // Overlay field flag 1
constexpr uint64_t kItemAfterWhole = 0x400;    // written after the level's whole-level item
constexpr uint64_t kItemOverlayBits = 0xFF000000u;  // copied from the Overlay field's flags

// The "CDFText" numbers of the names the model gives its items.
constexpr uint32_t kTextIso2 = 11;
constexpr uint32_t kTextIso3 = 12;

struct SubItem {
    char *psName;
    char chKey;   // blank when none was given
};

struct Item {
    char *psName;
    uint64_t qwAttributes;
    uint32_t dwSubItemCount;
    SubItem *ptSubItems;
    char *psOverlayCode;    // set code, '.', field code (Overlay items only)
    char *psOverlayExtra;   // the field's extra text (Overlay items only)
};

// The items of a level are its counted items followed, when the whole-level
// flag is set, by the whole-level item in the slot just after them.
struct Level {
    int32_t iItemCount;
    Item *ptItems;
    uint32_t bWholeLevel;
    char *psDescription;   // Overlay levels: the set's name; null otherwise
};

struct SuppressionSubset {
    char *psName;
    char *psCode;
};

// An Overlay set that carries suppression rules, kept apart from the
// Overlay levels until it is activated.
struct SuppressionSet {
    uint32_t bActive;
    uint64_t qwPosition;       // in the Overlay client's list
    char *psStoreName;         // the address data store it applies to
    char *psCode;
    Level tLevel;              // its Overlay items; description = the set's name
    char *psSubsetFile;        // null when none
    uint32_t dwSubsetCount;
    SuppressionSubset *ptSubsets;
    uint32_t dwRuleCount;
    char **ppsRules;
};
static_assert(sizeof(SuppressionSet) == 104);

// One PO box name (an entry of a fixed-size list, in file order).
struct PoBoxName {
    char sName[32];
    uint32_t bAlias;    // the name came from the text after '#'
    uint32_t bPlain;    // the line held neither '#' nor '@'
    uint32_t dwMatch;   // from POBoxMatch
    uint32_t bPrefix;   // the line held '@' and no '#'
};
static_assert(sizeof(PoBoxName) == 48);

// One element constraint: key character, element count n, n triples
// (object, level, 0xFF), a zero byte.
constexpr uint32_t kConstraintElements = 20;
struct ElementConstraint {
    uint8_t abyBytes[64];
};

// The block's part of the CountryData record (zeroed at creation).
struct ModelBlock {
    uint32_t adwLevelCount[kLevelCountSlots];   // entry 13 counts the Overlay sets
    Level *aptLevels[kLevelObjects];
    uint64_t qwSuppressionCount;
    SuppressionSet *ptSuppressionSets;
    HLIST hPoBoxNames;                          // PoBoxName entries
    HLIST hGlobalElements;                      // texts "G" + specifier + label, elements
    uint32_t dwConstraintCount;
    ElementConstraint *ptConstraints;
};

// ---- Loaders: each takes the handle, the CDF environment and the empty
// section, reads through GetCDFStr and returns a status (signalled at level
// 1 where it arises). What they built stays on the handle for deletion.

// The levels of objects 0 to 12, the ISO-code items of the country and the
// Overlay sets (FetchOverlaySets). -3709 with the key name when a level's
// line is missing or holds fewer item texts than its count; -1001.
StatusCode LoadLevelData(CountryData *cd, HINI cdf, const char *section);
StatusCode LoadPOBoxData(CountryData *cd, HINI cdf, const char *section);
StatusCode CreateGlobalFormat(CountryData *cd, HINI cdf, const char *section);
StatusCode HandleElementConstraints(CountryData *cd, HINI cdf, const char *section);

// The generic model of an empty data id: levels named by "CDFText" and
// one variation with the order N11 O11 B11 S11 S12 L31 L21 L11 C11.
StatusCode CreateGenericCDF(CountryData *cd);

// Asks the Overlay client (KTDCPApi code 8) for the data id's sets, which
// arrive through StoreOverlaySets; keeps the client instance in the
// handle. A handle without a messaging connection has no Overlay client:
// no sets, 0.
StatusCode FetchOverlaySets(CountryData *cd);

// Shuts the handle's Overlay client instance down (KTDCPApi code 1); a
// failure is signalled at level 1 and otherwise ignored.
void CloseOverlayClient(CountryData *cd);

// The set-list callback: sets without suppression rules become the levels
// of object 13, the others suppression sets, both in list order; copies
// everything it keeps. Replaces sets stored before. 0 or -1001.
StatusCode StoreOverlaySets(void *datum, OverlaySetInfo *sets, uint64_t count);

// Frees the Overlay levels and the suppression sets.
void DeleteOverlaySets(CountryData *cd);

// Frees the levels, suppression sets, PO box names, global elements and
// constraints, and shuts the Overlay client instance down.
void DeleteModel(CountryData *cd);

// The level of an object, or null when the object or level is out of range.
const Level *FindLevel(const CountryData *cd, uint32_t object, uint32_t level);

// A zero-terminated copy of a text from the allocator, or null.
char *StoreText(const char *text);

// Frees a level's items with their names, sub-items and Overlay texts, and
// its description; leaves the record zeroed.
void FreeLevel(Level *level);

// Appends a level to an object's level array, which grows as needed; the
// level's contents then belong to the array. 0 or -1001 (the level is
// freed).
StatusCode AppendModelLevel(CountryData *cd, uint32_t object, Level *level);

}  // namespace kt::cdf
