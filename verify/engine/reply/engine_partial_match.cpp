// Partial-match bookkeeping: recording candidate positions per level while
// the stages scan, marking the partial level of a match, the unique
// postcode below a position and the instance's copies of the last stored
// candidate's match blocks.
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/reply/engine_partial_match.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_store.h"

namespace kt::engine {

namespace {

// One bit per ObjectCode, the bit number being the code itself, so a set of objects fits in 64
// bits and several kinds can be tested with one mask.
constexpr uint64_t kPartialBitPremise = uint64_t{1} << KT_OBJ_PREMISE;
constexpr uint64_t kPartialBitOrganisation = uint64_t{1} << KT_OBJ_ORGANISATION;
constexpr uint64_t kPartialBitStreet = uint64_t{1} << KT_OBJ_STREET;
constexpr uint64_t kPartialBitPoBox = uint64_t{1} << KT_OBJ_POBOX;
constexpr uint64_t kPartialBitPlace = uint64_t{1} << KT_OBJ_PLACE;
// With this flag word bit set, a position that has no child is recorded even without force.
constexpr uint32_t kPartialCoverageFlag = 0x100000;
// Generic information bits of the partial level, and the match flags.
constexpr uint64_t kPartialInfoPremise = 0x2;
constexpr uint64_t kPartialInfoStreet = 0x4;
constexpr uint64_t kPartialInfoPlace = 0x8;
constexpr uint64_t kPartialMatchFlag = 0x1;
// A match carrying this flag gets no partial level, even when its partial flag is set.
constexpr uint64_t kPartlyReducedFlag = 0x2;

bool PartialHasText(const char *text) { return text != nullptr && text[0] != '\0'; }

// Whether (object, level, tag) is one of the search's unresolved range tags.
bool PartialIsUnresolved(const EngineInstance *instance, uint32_t object, uint32_t level, uint32_t tag) {
    const OLT *tags = instance->settings.unresolvedRangeTags;
    if (tags == nullptr) return false;
    // The smaller of the two counts bounds the loop, so a search count above itemCount never reads
    // past itemCount entries.
    const uint32_t count = std::min(instance->search.unresolvedRangeTagCount, instance->settings.itemCount);
    for (uint32_t i = 0; i < count; ++i) {
        if (tags[i].wObjectCode == object && tags[i].wLevel == level && tags[i].wTag == tag) return true;
    }
    return false;
}

// The ObjectCode bits of what the LLD holds with a text (see AssessPartiality).
uint64_t PartialObjectsWithText(const EngineInstance *instance, const LLD *lld) {
    uint64_t bits = 0;
    if (lld == nullptr || lld->pptObj == nullptr) return 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_RANGE) {
                // A range object does not count under its own code. Each item of the first range
                // sets the bit of its wObjType instead, so a range of premises with a text counts
                // as a premise.
                const RangeItem *item = level->ptRange != nullptr ? &level->ptRange->tFirst : nullptr;
                for (; item != nullptr; item = item->ptNext) {
                    // The match text alone is enough; the item's tags are looked at only when it
                    // is null or empty.
                    bool text = PartialHasText(item->psMatch);
                    for (uint32_t t = 0; !text && item->ptTag != nullptr && t < item->wTagCount; ++t)
                        text = PartialHasText(item->ptTag[t].sTagData);
                    // A shift by 64 or more is undefined, so an object type outside the bit set is
                    // left out.
                    if (text && item->wObjType < 64) bits |= uint64_t{1} << item->wObjType;
                }
                continue;
            }
            for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                // A tag listed as an unresolved range does not count as text, so an object whose
                // only text is such a tag leaves its bit clear.
                if (PartialHasText(tag.sTagData) &&
                    !PartialIsUnresolved(instance, object->wObjectCode, level->wLevelNum, tag.wTagNum) &&
                    object->wObjectCode < 64) {
                    bits |= uint64_t{1} << object->wObjectCode;
                }
            }
        }
    }
    return bits;
}

// The text of the element's tag on the level at position, when the node
// there is of the element's object and level; empty otherwise.
kt::String PartialElementText(const LLD *lld, const OLT &element, uint64_t position) {
    if (lld == nullptr || lld->pptObj == nullptr) return {};
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != element.wObjectCode || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            // Positions are compared on their low 31 bits, so 0x80000005 and 0x5 are the same
            // position.
            if (level == nullptr || (level->dwPos & 0x7fffffffu) != (position & 0x7fffffffu)) continue;
            // The first level found at the position settles the answer: a different level number,
            // or no tag with the wanted number, gives an empty text without searching further.
            if (level->wLevelNum != element.wLevel || level->ptTag == nullptr) return {};
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                if (level->ptTag[t].wTagNum == element.wTag && level->ptTag[t].sTagData != nullptr)
                    return level->ptTag[t].sTagData;
            }
            return {};
        }
    }
    return {};
}

