// Leaf tests and subtree ends of objects on a position stack.
#include "datastore/store_instance.h"
#include "datastore/store_navigation.h"
#include "datastore/tree/store_tree.h"

namespace kt::store {
namespace {

const CacheObject *FirstNotLastChild(const CacheObject *object) {
    while (object != nullptr && object->qwNextOffset == kLastChild) object = object->ptParent;
    return object;
}

// Needs a real distance in qwNextOffset, not kLastChild: position 100, size 10, 4 ancillary bytes
// and offset 50 give 164, where the next sibling starts.
uint64_t EndOf(const CacheObject *object) {
    return object->qwPos + object->qwSize + object->qwAncLength + object->qwNextOffset;
}

}  // namespace

int IsDtsLeaf(StoreInstance *instance, const CacheObject *object) {
    (void)instance;
    // Offset 0 means the next sibling follows at once, leaving no room for children.
    if (object->wObjectCode == KT_OBJ_RANGE || object->qwNextOffset == 0) return 1;
    if (object->qwNextOffset != kLastChild) return 0;
    const CacheObject *ancestor = FirstNotLastChild(object->ptParent);
    if (ancestor == nullptr) return 1;
    // A last child's subtree ends where its nearest ancestor with a following sibling ends; it is
    // a leaf when its own bytes already reach that end.
    return EndOf(ancestor) <= object->qwPos + object->qwSize + object->qwAncLength ? 1 : 0;
}

uint64_t SubtreeEnd(const StoreInstance *instance, const CacheObject *object) {
    const CacheObject *holder = FirstNotLastChild(object);
    return holder != nullptr ? EndOf(holder) : InstanceTreeSize(instance);
}

}  // namespace kt::store
