// The drill-down client's options and settings: the threshold (most
// results the server returns in full) and the search mode (what stage two
// lists), with the modes the open data set cannot serve refused.
#include <algorithm>
#include <new>

#include "capture/sieve/usv_instance.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"

namespace kt::capture::sieve {
namespace {

constexpr uint32_t kUsvModeLabels = 6;   // labels of the search mode option ...
constexpr uint32_t kUsvModeSlots = 8;    // ... in this many slots
constexpr uint64_t kUsvModesAlways = 0x9;
constexpr uint64_t kUsvModesWithOrgs = 0x12;
constexpr uint64_t kUsvModesWithPOBoxes = 0x24;
constexpr int64_t kUsvNoEntry = -1;

// The search mode labels that apply to the open data set.
uint64_t UsvAvailableModes(uint64_t countryFlags) {
    uint64_t mask = kUsvModesAlways;
    if ((countryFlags & KT_USV_COUNTRY_NO_ORGS) == 0) mask |= kUsvModesWithOrgs;
    if ((countryFlags & KT_USV_COUNTRY_NO_PO_BOXES) == 0) mask |= kUsvModesWithPOBoxes;
    return mask;
}

void UsvTellUser(const SieveClientInstance &instance, uint32_t code) {
    if (instance.pfnCallUserCallback != nullptr) instance.pfnCallUserCallback(instance.pvCallbackContext, code, "", 0);
}

void UsvRelinquish(const SieveClientInstance &instance, const char *code, int64_t entry) {
    if (instance.pfnRelinquishCallback != nullptr) instance.pfnRelinquishCallback(instance.pvCallbackContext, code, entry);
}

// The stage-two flags of merged mode are on exactly while it is chosen.
void UsvApplyMergedFlags(SieveClientInstance &instance, uint64_t mode) {
    if (mode == KT_USV_MODE_MERGED) {
        instance.dwStage2Exists |= kUsvStage2Merged;
        instance.dwCompatibilityMode = kUsvCompatibilityMerged;
    } else {
        instance.dwStage2Exists &= ~kUsvStage2Merged;
        instance.dwCompatibilityMode = 0;
    }
}

// Takes a new search mode: refused with -4319 when the data set lacks what
// it lists; otherwise the mode is in force (also at the current level
// unless that level keeps its engine's mode) and the framework is asked to
// re-enter the entry stepped into at stage two.
StatusCode UsvChangeMode(SieveClientInstance &instance, uint64_t mode) {
    if (mode == KT_USV_MODE_ORGS && (instance.dwCountryFlags & KT_USV_COUNTRY_NO_ORGS) != 0)
        return _ErrorSignal(KT_ERR_UF_OPTIONS_UNSUPPORTED, "Organisations not available", 1);
    if (mode == KT_USV_MODE_POBOXES && (instance.dwCountryFlags & KT_USV_COUNTRY_NO_PO_BOXES) != 0)
        return _ErrorSignal(KT_ERR_UF_OPTIONS_UNSUPPORTED, "PO Boxes not available", 1);
    instance.dwMode = mode;
    const StepLevel *level = GetCurrentStepLevel(instance.ptStepLevelHead);
    if (level == nullptr || level->bRetainLevelEngine == 0) instance.dwInternalMode = mode;
    int64_t entry = kUsvNoEntry;
    if (instance.iRefStack >= 0 && instance.ptResultStack != nullptr) {
        const SieveResultEntry &top = instance.ptResultStack[instance.iRefStack];
        if (top.wStage == kUsvStageTwo) entry = static_cast<int64_t>(top.dwSteppedFrom);
    }
    UsvRelinquish(instance, "RLQ", entry);
    return KT_OK;
}

void UsvGiveMask(const SieveClientInstance &instance, uint64_t *mask) {
    if (mask != nullptr) *mask = UsvAvailableModes(instance.dwCountryFlags);
}

kt::UniquePtr<SieveOptionStore> UsvBuildOptions(const SieveClientInstance &instance) {
    kt::UniquePtr<SieveOptionStore> store = kt::MakeUnique<SieveOptionStore>();
    store->groups[0] = "Threshold";
    store->groups[1] = "Search mode";
    for (uint32_t n = 0; n < kUsvModeLabels; ++n) store->labels[n] = SieveText(kUsvTextFirstModeLabel + n);
    store->labels[kUsvModeSlots - 1] = SieveText(kUsvTextThresholdLabel);
    // The two slots past the mode labels point to empty texts.
    for (uint32_t n = 0; n < kUsvModeSlots; ++n)
        store->modeLabels[n] = n < kUsvModeLabels ? store->labels[n].c_str() : "";
    store->thresholdLabels[0] = store->labels[kUsvModeSlots - 1].c_str();

    UFEngineOption &threshold = store->records[KT_USV_OPTION_THRESHOLD];
    threshold.tType = 2;
    threshold.psGroup = store->groups[0].c_str();
    threshold.dwCount = 1;
    threshold.ppsLabel = store->thresholdLabels;
    threshold.dwLower = kUsvThresholdLower;
    threshold.dwUpper = kUsvThresholdUpper;
    threshold.dwValue = instance.dwThreshold;
    threshold.wID = 1;

    UFEngineOption &mode = store->records[KT_USV_OPTION_MODE];
    mode.tType = 0;
    mode.psGroup = store->groups[1].c_str();
    mode.dwCount = kUsvModeSlots;
    mode.ppsLabel = store->modeLabels;
    mode.dwAvailable = UsvAvailableModes(instance.dwCountryFlags);
    mode.dwValue = instance.dwMode;
    mode.wID = 2;
    return store;
}

}  // namespace

StatusCode GetOptions(SieveClientInstance &instance, UFEngineOptionsRequest *request) {
    kt::UniquePtr<SieveOptionStore> store;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        store = UsvBuildOptions(instance);
    }, "Can't allocate options block");
    if (allocated != KT_OK) return allocated;
    instance.ptOption = std::move(store);
    instance.dwOptionCount = 2;
    request->qwOptionCount = instance.dwOptionCount;
    request->ptOptions = instance.ptOption->records;
    return KT_OK;
}

