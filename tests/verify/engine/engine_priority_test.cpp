// Priority-rule evaluation: rules compiled from their texts and evaluated
// against hand-set match blocks: the test letters over every match code,
// the evaluation modes with and without tracing (tracing never changes a
// verdict), the trace of a skipped stretch, overrides and BitValue.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "kt_vrh_rules.h"
#include "support/cdf_fixture.h"
#include "support/lld_builder.h"
#include "support/vrc_rules_country.h"
#include "verify/client/vrc_rules_compile.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_priority.h"

namespace engine_priority_test {

using kt::engine::BitValue;
using kt::engine::CheckPriority;
using kt::engine::PriorityRule;
using kt::engine::RuleStandardIndex;

constexpr uint8_t kStreet = 3, kPlace = 6;

class PriorityTest : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        cdf_ = std::make_unique<kt::test::IniText>(kt::test::kVrcRuleCountryText);
        ASSERT_TRUE(cdf_->ok());
        country_ = CreateLoaded(*cdf_, kt::test::kVrcRuleCountryId);
        ASSERT_NE(country_, nullptr);
        instance_ = std::make_unique<kt::engine::EngineInstance>();
        block_.assign(kt::engine::kStandardMatchBlockSize, 0);
        savedTracing_ = gdwTracing;
    }
    void TearDown() override {
        gdwTracing = savedTracing_;
        instance_->log = nullptr;
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        cdf_.reset();
        CountryDataTest::TearDown();
    }

    std::vector<uint8_t> Compile(const char *text) {
        kt::vrc::CompiledRule compiled;
        EXPECT_EQ(kt::vrc::CompilePriorityRule(country_, text, compiled), KT_OK) << text;
        return std::vector<uint8_t>(compiled.code.begin(), compiled.code.begin() + compiled.length);
    }
    uint32_t Eval(std::vector<uint8_t> code, uint32_t trace = 0, PriorityRule *with = nullptr) {
        PriorityRule rule{static_cast<uint32_t>(code.size()), code.data(), nullptr, 0};
        if (with != nullptr) {
            rule.overrides = with->overrides;
            rule.overrideCount = with->overrideCount;
        }
        uint32_t confidence = 9;
        uint64_t info = 0;
        return CheckPriority(&rule, block_.data(), nullptr, 'n', instance_.get(), nullptr, nullptr, 0, &confidence,
                             &info, nullptr, nullptr, trace);
    }
    uint32_t Eval(const char *text, uint32_t trace = 0) { return Eval(Compile(text), trace); }
    void Set(uint32_t object, uint32_t level, uint32_t tag, uint32_t instance, uint8_t value) {
        block_[RuleStandardIndex(object, level, tag, instance)] = value;
    }
    // The traced pieces of one evaluation (the log's text after "Rule: ").
    std::string Traced(const char *text) {
        RemoteLogBuffer log{};
        instance_->log = &log;
        gdwTracing = 0x2;
        Eval(text, 1);
        instance_->log = nullptr;
        std::string all = log.sText;
        const size_t start = all.find("Rule: ");
        const size_t end = all.find(" = ");
        if (start == std::string::npos || end == std::string::npos) return all;
        return all.substr(start + 6, end - start - 6);
    }

    std::unique_ptr<kt::test::IniText> cdf_;
    CountryData *country_ = nullptr;
    std::unique_ptr<kt::engine::EngineInstance> instance_;
    std::vector<uint8_t> block_;
    uint32_t savedTracing_ = 0;
};

TEST_F(PriorityTest, EachTestLetterOverEveryMatchCode) {
    const struct {
        char letter;
        uint32_t expected[4];  // q 0, 1, 2, 3
    } cases[] = {
        {'M', {0, 0, 1, 1}}, {'E', {0, 0, 0, 1}}, {'C', {0, 0, 1, 0}}, {'F', {0, 1, 0, 0}},
        {'N', {0, 1, 0, 0}}, {'O', {1, 0, 0, 0}}, {'P', {0, 0, 1, 1}}, {'X', {1, 0, 1, 1}},
        {'Y', {1, 0, 0, 1}}, {'A', {0, 0, 0, 0}}, {'H', {0, 0, 0, 0}}, {'Z', {0, 0, 0, 0}},
        {'R', {1, 1, 0, 0}},  // a street is no premise: its range test fails
    };
    for (const auto &c : cases) {
        for (uint8_t q = 0; q < 4; ++q) {
            Set(kStreet, 0, 0, 2, q);
            const std::string text = std::string("S11") + c.letter;
            EXPECT_EQ(Eval(text.c_str()), c.expected[q]) << text << " q " << int(q);
        }
    }
}

