// The fuzz driver of the priority-rule compiler, shared by the fuzz target
// and the replay of its seed corpus. Input: rule texts one per line, each
// taken as a settings value gives it (up to a NUL, trailing blanks removed,
// at most 1023 characters). Each is appended to one send buffer over the
// fixed country data of vrc_rules_country.h. Checked: a rule that compiles
// appends a u16 length of at most 1024 and exactly that much byte code, a
// sequence of operator bytes and whole terms whose bytes stay in their
// ranges; a rule that fails appends nothing and answers one of the
// compiler's statuses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "countrydata/cdf_create.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "kt_vrh_rules.h"
#include "support/datasets/vrc_rules_country.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace kt::test {
namespace vrc_rules_fuzz {

// The longest settings value the driver passes on.
constexpr size_t kRuleSettingMax = 1023;

inline bool IsRuleOperator(uint8_t b) {
    switch (b) {
        case KT_VRH_RULE_OPEN:
        case KT_VRH_RULE_CLOSE:
        case KT_VRH_RULE_OR:
        case KT_VRH_RULE_AND:
        case KT_VRH_RULE_NOT:
        case KT_VRH_RULE_THEN:
        case KT_VRH_RULE_LIST:
        case KT_VRH_RULE_MARK: return true;
        default: return false;
    }
}

// Walks byte code as the engine reads it: operators and whole terms whose
// bytes stay in their ranges.
inline bool ByteCodeIsWhole(const uint8_t *code, size_t length) {
    size_t at = 0;
    while (at < length) {
        if (IsRuleOperator(code[at])) {
            ++at;
            continue;
        }
        if (length - at < KT_VRH_RULE_TERM_SIZE) return false;
        const uint8_t object = code[at], level = code[at + 1], item = code[at + 2], sub = code[at + 3],
                      bit = code[at + 4];
        if (object > 15) return false;
        if (level > KT_VRH_RULE_MAX_DIGIT && level != KT_VRH_RULE_NONE) return false;
        if (item > KT_VRH_RULE_MAX_DIGIT && item != KT_VRH_RULE_NONE) return false;
        if (sub > 8 && sub != KT_VRH_RULE_NONE) return false;
        if (bit == 24 || (bit > 25 && bit != KT_VRH_RULE_LIST)) return false;
        at += KT_VRH_RULE_TERM_SIZE;
    }
    return true;
}

// The settings value of one input line.
inline std::string RuleSetting(std::string_view line) {
    std::string value(line.substr(0, std::min(line.find('\0'), kRuleSettingMax)));
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// Appends the rule and checks what it appended.
inline bool CheckOneRule(CountryData *country, const std::string &rule, kt::vrc::SendBuffer &buffer) {
    const size_t before = buffer.Position();
    const StatusCode status = kt::vrc::AddPriorityRule(country, rule.c_str(), buffer);
    if (status != KT_OK) {
        const bool known = status == KT_ERR_VRC_PRIORITY_RULE || status == KT_ERR_CDF_ELEMENT_RANGE ||
                           status == KT_ERR_NO_MEMORY;
        return known && buffer.Position() == before;
    }
    if (buffer.Position() - before < 2) return false;
    const uint8_t *at = buffer.Data() + before;
    const size_t length = static_cast<size_t>(at[0]) | static_cast<size_t>(at[1]) << 8;
    return length <= KT_VRH_RULE_MAX_CODE && buffer.Position() - before == 2 + length &&
           ByteCodeIsWhole(at + 2, length);
}

}  // namespace vrc_rules_fuzz

// True when every rule of the input kept the invariants. The library must be
// started.
inline bool DriveVrcRules(const uint8_t *data, size_t size) {
    using namespace vrc_rules_fuzz;
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    CountryData *country = nullptr;
    bool ok = kt::ini::LoadText(&env, kVrcRuleCountryText) == KT_OK &&
              kt::cdf::CreateCountryData(&country, &env, kVrcRuleCountryId, nullptr, 0, nullptr) == KT_OK;
    KTIniCloseEx(&env);
    if (!ok) return false;
    {
        kt::vrc::SendBuffer buffer;
        std::string_view rest(reinterpret_cast<const char *>(data), size);
        while (ok) {
            const size_t end = rest.find('\n');
            ok = CheckOneRule(country, RuleSetting(rest.substr(0, end)), buffer);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    KTCDF_Delete(country);
    return ok;
}

}  // namespace kt::test
