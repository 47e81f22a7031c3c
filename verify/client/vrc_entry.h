// The operations of the verification engine plugin KTUFVireonAPI, one per
// function code, as the dispatcher (vrc_entry.cpp) calls them. Each takes
// its request block; the instance is the block's, checked by the caller to
// be set for every code but OpenEngine and EngineInfo. Each returns the
// status the dispatcher writes into the block.
#pragma once

#include "kt_engine_protocol.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {

StatusCode OpenEngine(UFEngineOpenRequest *ptRequest);             // vrc_entry_open.cpp
StatusCode CloseEngine(VRCInstance *ptInstance);                   // vrc_entry_open.cpp
StatusCode Search(VRCInstance *ptInstance, UFEngineSearchRequest *ptRequest);   // vrc_search.cpp
StatusCode EndSearch(VRCInstance *ptInstance);                     // vrc_results.cpp
StatusCode ResultCount(VRCInstance *ptInstance, UFEngineCountReply *ptReply);   // vrc_results.cpp
StatusCode GetResult(VRCInstance *ptInstance, UFEngineResultReply *ptReply);    // vrc_results.cpp
StatusCode GetFormattedResult(VRCInstance *ptInstance, UFEngineFormattedRequest *ptRequest);  // vrc_results.cpp
StatusCode SetLayout(VRCInstance *ptInstance, UFEngineLayoutRequest *ptRequest);  // vrc_results.cpp

// The reply callback of the 2802 and 2803 transactions; the datum is the
// instance (vrc_search_reply.cpp).
void OnEngineReply(CommsConnection *ptConnection, void *pvInstance);

// Runs one transaction on the instance's connection with OnEngineReply:
// message id, version 0, flags 0. The transaction's status.
StatusCode TransactWithEngine(VRCInstance *ptInstance, uint32_t dwMessageId, const void *pvBody, uint64_t qwLength);

}  // namespace kt::vrc