TEST_F(PriorityTest, AliasBitsAreReadByAAndH) {
    Set(kStreet, 0, 0, 1, 3 | kt::engine::kValueAlias);
    EXPECT_EQ(Eval("S11A"), 1u);
    EXPECT_EQ(Eval("S11H"), 0u);
    Set(kStreet, 0, 0, 1, 2 | kt::engine::kValueAlias | kt::engine::kValueSecondAlias);
    EXPECT_EQ(Eval("S11H"), 1u);
}

// x+y.z with x true, z false; x.y+z with x false, z true.
TEST_F(PriorityTest, ModesDecideWithoutPrecedenceAndTracingChangesNothing) {
    Set(kStreet, 0, 0, 0, 3);  // S11 exact, S12 absent, L11 absent
    const struct {
        const char *rule;
        uint32_t mode;
        uint32_t tracing;
        uint32_t expected;
    } cases[] = {
        {"S11M+S12M.L11M", 2, 0, 1}, {"S11M+S12M.L11M", 0, 0, 1}, {"S11M+S12M.L11M", 0, 0x2, 1},
        {"S11M+S12M.L11M", 1, 0, 0}, {"S11M+S12M.L11M", 1, 0x2, 0}, {"S11M+S12M.L11M", 2, 0x2, 1},
        {"S12M.S11M+S11M", 2, 0, 0}, {"S12M.S11M+S11M", 0, 0, 0},    {"S12M.S11M+S11M", 0, 0x2, 0},
        {"S12M.S11M+S11M", 1, 0, 1}, {"S12M.S11M+S11M", 1, 0x2, 1},
    };
    RemoteLogBuffer log{};
    for (const auto &c : cases) {
        instance_->settings.ruleEvalMode = c.mode;
        gdwTracing = c.tracing;
        instance_->log = &log;
        log.sText[0] = 0;
        EXPECT_EQ(Eval(c.rule, 1), c.expected) << c.rule << " mode " << c.mode << " tracing " << c.tracing;
    }
    instance_->log = nullptr;
}

TEST_F(PriorityTest, TraceShowsTheSkippedStretch) {
    Set(kStreet, 0, 0, 0, 3);
    const struct {
        uint32_t mode;
        const char *rule;
        const char *trace;
    } cases[] = {
        {2, "S11E+S12E", "1+<?>"},
        {0, "S11E+S12E", "1+<?>"},  // mode 0 skips as untraced
        {1, "S11E+S12E", "1+0"},
        {0, "S12E.(S11E+!S12M)+S11M", "0.<(?+!?)+?>"},
        {0, "(S11E+S12E).!S12M", "(1+<?>).!0"},
    };
    for (const auto &c : cases) {
        instance_->settings.ruleEvalMode = c.mode;
        EXPECT_EQ(Traced(c.rule), c.trace) << c.rule << " mode " << c.mode;
    }
}

TEST_F(PriorityTest, NoTraceWithoutTheArgumentOrTheBit) {
    RemoteLogBuffer log{};
    instance_->log = &log;
    gdwTracing = 0;
    Eval("S11E", 1);
    gdwTracing = 0x2;
    Eval("S11E", 0);
    EXPECT_STREQ(log.sText, "");
    instance_->log = nullptr;
}

TEST_F(PriorityTest, EmptyRuleNotAndZ) {
    EXPECT_EQ(Eval(std::vector<uint8_t>{}), 1u);
    Set(kStreet, 0, 0, 0, 3);
    EXPECT_EQ(Eval("!(S11M)"), 0u);
    EXPECT_EQ(Eval("!S12M"), 1u);
    Set(kStreet, 0, 0, 0, 3 | kt::engine::kValueAlias);
    EXPECT_EQ(Eval("S11Z"), 0u);
    EXPECT_EQ(Eval("S11Z+S11M"), 1u);  // the decision passes to the next operand
    EXPECT_EQ(Eval("S11Z+S12M"), 0u);
}

