// Priority-rule evaluation: rules compiled from their texts and evaluated
// against hand-set match blocks, small candidates and maps: the test
// letters over every match code, the evaluation modes with and without
// tracing (tracing never changes a verdict), the trace of a skipped
// stretch, overrides, BitValue, the unmapped-text, level-flag, identified
// and French-list tests, the Z action and the range test's suffixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "kt_vrh_rules.h"
#include "support/cdf_fixture.h"
#include "support/engine/engine_tokens.h"
#include "support/writers/lld_builder.h"
#include "support/datasets/vrc_rules_country.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/scoring/engine_priority_terms.h"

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
        lld_.reset();
        instance_->settings.streetDescSearch = {};
        instance_->settings.identifiedElements = nullptr;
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
        return CheckPriority(&rule, block_.data(), nullptr, 'n', instance_.get(), lld_.get(), map_.data(),
                             static_cast<uint32_t>(map_.size()), &confidence, &info, suffixes_, &suffixCount_, trace);
    }
    uint32_t Eval(const char *text, uint32_t trace = 0) { return Eval(Compile(text), trace); }
    void Set(uint32_t object, uint32_t level, uint32_t tag, uint32_t instance, uint8_t value) {
        block_[RuleStandardIndex(object, level, tag, instance)] = value;
    }
    // The traced pieces of one evaluation (the whole log: the evaluation
    // writes its pieces only, no label and no verdict).
    std::string Traced(const char *text) {
        RemoteLogBuffer log{};
        instance_->log = &log;
        gdwTracing = 0x2;
        Eval(text, 1);
        instance_->log = nullptr;
        return log.sText;
    }

    // Equivalence lines, each its own text.
    void Equivalences(const std::vector<std::string> &lines) {
        std::string text;
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance_.get(), text.data(), text.size()), KT_OK);
    }
    // One input token holding text, given as the object, and one map entry
    // of the element over text[first, last].
    void MapOne(const char *text, uint32_t object, uint32_t level, uint32_t tag, int32_t first, int32_t last) {
        kt::test::EngineTokenSpec spec{};
        spec.search = text;
        spec.batchBits = uint64_t{1} << object;
        kt::engine::EngineTokenArray &tokens = instance_->input.address;
        kt::engine::DeleteTokenList(tokens.records, tokens.capacity);  // the lookups' class arrays
        ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), std::span<const kt::test::EngineTokenSpec>(&spec, 1)),
                  0);
        kt::engine::MapEntry entry{};
        entry.first = first;
        entry.last = last;
        entry.objectCode = object;
        entry.level = level;
        entry.tag = tag;
        map_.assign(1, entry);
    }

    std::unique_ptr<kt::test::IniText> cdf_;
    kt::test::LLDPtr lld_;
    std::vector<kt::engine::MapEntry> map_;
    kt::engine::MatchSuffix suffixes_[kt::engine::kMatchSuffixEntries] = {};
    uint32_t suffixCount_ = 0;
    CountryData *country_ = nullptr;
    std::unique_ptr<kt::engine::EngineInstance> instance_;
    std::vector<uint8_t> block_;
    uint32_t savedTracing_ = 0;
};

