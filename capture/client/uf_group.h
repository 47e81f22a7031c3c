// Grouping of the flat entries a server step-in or refine sends: members
// that share a premise gathered under one entry.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_lld.h"

namespace kt::capture {

// Works on the session's current list. 0 or the first failure (-1001).
StatusCode GroupData(UFInstance *session);
// 1 when the address holds an object of the code.
int ContainsObject(const LLD *lld, uint32_t objectCode);
// 1 when a level of the address has the data position.
int HasLevelAt(const LLD *lld, uint64_t position);

// ---- Gathering under the shared data object (uf_group_object.cpp) --------
// Each held entry of list (entry 0 left out with skipFirst) that stands for
// a null object above lower data gets the entries below it as children;
// leaves get the entries that lie under them. Stops at the first failure.
StatusCode GroupByDataObject(UFInstance *session, Picklist *list, int skipFirst, int aus);
// Copies into entry's child list the entries of entries[0..count) (entry
// among them) that have a level at position.
StatusCode GroupUnderEntry(UFInstance *session, PicklistItem *entry, PicklistItem *entries, uint64_t count,
                           uint64_t position, int aus);
// Copies into entry's child list the entries of list that lie under the
// leaf at position (entry itself first as an address leaf).
StatusCode GroupUnderLeaf(UFInstance *session, PicklistItem *entry, Picklist *list, uint64_t position);

// ---- Australian rules (uf_group_aus.cpp) ----------------------------------
// Removes the street entries that carry a null object but no premise; the
// nearest stepped-into entry with a street takes their ancillary bytes.
StatusCode AustralianGrouping(UFInstance *session);
// Removes the first phantom primary point of list; its ancillary bytes go
// to premise level 0 of stepFrom's address.
StatusCode TakePhantomAncillary(UFInstance *session, Picklist *list, PicklistItem *stepFrom);

// ---- Premise and organisation groups (uf_group_premise.cpp) --------------
// Replaces the current list's entries by one entry per group. On a failure
// the entries are left as they were.
StatusCode GroupHierarchical(UFInstance *session);

}  // namespace kt::capture
