// The framework server glue's match list, its scoring and the refine
// search (message 2005): what the glue's frame (usg_glue.h) embeds and
// calls. Positions and scores compare by value as whole unsigned numbers.
#pragma once

#include <atomic>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "kt_store.h"

namespace kt::capture::glue {

// Match flags (dwFlags; the low 32 bits travel as an entry's flags).
inline constexpr uint64_t kUsgFlagExact = 0x001;       // exact match, counted in dwExactMatches
inline constexpr uint64_t kUsgFlagNoChildren = 0x002;  // the position itself is the answer
inline constexpr uint64_t kUsgFlagRangeText = 0x004;   // a range matched exactly; psMatch holds its text
inline constexpr uint64_t kUsgFlagOwnChild = 0x008;    // a step-in that returned its own position
inline constexpr uint64_t kUsgFlagPartRange = 0x010;   // partial range match
inline constexpr uint64_t kUsgFlagSep5 = 0x020;        // an element matched after a word mark 5
inline constexpr uint64_t kUsgFlagMemberOnly = 0x040;  // a fully matched range member
inline constexpr uint64_t kUsgFlagPerson = 0x080;      // a person level took part
inline constexpr uint64_t kUsgFlagPersonTop = 0x100;   // with 0x080: the candidate's first flags name no leaf

// The match state of a MatchItem: bits 0-2 of its flags.
inline constexpr uint64_t kUsgMatchStateBits = 0x7;
// No position (an unset Overlay premise position).
inline constexpr uint64_t kUsgNoPosition = ~0ull;

// One entry of the match list.
struct UFGlueMatch {
    uint64_t dwDataPos;
    char *psMatch;                // owned range text, or none
    uint32_t wRangeMatchObjType;  // object code of the first range-matched element, 0 none
    uint32_t wScore;              // the low 16 bits travel
    uint64_t dwFlags;
    MatchItem *ptMatchItem;       // owned: the items with a match state
    uint32_t dwMatchItems;
};

// The match list and the settings of the last data request or refine
// search of one connection. Zeroed when made; the owner frees it with
// UsgFreeSearch. Arrays come from the kernel allocator.
struct UFGlueSearch {
    UFGlueMatch *ptMatches;          // sorted by position, then text (none first)
    uint64_t dwMatchCount;
    uint64_t dwExactMatches;
    uint64_t dwAllocated;
    uint64_t dwThreshold;
    uint32_t *pwSortOrder;           // the array only grows
    uint32_t dwSortOrderCount;
    uint32_t dwSortOrderAllocated;
    OLT *ptItemOrder;                // the array only grows
    uint32_t dwItemOrderCount;
    uint32_t dwItemOrderAllocated;
    uint32_t bStepIn;                // no scoring; the match limit applies
    uint64_t dwCallbackTime;         // tick (ms) before which no progress message goes out
    uint64_t dwStartPos;             // start of the running scan, then its last polled position
    uint32_t wSearchUnder;           // object code a step-in scans under
    uint32_t bHierarchical;
    uint64_t *pdwPrimPoints;         // distinct positions, ascending
    uint64_t dwPrimPointCount;
    uint64_t dwPrimPointsAllocated;
    uint64_t dwMaxMatches;           // most matches / primary points a list reply describes
    uint32_t bSkipOverlayPremise;
};

struct UFGlueInstance;

// The least time between two progress messages of a scan (ms): 1000; a
// test shortens it to see progress (and the client's answer to it) from a
// scan that ends within a second.
inline constexpr uint64_t kUsgProgressIntervalMs = 1000;
extern std::atomic<uint64_t> g_usgProgressIntervalMs;

// What a scan of the glue needs besides the match list.
struct UsgScanEnv {
    void *hStore;                    // the open store instance
    const char *psDataId;            // data id of the data set ("USA" and "USN" score differently)
    KTLL2EndCallback pfnProgress;    // the abort poll and progress callback, or none
    void *pvProgressUser;
    const UFGlueInstance *ptInstance = nullptr;  // dumped by the candidate trace, or none
};

// The user datum of UsgMatchCallback.
struct UsgScanCall {
    UFGlueSearch *ptSearch;
    const UsgScanEnv *ptEnv;
};

// ---- Match list (usg_matches.cpp) ------------------------------------------------
// Index of the entry for (position, text) with *found set, else the index
// where it would be inserted.
uint64_t UsgFindMatch(const UFGlueSearch &search, uint64_t position, const char *text, bool *found);
// Adds a match: text is kept only with flag 0x004; a position (and text)
// already listed keeps one entry, which takes the new score, range object
// and flags when the new match is exact and it was not, and gains the new
// bits 0x080 and 0x100 in any case. The items with a match state are
// copied. -1001; -4400 after an insert when bStepIn is set and the primary
// points exceed dwMaxMatches.
StatusCode UsgAddMatch(UFGlueSearch &search, uint64_t position, const char *rangeText, uint32_t score,
                       uint32_t rangeObjType, uint64_t flags, const MatchItem *items, uint32_t count);
void UsgRemoveMatch(UFGlueSearch &search, uint64_t index);
// Frees every entry and the array; counts, capacity and the primary point
// count become 0 (the primary point array keeps its memory).
void UsgEmptyMatches(UFGlueSearch &search);
// Inserts a position into the ascending primary points (once). 0 or -1001.
StatusCode UsgAddPrimPoint(UFGlueSearch &search, uint64_t position);
// Frees everything the search owns and zeroes it.
void UsgFreeSearch(UFGlueSearch &search);

// ---- Scoring (usg_score.cpp) --------------------------------------------------------
// Scores a candidate's items (count before the end marker) and adds it.
// leaf: the store's candidate flag; firstFlags: the first non-zero level
// flags of the candidate; overlayPremise: kUsgNoPosition or the position of
// a flagged Overlay premise level. The items may be changed (secondary
// resolution). 0 (also for an ignored candidate), -4400 or an error.
StatusCode UsgScoreAndAdd(UFGlueSearch &search, const UsgScanEnv &env, MatchItem *items, uint32_t count,
                          const char *text, int leaf, bool firstElement, uint32_t firstFlags,
                          uint64_t overlayPremise, const LLD *lld);
// The match callback of every glue scan (user = UsgScanCall).
StatusCode UsgMatchCallback(void *user, MatchItem *items, uint32_t count, const char *text, int leaf, LLD *lld);
// The end (progress) callback to give a glue scan: the store calls it with
// the same user datum as the match callback (the UsgScanCall), so this
// forwards to env.pfnProgress with env.pvProgressUser; 0 without one.
StatusCode UsgScanProgress(void *user, uint64_t end, uint64_t current);
// Candidates seen since the last message reached any glue connection.
extern std::atomic<uint64_t> g_usgTraceCounter;
void UsgResetTraceCounter();

// ---- Trace dumps (usg_dump.cpp) ------------------------------------------------------
// Writes the instance as an HTML page when gwAppTraceLevel is at least
// level: with file -1 a new page "DumpUSG<n>_<caller>.html" (n counts the
// glue's dumps in the process), opened and closed here; otherwise into
// that open file. The printer's status (0 below the level).
StatusCode DumpUSG(uint32_t level, const UFGlueInstance *instance, int file, const char *caller);
// Counts one scan candidate; at trace level 4 the first candidate since the
// last message dumps the instance, and every candidate its items and record
// (the counter as the dump's number).
void UsgTraceCandidate(const UsgScanEnv &env, const MatchItem *items, uint32_t count, const LLD *lld);

// ---- Store requests (usg_refine_store.cpp) ------------------------------------------
// Thin wrappers of KTLL2Access on the instance; each returns the store's
// status. Records come back held by the store instance until its next read.
StatusCode UsgStorePosition(void *store, uint64_t position, uint32_t *objectCode);
StatusCode UsgStoreReadLLD(void *store, LLD **lld);        // code 2, all objects
StatusCode UsgStoreReadMerged(void *store, LLD **lld);     // code 24, ranges kept
// code 3 (next), 4 (parent) or 5 (first child); -2404 when there is none.
StatusCode UsgStoreMove(void *store, uint32_t code, uint64_t *position, uint32_t *objectCode);
StatusCode UsgStorePackNext(void *store, const LLD *lld, uint8_t **buffer, uint64_t *used, uint64_t *capacity);
StatusCode UsgStoreNewNextList(void *store);

// ---- Replies (usg_matches_write.cpp) ------------------------------------------------
// Appends the entries of a list reply at *used of the _AllocFixed buffer
// (*capacity bytes, doubled as needed): each match standing for several
// objects is first split into them; then u32 flags, u16 score and the
// position's merged record as NextLLDString for every match (only the exact
// ones when the threshold is below the match count and, hierarchical, below
// the primary point count). Match numbers of the tags are set from the
// items for refine searches (dataRequest false) unless the threshold equals
// dwMaxMatches. *tooBig when the body reaches 0x40000: the entries are cut
// off again (*used back at its start). 0, -1001 or a store status.
StatusCode UsgWriteMatchEntries(UFGlueSearch &search, const UsgScanEnv &env, uint8_t **buffer, uint64_t *used,
                                uint64_t *capacity, bool dataRequest, bool *tooBig);

// 1 when a list reply carries only the exact matches: more matches than
// the threshold and, in hierarchical mode, no primary points or more than
// the threshold. The writer and the reply's entries field both use it.
inline bool UsgExactOnly(const UFGlueSearch &search) {
    return search.dwThreshold < search.dwMatchCount &&
           (search.bHierarchical == 0 || search.dwPrimPointCount == 0 ||
            search.dwThreshold < search.dwPrimPointCount);
}

// A reply body built by the refine search (kernel allocator, freed here).
struct UsgReplyBody {
    uint8_t *pbyBytes = nullptr;
    uint64_t qwUsed = 0;
    uint64_t qwCapacity = 0;
    UsgReplyBody() = default;
    UsgReplyBody(const UsgReplyBody &) = delete;
    UsgReplyBody &operator=(const UsgReplyBody &) = delete;
    ~UsgReplyBody();
};

// ---- Refine search (usg_refine.cpp, usg_refine_filter.cpp) ------------------------------
// The counts of a refine reply's head.
struct UsgReplyCounts {
    uint32_t total;
    uint32_t entries;
    uint32_t dataFlag;
};
// How a refine search's scans ended.
enum class UsgRefineEnd { kDone, kTooMany, kAborted, kTooBig };
// The head counts of a 2054 reply for the list as it stands.
UsgReplyCounts UsgRefineReplyCounts(const UFGlueSearch &search, UsgRefineEnd end);
// The filter after the scans: matches below which leaves are found are
// replaced by them (or kept with 0x002 when a person level took part).
StatusCode UsgFilterMatches(UFGlueSearch &search, const UsgScanEnv &env);

// Message 2005 on the whole body: scans below each reference, scores and
// filters, and builds the 2054 body in *reply for the caller to send.
// Status 0 with a body; -2475 for a malformed body, -1001, or a store
// error (no body). A too-large list or too many primary points give a body
// with total 9999; an abort by the client an empty one.
StatusCode UsgRefineSearch(UFGlueSearch &search, const UsgScanEnv &env, const uint8_t *body, uint64_t length,
                           UsgReplyBody *reply);

}  // namespace kt::capture::glue
