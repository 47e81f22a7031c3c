// Search prompt sets, picklist settings, sort orders, the element sort
// order, the levels not shown at the first drill-down stage and the two US
// pre-processor word lists: their block in the handle, its loaders and the
// freeing of the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"

struct CountryData;

namespace kt::cdf {

constexpr size_t kPromptTextSize = 256;          // description and example texts
constexpr uint32_t kElementSortOrderMax = 30;    // records of the element sort order

// One line of a search prompt set.
struct PromptLine {
    char *psDescription;     // owned 256-byte text
    uint32_t dwFlags;        // KT_CDF_PROMPT_FILTER_LINE
    uint32_t dwLength;       // the number first in the line's definition
    char *psCodes;           // owned element codes, or null
    char *psExample;         // owned 256-byte text
    char *psFilterCodes;     // owned filter codes of a filter line, or null
};

struct PromptSet {
    uint32_t dwLineCount;
    PromptLine *ptLines;
};

// The block's part of the CountryData record (zeroed at creation).
struct PromptBlock {
    uint32_t dwSetCount;                 // set 0 generic, 1 and up alternative
    PromptSet *ptSets;
    uint32_t adwForceInPicklist[16];     // per object code
    uint32_t dwPicklistConfiguration;    // 0 or 1
    uint32_t dwPicklistNameDisplay;
    uint32_t dwMergeablePlaceLevels;     // KT_CDF_NONE for 0 or none
    uint32_t bSortPremisesByLevelCount;
    uint32_t bSubPremisesFirst;
    uint32_t dwSortOrderCount;
    uint32_t *pdwSortOrder;              // object codes; null before the first load
    uint32_t dwElementSortCount;
    ElementSortOrder *aptElementSort[kElementSortOrderMax];
    uint32_t dwNoShowSV1Count;
    int32_t *piNoShowSV1Levels;          // null without the key
    HLIST hUSAStreetDesc;                // JXTPreProStreetDesc
    HLIST hUSASubPremDesc;               // JXTPreProSubPremDesc
};

// The loaders read the handle's CDF keys, or with a non-empty section that
// section of the environment; a prefix goes before the keys written with
// "%s". Each returns 0 or the status of its first failure, signalled at
// level 1.

// The search prompt sets: the generic set 0 (on the first load only), the
// alternative sets, each set's lines, descriptions and examples. -1001,
// -3703 "Invalid object in search prompt", -3709 "LoadSearchPromptData"
// when the generic line descriptions (text 13 of "CDFText") are empty.
StatusCode LoadSearchPromptData(CountryData *cd, HINI cdf, const char *section, const char *prefix);
// Frees every text, line array and set of the search prompt sets.
void DestroySearchPromptData(CountryData *cd);

// JXTPreProStreetDesc and JXTPreProSubPremDesc into their lists.
StatusCode LoadUsaPreProcessorLists(CountryData *cd, HINI cdf, const char *section);
// ForceInPicklist, PicklistConfiguration, PicklistNameDisplay,
// MergeablePlaceLevels, SortPremisesByLevelCount. Returns 0.
StatusCode LoadPicklistInfo(CountryData *cd, HINI cdf, const char *section);
// "%sSortOrder" (default "N,P,B,O,S,L,C"). -1001 "LoadSortOrder".
StatusCode LoadSortOrder(CountryData *cd, HINI cdf, const char *section, const char *prefix);
// ElementSortOrder: up to 30 lines. -3709 with the line's fault, or -1001.
StatusCode LoadElementSortOrder(CountryData *cd, HINI cdf, const char *section);
// Frees the element sort order records.
void DeleteElementSortOrder(CountryData *cd);
// NoShowSV1Levels. -1001 "allocating levels not shown at SV1".
StatusCode LoadSV1NoShowLevels(CountryData *cd, HINI cdf, const char *section);
// "%sSubPremisesFirst", then SubPremisesFirst. Returns 0.
StatusCode LoadSortSubPremisesToTop(CountryData *cd, HINI cdf, const char *section, const char *prefix);

// Frees everything of the prompt block and leaves it zeroed.
void DeletePromptBlock(CountryData *cd);

}  // namespace kt::cdf
