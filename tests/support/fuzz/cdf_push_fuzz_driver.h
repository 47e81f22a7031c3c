// The driver of the examples and push settings fuzz target: arbitrary
// country data text on a handle made by the creation core, the loaders of
// the example addresses, push lists and push rules run on it, every example
// read back through the accessors, and every line of the text compiled as a
// push rule. The test run replays the seed corpus through it.
//
// Input: as read by ReadCdfFuzzInput (tests/support/fuzz/cdf_fuzz_input.h),
// the data ids GBR, AUS, USA, DEU.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "countrydata/cdf_ancillary.h"
#include "countrydata/cdf_create.h"
#include "countrydata/push/cdf_push.h"
#include "countrydata/cdf_record.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_lld.h"
#include "support/fuzz/cdf_fuzz_input.h"

namespace kt::test {
namespace cdf_push_fuzz {

inline constexpr const char *kDataIds[] = {"GBR", "AUS", "USA", "DEU"};

using cdf_fuzz::Check;
using cdf_fuzz::Current;

// A compiled tree keeps its leaves and kinds within their bounds.
inline void CheckTree(const kt::cdf::RuleNode *node) {
    for (; node != nullptr; node = node->ptSecond) {
        Check(node->dwKind <= kt::cdf::kRuleFrom);
        Check(std::memchr(node->sLeaf, '\0', sizeof node->sLeaf) != nullptr);
        CheckTree(node->ptFirst);
    }
}

inline void CheckRule(const kt::cdf::CompiledRule &rule) {
    Check(std::strlen(rule.sAction) <= kt::cdf::kRuleActionLength);
    CheckTree(&rule.tRoot);
}

inline void CompileLines(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string line(text.substr(pos, end - pos));
        kt::cdf::CompiledRule rule{};
        if (kt::cdf::CompileRule(&rule, line.c_str(), ',') == KT_OK) CheckRule(rule);
        kt::cdf::DestroyPushInvalidRules(&rule, 1);
        pos = end + 1;
    }
}

inline void CheckExamples(CountryData *cd) {
    const uint32_t count = KTCDF_GetExampleCount(cd);
    Check(count >= 1);
    char description[128];
    for (uint32_t i = 0; i <= count; ++i) {
        LLD *lld = nullptr;
        const StatusCode status = KTCDF_GetExample(cd, i, &lld);
        Check((status == KT_OK) == (i < count));
        KTCDF_GetExampleDescription(cd, i, description, sizeof description);
        if (status != KT_OK) continue;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) {
                const LLDLevel *level = lld->pptObj[o]->pptLevel[l];
                for (uint32_t t = 0; t < level->wTagCount; ++t) Check(level->ptTag[t].sTagData != nullptr);
            }
        }
        KTCDF_DataMissing(cd, lld);
    }
}

inline void LoadBlock(std::string_view text, const char *dataId, const char *section) {
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    CountryData *cd = nullptr;
    if (kt::ini::LoadText(&env, text) == KT_OK &&
        kt::cdf::CreateCountryHandle(&cd, &env, dataId, nullptr, 0, nullptr) == KT_OK) {
        kt::cdf::SetAncillaryPlugins(cd);
        StatusCode status = kt::cdf::LoadExampleAddresses(cd, &env, section);
        if (status == KT_OK) CheckExamples(cd);
        if (status == KT_OK) status = kt::cdf::LoadPushInvalid(cd, &env, section);
        if (status == KT_OK) status = kt::cdf::LoadPushInvalidRules(cd, &env, section);
        const kt::cdf::PushBlock &block = cd->tPush;
        Check(block.aiPushCount[0] >= 0 && block.aiPushCount[0] <= static_cast<int32_t>(kt::cdf::kPushListSize));
        Check(block.aiPushCount[1] >= 0 && block.aiPushCount[1] <= static_cast<int32_t>(kt::cdf::kPushListSize));
        Check(block.dwHighlightCount <= kt::cdf::kHighlightListSize);
        for (uint32_t i = 0; i < block.dwRuleCount; ++i) CheckRule(block.ptRules[i]);
        uint64_t details = 0;
        KTCDF_DataDetails(cd, &details);
        kt::cdf::DeletePushBlock(cd);
        KTCDF_Delete(cd);
    }
    KTIniCloseEx(&env);
}

}  // namespace cdf_push_fuzz

// Runs the input; false when a loaded block broke one of its invariants.
inline bool DriveCdfPush(const uint8_t *data, size_t size) {
    using namespace cdf_push_fuzz;
    Current().ok = true;
    if (size == 0) return true;
    const cdf_fuzz::CdfFuzzInput in = cdf_fuzz::ReadCdfFuzzInput(data, size, kDataIds);
    LoadBlock(in.text, in.dataId, in.section);
    CompileLines(in.body);
    return Current().ok;
}

}  // namespace kt::test
