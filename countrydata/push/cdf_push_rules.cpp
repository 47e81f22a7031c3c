// Loading the push rules: each line of PushInvalidRule compiled in order;
// without such lines the base country USA has built-in rules.
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/push/cdf_push.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kRuleLineSize = 128;  // at most 127 characters a line
constexpr char kRuleSeparator = ',';

// The rules of the base country USA when its data has none.
constexpr const char *kUsaRules[] = {
    "S11.hP21,cP21",
    "!(hS11+hC11).L3.!P.!S.n,cB11",
    "!(hS11+hC11).S11.n,cP11",
    "!(hS11+hC11).S11.n,cP21",
    "!(hS11+hC11).S12.n,cP12",
    "!(hS11+hC11).a,O11",
};
constexpr uint32_t kUsaRuleCount = sizeof kUsaRules / sizeof kUsaRules[0];

// The lines of PushInvalidRule: the value when it is not empty, then every
// continuation line. Each line goes to compile(line) until it fails; the
// number of lines passed is given back through *lines.
template <typename Compile>
StatusCode ForEachRuleLine(CountryData *cd, HINI cdf, const char *section, uint32_t *lines, Compile compile) {
    char line[kRuleLineSize];
    *lines = 0;
    if (GetCDFStr(cd, cdf, section, "PushInvalidRule", "", line, sizeof line, 0) == 0) return KT_OK;
    bool more = line[0] != '\0';
    if (!more) more = KTIniGetNextEx(cdf, line, sizeof line) != 0;
    while (more) {
        const StatusCode status = compile(line);
        if (status != KT_OK) return status;
        ++*lines;
        more = KTIniGetNextEx(cdf, line, sizeof line) != 0;
    }
    return KT_OK;
}

StatusCode AllocateRules(PushBlock &block, uint32_t count) {
    block.ptRules = static_cast<CompiledRule *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{count} * sizeof(CompiledRule)));
    if (block.ptRules == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating push rules", 1);
    return KT_OK;
}

void FreeRules(PushBlock &block) {
    DestroyPushInvalidRules(block.ptRules, block.dwRuleCount);
    KTFreeFixed(block.ptRules);
    block.ptRules = nullptr;
    block.dwRuleCount = 0;
}

// Compiles the next rule into the block; a failure frees every rule.
StatusCode CompileNext(PushBlock &block, uint32_t room, const char *text) {
    if (block.dwRuleCount >= room) return KT_OK;
    const StatusCode status = CompileRule(&block.ptRules[block.dwRuleCount], text, kRuleSeparator);
    if (status != KT_OK) {
        FreeRules(block);
        return _ErrorSignal(status, status == KT_ERR_NO_MEMORY ? "Allocating push rules" : nullptr, 1);
    }
    ++block.dwRuleCount;
    return KT_OK;
}

}  // namespace

StatusCode LoadPushInvalidRules(CountryData *cd, HINI cdf, const char *section) {
    PushBlock &block = cd->tPush;
    FreeRules(block);
    uint32_t counted = 0;
    ForEachRuleLine(cd, cdf, section, &counted, [](const char *) { return KT_OK; });

    if (counted == 0) {
        const bool noSection = section == nullptr || section[0] == '\0';
        if (!noSection || _StrICmp(cd->sCountryCode, "USA") != 0) return KT_OK;
        StatusCode status = AllocateRules(block, kUsaRuleCount);
        for (uint32_t i = 0; status == KT_OK && i < kUsaRuleCount; ++i) {
            status = CompileNext(block, kUsaRuleCount, kUsaRules[i]);
        }
        return status;
    }

    StatusCode status = AllocateRules(block, counted);
    if (status != KT_OK) return status;
    uint32_t read = 0;
    status = ForEachRuleLine(cd, cdf, section, &read,
                             [&block, counted](const char *line) { return CompileNext(block, counted, line); });
    if (status == KT_OK && read < counted) {
        FreeRules(block);
        status = _ErrorSignal(KT_ERR_CDF_RULE_LIST, nullptr, 1);
    }
    return status;
}

}  // namespace kt::cdf