// Enlarges the array by kPartialArrayGrowth entries. Pointer and capacity are changed only once
// the new block is there, so after a failure both fields still hold their old values.
StatusCode PartialGrow(PartialMatchArray *array, const char *failure) {
    const uint64_t capacity = array->capacity + kPartialArrayGrowth;
    void *grown = _ReAllocFixed(array->positions, 0, capacity * sizeof(uint64_t));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failure, 1);
    array->positions = static_cast<uint64_t *>(grown);
    array->capacity = capacity;
    return KT_OK;
}

}  // namespace

// Adds at the end without looking at order or repeats. AddToPartialMatchArray searches its arrays
// by descending order, so an unordered append to one of those would break its search.
StatusCode PartialArrayAppend(PartialMatchArray *array, uint64_t position, const char *failure) {
    if (array->count == array->capacity) {
        const StatusCode status = PartialGrow(array, failure);
        if (status != KT_OK) return status;
    }
    array->positions[array->count++] = position;
    return KT_OK;
}

// Records the position in one of the three arrays of the scan, chosen by objectBits. KT_OK does
// not mean that it was recorded: positions filtered out or already held return it too.
StatusCode AddToPartialMatchArray(EngineInstance *instance, uint64_t objectBits, uint64_t position, uint32_t force) {
    if (instance == nullptr) return KT_OK;
    const bool frx = instance->settings.country == kCountryFrx;
    if (frx) {
        // Position and object bits are passed by address and may come back changed, so this has to
        // run before the bits choose the array and the position is searched for.
        const StatusCode moved = FRXAddUniqueChildren(instance, instance->sources.store, &position, &objectBits);
        if (moved != KT_OK) return moved;
    }
    // Organisations are never recorded here; PO boxes are turned away except for FRX, where the
    // other bits decide.
    if ((objectBits & kPartialBitOrganisation) != 0 || (!frx && (objectBits & kPartialBitPoBox) != 0)) return KT_OK;
    PartialMatchArray *array = nullptr;
    // The most detailed object wins: with both the premise and the street bit set, only the
    // premise array receives the position.
    if ((objectBits & kPartialBitPremise) != 0) array = &instance->scan.partial[kPartialPremise];
    else if ((objectBits & kPartialBitStreet) != 0) array = &instance->scan.partial[kPartialStreet];
    else if ((objectBits & kPartialBitPlace) != 0) array = &instance->scan.partial[kPartialPlace];
    if (array == nullptr) return KT_OK;

    // The array is in descending order without repeats (it is filled only
    // here): the new position goes before the first smaller one, and one
    // already there is not added again. A binary search, since a scan
    // below many streets records thousands of positions.
    const uint64_t *first = array->positions;
    const uint64_t *last = first + array->count;
    // The reversed comparison finds the first entry that is not greater than the position. With
    // 90, 70, 40 held, 70 gives index 1 and is a repeat, while 50 gives index 2 and goes in before
    // 40. An empty array gives 0.
    const uint64_t at = static_cast<uint64_t>(
        std::lower_bound(first, last, position, [](uint64_t held, uint64_t wanted) { return held > wanted; }) - first);
    if (at < array->count && array->positions[at] == position) return KT_OK;
    uint32_t nullChild = 0;
    uint32_t noChild = 0;
    // The store is asked only after the repeat check, so a position already held costs no lookup.
    StatusCode status = FindNullChild(instance->sources.store, position, &nullChild, &noChild);
    if (status != KT_OK) return status;
    // An Australian delivery point is recorded, when forced, though its
    // first child is a null object.
    const bool deliveryPoint = force != 0 && instance->settings.country == kCountryAus;
    if (nullChild != 0 && !deliveryPoint) return KT_OK;
    if (noChild != 0 && (instance->settings.flagWord & kPartialCoverageFlag) == 0 && force == 0) return KT_OK;

    // Growing may move the array, which leaves first and last stale. Only the index found above
    // stays valid, so the lines below use that.
    if (array->count == array->capacity) {
        status = PartialGrow(array, "VOV: Failed to resize partial match array");
        if (status != KT_OK) return status;
    }
    // Source and target overlap, which memmove allows and memcpy does not. At the end of the array
    // zero bytes are moved.
    std::memmove(array->positions + at + 1, array->positions + at, (array->count - at) * sizeof(uint64_t));
    array->positions[at] = position;
    ++array->count;
    return KT_OK;
}

// Sets at most one of the three level bits. They are cleared first, so a second call after the LLD
// or the flags changed leaves no old level behind. A text in a PO box sets none, and an
// organisation counts as premise level.
void AssessPartiality(EngineInstance *instance, MatchRecord *match) {
    if (instance == nullptr || match == nullptr) return;
    match->genericInfo &= ~(kPartialInfoPremise | kPartialInfoStreet | kPartialInfoPlace);
    if ((match->matchFlags & kPartialMatchFlag) == 0 || (match->matchFlags & kPartlyReducedFlag) != 0) return;
    const uint64_t present = PartialObjectsWithText(instance, match->lld);
    if ((present & kPartialBitPoBox) != 0) return;
    if ((present & (kPartialBitPremise | kPartialBitOrganisation)) != 0) match->genericInfo |= kPartialInfoPremise;
    else if ((present & kPartialBitStreet) != 0) match->genericInfo |= kPartialInfoStreet;
    else if ((present & kPartialBitPlace) != 0) match->genericInfo |= kPartialInfoPlace;
}

