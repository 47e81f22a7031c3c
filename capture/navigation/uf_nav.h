// The framework's own navigation of a result it holds: stepping into an
// entry and out again, refining the current list, counting it and giving
// the address of an entry. The VODIZED handlers call these when the
// framework holds the data or the engine declines.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture.h"
#include "kt_capture_records.h"
#include "kt_lld.h"

namespace kt::capture {

// VODIZED Count (16) request (kt_capture.h).
using ::UFCountRequest;
inline constexpr uint64_t kCountRequestSize = KT_UF_COUNT_SIZE;

// Count flags: the auto step-in advice (1, 2), the session below the root
// level (4), and the interactive verification engine's match information
// 21 of the first entry, values 1 to 5 (8 to 0x80).
inline constexpr uint64_t kCountStepInToOne = 1;
inline constexpr uint64_t kCountOneBest = 2;
inline constexpr uint64_t kCountBelowRoot = 4;
inline constexpr uint64_t kCountMatchInfoFirst = 8;

// VODIZED Count (16): fills the Count arguments of the request.
StatusCode UFGetResultCount(UFInstance *session, UFRequest *request);

// VODIZED StepIn (18) done by the framework. Status in the request: 0,
// -4307 (index not held), -4306 (entry is BOTTOM or CANTSELECT) or the first
// failing callee's. A failed step in restores the current list and pushes
// no level.
StatusCode UFStepIn(UFInstance *session, UFRequest *request);
// VODIZED StepOut (20). Answers 1 when the framework completed the step
// out, 0 when the handler must consider the engine. *atTop (may be null) is
// set to 1 when the step left the crudest list, else 0.
StatusCode UFStepOut(UFInstance *session, UFRequest *request, int *atTop = nullptr);
// VODIZED Refine (21).
StatusCode UFRefine(UFInstance *session, UFRequest *request);
// VODIZED Address (22). -4307 when the index names no entry: not below the
// current list's entries (index 0 of an empty list too), or negative with
// no entry stepped into; an entry that stands for no address (status
// entries, no data) answers 0 without a record.
StatusCode UFGetAddress(UFInstance *session, UFRequest *request);

// Matches every entry the current list holds against the text of its new
// refinement (ptRefine, made by the caller) at the client; the refinement
// becomes current, sorted and formatted.
StatusCode RefineAtClient(UFInstance *session);

// The entry's address merged with those of every entry stepped into above
// it, as the session's new ptData (the old one freed first).
StatusCode MergeStepFromData(UFInstance *session, const PicklistItem *entry);

// Puts the range text that resolves the entry's range (its list's, or the
// first one held by the entry or an entry stepped into above it) into the
// address, then passes the entries' match numbers to it.
void ApplyRangeMatchToAddress(const PicklistItem *entry, LLD *address);

// Gets the children of the data references into the current list and
// prepares them (grouping, range-match text, matched elements, order,
// formatting). rangeMatch and stepFrom may be null.
StatusCode FetchStepInData(UFInstance *session, uint64_t count, const uint64_t *references, const char *rangeMatch,
                           const LLD *stepFrom);

// Passes the match numbers of entry (and of every entry stepped into above
// it, skipping status entries) to the tags of address that carry the same
// data item: every tag of every non-range object of an entry's address
// found in address takes the entry tag's match number (unless 0xffff).
void CopyMatchNumbers(const PicklistItem *entry, LLD *address);

// ---- Range expansion (uf_nav_range.cpp) -------------------------------------
// Expands the unresolved range of entry into one child entry per member of
// its range (appended to entry->tChild, counted in both counts). Nothing is
// done when a child already is an expanded member. 0 or -1001; members made
// before a failure stay in the child list.
StatusCode ExpandRange(UFInstance *session, PicklistItem *entry);

}  // namespace kt::capture