TEST_F(PriorityTest, UsaCloseOverrideAppliesToTheFlagCloseRuleOnly) {
    using namespace kt::engine;
    const std::vector<uint8_t> code = {2, 0, 0, 255, kTestNoMatch};
    Set(2, 0, 0, 0, 1);  // the organisation did not match
    instance_->settings.country = kCountryUsa;
    instance_->settings.searchMode = 5;
    MatchRecord candidate{};
    candidate.USASubPremiseExpected = 1;
    SetPriorityRuleOverrides(instance_.get(), &candidate);
    PriorityRule &close = instance_->settings.rules[kRuleClose];
    EXPECT_EQ(close.overrideCount, 1u);
    EXPECT_EQ(Eval(code, 0, &close), 0u);
    EXPECT_EQ(Eval(code), 1u);  // another rule evaluates the term
    candidate.USASubPremiseExpected = 0;
    SetPriorityRuleOverrides(instance_.get(), &candidate);
    EXPECT_EQ(close.overrides, nullptr);
    EXPECT_EQ(Eval(code, 0, &close), 1u);
    // Another search mode leaves the rule as it is.
    candidate.USASubPremiseExpected = 1;
    instance_->settings.searchMode = 4;
    SetPriorityRuleOverrides(instance_.get(), &candidate);
    EXPECT_EQ(close.overrides, nullptr);
}

TEST_F(PriorityTest, BitValueCombinesInstancesLevelsAndTags) {
    const auto *block = block_.data();
    Set(kStreet, 0, 0, 0, 3);
    Set(kStreet, 0, 0, 1, 1 | kt::engine::kValueAlias);
    EXPECT_EQ(BitValue(instance_.get(), block, nullptr, kStreet, 0, 0, 255, 1), 3 | kt::engine::kValueAlias);
    Set(kStreet, 0, 0, 4, 2);  // close wins over exact; the bits of every instance stay
    EXPECT_EQ(BitValue(instance_.get(), block, nullptr, kStreet, 0, 0, 255, 1), 2 | kt::engine::kValueAlias);
    EXPECT_EQ(BitValue(instance_.get(), block, nullptr, kStreet, 0, 0, 1, 1), 1 | kt::engine::kValueAlias);
    // Any tag takes the tag with the highest code, any level the highest level.
    Set(kPlace, 2, 7, 0, 3);
    Set(kPlace, 1, 3, 0, 2);
    EXPECT_EQ(BitValue(instance_.get(), block, nullptr, kPlace, 2, 255, 0, 1), 3);
    EXPECT_EQ(BitValue(instance_.get(), block, nullptr, kPlace, 255, 255, 0, 1), 3);
    EXPECT_EQ(BitValue(instance_.get(), block, nullptr, kPlace, 1, 255, 255, 1), 2);
    // An ObjectCode beyond the block reads 0: the O test holds, N does not.
    EXPECT_EQ(BitValue(instance_.get(), block, nullptr, 12, 0, 0, 0, 1), 0);
    EXPECT_EQ(Eval(std::vector<uint8_t>{12, 0, 0, 255, kt::engine::kTestAbsent}), 1u);
    EXPECT_EQ(Eval(std::vector<uint8_t>{12, 0, 0, 255, kt::engine::kTestNoMatch}), 0u);
}

TEST_F(PriorityTest, WeightedBlockFallsBackForElementsWithoutAWeightedCode) {
    std::vector<uint8_t> weighted(kt::engine::kStandardMatchBlockSize, 0);
    instance_->scoring.scoreWeightingCount = 1;
    Set(kStreet, 0, 0, 0, 1);
    weighted[kt::engine::RuleWeightedIndex(kStreet, 0, 0)] = 255;  // present, no weighted code
    EXPECT_EQ(BitValue(instance_.get(), block_.data(), weighted.data(), kStreet, 0, 0, 255, 1), 1);
    weighted[kt::engine::RuleWeightedIndex(kStreet, 0, 0)] = 3;
    EXPECT_EQ(BitValue(instance_.get(), block_.data(), weighted.data(), kStreet, 0, 0, 255, 1), 3);
    EXPECT_EQ(BitValue(instance_.get(), block_.data(), weighted.data(), kStreet, 0, 0, 0, 1), 1);  // one instance
    EXPECT_EQ(BitValue(instance_.get(), block_.data(), weighted.data(), kStreet, 0, 0, 255, 0), 1);
    EXPECT_EQ(BitValue(instance_.get(), block_.data(), weighted.data(), kStreet, 0, 1, 255, 1), 0);  // absent
    instance_->scoring.scoreWeightingCount = 0;
}

