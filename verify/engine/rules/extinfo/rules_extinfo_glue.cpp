// The post-processing of a finished search: the French post-processing or
// the mapping back to the typed input, then the RetainUnused rules and, in
// search mode 4, the UnusedTextInsertion rules, on every returned match.
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/rules/extinfo/rules_extinfo_post.h"

namespace kt::engine {

namespace {

constexpr uint32_t kGlueCleaningMode = 4;

// The pre-processing replacements and typed text of each address token,
// in a kernel block the caller frees; null with count 0 when the search
// used no replacements (or has no address token).
StatusCode GlueTokenReplacements(const EngineInstance *instance, TokenReplacements **views, uint32_t *count) {
    *views = nullptr;
    *count = 0;
    const EngineTokenArray &address = instance->input.address;
    if (instance->input.textReplacementsUsed == 0 || address.records == nullptr || address.count == 0) return KT_OK;
    auto *made = static_cast<TokenReplacements *>(
        _AllocFixed(KT_ALLOC_ZERO, uint64_t{address.count} * sizeof(TokenReplacements)));
    if (made == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate text replacement list", 1);
    for (uint32_t i = 0; i < address.count; ++i) {
        const EngineToken &token = address.records[i];
        made[i].records = token.replacements;
        made[i].count = token.replacements != nullptr ? token.replacementCount : 0;
        made[i].typedText = token.typedText;
    }
    *views = made;
    *count = address.count;
    return KT_OK;
}

}  // namespace

StatusCode GlueTypedText(EngineInstance *instance) {
    TokenReplacements *views = nullptr;
    uint32_t count = 0;
    StatusCode status = GlueTokenReplacements(instance, &views, &count);
    if (status != KT_OK || views == nullptr) return status;
    status = GetPostProcessingText(instance, {views, count});
    KTFreeFixed(views);
    return status;
}

namespace {

// The best match, then each further match.
template <typename Step>
StatusCode GlueEachMatch(EngineInstance *instance, Step step) {
    EngineMatches &matches = instance->matches;
    StatusCode status = step(&matches.best);
    for (uint32_t i = 0; i < matches.count && matches.list != nullptr && status == KT_OK; ++i)
        status = step(&matches.list[i]);
    return status;
}

}  // namespace

StatusCode GluePostProcess(EngineInstance *instance, MapEntry *map, uint32_t *mapCount) {
    if (instance == nullptr) return KT_OK;
    StatusCode status = KT_OK;
    if (instance->settings.country == kCountryFrx) {
        status = FRXPostProcess(instance, map, mapCount);
    } else if (instance->input.textReplacementsUsed != 0) {
        status = GlueTypedText(instance);
    }
    if (status == KT_OK && instance->compare.retainUnusedCount != 0)
        status = GlueEachMatch(instance, [instance](MatchRecord *m) { return ApplyRetainUnused(instance, m); });
    if (status == KT_OK && instance->settings.searchMode == kGlueCleaningMode && instance->compare.unusedTextCount != 0) {
        const bool around = instance->settings.insertAroundElements != 0;
        status = GlueEachMatch(instance, [instance, around](MatchRecord *m) {
            return ApplyUnusedTextInsertion(instance, m, around);
        });
    }
    return status;
}

}  // namespace kt::engine
