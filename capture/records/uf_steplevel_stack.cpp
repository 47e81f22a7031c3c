// The step-level stack that the framework and its engines share: pushing,
// popping and resetting levels, and which owners use it. The array grows
// and shrinks by 8 levels; a push whose growth fails still counts as a
// level, so that every push is matched by one pop.
#include <cstdint>
#include <cstring>

#include "kt_capture_records.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

constexpr int32_t kUfStepGrowth = 8;

// Gives the array room for count levels, zeroing the levels added; false
// when the allocator refuses (the array is then unchanged).
bool UfStepResize(StepLevelHead *head, int32_t count) {
    void *resized = _ReAllocFixed(head->ptStepLevels, 0, uint64_t(count) * sizeof(StepLevel));
    if (resized == nullptr) return false;
    head->ptStepLevels = static_cast<StepLevel *>(resized);
    if (count > head->wAllocLevels) {
        std::memset(head->ptStepLevels + head->wAllocLevels, 0,
                    uint64_t(count - head->wAllocLevels) * sizeof(StepLevel));
    }
    head->wAllocLevels = count;
    return true;
}

}  // namespace

// Pushes a level owned by wLibraryControl. A level above the first takes
// over bRetainLevelEngine, dwInternalMode and dwStage2Exists from the level
// below. 0, or -1001 (signalled) when the array cannot grow: the push then
// counts as an error level that the next RemoveStepLevel takes off.
extern "C" KT_API int AddStepLevel(StepLevelHead *ptHead, uint32_t wLibraryControl, uint64_t dwStepInType) {
    const int32_t next = ptHead->swLevel + 1;
    if (next >= ptHead->wAllocLevels && !UfStepResize(ptHead, ptHead->wAllocLevels + kUfStepGrowth)) {
        ++ptHead->wErrorLevels;
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Add new step level", 1);
    }
    ptHead->swLevel = next;
    StepLevel &level = ptHead->ptStepLevels[next];
    level = StepLevel{};
    level.wLibraryControl = wLibraryControl;
    level.dwStepInType = dwStepInType;
    if (next > 0) {
        const StepLevel &below = ptHead->ptStepLevels[next - 1];
        level.bRetainLevelEngine = below.bRetainLevelEngine;
        level.dwInternalMode = below.dwInternalMode;
        level.dwStage2Exists = below.dwStage2Exists;
    }
    return KT_OK;
}

// Pops one level: an error level first, while any is counted, else the
// current level. The array gives back 8 levels when more than 8 lie above
// a new index past 8. An empty stack stays as it is. 0, or -1001
// (signalled) when the smaller array cannot be had; the level is popped
// all the same and the array kept.
extern "C" KT_API int RemoveStepLevel(StepLevelHead *ptHead) {
    if (ptHead->wErrorLevels > 0) {
        --ptHead->wErrorLevels;
        return KT_OK;
    }
    if (ptHead->swLevel < 0) return KT_OK;
    const int32_t old = ptHead->swLevel--;
    const int32_t now = ptHead->swLevel;
    if (old != 0 && now > kUfStepGrowth && ptHead->wAllocLevels - now > kUfStepGrowth) {
        if (!UfStepResize(ptHead, ptHead->wAllocLevels - kUfStepGrowth)) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "remove step level", 1);
        }
    }
    return KT_OK;
}

// Pops every level and error level and deletes the preferred PO box types.
// The array itself stays allocated for the next pushes.
extern "C" KT_API void ResetStepLevels(StepLevelHead *ptHead) {
    while (ptHead->swLevel >= 0 || ptHead->wErrorLevels > 0) RemoveStepLevel(ptHead);
    ptHead->hPreferredPOBoxTypes = KTListDelete(ptHead->hPreferredPOBoxTypes);
}

extern "C" KT_API StepLevel *GetCurrentStepLevel(StepLevelHead *ptHead) {
    if (ptHead == nullptr || ptHead->swLevel < 0 || ptHead->swLevel >= ptHead->wAllocLevels) return nullptr;
    return &ptHead->ptStepLevels[ptHead->swLevel];
}

// The current level's refine text becomes that of the level below; nothing
// happens on the first level or an empty stack.
extern "C" KT_API void CopyPreviousLevelRefineText(StepLevelHead *ptHead) {
    StepLevel *current = GetCurrentStepLevel(ptHead);
    if (current == nullptr || ptHead->swLevel == 0) return;
    std::memcpy(current->sRefineText, current[-1].sRefineText, sizeof current->sRefineText);
}

extern "C" KT_API int StepLevelEnabledEngine(uint64_t dwEngineId) { return dwEngineId == 2 || dwEngineId == 255; }
