// Partial matching over a small written data set opened through the
// engine's store: recording candidate positions per level, the partial
// level of a match, the unique postcode below a position, the copies of
// the match blocks, and the level-by-level scoring of the candidates
// against a one-token input "HIGH ROAD" with rules compiled from their
// texts. Allocation failures return -1001 with nothing leaked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "kt_vrh_lld.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_rule_country.h"
#include "support/engine/engine_store_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "support/datasets/vrc_rules_country.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/engine_store.h"

namespace engine_partial_match_test {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;
using kt::engine::PartialMatchArray;
using kt::test::TreeWriter;

// Length of map_, and also passed to the engine as maxMapEntries. The two must agree, since the
// engine gets map_ as a bare pointer.
constexpr uint32_t kMapSize = 32;
// Bit of settings.flagWord under which a leaf position is recorded without being forced.
constexpr uint32_t kPartialCoverage = 0x100000;
// Bits of a match's genericInfo that name its partial level. At most one of them is left after
// AssessPartiality; bit 0x1 is not part of the group.
constexpr uint64_t kInfoPremise = 0x2, kInfoStreet = 0x4, kInfoPlace = 0x8;

// root
//   place LONDON (london_)
//     street HIGH ROAD (high_)
//       postcode AB1 (highCode_): premise 1 (one_): premise A
//     street HIGH ROAD (high2_)
//       postcode AB1: premise 3
//       postcode AB9: premise 5
//     street MILL LANE (mill_): premise 7 (seven_, a leaf)
//     street NULL LANE (nullLane_): a null object, then premise 9
//   place BATH (bath_)
//     street A: premise 2: postcode BA1
//     street B: postcode BA1
//     street HIGH ROAD (bathHigh_): premise 4
class PartialMatchTest : public kt::test::LimitedMemoryTest<uint64_t{64} << 20> {
protected:
    void SetUp() override {
        LimitedMemoryTest::SetUp();
        // A failing ASSERT inside a helper leaves only that helper. The wrapper is what stops
        // SetUp from going on with half the set-up done.
        ASSERT_NO_FATAL_FAILURE(rules_.Load());

        // The member starts as a copy of highCode_ and gets its own node here. The rest of the
        // tree must be added before the store is opened from it below.
        one_ = highCode_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
        one_.Child(KT_OBJ_PREMISE).Tag(0, {"A"});
        // The two streets called HIGH ROAD differ in their postcodes: the first has just AB1 below
        // it, this one AB1 and AB9. The postcode tests rest on that.
        high2_.Child(KT_OBJ_POSTCODE).Tag(0, {"AB1"}).Child(KT_OBJ_PREMISE).Tag(0, {"3"});
        high2_.Child(KT_OBJ_POSTCODE).Tag(0, {"AB9"}).Child(KT_OBJ_PREMISE).Tag(0, {"5"});
        // The null object must be added before the premise, because the recording looks at the
        // first child.
        nullLane_.Child(KT_OBJ_NULL);
        nullLane_.Child(KT_OBJ_PREMISE).Tag(0, {"9"});
        auto a = bath_.Child(KT_OBJ_STREET).Tag(0, {"A"});
        // BA1 lies two steps below this street but directly below the next one, which gives BATH
        // one postcode at two depths.
        a.Child(KT_OBJ_PREMISE).Tag(0, {"2"}).Child(KT_OBJ_POSTCODE).Tag(0, {"BA1"});
        bath_.Child(KT_OBJ_STREET).Tag(0, {"B"}).Child(KT_OBJ_POSTCODE).Tag(0, {"BA1"});
        bathHigh_ = bath_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "ROAD"});
        bathHigh_.Child(KT_OBJ_PREMISE).Tag(0, {"4"});
        ASSERT_NO_FATAL_FAILURE(kt::test::OpenWrittenEngineStore(instance.get(), dir_, tree_, dict_));
        using std::string_view_literals::operator""sv;
        // The sv suffix keeps the terminator inside the text, so the view has 8 characters. A
        // plain literal turned into a view would end before the NUL.
        ASSERT_NO_FATAL_FAILURE(kt::test::SetUpEngineStreetInput(
            instance.get(), tokens_.get(), &log_,
            {.maxMapEntries = kMapSize, .equivalences = "ROAD,RD\0"sv, .street = "HIGH ROAD"}));
        savedTracing_ = gdwTracing;
    }
    void TearDown() override {
        // Global, and changed by the test that reads the flow trace, so the value found in SetUp
        // is put back.
        gdwTracing = savedTracing_;
        kt::engine::DeleteTokenList(tokens_.get(), 1);
        instance->input.address = {};
        // The log buffer is a member of this fixture. The instance's pointer to it is dropped
        // before the instance is released.
        instance->log = nullptr;
        kt::engine::ReleaseEngineInstance(instance.get());
        instance.reset();
        // The rules go after the instance they were installed in, and before the base class ends
        // its memory accounting.
        rules_.Release();
        LimitedMemoryTest::TearDown();
    }

    void SetRule(uint32_t slot, const char *text) {
        // A null text leaves the slot without a rule, and the level that uses it is then not run.
        rules_.Install(instance.get(), slot, text, "rule");
    }
    PartialMatchArray &Array(uint32_t level) { return instance->scan.partial[level]; }
    std::vector<uint64_t> Held(uint32_t level) {
        // Copies the used part of the array; the capacity beyond count is left out.
        const PartialMatchArray &a = Array(level);
        return std::vector<uint64_t>(a.positions, a.positions + a.count);
    }
    void EmptyArrays() {
        // Sets the counts to 0 but keeps the allocated positions and their capacity for the next
        // case.
        for (uint32_t l = 0; l < kt::engine::kPartialLevels; ++l) Array(l).count = 0;
    }
    StatusCode Record(uint64_t bits, uint64_t position, uint32_t force = 0) {
        return kt::engine::AddToPartialMatchArray(instance.get(), bits, position, force);
    }
    StatusCode ScoreStreets(std::vector<uint64_t> positions, uint32_t *acceptable) {
        // Scores the given positions directly as the street level, without the recorded arrays and
        // without the choice of levels that ScorePartialMatches makes. The result goes to the
        // instance's best match, which is not reset here.
        uint32_t count = 0;
        return kt::engine::ScorePartialLevel(instance.get(), map_, &count, positions.data(), positions.size(),
                                             kt::engine::kRulePartialStreet, "Street", KT_OBJ_STREET, kInfoStreet,
                                             acceptable);
    }
    std::string Log() const { return log_.sText; }
    // The text of the first place tag of the LLD with one; "" when none.
    static std::string PlaceOf(const LLD *lld) {
        // A null LLD gives "" as well, so a best match without data can be passed in.
        for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            if (object->wObjectCode != KT_OBJ_PLACE) continue;
            for (uint32_t l = 0; l < object->wLevelCount; ++l)
                for (uint32_t t = 0; t < object->pptLevel[l]->wTagCount; ++t) {
                    const char *text = object->pptLevel[l]->ptTag[t].sTagData;
                    if (text != nullptr && text[0] != '\0') return text;
                }
        }
        return "";
    }
    MatchRecord &Best() { return instance->matches.best; }
    static std::string PostcodeOf(const LLD *lld) {
        char text[64] = {};
        // "" stands for not found.
        return FindInData(lld, KT_OBJ_POSTCODE, 0, 0, 0, text, sizeof text, 0) != 0 ? text : "";
    }

    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    kt::test::TempDir dir_;
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "ROAD"});
    TreeWriter::Node highCode_ = high_.Child(KT_OBJ_POSTCODE).Tag(0, {"AB1"});
    TreeWriter::Node one_ = highCode_;
    TreeWriter::Node high2_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "ROAD"});
    TreeWriter::Node mill_ = london_.Child(KT_OBJ_STREET).Tag(0, {"MILL", "LANE"});
    TreeWriter::Node seven_ = mill_.Child(KT_OBJ_PREMISE).Tag(0, {"7"});
    TreeWriter::Node nullLane_ = london_.Child(KT_OBJ_STREET).Tag(0, {"NULL", "LANE"});
    TreeWriter::Node bath_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"BATH"});
    TreeWriter::Node bathHigh_ = bath_;
    std::unique_ptr<kt::engine::EngineToken[]> tokens_{new kt::engine::EngineToken[1]()};
    MapEntry map_[kMapSize] = {};
    RemoteLogBuffer log_{};
    kt::test::EngineRuleCountry rules_;
    uint32_t savedTracing_ = 0;
};

