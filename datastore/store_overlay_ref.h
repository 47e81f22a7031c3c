// Overlay references filled from a store instance.
#pragma once

#include "kt_lld.h"

namespace kt::store {

struct StoreInstance;

// Fills reference from the instance's position stack (positions top object
// first, data id and leaf flag of the first additional data set met, the
// main-tree leaf flag of the first main-tree object). The merged range
// offset is left to the caller. 0, -2408 (more than 19 positions), or a
// status of the additional data sets.
StatusCode OverlayRefFromLLDInstance(StoreInstance *instance, OverlayRef *reference);

}  // namespace kt::store
