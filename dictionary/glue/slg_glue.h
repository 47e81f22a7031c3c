// The single-line search glue's shared records: the per-connection
// instance, the scored result, the per-position match context, and the
// operations that the glue (messages, stop poll, result cache, sending),
// the match scoring (the dictionary engine's match callback) and the
// premise-number search offer each other.
//
// Ownership: a SingleLineResult is made with NewResult and freed with
// FreeResult / FreeResultList; its data is freed with it only when
// ownsData is set (the first result of a position borrows the store's
// merged LLD). Texts hung on range items (RangeItem::psMatch) belong to the
// LLD they hang on and go with DeleteLLData(.., 1).
#ifndef KT_SLG_GLUE_H
#define KT_SLG_GLUE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_comms.h"
#include "kt_lld.h"
#include "kt_mvs.h"

namespace kt::slg {

// A status the cache's room check gives when the result is to be skipped
// (not an error: the caller ends the delivery without a failure).
inline constexpr StatusCode kSlgSkip = 1;

// The number-search text holds at most this many characters.
inline constexpr size_t kSlgNumberTextMax = 255;

struct SingleLineResult {
    uint32_t alternativeForm = 0;   // result flag 2
    uint32_t rangeFlag = 0;         // result flag 1
    uint32_t personsBelow = 0;      // result flag 4
    uint32_t moreDataBelow = 0;     // result flag 8
    uint32_t leaf = 0;
    uint64_t dataPosition = 0;
    uint32_t matchedPieces = 0;     // number pieces the premise-number search matched
    uint32_t unmatchedPieces = 0;
    uint32_t scoreSum = 0;
    uint32_t score = 0;
    uint32_t valid = 0;
    uint64_t unmatchedMask = 0;     // bit i: dictionary term i is reported unmatched (first 32 terms)
    LLD *data = nullptr;
    bool ownsData = false;          // false: the store's merged LLD of the position
    const uint8_t *unmatchedBlock = nullptr;  // instance buffer or shared cache entry
    uint32_t unmatchedLength = 0;
    uint32_t scanTermMatched = 0;
    SingleLineResult *next = nullptr;
};

// The search's scan term: word text and the filter bytes after '@'
// (count byte and triples), none when absent.
struct SlgScanTerm {
    bool present = false;
    kt::String word;
    kt::Vector<uint8_t> filter;
};

struct SlgScannedPosition {
    uint64_t position = 0;
    kt::String text;
};

// One per client connection, attached to it as its value.
struct MorvaneGlueInstance {
    CommsConnection *connection = nullptr;
    void *store = nullptr;              // KTLL2Access instance on the data set
    void *server = nullptr;             // housekeeping server instance of the connection
    MVSInstance *indexSet = nullptr;    // the opened dictionary indexes
    char dataId[4] = {};
    uint64_t initFlags = 0;
    MVSSearchRequest *running = nullptr;  // the search in progress
    uint64_t nextPoll = 0;                // KTTickCount ms of the next stop poll
    uint64_t progressInterval = 0;        // polls between progress messages (0: none)
    uint64_t progressCountdown = 0;
    uint64_t timeLimitCountdown = 0;      // polls left (0: no limit)
    uint64_t expandedResults = 0;         // results expansion delivered in this search (its poll count)
    uint32_t bestOnly = 0;
    uint32_t expandMatches = 0;
    uint32_t expandRanges = 0;
    uint64_t maxResults = 0xffffffffu;

    // Result cache of best-only mode (copies; each owns its data).
    kt::Vector<SingleLineResult> cache;
    uint32_t bestCount = 0;
    uint32_t bestSecond = 0;
    uint32_t overflow = 0;
    kt::Vector<char *> premiseTexts;     // kept for cached results until the reset

    // The UnmatchedTermBlock of the result being built, and the distinct
    // blocks of cached results (stable addresses).
    kt::Vector<uint8_t> unmatched;
    std::deque<kt::Vector<uint8_t>, kt::KernelAllocator<kt::Vector<uint8_t>>> unmatchedCache;

    // The running search's dictionary terms (words as sent, filters as
    // count byte and triples) and its scan term.
    kt::Vector<kt::String> termWords;
    kt::Vector<kt::Vector<uint8_t>> termFilters;
    kt::Vector<MVSTerm> terms;
    SlgScanTerm scanTerm;

