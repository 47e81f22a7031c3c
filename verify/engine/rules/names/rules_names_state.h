// The personal-name state of an engine instance: the four name element
// codes set when the instance is initialised, and what ParseNameComponents
// works out of each search's name tokens for ScoreNames. A zeroed state is
// an empty one; the state owns nothing. The instance holds it as its
// countryRules.names, made by CreateNameSettings for a country with name
// elements (GBR) and none for the others: a state never made has no name
// elements, and the search goes on without names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// Family names keep at most 63 characters.
inline constexpr size_t kNameTextSize = 64;

// An element code of a name: ObjectCode, level, tag.
struct NameElement {
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
};

// Order of the instance's name element codes.
enum NameElementKind : uint32_t { kNameWhole = 0, kNameForename, kNameMiddle, kNameTitle, kNameElementKinds };

// Order of the entries of a name map.
enum NameMapSlot : uint32_t { kNameSlotFamily = 0, kNameSlotTitle, kNameSlotForename, kNameSlotMiddle };

// Match options of the names (the initialise request's names setting).
inline constexpr uint32_t kNameOptTolerant = 0x1;         // names of 3+ characters may have one error
inline constexpr uint32_t kNameOptInitials = 0x2;         // a forename may match an initial
inline constexpr uint32_t kNameOptAliases = 0x4;          // forename aliases are tried
inline constexpr uint32_t kNameOptTitles = 0x8;           // titles and gender are scored
inline constexpr uint32_t kNameOptForenameInMiddle = 0x10;

// Name-match bits.
inline constexpr uint64_t kNameBitFamily = 0x10000000;
inline constexpr uint64_t kNameBitForename = 0x20000000;
inline constexpr uint64_t kNameBitForenameInitial = 0x40000000;
inline constexpr uint64_t kNameBitMiddle = 0x80000000;
inline constexpr uint64_t kNameBitTitle = 0x01000000;
inline constexpr uint64_t kNameBitGender = 0x02000000;
inline constexpr uint64_t kNameBitAlias = 0x00100000;
inline constexpr uint64_t kNameBitOneError = 0x00200000;
inline constexpr uint64_t kNameBitForenameInMiddle = 0x00400000;
inline constexpr uint64_t kNameBitFamilyInForename = 0x00000001;
inline constexpr uint64_t kNameBitMultiple = 0x00800000;
// The bits a person record's child adds to the family-name bits.
inline constexpr uint64_t kNameBitsOfParts = kNameBitForename | kNameBitForenameInitial | kNameBitMiddle |
                                             kNameBitTitle | kNameBitGender | kNameBitAlias | kNameBitOneError |
                                             kNameBitForenameInMiddle;

// Name-map qualities: exact, close; kNameQualityAlias is added when an alias
// of the data forename matched.
inline constexpr uint32_t kNameQualityExact = 3;
inline constexpr uint32_t kNameQualityClose = 2;
inline constexpr uint32_t kNameQualityAlias = 4;

struct NameState {
    NameElement elements[kNameElementKinds];  // zeros: the country has no name elements
    char text[kNameTextSize];                  // the family name the scans search for
    MapEntry titleEntry;                       // the input title (last exclusive); zeros when none
    char gender;                               // gender letter of the input title, 'A' unknown
    uint32_t hasTitle;
    uint32_t hasForename;
    uint32_t hasMiddle;
};

struct EngineInstance;

// The instance's name state, made (zeroed) when first asked for; nullptr
// for no instance or when it cannot be allocated.
NameState *NameStateOf(EngineInstance *instance);
// The same for a reader: the state as it is, nullptr when never made.
const NameState *NameStateOf(const EngineInstance *instance);
// Frees the instance's name state; its pointer becomes null.
void ReleaseNameState(EngineInstance *instance);

// The points of a set of name-match bits (0 when the sum is below 0).
uint32_t NameScoreOfBits(uint64_t bits);

}  // namespace kt::engine