// The premise range test of R against the candidate's premise text and the
// input text mapped to it, under each RangeMatching bit.
TEST_F(PriorityTest, RangeTestFollowsTheRangeMatchingBits) {
    using namespace kt::engine;
    const struct {
        uint32_t bits;
        const char *candidate;
        const char *input;
        uint32_t expected;
    } cases[] = {
        {0, "10-20", "12-14", 0},              // neither end equal
        {kRangeInside, "10-20", "12-14", 1},
        {kRangeInside, "10-20", "12-22", 0},
        {0, "10-20", "10-21", 0},              // equal first, input's last higher
        {0, "10-20", "10-14", 1},
        {0, "10-20", "14-20", 1},
        {0, "10-20", "10-15", 0},              // parity: even against mixed
        {kRangeAnyParity, "10-20", "10-15", 1},
        {kRangeEndPoint, "10-20", "10-21", 1},
        {kRangeEndPoint, "10-20", "11-21", 0},
        {kRangeEndPoint, "10", "9-10", 1},     // only the input is a range
        {kRangeEndPoint, "10", "8-9", 0},
        {0, "10", "8-9", 1},
        {kRangeNumbers, "10", "8-9", 0},
        {kRangeNumbers, "10", "10-12", 1},
        {kRangeNumbers, "10-20", "12", 0},
        {0, "10-20", "12", 1},
    };
    auto tokens = std::make_unique<EngineToken[]>(1);
    instance_->input.address.records = tokens.get();
    instance_->input.address.count = 1;
    Set(0, 0, 0, 0, 3);
    const std::vector<uint8_t> code = {0, 0, 0, 255, kTestRange};
    PriorityRule rule{static_cast<uint32_t>(code.size()), const_cast<uint8_t *>(code.data()), nullptr, 0};
    for (const auto &c : cases) {
        kt::test::LLDBuilder builder("TEST");
        builder.Object(0).Level(0, 100).Tag(0, c.candidate);
        kt::test::LLDPtr lld = builder.Build();
        std::strcpy(tokens[0].text, c.input);
        MapEntry entry{};
        entry.first = 0;
        entry.last = static_cast<int32_t>(std::strlen(c.input)) - 1;
        entry.instance = 0;
        instance_->settings.rangeMatching = c.bits;
        uint32_t confidence = 9;
        uint64_t info = 0;
        EXPECT_EQ(CheckPriority(&rule, block_.data(), nullptr, 'n', instance_.get(), lld.get(), &entry, 1,
                                &confidence, &info, nullptr, nullptr, 0),
                  c.expected)
            << c.candidate << " / " << c.input << " bits " << c.bits;
    }
    instance_->input.address.records = nullptr;
    instance_->input.address.count = 0;
}

// E compares the candidate's text with the mapped input on letters and
// digits; M, C, F apply the item constraints and lower the confidence.
TEST_F(PriorityTest, ExactTextAndItemConstraintChecks) {
    using namespace kt::engine;
    auto tokens = std::make_unique<EngineToken[]>(1);
    instance_->input.address.records = tokens.get();
    instance_->input.address.count = 1;
    ItemConstraintRecord constraint{kStreet, 0, 0, 255, 1, 0, 5};
    instance_->settings.itemConstraints = &constraint;
    instance_->settings.itemConstraintCount = 1;
    const struct {
        const char *input;
        uint8_t q;
        char letter;
        uint32_t expected;
        uint32_t confidence;
    } cases[] = {
        {"high-street", 3, 'E', 1, 9}, {"HIGH STRET", 3, 'E', 0, 9}, {"HIGH STRET", 2, 'M', 1, 9},
        {"HIGH STRET", 2, 'C', 1, 9},  {"HOGH STRAT", 2, 'M', 0, 5}, {"HOGH STRAT", 2, 'F', 1, 5},
        {"HOGH STRAT", 2, 'X', 0, 5},  {"HOGH STRAT", 3, 'Y', 0, 9},
    };
    kt::test::LLDBuilder builder("TEST");
    builder.Object(kStreet).Level(0, 100).Tag(0, "HIGH STREET");
    kt::test::LLDPtr lld = builder.Build();
    for (const auto &c : cases) {
        Set(kStreet, 0, 0, 0, c.q);
        std::strcpy(tokens[0].text, c.input);
        MapEntry entry{};
        entry.objectCode = kStreet;
        entry.last = static_cast<int32_t>(std::strlen(c.input)) - 1;
        std::vector<uint8_t> code = Compile((std::string("S11") + c.letter).c_str());
        PriorityRule rule{static_cast<uint32_t>(code.size()), code.data(), nullptr, 0};
        uint32_t confidence = 9;
        uint64_t info = 0;
        EXPECT_EQ(CheckPriority(&rule, block_.data(), nullptr, 'n', instance_.get(), lld.get(), &entry, 1,
                                &confidence, &info, nullptr, nullptr, 0),
                  c.expected)
            << c.input << " " << c.letter;
        EXPECT_EQ(confidence, c.confidence) << c.input << " " << c.letter;
    }
    instance_->settings.itemConstraints = nullptr;
    instance_->settings.itemConstraintCount = 0;
    instance_->input.address.records = nullptr;
    instance_->input.address.count = 0;
}

}  // namespace engine_priority_test
