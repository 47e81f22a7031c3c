// The additional-data-set side of the match and term scans: the set objects
// below an object get frames on the path as if they were its children, with
// the level flags that tell how their levels merge into the main tree's.
// kt-build: own-unit
#include "datastore/scan/scan_ads_walk.h"
#include "datastore/scan/scan_pool.h"
#include "datastore/store_instance.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// Gives the set objects below an object their own frames and matches them like children of the
// tree. AdsScanMatch has each level passed to VisitLevel, MatchLevel walks it, and MatchSetObject
// builds the frame, matches tags or range, goes down, and only then decides on the object itself.
// Frames live in MatchLevel's loop and point upwards through ptParent, so children can change
// their parent's flags in SetFlags before ShouldAttempt reads them. Matches are reported upwards
// through the found flags.
constexpr uint32_t kFrameToMerge = KT_LLD_FLAG_TO_MERGE;   // 0x8000
constexpr uint32_t kFrameAdsLeaf = KT_LLD_FLAG_ADS_LEAF;   // 0x800
constexpr uint32_t kFrameNullLink = KT_LLD_FLAG_NULL_LINK;  // 0x200
// Set flags: null objects mark their parent; merge levels below ranges
// are matched all the same.
constexpr uint32_t kSetFlagNullLinks = 0x10;

struct SetMatch {
    StoreInstance *instance;
    const ScanContext *context;
    uint32_t pass;
    int *found;            // the found flag of the object the level hangs below
    ScanFrame *parent;     // its frame, or none
};

uint32_t FrameDepth(const ScanFrame *frame) {
    uint32_t depth = 0;
    for (; frame != nullptr; frame = frame->ptParent) ++depth;
    return depth;
}

// The level number of a set object: the enclosing objects of its code that
// count in levels, less one more than its level within the set.
uint32_t SetLevelNumber(const CacheObject *object) {
    // With 3 enclosing objects of this code and an iAdsLevel of 1 the result is 3 - 2 = 1.
    uint32_t level = CountSameTypeAncestors(object->ptParent, object->wObjectCode);
    if (object->iAdsLevel != kNoAdsLevel) level -= 1 + static_cast<uint32_t>(object->iAdsLevel);
    return level;
}

// The flags of a set object's frame, and what it changes in its parent's.
void SetFlags(ScanFrame *frame, ScanFrame *parent, const CacheObject *object) {
    const uint32_t code = object->wObjectCode;
    const uint32_t setFlags = frame->ptAds->dwFlags;
    const bool hasLevel = object->iAdsLevel != kNoAdsLevel;
    uint32_t flags = setFlags;
    // A frame directly below one of the same code, at another level number, that already carries
    // the merge flag does not add it here. It can still have it from the set's own flags.
    const bool parentMerges = parent != nullptr && parent->wObjectCode == code &&
                              parent->tLevel.wLevelNum != frame->tLevel.wLevelNum &&
                              (parent->tLevel.wAdsFlags & kFrameToMerge) != 0;
    if (hasLevel && !parentMerges) flags |= kFrameToMerge;
    const CacheObject *parentObject = object->ptParent;
    if (parent != nullptr && parentObject != nullptr) {
        // VisitLevel sets a range's bRelevant to 0 while its members are matched, so this test
        // holds for them. The flag then lets ShouldAttempt accept the frame in the callout modes
        // even after a match below it.
        if (parentObject->wObjectCode == KT_OBJ_RANGE && parent->bRelevant == 0) flags |= kFramePerson;
        // Written while the parent's children are still being matched; a parent that is a set
        // object is tested by ShouldAttempt afterwards and sees the flag.
        if (code == KT_OBJ_PERSON && parentObject->wObjectCode != KT_OBJ_PERSON) parent->tLevel.wAdsFlags |= kFramePerson;
    }
    if (parent != nullptr && (setFlags & kSetFlagNullLinks) != 0 && code == KT_OBJ_NULL) {
        parent->tLevel.wAdsFlags |= kFrameNullLink;
    }
    // Climbs past the set frames to the nearest main tree frame and takes the flag back there if
    // it has the same code and level number.
    if (hasLevel && code == KT_OBJ_ORGANISATION) {
        ScanFrame *main = parent;
        while (main != nullptr && main->ptAds != nullptr) main = main->ptParent;
        if (main != nullptr && main->wObjectCode == KT_OBJ_ORGANISATION &&
            main->tLevel.wLevelNum == frame->tLevel.wLevelNum) {
            main->tLevel.wAdsFlags &= ~kFramePerson;
        }
    }
    frame->tLevel.wAdsFlags = flags;
}

// The level number and the set must be in the frame before SetFlags runs, as it reads both. The
// frame borrows the object and points into its bytes, so it must not outlive them.
StatusCode SetUpFrame(ScanFrame *frame, ScanFrame *parent, CacheObject *object) {
    frame->ptParent = parent;
    frame->ptObject = object;
    frame->wObjectCode = object->wObjectCode;
    frame->ptAds = object->ptAds;
    frame->ptDict = object->ptDict;
    LLDLevel &level = frame->tLevel;
    level.wLevelNum = SetLevelNumber(object);
    level.dwPos = object->qwPos;
    level.dwAncLength = object->qwAncLength;
    if (object->qwAncLength != 0) {
        // With a size of 6 and 10 ancillary bytes at least 16 must be available; with 12
        // pbyAncillary would reach past them.
        if (object->qwDataAvail < object->qwSize + object->qwAncLength) {
            return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object larger than its bytes");
        }
        level.pbyAncillary = const_cast<uint8_t *>(object->pbyData + object->qwSize);
    }
    level.dwMergedOvlPos = KT_LLD_NONE;
    level.dwMergedRangeOffset = KT_LLD_NONE;
    level.dwMergedOvlPos2 = KT_LLD_NONE;
    SetFlags(frame, parent, object);
    return KT_OK;
}

