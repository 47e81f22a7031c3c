// The rule-test country data (support/datasets/vrc_rules_country.h) loaded for
// compiling priority rules, and rules compiled with it into the rule slots
// of an engine instance.
//
// Use: Load() in SetUp once the library runs, Install(...) per rule, and
// Release() in TearDown before the library ends. Load and Install fail the
// test through gtest assertions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_status_kernel.h"
#include "support/ini_text.h"
#include "support/datasets/vrc_rules_country.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_rules.h"

namespace kt::test {

class EngineRuleCountry {
public:
    EngineRuleCountry() = default;
    ~EngineRuleCountry() { Release(); }
    EngineRuleCountry(const EngineRuleCountry &) = delete;
    EngineRuleCountry &operator=(const EngineRuleCountry &) = delete;

    void Load() {
        cdf_ = std::make_unique<IniText>(kVrcRuleCountryText);
        ASSERT_TRUE(cdf_->ok());
        ASSERT_EQ(cdf::CreateCountryData(&country_, cdf_->get(), kVrcRuleCountryId, nullptr, 0, nullptr), KT_OK);
    }
    void Release() {
        if (country_ != nullptr) KTCDF_Delete(country_);
        country_ = nullptr;
        cdf_.reset();
    }

    // Frees what the rule slot holds, then compiles text and installs its
    // code there under name (the text a failing copy reports). A null text
    // leaves the slot empty.
    void Install(engine::EngineInstance *instance, uint32_t slot, const char *text, const char *name) const {
        engine::PriorityRule &rule = instance->settings.rules[slot];
        engine::FreePriorityRule(&rule);
        if (text == nullptr) return;
        vrc::CompiledRule compiled;
        ASSERT_EQ(vrc::CompilePriorityRule(country_, text, compiled), KT_OK) << text;
        ASSERT_EQ(engine::CopyPriorityRule(&rule, compiled.code.data(), compiled.length, name), KT_OK);
    }

private:
    std::unique_ptr<IniText> cdf_;
    CountryData *country_ = nullptr;
};

}  // namespace kt::test
