// Street rules: the StreetFail verdict and the partial candidates each kind
// of street gives per country, the StreetExact latch, and the street
// permutation strings of the StreetTypeCheck rule with their storage.
// Rules are compiled from their texts; the candidate is a hand-built record
// with a place, two postcodes, a street of two levels and two premises.
// The partial candidates are read from the instance's partial-match arrays;
// their positions are nodes of a small written tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_engine_log.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_rule_country.h"
#include "support/engine/engine_store_fixture.h"
#include "support/ini_text.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "support/datasets/vrc_rules_country.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/scoring/engine_street_rules.h"

namespace engine_street_rules_test {

using kt::engine::MapEntry;
using kt::engine::RuleStandardIndex;
using kt::engine::StepMatch;

// Positions of the written tree's nodes, in document order (set by SetUp).
uint64_t kPlacePos = 0, kPostcodePos = 0, kSecondPostcodePos = 0, kStreetParentPos = 0, kPremiseBeforePos = 0,
         kStepPos = 0, kPremiseAfterPos = 0;
// The four bits together are 0x59. LevelBit files such a call under premise, because 0x1 is the
// first bit it looks for.
constexpr uint64_t kCandidateBits = 0x1 | 0x8 | 0x10 | 0x40;  // premise, street, postcode, place
constexpr uint32_t kLeafFlag = 0x4000;
// Fail works on step 1 and Check on step 3 unless told otherwise, so the array needs at least four
// entries.
constexpr uint32_t kStepCount = 4;

// Used in two forms: with the full set of bits of one call, as the expectations are written, and
// with a single level bit, as Recorded and TakePartials return it.
struct PartialCall {
    uint64_t bits;
    uint64_t position;
    bool operator==(const PartialCall &) const = default;
};

// The level bit (premise 0x1, street 0x8, place 0x40) a recorded position
// goes under: the first of those bits the call gave.
uint64_t LevelBit(uint64_t bits) {
    // The order of this list decides: 0x59 gives 0x1, and 0x48 gives 0x8. A postcode bit alone
    // (0x10) gives 0, and Recorded then leaves the call out.
    for (uint64_t bit : {uint64_t{0x1}, uint64_t{0x8}, uint64_t{0x40}})
        if ((bits & bit) != 0) return bit;
    return 0;
}

// What the partial-match arrays hold after the given calls: per level
// (premise, street, place) the positions in descending order, once each.
std::vector<PartialCall> Recorded(const std::vector<PartialCall> &calls) {
    // Turns a readable list of calls into the form TakePartials returns, so the two compare
    // directly. For example (0x59,60), (0x8,40), (0x1,50), (0x1,60) becomes (0x1,60), (0x1,50),
    // (0x8,40).
    std::vector<PartialCall> recorded;
    for (uint64_t bit : {uint64_t{0x1}, uint64_t{0x8}, uint64_t{0x40}}) {
        std::vector<uint64_t> positions;
        for (const PartialCall &c : calls)
            if (LevelBit(c.bits) == bit) positions.push_back(c.position);
        // Sorting through reverse iterators gives descending order; it also has to come before
        // unique, which drops equal neighbours only.
        std::sort(positions.rbegin(), positions.rend());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        for (uint64_t position : positions) recorded.push_back({bit, position});
    }
    return recorded;
}

std::string Describe(const std::vector<PartialCall> &calls) {
    std::string text;
    for (const PartialCall &c : calls) text += "(" + std::to_string(c.bits) + "," + std::to_string(c.position) + ")";
    return text;
}

// Calls FailStreet and CheckStreet directly on an instance filled by hand: compiled rules, a step
// table, a match block and an open store. The heap limit of 64 MiB comes from the base class, and
// the storage test lowers it for a single call.
class StreetRulesTest : public kt::test::LimitedMemoryTest<uint64_t{64} << 20> {
protected:
    void SetUp() override {
        LimitedMemoryTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(rules_.Load());
        instance_ = std::make_unique<kt::engine::EngineInstance>();
        // Has to run before the step table is filled, because it sets kStepPos, which the entries
        // copy.
        OpenTree();
        instance_->settings.country = kt::engine::kCountryGbr;
        for (uint32_t s = 0; s < kStepCount; ++s) steps_[s].position = kStepPos;
        instance_->steps.entries = steps_.data();
        instance_->steps.count = kStepCount;
        block_.assign(kt::engine::kStandardMatchBlockSize, 0);
        // The rest of the block stays 0. In the rules of these tests the condition S11M therefore
        // holds and S12M fails, which is how a test picks the outcome it needs.
        block_[RuleStandardIndex(KT_OBJ_STREET, 0, 0, 0)] = 3;  // S11 exact, S12 absent
        savedTracing_ = gdwTracing;
    }
    void TearDown() override {
        gdwTracing = savedTracing_;
        // The log buffers are locals of the test bodies and are gone by now, so the pointer is
        // cleared before the instance is released.
        instance_->log = nullptr;
        // The entries belong to the fixture's array, so they are detached before the release.
        instance_->steps = {};
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        rules_.Release();
        LimitedMemoryTest::TearDown();
    }

