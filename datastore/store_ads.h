// The additional data sets of a store instance as the tree's navigation and
// record building see them: moves into and between their blocks, leaf and
// connection tests, scan preparation and the removal of their positions
// from a position list. While an instance has no additional data set open,
// every move that would lead into one finds nothing (-2404) and every test
// answers "no".
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_store.h"

namespace kt::store {

struct CacheObject;
struct StoreInstance;

// An instance's record of one open additional data set.
struct AdsRecord {
    char sName[9] = {};
    uint32_t dwFlags = 0;       // the set's flags word
    uint64_t qwFirst = 0;       // first position of the set in the instance's position space
    AdsRecord *ptNext = nullptr;
};

// Moves to the first child / next sibling where the move leads into or
// between blocks of the sets. 0, -2404 when there is none, or an error.
StatusCode AdsMoveDown(StoreInstance *instance);
StatusCode AdsMoveNext(StoreInstance *instance);

// *flag = 1 when the object (of a set) has no children; 0 for main-tree objects.
StatusCode IsAdsLeaf(StoreInstance *instance, const CacheObject *object, int32_t *flag);
// *flag = 1 when the object has a direct child of code in a set.
StatusCode AdsIsObjectConnected(StoreInstance *instance, const CacheObject *object, uint32_t code, int32_t *flag);

// Prefetches the sets' objects below a main-tree subtree before a leaf scan.
StatusCode AdsPrepareScanLeaf(StoreInstance *instance, uint64_t position, uint64_t length);

// Remove the positions of set objects from the list of request code 12
// (slot 5 the count, slot 6 the positions).
StatusCode AdsRemoveSubordinates(LL2Request *request, StoreInstance *instance);
StatusCode AdsRemoveSubordinateRange(LL2Request *request, StoreInstance *instance, uint64_t start, uint64_t end);

// Frees the instance's chain of sets.
void AdsDestroyChain(StoreInstance *instance);

}  // namespace kt::store
