// The match scan (code 13) and the term scan (code 21): every object below
// the start gets a frame on the path; leaves, and objects below which
// nothing matched, are matched against the input with the levels of their
// path, and what matches goes to the match callback.
#include "datastore/scan/scan_attempt_path.h"
#include "datastore/scan/scan_context.h"
#include "datastore/scan/scan_miss_cache.h"
#include "datastore/scan/scan_pool.h"
#include "datastore/store_instance.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_status_store.h"

namespace kt::store {
namespace {

// What every level of one pass's walk shares.
struct MatchPassScope {
    StoreInstance *instance;
    const ScanContext *context;
    uint32_t pass;
    EndNotice end;
};

// The level of objects of one code below a parent of one code, and whether
// the scan reads objects of that code and level.
struct CodeLevel {
    uint32_t parentCode = kNoCode;  // kNoCode: nothing held
    uint32_t code = kNoCode;
    uint32_t level = 0;
    int eligible = 0;
};

// The walk of one level: depth is that of the children it visits (the
// start's children are at depth 1); mark is where the pools stood when it
// began, restored after each child. outer is the walk that visits the
// parent (none for the start's children).
struct MatchWalk {
    MatchWalk(const MatchPassScope *passScope, MatchWalk *outerWalk, ScanFrame *parentFrame, uint32_t childDepth,
              int *foundFlag)
        : scope(passScope),
          outer(outerWalk),
          parent(parentFrame),
          depth(childDepth),
          found(foundFlag),
          mark(MarkPools(passScope->instance->atScanPools)) {}