    void SetRule(uint32_t slot, const char *text) {
        rules_.Install(instance_.get(), slot, text, "test rule");
    }
    // The partial candidates are recorded only at positions of the store, and
    // only where the node has a (non-null) child: seven nodes in document
    // order, each with one child.
    void OpenTree() {
        kt::test::DictionaryWriter dict;
        kt::test::TreeWriter tree(dict);
        std::vector<kt::test::TreeWriter::Node> nodes;
        for (const char *name : {"A", "B", "C", "D", "E", "F", "G"}) {
            auto node = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {name});
            node.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
            nodes.push_back(node);
        }
        kt::test::WriteEngineDataSet(dir_, tree, dict);
        // The targets follow the order of the names: A gives kPlacePos, B kPostcodePos, up to G
        // for kPremiseAfterPos. All seven nodes are written as places; the candidate record
        // supplies the object codes and borrows just the positions.
        uint64_t *positions[] = {&kPlacePos, &kPostcodePos, &kSecondPostcodePos, &kStreetParentPos,
                                 &kPremiseBeforePos, &kStepPos, &kPremiseAfterPos};
        for (size_t i = 0; i < nodes.size(); ++i) *positions[i] = nodes[i].Position();
        OpenStore();
    }
    void OpenStore() { ASSERT_EQ(kt::test::OpenEngineDataSet(instance_.get(), dir_), KT_OK); }
    // The partial-match arrays as (level bit, position), emptied afterwards.
    std::vector<PartialCall> TakePartials() {
        std::vector<PartialCall> held;
        // Indexed by level, so the order has to be premise, street, place, the same as in
        // Recorded.
        const uint64_t bits[] = {0x1, 0x8, 0x40};
        for (uint32_t level = 0; level < kt::engine::kPartialLevels; ++level) {
            kt::engine::PartialMatchArray &array = instance_->scan.partial[level];
            for (uint64_t i = 0; i < array.count; ++i) held.push_back({bits[level], array.positions[i]});
            // Only the count is reset. The array keeps its room, which the test of the failing
            // storage depends on.
            array.count = 0;
        }
        return held;
    }

