// Names grouping (being built): each answers 0 or nothing.
#include "capture/client/uf_names.h"

namespace kt::capture {

StatusCode CallNamesGrouping(UFInstance *, Picklist *, uint32_t) { return 0; }
StatusCode CopyRangeChildren(UFInstance *, PicklistItem *, const PicklistItem *) { return 0; }
const LLDLevel *FindResolvingLevel(const LLD *, uint64_t, uint64_t) { return nullptr; }
PicklistItem *FindResolvingMatch(Picklist *, uint64_t, uint64_t, uint64_t *) { return nullptr; }
uint32_t GetAutoStepInFlags(UFInstance *, StatusCode) { return 0; }
StatusCode AppendEntryCopy(const PicklistItem *, Picklist *, int) { return 0; }
StatusCode AddSelfAsChild(Picklist *, const PicklistItem *) { return 0; }
StatusCode AddAsChild(PicklistItem *, const PicklistItem *) { return 0; }

}  // namespace kt::capture
