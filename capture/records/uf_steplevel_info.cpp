// Reading and changing the numbered items of the current step level.
// Wrong item or action numbers are written to the kernel log, as the
// framework's other diagnostic lines are, and change nothing.
#include <cstdint>

#include "kt_capture_records.h"
#include "kt_general.h"

namespace {

const char *const kUfInfoBadItem = "Error: Invalid step level information item\n";
const char *const kUfInfoBadAction = "Error: Invalid step level update action\n";

// The 64-bit field of the item; none for wLibraryControl (item 6) and for
// unknown items.
uint64_t *UfInfoWideField(StepLevel &level, uint32_t item) {
    switch (item) {
        case KT_UF_LEVEL_FLAGS: return &level.dwFlags;
        case KT_UF_LEVEL_INFORMATIONALS: return &level.dwInformationalsPresent;
        case KT_UF_LEVEL_INTERNAL_MODE: return &level.dwInternalMode;
        case KT_UF_LEVEL_STAGE2_EXISTS: return &level.dwStage2Exists;
        case KT_UF_LEVEL_STEP_IN_TYPE: return &level.dwStepInType;
        case KT_UF_LEVEL_REFINE_COUNT: return &level.dwRefineLevelCount;
        default: return nullptr;
    }
}

bool UfInfoKnownItem(uint32_t item) { return item <= KT_UF_LEVEL_LIBRARY_CONTROL; }

// The value after the action; false for an unknown action.
bool UfInfoApply(uint32_t action, uint64_t old, uint64_t value, uint64_t *result) {
    switch (action) {
        case KT_UF_UPDATE_SET: *result = value; return true;
        case KT_UF_UPDATE_ADD: *result = old + value; return true;
        case KT_UF_UPDATE_SUBTRACT: *result = old - value; return true;
        case KT_UF_UPDATE_AND: *result = old & value; return true;
        case KT_UF_UPDATE_OR: *result = old | value; return true;
        case KT_UF_UPDATE_CLEAR: *result = old & ~value; return true;
        default: return false;
    }
}

uint64_t UfInfoRead(StepLevel &level, uint32_t item) {
    if (item == KT_UF_LEVEL_LIBRARY_CONTROL) return level.wLibraryControl;
    return *UfInfoWideField(level, item);
}

}  // namespace

// Applies the action with the value to the item of the current level and
// gives the item's new value (item 6, the 32-bit owner, keeps the low 32
// bits). An unknown item gives 0 and an unknown action the item's value as
// it was; both are logged and change nothing, as does an empty stack
// (which gives 0).
extern "C" KT_API uint64_t UpdateStepLevelInformation(StepLevelHead *ptHead, uint32_t dwItem, uint32_t dwAction,
                                                      uint64_t dwValue) {
    StepLevel *level = GetCurrentStepLevel(ptHead);
    if (!UfInfoKnownItem(dwItem)) {
        KTLogPrint(kUfInfoBadItem);
        return 0;
    }
    if (level == nullptr) return 0;
    const uint64_t old = UfInfoRead(*level, dwItem);
    uint64_t updated = 0;
    if (!UfInfoApply(dwAction, old, dwValue, &updated)) {
        KTLogPrint(kUfInfoBadAction);
        return old;
    }
    if (dwItem == KT_UF_LEVEL_LIBRARY_CONTROL) {
        level->wLibraryControl = static_cast<uint32_t>(updated);
        return level->wLibraryControl;
    }
    *UfInfoWideField(*level, dwItem) = updated;
    return updated;
}

// The item of the current level, also stored in *pdwValue (when given). An
// unknown item is logged and gives 0, as does an empty stack; the caller's
// variable is then left as it was.
extern "C" KT_API uint64_t GetStepLevelInformation(StepLevelHead *ptHead, uint32_t dwItem, uint64_t *pdwValue) {
    StepLevel *level = GetCurrentStepLevel(ptHead);
    if (!UfInfoKnownItem(dwItem)) {
        KTLogPrint(kUfInfoBadItem);
        return 0;
    }
    if (level == nullptr) return 0;
    const uint64_t value = UfInfoRead(*level, dwItem);
    if (pdwValue != nullptr) *pdwValue = value;
    return value;
}
