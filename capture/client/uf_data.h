// The framework's data requests to its own server glue, client side:
// message 2002 (one object's data, the children of references, the objects
// at references) and 2005 (a refine or show-all search under the current
// position), their replies 2051/2054 read into the current pick list, and
// progress messages 2053 passed to the caller's callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/uf_instance.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_lld.h"

namespace kt::capture {

// Children of the references (2002 kind 1) into the current list. With the
// threshold flag set the threshold sent is 9999 (a range entry refetched).
StatusCode GetDataFromServer(UFInstance *session, uint64_t count, const uint64_t *references, int thresholdFlag);

// The data of one position (2002 kind 0). Frees the session's ptData first;
// on success *data is the address, owned by the caller.
StatusCode GetUFSingleData(UFInstance *session, uint64_t reference, LLD **data);

// The objects at the references (2002 kind 2), sorted by the caller; a
// reference may repeat. Builds the current list from the reply.
StatusCode UF_GetMatches(UFInstance *session, uint64_t count, const uint64_t *references);
// As UF_GetMatches, merging what comes back into one entry.
StatusCode UF_GetMatch(UFInstance *session, uint64_t count, const uint64_t *references);

// The framework's refine or show-all search at its server under the current
// list's position (message 2005), filling the current list.
StatusCode SendSearchToServer(UFInstance *session, const char *text);

// The step of a single-line entry that a house number typed with its street
// found (premise levels and a street, not an address leaf; an entry of the
// root list, or the engine's result when list is null): street is the
// entry's data without its premise levels (owned; freed by the destructor),
// reference the deepest position left, number the premise texts joined by
// blanks. Any other entry leaves street null and number empty.
struct NumberEntryStep {
    LLD *street = nullptr;
    uint64_t reference = 0;
    char number[KT_UF_TEXT_SIZE] = {};
    NumberEntryStep() = default;
    ~NumberEntryStep() { KTLL2_DestroyData(&street); }
    NumberEntryStep(const NumberEntryStep &) = delete;
    NumberEntryStep &operator=(const NumberEntryStep &) = delete;
};
StatusCode NumberEntryStreet(UFInstance *session, Picklist *list, const LLD *lld, uint64_t itemFlags,
                             NumberEntryStep *step);

// 1 when the address has a range object; *resolved (may be null) is 1 when a
// range item of its first level carries a match text.
int IsRange(const LLD *lld, int *resolved);

// Gives the list's item array the capacity for newCount entries (new space
// cleared).
StatusCode CreateDataArray(Picklist *list, uint64_t oldCount, uint64_t newCount);

// The body of a 2002 of the kind and threshold for the references (bit 31
// of each cleared), with the session's hierarchical (wPicklistConfig 1),
// expand-ranges and data-incomplete settings; withFilters adds the four
// object filters street, PO box, organisation, place (any level, any item).
// -2475 for a count that cannot travel, -1001 (empty detail).
StatusCode BuildGetDataMessage(const UFInstance *session, uint32_t kind, uint32_t threshold, bool withFilters,
                               uint64_t count, const uint64_t *references, kt::WireVector<uint8_t> *body);

// The body of a 2005 for the text under the references: the step-level
// elements below lld, the list's sort order, the layout's default item
// order, dwThreshold, bExpandRanges and the data set's PO box texts.
// -1001 "Allocating search buffer", -2475 for a value that cannot travel.
StatusCode BuildRefineSearchMessage(UFInstance *session, const char *text, uint64_t count,
                                    const uint64_t *references, const LLD *lld, kt::WireVector<uint8_t> *body);

// Sends one framework message on the session's connection with
// UFReplyHandler as the reply callback; dwReplyStatus is cleared first.
// Answers the transaction's status when not 0, else dwReplyStatus.
StatusCode SendDataMessage(UFInstance *session, uint32_t messageId, const kt::WireVector<uint8_t> &body);

// The session's reply callback (a CommsReplyCallback, datum: the session):
// reads the message whole, passes 2053 to ReadProgressReply and 2051/2054 to
// ReadDataReply, ignores every other id; the result becomes dwReplyStatus.
void UFReplyHandler(CommsConnection *connection, void *session);

// Readers of one reply body (the bytes after the message head), used by the
// reply callback and by the fuzz target: 2051/2054 into the current list,
// 2053 to the caller's callback.
// ReadDataReply: a body that does not hold what it says answers -2475; the
// current list then keeps the entries read before the damage (dwExactMatches
// counts exactly the entries held). The data id is kept in sPath, cut to 255
// characters. A one-object reply leaves its address in ptSingleData.
// ReadProgressReply: the body's text (up to its NUL or its end) as a number
// goes to the caller's callback (code 2); an answer of 0 sets bCancelled and
// sends the cancel (id 0, "X" and its NUL).
StatusCode ReadDataReply(UFInstance *session, const uint8_t *body, size_t size);
StatusCode ReadProgressReply(UFInstance *session, const uint8_t *body, size_t size);

}  // namespace kt::capture
