// Finding or creating the object, level and tag of an element in an LLD,
// or the range node that stands for it. Objects and levels grow through the
// store's record builder, so a failure leaves a record that frees whole.
#include "verify/client/support/vrh_lld_seek.h"

#include "datastore/lld/lld_build.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"
#include "verify/client/support/vrh_lld_range.h"

namespace {

// Gives the node a tag {number 0, match number 0, no text} when it has none.
StatusCode SeekGiveNodeTag(RangeItem &node) {
    if (kt::vrh::RangeNodeHasTag(node)) return KT_OK;
    auto *tag = static_cast<LLDTag *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLDTag)));
    if (tag == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRH: Couldn't add tag to range", 1);
    KTFreeFixed(node.ptTag);  // an array that held no tag
    node.ptTag = tag;
    node.wTagCount = 1;
    return KT_OK;
}

// A node of a range object that stands for the element: true with place
// filled (object index, level 0, tag 0) when there is one.
bool SeekRangeNode(LLD *lld, uint32_t object, uint32_t level, uint32_t tag, uint32_t *objectIndex,
                   RangeItem **found) {
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *obj = lld->pptObj[i];
        if (obj == nullptr || obj->wObjectCode != KT_OBJ_RANGE) continue;
        RangeObject *range = kt::vrh::RangeOfObject(obj);
        if (range == nullptr) continue;
        for (RangeItem *node = &range->tFirst; node != nullptr; node = node->ptNext) {
            if (kt::vrh::RangeNodeIs(*node, object, level, tag)) {
                *objectIndex = i;
                *found = node;
                return true;
            }
        }
    }
    return false;
}

template <typename T>
uint32_t SeekIndexOf(T *const *array, uint32_t count, const T *wanted) {
    uint32_t i = 0;
    while (i < count && array[i] != wanted) ++i;
    return i;
}

}  // namespace

namespace kt::vrh {

StatusCode SeekElement(LLD *lld, bool range, uint32_t object, uint32_t level, uint32_t tag, uint64_t pos,
                       ElementPlace *place) {
    *place = ElementPlace{};
    RangeItem *node = nullptr;
    if (range && SeekRangeNode(lld, object, level, tag, &place->objectIndex, &node)) {
        const StatusCode status = SeekGiveNodeTag(*node);
        if (status != KT_OK) return status;
        place->tag = &node->ptTag[0];
        return KT_OK;
    }

    LLDObject *obj = nullptr;
    StatusCode status = kt::store::FindOrAppendObject(lld, object, &obj, "VRH: Couldn't add object pointer",
                                                      "VRH: Couldn't add object");
    if (status != KT_OK) return status;
    LLDLevel *lvl = kt::store::FindLevel(obj, level);
    if (lvl == nullptr) {
        status = kt::store::AppendLevel(obj, level, &lvl, "VRH: Couldn't add level pointer", "VRH: Couldn't add level");
        if (status != KT_OK) return status;
        lvl->dwPos = pos;
    }
    uint32_t t = 0;
    while (t < lvl->wTagCount && lvl->ptTag[t].wTagNum != tag) ++t;
    if (t == lvl->wTagCount) {
        status = kt::store::AppendTag(lvl, tag, nullptr, "VRH: Couldn't add tag");
        if (status != KT_OK) return status;
        lvl->ptTag[t].wMatchNum = 0;
    }
    place->objectIndex = SeekIndexOf(lld->pptObj, lld->wObjCount, obj);
    place->levelIndex = SeekIndexOf(obj->pptLevel, obj->wLevelCount, lvl);
    place->tagIndex = t;
    place->tag = &lvl->ptTag[t];
    return KT_OK;
}

}  // namespace kt::vrh

extern "C" KT_API StatusCode SeekOLTEx(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel, uint32_t wTag,
                                       uint32_t *pwObjIndex, uint32_t *pwLevelIndex, uint32_t *pwTagIndex,
                                       uint64_t qwPos) {
    kt::vrh::ElementPlace place;
    const StatusCode status = kt::vrh::SeekElement(ptData, bRange != 0, wObject, wLevel, wTag, qwPos, &place);
    if (status != KT_OK) return status;
    if (pwObjIndex != nullptr) *pwObjIndex = place.objectIndex;
    if (pwLevelIndex != nullptr) *pwLevelIndex = place.levelIndex;
    if (pwTagIndex != nullptr) *pwTagIndex = place.tagIndex;
    return KT_OK;
}

extern "C" KT_API StatusCode SeekOLT(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel, uint32_t wTag,
                                     uint32_t *pwObjIndex, uint32_t *pwLevelIndex, uint32_t *pwTagIndex) {
    return SeekOLTEx(ptData, bRange, wObject, wLevel, wTag, pwObjIndex, pwLevelIndex, pwTagIndex, 0);
}
