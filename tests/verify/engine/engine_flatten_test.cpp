// Flattening of the best match and the equivalent matches: a plain match
// stays one match with its own LLD, a partial street match becomes one match
// per premise below it (read through the store's leaf scan of a written
// tree), unresolved ranges become one match per value, the maximum number
// of matches drops everything, Australian null leaves without a premise are
// left out, and failing allocations leak nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_store_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/reply/engine_flatten.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/engine_store.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;
using kt::test::LLDBuilder;
using kt::test::TreeWriter;

constexpr uint32_t kFlattenTestPremises = 12;

// root
//   place LONDON
//     street HIGH STREET (high_): premises "1" to "12"
//     street MILL LANE (mill_): a null child, premise "5"
class EngineFlatten : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        for (uint32_t i = 1; i <= kFlattenTestPremises; ++i) {
            const std::string number = std::to_string(i);
            high_.Child(KT_OBJ_PREMISE).Tag(0, {number});
        }
        mill_.Child(KT_OBJ_NULL);
        mill_.Child(KT_OBJ_PREMISE).Tag(0, {"5"});
        ASSERT_NO_FATAL_FAILURE(kt::test::OpenWrittenEngineStore(engine_.get(), dir_, tree_, dict_, "GBR"));
        engine_->settings.maxMapEntries = 8;
    }
    void TearDown() override {
        gdwMaxMemBytes = 0xFFFFFFFFu;
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }

    // Makes the record a match of the LLD (a copy) with a map, a second map
    // of two entries, premise-number suffixes and the flags flattening drops.
    void SetSource(MatchRecord &record, LLD *lld, uint64_t matchFlags) {
        kt::engine::ResetMatch(&record);
        ASSERT_EQ(kt::engine::CopyLLData(lld, &record.lld), KT_OK);
        MapEntry entries[2] = {};
        entries[0].objectCode = KT_OBJ_STREET;
        entries[0].last = 3;
        entries[1].token = 1;
        entries[1].objectCode = KT_OBJ_PREMISE;
        ASSERT_EQ(kt::engine::StoreMap(engine_.get(), &record, 2, entries, 0), KT_OK);
        ASSERT_EQ(kt::engine::StoreMap(engine_.get(), &record, 2, entries, 1), KT_OK);
        record.genericInfo = 0x1f;
        record.matchFlags = matchFlags | 0x10;
        record.suffixCount = 1;
        record.score = 77;
    }
    // The source is the street at the position as the store reads it.
    void SetStreetSource(MatchRecord &record, uint64_t position, uint64_t matchFlags) {
        LLD *lld = nullptr;
        ASSERT_EQ(kt::engine::PositionLLData(engine_->sources.store, nullptr, position), KT_OK);
        ASSERT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &lld, 0xffffffffu), KT_OK);
        SetSource(record, lld, matchFlags);
    }
    MatchRecord &Best() { return engine_->matches.best; }
    // Every match after flattening, best first.
    std::vector<const MatchRecord *> Results() const {
        std::vector<const MatchRecord *> results;
        if (engine_->matches.best.lld != nullptr) results.push_back(&engine_->matches.best);
        for (uint32_t i = 0; i < engine_->matches.count; ++i) results.push_back(&engine_->matches.list[i]);
        return results;
    }
    static std::string PremiseText(const LLD *lld) {
        for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            if (object->wObjectCode != KT_OBJ_PREMISE || object->wLevelCount == 0) continue;
            const LLDLevel *level = object->pptLevel[0];
            if (level->wTagCount != 0 && level->ptTag[0].sTagData != nullptr) return level->ptTag[0].sTagData;
        }
        return "";
    }
    static std::string RangeText(const LLD *lld) {
        for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            if (object->wObjectCode != KT_OBJ_RANGE || object->wLevelCount == 0) continue;
            const RangeObject *range = object->pptLevel[0]->ptRange;
            if (range != nullptr && range->tFirst.psMatch != nullptr) return range->tFirst.psMatch;
        }
        return "";
    }
    // A street with an unresolved range of the given values, start 2 step 2
    // and three digits.
    static kt::test::LLDPtr RangeStreet(uint64_t values, uint64_t type = 0) {
        LLDBuilder builder("GBR");
        builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH\x05STREET");
        auto item = builder.Object(KT_OBJ_RANGE).Level(0, 120).Range(type, values).Item();
        item.Numeric(2, 3).Step(2).Element(KT_OBJ_PREMISE, 0).Fractions(1, 2, 3, 4);
        return builder.Build();
    }

    kt::test::TempDir dir_;
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    TreeWriter::Node high_ = london_.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    TreeWriter::Node mill_ = london_.Child(KT_OBJ_STREET).Tag(0, {"MILL", "LANE"});
    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
};