    // The permutations list and storage as the initialise request makes them.
    void MakePermutationList() {
        kt::engine::EngineSettings &s = instance_->settings;
        s.streetPermutations = _ListCreate(0, KTListStrICmp, 0xffff, nullptr);
        s.streetPermStorage = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, kt::engine::kStreetPermGrowth));
        ASSERT_NE(s.streetPermutations, nullptr);
        ASSERT_NE(s.streetPermStorage, nullptr);
        s.streetPermCapacity = kt::engine::kStreetPermGrowth;
    }
    // Certified, StreetExact configured but failing, StreetTypeCheck rule.
    void PreparePermutations(const char *typeCheck) {
        // Makes a new list and storage on each call, so an instance that already has them must be
        // released first, as PermutationStrings does. The failing StreetExact rule keeps the latch
        // open; a held one would stop the permutation.
        MakePermutationList();
        instance_->settings.certified = 1;
        SetRule(kt::engine::kRuleStreetExact, "S12M");
        SetRule(kt::engine::kRuleStreetCheck, typeCheck);
    }
    std::vector<std::string> Permutations() {
        std::vector<std::string> texts;
        uint64_t count = 0;
        EXPECT_EQ(KTListEntries(instance_->settings.streetPermutations, &count), KT_OK);
        for (uint64_t i = 0; i < count; ++i) {
            // Has to hold the longest text of these tests, 572 characters and the terminator.
            char text[2048] = {};
            EXPECT_EQ(KTListGet(instance_->settings.streetPermutations, i, text), KT_OK);
            texts.emplace_back(text);
        }
        return texts;
    }

    static kt::test::LLDPtr Candidate(bool leaf = false, const std::string &name = "HIGH") {
        kt::test::LLDBuilder b("TEST");
        b.Object(KT_OBJ_PLACE).Level(2, kPlacePos).Tag(0, "PARIS").Tag(1, "PARIS CEDEX");
        b.Object(KT_OBJ_POSTCODE).Level(0, kPostcodePos).Tag(0, "75001");
        b.NewObject(KT_OBJ_POSTCODE).Level(0, kSecondPostcodePos).Tag(0, "75002");
        // The parent level comes first, the step's own level last. S11 and S12 in the rules stand
        // for the two tags of the latter; the blanks around "ST" must be gone in a permutation, as
        // in "HIGHST".
        auto street = b.Object(KT_OBJ_STREET);
        street.Level(1, kStreetParentPos).Tag(0, "NORTH");
        street.Level(0, kStepPos).Tag(0, name).Tag(1, "  ST ").Flags(leaf ? kLeafFlag : 0);
        // The two premise levels lie on either side of the step's position. None of the expected
        // lists contains the later one, so a partial candidate for it fails the comparison.
        auto premise = b.Object(KT_OBJ_PREMISE);
        premise.Level(0, kPremiseBeforePos).Tag(0, "12");
        premise.Level(0, kPremiseAfterPos).Tag(0, "14");
        return b.Build();
    }

    StatusCode Fail(LLD *lld, uint32_t keepNonLeaf = 0, const MapEntry *map = nullptr, uint32_t mapCount = 0) {
        // The step is fixed at 1, so the verdict is read from steps_[1].rejected.
        return kt::engine::FailStreet(instance_.get(), 1, block_.data(), lld, map, mapCount, keepNonLeaf);
    }
    StatusCode Check(LLD *lld, uint64_t step = 3, uint32_t evaluateExact = 1) {
        // The step index ends each permutation text, hence the ">3" in most expectations.
        return kt::engine::CheckStreet(instance_.get(), step, block_.data(), lld, nullptr, 0, 1, evaluateExact);
    }

    kt::test::TempDir dir_;
    kt::test::EngineRuleCountry rules_;
    std::unique_ptr<kt::engine::EngineInstance> instance_;
    std::array<StepMatch, kStepCount> steps_{};
    std::vector<uint8_t> block_;
    uint32_t savedTracing_ = 0;
};

TEST_F(StreetRulesTest, WithoutStreetFailNothingIsRejectedOrTracedAndPartialsAreKept) {
    RemoteLogBuffer log{};
    instance_->log = &log;
    // Tracing is on, so the absence of the label means that no rule was evaluated and not that the
    // trace was silent.
    gdwTracing = 0x2;
    // Set beforehand to show that the mark of an earlier run is cleared when there is no rule.
    steps_[1].rejected = 1;
    auto lld = Candidate();
    EXPECT_EQ(Fail(lld.get()), KT_OK);
    EXPECT_EQ(steps_[1].rejected, 0);
    EXPECT_EQ(std::string(log.sText).find("StreetFail"), std::string::npos);
    const std::vector<PartialCall> expected = {
        {kCandidateBits, kStepPos}, {0x1, kPremiseBeforePos}, {0x8, kStreetParentPos}};
    const std::vector<PartialCall> held = TakePartials();
    EXPECT_EQ(held, Recorded(expected)) << Describe(held);
}

TEST_F(StreetRulesTest, VerdictIsTracedAndMarked) {
    RemoteLogBuffer log{};
    instance_->log = &log;
    gdwTracing = 0x2;
    SetRule(kt::engine::kRuleStreetFailure, "S11M");
    auto lld = Candidate();
    EXPECT_EQ(Fail(lld.get()), KT_OK);
    EXPECT_EQ(steps_[1].rejected, 1);
    const std::string traced = log.sText;
    // The label, the evaluation's pieces, the verdict: each written once.
    EXPECT_EQ(traced, "StreetFail=1 = 1\n\n");

    // The mark is still 1 from the first call, so this shows that the verdict is written in both
    // directions.
    SetRule(kt::engine::kRuleStreetFailure, "S12M");
    EXPECT_EQ(Fail(lld.get()), KT_OK);
    EXPECT_EQ(steps_[1].rejected, 0);
}

