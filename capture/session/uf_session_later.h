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

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"

namespace kt::capture {

// VODIZED handlers of later parts: Format (9), the framework's Prompt (12),
// Count (16), Item (17), ItemText (25), the layout codes 40-46 and
// Customer (52).
StatusCode FormatAddress(UFInstance *session, UFRequest *request);
StatusCode UFGetPrompt(UFInstance *session, UFRequest *request);
StatusCode UFGetResultCount(UFInstance *session, UFRequest *request);
StatusCode FormatPicklistItem(UFInstance *session, UFRequest *request);
StatusCode UFItemText(UFInstance *session, UFRequest *request);
StatusCode UFLayoutOperation(UFInstance *session, UFRequest *request);
StatusCode SetCustomerInfo(UFInstance *session, UFRequest *request);

// The framework's own navigation, run when it holds the results.
StatusCode UFStepIn(UFInstance *session, UFRequest *request);
// Answers 0 when it did not step, 1 when it stepped (or a negative status).
StatusCode UFStepOut(UFInstance *session, UFRequest *request);
StatusCode UFRefine(UFInstance *session, UFRequest *request);
StatusCode UFGetAddress(UFInstance *session, UFRequest *request);

// A search given as a moniker.
StatusCode MonikerToAddress(UFInstance *session, const char *moniker);
// Layouts of the layout ini for the data set; the session dump.
StatusCode InitialiseLayouts(UFInstance *session, const char *identifier);
void DumpSession(UFInstance *session, const char *label, uint32_t level);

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

// Tests read which stand-ins ran, in order (cleared by the tests).
std::vector<std::string> &LaterCalls();

}  // namespace kt::capture