// Which array a position goes to, and which positions never go to one.
TEST_F(PartialMatchTest, PositionsAreRecordedByLevelChildAndCoverage) {
    const struct {
        const char *name;
        uint32_t country;
        // The bits choose the array: 0x1 premise, 0x8 street, 0x40 place, and the first of these
        // in that order wins, so 0x1 | 0x8 goes to level 0. Bit 0x4 keeps the position out
        // altogether, and so does 0x20 except in France.
        uint64_t bits;
        uint64_t position;
        // Forcing lets a leaf in, as does the partial coverage flag. It does not help against the
        // blocking bits or a null first child, as the rows with both set show.
        uint32_t force;
        uint32_t coverage;
        int level;  // -1: nothing recorded
    } cases[] = {
        {"street with children", kt::engine::kCountryGbr, 0x8 | 0x40, high_.Position(), 0, 0, 1},
        {"premise first of the bits", kt::engine::kCountryGbr, 0x1 | 0x8, high_.Position(), 0, 0, 0},
        {"place", kt::engine::kCountryGbr, 0x40, london_.Position(), 0, 0, 2},
        {"no level bit", kt::engine::kCountryGbr, 0x10, high_.Position(), 1, 0, -1},
        {"organisation", kt::engine::kCountryGbr, 0x4 | 0x8, high_.Position(), 1, kPartialCoverage, -1},
        {"PO box", kt::engine::kCountryGbr, 0x20 | 0x8, high_.Position(), 1, kPartialCoverage, -1},
        {"PO box in France", kt::engine::kCountryFrx, 0x20 | 0x8, high_.Position(), 0, 0, 1},
        {"leaf", kt::engine::kCountryGbr, 0x1, seven_.Position(), 0, 0, -1},
        {"leaf, forced", kt::engine::kCountryGbr, 0x1, seven_.Position(), 1, 0, 0},
        {"leaf, partial coverage", kt::engine::kCountryGbr, 0x1, seven_.Position(), 0, kPartialCoverage, 0},
        {"null first child, forced", kt::engine::kCountryGbr, 0x8, nullLane_.Position(), 1, kPartialCoverage, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EmptyArrays();
        instance->settings.country = c.country;
        instance->settings.flagWord = c.coverage;
        ASSERT_EQ(Record(c.bits, c.position, c.force), KT_OK);
        // All levels are compared, so a position put into a wrong array, or into two, is noticed
        // as well.
        for (uint32_t level = 0; level < kt::engine::kPartialLevels; ++level) {
            const std::vector<uint64_t> expected =
                static_cast<int>(level) == c.level ? std::vector<uint64_t>{c.position} : std::vector<uint64_t>{};
            EXPECT_EQ(Held(level), expected) << "level " << level;
        }
    }
}

TEST_F(PartialMatchTest, ArrayKeepsDescendingOrderWithoutDuplicates) {
    // Seven calls leave four positions: high2_ and high_ come twice, and nullLane_ is refused for
    // its null first child. The bits 0x8 send bath_ to the street array although it is a place.
    for (uint64_t position : {high2_.Position(), high_.Position(), nullLane_.Position(), mill_.Position(),
                              high2_.Position(), bath_.Position(), high_.Position()}) {
        ASSERT_EQ(Record(0x8, position), KT_OK);
    }
    EXPECT_EQ(Held(kt::engine::kPartialStreet),
              (std::vector<uint64_t>{bath_.Position(), mill_.Position(), high2_.Position(), high_.Position()}));
    // Four positions fit the first growth step, so the array was enlarged once.
    EXPECT_EQ(Array(kt::engine::kPartialStreet).capacity, kt::engine::kPartialArrayGrowth);
}

TEST_F(PartialMatchTest, ArrayThatCannotGrowFailsAndLeaksNothing) {
    // This lookup makes the store load what it needs for the position. Without it, that memory
    // would be missing from the base figure, and the limit could strike there instead of in the
    // array's growth.
    uint32_t nullChild = 0, noChild = 0;  // the store's own reading first
    ASSERT_EQ(kt::engine::FindNullChild(instance->sources.store, high_.Position(), &nullChild, &noChild), KT_OK);
    const MemUsage base = kt::test::Usage();
    // A limit equal to the present usage makes the next heap allocation fail.
    kt::test::SetHeapLimit(base.qwHeapBytes);
    const StatusCode status = Record(0x8, high_.Position());
    // The limit is put back before the checks.
    kt::test::SetHeapLimit(base.qwLimit);
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_NE(std::string(LowErrorLogGet(0, 0)).find("VOV: Failed to resize partial match array"), std::string::npos);
    EXPECT_EQ(Array(kt::engine::kPartialStreet).count, 0u);
    EXPECT_EQ(kt::test::Usage().qwHeapBytes, base.qwHeapBytes);
    // The same call succeeds afterwards, so the failure left the array in a usable state.
    ASSERT_EQ(Record(0x8, high_.Position()), KT_OK);
    EXPECT_EQ(Held(kt::engine::kPartialStreet), std::vector<uint64_t>{high_.Position()});
}

TEST_F(PartialMatchTest, PartialLevelOfAMatch) {
    const OLT unresolved[] = {{KT_OBJ_PREMISE, 0, 0}};
    struct Case {
        const char *name;
        // Bit 0x1 marks a partial match. With 0x2 also set the match is treated as not partial
        // here and gets no level.
        uint64_t matchFlags;
        // For example, 1 << KT_OBJ_STREET adds a street with the text "X". The loop below looks at
        // codes 0 to 7, so a higher bit would be ignored.
        uint32_t objects;       // bit n: an object of ObjectCode n with a text
        bool emptyPremise;      // a premise whose tag has no text
        bool unresolvedPremise;
        // A range item counts as a premise if it has a text. Without one the level falls to the
        // street, just as for a premise whose tag is empty.
        int rangeItem;          // -1 none, 0 a premise range item without text, 1 with one
        uint64_t expected;
    };
    const uint32_t premise = 1u << KT_OBJ_PREMISE, street = 1u << KT_OBJ_STREET, place = 1u << KT_OBJ_PLACE;
    const Case cases[] = {
        {"not partial", 0x0, premise | street, false, false, -1, 0},
        {"partly reduced", 0x3, premise | street, false, false, -1, 0},
        {"premise", 0x1, premise | street | place, false, false, -1, kInfoPremise},
        {"organisation", 0x1, (1u << KT_OBJ_ORGANISATION) | street, false, false, -1, kInfoPremise},
        {"street", 0x1, street | place, false, false, -1, kInfoStreet},
        {"place", 0x1, place, false, false, -1, kInfoPlace},
        {"PO box", 0x1, (1u << KT_OBJ_POBOX) | premise, false, false, -1, 0},
        {"premise without text", 0x1, street, true, false, -1, kInfoStreet},
        {"premise tag unresolved", 0x1, premise | street, false, true, -1, kInfoStreet},
        {"range item with text", 0x1, street, false, false, 1, kInfoPremise},
        {"range item without text", 0x1, street, false, false, 0, kInfoStreet},
    };
    // The array is local and const while the setting is a plain pointer, hence the cast. The
    // setting is cleared at the end of the test because the array ends with it.
    instance->settings.unresolvedRangeTags = const_cast<OLT *>(unresolved);
    instance->settings.itemCount = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder b("TEST");
        // Objects are added in the order of their codes, with positions from 100 up that differ
        // from object to object.
        for (uint32_t code = 0; code < 8; ++code) {
            if ((c.objects & (1u << code)) != 0) b.Object(code).Level(0, 100 + code).Tag(0, "X");
        }
        if (c.emptyPremise) b.Object(KT_OBJ_PREMISE).Level(0, 90).Tag(0, "");
        if (c.rangeItem >= 0) {
            auto item = b.Object(KT_OBJ_RANGE).Level(0, 95).Range().Item().Element(KT_OBJ_PREMISE, 0).Numeric(2);
            if (c.rangeItem == 1) item.Tag(0, "2");
        }
        kt::test::LLDPtr lld = b.Build();
        // The list stays set for all the cases; this count decides whether the engine looks at it.
        // With 1 the premise is passed over and the street becomes the level.
        instance->search.unresolvedRangeTagCount = c.unresolvedPremise ? 1 : 0;
        MatchRecord match{};
        match.matchFlags = c.matchFlags;
        // Starts with the three level bits set, 0xF in total, so the test sees bits being cleared
        // and not just one being set. A street match ends at 0x1 | 0x4 = 0x5.
        match.genericInfo = 0x1 | kInfoPremise | kInfoStreet | kInfoPlace;
        match.lld = lld.get();
        kt::engine::AssessPartiality(instance.get(), &match);
        EXPECT_EQ(match.genericInfo, 0x1 | c.expected);
    }
    instance->settings.unresolvedRangeTags = nullptr;
    instance->settings.itemCount = 0;
}