StatusCode SetOption(SieveClientInstance &instance, UFEngineSetOptionRequest *request) {
    switch (request->qwOptionIndex) {
    case KT_USV_OPTION_THRESHOLD:
        // The same limits as the settings and the option record give: a
        // threshold outside them would have the server list nothing, or
        // everything.
        instance.dwThreshold = std::clamp(request->qwValue, kUsvThresholdLower, kUsvThresholdUpper);
        UsvRelinquish(instance, "TCH", static_cast<int64_t>(instance.dwThreshold));
        UsvTellUser(instance, KT_UF_CALLBACK_OPTIONS_CHANGED);
        return KT_OK;
    case KT_USV_OPTION_MODE: {
        const uint64_t mode = request->qwValue & 3;
        UsvApplyMergedFlags(instance, mode);
        if (mode == instance.dwMode) return KT_OK;
        const StatusCode status = UsvChangeMode(instance, mode);
        if (status != KT_OK) return status;
        UsvTellUser(instance, KT_UF_CALLBACK_OPTIONS_CHANGED);
        return KT_OK;
    }
    default: return _ErrorSignal(KT_ERR_UF_OPTIONS_UNSUPPORTED, "Option unknown", 1);
    }
}

StatusCode GetSettings(SieveClientInstance &instance, UFEngineSettingsRequest *request) {
    if (request->ptSettings != nullptr) {
        request->ptSettings->qwThreshold = instance.dwThreshold;
        request->ptSettings->qwMode = instance.dwMode;
    }
    UsvGiveMask(instance, request->pqwSupportedMask);
    return KT_OK;
}

StatusCode SetSettings(SieveClientInstance &instance, UFEngineSettingsRequest *request) {
    UsvGiveMask(instance, request->pqwSupportedMask);
    UFEngineSettings *settings = request->ptSettings;
    if (settings == nullptr) return KT_OK;
    const uint64_t threshold = std::clamp(settings->qwThreshold, kUsvThresholdLower, kUsvThresholdUpper);
    settings->qwThreshold = threshold;
    const bool thresholdChanged = threshold != instance.dwThreshold;
    instance.dwThreshold = threshold;

    const uint64_t mode = settings->qwMode & 3;
    UsvApplyMergedFlags(instance, mode);
    if (mode == instance.dwMode) {
        if (thresholdChanged) UsvTellUser(instance, KT_UF_CALLBACK_OPTIONS_CHANGED);
        return KT_OK;
    }
    // At stage two a level the framework or another engine owns, one that
    // keeps its engine's mode, or a step into data keeps the mode in force.
    const StepLevel *level = GetCurrentStepLevel(instance.ptStepLevelHead);
    const bool atStageTwoLevel = level != nullptr && instance.wStage == kUsvStageTwo;
    if (atStageTwoLevel && (level->wLibraryControl != kUsvLibraryControl || level->bRetainLevelEngine != 0 ||
                            level->dwStepInType == 2)) {
        settings->qwMode = instance.dwMode;
        return KT_OK;
    }
    const StatusCode status = UsvChangeMode(instance, mode);
    if (status != KT_OK) return status;
    settings->qwMode = mode;
    if (atStageTwoLevel) UsvTellUser(instance, KT_UF_CALLBACK_OPTIONS_CHANGED);
    return KT_OK;
}

}  // namespace kt::capture::sieve
