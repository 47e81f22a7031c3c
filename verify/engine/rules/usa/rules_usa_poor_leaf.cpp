// USA poor leaf matches: a leaf match without premise information whose
// premise number matched but whose sub-premise was missed asks for
// premise-level partial matching after the stages.
#include "kt_lld.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {
namespace {

constexpr uint32_t kUsaPoorLeafTrace = 0x2;
constexpr uint64_t kUsaPoorLeafMatched = KT_MATCH_FULL | KT_MATCH_APPROX;
// Any one of these flags on a level 0 premise item keeps it from counting as the matched premise
// number, even when it is fully matched.
constexpr uint64_t kUsaPoorLeafNotPremise = KT_MATCH_SECOND_WORD | KT_MATCH_SUFFIX_PASSED | KT_MATCH_LEVEL_PERSON;

bool UsaPoorLeafIs(const MatchItem &item, uint32_t level) {
    return item.tElement.wObjectCode == KT_OBJ_PREMISE && item.tElement.wLevel == level && item.tElement.wTag == 0;
}

}  // namespace

StatusCode USAProcessPoorLeaf(EngineInstance *instance, LLD * /*lld*/, MatchItem *items, uint32_t count) {
    // The flag doubles as a latch: once a call has set it, later calls return here without reading
    // their items.
    if (instance == nullptr || items == nullptr || instance->search.usaPoorLeafPartial != 0) return KT_OK;
    bool premiseMatched = false;
    bool subPremiseMissed = false;
    // The list ends at count or at the end marker, whichever comes first.
    for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
        const MatchItem &item = items[i];
        const bool matched = (item.dwFlags & kUsaPoorLeafMatched) != 0;
        if (UsaPoorLeafIs(item, 0) && matched && (item.dwFlags & kUsaPoorLeafNotPremise) == 0) premiseMatched = true;
        // A miss needs KT_MATCH_LEVEL_PERSON set and neither match flag: with a fully matched
        // level 0 item, a level 1 item holding only that flag completes the case, while one that
        // also holds KT_MATCH_APPROX does not.
        if (UsaPoorLeafIs(item, 1) && !matched && (item.dwFlags & KT_MATCH_LEVEL_PERSON) != 0) subPremiseMissed = true;
    }
    if (!premiseMatched || !subPremiseMissed) return KT_OK;
    // Only the request is recorded here; USAPoorLeafPartialAsked hands it on.
    instance->search.usaPoorLeafPartial = 1;
    EngineTrace(instance, kUsaPoorLeafTrace, "\nPartial matches may be considered later for this poor leaf match\n");
    return KT_OK;
}

uint32_t USAPoorLeafPartialAsked(const EngineInstance *instance) {
    return instance != nullptr ? instance->search.usaPoorLeafPartial : 0;
}

}  // namespace kt::engine
