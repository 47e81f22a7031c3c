// The framework server glue's per-connection instance and what its
// handler, its open, its data requests and its refine search (usg_refine.h,
// which also holds the match list) offer each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "capture/glue/usg_refine.h"
#include "kt_base.h"
#include "kt_comms.h"
#include "kt_lld.h"

namespace kt::capture::glue {

// A reply buffer starts at this size and doubles.
inline constexpr uint64_t kUsgReplyStart = 8192;

// One per client connection, attached to it (KTComms code 6 keyed by
// UsgDestroyInstance) by the first message 2000; zeroed when made (kernel
// allocator).
struct UFGlueInstance {
    CommsConnection *hComms;
    void *hStore;             // open store instance of the data set, or none
    void *pvDataSet;          // housekeeping's data set object, handed to the store open
    char sCountryCode[4];     // data id, at most 3 characters
    char sDataDir[256];       // directory of the open data set; never sent
    UFGlueSearch tSearch;     // the match list and the settings of the last request
    uint32_t bIOReset;
};

// ---- usg_open.cpp -------------------------------------------------------------
// The connection's instance (attached value), or none.
UFGlueInstance *UsgFindInstance(CommsConnection *connection);
// The destroy function of the attached value: closes the data set and frees
// the match list, the arrays and the instance.
void UsgDestroyInstance(void *value);
// Message 2000 with its whole body.
StatusCode UsgOpenData(CommsConnection *connection, const uint8_t *body, uint64_t length);
// Asks housekeeping for the connection's data set and (re)opens the store
// when none is open or the directory changed. -4303 without a housekeeping
// instance; a housekeeping or store failure closes the data set.
StatusCode UsgRefreshDataSet(UFGlueInstance &instance);
// Closes the store instance and empties the data id and directory.
void UsgCloseDataSet(UFGlueInstance &instance);

// ---- usg_data.cpp -------------------------------------------------------------
// Messages 2002 and 2007 with their whole body; sends 2051.
StatusCode UsgDataRequest(UFGlueInstance &instance, uint32_t id, const uint8_t *body, uint64_t length);
// ---- usg_data_objects.cpp -------------------------------------------------------
// Kind 2 for one reference, the store positioned at it: the reference
// (0x001, with 0x002 when it has no child), then the objects below a PO box
// with children, or, with grandparent positions (2007) and a reference
// whose record leads with a range, the members of that range found below
// each grandparent (0x002 when nothing lies below them).
StatusCode UsgObjectAt(UFGlueInstance &instance, uint64_t reference, uint32_t type,
                       std::span<const uint32_t> grandparents);
// The progress callback of every scan (KTLL2EndCallback; user = the
// UFGlueInstance): polls the connection for a client message (answer 1:
// stop the scan) and sends 2053 at most once a second.
StatusCode UsgProgressPoll(void *user, uint64_t end, uint64_t current);
// Sends a reply body (send only, message version 2); a body that reaches
// the messaging layer's limit is refused with -2468 and not sent.
StatusCode UsgSendReply(CommsConnection *connection, uint32_t id, const uint8_t *body, uint64_t length);
// Message 2005 with its whole body: the refine search; sends 2054.
StatusCode UsgRefineMessage(UFGlueInstance &instance, const uint8_t *body, uint64_t length);
// The scan environment of the instance's open store.
UsgScanEnv UsgEnvOf(UFGlueInstance &instance);
// The process-wide count of data requests of kinds 0 and 2.
extern std::atomic<uint64_t> g_usgSearchCount;

}  // namespace kt::capture::glue
