// Opening and closing store instances, and the per-code operations that the
// dispatcher KTLL2Access routes to.
#pragma once

#include "kt_store.h"

namespace kt::store {

struct StoreInstance;

// Code 0: opens an instance on a data set and stores it through slot 4.
StatusCode OpenInstance(LL2Request *request);
// Code 1 and the undoing of a failed open: frees the instance and
// everything it holds, releases the shared images. None does nothing.
void CloseInstance(StoreInstance *instance);

// Code 12: removes every listed position that lies in the subtree of another.
StatusCode RemoveSubordinates(StoreInstance *instance, LL2Request *request);
// Code 27: the tags and words of the object at a position.
StatusCode ScanTags(StoreInstance *instance, LL2Request *request);
// Frees the instance's tag scan result.
void FreeTagScanResult(StoreInstance *instance);

}  // namespace kt::store
