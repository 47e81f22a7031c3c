// The premise stack of a street candidate: which input text enters it, in
// which order, cleaned how, the country rules (textual premises, French
// suffix forms, the Dutch number pair, places before the street), the digit
// flag, growth and the failure to grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kt_lld.h"
#include "kt_memory.h"
#include "support/engine/engine_tokens.h"
#include "support/datasets/engine_word_list.h"
#include "support/kernel_fixture.h"
#include "support/plain_memory_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_premise_stack.h"
#include "verify/engine/settings/engine_script.h"
#include "verify/engine/scoring/engine_step_match.h"

namespace engine_premise_stack_test {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::test::EngineTokenSpec;
using kt::test::MakeResourceWordList;
using kt::test::WordListOrder;

// Token patterns.
constexpr uint64_t kPremise = 1u << KT_OBJ_PREMISE;
// One bit per object code, so a token's pattern can hold several. A token such as "12 HIGH ST"
// carries the premise and the street bit because it contains both.
constexpr uint64_t kOrganisation = 1u << KT_OBJ_ORGANISATION;
constexpr uint64_t kStreet = 1u << KT_OBJ_STREET;
constexpr uint64_t kPostcode = 1u << KT_OBJ_POSTCODE;
constexpr uint64_t kPlace = 1u << KT_OBJ_PLACE;

// The first and last offsets are both inclusive and count from 0: in "12 HIGH ST" the street runs
// from 3 to 9, which leaves "12" unused.
MapEntry Mapped(uint32_t token, int32_t first, int32_t last, uint32_t objectCode) {
    MapEntry entry{};
    entry.token = token;
    entry.first = first;
    entry.last = last;
    entry.objectCode = objectCode;
    return entry;
}

// An instance that takes textual premises, with care-of prefixes and French
// premise suffix forms, and one step match whose map the test gives.
class PremiseStackTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        instance = std::make_unique<EngineInstance>();
        instance->settings.country = kt::engine::kCountryGbr;
        // The default lets textual premises in; the table test sets this value anew for each case.
        instance->settings.numericPremise = 1;
        instance->words.careOfPrefixes = MakeResourceWordList({"C/O", "CARE OF"}, WordListOrder::Sorted);
        instance->words.premSuffixPost = MakeResourceWordList({"BIS", "TER"}, WordListOrder::Sorted);
        // The step match is a member of the fixture and not memory of the instance, which is why
        // TearDown has to detach it.
        instance->steps.entries = &step_;
        instance->steps.count = 1;
    }
    void TearDown() override {
        // Takes the borrowed step match away before the instance is released, so that the release
        // does not meet an array it does not own.
        instance->steps = {};
        kt::engine::ReleaseEngineInstance(instance.get());
        instance.reset();
        KernelTest::TearDown();
    }

    // The step match points into map_, so the copy is made first and the pointer taken afterwards;
    // it holds until the next call. A failed assertion leaves this helper but not the calling
    // test.
    void SetInput(const std::vector<EngineTokenSpec> &tokens, const std::vector<MapEntry> &map) {
        ASSERT_EQ(kt::test::SetEngineTokens(instance.get(), tokens), 0);
        map_ = map;
        step_.map = map_.data();
        step_.mapCount = static_cast<uint32_t>(map_.size());
    }

    kt::engine::PremiseStack &Stack() { return instance->scan.premises; }

    // The stack as "text" entries joined by ","; after-street entries start with "+".
    std::string Entries() {
        std::string out;
        for (uint32_t i = 0; i < Stack().count; ++i) {
            if (i > 0) out += ",";
            if (Stack().entries[i].afterStreet != 0) out += "+";
            out += Stack().entries[i].text;
        }
        return out;
    }

    std::unique_ptr<EngineInstance> instance;

private:
    kt::engine::StepMatch step_{};
    std::vector<MapEntry> map_;
};