TEST_F(PartialMatchTest, UniquePostcodeBelowAPosition) {
    const struct {
        const char *name;
        uint64_t position;
        // With 1 only the direct children are searched, with 0 everything below the position. BATH
        // has BA1 below its streets but not as a child, so the result changes with this.
        uint32_t direct;
        // With 1 the position must have a single child; high2_ has two and gets no postcode.
        uint32_t single;
        const char *expected;  // "" none added
    } cases[] = {
        {"one postcode child", high_.Position(), 1, 1, "AB1"},
        {"two children, single-child option", high2_.Position(), 1, 1, ""},
        {"two different postcodes", high2_.Position(), 0, 0, ""},
        {"the same postcode at two depths", bath_.Position(), 0, 0, "BA1"},
        {"only the children: none carries it", bath_.Position(), 1, 0, ""},
        {"a leaf", seven_.Position(), 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder b("TEST");
        // The candidate starts without a postcode, so one found afterwards was added by the call.
        b.Object(KT_OBJ_STREET).Level(0, c.position).Tag(0, "X");
        kt::test::LLDPtr lld = b.Build();
        // Neither 0 nor 1, so the check below fails if the call leaves the value alone.
        uint32_t added = 7;
        ASSERT_EQ(kt::engine::AddUniquePostcode(instance.get(), c.position, lld.get(), OLT{KT_OBJ_POSTCODE, 0, 0},
                                                &added, c.direct, c.single),
                  KT_OK);
        EXPECT_EQ(added, c.expected[0] != '\0' ? 1u : 0u);
        EXPECT_EQ(PostcodeOf(lld.get()), c.expected);
    }
}

TEST_F(PartialMatchTest, MatchBlocksAreCopiedIntoBuffersKeptForTheInstance) {
    // The two blocks get different fill values, so a copy taken from the wrong one would show.
    std::vector<uint8_t> standard(kt::engine::kStandardBlockCopySize, 3), weighted(kt::engine::kWeightedBlockCopySize, 2);
    ASSERT_EQ(kt::engine::StoreMatchBlock(instance.get(), standard.data(), weighted.data()), KT_OK);
    const uint8_t *kept = instance->scan.standardCopy;
    // One byte in each block is changed so that the second copy cannot pass with the contents of
    // the first.
    standard[17] = 1;
    weighted[600] = 9;
    // Counts allocations rather than bytes: freeing a buffer and allocating the same size again
    // would leave the byte total equal.
    const uint64_t allocs = kt::test::Usage().qwHeapAllocs;
    ASSERT_EQ(kt::engine::StoreMatchBlock(instance.get(), standard.data(), weighted.data()), KT_OK);
    EXPECT_EQ(kt::test::Usage().qwHeapAllocs, allocs);
    EXPECT_EQ(instance->scan.standardCopy, kept);
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + standard.size()), standard);
    EXPECT_EQ(std::vector<uint8_t>(instance->scan.weightedCopy, instance->scan.weightedCopy + weighted.size()),
              weighted);
}

