// The per-variation blocks of the address model: the default item order
// with its copy, the local constructs, the break pairs and the
// conditionals, with their loaders (the current variation is the one being
// loaded) and their deletion.
#pragma once

#include <cstdint>

#include "countrydata/cdf_record.h"
#include "kt_base.h"
#include "kt_ini.h"

namespace kt::cdf {

// Order entry flags.
constexpr uint64_t kOrderJoinNext = 0x1;   // concatenated with the next element
constexpr uint64_t kOrderJoinPrev = 0x2;   // concatenated with the previous element

struct OrderEntry {
    uint32_t dwObject;
    uint32_t dwLevel;
    uint32_t dwItem;
    uint32_t dwSubItem;
    uint64_t qwFlags;   // kOrderJoin*, kSpecifierHashFlag
};
static_assert(sizeof(OrderEntry) == 24);

struct OrderCopy {
    uint32_t dwObject;
    uint32_t dwLevel;
    uint32_t dwItem;
};
static_assert(sizeof(OrderCopy) == 12);

// A local construct (an entry of an unsorted list of unique entries).
constexpr size_t kConstructTextSize = 13;   // at most 12 characters
struct LocalConstruct {
    uint32_t adwFirst[3];    // object, level, item
    char sText[kConstructTextSize];
    uint32_t adwSecond[3];
    uint32_t bNotSec;
};
static_assert(sizeof(LocalConstruct) == 44);

// A break pair: object, level and item of the first element, then of the
// second, one byte each.
struct BreakEntry {
    uint8_t abyPair[6];
};
static_assert(sizeof(BreakEntry) == 6);

struct ConditionElement {
    uint32_t dwObject;
    uint32_t dwLevel;
    uint32_t dwItem;
    uint32_t dwSubItem;
    uint64_t qwFlags;
};

// Term kinds and combinations.
constexpr uint32_t kTermEqual = 1;
constexpr uint32_t kTermPresent = 2;
constexpr uint32_t kTermAbsent = 3;
constexpr uint32_t kCombineReplace = 0;
constexpr uint32_t kCombineAnd = 1;
constexpr uint32_t kCombineOr = 2;

struct ConditionTerm {
    uint32_t dwKind;
    ConditionElement tElement1;
    ConditionElement tElement2;
    uint32_t dwCombine;   // with the terms before it
    ConditionTerm *ptNext;
};

struct Conditional {
    ConditionElement tA;     // object kNone: disabled
    char *psCondition;       // upper case; null when none
    ConditionTerm *ptTerms;
    ConditionElement tB;
};
static_assert(sizeof(Conditional) == 64);

StatusCode LoadOrderData(CountryData *cd, HINI cdf, const char *section);
StatusCode CreateBreakList(CountryData *cd, HINI cdf, const char *section);
StatusCode LoadOutOfOrderData(CountryData *cd, HINI cdf, const char *section);
StatusCode ProcessConditionals(CountryData *cd, HINI cdf, const char *section);

// Builds the order and its copy from the entries given (the generic model).
StatusCode SetOrder(Variation *variation, const OrderEntry *entries, uint32_t count);

// Frees the conditionals with their terms and condition texts.
void FreeConditionals(Variation *variation);

// Frees the order arrays, the construct and break lists and the
// conditionals with their terms and texts; leaves the record zeroed.
void DeleteVariationBlocks(Variation *variation);

}  // namespace kt::cdf
