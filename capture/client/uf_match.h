// Refining a held list at the client: one entry matched against the new
// text, the entries that still match copied into the refine list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_match.h"

namespace kt::capture {

// items/capacity: the caller's MatchItem array for the whole refine (owned
// by the caller, grown here with the kernel allocator).
StatusCode MatchingUFData(UFInstance *session, Picklist *list, PicklistItem *entry, const char *text, MatchItem **items,
                          uint32_t *capacity, Picklist *refine, int poBoxMatching);

// ---- Building the matching record (uf_match_offer.cpp) ----------------------

// 1 when the address has an organisation object, a premise level 0 with a
// tag text, or a range item standing for an organisation or premise level 0.
int HasPremiseOrOrganisation(const LLD *lld);
// 1 when the list's matched elements hold premise level `level` - 1.
int IsPremiseLevelReachable(const Picklist *list, uint32_t level);
// Adds the levels and tags of object that the text may still match to
// matching; *count rises by one per level or tag added.
StatusCode AddMatchableObject(UFInstance *session, LLD *matching, const LLDObject *object, const Picklist *list,
                              uint32_t *count, int premiseFlag);
// Adds the range level unless one of its items is excluded. rangeText is the
// call's buffer of size bytes: the added range's items point at it (the
// caller unhooks them before destroying matching). matcher (size bytes)
// receives the range's resolving text, empty when none.
StatusCode AddMatchableRange(UFInstance *session, LLD *matching, char *rangeText, size_t size,
                             const LLDLevel *rangeLevel, const Picklist *list, uint32_t *count, int expRange,
                             int matchedOrg, char *matcher, int premiseFlag);
// The member of the range's second item at the offset the first item's
// match text names, in decimal; empty without a second item.
void FormatSecondRangeNumber(const RangeObject *range, char *out, size_t size);
// Frees (or, when it is `borrowed`, only drops) every range match text of
// every range level of lld.
void ReleaseRangeTexts(LLD *lld, const char *borrowed);

// ---- Adding refined entries (uf_match_entry.cpp) ----------------------------

// Appends a refined copy of source to refine. rangeText and matcher may be
// null (none); count is the MatchItem array's size.
StatusCode AddRefinedEntry(UFInstance *session, const PicklistItem *source, Picklist *refine,
                           const MatchItem *items, uint32_t count, const char *rangeText, const char *matcher,
                           const char *refineText, int phantom);
// Gives the range item of the first range MatchItem without 0x4000 its
// text: 1 when an item took one, 0 when none did, or -1001.
int ApplyRangeMatchItem(UFInstance *session, PicklistItem *entry, const MatchItem *items, uint32_t count,
                        const char *rangeText, const char *matcher);
// Copies the match numbers of the matched, non-secondary items onto the
// entry's tags; ALIASMATCH exactly when one of them has 0x8.
void CopyMatchItemNumbers(PicklistItem *entry, const MatchItem *items, uint32_t count);
// The score of the items under the current list's sort order and the
// layout's default item order. 0 or -1001.
StatusCode ScoreMatchItems(UFInstance *session, const MatchItem *items, uint32_t count, uint32_t *score);
// 1 when a matched item is a range match.
int HasRangeMatchItem(const MatchItem *items, uint32_t count);
// 1 when an item is a full range match with 0x1000.
int FindFullRangeSuffixMatch(const MatchItem *items, uint32_t count);

}  // namespace kt::capture
