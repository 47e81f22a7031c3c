// Range nodes of an LLD: the node's tag number and the RangeObject of a
// range object.
#include "verify/client/support/vrh_lld_range.h"

#include "kt_vrh_lld.h"

namespace kt::vrh {

RangeObject *RangeOfObject(const LLDObject *object) {
    if (object->wLevelCount == 0 || object->pptLevel[0] == nullptr) return nullptr;
    return object->pptLevel[0]->ptRange;
}

bool RangeNodeIs(const RangeItem &node, uint32_t object, uint32_t level, uint32_t tag) {
    return node.wObjType == object && node.wLevelNum == level && CalcRangeTagNum(&node) == tag;
}

}  // namespace kt::vrh

extern "C" KT_API uint32_t CalcRangeTagNum(const RangeItem *ptNode) {
    return ptNode->wTagNumber + (kt::vrh::RangeNodeHasTag(*ptNode) ? ptNode->ptTag[0].wTagNum : 0);
}