// The candidate's street "HIGH" has a flagged leaf level; the input "OLD
// HIGH ROAD NORTH" maps the street to "HIGH", leaving significant words
// before it and after it, where "ROAD" is the only street descriptor; the
// place (6,0,0) is the only identified element.
TEST_F(PriorityTest, EachTestLetterOverEveryMatchCode) {
    Equivalences({"OLD", "HIGH", "ROAD", "NORTH"});
    char road[] = "ROAD";
    char *descriptors[] = {road};
    instance_->settings.streetDescSearch = {1, descriptors};
    OLT identified[] = {{kPlace, 0, 0}};
    instance_->settings.identifiedElements = identified;
    instance_->settings.identifiedCount = 1;
    instance_->settings.itemCount = 1;
    kt::test::LLDBuilder builder("TEST");
    builder.Object(kStreet).Level(0, 100).Flags(0x400 | KT_LLD_FLAG_ADS_LEAF).Tag(0, "HIGH");
    lld_ = builder.Build();
    MapOne("OLD HIGH ROAD NORTH", kStreet, 0, 0, 4, 7);
    const struct {
        char letter;
        uint32_t expected[4];  // q 0, 1, 2, 3
    } cases[] = {
        {'M', {0, 0, 1, 1}}, {'E', {0, 0, 0, 1}}, {'C', {0, 0, 1, 0}}, {'F', {0, 1, 0, 0}},
        {'N', {0, 1, 0, 0}}, {'O', {1, 0, 0, 0}}, {'P', {0, 0, 1, 1}}, {'X', {1, 0, 1, 1}},
        {'Y', {1, 0, 0, 1}}, {'A', {0, 0, 0, 0}}, {'H', {0, 0, 0, 0}}, {'Z', {0, 0, 0, 0}},
        {'R', {1, 1, 0, 0}},  // a street is no premise: its range test fails
        {'I', {0, 0, 1, 1}}, {'U', {0, 0, 1, 1}}, {'D', {0, 0, 1, 1}},  // "NORTH" after the descriptor
        {'L', {0, 0, 0, 0}},  // nothing significant before the last descriptor
        {'S', {0, 0, 1, 1}}, {'B', {1, 1, 1, 1}}, {'V', {1, 1, 1, 1}},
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

// I, U, D and L over the words around the street's mapped span ("HIGH").
TEST_F(PriorityTest, UnmappedTextAroundTheMappedWords) {
    Equivalences({"OLD", "HIGH", "NEW", "ROAD", "NORTH", "LEEDS"});
    char road[] = "ROAD";
    char *descriptors[] = {road};
    instance_->settings.streetDescSearch = {1, descriptors};
    Set(kStreet, 0, 0, 0, 3);
    const struct {
        const char *text;
        int32_t first, last;  // the street's span
        uint32_t prefix, suffix, nonDesc, preLast;
    } cases[] = {
        {"HIGH", 0, 3, 0, 0, 0, 0},
        {"OLD HIGH", 4, 7, 1, 0, 0, 0},
        {"HIGH ROAD", 0, 3, 0, 1, 0, 0},             // only the descriptor follows
        {"HIGH NEW ROAD", 0, 3, 0, 1, 1, 1},         // a word before the descriptor
        {"HIGH ROAD NORTH", 0, 3, 0, 1, 1, 0},       // a word after it
        {"HIGHNORTH", 0, 3, 0, 0, 0, 0},             // characters that continue the span are its own
        {"   HIGH  ", 3, 6, 0, 0, 0, 0},             // blanks are not significant
    };
    for (const auto &c : cases) {
        MapOne(c.text, kStreet, 0, 0, c.first, c.last);
        EXPECT_EQ(Eval("S11I"), c.prefix) << c.text;
        EXPECT_EQ(Eval("S11U"), c.suffix) << c.text;
        EXPECT_EQ(Eval("S11D"), c.nonDesc) << c.text;
        EXPECT_EQ(Eval("S11L"), c.preLast) << c.text;
    }
    // A neighbouring entry of the same token bounds the text looked at.
    MapOne("OLD HIGH LEEDS", kStreet, 0, 0, 4, 7);
    kt::engine::MapEntry place{};
    place.first = 9;
    place.last = 13;
    place.objectCode = kPlace;
    map_.push_back(place);
    EXPECT_EQ(Eval("S11U"), 0u);
    map_.insert(map_.begin(), kt::engine::MapEntry{});  // an entry (premise) over "OLD"
    map_[0].last = 2;
    EXPECT_EQ(Eval("S11I"), 0u);
    // Premise, postcode, PO box and person elements always give 0.
    const uint32_t exempt[] = {0, 4, 5, 11};
    for (uint32_t object : exempt) {
        MapOne("OLD HIGH ROAD NORTH", object, 0, 0, 4, 7);
        Set(object, 0, 0, 0, 3);
        EXPECT_EQ(Eval(std::vector<uint8_t>{static_cast<uint8_t>(object), 0, 0, 255, kt::engine::kTestUnmappedPrefix}),
                  0u)
            << object;
        EXPECT_EQ(Eval(std::vector<uint8_t>{static_cast<uint8_t>(object), 0, 0, 255, kt::engine::kTestUnmappedSuffix}),
                  0u)
            << object;
    }
}

// S and B read the level flags of the candidate: S the element's level (or
// a range item standing for it), B the deepest level.
TEST_F(PriorityTest, LevelFlagTestsReadTheCandidate) {
    using Build = void (*)(kt::test::LLDBuilder &);
    const struct {
        const char *name;
        char letter;
        Build build;
        uint32_t expected;
    } cases[] = {
        {"flag 0x400", 'S', [](kt::test::LLDBuilder &b) { b.Object(kStreet).Level(0, 10).Flags(0x400); }, 1},
        {"flag 0x4", 'S', [](kt::test::LLDBuilder &b) { b.Object(kStreet).Level(0, 10).Flags(0x4); }, 1},
        {"no flag", 'S', [](kt::test::LLDBuilder &b) { b.Object(kStreet).Level(0, 10).Flags(0x800); }, 0},
        {"other level flagged", 'S',
         [](kt::test::LLDBuilder &b) {
             b.Object(kStreet).Level(1, 10).Flags(0x400);
             b.Object(kStreet).Level(0, 20);
         },
         0},
        {"range item for the street", 'S',
         [](kt::test::LLDBuilder &b) {
             b.Object(1).Level(0, 5).Flags(0x400).Range().Item().Numeric(1).Element(kStreet, 0);
             b.Object(kStreet).Level(0, 10);
         },
         1},
        {"range item for the premise", 'S',
         [](kt::test::LLDBuilder &b) {
             b.Object(1).Level(0, 5).Flags(0x400).Range().Item().Numeric(1).Element(0, 0);
             b.Object(kStreet).Level(0, 10);
         },
         0},
        {"range after the street", 'S',
         [](kt::test::LLDBuilder &b) {
             b.Object(kStreet).Level(0, 10);
             b.Object(1).Level(0, 5).Flags(0x400).Range().Item().Numeric(1).Element(kStreet, 0);
         },
         0},
        {"leaf 0x800", 'B', [](kt::test::LLDBuilder &b) { b.Object(kStreet).Level(0, 10).Flags(0x800); }, 1},
        {"leaf 0x1000", 'B', [](kt::test::LLDBuilder &b) { b.Object(kStreet).Level(0, 10).Flags(0x1000); }, 1},
        {"0x1000 with 0x400", 'B', [](kt::test::LLDBuilder &b) { b.Object(kStreet).Level(0, 10).Flags(0x1400); },
         0},
        {"0x1000 with 0x8000", 'B', [](kt::test::LLDBuilder &b) { b.Object(kStreet).Level(0, 10).Flags(0x9000); },
         0},
        {"no leaf flag", 'B', [](kt::test::LLDBuilder &b) { b.Object(kStreet).Level(0, 10); }, 0},
        {"no leaf flag, null object", 'B',
         [](kt::test::LLDBuilder &b) {
             b.Object(kStreet).Level(0, 10);
             b.Object(9).Level(0, 99);
         },
         1},
        {"place deeper", 'B',
         [](kt::test::LLDBuilder &b) {
             b.Object(kStreet).Level(0, 10).Flags(0x800);
             b.Object(kPlace).Level(1, 20).Flags(0x800);
         },
         0},
        {"deepest is a range for the street", 'B',
         [](kt::test::LLDBuilder &b) {
             b.Object(kStreet).Level(0, 10);
             b.Object(1).Level(0, 30).Flags(0x800).Range().Item().Numeric(1).Element(kStreet, 0);
         },
         1},
    };
    Set(kStreet, 0, 0, 0, 3);
    for (const auto &c : cases) {
        kt::test::LLDBuilder builder("TEST");
        c.build(builder);
        lld_ = builder.Build();
        EXPECT_EQ(Eval((std::string("S11") + c.letter).c_str()), c.expected) << c.name;
    }
}

// V: identified (6,0,0) and (6,0,1); level 255 compares the object, tag
// 255 the object and level.
TEST_F(PriorityTest, NotIdentifiedComparesWhatTheTermGives) {
    OLT identified[] = {{kPlace, 0, 0}, {kPlace, 0, 1}};
    instance_->settings.identifiedElements = identified;
    instance_->settings.itemCount = 2;
    const struct {
        uint8_t object, level, tag;
        uint32_t count;
        uint32_t expected;
    } cases[] = {
        {kPlace, 0, 0, 2, 0},     {kPlace, 0, 1, 2, 0},     {kPlace, 0, 2, 2, 1},   {kPlace, 1, 0, 2, 1},
        {kPlace, 0, 255, 2, 0},   {kPlace, 1, 255, 2, 1},   {kPlace, 255, 255, 2, 0}, {kStreet, 255, 255, 2, 1},
        {kPlace, 0, 1, 1, 1},     // only the entries in use count
        {kPlace, 255, 255, 0, 1},
    };
    for (const auto &c : cases) {
        instance_->settings.identifiedCount = c.count;
        EXPECT_EQ(Eval(std::vector<uint8_t>{c.object, c.level, c.tag, 255, kt::engine::kTestNotIdentified}),
                  c.expected)
            << int(c.object) << "," << int(c.level) << "," << int(c.tag) << " of " << c.count;
    }
}

// K reads the element list of the best match's French comparison block: an
// entry matches field by field, its fields above 12/4/13/5 and the term's
// 255 matching anything.
TEST_F(PriorityTest, FrenchListOfTheBestMatchHoldsTheElement) {
    using kt::engine::FrenchListElement;
    const struct {
        FrenchListElement entry;
        uint8_t term[4];
        uint32_t expected;
    } cases[] = {
        {{6, 1, 0, 0}, {6, 1, 0, 0}, 1},   {{6, 1, 0, 0}, {6, 1, 0, 1}, 0},   {{6, 1, 0, 0}, {6, 1, 0, 255}, 1},
        {{6, 1, 0, 0}, {6, 2, 0, 0}, 0},   {{6, 5, 0, 0}, {6, 2, 0, 0}, 1},   {{6, 4, 0, 0}, {6, 2, 0, 0}, 0},
        {{13, 0, 0, 0}, {3, 0, 0, 0}, 1},  {{6, 1, 14, 6}, {6, 1, 3, 2}, 1},  {{6, 1, 13, 5}, {6, 1, 3, 2}, 0},
        {{6, 1, 0, 0}, {255, 1, 0, 0}, 1},
    };
    kt::engine::FrenchComparisonBlock &block = instance_->matches.best.frxComparison;
    for (const auto &c : cases) {
        const std::vector<uint8_t> code = {c.term[0], c.term[1], c.term[2], c.term[3], kt::engine::kTestFrenchList};
        block.elements[1] = c.entry;  // behind another entry
        block.elements[0] = {2, 0, 0, 0};
        block.elementCount = 2;
        EXPECT_EQ(Eval(code), c.expected)
            << c.entry.objectCode << "," << c.entry.level << "," << c.entry.tag << "," << c.entry.instance;
        block.elementCount = 1;  // only the entries counted are read
        EXPECT_EQ(Eval(code), 0u);
    }
    block = {};
}

// Z: an alias match whose texts differ clears the match number of the
// candidate's tag (the alias it names gives way to the main text), unless
// the tag's text starts with a separator; the term itself is always 0.
TEST_F(PriorityTest, ZClearsTheMatchNumberOfADifferingAliasMatch) {
    const struct {
        const char *tagText;  // match number 1: the alternative after the first separator
        const char *input;
        uint8_t value;
        uint32_t expectedMatch;
    } cases[] = {
        {"HIGH STREET\x05HI ST", "HIGH ST", 3 | kt::engine::kValueAlias, 0},
        {"HIGH STREET\x05HI ST", "HI-ST", 3 | kt::engine::kValueAlias, 1},  // same letters and digits
        {"HIGH STREET\x05HI ST", "HIGH ST", 3, 1},                          // not matched through an alias
        {"\x11HIGH\x05HI ST", "LOW", 3 | kt::engine::kValueAlias, 1},
        {"\x05HIGH\x05HI ST", "LOW", 3 | kt::engine::kValueAlias, 1},
        {"\x0b" "HIGH\x05HI ST", "LOW", 3 | kt::engine::kValueAlias, 1},
    };
    for (const auto &c : cases) {
        Set(kStreet, 0, 0, 0, c.value);
        kt::test::LLDBuilder builder("TEST");
        builder.Object(kStreet).Level(0, 10).Tag(0, c.tagText, 1);
        lld_ = builder.Build();
        MapOne(c.input, kStreet, 0, 0, 0, static_cast<int32_t>(std::strlen(c.input)) - 1);
        EXPECT_EQ(Eval("S11Z"), 0u) << c.input;
        EXPECT_EQ(lld_->pptObj[0]->pptLevel[0]->ptTag[0].wMatchNum, c.expectedMatch) << c.input;
    }
    // Z passes the decision to the operand after it, after its action.
    Set(kStreet, 0, 0, 0, 3 | kt::engine::kValueAlias);
    kt::test::LLDBuilder builder("TEST");
    builder.Object(kStreet).Level(0, 10).Tag(0, "HIGH STREET\x05HI ST", 1);
    lld_ = builder.Build();
    MapOne("HIGH ST", kStreet, 0, 0, 0, 6);
    EXPECT_EQ(Eval("S11Z+S11M"), 1u);
    EXPECT_EQ(lld_->pptObj[0]->pptLevel[0]->ptTag[0].wMatchNum, 0u);
    EXPECT_EQ(Eval("S11Z+S11N"), 0u);
}

// R stores the suffix letters the input adds to the candidate's numbers,
// and a premise form before the input's number ("NO 12") is dropped.
TEST_F(PriorityTest, RangeTestStoresSuffixesAndDropsPremiseForms) {
    using namespace kt::engine;
    Equivalences({"#,NO #"});
    const struct {
        uint32_t bits;
        const char *candidate;
        const char *input;
        uint32_t expected;
        const char *suffixes;  // letter and number of each stored suffix, "" none
    } cases[] = {
        {0, "12", "12A", 1, "A12"},
        {0, "12B", "12A", 1, ""},            // the candidate has its own letter
        {0, "10-20", "10A", 1, "A10"},
        {0, "10-20", "20B", 1, "B20"},
        {0, "10-20", "10A-20C", 1, "A10 C20"},
        {0, "10A-20", "10B-20C", 1, "C20"},
        {0, "12", "A-12B", 1, "B12"},        // letter, range form, the candidate's text, letter
        {0, "10-12", "A-12B", 1, "B12"},
        {0, "10-12", "A-11B", 1, ""},
        {0, "12", "AB-12B", 1, ""},
        {0, "12", "NO 12A", 1, "A12"},
        {kRangeNumbers, "10-12", "NO 12", 1, ""},  // the form is dropped: 12 is common
        {kRangeNumbers, "10-12", "XY 12", 0, ""},  // no form: no number is read
    };
    Set(0, 0, 0, 0, 3);
    const std::vector<uint8_t> code = {0, 0, 0, 255, kTestRange};
    for (const auto &c : cases) {
        kt::test::LLDBuilder builder("TEST");
        builder.Object(0).Level(0, 100).Tag(0, c.candidate);
        lld_ = builder.Build();
        MapOne(c.input, 0, 0, 0, 0, static_cast<int32_t>(std::strlen(c.input)) - 1);
        instance_->settings.rangeMatching = c.bits;
        suffixCount_ = 0;
        EXPECT_EQ(Eval(code), c.expected) << c.candidate << " / " << c.input;
        std::string stored;
        for (uint32_t i = 0; i < suffixCount_; ++i) {
            if (!stored.empty()) stored += ' ';
            stored += static_cast<char>(suffixes_[i].letter) + std::to_string(suffixes_[i].premiseNumber);
            EXPECT_EQ(suffixes_[i].level, 0u);
            EXPECT_EQ(suffixes_[i].component, 0u);
        }
        EXPECT_EQ(stored, c.suffixes) << c.candidate << " / " << c.input;
    }
}

// Rule code comes from a peer: nesting deeper than the evaluation descends
// (groups and NOTs) reads the too-deep operand as 0 and never exhausts the
// stack; the nesting measure the initialise reader refuses by agrees.
TEST_F(PriorityTest, DeepNestingReadsZeroBeyondTheLimit) {
    using namespace kt::engine;
    Set(kStreet, 0, 0, 0, 3);
    const std::vector<uint8_t> term = {kStreet, 0, 0, 0, kTestMatch};  // true
    const auto nested = [&term](size_t depth, uint8_t opener, bool closed) {
        std::vector<uint8_t> code(depth, opener);
        code.insert(code.end(), term.begin(), term.end());
        if (closed) code.insert(code.end(), depth, KT_VRH_RULE_CLOSE);
        return code;
    };
    const struct {
        const char *name;
        std::vector<uint8_t> code;
        uint32_t expected;
        uint32_t nesting;
    } cases[] = {
        {"64 groups", nested(kMaxRuleNesting, KT_VRH_RULE_OPEN, true), 1, 64},
        {"65 groups", nested(kMaxRuleNesting + 1, KT_VRH_RULE_OPEN, true), 0, 65},
        {"65 groups, OR after", [&] {
             auto code = nested(kMaxRuleNesting + 1, KT_VRH_RULE_OPEN, true);
             code.push_back(KT_VRH_RULE_OR);
             code.insert(code.end(), term.begin(), term.end());
             return code;
         }(), 1, 65},
        {"64 NOTs", nested(kMaxRuleNesting, KT_VRH_RULE_NOT, false), 1, 64},
        {"65535 open groups", std::vector<uint8_t>(65535, KT_VRH_RULE_OPEN), 0, 65},
        {"65530 NOTs", nested(65530, KT_VRH_RULE_NOT, false), 0, 65},
        {"NOT of a group", {KT_VRH_RULE_NOT, KT_VRH_RULE_OPEN, kStreet, 0, 0, 0, kTestMatch, KT_VRH_RULE_CLOSE}, 0, 2},
        {"groups side by side", Compile("(S11M)+(S12M).((S11M))"), 1, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Eval(c.code), c.expected) << c.name;
        EXPECT_EQ(kt::engine::PriorityRuleNesting(c.code.data(), c.code.size()), c.nesting) << c.name;
    }
}

// A ')' at the top level ends the rule: what follows is not evaluated.
TEST_F(PriorityTest, StrayCloseEndsTheEvaluation) {
    using namespace kt::engine;
    Set(kStreet, 0, 1, 0, 3);  // S11 absent (E false), S12 exact (E true)
    const std::vector<uint8_t> code = {kStreet, 0, 0, 0, kTestMatch, KT_VRH_RULE_CLOSE, KT_VRH_RULE_OR,
                                       kStreet, 0, 1, 0, kTestMatch};
    EXPECT_EQ(Eval(code), 0u);
    RemoteLogBuffer log{};
    instance_->log = &log;
    gdwTracing = 0x2;
    Eval(code, 1);
    instance_->log = nullptr;
    EXPECT_EQ(std::string(log.sText), "0");
}

// A single instance takes the largest byte over the levels (alias bits
// included); any tag picks the tag by its code, the first of equal ones.
TEST_F(PriorityTest, BitValueOfASingleInstanceIsTheLargestByte) {
    using kt::engine::kValueAlias;
    using kt::engine::kValueSecondAlias;
    const struct {
        const char *name;
        std::vector<std::array<uint32_t, 3>> set;  // level, tag, byte (instance 0)
        uint32_t level, tag;
        uint8_t expected;
    } cases[] = {
        {"alias on the lower code wins over levels", {{0, 0, 2}, {1, 0, 1 | kValueAlias}}, 255, 0, 1 | kValueAlias},
        {"any tag chooses by code", {{0, 3, 1 | kValueAlias}, {0, 5, 2}}, 0, 255, 2},
        {"first of equal codes", {{0, 2, 1}, {0, 4, 1 | kValueAlias}}, 0, 255, 1},
        {"any tag, then the largest over levels", {{0, 3, 1 | kValueAlias}, {0, 5, 2}, {2, 0, 1 | kValueSecondAlias}},
         255, 255, 1 | kValueSecondAlias},
    };
    for (const auto &c : cases) {
        std::fill(block_.begin(), block_.end(), 0);
        for (const auto &[level, tag, byte] : c.set) Set(kPlace, level, tag, 0, static_cast<uint8_t>(byte));
        EXPECT_EQ(BitValue(instance_.get(), block_.data(), nullptr, kPlace, c.level, c.tag, 0, 1), c.expected)
            << c.name;
    }
}

// Australia compares the texts of each element its own way; every other
// country on letters and digits. The country hooks are neutral here, so
// what shows is which elements are stripped, trimmed or collapsed and which
// use the certified distances.
TEST_F(PriorityTest, AustralianTextComparisonByElement) {
    using namespace kt::engine;
    constexpr uint32_t kAus = kCountryAus, kGbr = kCountryGbr;
    const struct {
        uint8_t object, level, tag, instance;
        uint8_t test;  // E, or M under a constraint of distance 0
        const char *data;
        const char *input;
        uint32_t country, certified;
        uint32_t expected;
    } cases[] = {
        {0, 0, 0, 0, kTestExact, "12-A", "12 A", kAus, 0, 0},          // compared as it is
        {0, 0, 0, 0, kTestExact, "12-A", "12 A", kGbr, 0, 1},          // letters and digits
        {0, 0, 0, 255, kTestExact, "12-a", "12-A ", kAus, 0, 1},       // premise: trimmed, any case
        {0, 0, 0, 255, kTestExact, "12-A", "12 A", kAus, 0, 0},
        {3, 0, 0, 0, kTestExact, "HIGH-ST", "HIGH ST", kAus, 0, 1},    // street name stripped
        {3, 0, 0, 0, kTestExact, "HIGH-ST", "HIGH ST", kAus, 1, 1},    // certified: its class distance
        {3, 1, 0, 0, kTestExact, "HIGH-ST", "HIGH ST", kAus, 0, 0},
        {3, 1, 0, 0, kTestExact, "HIGH-ST", "HIGH ST", kGbr, 0, 1},
        {6, 1, 0, 0, kTestExact, "ST. KILDA", "ST KILDA", kAus, 0, 1}, // locality name
        {6, 1, 0, 0, kTestExact, "ST. KILDA", "ST KILDA", kAus, 1, 1},
        {6, 0, 0, 0, kTestExact, "ST. KILDA", "ST KILDA", kAus, 0, 1}, // locality at level 0
        {6, 2, 0, 0, kTestExact, "ST. KILDA", "ST KILDA", kAus, 0, 0},
        {3, 1, 0, 0, kTestExact, "HIGH  ST", "HIGH ST", kAus, 0, 0},   // no collapse for E
        {3, 1, 0, 0, kTestMatch, "HIGH  ST", "HIGH ST", kAus, 0, 1},   // a constraint collapses
        {0, 0, 0, 0, kTestMatch, "12-A", "12 A", kAus, 0, 0},
        {0, 0, 0, 0, kTestMatch, "12-A", "12 A", kGbr, 0, 1},
        {3, 0, 0, 0, kTestMatch, "HIGH-ST", "HIGH ST", kAus, 0, 1},
        {3, 0, 0, 0, kTestMatch, "HIGH-ST", "HIGH ST", kAus, 1, 1},
        {6, 1, 0, 0, kTestMatch, "ST. KILDA", "ST KILDA", kAus, 1, 1},
        {6, 1, 0, 0, kTestMatch, "ST. KILDA", "ST KILDA", kAus, 0, 1},
    };
    auto tokens = std::make_unique<EngineToken[]>(1);
    instance_->input.address.records = tokens.get();
    instance_->input.address.count = 1;
    for (const auto &c : cases) {
        std::fill(block_.begin(), block_.end(), 0);
        Set(c.object, c.level, c.tag, 0, 3);
        instance_->settings.country = c.country;
        instance_->settings.certified = c.certified;
        ItemConstraintRecord constraint{c.object, c.level, c.tag, c.instance, 0, 0, 5};
        instance_->settings.itemConstraints = &constraint;
        instance_->settings.itemConstraintCount = 1;
        kt::test::LLDBuilder builder("TEST");
        builder.Object(c.object).Level(c.level, 100).Tag(c.tag, c.data);
        lld_ = builder.Build();
        std::strcpy(tokens[0].text, c.input);
        MapEntry entry{};
        entry.objectCode = c.object;
        entry.level = c.level;
        entry.tag = c.tag;
        entry.last = static_cast<int32_t>(std::strlen(c.input)) - 1;
        map_.assign(1, entry);
        EXPECT_EQ(Eval(std::vector<uint8_t>{c.object, c.level, c.tag, c.instance, c.test}), c.expected)
            << c.data << " / " << c.input << " element " << int{c.object} << "," << int{c.level} << " instance "
            << int{c.instance} << " test " << int{c.test} << " country " << c.country << " certified "
            << c.certified;
    }
    instance_->settings.itemConstraints = nullptr;
    instance_->settings.itemConstraintCount = 0;
    instance_->input.address.records = nullptr;
    instance_->input.address.count = 0;
    map_.clear();
}

// The first entry mapped to the premise names a token beyond the input's:
// the equivalence lookup has no token to run on, so the range test fails
// even though a later entry gives an equal number.
TEST_F(PriorityTest, RangeTestFailsWhenTheFirstMappedTokenIsMissing) {
    using namespace kt::engine;
    auto tokens = std::make_unique<EngineToken[]>(1);
    std::strcpy(tokens[0].text, "12");
    instance_->input.address.records = tokens.get();
    instance_->input.address.count = 1;
    Set(0, 0, 0, 0, 3);
    kt::test::LLDBuilder builder("TEST");
    builder.Object(0).Level(0, 100).Tag(0, "12");
    lld_ = builder.Build();
    MapEntry entry{};
    entry.last = 1;
    map_.assign(1, entry);
    const std::vector<uint8_t> code = {0, 0, 0, 255, kTestRange};
    EXPECT_EQ(Eval(code), 1u);
    MapEntry missing = entry;
    missing.token = 7;
    map_.insert(map_.begin(), missing);  // gives no text, but comes first
    EXPECT_EQ(Eval(code), 0u);
    instance_->input.address.records = nullptr;
    instance_->input.address.count = 0;
    map_.clear();
}

}  // namespace engine_priority_test