TEST_F(PartialMatchTest, MatchBlockCopiesThatCannotBeMadeFailAndLeakNothing) {
    std::vector<uint8_t> standard(kt::engine::kStandardBlockCopySize, 3), weighted(kt::engine::kWeightedBlockCopySize, 2);
    // The first pass fails on the standard copy. The second places that buffer by hand, so the
    // failure moves on to the weighted one.
    for (bool standardHeld : {false, true}) {
        SCOPED_TRACE(standardHeld ? "weighted" : "standard");
        if (standardHeld) {
            // Allocated before the base usage is read and left to the instance, so it does not
            // count as a leak.
            instance->scan.standardCopy =
                static_cast<uint8_t *>(_AllocFixed(KT_ALLOC_ZERO, kt::engine::kStandardBlockCopySize));
        }
        const MemUsage base = kt::test::Usage();
        kt::test::SetHeapLimit(base.qwHeapBytes);
        const StatusCode status = kt::engine::StoreMatchBlock(instance.get(), standard.data(), weighted.data());
        kt::test::SetHeapLimit(base.qwLimit);
        EXPECT_EQ(status, KT_ERR_NO_MEMORY);
        const std::string text = standardHeld ? "VOV: Error allocating copy of weighted match block"
                                              : "VOV: Error allocating copy of standard match block";
        EXPECT_NE(std::string(LowErrorLogGet(0, 0)).find(text), std::string::npos) << LowErrorLogGet(0, 0);
        // The usage equals the base figure exactly, so the failed call kept nothing.
        EXPECT_EQ(kt::test::Usage().qwHeapBytes, base.qwHeapBytes);
        EXPECT_EQ(instance->scan.weightedCopy, nullptr);
    }
}

