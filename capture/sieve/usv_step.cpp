// Stepping in with the drill-down client: StepIn into a result of the top
// entry (a request to the glue, a local step, or the step left to the
// framework), the show-all that repeats a request with the largest
// threshold, the step into data below a key, and StepInToData. A step that
// worked pushes one of the client's step levels.
#include <string>

#include "capture/sieve/usv_results.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"
#include "kt_status_sieve.h"

namespace kt::capture::sieve {
namespace {

constexpr uint64_t kUsvStepNoStage2Keys = KT_UF_ITEM_NO_STREET_LEAF | KT_UF_ITEM_NO_ORG | KT_UF_ITEM_NO_PO_BOX;
constexpr uint64_t kUsvStepTypePlain = 1;
constexpr uint64_t kUsvStepTypeFaked = 2;
constexpr uint64_t kUsvStepTypeDummyPOBox = 3;

bool UsvStepWorked(StatusCode status) { return status == KT_OK || status == KT_ERR_SIEVE_STOPPED; }

// Index of the entry below the top reached by going down past entries with
// bFakedStepIn (never below entry 0).
int32_t UsvStepPastFaked(const SieveClientInstance &instance) {
    int32_t i = instance.iRefStack;
    while (i > 0 && instance.ptResultStack[i].bFakedStepIn != 0) --i;
    return i;
}

// From entry i down past entries at stage two (never below entry 0).
int32_t UsvStepPastStageTwo(const SieveClientInstance &instance, int32_t i) {
    while (i > 0 && instance.ptResultStack[i].wStage == kUsvStageTwo) --i;
    return i;
}

const SieveMatchBlock *UsvStepBlockAt(const SieveClientInstance &instance, int32_t entry, uint64_t index) {
    if (entry < 0 || entry > instance.iRefStack) return nullptr;
    const SieveResultEntry &holder = instance.ptResultStack[entry];
    return index < holder.dwMatchCount ? &holder.ptMatchBlock[index] : nullptr;
}

// Sends the request that repeats or extends the top entry and marks the
// new top entry. The text is copied first: the stack may move while the
// reply is pushed.
StatusCode UsvStepResend(SieveClientInstance &instance, const SieveMatchBlock *block, uint64_t index,
                         const kt::String &text, uint32_t faked) {
    const SieveResultEntry *top = TopEntry(instance);
    const bool step = top != nullptr && top->wStage == kUsvStageTwo;
    const int32_t before = instance.iRefStack;
    UsvSetSearchText(instance, text.c_str());
    const StatusCode status = SendSieveRequest(instance, instance.psSearch, block, step, index, instance.dwInternalMode, true);
    if (UsvStepWorked(status) && instance.iRefStack > before) TopEntry(instance)->bFakedStepIn = faked;
    return status;
}

StatusCode UsvStepShowAll(SieveClientInstance &instance) {
    const uint64_t threshold = instance.dwThreshold;
    instance.dwThreshold = kUsvThresholdUpper;
    const SieveResultEntry &top = *TopEntry(instance);
    const SieveMatchBlock *block = nullptr;
    uint64_t index = top.dwSteppedFrom;
    if (top.wStage == kUsvStageTwo) {
        const int32_t stepped = UsvStepPastFaked(instance);
        index = instance.ptResultStack[stepped].dwSteppedFrom;
        block = UsvStepBlockAt(instance, UsvStepPastStageTwo(instance, stepped), index);
    }
    const StatusCode status = UsvStepResend(instance, block, index, top.sSearch, 1);
    instance.dwThreshold = threshold;
    return status;
}

// Steps below the key that the top entry's stage two hangs from, with the
// given search mode.
StatusCode UsvStepIntoData(SieveClientInstance &instance, uint64_t mode, uint64_t type, bool keepText) {
    const int32_t stepped = UsvStepPastFaked(instance);
    const uint64_t index = instance.ptResultStack[stepped].dwSteppedFrom;
    const int32_t holder = UsvStepPastStageTwo(instance, stepped > 0 ? stepped - 1 : 0);
    const kt::String text = keepText ? TopEntry(instance)->sSearch : "";
    instance.dwInternalMode = mode;
    instance.dwOffset = index;
    instance.iStep = holder;
    return UsvStepResend(instance, UsvStepBlockAt(instance, holder, index), index, text,
                         type != kUsvStepTypePlain ? 1 : 0);
}

// Pushes the client's step level for a step that worked.
StatusCode UsvStepPushLevel(SieveClientInstance &instance, uint64_t type, bool retain, bool copyText) {
    if (instance.ptStepLevelHead == nullptr) return KT_OK;
    const StatusCode status = AddStepLevel(instance.ptStepLevelHead, kUsvLibraryControl, type);
    if (status != KT_OK) return status;
    StepLevel *level = GetCurrentStepLevel(instance.ptStepLevelHead);
    if (level == nullptr) return KT_OK;
    if (retain) level->bRetainLevelEngine = 1;
    level->dwInternalMode = instance.dwInternalMode;
    level->dwStage2Exists = instance.dwStage2Exists;
    if (copyText) CopyPreviousLevelRefineText(instance.ptStepLevelHead);
    return KT_OK;
}

// Ends a step: the level, then the post-processing of the top entry.
StatusCode UsvStepFinish(SieveClientInstance &instance, StatusCode status, uint64_t type, bool retain, bool post) {
    if (!UsvStepWorked(status)) return status;
    const StatusCode pushed = UsvStepPushLevel(instance, type, retain, type == kUsvStepTypeFaked);
    if (pushed != KT_OK) return pushed;
    if (post && TopEntry(instance) != nullptr) return PostProcessTop(instance);
    return status;
}

bool UsvStepIsStageTwoKey(const SieveClientInstance &instance, uint64_t flags) {
    if (instance.dwMode == KT_USV_MODE_MERGED) return flags != kUsvStepNoStage2Keys;
    if (instance.wStage != kUsvStageOne) return false;
    const bool none = (instance.dwMode == KT_USV_MODE_STREETS && (flags & KT_UF_ITEM_NO_STREET_LEAF) != 0) ||
                      (instance.dwMode == KT_USV_MODE_ORGS && (flags & KT_UF_ITEM_NO_ORG) != 0) ||
                      (instance.dwMode == KT_USV_MODE_POBOXES && (flags & KT_UF_ITEM_NO_PO_BOX) != 0);
    return !none;
}

StatusCode UsvStepInto(SieveClientInstance &instance, uint64_t index, uint32_t *showAll) {
    if (index == KT_UFE_STEP_IN_SHOW_ALL) {
        if (TopEntry(instance) == nullptr) return _ErrorSignal(KT_ERR_UF_BAD_INDEX, "", 1);
        *showAll = 1;
        const StatusCode status = UsvStepShowAll(instance);
        return UsvStepFinish(instance, status, TopEntry(instance)->bFakedStepIn ? kUsvStepTypeFaked : kUsvStepTypePlain,
                             false, true);
    }
    const SieveResultEntry *top = TopEntry(instance);
    if (top == nullptr || index >= top->dwMatchCount) return _ErrorSignal(KT_ERR_UF_BAD_INDEX, "", 1);
    const uint64_t flags = top->ptMatchBlock[index].dwFlags;
    instance.dwOffset = index;
    instance.iStep = instance.iRefStack;
    StatusCode status;
    if ((flags & KT_UF_ITEM_DUMMY_PO_BOX) != 0) {
        status = UsvStepIntoData(instance, KT_USV_MODE_POBOXES, kUsvStepTypeDummyPOBox, false);
        return UsvStepFinish(instance, status, kUsvStepTypeDummyPOBox, true, true);
    }
    if ((flags & (KT_UF_ITEM_BOTTOM | KT_UF_ITEM_CANT_SELECT)) != 0)
        return _ErrorSignal(KT_ERR_UF_NOTHING_TO_STEP, "Hit bottom in step-in", 1);
    if ((flags & KT_UF_ITEM_INFORMATIONAL) != 0) {
        if (top->dwMatchCount >= top->dwActualMatches) return KT_OK;
        *showAll = 1;
        status = UsvStepShowAll(instance);
    } else if ((flags & KT_UF_ITEM_HIDDEN_STAGE1) != 0) {
        return Abandon(instance);
    } else if (instance.wStage == kUsvStageOne &&
               ((instance.dwMode == KT_USV_MODE_ORGS && (flags & KT_UF_ITEM_NO_ORG) != 0) ||
                (instance.dwMode == KT_USV_MODE_POBOXES && (flags & KT_UF_ITEM_NO_PO_BOX) != 0))) {
        // Nothing of the mode below the key: an empty list to type into.
        UsvSetSearchText(instance, "");
        instance.wStage = kUsvStageTwo;
        SieveNewEntry empty;
        empty.wStage = kUsvStageTwo;
        status = PushEntry(instance, empty);
    } else if (UsvStepIsStageTwoKey(instance, flags)) {
        UsvSetSearchText(instance, "");
        instance.wStage = kUsvStageTwo;
        status = SendSieveRequest(instance, "", &top->ptMatchBlock[index], true, index, instance.dwInternalMode, true);
    } else {
        return Abandon(instance);
    }
    if (!UsvStepWorked(status)) return status;
    const SieveResultEntry *now = TopEntry(instance);
    const uint64_t type = now != nullptr && now->bFakedStepIn != 0 ? kUsvStepTypeFaked : kUsvStepTypePlain;
    return UsvStepFinish(instance, status, type, false, true);
}

}  // namespace

StatusCode Abandon(SieveClientInstance &instance) {
    UsvSetSearchText(instance, "");
    instance.wStage = kUsvStageTwo;
    SieveNewEntry abandoned;
    abandoned.wStage = kUsvStageTwo;
    abandoned.dwFlags = kUsvEntryAbandoned;
    const StatusCode status = PushEntry(instance, abandoned);
    if (status != KT_OK) return status;
    if (instance.pfnCallUserCallback != nullptr)
        instance.pfnCallUserCallback(instance.pvCallbackContext, KT_UF_CALLBACK_ABANDONED, "", 0);
    return KT_ERR_UF_FRAMEWORK_DOES_IT;
}

StatusCode StepIn(SieveClientInstance &instance, UFEngineStepInRequest *request) {
    request->dwShowAll = 0;
    uint32_t showAll = 0;
    const StatusCode status = UsvStepInto(instance, request->qwIndex, &showAll);
    request->dwShowAll = showAll;
    DumpSieveInstance(4, instance, "StepIn");
    return status;
}

StatusCode StepInToData(SieveClientInstance &instance, UFEngineStepInToDataRequest *request) {
    if (instance.iRefStack < 1) return _ErrorSignal(KT_ERR_UF_NOTHING_TO_STEP, "", 1);
    const StatusCode status =
        UsvStepIntoData(instance, request->qwMode, request->qwStepInType, request->dwKeepText != 0);
    if (!UsvStepWorked(status)) return status;
    const StatusCode pushed = UsvStepPushLevel(instance, request->qwStepInType, false,
                                               request->qwStepInType == kUsvStepTypeDummyPOBox);
    if (pushed != KT_OK) return pushed;
    return PostProcessTop(instance);
}

}  // namespace kt::capture::sieve
