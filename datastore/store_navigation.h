// The position stack of a store instance and the moves over it: positioning
// on any object, next sibling, parent, first child, the leaf test and the
// listing of the stack's positions.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_store.h"

namespace kt::store {

struct CacheObject;
struct StoreInstance;

// The deepest chain that positioning builds; deeper data is inconsistent.
constexpr uint32_t kMaxStackDepth = 256;
// Positions the list holds before its terminating 0.
constexpr uint32_t kMaxListedPositions = 29;

// Makes the object at position the current object (0 or 0xffffffff: the
// root), keeping the objects that the old and new paths share. Status 0, or
// an error after which the instance's stack is empty.
StatusCode PositionSearch(StoreInstance *instance, uint64_t position);

// PositionSearch to the next sibling of the current object (position after
// its subtree): the same outcome, on a short path when the object there
// hangs from the current object's parent.
StatusCode SiblingSearch(StoreInstance *instance, uint64_t position);

// Pushes the first child of the object at parentPosition (parentLength =
// its size + ancillary length). 0, -2404 when it has no child in the main
// tree, or an error.
StatusCode ProbeForSubObjects(StoreInstance *instance, uint64_t parentPosition, uint64_t parentLength);

// 1 when the object has no children in the main tree, else 0.
int IsDtsLeaf(StoreInstance *instance, const CacheObject *object);

// The end of the object's subtree: position + size + ancillary length + next
// offset of the first object up the stack that is not a last child; the tree
// size when every object up to the top is one.
uint64_t SubtreeEnd(const StoreInstance *instance, const CacheObject *object);

// Loads the object's ancillary length and contents in the order decoding
// needs them (ranges after their ancillary length).
StatusCode CompleteObject(StoreInstance *instance, CacheObject *object);

// The moves of request codes 3 to 7 and 22; each writes its outputs into
// the request as the codes define.
StatusCode MoveNext(StoreInstance *instance, LL2Request *request);
StatusCode MoveParent(StoreInstance *instance, LL2Request *request);
StatusCode MoveFirstChild(StoreInstance *instance, LL2Request *request);
StatusCode MoveToPosition(StoreInstance *instance, LL2Request *request);
// Fills the instance's position list: 0 or -2408 (more than 29 positions).
StatusCode ListStack(StoreInstance *instance);
StatusCode CopyPositions(StoreInstance *instance, LL2Request *request);

// Positions the instance and lists the data positions worth picking below
// the position (the position alone unless an organisation lies on the path):
// *result points to the instance's list, ended by 0. 0, a positioning or
// scan status, or -1001.
StatusCode ExaminePosition(StoreInstance *instance, uint64_t position, uint64_t **result);

}  // namespace kt::store
