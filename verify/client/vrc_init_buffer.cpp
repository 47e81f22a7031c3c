// Placeholder until the initialise writer lands.
#include "verify/client/vrc_init_buffer.h"

#include <cstdio>

#include "kt_general.h"
#include "kt_status_verify.h"
#include "kt_tokeniser.h"
#include "verify/client/vrc_rules_compile.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {

// Builds the body of the initialise message in two collecting steps and one encoding step. The
// search step fills the record's header values and hands a filter count on to the scoring step, so
// the two cannot change places. The first status other than KT_OK skips every later step and is
// returned, and the body is encoded only from a record both steps accepted.
StatusCode CreateInitialiseBuffer(VRCInstance *ptInstance, SendBuffer &buffer) {
    InitialiseRecord record;
    int32_t filters = 0;
    StatusCode status = CollectSearchSections(ptInstance, record, &filters);
    if (status == KT_OK) status = CollectScoringSections(ptInstance, filters, record);
    if (status == KT_OK) status = EncodeInitialiseBody(record, buffer);
    return status;
}

StatusCode CountItems(CountryData *, uint32_t, uint32_t *pdwItems, uint32_t *pdwItemsWithSub) {
    *pdwItems = 0;
    *pdwItemsWithSub = 0;
    return KT_OK;
}

StatusCode CollectSearchSections(VRCInstance *ptInstance, InitialiseRecord &record, int32_t *piFiltersAsEquivalences) {
    *piFiltersAsEquivalences = 0;
    const char *code = TOKCountryStr(ptInstance->dwEngineCountry);
    record.countryCode = code != nullptr ? code : "";
    record.engineCountry = static_cast<uint16_t>(ptInstance->dwEngineCountry);
    record.cleaningAction = static_cast<uint16_t>(ptInstance->tSettings.dwCleaningAction);
    record.enhancePartSpent = static_cast<uint16_t>(ptInstance->tSettings.bEnhancePartSpent);
    record.interactive = static_cast<uint16_t>(ptInstance->bInteractive);
    // One entry per searched set, which ties the record's set count to the settings.
    record.sets.resize(ptInstance->tSettings.qwSearchedSetCount);
    return KT_OK;
}

InitElement ToInitElement(const OLT &element) {
    return {static_cast<uint16_t>(element.wObjectCode), static_cast<uint16_t>(element.wLevel),
            static_cast<uint16_t>(element.wTag)};
}

StatusCode CompileInitRule(CountryData *ptCountry, const char *psRule, InitRule &out) {
    // Cleared before the checks, so an empty rule and a failed compile both leave no code from an
    // earlier call.
    out.clear();
    if (psRule == nullptr || *psRule == '\0') return KT_OK;
    CompiledRule compiled;
    const StatusCode status = CompilePriorityRule(ptCountry, psRule, compiled);
    if (status != KT_OK) return status;
    // Only the first compiled.length entries are the rule; length must not exceed the size of
    // code.
    out.assign(compiled.code.begin(), compiled.code.begin() + static_cast<std::ptrdiff_t>(compiled.length));
    return KT_OK;
}

StatusCode CheckElementLimit(size_t count, const char *psWhat) {
    // The limit is inclusive: exactly kInitMaxElements passes, one more fails.
    if (count <= kInitMaxElements) return KT_OK;
    char detail[160];
    std::snprintf(detail, sizeof detail, "VRC: %s holds %zu elements, more than the engine's %u", psWhat, count,
                  kInitMaxElements);
    return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, detail, 1);
}

}  // namespace kt::vrc