// The two copies are allocated on first use and then reused. Both exist before either is written,
// so a failed allocation leaves earlier contents as they were. A null argument keeps what its copy
// held, zeros if it was just allocated.
StatusCode StoreMatchBlock(EngineInstance *instance, const uint8_t *standard, const uint8_t *weighted) {
    ScanState &scan = instance->scan;
    if (scan.standardCopy == nullptr) {
        scan.standardCopy = static_cast<uint8_t *>(_AllocFixed(KT_ALLOC_ZERO, kStandardBlockCopySize));
        if (scan.standardCopy == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Error allocating copy of standard match block", 1);
    }
    if (scan.weightedCopy == nullptr) {
        scan.weightedCopy = static_cast<uint8_t *>(_AllocFixed(KT_ALLOC_ZERO, kWeightedBlockCopySize));
        if (scan.weightedCopy == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Error allocating copy of weighted match block", 1);
    }
    if (standard != nullptr) std::memcpy(scan.standardCopy, standard, kStandardBlockCopySize);
    if (weighted != nullptr) std::memcpy(scan.weightedCopy, weighted, kWeightedBlockCopySize);
    return KT_OK;
}

// Walks the nodes below the position depth first and adds the element's text to lld when all texts
// found for it agree. Finding none, or two different ones, is not an error: the status is KT_OK,
// added stays 0 and lld is untouched.
StatusCode AddUniquePostcode(EngineInstance *instance, uint64_t position, LLD *lld, const OLT &element,
                             uint32_t *added, uint32_t directChildren, uint32_t singleChild) {
    if (added != nullptr) *added = 0;
    void *store = instance->sources.store;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, position);
    if (status != KT_OK) return status;

    uint64_t at = 0;
    status = GlueMoveLLD(store, kMoveDown, &at, &code);
    if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
    if (status != KT_OK) return status;
    if (singleChild != 0) {
        // Separate variables keep at and code on the first child. The walk then starts from that
        // child, so it counts on a failed move leaving the store's place unchanged.
        uint64_t sibling = 0;
        uint32_t siblingCode = 0;
        status = GlueMoveLLD(store, kMoveNext, &sibling, &siblingCode);
        if (status == KT_OK) return KT_OK;  // more than one child
        if (status != KT_ERR_LL2_NO_OBJECT) return status;
    }

    kt::String found;
    // Depth 1 means the direct children of the start position; it keeps the climb below from
    // leaving that subtree.
    uint32_t depth = 1;
    for (;;) {
        bool descend = false;
        // A node of the element's object is read but not entered, so nothing below it is visited.
        // Other nodes are entered unless directChildren limits the walk to the first layer.
        if (code == element.wObjectCode) {
            LLD *read = nullptr;
            status = GlueReadLLData(store, &read, 0);
            if (status != KT_OK) return status;
            const kt::String text = PartialElementText(read, element, at);
            if (!text.empty()) {
                // An empty text neither sets nor contradicts the result, and a repeat of the same
                // text is accepted. The first different text ends the walk.
                if (found.empty()) found = text;
                else if (text != found) return KT_OK;  // not unique
            }
        } else if (directChildren == 0) {
            descend = true;
        }
        if (descend) {
            status = GlueMoveLLD(store, kMoveDown, &at, &code);
            if (status == KT_OK) {
                ++depth;
                continue;
            }
            if (status != KT_ERR_LL2_NO_OBJECT) return status;
        }
        bool done = false;
        // Finds the next unvisited node: the next sibling, or else the next sibling of the nearest
        // ancestor that has one. From a last child at depth 3 it moves up to depth 2 and tries
        // again; running out of siblings at depth 1 ends the walk.
        for (;;) {
            status = GlueMoveLLD(store, kMoveNext, &at, &code);
            if (status == KT_OK) break;
            if (status != KT_ERR_LL2_NO_OBJECT) return status;
            if (depth == 1) {
                done = true;
                break;
            }
            status = GlueMoveLLD(store, kMoveUp, &at, &code);
            if (status != KT_OK) return status;
            --depth;
        }
        if (done) break;
    }
    if (found.empty()) return KT_OK;
    status = AddItemToData(lld, 0, element.wObjectCode, element.wLevel, element.wTag, found.c_str());
    if (status != KT_OK) return status;
    // Set only after the item is in the data, so a failed add reports 0.
    if (added != nullptr) *added = 1;
    return KT_OK;
}

}  // namespace kt::engine
