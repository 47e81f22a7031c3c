// Names grouping (persons and organisations hung under the address they
// belong to), range members under a resolved range, finding the entry that
// resolves a range member, and the auto step-in advice of Count.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_capture_records.h"

namespace kt::capture {

StatusCode CallNamesGrouping(UFInstance *session, Picklist *list, uint32_t flag);
StatusCode CopyRangeChildren(UFInstance *session, PicklistItem *entry, const PicklistItem *source);

// The first level (storage order) whose merged Overlay position is position
// and whose merged range offset is offset (any offset for 0xffffffff).
const LLDLevel *FindResolvingLevel(const LLD *lld, uint64_t position, uint64_t offset);
// The first held entry whose address has such a level; *dataPosition is that
// level's position.
PicklistItem *FindResolvingMatch(Picklist *list, uint64_t position, uint64_t offset, uint64_t *dataPosition);

// 0, 1 or 2 (see Count).
uint32_t GetAutoStepInFlags(UFInstance *session, StatusCode warning);

// Appends a copy of entry to list (with its children when copyChildren).
StatusCode AppendEntryCopy(const PicklistItem *entry, Picklist *list, int copyChildren);
// Appends entry itself to list as a plain bottom entry to be formatted afresh.
StatusCode AddSelfAsChild(Picklist *list, const PicklistItem *entry);
StatusCode AddAsChild(PicklistItem *parent, const PicklistItem *child);

}  // namespace kt::capture