// A rejected street: only FRP gives its postcodes (place level), FRX goes
// on as for a street that stays, every other country gives nothing.
TEST_F(StreetRulesTest, RejectedStreetPartialsByCountry) {
    const struct {
        uint32_t country;
        std::vector<PartialCall> expected;
    } cases[] = {
        {kt::engine::kCountryFrp, {{0x40, kPostcodePos}, {0x40, kSecondPostcodePos}}},
        {kt::engine::kCountryGbr, {}},
        {kt::engine::kCountryDeu, {}},
        {kt::engine::kCountryUsa, {}},
        {kt::engine::kCountryFrx, {{kCandidateBits, kStepPos}, {0x1, kPremiseBeforePos}, {0x8, kStreetParentPos}}},
    };
    SetRule(kt::engine::kRuleStreetFailure, "S11M");
    auto lld = Candidate();
    for (const auto &c : cases) {
        TakePartials();
        instance_->settings.country = c.country;
        EXPECT_EQ(Fail(lld.get()), KT_OK);
        // The mark is the same for each country; what differs is the partial candidates.
        EXPECT_EQ(steps_[1].rejected, 1);
        const std::vector<PartialCall> held = TakePartials();
        EXPECT_EQ(held, Recorded(c.expected)) << "country " << c.country << ": " << Describe(held);
    }
}

// The step's own position: given when it is no leaf (unless kept), else
// only with partial coverage; then the premise and street levels before it.
TEST_F(StreetRulesTest, StreetThatStaysGivesItsPositionAndEarlierLevels) {
    const std::vector<PartialCall> earlier = {{0x1, kPremiseBeforePos}, {0x8, kStreetParentPos}};
    // The step's position is expected when the street is no leaf and keepNonLeaf is 0, or when the
    // coverage bit 0x100000 is set. Row four is no leaf but kept, so it gives nothing for the
    // step; row five adds the bit and gives it again. Australia leaves out the earlier levels in
    // both of its rows.
    const struct {
        uint32_t country;
        bool leaf;
        uint32_t keepNonLeaf;
        uint32_t coverage;
        bool stepGiven;
        bool earlierGiven;
    } cases[] = {
        {kt::engine::kCountryGbr, false, 0, 0, true, true},
        {kt::engine::kCountryGbr, true, 0, 0, false, true},
        {kt::engine::kCountryGbr, true, 0, 0x100000, true, true},
        {kt::engine::kCountryGbr, false, 1, 0, false, true},
        {kt::engine::kCountryGbr, false, 1, 0x100000, true, true},
        {kt::engine::kCountryUsa, false, 0, 0, true, true},
        {kt::engine::kCountryAus, true, 0, 0x100000, true, false},
        {kt::engine::kCountryAus, true, 0, 0, false, false},
    };
    for (const auto &c : cases) {
        TakePartials();
        instance_->settings.country = c.country;
        instance_->settings.flagWord = c.coverage;
        auto lld = Candidate(c.leaf);
        EXPECT_EQ(Fail(lld.get(), c.keepNonLeaf), KT_OK);
        std::vector<PartialCall> expected;
        if (c.stepGiven) expected.push_back({kCandidateBits, kStepPos});
        if (c.earlierGiven) expected.insert(expected.end(), earlier.begin(), earlier.end());
        const std::vector<PartialCall> held = TakePartials();
        EXPECT_EQ(held, Recorded(expected)) << "country " << c.country << " leaf " << c.leaf << " keep "
                                            << c.keepNonLeaf << " coverage " << c.coverage << ": " << Describe(held);
    }
}

TEST_F(StreetRulesTest, FrenchStreetGivesEarlierPlaceOnlyWhenInputMapsToIt) {
    instance_->settings.country = kt::engine::kCountryFrx;
    auto lld = Candidate();
    // The same array is passed twice, first with a count of 1 and then of 2, so the place entry is
    // the one difference between the calls. Its level 2 is that of the candidate's place.
    // keepNonLeaf is 1 in both, which keeps the step's own position out of the lists.
    MapEntry map[2]{};
    map[0].objectCode = KT_OBJ_STREET;
    map[1].objectCode = KT_OBJ_PLACE;
    map[1].level = 2;
    EXPECT_EQ(Fail(lld.get(), 1, map, 1), KT_OK);
    std::vector<PartialCall> held = TakePartials();
    EXPECT_EQ(held, Recorded({{0x1, kPremiseBeforePos}, {0x8, kStreetParentPos}})) << Describe(held);
    EXPECT_EQ(Fail(lld.get(), 1, map, 2), KT_OK);
    held = TakePartials();
    EXPECT_EQ(held, Recorded({{0x1, kPremiseBeforePos}, {0x8, kStreetParentPos}, {0x40, kPlacePos}}))
        << Describe(held);
}