// The below argument tells that a descendant has matched already. That stops the attempt unless
// the frame carries kFramePerson, and in kScanModeVireon it stops it in any case. kScanModeCallout
// asks CanObjectCallout and does not need a relevant frame.
bool ShouldAttempt(const ScanContext *context, const ScanFrame &frame, bool below) {
    const uint32_t mode = context->dwMode;
    const uint32_t flags = frame.tLevel.wAdsFlags;
    const bool relevant = frame.bRelevant != 0;
    if (mode == kScanModeVireon && !below && relevant) {
        const CacheObject *parent = frame.ptObject->ptParent;
        const bool mergeBelowRange = (flags & kFrameToMerge) != 0 && parent != nullptr &&
                                     parent->wObjectCode == KT_OBJ_RANGE;
        if (!mergeBelowRange || (frame.ptAds->dwFlags & kSetFlagNullLinks) != 0) return true;
    }
    const bool callout = ((mode == kScanModeMatch || mode == kScanModeSingleLine) && relevant) ||
                         (mode == kScanModeCallout &&
                          CanObjectCallout(context, frame.wObjectCode, frame.tLevel.wLevelNum) != 0);
    return callout && (!below || (flags & kFramePerson) != 0);
}

StatusCode MatchLevel(SetMatch &match, SetLevel &level);

StatusCode MatchSetObject(SetMatch &match, SetLevel &level, CacheObject *object, ScanFrame *frame) {
    // Checked before the new frame is linked in, so the recursion ends with an error once the
    // parent is at kMaxScanDepth.
    if (FrameDepth(match.parent) >= kMaxScanDepth) return KT_ERR_LL2_TOO_MANY_POS;
    StoreInstance *instance = match.instance;
    const ScanContext *context = match.context;
    StatusCode status = SetUpFrame(frame, match.parent, object);
    if (status != KT_OK) return status;
    int below = 0;
    bool leaf = true;
    if (object->wObjectCode == KT_OBJ_RANGE) {
        status = MatchRange(instance, frame, context, GetAdsDetailsForRange, 0);
    } else {
        if (IsObjectLevelEligible(context, frame->wObjectCode, frame->tLevel.wLevelNum) != 0) {
            status = MatchTags(instance, frame, context, 0);
        } else {
            // This rules out the object alone; its children are still matched.
            frame->bRelevant = 0;
        }
        SetLevel children;
        if (status == KT_OK) status = ChildSetLevel(level, object, &children);
        if (status == KT_OK && !LevelEmpty(children)) {
            leaf = false;
            // The children report into below, not into match.found, so that ShouldAttempt can tell
            // a match under this object from one at a sibling.
            SetMatch inner{instance, context, match.pass, &below, frame};
            status = MatchLevel(inner, children);
        }
    }
    if (status != KT_OK) return status;
    if (leaf) frame->tLevel.wAdsFlags |= kFrameAdsLeaf;
    if (below != 0) *match.found = 1;
    if (!ShouldAttempt(context, *frame, below != 0)) return KT_OK;
    return AttemptToMatch(instance, frame->ptDict, context, frame, match.found, leaf ? 1 : 0, match.pass);
}

StatusCode MatchLevel(SetMatch &match, SetLevel &level) {
    ScanPool *pools = match.instance->atScanPools;
    PoolMark mark;
    // One mark serves the whole level: each object is popped back to it, also after an error, so
    // the return at the end of the level needs no pop.
    PushPoolPosition(pools, &mark);
    for (;;) {
        CacheObject object;
        bool done = false;
        StatusCode status = NextSetObject(level, &object, &done);
        if (status != KT_OK || done) return status;
        ScanFrame frame;
        status = MatchSetObject(match, level, &object, &frame);
        // Registrations of the frame end while it is alive.
        PopPoolPosition(pools, mark);
        ReleaseSetObject(level, &object);
        if (status != KT_OK) return status;
    }
}

struct LevelVisit {
    SetMatch match;
    int *leaf;
};

StatusCode VisitLevel(void *context, SetLevel &level) {
    auto *visit = static_cast<LevelVisit *>(context);
    *visit->leaf = 0;
    ScanFrame *frame = visit->match.parent;
    // Below a range its own frame takes no part while its members are matched.
    const bool range = frame != nullptr && frame->wObjectCode == KT_OBJ_RANGE;
    const uint32_t relevant = frame != nullptr ? frame->bRelevant : 0;
    if (range) frame->bRelevant = 0;
    const StatusCode status = MatchLevel(visit->match, level);
    if (range) frame->bRelevant = relevant;
    return status;
}

}  // namespace

// Without a non-empty level below the object, leaf and found keep the caller's values.
StatusCode AdsScanMatch(StoreInstance *instance, const ScanContext *context, CacheObject *object, ScanFrame *frame,
                        int *found, int *leaf, uint32_t pass) {
    if (instance->ptAdsChain == nullptr) return KT_OK;
    LevelVisit visit{SetMatch{instance, context, pass, found, frame}, leaf};
    return ForEachSetLevelBelow(instance, object, VisitLevel, &visit);
}

}  // namespace kt::store