    kt::Vector<kt::String> templates;   // postcode templates of the 2200
    kt::Vector<const char *> templatePointers;
    kt::Vector<OLT> itemOrder;           // premise elements (object 0) of the default item order
    kt::Vector<SlgScannedPosition> scanned;
    int8_t outOfOrder = 0;
    uint64_t maxDataBelow = 16777216;
};

// One examined data position of a dictionary match.
struct SlgMatchContext {
    uint32_t wholeMatched = 0;      // terms matched whole
    uint32_t splitTerms = 0;        // terms matched with a non-indexed word
    uint32_t termScoreTotal = 0;
    MorvaneGlueInstance *instance = nullptr;
    MVSSearchRequest *request = nullptr;
    const MVSMatchReport *report = nullptr;  // per-term infos in report->ptInfo
    SingleLineResult first;                  // the position's own result
    SingleLineResult *current = nullptr;     // the result being worked on
    SingleLineResult *added = nullptr;       // results of the number and scan passes, newest first
    uint64_t addedCount = 0;                 // results the number search's scan produced
    // The number-search text: pieces separated by one blank; for piece k
    // its start offset in the text and the dictionary term that gave it.
    kt::String numberText;
    kt::Vector<uint32_t> pieceStart;
    kt::Vector<uint32_t> pieceTerm;
};

// ---- Glue (slg_instance, slg_cache, slg_poll, slg_send) ------------------------

SingleLineResult *NewResult();
// Frees the result (its data when owned, with the texts on its range items).
void FreeResult(SingleLineResult *result);
void FreeResultList(SingleLineResult *head);

// The stop poll, run when the next poll is due: 0, -8752 or -8754. The
// dictionary engine's abort callback (context: the instance).
int CheckAbortCallback(void *instance);
// Runs the stop poll when it is due; 0 otherwise.
StatusCode PollIfDue(MorvaneGlueInstance &instance);

// KTLL2Access code 14: *out = a new LLD holding both (a copy of first when
// second is none). The store's status.
StatusCode CombineLLData(void *store, const LLD *first, const LLD *second, LLD **out);
// Frees an LLD and sets the pointer to none; flag 1 also frees the match
// texts on range items. Ignores none.
void DeleteLLData(LLD **lld, int flag);

// Result cache of best-only mode.
// KT_OK, kSlgSkip (skip the result) or -8753.
StatusCode CacheMakeRoom(MorvaneGlueInstance &instance, uint64_t k);
// Makes room for one, then copies the result (its own copy of the data
// when ownCopy, else the cache takes over result.data). KT_OK, kSlgSkip,
// -8753 or -1001.
StatusCode CacheAdd(MorvaneGlueInstance &instance, SingleLineResult &result, bool ownCopy);
void CacheReset(MorvaneGlueInstance &instance, uint32_t bestCount, uint32_t bestSecond);
// *shared = the cache's copy of the block (an equal one when present). 0 or -1001.
StatusCode ShareUnmatchedBlock(MorvaneGlueInstance &instance, const uint8_t *block, uint32_t length,
                               const uint8_t **shared);

// Sends the results as one 2251 with the rank key. 0, a send failure,
// the stop poll's status, or -1001.
StatusCode SendResults(MorvaneGlueInstance &instance, const SingleLineResult *const *results, uint32_t count,
                       uint32_t rankCount, uint32_t rankSecond);

// ---- Match scoring (slg_score_*) ------------------------------------------------

// The dictionary engine's match callback: scores the positions under the
// reported one and delivers their results.
int ProcessMatchReport(MVSMatchReport *report);

// Makes the premise text of range member r of the LLD's first range object
// and hangs it on the object's first item as its match text (match state
// 0xffff); *text (may be null) receives the text, owned by the item.
// 0 or -1001; 0 and nothing done when the LLD has no range object.
StatusCode SetRangeMemberText(LLD *data, uint64_t member, char **text);

// ---- Premise numbers (slg_number_*) -------------------------------------------

// Places the number-search text of the context below the current result:
// adds number results at the head of context.added. 0 when nothing fitted;
// -1001, -8752, -8753, -8754 or a store failure.
StatusCode SearchDatastoreForNumber(SlgMatchContext &context, bool premiseWordSetAside, const OLT *elements,
                                    uint32_t elementCount);

}  // namespace kt::slg

#endif
