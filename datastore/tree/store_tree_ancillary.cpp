// The ancillary length of a tree object, given by the ancillary descriptors
// of its ancestors, and the count of same-coded objects above an object
// (its level within its object code).
#include "datastore/ads/store_ads.h"
#include "datastore/tree/store_tree.h"

namespace kt::store {
namespace {

constexpr uint32_t kAnyCode = 255;
constexpr uint32_t kAnyLevel = 255;

bool CountsInLevels(const CacheObject *object) { return object->ptAds == nullptr || object->iAdsLevel == kNoAdsLevel; }

// A descriptor (255, 255, size) gives its size to leaves and ranges only.
// A last child is a leaf when the subtree of its nearest ancestor that is
// not a last child ends right behind the object's own ancillary bytes.
bool LeafDescriptorApplies(const CacheObject *object, uint64_t size) {
    if (object->ptParent != nullptr && object->ptParent->wObjectCode == KT_OBJ_RANGE) return false;
    if (object->wObjectCode == KT_OBJ_RANGE || object->qwNextOffset == 0) return true;
    if (object->qwNextOffset != kLastChild) return false;
    for (const CacheObject *up = object->ptParent; up != nullptr; up = up->ptParent) {
        if (up->qwNextOffset == kLastChild) continue;
        return up->qwPos + up->qwSize + up->qwAncLength + up->qwNextOffset == object->qwPos + object->qwSize + size;
    }
    return false;
}

}  // namespace

uint32_t CountSameTypeAncestors(const CacheObject *object, uint32_t code) {
    uint32_t count = 0;
    for (const CacheObject *at = object; at != nullptr; at = at->ptParent) {
        if (at->wObjectCode == code && CountsInLevels(at)) ++count;
        if (at->wObjectCode == KT_OBJ_ROOT) break;
    }
    return count;
}

const CacheObject *NearestDescribed(const CacheObject *object) {
    while (object != nullptr && object->qwAncCount == 0) object = object->ptParent;
    return object;
}

void CalculateAncillarySize(CacheObject *object) {
    CalculateAncillarySize(object, object->ptAds != nullptr ? nullptr : NearestDescribed(object->ptParent));
}

void CalculateAncillarySize(CacheObject *object, const CacheObject *described) {
    // Objects of additional data sets take their length from their own set.
    if (object->ptAds != nullptr) {
        AdsCalculateAncillarySize(object);
        return;
    }

    // Most ancestors carry no descriptors: with none at all the length is 0
    // and the level count is not needed.
    if (described == nullptr) {
        object->qwAncLength = 0;
        return;
    }
    const uint32_t level = CountSameTypeAncestors(object->ptParent, object->wObjectCode);
    uint64_t length = 0;
    for (const CacheObject *up = described; up != nullptr; up = up->ptParent) {
        for (uint64_t i = 0; i < up->qwAncCount; ++i) {
            const AncillaryDescriptor &descriptor = up->ptAnc[i];
            if (descriptor.dwObjectCode == kAnyCode && descriptor.dwLevel == kAnyLevel) {
                if (LeafDescriptorApplies(object, descriptor.qwSize)) length = descriptor.qwSize;
            } else if ((descriptor.dwObjectCode == kAnyCode || descriptor.dwObjectCode == object->wObjectCode) &&
                       (descriptor.dwLevel == kAnyLevel || descriptor.dwLevel == level)) {
                length = descriptor.qwSize;
            }
        }
    }
    if (object->wObjectCode == KT_OBJ_RANGE) length *= object->qwMemberCount;
    object->qwAncLength = length;
}

}  // namespace kt::store
