// The comparison of one level of an address record with a line of input:
// input normalisation, rotations, the sorted level list and the level
// matcher that fills MatchItems. Everything works on the caller's buffers
// and stack; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_lld.h"
#include "kt_match.h"

namespace kt::store {

// Match modes (bit 0: match-to-data, bit 1: single line, bit 2: the
// verification engine's mode with approximate terms).
constexpr uint32_t kModeMatch = 1;
constexpr uint32_t kModeSingleLine = 2;
constexpr uint32_t kModeVireon = 4;

// Working copies and data texts hold at most this many bytes with the terminator.
constexpr size_t kMatchTextSize = KT_MATCH_TEXT_SIZE;

// The sorted level list holds at most this many levels (a record built
// from a position or a scan path holds fewer); a record with more is
// refused as one that needs too many slots.
constexpr uint32_t kMaxMatchLevels = 64;

// CopyAdjustingNonAlpha options.
constexpr uint32_t kCopyKeepWildcards = 0x1;   // keep '?' and '*'
constexpr uint32_t kCopyUnmappedToSpace = 0x2; // every unmapped byte becomes a space
constexpr uint32_t kCopyDropUnmapped = 0x4;    // unmapped bytes are dropped

// Copies the text at *cursor through the store's character map into dest
// (which may be the source buffer itself: the output never runs ahead of
// the input), stopping at byte 0, 5 or 11; leaves *cursor at the stop byte,
// terminates dest and returns the end of dest.
char *CopyAdjustingNonAlpha(char *dest, const char **cursor, uint32_t options);
// The same into a buffer of size bytes with the terminator: output beyond
// size-1 bytes is dropped, but *cursor still moves to the stop byte.
char *CopyAdjustingNonAlpha(char *dest, size_t size, const char **cursor, uint32_t options);

// Rotation k of input into output (size bytes with the terminator): the
// text after the k-th space, one space, and the text up to and including
// that space; *offset the rotation's start. 1, or 0 when no text follows
// the k-th space. Rotation 0 is the input itself.
int ObtainResidualString(const char *input, uint32_t k, char *output, size_t size, uint64_t *offset);

// 1 when every byte is white space, a control character or '-'.
int IsEmptyString(const char *text);

struct SortedLevel {
    uint32_t dwObjectCode;
    LLDLevel *ptLevel;
};

// Fills sorted (room for kMaxMatchLevels) with every level of the record in
// ascending data position (a level after those with a lower or equal
// position), sets *count and returns the number of item slots the record
// needs (its tag count per level, 1 for a level without tags). A record of
// more than kMaxMatchLevels levels returns UINT32_MAX.
uint32_t SortObjectLevels(const LLD *lld, SortedLevel *sorted, uint32_t *count);

// What one match run passes down to the level matcher.
struct LevelMatchOptions {
    uint32_t dwMode = kModeMatch;
    uint32_t dwRangeOption = 0;
    uint32_t dwSplitOption = 0;
    const char *const *ppsPrefixes = nullptr;
    uint32_t dwPrefixCount = 0;
    const OLT *ptTermElements = nullptr;
    uint32_t dwTermElementCount = 0;
    const LL2ApproxTerm *ptApproxTerms = nullptr;
    uint32_t dwApproxCount = 0;
    const OLT *ptAbbreviating = nullptr;
    uint32_t dwAbbreviatingCount = 0;
};

// A range item whose "psMatch" the level matcher pointed at the caller's
// range text buffer, and the pointer the item held before.
struct RangeTextLink {
    RangeItem *ptItem = nullptr;
    char *psPrevious = nullptr;
};

// Matches one level against input (the working copy, kMatchTextSize bytes;
// matched characters are blanked or removed) and writes from item on: the
// first slot gets the level's data position, then one slot per matched tag
// (a tag that does not match leaves its slot to the next tag), or one slot
// for a range level. rangeText: the caller's buffer of kMatchTextSize bytes
// that receives a matched house-number text. Returns the number of slots
// filled with a match (always 1 for a range level).
//
// A range level that matches has the best range item's "psMatch" pointed
// at rangeText (when rangeText is given). That pointer is borrowed, never
// owned, yet the record's free functions (KTLL2_DestroyRangeObject and
// everything above it) would free it. When link is given it receives the item and the pointer that item
// held before (link->ptItem stays none when nothing was repointed). The
// caller must put link->psPrevious back into link->ptItem->psMatch before
// it returns to its own caller, restoring several links in the reverse
// order of the calls that made them; while a link is open, later matches
// of that level see the caller's buffer as the item's match text. Nothing
// in the matcher frees or keeps a psMatch.
uint32_t MatchToObjectLevel(LLDLevel *level, uint32_t objectCode, char *input, MatchItem *item, char *rangeText,
                            uint64_t rotationOffset, uint64_t inputLength, const LevelMatchOptions &options,
                            RangeTextLink *link = nullptr);

// Approximate matching of one tag in the verification engine's mode (tag
// may be none for a level without tags): on a match the item's flags get
// the flags word with 0x4 and the matched span is cut out of input.
void MatchTermLevel(const LLDTag *tag, char *input, MatchItem *item, const LevelMatchOptions &options);

// 1 when digits appended to typed can still give a member of the stepped
// range [start, end): the implementation of KTLL2_ExtraDigitMayFitRange.
int ExtraDigitMayFitRange(uint64_t start, uint64_t end, uint64_t step, uint64_t typed, int32_t depth,
                          bool leadingZero);

// Element lists.
// Appends element unless an equal one (object code, level, tag) is present
// or *count has reached capacity; 1 when it was appended.
int AddElementToArray(const OLT *element, OLT *array, uint32_t capacity, uint32_t *count);
// Index of the first equal code, else count.
uint32_t SortOrderPos(const uint32_t *codes, uint32_t count, uint32_t code);
// The first item before the end marker (or count) whose element equals
// element exactly, else none.
const MatchItem *FindMatchItem(const MatchItem *items, uint32_t count, const OLT *element);
// 1 when list holds an element of the same object code whose level and tag
// are each 0xffff or equal to element's.
int IsMatchingElement(const OLT *element, const OLT *list, uint32_t count);

}  // namespace kt::store
