// The locality loop of the certified Australian tie-break: when a step
// match showed the input's street exact in another locality, the drill-down
// index is searched for the input locality and stepped into with the
// street's first letter; a street there one edit away from that street,
// with the same type, third part and postcode, is a rival, and the search
// must not settle on one street.
#include <cstring>
#include <memory>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_sieve.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/stages/engine_drilldown.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/engine_text.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {
namespace {

constexpr uint32_t kLoopStepMaximum = 250;
constexpr uint32_t kLoopReaderVersion = 5;   // the drill-down reader's request version
constexpr uint64_t kLoopStepFlags = 1;
constexpr uint32_t kLoopTextSize = 96;
constexpr uint32_t kLoopProgressText = 255;

struct LoopFreeFixed {
    void operator()(void *block) const { KTFreeFixed(block); }
};

// The element's text (sub-item, or the whole first alternative), trimmed.
void LoopDataText(const LLD *lld, uint32_t object, uint32_t tag, uint32_t subItem, char *out) {
    char text[kLoopTextSize];
    (void)FindInData(lld, object, 0, tag, subItem, text, sizeof text, 0);
    KTStrTrim(out, text);
}

bool LoopSameText(const char *a, const char *b) { return _StrICmp(a, b) == 0; }

// Whether the stepped data holds a rival of the tie-break's street.
bool LoopIsRival(const AUSTieBreakState &state, const LLD *lld) {
    if (lld == nullptr || lld->pptObj == nullptr || lld->wObjCount == 0 || lld->pptObj[0] == nullptr) return false;
    const LLDObject *first = lld->pptObj[0];
    if (first->wObjectCode == KT_OBJ_PLACE && first->pptLevel != nullptr && first->wLevelCount != 0 &&
        first->pptLevel[0] != nullptr && first->pptLevel[0]->wLevelNum == 0)
        return false;
    char name[kLoopTextSize];
    LoopDataText(lld, KT_OBJ_STREET, 0, 0, name);
    if (StandardED(name, state.StreetName, kOwnLength, kOwnLength) != 1) return false;
    char text[kLoopTextSize];
    LoopDataText(lld, KT_OBJ_POSTCODE, 0, KT_VRH_SUBITEM_WHOLE, text);
    if (!LoopSameText(text, state.Postcode)) return false;
    LoopDataText(lld, KT_OBJ_STREET, 0, 1, text);
    if (!LoopSameText(text, state.StreetType)) return false;
    LoopDataText(lld, KT_OBJ_STREET, 0, 2, text);
    return LoopSameText(text, state.StreetThird);
}

bool LoopStopped(const EngineInstance *instance, const AUSTieBreakState &state) {
    return instance->search.terminated != 0 || state.RivalFound != 0;
}

// Steps into search result r with the key character and looks at each
// stepped street.
StatusCode LoopStepInto(EngineInstance *instance, AUSTieBreakState *state, int64_t r, const SieveResult &result,
                        const char *stepText) {
    // The positions the result links to; the step names the result by its index.
    std::unique_ptr<uint64_t, LoopFreeFixed> positions;
    if (result.ptRefs != nullptr && result.dwRefCount != 0) {
        positions.reset(static_cast<uint64_t *>(_AllocFixed(0, uint64_t{result.dwRefCount} * sizeof(uint64_t))));
        if (positions == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
        for (uint32_t i = 0; i < result.dwRefCount; ++i) positions.get()[i] = result.ptRefs[i].qwDataPosition;
    }
    DrillProgress(instance, "Stepping with %s (%s)", stepText, result.szKey);
    SviStepRequest step{};
    step.qwSize = sizeof step;
    step.dwVersion = kLoopReaderVersion;
    step.dwFunction = KT_SVI_STEP;
    step.ptReader = instance->drill.handle;
    step.dwRestart = 1;
    step.iIndex = r;
    step.wParentCount = static_cast<uint16_t>(result.dwRefCount > 0xffffu ? 0xffffu : result.dwRefCount);
    step.pvParents = positions.get();
    step.pszText = stepText;
    step.dwMaxResults = kLoopStepMaximum;
    step.qwStepFlags = kLoopStepFlags;
    StatusCode status = KTSVIAccess(&step);
    if (status != KT_OK) return status;
    if (step.ptStepResults == nullptr || step.qwCount > kLoopStepMaximum) return KT_OK;
    void *store = instance->sources.store;
    for (uint64_t i = 0; i < step.qwCount && !LoopStopped(instance, *state); ++i) {
        const SieveStepResult &stepped = step.ptStepResults[i];
        EngineTrace(instance, ~0u, " > %s\n", stepped.szKey);
        uint32_t objectCode = 0;
        status = PositionLLData(store, &objectCode, stepped.qwDataPosition);
        LLD *lld = nullptr;
        if (status == KT_OK) status = GlueReadLLData(store, &lld, 0);
        if (status != KT_OK) return status;
        if (LoopIsRival(*state, lld)) state->RivalFound = 1;
    }
    return KT_OK;
}

}  // namespace

StatusCode AUSLocalityLoop(EngineInstance *instance, AUSTieBreakState *state) {
    if (instance == nullptr || state == nullptr) return KT_OK;
    if (instance->search.terminated != 0 || state->Locality[0] == '\0' || state->Postcode[0] == '\0') return KT_OK;
    if (instance->drill.handle == nullptr) return KT_OK;
    const char stepText[2] = {state->StreetName[0], '\0'};
    char progress[kLoopProgressText + 1];
    KTStrCpyMax(progress, "Performing tie-break check...\n\nSieve searching with ", sizeof progress);
    KTStrCatMax(progress, state->Locality, sizeof progress);
    DrillProgress(instance, "%s", progress);

    DrillSearchState search{};
    StatusCode status = Sieve_SearchCore(&search, instance->drill.handle, state->Locality, instance->settings.country);
    for (uint64_t r = 0; status == KT_OK && r < search.count; ++r)
        EngineTrace(instance, ~0u, " > %s\n", search.results[r].szKey);
    for (uint64_t r = 0; status == KT_OK && r < search.count && !LoopStopped(instance, *state); ++r) {
        const SieveResult &result = search.results[r];
        if (_StrICmp(result.szKey, state->Locality) != 0 || (result.qwFlags & KT_SVI_RESULT_NO_STREET) != 0) continue;
        status = LoopStepInto(instance, state, static_cast<int64_t>(r), result, stepText);
    }
    DestroyTypeSearch(&search);
    return status;
}

}  // namespace kt::engine
