// Refine with the drill-down client: each keystroke arrives with the whole
// text. Entries whose text the new one does not extend are popped; the
// request (1201 at stage one, 1204 at stage two under the block the level
// hangs from) is sent unless the top entry already answers the text.
#include <cstring>

#include "capture/sieve/usv_results.h"
#include "kt_general.h"
#include "kt_status_sieve.h"

namespace kt::capture::sieve {
namespace {

// The block an entry at stage two was stepped from; none at stage one or
// when its position is not on the stack.
const SieveMatchBlock *UsvRefineOrigin(const SieveClientInstance &instance, const SieveResultEntry &entry) {
    if (entry.wStage != kUsvStageTwo || entry.iStep < 0 || entry.iStep > instance.iRefStack) return nullptr;
    const SieveResultEntry &holder = instance.ptResultStack[entry.iStep];
    return entry.dwSteppedFrom < holder.dwMatchCount ? &holder.ptMatchBlock[entry.dwSteppedFrom] : nullptr;
}

struct UsvRefinePlan {
    const SieveMatchBlock *block = nullptr;
    bool send = true;
    bool newSearch = false;
    uint64_t refineCount = 0;
};

// Takes the step position from entry i, first moving to the entry of an
// informational origin block.
void UsvRefineTakePosition(SieveClientInstance &instance, int32_t i, UsvRefinePlan &plan) {
    for (uint32_t guard = 0; guard <= static_cast<uint32_t>(instance.iRefStack); ++guard) {
        const SieveMatchBlock *origin = UsvRefineOrigin(instance, instance.ptResultStack[i]);
        if (origin == nullptr || (origin->dwFlags & KT_UF_ITEM_INFORMATIONAL) == 0) break;
        i = instance.ptResultStack[i].iStep;
    }
    const SieveResultEntry &entry = instance.ptResultStack[i];
    plan.block = UsvRefineOrigin(instance, entry);
    instance.dwOffset = entry.dwSteppedFrom;
    instance.iStep = entry.iStep;
}

void UsvRefineWalk(SieveClientInstance &instance, const char *text, UsvRefinePlan &plan) {
    StepLevel *level = instance.ptStepLevelHead != nullptr ? GetCurrentStepLevel(instance.ptStepLevelHead) : nullptr;
    uint64_t n = level != nullptr ? level->dwRefineLevelCount : 0;
    bool popped = false;
    while (instance.iRefStack >= 0) {
        const int32_t i = instance.iRefStack;
        SieveResultEntry &entry = instance.ptResultStack[i];
        const size_t length = strnlen(entry.sSearch, sizeof entry.sSearch);
        if (entry.wStage == instance.wStage && std::strncmp(text, entry.sSearch, length) == 0) {
            if (std::strcmp(text, entry.sSearch) == 0 && instance.dwThreshold <= entry.dwThreshold &&
                entry.dwMode == instance.dwInternalMode)
                plan.send = popped;
            if (entry.dwMode != instance.dwInternalMode) {
                entry.dwMode = instance.dwInternalMode;
                plan.newSearch = true;
            }
            UsvRefineTakePosition(instance, i, plan);
            break;
        }
        if (i > 0 && entry.bFakedStepIn != 0 && instance.ptResultStack[i - 1].bFakedStepIn == 0) {
            plan.block = UsvRefineOrigin(instance, entry);
            instance.dwOffset = entry.dwSteppedFrom;
            instance.iStep = entry.iStep;
            break;
        }
        plan.newSearch = true;
        PopEntry(instance);
        if (level != nullptr && n > 0) --n;
        popped = true;
    }
    plan.refineCount = n;
}

}  // namespace

StatusCode Refine(SieveClientInstance &instance, UFEngineRefineRequest *request) {
    const char *text = request->psText != nullptr ? request->psText : "";
    instance.bHandling = 1;
    instance.dwOffset = kUsvNoOffset;
    instance.bCancelled = 0;
    const uint64_t mode = instance.dwInternalMode & 3;
    UsvSetSearchText(instance, text);
    UsvRefinePlan plan;
    if (instance.iRefStack < 0) {
        plan.newSearch = true;
    } else {
        UsvRefineWalk(instance, text, plan);
    }
    StatusCode status = KT_OK;
    if (plan.send) {
        status = SendSieveRequest(instance, text, plan.block, instance.wStage == kUsvStageTwo, instance.dwOffset, mode,
                                  plan.newSearch);
        if (status == KT_ERR_SIEVE_STOPPED) instance.bCancelled = 1;
        if ((status == KT_OK || status == KT_ERR_SIEVE_STOPPED) && instance.iRefStack >= 0) {
            StepLevel *level =
                instance.ptStepLevelHead != nullptr ? GetCurrentStepLevel(instance.ptStepLevelHead) : nullptr;
            if (level != nullptr) {
                level->dwRefineLevelCount = plan.refineCount + 1;
                level->dwInformationalsPresent &= ~uint64_t{KT_UF_LEVEL_HAS_STATUS | KT_UF_LEVEL_HAS_DUMMY_PO_BOX};
                level->dwInternalMode = instance.dwInternalMode;
                level->dwStage2Exists = instance.dwStage2Exists;
            }
            status = PostProcessTop(instance);
        }
    }
    DumpSieveInstance(4, instance, "Refine");
    return status;
}

}  // namespace kt::capture::sieve
