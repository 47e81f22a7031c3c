// Stepping out with the drill-down client: the entries of a show-all or a
// step into data go with the step levels they belong to; otherwise stage
// two is left for the stage-one keys. The search mode in force follows the
// level that is current afterwards.
#include "capture/sieve/usv_results.h"
#include "kt_general.h"
#include "kt_status_capture.h"

namespace kt::capture::sieve {
namespace {

constexpr uint64_t kUsvOutTypeDummyPOBox = 3;
constexpr uint64_t kUsvOutLevelFlagsClearing = 0x1 | 0x2;

StepLevel *UsvOutLevel(SieveClientInstance &instance) {
    return instance.ptStepLevelHead != nullptr ? GetCurrentStepLevel(instance.ptStepLevelHead) : nullptr;
}

void UsvOutRestoreMode(SieveClientInstance &instance) {
    StepLevel *level = UsvOutLevel(instance);
    if (level == nullptr) return;
    if (level->bRetainLevelEngine == 0) {
        level->dwInternalMode = instance.dwMode;
        instance.dwInternalMode = instance.dwMode;
    } else if (const SieveResultEntry *top = TopEntry(instance); top != nullptr) {
        instance.dwInternalMode = top->dwMode;
    }
    instance.dwStage2Exists = level->dwStage2Exists;
}

// Pops the entries of faked steps with their levels.
StatusCode UsvOutOfFaked(SieveClientInstance &instance) {
    const StepLevel *current = UsvOutLevel(instance);
    const bool fromDummy = current != nullptr && current->dwStepInType == kUsvOutTypeDummyPOBox;
    for (;;) {
        PopEntry(instance);
        if (StepLevel *level = UsvOutLevel(instance); level != nullptr) {
            for (uint64_t n = level->dwRefineLevelCount; n > 0 && instance.iRefStack > 0; --n) PopEntry(instance);
            RemoveStepLevel(instance.ptStepLevelHead);
            const StepLevel *left = UsvOutLevel(instance);
            if (fromDummy ||
                (left != nullptr && (left->dwStepInType == kUsvOutTypeDummyPOBox || left->wLibraryControl != kUsvLibraryControl)))
                break;
        }
        if (instance.iRefStack < 1 || TopEntry(instance)->bFakedStepIn == 0) break;
    }
    instance.wStage = TopEntry(instance)->wStage;
    instance.bCancelled = 0;
    UsvOutRestoreMode(instance);
    StepLevel *level = UsvOutLevel(instance);
    if (level == nullptr) return KT_OK;
    if ((level->dwFlags & kUsvOutLevelFlagsClearing) != 0) level->dwInformationalsPresent &= ~uint64_t{KT_UF_LEVEL_HAS_STATUS};
    return PostProcessTop(instance);
}

}  // namespace

StatusCode StepOut(SieveClientInstance &instance) {
    if (instance.iRefStack < 1) return _ErrorSignal(KT_ERR_UF_NOTHING_TO_STEP_OUT, "", 1);
    if (TopEntry(instance)->bFakedStepIn != 0) return UsvOutOfFaked(instance);
    if (instance.wStage != kUsvStageTwo) return _ErrorSignal(KT_ERR_UF_NOTHING_TO_STEP_OUT, "", 1);
    while (instance.iRefStack > 0 && TopEntry(instance)->wStage == kUsvStageTwo) PopEntry(instance);
    instance.wStage = kUsvStageOne;
    if (UsvOutLevel(instance) != nullptr) RemoveStepLevel(instance.ptStepLevelHead);
    instance.bCancelled = 0;
    UsvOutRestoreMode(instance);
    return KT_OK;
}

}  // namespace kt::capture::sieve
