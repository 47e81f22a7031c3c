// The drill-down client's result stack and its exchange with the glue: the
// pushing and popping of result entries, the 1201/1204 sender with its
// reply handler, the readers of the 1250 and 1254 replies into a new
// entry, the status of a result list and the post-processing of the top
// entry, and the steps shared by StepIn, StepInToData and Refine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/sieve/usv_instance.h"

namespace kt::capture::sieve {

// ---- stack (usv_stack.cpp) ----
// The top entry, or nullptr when the stack is empty.
SieveResultEntry *TopEntry(SieveClientInstance &instance);
// What an entry pushed by PushEntry takes over (blocks and matched
// elements are owned by the entry once pushed, freed with it otherwise).
struct SieveNewEntry {
    uint32_t wStage = kUsvStageOne;
    uint64_t dwFlags = 0;
    SieveMatchBlock *ptMatchBlock = nullptr;
    uint64_t dwMatchCount = 0;
    uint64_t dwActualMatches = 0;
    SieveMatchedElement *ptMatchedAtSV1 = nullptr;
    uint32_t dwMatchedAtSV1Count = 0;
    uint64_t dwConsumed = 0;            // characters of the text the server used
};
// Pushes a new top entry; iStep, dwOffset, dwInternalMode, dwThreshold
// and psSearch come from the instance. 0 or -1001 ("Allocating reference
// stack"; the new entry's blocks are freed then).
StatusCode PushEntry(SieveClientInstance &instance, SieveNewEntry &entry);
// Pops the top entry and frees what it owns; nothing on an empty stack.
void PopEntry(SieveClientInstance &instance);
// Frees the blocks of an array (their LLDs and reference arrays) and the array.
void FreeBlocks(SieveMatchBlock *blocks, uint64_t count);
// Grows the top entry's blocks by one zeroed block; nullptr on failure
// (-1001 "allocating informational match" signalled).
SieveMatchBlock *AppendBlock(SieveResultEntry &entry);
// Copies text into a fixed field, cut to size - 1 characters.
void CopyCut(char *field, size_t size, const char *text);

// ---- replies (usv_replies.cpp) ----
// Read a whole 1250 / 1254 body into a new top entry. 0, -1001, or -2475
// for a malformed body (no entry pushed).
StatusCode ReadSearchReply(SieveClientInstance &instance, const uint8_t *body, size_t size);
StatusCode ReadStepReply(SieveClientInstance &instance, const uint8_t *body, size_t size);
// The number a 1253 body holds: its text up to the first NUL or the body's end.
uint32_t ProgressValue(const uint8_t *body, size_t size);

// Makes text the request's search text: the instance keeps its own copy
// and psSearch points at it.
inline void UsvSetSearchText(SieveClientInstance &instance, const char *text) {
    instance.searchText = text != nullptr ? text : "";
    instance.psSearch = instance.searchText.c_str();
}

// ---- exchange (usv_send.cpp) ----
// Sends 1204 (step set) or 1201 for text and answers the transaction's
// status, or eCode when that is 0. A step without a block index
// (kUsvNoOffset) goes as 1201 and puts the client back at stage one; a step
// from a block flagged six_HIDDENSTAGE1 sends nothing and abandons.
StatusCode SendSieveRequest(SieveClientInstance &instance, const char *text, const SieveMatchBlock *block, bool step,
                            uint64_t index, uint64_t mode, bool newSearch);

// ---- list status and post-processing (usv_status.cpp) ----
// Status of a list of total matches of which count are held.
StatusCode ListStatus(SieveClientInstance &instance, uint64_t total, uint64_t count);
// Informational and dummy PO box entries of the top entry. 0 or -1001.
StatusCode PostProcessTop(SieveClientInstance &instance);

// ---- steps (usv_step.cpp) ----
// Pushes an abandoned entry at stage two and tells the caller (code 16).
// -4300 when that worked, else the push's failure.
StatusCode Abandon(SieveClientInstance &instance);

// ---- trace dump (usv_dump.cpp) ----
// Writes the page "DumpUSV<n>_<caller>.html" of the home directory when the
// application trace level is at least level. Failures end the dump silently.
void DumpSieveInstance(uint32_t level, const SieveClientInstance &instance, const char *caller);

}  // namespace kt::capture::sieve