    const MatchPassScope *scope;
    MatchWalk *outer;
    ScanFrame *parent;
    uint32_t depth;
    int *found;
    PoolMark mark;
    // The level of the last child's code among the parent's ancestors, and
    // whether the scan reads objects of that code and level: the children
    // of one parent are mostly of one code.
    const CacheObject *levelParent = nullptr;
    uint32_t levelCode = kNoCode;
    uint32_t level = 0;
    int eligible = 0;
    // The last level found by the walks below this walk's children: those
    // children share their ancestors (this walk's parent object and up),
    // so the children of two of them of one code (neither in an additional
    // data set) are at one level when they are of one code too. The next
    // child's walk takes it from here instead of counting its ancestors
    // again (mostly every child of a street, a premise, has one child of
    // the same code below it).
    CodeLevel below;
    // The last child visited adds no level of its own (it is not relevant)
    // and its attempt ended with status 0: its record was the parent's.
    // When nothing below the parent matched, that attempt matched nothing,
    // so the parent's own attempt would match nothing either (the matcher
    // reads only the record) and leave what the scan remembers as it is.
    bool lastChildMissed = false;
};

uint32_t Low(uint64_t slot) { return static_cast<uint32_t>(slot & 0xffffffffu); }

template <typename T>
T SlotAs(const LL2Request *request, uint32_t n) {
    return reinterpret_cast<T>(KT_LL2_SLOT(request, n));
}

void MatchContext(const LL2Request *request, ScanContext *context) {
    context->dwMode = Low(KT_LL2_SLOT(request, 5));
    context->ptEligible = SlotAs<const OLT *>(request, 7);
    context->dwEligibleCount = Low(KT_LL2_SLOT(request, 8));
    context->ppsPrefixes = SlotAs<const char *const *>(request, 9);
    context->dwPrefixCount = Low(KT_LL2_SLOT(request, 10));
    context->psInput = SlotAs<const char *>(request, 11);
    context->pvUserData = SlotAs<void *>(request, 12);
    context->pfnMatch = SlotAs<KTLL2MatchCallback>(request, 13);
    context->pfnEnd = SlotAs<KTLL2EndCallback>(request, 14);
    context->dwRangeOption = Low(KT_LL2_SLOT(request, 15));
    if (context->dwMode == kScanModeCallout) {
        context->ptCalloutExcluded = SlotAs<const OLT *>(request, 16);
        context->dwCalloutExcludedCount = Low(KT_LL2_SLOT(request, 17));
    }
}

void TermContext(const LL2Request *request, const OLT *elements, uint32_t count, const char *input,
                 ScanContext *context) {
    context->dwMode = kScanModeVireon;
    context->dwSplitOption = 1;
    context->psInput = input;
    context->ptEligible = elements;
    context->dwEligibleCount = count;
    context->ppsPrefixes = SlotAs<const char *const *>(request, 6);
    context->dwPrefixCount = Low(KT_LL2_SLOT(request, 7));
    context->pvUserData = SlotAs<void *>(request, 10);
    context->pfnMatch = SlotAs<KTLL2MatchCallback>(request, 11);
    context->pfnEnd = SlotAs<KTLL2EndCallback>(request, 12);
    context->dwRangeOption = Low(KT_LL2_SLOT(request, 13));
    context->ptTermElements = SlotAs<const OLT *>(request, 14);
    context->dwTermElementCount = Low(KT_LL2_SLOT(request, 15));
    context->ptUncounted = SlotAs<const OLT *>(request, 16);
    context->dwUncountedCount = Low(KT_LL2_SLOT(request, 17));
    context->ptAbbreviating = SlotAs<const OLT *>(request, 18);
    context->dwAbbreviatingCount = Low(KT_LL2_SLOT(request, 19));
    context->ptApprox = SlotAs<const LL2ApproxTerm *>(request, 20);
    context->dwApproxCount = Low(KT_LL2_SLOT(request, 21));
}

// The level of a child of the walk: the objects of its code from its parent up.
uint32_t ChildLevel(MatchWalk *walk, const CacheObject *child) {
    if (child->ptParent == walk->levelParent && child->wObjectCode == walk->levelCode) return walk->level;
    const CacheObject *parent = child->ptParent;
    walk->levelParent = parent;
    walk->levelCode = child->wObjectCode;
    // Objects of additional data sets count in levels by their set.
    CodeLevel *shared = walk->outer != nullptr && parent->ptAds == nullptr ? &walk->outer->below : nullptr;
    if (shared != nullptr && shared->parentCode == parent->wObjectCode && shared->code == child->wObjectCode) {
        walk->level = shared->level;
        walk->eligible = shared->eligible;
        return walk->level;
    }
    walk->level = CountSameTypeAncestors(parent, child->wObjectCode);
    walk->eligible = IsObjectLevelEligible(walk->scope->context, child->wObjectCode, walk->level);
    if (shared != nullptr) *shared = CodeLevel{parent->wObjectCode, child->wObjectCode, walk->level, walk->eligible};
    return walk->level;
}

// The frame of a child: its level as the record carries it.
StatusCode SetUpFrame(ScanFrame *frame, MatchWalk *walk, CacheObject *child) {
    frame->ptParent = walk->parent;
    frame->ptObject = child;
    frame->wObjectCode = child->wObjectCode;
    frame->ptAds = child->ptAds;
    frame->ptDict = child->ptDict;
    LLDLevel &level = frame->tLevel;
    level.wLevelNum = ChildLevel(walk, child);
    level.dwPos = child->qwPos;
    level.dwAncLength = child->qwAncLength;
    if (child->qwAncLength != 0) {
        if (child->qwDataAvail < child->qwSize + child->qwAncLength) {
            return kt::DataCorrupt(KT_ERR_LL2_INCONSISTENT, "object larger than its bytes");
        }
        level.pbyAncillary = const_cast<uint8_t *>(child->pbyData + child->qwSize);
    }
    level.dwMergedOvlPos = KT_LLD_NONE;
    level.dwMergedRangeOffset = KT_LLD_NONE;
    level.dwMergedOvlPos2 = KT_LLD_NONE;
    return KT_OK;
}

bool ShouldAttempt(const ScanContext *context, const ScanFrame &frame, bool below) {
    if (!below) return true;
    const uint32_t mode = context->dwMode;
    const bool person = (frame.tLevel.wAdsFlags & kFramePerson) != 0;
    const bool callout = mode == kScanModeMatch ||
                         (mode == kScanModeCallout &&
                          CanObjectCallout(context, frame.wObjectCode, frame.tLevel.wLevelNum) != 0);
    if (callout && (frame.wObjectCode == KT_OBJ_RANGE || person)) return true;
    return mode == kScanModeVireon && person;
}

StatusCode VisitMatchChild(void *context, CacheObject *child);

// Processes one child with its frame; the caller pops the pools afterwards.
// VisitBareLeaf does for a child that adds no level and has no children
// what this does for it: keep the two alike.
StatusCode MatchChild(MatchWalk *walk, CacheObject *child, ScanFrame *frame) {
    const MatchPassScope &scope = *walk->scope;
    StoreInstance *instance = scope.instance;
    const ScanContext *context = scope.context;
    walk->lastChildMissed = false;
    StatusCode status = SetUpFrame(frame, walk, child);
    if (status != KT_OK) return status;
    LLDLevel &level = frame->tLevel;
    const bool sets = instance->ptAdsChain != nullptr;
    int below = 0;
    int leaf = 1;
    bool repeatsLastMiss = false;
    if (child->wObjectCode == KT_OBJ_RANGE) {
        level.wAdsFlags = kFrameLeaf;
        status = MatchRange(instance, frame, context, DecodeRangeSubObject, 0);
        if (status == KT_OK && sets) status = AdsScanMatch(instance, context, child, frame, &below, &leaf, scope.pass);
        if (leaf == 0) level.wAdsFlags |= kFrameAdsChildren;
    } else {
        if (walk->eligible != 0) {  // IsObjectLevelEligible of the child's code and level (ChildLevel)
            status = MatchTags(instance, frame, context, 0);
        } else {
            frame->bRelevant = 0;
        }
        if (status == KT_OK && sets) status = AdsScanMatch(instance, context, child, frame, &below, &leaf, scope.pass);
        if (leaf == 0) level.wAdsFlags |= kFrameAdsChildren;
        if (status == KT_OK) {
            int mainLeaf = 1;
            MatchWalk inner(walk->scope, walk, frame, walk->depth + 1, &below);
            status = WalkChildren(instance, scope.end, child, &mainLeaf, VisitMatchChild, &inner);
            if (mainLeaf != 0) level.wAdsFlags |= kFrameLeaf;
            leaf = leaf != 0 && mainLeaf != 0 ? 1 : 0;
            // Mostly a premise whose only child, its postcode, was matched
            // with the premise's record just before.
            repeatsLastMiss = inner.lastChildMissed;
        }
    }
    if (status != KT_OK) return status;
    if (below != 0) *walk->found = 1;
    if (!ShouldAttempt(context, *frame, below != 0)) return KT_OK;
    if (below == 0 && repeatsLastMiss) return KT_OK;
    const bool addsNoLevel = frame->bRelevant == 0;
    status = AttemptToMatch(instance, frame->ptDict, context, frame, walk->found, leaf, scope.pass);
    walk->lastChildMissed = status == KT_OK && addsNoLevel;
    return status;
}

// A child that adds no level of its own and may have no children, mostly
// a premise's postcode when only premises are read: no range, nothing of
// an additional data set (the instance has none), no ancillary bytes, a
// level the scan does not read, below a frame.
bool MayBeBareLeaf(MatchWalk *walk, const CacheObject *child) {
    if (walk->parent == nullptr || child->wObjectCode == KT_OBJ_RANGE || child->qwAncLength != 0 ||
        walk->scope->instance->ptAdsChain != nullptr) {
        return false;
    }
    ChildLevel(walk, child);
    return walk->eligible == 0;
}

// Visits a child that MayBeBareLeaf admitted when its walk ends at once
// (*visited; otherwise nothing was called). MatchChild would give it no
// tags and no additional data, end its walk so (EndChildlessWalk: the same
// end notice and status) and attempt its record as a leaf. That record is
// its parent's (the child is not relevant), so the attempt asks about the
// parent's record, and the child's frame is set up only when the record is
// to be matched, not for the known misses that most attempts are.
StatusCode VisitBareLeaf(MatchWalk *walk, CacheObject *child, bool *visited) {
    const MatchPassScope &scope = *walk->scope;
    StoreInstance *instance = scope.instance;
    bool childless = false;
    StatusCode status = EndChildlessWalk(instance, scope.end, child, &childless);
    *visited = childless;
    if (!childless) return status;
    walk->lastChildMissed = false;
    if (status != KT_OK) return status;
    AttemptPath path;
    if (!KnownMiss(instance, scope.context, walk->parent, scope.pass, &path)) {
        ScanFrame frame;
        status = SetUpFrame(&frame, walk, child);
        if (status != KT_OK) return status;
        frame.bRelevant = 0;
        frame.tLevel.wAdsFlags = kFrameLeaf;
        status = MatchBelow(instance, scope.context, &frame, &path, walk->found, 1, scope.pass);
    }
    walk->lastChildMissed = status == KT_OK;
    return status;
}

StatusCode VisitMatchChild(void *context, CacheObject *child) {
    auto *walk = static_cast<MatchWalk *>(context);
    if (walk->depth > kMaxScanDepth) return KT_ERR_LL2_TOO_MANY_POS;
    if (MayBeBareLeaf(walk, child)) {
        bool visited = false;
        const StatusCode status = VisitBareLeaf(walk, child, &visited);
        // Nothing to pop: the pools stand at walk->mark when a child's
        // visit begins (each visit pops back to it, and nothing pushes
        // between the walk's making and its first child), a bare leaf
        // reads no tags, and an attempt gives back what it read (MatchPath
        // pops the pools it pushed).
        if (visited) return status;
    }
    ScanFrame frame;
    const StatusCode status = MatchChild(walk, child, &frame);
    // Registrations of the frame end while it is alive.
    PopPoolPosition(walk->scope->instance->atScanPools, walk->mark);
    return status;
}

StatusCode MatchPass(StoreInstance *instance, CacheObject *start, const ScanContext *context, uint32_t pass,
                     int *found) {
    int leaf = 1;
    StatusCode status = AdsScanMatch(instance, context, start, nullptr, found, &leaf, pass);
    if (status != KT_OK || HasMainChildren(instance, start) == 0) return status;
    const MatchPassScope scope{instance, context, pass, EndNotice{context->pfnEnd, context->pvUserData}};
    MatchWalk walk(&scope, nullptr, nullptr, 1, found);
    return WalkChildren(instance, scope.end, start, &leaf, VisitMatchChild, &walk);
}

}  // namespace

StatusCode MatchScan(StoreInstance *instance, CacheObject *start, LL2Request *request) {
    for (ScanPool &pool : instance->atScanPools) ClearPool(&pool);
    instance->tScanMiss.pvContext = nullptr;  // nothing of an earlier scan is remembered
    ScanContext context;
    int found = 0;
    if (request->dwFunction == KT_LL2_TERM_SCAN) {
        OLT elements[kMaxBatchElements];
        uint32_t count = 0;
        const StatusCode status =
            KTLL2_CreateBatchScanInput(instance, SlotAs<LL2InputTerm *>(request, 8), Low(KT_LL2_SLOT(request, 9)),
                                       elements, kMaxBatchElements, &count);
        if (status != KT_OK) return status;
        TermContext(request, elements, count, reinterpret_cast<const char *>(instance->pbyBatchInput), &context);
        BeginTermScanMisses(instance, context);
        return MatchPass(instance, start, &context, 1, &found);
    }
    BeginOtherScanMisses(instance);
    MatchContext(request, &context);
    StatusCode status = MatchPass(instance, start, &context, 0, &found);
    if (status == KT_OK && found == 0 &&
        (context.dwMode == kScanModeSingleLine || context.dwMode == kScanModeVireon)) {
        status = MatchPass(instance, start, &context, 1, &found);
    }
    return status;
}

}  // namespace kt::store