TEST_F(EngineFlatten, APlainMatchStaysOneMatchWithItsOwnLLDAndNoMap) {
    auto lld = RangeStreet(5);
    kt::engine::SetRangeValue(lld.get(), 1);  // resolved: not expanded
    SetSource(Best(), lld.get(), 0);
    const LLD *before = Best().lld;
    engine_->settings.flagWord = kt::engine::kFlagExpandableRanges;
    ASSERT_EQ(kt::engine::FlattenMatches(engine_.get()), KT_OK);
    ASSERT_EQ(Results().size(), 1u);
    ASSERT_NE(Best().lld, nullptr);
    EXPECT_NE(Best().lld, before);
    EXPECT_EQ(RangeText(Best().lld), "004");
    EXPECT_EQ(Best().map, nullptr);
    EXPECT_EQ(Best().mapCount, 0u);
    EXPECT_EQ(Best().secondMapCount, 2u);
    EXPECT_EQ(Best().suffixCount, 0u);
    EXPECT_EQ(Best().genericInfo, 0x11u);
    EXPECT_EQ(Best().matchFlags, 0x10u);
    EXPECT_EQ(Best().score, 77u);
    EXPECT_EQ(engine_->search.partialBestExpanded, 0u);
}

TEST_F(EngineFlatten, NoBestLLDLeavesTheMatchesAlone) {
    Best().score = 5;
    ASSERT_EQ(kt::engine::FlattenMatches(engine_.get()), KT_OK);
    EXPECT_EQ(Best().score, 5u);
    EXPECT_EQ(engine_->matches.count, 0u);
}

// A partial street match and an equivalent plain one: the street becomes
// its twelve premises (each with its own second map: released once each
// under the sanitizer), the plain one follows them.
TEST_F(EngineFlatten, APartialStreetBecomesOneMatchPerPremise) {
    SetStreetSource(Best(), high_.Position(), 0x1);
    engine_->matches.list = static_cast<MatchRecord *>(_AllocFixed(KT_ALLOC_ZERO, 10 * sizeof(MatchRecord)));
    ASSERT_NE(engine_->matches.list, nullptr);
    engine_->matches.capacity = 10;
    engine_->matches.count = 1;
    kt::engine::BlankMatch(&engine_->matches.list[0]);
    SetStreetSource(engine_->matches.list[0], mill_.Position(), 0);

    ASSERT_EQ(kt::engine::FlattenMatches(engine_.get()), KT_OK);
    const auto results = Results();
    ASSERT_EQ(results.size(), kFlattenTestPremises + 1);
    for (uint32_t i = 0; i < kFlattenTestPremises; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PremiseText(results[i]->lld), std::to_string(i + 1));
        EXPECT_EQ(results[i]->matchFlags, 0x10u);
        EXPECT_EQ(results[i]->map, nullptr);
        ASSERT_NE(results[i]->secondMap, nullptr);
        EXPECT_EQ(results[i]->secondMapCount, 2u);
        if (i > 0) {
            EXPECT_NE(results[i]->secondMap, results[i - 1]->secondMap);
        }
    }
    EXPECT_EQ(PremiseText(results.back()->lld), "");
    EXPECT_EQ(engine_->search.partialBestExpanded, 1u);
    EXPECT_EQ(engine_->search.maxMatchesReached, 0u);
    EXPECT_GE(engine_->matches.capacity, kFlattenTestPremises);
}