// Which levels run: a level needs its rule and candidates; an acceptable
// level ends the scoring; interactive verification has no place level.
TEST_F(PartialMatchTest, LevelsRunInOrderUntilOneIsAcceptable) {
    const struct {
        const char *name;
        const char *premiseRule;  // null: not configured
        const char *streetRule;
        // With 1 the place level is left out: the last case differs from the one before it in this
        // value alone, and the place is no longer considered.
        uint32_t interactive;
        bool premise, street, place;  // levels considered
        // The candidate expected as the best. In the second case it is the premise one_, since
        // that level is acceptable and the street is not reached.
        uint64_t bestPosition;        // 0: no best
        uint64_t bestInfo;
    } cases[] = {
        {"no premise rule", nullptr, "S11M", 0, false, true, false, high_.Position(), kInfoStreet},
        {"premise acceptable", "S11M", "S11M", 0, true, false, false, one_.Position(), kInfoPremise},
        {"street not acceptable", nullptr, "S11N", 0, false, true, true, 0, 0},
        {"interactive", nullptr, "S11N", 1, false, true, false, 0, 0},
    };
    gdwTracing = 0x1;  // the flow trace: one line per candidate scored
    instance->settings.flagWord = kt::engine::kFlagMissingDataBonus;  // a premise not in the input costs nothing
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The best match, the arrays and the log outlive a case, and each would let results of the
        // previous one through.
        kt::engine::ResetMatch(&Best());
        EmptyArrays();
        log_.sText[0] = '\0';
        SetRule(kt::engine::kRulePartialPremise, c.premiseRule);
        SetRule(kt::engine::kRulePartialStreet, c.streetRule);
        // The place rule is configured in every case, so a missing place level is due to an
        // acceptable level before it or to interactive mode.
        SetRule(kt::engine::kRulePartialPlace, "S11N");
        instance->settings.interactive = c.interactive;
        // One candidate is recorded for each level, so no level is skipped for want of candidates.
        ASSERT_EQ(Record(0x1, one_.Position()), KT_OK);
        ASSERT_EQ(Record(0x8, high_.Position()), KT_OK);
        ASSERT_EQ(Record(0x40, london_.Position()), KT_OK);
        // 0x49 is 0x1 | 0x8 | 0x40, the bits used for the three recordings above.
        ASSERT_EQ(kt::engine::ScorePartialMatches(instance.get(), map_, 0x49), KT_OK);
        const std::string log = Log();
        // The trace writes a line per candidate scored, so its prefix tells whether the level ran,
        // even where no best came out of it.
        EXPECT_EQ(log.find("Premise partial: ") != std::string::npos, c.premise) << log;
        EXPECT_EQ(log.find("Street partial: ") != std::string::npos, c.street) << log;
        EXPECT_EQ(log.find("Place partial: ") != std::string::npos, c.place) << log;
        if (c.bestPosition == 0) {
            EXPECT_EQ(Best().lld, nullptr);
            continue;
        }
        ASSERT_NE(Best().lld, nullptr);
        EXPECT_NE(kt::engine::ContainsDataStorePos(Best().lld, c.bestPosition), 0u);
        EXPECT_EQ(Best().matchFlags & 0x1, 0x1u);
        // Exactly one level bit is left, that of the level which supplied the best.
        EXPECT_EQ(Best().genericInfo & (kInfoPremise | kInfoStreet | kInfoPlace), c.bestInfo);
        EXPECT_EQ(Best().confidence, 9u);
    }
}

