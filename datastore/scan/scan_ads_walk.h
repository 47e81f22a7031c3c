// The objects of additional data sets as the leaf scans meet them: the
// blocks that hang below a main-tree object (set after set, block after
// block) or the children of a set object, walked one level at a time.
#pragma once

#include <cstdint>

#include "datastore/ads/ads_reader.h"
#include "datastore/scan/scan_context.h"

namespace kt::store {

// One level of a set's objects: the walk at the next object (its path the
// codes of the enclosing objects within the block), the local end of the
// level's range, and the object the level hangs below.
struct SetLevel {
    AdsWalk tWalk;
    uint64_t qwEnd = 0;
    bool bDone = false;  // the last object was a last child
    CacheObject *ptParent = nullptr;
};

using SetLevelVisitor = StatusCode (*)(void *context, SetLevel &level);

// Calls visit for every non-empty level below object: for a main-tree
// object each block of each set that hangs below it, for an object of a
// set the range of its children in that set. -2416 from the block index
// ends a set without error; other failures are returned.
StatusCode ForEachSetLevelBelow(StoreInstance *instance, CacheObject *object, SetLevelVisitor visit, void *context);

// Loads the level's next object (its position in the instance's position
// space, its parent linked); *done when the level has none left. The
// object holds a slot of the set's data cache until ReleaseSetObject.
StatusCode NextSetObject(SetLevel &level, CacheObject *object, bool *done);
// The level of the object's children (empty when it has none); -2406 when
// the path would be deeper than a set allows.
StatusCode ChildSetLevel(const SetLevel &level, CacheObject *object, SetLevel *children);
// Passes the object to its next sibling and gives back what it holds.
void ReleaseSetObject(SetLevel &level, CacheObject *object);

inline bool LevelEmpty(const SetLevel &level) { return level.bDone || level.tWalk.at >= level.qwEnd; }

}  // namespace kt::store