// StreetExact: evaluated only when asked and not yet held; once held,
// neither it nor the permutation is made again.
TEST_F(StreetRulesTest, StreetExactLatchesAndStopsPermutations) {
    // The last two rows use a rule whose result would contradict the expected latch: S11M would
    // hold but is not asked for, so the latch stays 0, and S12M would fail but the latch is
    // already 1. An evaluation in either row would show in the trace.
    const struct {
        const char *exactRule;
        uint32_t heldBefore;
        uint32_t evaluateExact;
        uint32_t heldAfter;
        size_t permutations;
        bool traced;
    } cases[] = {
        {"S12M", 0, 1, 0, 1, true},   // evaluated, fails: permutation made
        {"S11M", 0, 1, 1, 0, true},   // evaluated, holds: no permutation
        {"S11M", 0, 0, 0, 1, false},  // not asked: permutation made
        {"S12M", 1, 1, 1, 0, false},  // already held: nothing again
    };
    RemoteLogBuffer log{};
    instance_->log = &log;
    gdwTracing = 0x2;
    PreparePermutations("S11M:S11,");
    auto lld = Candidate();
    for (const auto &c : cases) {
        (void)KTListReset(instance_->settings.streetPermutations);
        // The counter is kept apart from the list, so both are emptied for each case.
        instance_->settings.streetPermCount = 0;
        log.sText[0] = '\0';
        SetRule(kt::engine::kRuleStreetExact, c.exactRule);
        instance_->search.streetExactHeld = c.heldBefore;
        EXPECT_EQ(Check(lld.get(), 3, c.evaluateExact), KT_OK);
        EXPECT_EQ(instance_->search.streetExactHeld, c.heldAfter) << c.exactRule;
        EXPECT_EQ(Permutations().size(), c.permutations) << c.exactRule << " held " << c.heldBefore;
        EXPECT_EQ(instance_->settings.streetPermCount, c.permutations);
        EXPECT_EQ(std::string(log.sText).find("StreetExact=") != std::string::npos, c.traced) << log.sText;
    }
}

TEST_F(StreetRulesTest, RejectedStreetGetsNoExactOrPermutation) {
    PreparePermutations("S11M:S11,");
    // Replaces the failing rule from PreparePermutations with one that would hold. The latch
    // staying 0 then shows that a rejected street ends the check before StreetExact.
    SetRule(kt::engine::kRuleStreetExact, "S11M");
    SetRule(kt::engine::kRuleStreetFailure, "S11M");
    auto lld = Candidate();
    EXPECT_EQ(Check(lld.get()), KT_OK);
    EXPECT_EQ(instance_->search.streetExactHeld, 0u);
    EXPECT_TRUE(Permutations().empty());
}

TEST_F(StreetRulesTest, PermutationStrings) {
    // The text before the colon is the condition, the rest the elements. In the first row S11M
    // holds, S11 gives "HIGH", S12 gives "ST", the group after "%" gives "<1<" because its S11M
    // holds, and ">3" is the step. In the second row the group comes first and its S12M fails,
    // hence "<0<" ahead of "HIGH".
    const struct {
        const char *rule;
        const char *expected;  // null: nothing added
    } cases[] = {
        {"S11M:S11,S12,%S11M", "HIGHST<1<>3"},  // flag group ends the rule
        {"S11M:%S12M,S11,", "<0<HIGH>3"},
        {"S11M:S11,L11,S12,", "HIGHST>3"},      // absent element adds nothing
        {":S12,", "ST>3"},                       // an empty condition holds
        {"S11,S12,", nullptr},                   // no condition separator
        {"S12M:S11,", nullptr},                  // condition fails
    };
    auto lld = Candidate();
    for (const auto &c : cases) {
        PreparePermutations(c.rule);
        EXPECT_EQ(Check(lld.get()), KT_OK) << c.rule;
        const std::vector<std::string> texts = Permutations();
        if (c.expected == nullptr) {
            EXPECT_TRUE(texts.empty()) << c.rule;
            EXPECT_EQ(instance_->settings.streetPermCount, 0u);
        } else {
            EXPECT_EQ(texts, std::vector<std::string>{c.expected}) << c.rule;
            EXPECT_EQ(instance_->settings.streetPermCount, 1u);
        }
        // The list and storage have to go before the next PreparePermutations. The steps are
        // detached first because they belong to the fixture; they are attached again and the store
        // reopened for the next case.
        instance_->steps = {};
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_->steps.entries = steps_.data();
        instance_->steps.count = kStepCount;
        OpenStore();
    }
}