struct StackCase {
    const char *name;
    uint32_t country;
    // With 0 the Australian case drops ROSE COTTAGE and keeps 12; with 1 both enter.
    uint32_t numericPremise;
    // With 1, a place that lies before the street may enter the stack although it is mapped,
    // unless the next setting is on. After the street it stays out.
    uint32_t orgBeforeStreet;
    // With 1 this outweighs the setting above: the mapped ROSE COTTAGE before the street remains a
    // place and the stack is empty.
    uint32_t placeBeforeStreet;
    std::vector<EngineTokenSpec> tokens;
    // The spans already in use. What they leave of the tokens is the raw material of the stack,
    // and the street span also decides which side an entry is on.
    std::vector<MapEntry> map;
    // Written in the form Entries gives, so "12,+FLAT 3" means 12 before the street and FLAT 3
    // after it. An empty string means an empty stack.
    const char *expected;
};

TEST_F(PremiseStackTest, EntriesFollowTheUnusedInputAndTheCountryRules) {
    using namespace kt::engine;
    // Two cases traced: in "KERKSTRAAT 12 HS 3" the span 0 to 9 is the street, the rest enters as
    // "12 HS 3", and the Dutch rule adds "12 3" from the numbers around the letters. In "12 BIS
    // RUE X" the span 7 to 11 leaves "12 BIS RUE" minus the street word, that is "12 BIS", which
    // the French rule cuts to "12" and the British case keeps whole.
    const StackCase cases[] = {
        {"AUS certified drops the textual premise", kCountryAus, 0, 0, 0,
         {{.search = "ROSE COTTAGE", .batchBits = kPremise | kOrganisation},
          {.search = "12 HIGH ST", .batchBits = kPremise | kStreet}},
         {Mapped(1, 3, 9, KT_OBJ_STREET)},
         "12"},
        {"textual premises are kept elsewhere", kCountryAus, 1, 0, 0,
         {{.search = "ROSE COTTAGE", .batchBits = kPremise | kOrganisation},
          {.search = "12 HIGH ST", .batchBits = kPremise | kStreet}},
         {Mapped(1, 3, 9, KT_OBJ_STREET)},
         "ROSE COTTAGE,12"},
        {"a textual premise moves before the numbers of its side", kCountryGbr, 1, 0, 0,
         {{.search = "12", .batchBits = kPremise},
          {.search = "ROSE COTTAGE", .batchBits = kPremise | kOrganisation},
          {.search = "HIGH ST", .batchBits = kStreet}},
         {Mapped(2, 0, 6, KT_OBJ_STREET)},
         "ROSE COTTAGE,12"},
        {"a textual premise stays on its side of the street", kCountryGbr, 1, 0, 0,
         {{.search = "12", .batchBits = kPremise},
          {.search = "HIGH ST", .batchBits = kStreet},
          {.search = "ROSE COTTAGE", .batchBits = kPremise | kOrganisation}},
         {Mapped(1, 0, 6, KT_OBJ_STREET)},
         "12,+ROSE COTTAGE"},
        {"care-of prefix and leading zeros go from a premise", kCountryGbr, 1, 0, 0,
         {{.search = "C/O 007", .batchBits = kPremise}, {.search = "HIGH ST", .batchBits = kStreet}},
         {Mapped(1, 0, 6, KT_OBJ_STREET)},
         "7"},
        {"an organisation keeps its care-of prefix", kCountryGbr, 1, 0, 0,
         {{.search = "C/O 007", .batchBits = kOrganisation}, {.search = "HIGH ST", .batchBits = kStreet}},
         {Mapped(1, 0, 6, KT_OBJ_STREET)},
         "C/O 007"},
        {"FRX number before a suffix form", kCountryFrx, 1, 0, 0,
         {{.search = "12 BIS RUE X", .batchBits = kPremise | kStreet}},
         {Mapped(0, 7, 11, KT_OBJ_STREET)},
         "12"},
        {"FRX number before a letter ending the text", kCountryFrx, 1, 0, 0,
         {{.search = "RUE X 12 B", .batchBits = kPremise | kStreet}},
         {Mapped(0, 0, 4, KT_OBJ_STREET)},
         "+12"},
        {"FRX letter that does not end the text stays", kCountryFrx, 1, 0, 0,
         {{.search = "12 B RUE X", .batchBits = kPremise | kStreet}},
         {Mapped(0, 5, 9, KT_OBJ_STREET)},
         "12 B"},
        {"suffix forms are cut only for FRX", kCountryGbr, 1, 0, 0,
         {{.search = "12 BIS RUE X", .batchBits = kPremise | kStreet}},
         {Mapped(0, 7, 11, KT_OBJ_STREET)},
         "12 BIS"},
        {"NLD number, letter, number after the street", kCountryNld, 1, 0, 0,
         {{.search = "KERKSTRAAT 12 HS 3", .batchBits = kPremise | kStreet}},
         {Mapped(0, 0, 9, KT_OBJ_STREET)},
         "+12 HS 3,+12 3"},
        {"NLD pair completed before a further number", kCountryNld, 1, 0, 0,
         {{.search = "KERKSTRAAT 12 HS 3 4", .batchBits = kPremise | kStreet}},
         {Mapped(0, 0, 9, KT_OBJ_STREET)},
         "+12 HS 3 4,+12 3"},
        {"NLD pair read across entries", kCountryNld, 1, 0, 0,
         {{.search = "KERKSTRAAT", .batchBits = kStreet},
          {.search = "12 HS", .batchBits = kPremise},
          {.search = "3", .batchBits = kPremise}},
         {Mapped(0, 0, 9, KT_OBJ_STREET)},
         "+12 HS,+3,+12 3"},
        {"NLD pair not made before the street", kCountryNld, 1, 0, 0,
         {{.search = "12 HS 3 KERKSTRAAT", .batchBits = kPremise | kStreet}},
         {Mapped(0, 8, 17, KT_OBJ_STREET)},
         "12 HS 3"},
        {"NLD number without a letter gives no pair", kCountryNld, 1, 0, 0,
         {{.search = "KERKSTRAAT 12 3", .batchBits = kPremise | kStreet}},
         {Mapped(0, 0, 9, KT_OBJ_STREET)},
         "+12 3"},
        {"place before the street, organisation first", kCountryGbr, 1, 1, 0,
         {{.search = "ROSE COTTAGE", .batchBits = kOrganisation | kPlace},
          {.search = "HIGH ST", .batchBits = kStreet}},
         {Mapped(0, 0, 11, KT_OBJ_PLACE), Mapped(1, 0, 6, KT_OBJ_STREET)},
         "ROSE COTTAGE"},
        {"place before the street where places come first", kCountryGbr, 1, 1, 1,
         {{.search = "ROSE COTTAGE", .batchBits = kOrganisation | kPlace},
          {.search = "HIGH ST", .batchBits = kStreet}},
         {Mapped(0, 0, 11, KT_OBJ_PLACE), Mapped(1, 0, 6, KT_OBJ_STREET)},
         ""},
        {"place after the street stays mapped", kCountryGbr, 1, 1, 0,
         {{.search = "HIGH ST", .batchBits = kStreet},
          {.search = "ROSE COTTAGE", .batchBits = kOrganisation | kPlace}},
         {Mapped(0, 0, 6, KT_OBJ_STREET), Mapped(1, 0, 11, KT_OBJ_PLACE)},
         ""},
        {"a mapped place beside unmapped text enters", kCountryGbr, 1, 0, 0,
         {{.search = "HIGH ST", .batchBits = kStreet},
          {.search = "12 KENSINGTON", .batchBits = kPremise | kPlace}},
         {Mapped(0, 0, 6, KT_OBJ_STREET), Mapped(1, 3, 12, KT_OBJ_PLACE)},
         "+KENSINGTON,+12"},
        {"text after the street in the same token", kCountryGbr, 1, 0, 0,
         {{.search = "12 HIGH ST FLAT 3", .batchBits = kPremise | kStreet}},
         {Mapped(0, 3, 9, KT_OBJ_STREET)},
         "12,+FLAT 3"},
        {"a token without premise elements gives nothing", kCountryGbr, 1, 0, 0,
         {{.search = "SW1A 1AA", .batchBits = kPostcode}, {.search = "HIGH ST", .batchBits = kStreet}},
         {Mapped(1, 0, 6, KT_OBJ_STREET)},
         ""},
        {"a token given a place group is passed over", kCountryGbr, 1, 0, 0,
         {{.search = "12", .batchBits = kPremise, .placeFlags = kt::engine::kPlaceLookupE},
          {.search = "HIGH ST", .batchBits = kStreet}},
         {Mapped(1, 0, 6, KT_OBJ_STREET)},
         ""},
        {"spans without letters or digits are dropped", kCountryGbr, 1, 0, 0,
         {{.search = "HIGH ST, 12", .batchBits = kPremise | kStreet}},
         {Mapped(0, 0, 6, KT_OBJ_STREET), Mapped(0, 9, 10, KT_OBJ_PREMISE)},
         ""},
    };
    for (const StackCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the stack is the caller's task. Only the count is reset, so the room gained in
        // one case serves the next.
        Stack().count = 0;
        instance->settings.country = c.country;
        instance->settings.numericPremise = c.numericPremise;
        instance->settings.orgBeforeStreet = c.orgBeforeStreet;
        instance->settings.placeBeforeStreet = c.placeBeforeStreet;
        SetInput(c.tokens, c.map);
        ASSERT_EQ(kt::engine::BuildPremiseStack(instance.get(), 0), 0);
        EXPECT_EQ(Entries(), c.expected);
    }
}

