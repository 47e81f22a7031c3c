// Reducing the best match to what it shares with an equally good
// candidate (batch cleaning), or, in interactive verification, cutting it
// back to the common data path or keeping the candidate beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

inline constexpr uint32_t kMatchListGrowth = 10;

// Reduces best against the equivalent candidate. 0 or -1001.
StatusCode PartialiseReturnAddress(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                                   const MapEntry *map, uint32_t mapCount);

// Instance number standing for every instance of an element.
inline constexpr uint32_t kPartialiseEveryInstance = 0xff;
// Sub-item number standing for any sub-item (any number above 5 does).
inline constexpr uint32_t kPartialiseAnySubItem = 0xff;

// Compares one element of the candidate (its tag text and match number, or
// a rendered range match text with match number 0) with the best and
// blanks or removes in the best what the candidate does not share.
void PartialiseElement(EngineInstance *instance, MatchRecord *best, uint32_t objectCode, uint32_t level, uint32_t tag,
                       uint32_t matchNum, const char *text);
// True when lld's element holds text as its sub-item subItem (above 5: any
// sub-item). Otherwise that sub-item (any: every sub-item) is blanked in
// lld, and false; false with nothing changed when lld lacks the element.
bool KeepOrDropSubItem(EngineInstance *instance, LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag,
                       uint32_t subItem, const char *text);
// Removes the element's entries from best's map (instance number above 4:
// every instance) and clears the information bits tied to the element.
void DropElement(EngineInstance *instance, MatchRecord *best, uint32_t objectCode, uint32_t level, uint32_t tag,
                 uint32_t instanceNumber);
// Joins the candidate tag's text as an alias to every unmatched tag of lld
// with the same element whose text differs. 0 or -1001 (that tag unchanged).
StatusCode StoreBothOptions(EngineInstance *instance, LLD *lld, uint32_t objectCode, uint32_t level,
                            const LLDTag *candidateTag);
// Interactive verification: the data paths of best and candidate part below
// the mapped input (best cut back to the common path) or inside it (the
// candidate is kept in the instance's match list). 0 or -1001.
StatusCode PartialiseInteractive(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                                 const MapEntry *map, uint32_t mapCount);

}  // namespace kt::engine
