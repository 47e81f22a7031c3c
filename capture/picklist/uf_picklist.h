// The operations the framework's parts share on address data (LLD) and on
// pick lists and their entries: finding objects, levels, tags and range
// items; merging and copying data and range data; copying entries and
// lists; merging neighbouring entries; range-match texts; matched
// elements; the object sort order of a list; the data set's PO box names.
// Statuses: 0 or the first failure (-1001 with the texts the operations
// name); what was copied or merged before a failure stays with the target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_lld.h"

namespace kt::capture {

inline constexpr uint32_t kAnyCode = 0xffff;  // a wildcard object code, level or tag

// ---- Finding things in an LLD (uf_picklist_find.cpp) ----------------------
LLDObject *FindObjectType(const LLD *lld, uint32_t objectCode);
// 1 when found; for object 9 (null) a level matches without a tag. Each of
// code, level and tag may be kAnyCode; the indexes of the first match.
int FindDataItem(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, uint32_t *objectIndex,
                 uint32_t *levelIndex, uint32_t *tagIndex);
RangeItem *FindRange(const LLD *lld);
int FindRangeItem(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, uint32_t *objectIndex,
                  uint32_t *itemIndex);
uint32_t CalculateRangeTagNum(const RangeItem *item);
// The object count; the flags (each optional) tell whether a lower object
// (premise, PO box, organisation, range) and a street are present.
uint32_t MatchLevel(const LLD *lld, int *lowerObject, int *street);
int MatchedObject(const LLD *lld, uint32_t objectCode);
int HasBorderingLocalityMatch(const LLD *lld);
uint64_t GetMaxOffset(const LLD *lld);
uint64_t GetSecondHighestPos(const LLD *lld);
// The level with the highest data position below limit (0: none), and its
// object.
LLDLevel *FindHighestLevel(const LLD *lld, uint64_t limit, LLDObject **object);
// The entry flags the levels' ADS flags give: ADDRESSLEAF, and the
// drill-down's data-store-leaf flag.
uint64_t SetAdsFlags(const LLD *lld);
int IsPhantomPrimaryPoint(CountryData *country, const LLD *lld);
int RangeHasMatchText(const RangeObject *range);
bool RangeResolved(const LLD *lld);
uint64_t CalcRangeOffset(const RangeItem *item, uint64_t memberCount);
uint64_t CalculateRangeOffset(const RangeItem *item);
void PublicOrPrivateAliasMatch(const LLDTag *tag, int *isPublic, int *isPrivate);
// One word of a tag text into out (at most n characters and the NUL).
void CopyItem(char *out, const char *tagText, size_t n);

// ---- Changing an LLD (uf_picklist_data.cpp) -------------------------------
StatusCode MergeData(LLD *target, const LLD *source, int resolvedRangesOnly);
StatusCode CopyRangeData(LLD *target, const LLDLevel *source, int withAncillary);
int ApplyRangeMatch(LLD *lld, const char *text, uint32_t objectCode, uint32_t level);
void RemoveAncillaryData(LLD *lld);
// Copies source into entry->ptData, leaving out skipObject and ending after
// stopAfterObject (kAnyCode: neither) and levels above highest (0: no
// limit); *truncated tells whether something was left out.
StatusCode CopyWholeObject(const LLD *source, PicklistItem *entry, uint32_t skipObject, uint32_t stopAfterObject,
                           uint64_t highest, int *truncated);

// ---- Entries and lists (uf_picklist_entries.cpp, uf_picklist_merge.cpp) ----
StatusCode CopyMatch(PicklistItem *target, const PicklistItem *source, int copyReferences, uint32_t skipObject,
                     uint32_t stopAfterObject, uint64_t highest, int copyChildren);
StatusCode CopyMatchHead(Picklist *target, const Picklist *source);
StatusCode AddEntriesWithoutExtraText(Picklist *list);
StatusCode MergePicklist(UFInstance *session);
StatusCode MergeMatchEntries(UFInstance *session, PicklistItem *kept, PicklistItem *merged);
// 1 when b was merged into a (entries first..last of one array; the entries
// from b on move down by one).
int MergeDuplicateEntry(PicklistItem *a, PicklistItem *b, uint64_t firstIndex, uint64_t lastIndex);
StatusCode RefreshBottomEntry(UFInstance *session, PicklistItem *entry);
void SetBackPointers(Picklist *list);
Picklist *CrudestMatchHead(Picklist *list);
int HasPremiseData(const Picklist *list);
int HasPremiseOrStreetData(const Picklist *list);
int PicklistContainsObject(const Picklist *list, uint64_t objectMask);
void ApplyPlusFourMatchToPicklist(Picklist *list, const char *text);
void AddRangeDescription(PicklistItem *entry);

// ---- Matched elements, sort order, PO box names (uf_picklist_session.cpp) --
StatusCode BuildMatchedElementArray(UFInstance *session, Picklist *list, const LLD *lld);
int AlreadyMatched(const UFMatchedElement *elements, uint32_t count, uint32_t objectCode, uint32_t level,
                   uint32_t item);
StatusCode AddMatchedElement(Picklist *list, uint32_t objectCode, uint32_t level, uint32_t item);
StatusCode CopyMatchedElements(Picklist *target, const Picklist *source);
// The object sort order of the current list: *order points at seven codes
// of a built-in order or at the data set's; the count.
uint32_t GetSortOrder(UFInstance *session, const uint32_t **order);
int IsStage2Picklist(UFInstance *session);
// The data set's PO box names, normalised, into ppsPOBoxes/dwPOBoxCount.
StatusCode GetPOBoxText(UFInstance *session);
void DestroyPOBoxText(UFInstance *session);
uint64_t TotalStringLength(char *const *texts, uint32_t count);

}  // namespace kt::capture
