// The session operations and framework steps that later parts of the
// framework build (pick lists from the engine, formatting, navigation,
// layouts, monikers, the dump). Until each is built its stand-in in
// uf_session_later.cpp records the call and answers 0, so that the session
// entry runs whole; each later part replaces its stand-in by the real
// function of the same name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/format/uf_format.h"  // Item, Format, ItemText (the session navigates through ItemText)
#include "capture/format/uf_layout.h"  // InitialiseLayouts (SetCountry)
#include "capture/format/ufdump.h"     // DumpSession (navigation)
#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

// VODIZED handlers of later parts: the framework's Prompt (12) and Count (16).
StatusCode UFGetPrompt(UFInstance *session, UFRequest *request);
StatusCode UFGetResultCount(UFInstance *session, UFRequest *request);

// The framework's own navigation, run when it holds the results.
StatusCode UFStepIn(UFInstance *session, UFRequest *request);
// Answers 0 when it did not step, 1 when it stepped (or a negative status).
StatusCode UFStepOut(UFInstance *session, UFRequest *request);
StatusCode UFRefine(UFInstance *session, UFRequest *request);
StatusCode UFGetAddress(UFInstance *session, UFRequest *request);

// A search given as a moniker.
StatusCode MonikerToAddress(UFInstance *session, const char *moniker);

// The framework's refine or show-all search at its server under the
// current list's position (message 2005), filling the current list. Until
// the client side of the data requests is built, this stand-in records the
// call and answers 0 with the list as it is.
StatusCode SendSearchToServer(UFInstance *session, const char *text);

// The framework's data request for one data position (message 2002 kind
// 0). Until the client side of the data requests is built, this stand-in
// hands back a new copy (owned by the caller) of the address a test
// registered for the reference, and otherwise KT_ERR_LL2_NO_OBJECT with no
// address, as the server answers for a position that holds nothing. Like
// the real request it first frees the session's last address (ptData).
StatusCode GetUFSingleData(UFInstance *session, uint64_t reference, LLD **data);
// The stand-in's table: the address (copied now) that GetUFSingleData gives
// for the reference, replacing an earlier one; and emptying the table.
StatusCode RegisterSingleDataForTests(uint64_t reference, const LLD *data);
void ClearSingleDataForTests();

// The moniker of an address (until monikers are built: length 0, buffer
// emptied). Answers the moniker's length.
uint32_t MonikerFromAddress(UFInstance *session, const LLD *address, char *buffer, uint64_t size);

// Tests read which stand-ins ran, in order (cleared by the tests).
std::vector<std::string> &LaterCalls();

}  // namespace kt::capture
