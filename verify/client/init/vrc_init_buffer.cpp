// The writer of the initialise request (message 2802): the two halves of
// the record gathered and encoded, the item counts the engine sizes its
// arrays by, and the helpers both halves share.
#include "kernel/log/kt_no_memory.h"
#include "verify/client/init/vrc_init_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "kt_tokeniser.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {
namespace {

// Objects whose items the engine keeps per item: codes 0 to 11.
constexpr uint32_t kCountedObjects = 12;

StatusCode WriteInitialiseBody(VRCInstance *ptInstance, SendBuffer &buffer) {
    InitialiseRecord record;
    int32_t filtersAsEquivalences = 0;
    StatusCode status = CollectSearchSections(ptInstance, record, &filtersAsEquivalences);
    if (status == KT_OK) status = CollectScoringSections(ptInstance, filtersAsEquivalences, record);
    // The body goes into a buffer of its own, so that a failure leaves the
    // caller's buffer as it was.
    SendBuffer body;
    if (status == KT_OK) status = EncodeInitialiseBody(record, body);
    if (status != KT_OK) return status;
    if (buffer.Position() == 0) {
        buffer = std::move(body);
        return KT_OK;
    }
    status = CheckSendBuffer(buffer, body.Position());
    if (status != KT_OK) return status;
    std::memcpy(buffer.End(), body.Data(), body.Position());
    buffer.Advance(body.Position());
    return KT_OK;
}

}  // namespace

StatusCode CreateInitialiseBuffer(VRCInstance *ptInstance, SendBuffer &buffer) {
    // The record's texts and lists come from the standard heap: running out
    // of it is a failed open like any other, with every temporary freed.
    return kt::NoMemoryStatus([&] { return WriteInitialiseBody(ptInstance, buffer); }, "VRC: Unable to allocate");
}

StatusCode CountItems(CountryData *ptCountry, uint32_t dwEngineCountry, uint32_t *pdwItems,
                      uint32_t *pdwItemsWithSub) {
    uint64_t items = 0, itemsWithSub = 0;
    for (uint32_t object = 0; object < kCountedObjects; ++object) {
        const uint32_t levels = KTCDF_GetLevels(ptCountry, object);
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t count = KTCDF_GetItemCount(ptCountry, object, level);
            for (uint32_t item = 0; item < count; ++item) {
                ++items;
                itemsWithSub += uint64_t{KTCDF_GetSubItemCount(ptCountry, object, level, item)} + 1;
            }
        }
    }
    *pdwItems = static_cast<uint32_t>(std::min<uint64_t>(items, UINT32_MAX));
    *pdwItemsWithSub = static_cast<uint32_t>(std::min<uint64_t>(itemsWithSub, UINT32_MAX));
    if (items <= kInitMaxItems && itemsWithSub <= kInitMaxSubItems) return KT_OK;
    const char *code = TOKCountryStr(dwEngineCountry);
    char detail[96];
    std::snprintf(detail, sizeof detail, "VRC: %s data / product vintage mismatch", code != nullptr ? code : "");
    return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, detail, 1);
}

InitElement ToInitElement(const OLT &element) {
    return {static_cast<uint16_t>(element.wObjectCode), static_cast<uint16_t>(element.wLevel),
            static_cast<uint16_t>(element.wTag)};
}

StatusCode CompileInitRule(CountryData *ptCountry, const char *psRule, InitRule &out) {
    out.clear();
    if (psRule == nullptr || *psRule == '\0') return KT_OK;
    CompiledRule compiled;
    const StatusCode status = CompilePriorityRule(ptCountry, psRule, compiled);
    if (status != KT_OK) return status;
    out.assign(compiled.code.begin(), compiled.code.begin() + static_cast<std::ptrdiff_t>(compiled.length));
    return KT_OK;
}

StatusCode CheckElementLimit(size_t count, const char *psWhat) {
    if (count <= kInitMaxElements) return KT_OK;
    char detail[160];
    std::snprintf(detail, sizeof detail, "VRC: %s holds %zu elements, more than the engine's %u", psWhat, count,
                  kInitMaxElements);
    return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, detail, 1);
}

}  // namespace kt::vrc
