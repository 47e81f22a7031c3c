// Taking the engine's results over into the framework's own pick list, the
// status entries that tell the user about an incomplete or empty list, the
// dummy entries (PO box, data reply, forced text), the show-all step-in
// and the clearing of scores. Every operation answers 0, a warning of the
// list statuses (KT_ERR_UF_*) or the first failure; -1001 failures carry
// the texts named at each function.
#pragma once

#include <cstdint>
#include <string>

#include "capture/uf_instance.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_capture_records.h"

namespace kt::capture {

// ---- Take-over (uf_takeover_bring.cpp) -------------------------------------
// Asks the engine for its counts (ResultCount). total, count and busy get
// the engine's values (each may be null); warning, when given, the engine's
// warning status. The current list's bMoreAtServer is set when the total
// exceeds the count. With the engine's take-over flag the engine's matched
// elements are kept in the session (-1001 "allocating matched elements")
// and every result is fetched (GetAllResults), whose status is the answer
// and, when it is a list warning, the warning; else the answer is the
// engine's status.
StatusCode BringToUF(UFInstance *session, uint64_t *total, uint64_t *count, uint32_t *busy, int32_t *warning);

// The operations that may come before any Count (Address, and so
// ItemText, StepIn, and a Refine the engine does not serve) bring the
// engine's results over first, as Count does, so that they answer the
// same whether or not the host counted: BringToUF while the framework does
// not hold the results and an engine is open. An engine that keeps its
// results (the drill-down engine at its first stage), or a take-over that
// fails, leaves the operation to the engine.
void BringToUFIfEngineHolds(UFInstance *session);

// Fetches the engine's count results into the current list, completes,
// sorts, formats and merges them and adds the status entry. count and total
// come in as the engine's and go out as the list's. A failure (not a
// warning) empties the current list. -4339 is answered as -4333 and -4340
// as -4332.
StatusCode GetAllResults(UFInstance *session, uint64_t *total, uint64_t *count);

// ---- Unmatched input (uf_takeover_unmatched.cpp) -----------------------------
// The text chosen from the engine's unused input of a bottom entry and the
// entry's new score. An empty text means no choice: the score is then the
// one given.
struct UnmatchedChoice {
    kt::String text;  // at most 159 bytes; kind letter after byte 5
    uint32_t score = 0;
};
// entries: count unused-input records (56 bytes each, texts may be null);
// score: the entry's score; terms: the search's term count; search: the
// search text (its last comma-separated term is the reference with flag
// 0x40 in searchFlags); usa: the data set is USA.
UnmatchedChoice ChooseUnmatchedText(const UnusedLine *entries, uint32_t count, uint32_t score, uint64_t terms,
                                    const char *search, uint64_t searchFlags, bool usa);
// The value the choice gives one entry (reference: the reference term or
// null).
int64_t UnmatchedValue(const UnusedLine &entry, const char *reference);

// ---- Status entries (uf_takeover_status.cpp) ---------------------------------
// The status of the current list for total and held matches: 0 or one of
// -4312, -4344, -4338, -4333, -4316, -4339, -4332, -4336, -4340, -4334, -4335.
// neverCrudest: treat the list as below the crudest.
StatusCode PicklistStatus(UFInstance *session, uint64_t total, uint64_t held, bool neverCrudest);
// The drill-down engine (2) in mode 3 with the current level's stage-two
// mark 0x200.
bool IsSieveStage2Mode(UFInstance *session);
// Chooses the list's status and, where wanted, appends its status entry;
// count grows by one with an entry (-1001 "allocating info picklist entry",
// "Allocating data offset array"). The answer is a failure or the status.
StatusCode AddInformationToPicklist(UFInstance *session, uint64_t *total, uint64_t *count, bool cancelled,
                                    bool tooMany);
// The dummy PO box entry of a drill-down list (-1001 "allocating info
// picklist entry"); held counts the entries of the current list.
StatusCode AddDummyPOBoxEntry(UFInstance *session);

// ---- Dummy, forced and show-all entries (uf_takeover_entries.cpp) ------------
// One DUMMY, CANTSELECT, BOTTOM entry with copies of the data and references
// of the list's step-from entry (-1001 "allocating dummy match",
// "allocating data offset array"); both counts grow by one.
StatusCode CreateDummy(Picklist *list);
// The entry that accepts the list's search text up to cForceAccept
// (-1001 "allocating forced match", "allocating LLD structure",
// "allocating data pointers").
StatusCode CreateForcedMatch(UFInstance *session, Picklist *list);
// The show-all step-in under entry: the engine's show-all StepIn when the
// list has more at the server, else a refinement filled by the framework's
// server (-1001 "Refining matches").
StatusCode DoShowAll(UFInstance *session, PicklistItem *entry);
// Every held entry's wScore becomes 0.
void ClearScores(Picklist *list);

// ---- Shared by the take-over files --------------------------------------------
// True for a failure, false for 0 and for warnings.
bool TakeoverFailed(StatusCode status);
// Appends one zeroed entry to the list and counts it as held
// (dwExactMatches; dwMatches is the caller's). The array keeps
// PicklistCapacity of its count; the back pointers are reset when it moved.
// -1001 with the text.
StatusCode TakeoverAppendEntry(Picklist *list, const char *failureText, PicklistItem **entry);

// ---- Kept entry arrays (uf_takeover_spare.cpp) ------------------------------
// A session keeps up to kSpareItemArrays emptied entry arrays of ended
// searches (each of at most a few hundred entries; larger ones are freed)
// and lends them to the lists of its next searches.
// Empties the list's entries with everything below them (as ClearMatchHead
// does) and keeps the list's array and those of the lists below it in the
// session; the list is left without an array and with no entries, the rest
// of it (refinement, matched elements, flags) for ClearMatchHead.
void SpareKeepItems(UFInstance *session, Picklist *list);
// Gives the list, which holds no array, an array with room for needed
// entries and no entries held: a kept one (grown when it may be too small),
// else a new block. Its slots are not cleared. False without memory.
bool SpareLendItems(UFInstance *session, Picklist *list, uint64_t needed);
// TakeoverAppendEntry on a list that is lent a kept array first when it
// holds none.
StatusCode SpareAppendEntry(UFInstance *session, Picklist *list, const char *failureText, PicklistItem **entry);
// Frees the kept arrays (the session closes).
void SpareFreeItems(UFInstance *session);

}  // namespace kt::capture
