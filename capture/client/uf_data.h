// The framework's data requests to its own server glue, client side:
// message 2002 (one object's data, the children of references, the objects
// at references) and 2005 (a refine or show-all search under the current
// position), their replies 2051/2054 read into the current pick list, and
// progress messages 2053 passed to the caller's callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture_records.h"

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

// 1 when the address has a range object; *resolved (may be null) is 1 when a
// range item of its first level carries a match text.
int IsRange(const LLD *lld, int *resolved);

// Gives the list's item array the capacity for newCount entries (new space
// cleared).
StatusCode CreateDataArray(Picklist *list, uint64_t oldCount, uint64_t newCount);

// Readers of one reply body (the bytes after the message head), used by the
// reply callback and by the fuzz target: 2051/2054 into the current list,
// 2053 to the caller's callback.
StatusCode ReadDataReply(UFInstance *session, const uint8_t *body, size_t size);
StatusCode ReadProgressReply(UFInstance *session, const uint8_t *body, size_t size);

}  // namespace kt::capture