TEST_F(StreetRulesTest, EqualStreetsDifferOnlyAfterTheIndex) {
    PreparePermutations("S11M:S11,S12,%S11M");
    auto first = Candidate();
    auto second = Candidate(true);
    EXPECT_EQ(Check(first.get(), 3), KT_OK);
    EXPECT_EQ(Check(second.get(), 1), KT_OK);
    // Both streets give "HIGHST<1<", and the leaf flag of the second does not show in the text, so
    // the step index alone keeps them apart. Step 3 was added first, yet ">1" comes first: the
    // list is kept in sorted order.
    EXPECT_EQ(Permutations(), (std::vector<std::string>{"HIGHST<1<>1", "HIGHST<1<>3"}));
    EXPECT_EQ(instance_->settings.streetPermCount, 2u);
}

TEST_F(StreetRulesTest, AustraliaMakesPermutationsOnlyAtStagesZeroAndFour) {
    PreparePermutations("S11M:S11,");
    instance_->settings.country = kt::engine::kCountryAus;
    auto lld = Candidate();
    const struct {
        uint32_t stage;
        size_t permutations;
    } cases[] = {{0, 1}, {2, 0}, {4, 1}};
    // The list is emptied before each stage, so its size counts that stage alone. streetPermCount
    // is not reset here and therefore not compared.
    for (const auto &c : cases) {
        (void)KTListReset(instance_->settings.streetPermutations);
        instance_->search.stage = c.stage;
        EXPECT_EQ(Check(lld.get()), KT_OK);
        EXPECT_EQ(Permutations().size(), c.permutations) << "stage " << c.stage;
    }
}

TEST_F(StreetRulesTest, StorageGrowsPastItsFirstSize) {
    PreparePermutations("S11M:S11,S11,S11,S11,S11,S11,");
    // Six times 95 characters make 570, and ">3" brings the text to 572. That is more than the
    // first size holds, while one growth step is enough, so the capacity is expected to double
    // exactly once.
    const std::string name(95, 'A');
    auto lld = Candidate(false, name);
    EXPECT_EQ(Check(lld.get()), KT_OK);
    std::string expected;
    for (int k = 0; k < 6; ++k) expected += name;
    expected += ">3";
    EXPECT_EQ(Permutations(), std::vector<std::string>{expected});
    EXPECT_EQ(instance_->settings.streetPermCapacity, 2 * kt::engine::kStreetPermGrowth);
    EXPECT_EQ(std::string(instance_->settings.streetPermStorage), expected);
}

TEST_F(StreetRulesTest, StorageThatCannotGrowFailsAndAddsNothing) {
    PreparePermutations("S11M:S11,S11,S11,S11,S11,S11,");
    auto lld = Candidate(false, std::string(95, 'A'));
    // The partial candidates' room and the store's reading are in place
    // before the limit, so only the permutation storage needs memory.
    ASSERT_EQ(Fail(lld.get()), KT_OK);
    // Empties the counts so that the Check below can fill the same room again without asking for
    // memory.
    TakePartials();
    const MemUsage base = kt::test::Usage();
    // With the limit equal to the present use, the first request for more heap fails. The old
    // limit is restored right after the call, so that it covers nothing but Check.
    kt::test::SetHeapLimit(base.qwHeapBytes);
    const StatusCode status = Check(lld.get());
    kt::test::SetHeapLimit(base.qwLimit);
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    const char *newest = LowErrorLogGet(0, 0);
    ASSERT_NE(newest, nullptr);
    EXPECT_NE(std::string(newest).find("VOV: Extending street permutation storage"), std::string::npos) << newest;
    // A failed growth must leave no trace: no entry in the list, counter and capacity as before,
    // and the same number of heap allocations as before the call, so nothing is leaked.
    EXPECT_TRUE(Permutations().empty());
    EXPECT_EQ(instance_->settings.streetPermCount, 0u);
    EXPECT_EQ(instance_->settings.streetPermCapacity, kt::engine::kStreetPermGrowth);
    EXPECT_EQ(kt::test::Usage().qwHeapAllocs, base.qwHeapAllocs);
}

}  // namespace engine_street_rules_test
