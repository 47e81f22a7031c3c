// The framework's side of the engine protocol: forwarding a session request
// to the current engine, sending the framework's own engine requests, the
// two callbacks every engine is given, closing the engine, and the handlers
// of the session operations Engines, Engine and SetEngine.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"
#include "kt_engine_protocol.h"

namespace kt::capture {

// Fills the header of an engine request: size, version, code; the status
// and the instance slot are cleared.
inline void InitEngineRequest(UFEngineRequest *header, uint64_t size, uint32_t code,
                              uint32_t version = KT_UFE_VERSION) {
    header->qwSize = size;
    header->dwVersion = version;
    header->dwFunction = code;
    header->iStatus = 0;
    header->pvInstance = nullptr;
}

// Writes a session request's status and answers it.
inline StatusCode FinishRequest(UFRequest *header, StatusCode status) {
    header->iStatus = status;
    return status;
}

// Sends one of the framework's own requests to the current engine: puts the
// engine's instance in the instance slot and routes the block to
// dwCurrentEngineID. Answers the block's status; -4310 (nothing sent) when
// no engine is open.
StatusCode SendEngineRequest(UFInstance *session, UFEngineRequest *request);

// Gives the session request to the current engine; the session is read from
// the request's instance slot and put back there afterwards. Skipped while
// the framework holds the results unless `always` is set. An engine's -4320
// becomes -4321; without an open engine the status is -4310.
// Answers true when the engine's answer stands, false when the framework is
// to do the work itself: with `always`, false only while the framework holds
// the results; otherwise false when skipped or the engine answered -4300.
bool ForwardToEngine(UFRequest *request, bool always);

// The engine's way to the caller's progress callback (UFCallUserCallbackFn,
// context: the UFInstance). Answers what the callback answers, 1 (carry on)
// when the session has none.
int CallUserCallback(void *context, uint32_t code, const char *text, uint32_t value);

// The engine's way to give the navigation back (UFRelinquishCallbackFn,
// context: the UFInstance). "RLQ" unwinds the framework's pick lists and
// step levels to the crudest list, steps the engine out and, for an entry
// index of 0 or more, into that entry again; then tells the caller's
// callback (code 64) how many levels were left. Every other code does
// nothing. Failures are logged, never returned: always 0.
int RelinquishCallback(void *context, const char *code, int64_t entryIndex);


// Closes the session's engine: CloseEngine when one is open, and the
// instance is forgotten even when closing fails. Answers the engine's
// status, 0 when none is open (nothing is sent).
StatusCode DestroySearchEngine(UFInstance *session);

// Number of engines the last Engines listed: the leading non-zero ids of
// the engine list (0 before any Engines).
uint64_t EngineListCount(const UFInstance *session);

// Handlers of the session operations. Each writes the request's status and
// answers it.
// Engines: polls ids 1 to 5 with EngineInfo and keeps the ids available for
// the session's data set in the session's engine list (-1001 when the list
// cannot be allocated; the count is then 0).
StatusCode UFGetEngines(UFInstance *session, UFGetEnginesRequest *request);
// Engine: the property word and id of one listed engine; -4322 when the
// index is not below the listed count, -4311 with the country code as
// detail when the engine does not serve the data set.
StatusCode UFGetEngine(UFInstance *session, UFGetEngineRequest *request);
// SetEngine: closes the current engine and opens the listed one. -4322
// before anything is closed when the index is not below the listed count;
// -4321 without a data set (the old engine is closed all the same).
StatusCode UFSetEngine(UFInstance *session, UFSetEngineRequest *request);

}  // namespace kt::capture
