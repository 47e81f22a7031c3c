// Internal pieces of the pick-list sort shared by its files: the text
// comparison with start offsets, the element sort rules, and the entry
// comparison with the context of one sort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/uf_instance.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_capture_records.h"
#include "kt_capture_sort.h"
#include "kt_format.h"
#include "kt_lld.h"
#include "kt_locale.h"

namespace kt::capture {

inline constexpr char kSortMark5 = 5;    // joins a main text and its aliases
inline constexpr char kSortMark11 = 11;  // another word separator of tag texts
inline constexpr char kSortMark17 = 17;  // a space inside a word
inline constexpr size_t kSortScanLimit = 1000;  // a scan that reaches this leaves the start

// 1 for the bytes that end an element text: NUL and the marks 5 and 11.
inline bool SortTextEnds(char c) { return c == '\0' || c == kSortMark5 || c == kSortMark11; }

// The text comparison of two tag texts from start offsets a and b (clamped
// to the texts); the skipped beginnings decide when the rest is equal and
// both offsets are above 0. Negative: text1 first.
int CompareTagTexts(UFInstance *session, const Locale *locale, const char *text1, const char *text2, uint32_t mode,
                    size_t start1, size_t start2);

// The start offset that the session's first element sort rule for the
// element (object, level, tag) gives the text; 0 without a rule.
size_t ElementSortStart(const UFInstance *session, uint32_t object, uint32_t level, uint32_t tag, const char *text);
// One operation (KT_CDF_SORT_OP_*) of a rule applied from start; the new start.
size_t ApplySortOperation(const ElementSortOrder *rule, uint32_t operation, const char *text, size_t start);

// The context of one sort: what the entry comparison reads besides the two
// entries.
struct SortContext {
    UFInstance *session = nullptr;
    const Locale *locale = nullptr;
    int resort = 0;
    int subPremisesToTop = 0;        // direction -1 of the level-count form
    const uint32_t *order = nullptr; // object codes of the sort order
    uint32_t orderCount = 0;
    uint64_t comparisons = 0;        // entry comparisons made by the sort
    kt::String rangeText[2];        // range texts of the premise comparison, reused
};

// The entry comparison: negative puts a first, positive b first.
int CompareEntries(SortContext &ctx, const PicklistItem *a, const PicklistItem *b);
// The premise comparison for object code 0 or 5.
int ComparePremises(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, uint32_t code);
// The tag-by-tag comparison of two levels of object code.
int CompareLevelTags(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, uint32_t code,
                     const LLDLevel *la, const LLDLevel *lb, bool visibility);
// The alias-rank rule: negative when tag a has rank 0 and b a real rank.
int CompareAliasRank(const LLDTag *a, size_t startA, const LLDTag *b, size_t startB, const Locale *locale);
// PO box type names of two type numbers by collation; 0 when either is unknown.
int ComparePOBoxTypes(SortContext &ctx, uint32_t typeA, uint32_t typeB);

// Removes range entries that a neighbour covers (the list already sorted).
void RemoveCoveredRanges(Picklist *list);

// The order of count entries by binary insertion: index[k] receives the
// entry placed k-th. compare(user, placed, added) gives the entry comparison
// of an entry already placed with the one being added. The first probe is
// the last placed entry, the second the entry 16 places below the upper
// bound (when the range holds at least 32), then bisection; equal entries
// keep their input order.
using SortIndexCompare = int (*)(void *user, uint64_t placed, uint64_t added);
void BuildInsertionIndex(uint64_t count, uint64_t *index, SortIndexCompare compare, void *user);

// The next level of an object in ascending level number (storage order
// among equal numbers), empty slots skipped: *cursor starts at 0 and moves
// past the level given; NULL when none is left.
const LLDLevel *NextLevelByNumber(const LLDObject *object, uint64_t *cursor);

}  // namespace kt::capture