// Australian data leaves out a null leaf without a premise; other data
// lists it.
TEST_F(EngineFlatten, NullLeavesWithoutPremiseAreLeftOutForAustraliaOnly) {
    struct Case {
        const char *dataId;
        std::vector<std::string> premises;
    };
    const Case cases[] = {{"aus", {"5"}}, {"GBR", {"", "5"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dataId);
        std::strcpy(engine_->dataId, c.dataId);
        SetStreetSource(Best(), mill_.Position(), 0x1);
        ASSERT_EQ(kt::engine::FlattenMatches(engine_.get()), KT_OK);
        std::vector<std::string> premises;
        for (const MatchRecord *result : Results()) premises.push_back(PremiseText(result->lld));
        EXPECT_EQ(premises, c.premises);
        kt::engine::ReleaseMatchState(engine_.get());
    }
}

// Unresolved ranges with ExpandableRanges: one match per value; too many
// matches drop them all; a maximum of 0 sets no limit.
TEST_F(EngineFlatten, RangesExpandUpToTheMaximumNumberOfMatches) {
    struct Case {
        const char *name;
        uint64_t values;
        uint64_t maximum;
        bool expandable;
        std::vector<std::string> texts;  // range texts of the results in order
        uint32_t reached;
    };
    const Case cases[] = {
        {"five values", 5, 0, true, {"002", "004", "006", "008", "010"}, 0},
        {"not expandable", 5, 0, false, {""}, 0},
        {"exactly the maximum", 10, 10, true,
         {"002", "004", "006", "008", "010", "012", "014", "016", "018", "020"}, 0},
        {"one past the maximum", 11, 10, true, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->search.maxMatches = c.maximum;
        engine_->search.maxMatchesReached = 0;
        engine_->settings.flagWord = c.expandable ? kt::engine::kFlagExpandableRanges : 0;
        auto lld = RangeStreet(c.values);
        SetSource(Best(), lld.get(), 0);
        ASSERT_EQ(kt::engine::FlattenMatches(engine_.get()), KT_OK);
        std::vector<std::string> texts;
        for (const MatchRecord *result : Results()) texts.push_back(RangeText(result->lld));
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(engine_->search.maxMatchesReached, c.reached);
        EXPECT_EQ(engine_->search.partialBestExpanded, 0u);
        kt::engine::ReleaseMatchState(engine_.get());
    }
}

TEST_F(EngineFlatten, RangeValueTexts) {
    struct Case {
        const char *name;
        uint64_t type;
        uint64_t value;
        const char *text;
    };
    const Case cases[] = {
        {"numeric, zero-padded", 0, 3, "008"},
        {"fraction, first value", 1, 0, "002 1/2"},
        {"fraction, inner value", 1, 2, "006"},
        {"fraction, last value", 1, 4, "010 3/4"},
        {"suffix, first value", 2, 0, "002A"},
        {"suffix, later value", 2, 1, "004"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto lld = RangeStreet(5, c.type);
        RangeItem &item = lld->pptObj[1]->pptLevel[0]->ptRange->tFirst;
        item.psStartSuffix = static_cast<char *>(KTStoreFixed("A", 2));
        item.wPsMatchMax = 3;
        EXPECT_EQ(kt::engine::RangeValueCount(lld.get()), 5u);
        ASSERT_EQ(kt::engine::SetRangeValue(lld.get(), c.value), KT_OK);
        EXPECT_EQ(RangeText(lld.get()), c.text);
        EXPECT_EQ(item.wPsMatchMax, 0xffffu);
    }
    LLDBuilder letters("GBR");
    letters.Object(KT_OBJ_RANGE).Level(0, 120).Range(0, 3).Item().Letter('A').Step(1);
    auto lld = letters.Build();
    ASSERT_EQ(kt::engine::SetRangeValue(lld.get(), 2), KT_OK);
    EXPECT_EQ(RangeText(lld.get()), "C");
}

TEST_F(EngineFlatten, UnresolvedRangesAndNullLeaves) {
    auto range = RangeStreet(5);
    EXPECT_EQ(kt::engine::HasUnresolvedRange(range.get()), 1u);
    RangeItem &item = range->pptObj[1]->pptLevel[0]->ptRange->tFirst;
    item.psMatch = static_cast<char *>(KTStoreFixed("", 1));
    EXPECT_EQ(kt::engine::HasUnresolvedRange(range.get()), 1u);
    ASSERT_EQ(kt::engine::SetRangeValue(range.get(), 0), KT_OK);
    EXPECT_EQ(kt::engine::HasUnresolvedRange(range.get()), 0u);

    LLDBuilder builder("AUS");
    builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH");
    auto street = builder.Build();
    builder.Object(KT_OBJ_NULL).Level(0, 110);
    auto null = builder.Build();
    builder.Object(KT_OBJ_PREMISE).Level(0, 120).Tag(0, "5");
    auto premise = builder.Build();
    EXPECT_EQ(kt::engine::HasUnresolvedRange(street.get()), 0u);
    EXPECT_EQ(kt::engine::RangeValueCount(street.get()), 0u);
    EXPECT_EQ(kt::engine::IsNullLeafWithoutPremise(street.get(), null.get()), 1u);
    EXPECT_EQ(kt::engine::IsNullLeafWithoutPremise(null.get(), nullptr), 1u);
    EXPECT_EQ(kt::engine::IsNullLeafWithoutPremise(null.get(), premise.get()), 0u);
    EXPECT_EQ(kt::engine::IsNullLeafWithoutPremise(street.get(), premise.get()), 0u);
}

// Every allocation of the flattening fails in turn (flat array, LLDs,
// second maps, range texts, the match list): the call reports -1001 or
// succeeds, and once the matches are released nothing is left over.
TEST_F(EngineFlatten, FailingAllocationsLeakNothing) {
    engine_->settings.flagWord = kt::engine::kFlagExpandableRanges;
    auto range = RangeStreet(3);
    const auto setUp = [&] {
        SetStreetSource(Best(), high_.Position(), 0x1);
        engine_->matches.list = static_cast<MatchRecord *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(MatchRecord)));
        engine_->matches.capacity = 1;
        engine_->matches.count = 1;
        kt::engine::BlankMatch(&engine_->matches.list[0]);
        SetSource(engine_->matches.list[0], range.get(), 0);
    };
    // The store keeps what its scans allocated until it is closed: each
    // round opens and closes it, so that only the flattening is measured.
    kt::engine::CloseDataAPI(&engine_->sources.store);
    const uint64_t before = kt::test::Usage().qwHeapBytes;
    uint32_t failures = 0;
    for (uint64_t extra = 0;; extra += 32) {
        engine_->search.partialBestExpanded = 0;
        ASSERT_EQ(kt::engine::OpenDataAPI(engine_.get(), nullptr), KT_OK);
        setUp();
        gdwMaxMemBytes = kt::test::Usage().qwHeapBytes + extra;
        const StatusCode status = kt::engine::FlattenMatches(engine_.get());
        gdwMaxMemBytes = 0xFFFFFFFFu;
        const size_t results = Results().size();
        kt::engine::ReleaseMatchState(engine_.get());
        kt::engine::CloseDataAPI(&engine_->sources.store);
        EXPECT_EQ(kt::test::Usage().qwHeapBytes, before) << extra;
        if (status == KT_OK) {
            EXPECT_EQ(results, kFlattenTestPremises + 3);
            break;
        }
        ASSERT_EQ(status, KT_ERR_NO_MEMORY) << extra;
        ++failures;
        ASSERT_LT(extra, 1u << 20);
    }
    EXPECT_GT(failures, 10u);
}

}  // namespace
