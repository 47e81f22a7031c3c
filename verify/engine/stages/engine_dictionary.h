// The dictionary stage: opening and closing the instance's two dictionary
// indexes ("mvx" main, "mvb" places), turning a stage's tokens into
// dictionary search terms with their filters, one dictionary search with
// its time limit, and the callbacks the dictionary engine calls during a
// search (abort, per match, per record for France).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "kt_mvs.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;
struct EngineToken;

// Bytes of one token's filter slot: a count byte, up to 624 groups of three
// bytes, a closing zero byte.
inline constexpr uint32_t kDictionaryFilterGroups = 624;
inline constexpr uint32_t kDictionaryFilterSlot = 1 + 3 * kDictionaryFilterGroups + 1;  // 1,874
// The most groups the count byte can name; a longer filter is not sent.
inline constexpr uint32_t kDictionaryFilterCountMax = 255;

// What the per-match callback does with a match.
inline constexpr uint32_t kDictionaryResultNone = 0;
inline constexpr uint32_t kDictionaryResultPlace = 1;        // place lookup
inline constexpr uint32_t kDictionaryResultStage = 2;        // stage search
inline constexpr uint32_t kDictionaryResultSecondStreet = 3; // France second street

// One position range a France record report gave for a token.
struct DictionaryFeedbackEntry {
    uint64_t start;
    uint64_t end;
    uint32_t objectCode;
    uint32_t level;
    uint32_t edits;
};

// The France record reports gathered for one token.
struct DictionaryFeedback {
    DictionaryFeedbackEntry *entries;  // owned
    uint64_t count;
    uint64_t capacity;
    uint32_t sorted;                   // the French strategy sorted the entries
    uint32_t streetInPlace;            // a street entry lay inside an exactly matched place
    uint32_t placeCheck;               // the token's place entries confirm streets
};

// The dictionary stage's per-instance state: the index handles, the term
// array and filter buffer (grown on demand, kept), the France feedback, and
// the fields of the search running now.
struct DictionaryState {
    MVSInstance *mainIndex;            // "<base>.mvx"
    MVSInstance *placeIndex;           // "<base>.mvb", none for other countries
    MVSTerm *terms;                    // owned
    uint32_t *termTokens;              // owned: the token of each term
    uint32_t termCapacity;
    uint8_t *filters;                  // owned: per token a filter slot and its prepared term text
    uint32_t filterTokens;             // tokens the filter buffer has room for
    DictionaryFeedback *feedback;      // owned: one per address token
    uint32_t feedbackCount;
    // Per search.
    uint32_t termCount;
    int32_t allowance;                 // unmatched terms allowed, never below 0
    uint32_t resultMode;               // kDictionaryResult*
    MapEntry *map;                     // the stage loop's search map
    uint32_t *mapCount;
    uint64_t startTick;
    uint64_t deadline;                 // KTTickCount value
    uint32_t deadlineSet;
    uint64_t processedSteps;           // step matches processed in this stage
    uint32_t joinCounter;
    uint32_t searchToken;              // the token of the term being searched
    uint32_t placePositionTerms;
    uint32_t cleanStreetsMade;
    // The last candidates scanned for a typed premise number held no record
    // of it (matches then stop counting until one does).
    uint32_t numberMissed;
};

// Opens the main index (and for AUS, FRX, GBR, DEU, USA the place index)
// of the instance's data set; the status of the last open.
StatusCode OpenMorvane(EngineInstance *instance, void *dataSetRecord);
// Closes one index (0 main, 1 place); nothing when it is not open.
void CloseMorvaneAPI(EngineInstance *instance, uint32_t which);
// Frees the term array, filter buffer and feedback (the indexes are closed
// with the data sources).
void ReleaseDictionaryState(EngineInstance *instance);

// The dictionary stage over tokens[0..count) of the current stage; map and
// mapCount are the stage loop's search map. 0, -3 (stage stopped), -8713,
// -1001 or the failure of a step.
StatusCode MorvaneSearch(EngineInstance *instance, EngineToken *tokens, uint32_t count, MapEntry *map,
                         uint32_t *mapCount, uint32_t afterPlaceLookup);

// One dictionary search on index with termCount terms; -8754 is returned as
// 0. France searches each term alone (allowance 0), stopping at the first
// non-zero status.
StatusCode SearchMVS(EngineInstance *instance, MVSInstance *index, MVSTerm *terms, uint32_t termCount,
                     uint32_t allowance, const uint64_t *deadline);

// Sets the start tick and the deadline of one dictionary search; *deadline
// is the state's deadline, or none when no limit applies.
void InitMorvaneTimeout(EngineInstance *instance, const uint64_t **deadline);

// Grows the term array to 2 x tokens terms and the filter buffer to tokens
// slots; -1001.
StatusCode CheckMVFilterLength(EngineInstance *instance, uint32_t tokens);

// Writes {ObjectCode, level, item} for each item whose ObjectCode bit is in
// mask at *cursor (room for capacity groups in all, *groups already
// written); ORs each bit into *written, raises *groups. Items beyond the
// room are not written. Returns the items that did not fit.
uint32_t ElemToMVS(const OLT *items, uint32_t count, uint8_t **cursor, uint32_t capacity, uint64_t mask,
                   uint64_t *written, uint32_t *groups);

// The filter of a term of tokens[tokenIndex] at the stage into slot
// (slotSize bytes); term->pbyFilter is the slot or none. 0 or -1001.
StatusCode ApplyFilters(EngineInstance *instance, const EngineToken *token, MVSTerm *term, uint8_t *slot,
                        uint32_t slotSize, uint32_t stage, uint32_t tokenIndex, uint64_t mask);

// The letter words of text; *longWords, *longClass, *lengthClass as their
// names say; stopOffset (or null) receives where a French text may stop.
uint32_t ParseSearchString(EngineInstance *instance, const char *text, uint32_t *longWords, uint32_t *longClass,
                           uint32_t *lengthClass, int32_t *stopOffset);

// The callbacks handed to the dictionary engine (the instance is the
// context).
int MorvaneAbortCallback(void *context);
int MorvaneMatchCallback(MVSMatchReport *report);
int MorvaneRecordCallback(MVSMatchReport *report, uint8_t objectCode, uint8_t level, uint32_t edits,
                          uint64_t pointerCount, uint64_t *pointers, uint32_t wordsPerPointer);

}  // namespace kt::engine