TEST_F(PremiseStackTest, EntriesCarryTheirTokensPatternAndTextualMark) {
    SetInput({{.search = "ROSE COTTAGE", .batchBits = kOrganisation}, {.search = "12 HIGH ST", .batchBits = kPremise | kStreet}},
             {Mapped(1, 3, 9, KT_OBJ_STREET)});
    ASSERT_EQ(kt::engine::BuildPremiseStack(instance.get(), 0), 0);
    ASSERT_EQ(Stack().count, 2u);
    // An entry takes the whole pattern of its token: 12 carries the street bit too, although the
    // street part itself did not enter.
    EXPECT_EQ(Stack().entries[0].pattern, kOrganisation);
    EXPECT_EQ(Stack().entries[0].textual, 1u);
    EXPECT_EQ(Stack().entries[1].pattern, kPremise | kStreet);
    EXPECT_EQ(Stack().entries[1].textual, 0u);
}

TEST_F(PremiseStackTest, DigitFlagFollowsTheEntries) {
    struct Case {
        const char *text;
        uint32_t hasDigit;
    };
    const Case cases[] = {{"ROSE COTTAGE", 0}, {"FLAT 3", 1}, {"", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Stack().count = 0;
        // The flag starts with the opposite of the expected value, so the call has to write it.
        // This matters most for the empty text, where no entry is added and a flag left at 1 would
        // go unnoticed otherwise.
        Stack().hasDigit = 1 - c.hasDigit;
        SetInput({{.search = c.text, .batchBits = kPremise}, {.search = "HIGH ST", .batchBits = kStreet}},
                 {Mapped(1, 0, 6, KT_OBJ_STREET)});
        ASSERT_EQ(kt::engine::BuildPremiseStack(instance.get(), 0), 0);
        EXPECT_EQ(Stack().hasDigit, c.hasDigit);
    }
}

// The token descriptions hold pointers into texts, so the caller must keep that vector alive and
// unchanged while it uses them.
std::vector<EngineTokenSpec> NumberedPremises(uint32_t count, std::vector<std::string> *texts) {
    texts->clear();
    // All strings are made before the first pointer is taken. Growing the vector later would move
    // short strings and leave earlier pointers dangling.
    for (uint32_t i = 1; i <= count; ++i) texts->push_back(std::to_string(i));
    std::vector<EngineTokenSpec> tokens;
    for (const std::string &text : *texts) tokens.push_back({.search = text.c_str(), .batchBits = kPremise});
    return tokens;
}

TEST_F(PremiseStackTest, StackGrowsByTenAndKeepsItsRoom) {
    std::vector<std::string> texts;
    // Eleven entries are one more than the first room of 10 holds, so the stack grows once, to 20.
    SetInput(NumberedPremises(11, &texts), {});
    ASSERT_EQ(kt::engine::BuildPremiseStack(instance.get(), 0), 0);
    ASSERT_EQ(Stack().count, 11u);
    EXPECT_EQ(Stack().capacity, 20u);
    for (uint32_t i = 0; i < 11; ++i) EXPECT_STREQ(Stack().entries[i].text, texts[i].c_str());

    // Emptied by the caller, the stack fills again in its old room.
    const kt::engine::PremiseStackEntry *room = Stack().entries;
    Stack().count = 0;
    ASSERT_EQ(kt::engine::BuildPremiseStack(instance.get(), 0), 0);
    EXPECT_EQ(Stack().count, 11u);
    // The same address shows that nothing was allocated anew: the 11 entries fit the 20 places
    // already there.
    EXPECT_EQ(Stack().entries, room);
}

TEST_F(PremiseStackTest, StepIndexPastTheStepMatchesAddsNothing) {
    SetInput({{.search = "12", .batchBits = kPremise}}, {});
    // There is one step match, at index 0, so index 1 is the first one out of range. That is no
    // error: the call succeeds and the stack stays empty.
    EXPECT_EQ(kt::engine::BuildPremiseStack(instance.get(), 1), 0);
    EXPECT_EQ(Stack().count, 0u);
}

// Every growth of the stack is made to fail in turn: the call reports
// -1001, keeps the entries it added, and holds no memory beyond its room.
using PremiseStackMemory = kt::test::PlainAllocatorTest<PremiseStackTest>;

TEST_F(PremiseStackMemory, FailedGrowthKeepsWhatWasAddedAndLeaksNothing) {
    std::vector<std::string> texts;
    // Twelve entries need two allocations, the first room and one growth, so there are two places
    // where the call can fail.
    SetInput(NumberedPremises(12, &texts), {});
    std::vector<uint32_t> keptCounts;
    // Each round allows 64 bytes more than the last. The loop has no condition of its own: it ends
    // at the first success, or when an assertion fails.
    for (uint64_t extra = 0;; extra += 64) {
        // Each round must begin without any room, otherwise memory kept from the round before
        // would let the call pass with a smaller allowance. The usage is measured after this.
        KTFreeFixed(Stack().entries);
        Stack() = {};
        MemUsage before{};
        KTMemUsage(&before);
        // The limit is the present use plus the allowance, so just the memory the call asks for
        // counts against it.
        gdwMaxMemBytes = before.qwHeapBytes + extra;
        const StatusCode status = kt::engine::BuildPremiseStack(instance.get(), 0);
        // The limit is lifted directly after the call, before the checks and the next round need
        // memory themselves.
        gdwMaxMemBytes = 0xFFFFFFFFu;
        if (status == 0) {
            EXPECT_EQ(Stack().count, 12u);
            break;
        }
        ASSERT_EQ(status, -1001) << extra;
        // Stops the sweep at 65536 bytes if the call never succeeds, so a fault shows as a failure
        // and not as an endless loop.
        ASSERT_LT(extra, 1u << 16);
        const uint32_t kept = Stack().count;
        // Entries are lost only at a growth: 0 remain when the first room fails, and 10 when the
        // eleventh entry finds no room.
        EXPECT_TRUE(kept == 0 || kept == 10) << kept;
        // A failed growth leaves the old capacity, 0 or 10, which here equals the number of
        // entries kept.
        EXPECT_EQ(Stack().capacity, kept);
        for (uint32_t i = 0; i < kept; ++i) EXPECT_STREQ(Stack().entries[i].text, texts[i].c_str());
        // The digit flag has to fit the entries that are left, even after a failure: the numbers 1
        // to 10 set it, an empty stack does not.
        EXPECT_EQ(Stack().hasDigit, kept != 0 ? 1u : 0u);
        keptCounts.push_back(kept);
        KTFreeFixed(Stack().entries);
        Stack() = {};
        MemUsage after{};
        KTMemUsage(&after);
        // The first measurement was taken with no room held, so equal figures after freeing the
        // entries mean the failed call left nothing else behind.
        EXPECT_EQ(after.qwHeapBytes, before.qwHeapBytes) << extra;
    }
    // Both the first room and its growth failed at some limit.
    EXPECT_NE(std::find(keptCounts.begin(), keptCounts.end(), 0u), keptCounts.end());
    // This also checks the sweep itself: with steps too coarse it could pass from a failing first
    // room straight to success and never test a failing growth.
    EXPECT_NE(std::find(keptCounts.begin(), keptCounts.end(), 10u), keptCounts.end());
}

}  // namespace engine_premise_stack_test