// Two equally good streets in different places: the second is merged into
// the best, which keeps only what both share (no place); in search mode 5
// the best then loses its confidence and is not acceptable.
TEST_F(PartialMatchTest, EqualPartialIsMergedIntoTheBest) {
    const struct {
        // In mode 0 the merged best keeps confidence 9 and is acceptable; in mode 5 it drops to 5
        // and is not.
        uint32_t searchMode;
        uint32_t confidence;
        uint32_t acceptable;
    } cases[] = {{0, 9, 1}, {5, 5, 0}};
    SetRule(kt::engine::kRulePartialStreet, "S11M");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.searchMode);
        kt::engine::ResetMatch(&Best());
        instance->settings.searchMode = c.searchMode;
        uint32_t acceptable = 7;
        // The first call sets the starting point: one candidate, whose place is still there.
        ASSERT_EQ(ScoreStreets({bathHigh_.Position()}, &acceptable), KT_OK);
        ASSERT_NE(Best().lld, nullptr);
        EXPECT_EQ(PlaceOf(Best().lld), "BATH");
        // The best is not reset in between. BATH's street comes again, followed by its equal in
        // LONDON.
        ASSERT_EQ(ScoreStreets({bathHigh_.Position(), high_.Position()}, &acceptable), KT_OK);
        ASSERT_NE(Best().lld, nullptr);
        // The merged match still carries the position of the first street; what it loses is the
        // place, as BATH and LONDON differ.
        EXPECT_NE(kt::engine::ContainsDataStorePos(Best().lld, bathHigh_.Position()), 0u);
        EXPECT_EQ(PlaceOf(Best().lld), "");
        EXPECT_EQ(Best().confidence, c.confidence);
        EXPECT_EQ(acceptable, c.acceptable);
    }
}

// The stored partial street takes the postcode below it when that is the
// only one there; the input's postcode is not needed.
TEST_F(PartialMatchTest, StoredStreetTakesTheUniquePostcodeBelowIt) {
    const struct {
        uint64_t position;
        const char *postcode;
    } cases[] = {{high_.Position(), "AB1"}, {high2_.Position(), ""}};
    SetRule(kt::engine::kRulePartialStreet, "S11M");
    for (const auto &c : cases) {
        // The best of the first street would otherwise be merged with the equally named second
        // one.
        kt::engine::ResetMatch(&Best());
        uint32_t acceptable = 0;
        ASSERT_EQ(ScoreStreets({c.position}, &acceptable), KT_OK);
        EXPECT_EQ(acceptable, 1u);
        ASSERT_NE(Best().lld, nullptr);
        EXPECT_EQ(PostcodeOf(Best().lld), c.postcode);
    }
}

// Every allocation of a level's scoring failing in turn: -1001, the best
// unchanged and nothing left behind.
TEST_F(PartialMatchTest, LevelScoringThatRunsOutOfMemoryLeaksNothing) {
    SetRule(kt::engine::kRulePartialStreet, "S11M");
    uint32_t acceptable = 0;
    // A first run without a limit, so that memory kept between runs is already counted in the base
    // figures below.
    ASSERT_EQ(ScoreStreets({high_.Position()}, &acceptable), KT_OK);  // work arrays and the store's reading
    // Empties the best again, which the failing rounds must leave as it is.
    kt::engine::ResetMatch(&Best());
    uint32_t failures = 0;
    // Gives 64 bytes more in each round, so the failure moves on to later allocations. The bound
    // of 65536 ends the loop after 1024 rounds at the latest.
    for (uint64_t room = 0; room < 65536; room += 64) {
        // Read in each round and compared after the failure, so a leak is reported with the room
        // at which it occurred.
        const MemUsage base = kt::test::Usage();
        kt::test::SetHeapLimit(base.qwHeapBytes + room);
        const StatusCode status = ScoreStreets({high_.Position()}, &acceptable);
        kt::test::SetHeapLimit(base.qwLimit);
        if (status == KT_OK) break;
        ++failures;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY) << "room " << room;
        EXPECT_EQ(Best().lld, nullptr);
        EXPECT_EQ(kt::test::Usage().qwHeapBytes, base.qwHeapBytes) << "room " << room;
    }
    EXPECT_GT(failures, 0u);
    // Also shows that the loop ended in success: had the room run out first, the best would still
    // be empty.
    EXPECT_NE(Best().lld, nullptr);
}

}  // namespace engine_partial_match_test
