// Mistake checks and the merging of source tags into a target tag.
#include "verify/engine/matching/engine_tag_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_lld.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;

constexpr uint32_t kMergeTestStreet = 3;
constexpr uint32_t kMergeTestPremise = 0;

// Builds the map entry that ties one span of an input token to an element of the candidate. The
// braces zero the entry first, so a field not set here stays 0. The positions first and last are
// both inclusive: "HIGH" mapped as a whole runs from 0 to 3.
MapEntry MergeTestEntry(uint32_t token, int32_t first, int32_t last, uint32_t object, uint32_t level, uint32_t tag) {
    MapEntry e{};
    e.token = token;
    e.first = first;
    e.last = last;
    e.objectCode = object;
    e.level = level;
    e.tag = tag;
    return e;
}

class EngineTagMerge : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<kt::test::LLDBuilder> builder;
    // The instance borrows this vector's buffer through scoring.tagMerges, so any change to it
    // must be followed by setting that pointer and the count again, as Merge does.
    std::vector<kt::engine::TagMergeRecord> records;
    // One inner vector per record. Each record holds a raw pointer to its inner vector's buffer,
    // so the vectors must outlive the MergeDataTags and UnmergeDataTags calls.
    std::vector<std::vector<OLT>> sources;
    std::unique_ptr<kt::engine::EngineToken[]> tokens;
    // Carries the replaced target texts and match numbers from MergeDataTags to UnmergeDataTags.
    // The same object has to be passed to both calls, and TearDown releases it.
    kt::engine::SavedTagRecord saved{};

    void SetUp() override {
        KernelTest::SetUp();
        builder = std::make_unique<kt::test::LLDBuilder>("MERGE");
    }
    // The instance points at memory owned by the fixture or by a test's local variable. Those
    // pointers are cleared before ReleaseEngineInstance runs, so the release never meets storage
    // that the instance does not own. The base class is torn down last, the reverse of SetUp.
    void TearDown() override {
        kt::engine::ReleaseSavedTags(&saved);
        instance->scoring.tagMerges = nullptr;
        instance->scoring.tagMergeCount = 0;
        instance->settings.mistakeChecks = nullptr;
        instance->settings.mistakeCheckCount = 0;
        instance->input.address = {};
        builder.reset();
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    std::vector<OLT> targets;
    // Appends a merge record (the settings point into the fixture's vectors).
    void Merge(OLT target, std::vector<OLT> from) {
        sources.push_back(std::move(from));
        targets.push_back(target);
        // Rebuilding all the records keeps index i of targets, sources and records in step, and
        // takes each data pointer afresh after the vectors have grown.
        records.clear();
        for (size_t i = 0; i < sources.size(); ++i)
            records.push_back({targets[i], sources[i].data(), sources[i].size()});
        // Set on every call, because growing records can move its buffer.
        instance->scoring.tagMerges = records.data();
        instance->scoring.tagMergeCount = records.size();
    }
    // Turns each text into one input token whose index is the text's position in the list; a
    // MapEntry refers to it by that index. An earlier token array is freed here, so the instance's
    // pointer is stale until it is set again below.
    void Inputs(const std::vector<std::string> &texts) {
        tokens.reset(new kt::engine::EngineToken[texts.size()]());
        for (size_t i = 0; i < texts.size(); ++i) {
            // Copying at most one byte less than the buffer leaves the last byte at the zero that
            // the array was created with, so even a text that is too long ends properly.
            std::strncpy(tokens[i].text, texts[i].c_str(), sizeof tokens[i].text - 1);
            tokens[i].batchBits = 1;
        }
        instance->input.address.records = tokens.get();
        instance->input.address.count = static_cast<uint32_t>(texts.size());
    }
    // Finds a tag by its object code, level number and tag number, not by array index. A mismatch
    // moves on to the next object, so an object code that occurs twice is searched in both places
    // and the first hit wins. The result points into the LLD itself, so writing to it changes the
    // candidate; an absent tag gives null.
    static LLDTag *Tag(LLD *lld, uint32_t object, uint32_t level, uint32_t tag) {
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            LLDObject *obj = lld->pptObj[o];
            if (obj->wObjectCode != object) continue;
            for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
                if (obj->pptLevel[l]->wLevelNum != level) continue;
                for (uint32_t t = 0; t < obj->pptLevel[l]->wTagCount; ++t)
                    if (obj->pptLevel[l]->ptTag[t].wTagNum == tag) return &obj->pptLevel[l]->ptTag[t];
            }
        }
        return nullptr;
    }
};

// Two sources, the first with an alias: the target offers three
// alternatives, and the matched one is credited to its source.
TEST_F(EngineTagMerge, MatchedAlternativeIsCreditedToItsSource) {
    struct Case {
        uint32_t matched;          // alternative the scoring matched
        uint32_t creditedTag;      // source tag credited
        uint32_t creditedNumber;   // its match number
    };
    // The joined text is MAIN, ALIAS, OTHER, numbered 0 to 2. Tag 1 supplied the first two, so 0
    // and 1 go back to it unchanged. Number 2 belongs to tag 2 and is rebased by the two
    // alternatives ahead of it: 2 - 2 = 0.
    const Case cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.matched);
        // Byte 0x05 separates alternatives. The literal is split after it because the A of ALIAS
        // is a hex digit and would otherwise be read as part of the escape.
        builder->Object(kMergeTestStreet).Level(0, 10).Tag(0, "TARGET").Tag(1, "MAIN\x05" "ALIAS").Tag(2, "OTHER");
        kt::test::LLDPtr lld = builder->Build();
        // Merge appends, so without clearing both lists the second case would run with two records
        // for the same target.
        sources.clear();
        targets.clear();
        Merge({kMergeTestStreet, 0, 0}, {{kMergeTestStreet, 0, 1}, {kMergeTestStreet, 0, 2}});
        ASSERT_EQ(kt::engine::MergeDataTags(instance.get(), lld.get(), &saved), KT_OK);
        LLDTag *target = Tag(lld.get(), kMergeTestStreet, 0, 0);
        EXPECT_STREQ(target->sTagData, "MAIN\x05" "ALIAS\x05" "OTHER");
        // Plays the part of the scoring, which would leave the number of the matched alternative
        // in the target.
        target->wMatchNum = c.matched;
        // The first entry names the merge target and must be redirected to the credited source.
        // The second belongs to another object and must come through unchanged.
        MapEntry map[] = {MergeTestEntry(0, 0, 3, kMergeTestStreet, 0, 0),
                          MergeTestEntry(0, 5, 6, kMergeTestPremise, 0, 0)};
        ASSERT_EQ(kt::engine::UnmergeDataTags(instance.get(), lld.get(), &saved, map, 2), KT_OK);
        EXPECT_STREQ(target->sTagData, "TARGET");
        EXPECT_EQ(target->wMatchNum, 0u);
        const uint32_t other = c.creditedTag == 1 ? 2 : 1;
        EXPECT_EQ(Tag(lld.get(), kMergeTestStreet, 0, c.creditedTag)->wMatchNum, c.creditedNumber);
        // A source that was not credited must read as unmatched and not as 0, since 0 would name
        // its first alternative.
        EXPECT_EQ(Tag(lld.get(), kMergeTestStreet, 0, other)->wMatchNum, KT_LLD_UNMATCHED);
        EXPECT_EQ(map[0].tag, c.creditedTag);
        EXPECT_EQ(map[1].objectCode, kMergeTestPremise);  // other elements keep theirs
    }
}

TEST_F(EngineTagMerge, UnmatchedTargetGetsItsOwnTextAndNumberBack) {
    // The 7 is the target's own match number before the merge. It differs from any number the
    // merged text could give, so finding it again proves that it was restored.
    builder->Object(kMergeTestStreet).Level(0, 10).Tag(0, "TARGET", 7).Tag(1, "ONE");
    kt::test::LLDPtr lld = builder->Build();
    Merge({kMergeTestStreet, 0, 0}, {{kMergeTestStreet, 0, 1}});
    ASSERT_EQ(kt::engine::MergeDataTags(instance.get(), lld.get(), &saved), KT_OK);
    LLDTag *target = Tag(lld.get(), kMergeTestStreet, 0, 0);
    EXPECT_STREQ(target->sTagData, "ONE");
    // With no alternative matched there is no source to credit, so unmerging has just the saved
    // text and number to put back.
    target->wMatchNum = KT_LLD_UNMATCHED;
    // A null map with count 0 is accepted; the tags are restored even when there are no entries to
    // redirect.
    ASSERT_EQ(kt::engine::UnmergeDataTags(instance.get(), lld.get(), &saved, nullptr, 0), KT_OK);
    EXPECT_STREQ(target->sTagData, "TARGET");
    EXPECT_EQ(target->wMatchNum, 7u);
    EXPECT_EQ(Tag(lld.get(), kMergeTestStreet, 0, 1)->wMatchNum, KT_LLD_UNMATCHED);
}

TEST_F(EngineTagMerge, EmptySourcesLeaveTheTargetUntouched) {
    builder->Object(kMergeTestStreet).Level(0, 10).Tag(0, "TARGET").Tag(1, "");
    kt::test::LLDPtr lld = builder->Build();
    // Neither source yields text: tag 1 exists but is empty, and tag 5 is not in the level at all.
    Merge({kMergeTestStreet, 0, 0}, {{kMergeTestStreet, 0, 1}, {kMergeTestStreet, 0, 5}});
    ASSERT_EQ(kt::engine::MergeDataTags(instance.get(), lld.get(), &saved), KT_OK);
    EXPECT_STREQ(Tag(lld.get(), kMergeTestStreet, 0, 0)->sTagData, "TARGET");
    // State 0 stands for a record whose target was not replaced.
    EXPECT_EQ(saved.tags[0].state, 0u);
}

// A missing target is added to the element's level with match number 0
// and left empty afterwards.
TEST_F(EngineTagMerge, MissingTargetIsAddedToTheLastLevel) {
    // The level starts with tag 1 alone, so the target, tag 4, does not exist until the merge
    // creates it.
    builder->Object(kMergeTestStreet).Level(0, 10).Tag(1, "ONE");
    kt::test::LLDPtr lld = builder->Build();
    Merge({kMergeTestStreet, 0, 4}, {{kMergeTestStreet, 0, 1}});
    ASSERT_EQ(kt::engine::MergeDataTags(instance.get(), lld.get(), &saved), KT_OK);
    LLDTag *added = Tag(lld.get(), kMergeTestStreet, 0, 4);
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->sTagData, "ONE");
    EXPECT_EQ(added->wMatchNum, 0u);
    ASSERT_EQ(kt::engine::UnmergeDataTags(instance.get(), lld.get(), &saved, nullptr, 0), KT_OK);
    // Looked up again to show that the added tag stays in the level after unmerging: its text is
    // emptied, but the tag is not removed.
    added = Tag(lld.get(), kMergeTestStreet, 0, 4);
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->sTagData, "");
    // The scoring matched the only alternative: the source is credited.
    EXPECT_EQ(Tag(lld.get(), kMergeTestStreet, 0, 1)->wMatchNum, 0u);
}

// Two records with their own targets: each gets its own text back.
TEST_F(EngineTagMerge, EachRecordKeepsItsOwnSavedTarget) {
    builder->Object(kMergeTestStreet).Level(0, 10).Tag(0, "FIRST", 3).Tag(1, "SECOND", 4).Tag(2, "A").Tag(3, "B");
    kt::test::LLDPtr lld = builder->Build();
    // The second call rebuilds the list, so the merge below sees both records.
    Merge({kMergeTestStreet, 0, 0}, {{kMergeTestStreet, 0, 2}});
    Merge({kMergeTestStreet, 0, 1}, {{kMergeTestStreet, 0, 3}});
    ASSERT_EQ(kt::engine::MergeDataTags(instance.get(), lld.get(), &saved), KT_OK);
    EXPECT_STREQ(Tag(lld.get(), kMergeTestStreet, 0, 0)->sTagData, "A");
    EXPECT_STREQ(Tag(lld.get(), kMergeTestStreet, 0, 1)->sTagData, "B");
    // Leaving both targets unmatched keeps crediting out of the picture. The saved numbers 3 and 4
    // must then return to the tags they came from, which would fail if the records shared one
    // saved slot.
    Tag(lld.get(), kMergeTestStreet, 0, 0)->wMatchNum = KT_LLD_UNMATCHED;
    Tag(lld.get(), kMergeTestStreet, 0, 1)->wMatchNum = KT_LLD_UNMATCHED;
    ASSERT_EQ(kt::engine::UnmergeDataTags(instance.get(), lld.get(), &saved, nullptr, 0), KT_OK);
    EXPECT_STREQ(Tag(lld.get(), kMergeTestStreet, 0, 0)->sTagData, "FIRST");
    EXPECT_EQ(Tag(lld.get(), kMergeTestStreet, 0, 0)->wMatchNum, 3u);
    EXPECT_STREQ(Tag(lld.get(), kMergeTestStreet, 0, 1)->sTagData, "SECOND");
    EXPECT_EQ(Tag(lld.get(), kMergeTestStreet, 0, 1)->wMatchNum, 4u);
}

TEST_F(EngineTagMerge, SourcesPastTheSixthAreNotJoined) {
    auto level = builder->Object(kMergeTestStreet).Level(0, 10);
    level.Tag(0, "T");
    std::vector<OLT> from;
    for (uint32_t t = 1; t <= 7; ++t) {
        // Tags 1 to 7 get the single letters A to G, so each letter in the joined text tells which
        // source it came from.
        level.Tag(t, std::string(1, static_cast<char>('A' + t - 1)));
        from.push_back({kMergeTestStreet, 0, t});
    }
    kt::test::LLDPtr lld = builder->Build();
    Merge({kMergeTestStreet, 0, 0}, from);
    ASSERT_EQ(kt::engine::MergeDataTags(instance.get(), lld.get(), &saved), KT_OK);
    // G, the seventh source, is missing. The literals are split because the letters B to F would
    // be taken as hex digits of the escape before them.
    EXPECT_STREQ(Tag(lld.get(), kMergeTestStreet, 0, 0)->sTagData, "A\x05" "B\x05" "C\x05" "D\x05" "E\x05" "F");
    // Numbers count from 0, so 5 is the sixth alternative, F from tag 6. That tag has one
    // alternative, which makes its own number 0. Tag 7 was not joined and must get no credit.
    Tag(lld.get(), kMergeTestStreet, 0, 0)->wMatchNum = 5;
    ASSERT_EQ(kt::engine::UnmergeDataTags(instance.get(), lld.get(), &saved, nullptr, 0), KT_OK);
    EXPECT_EQ(Tag(lld.get(), kMergeTestStreet, 0, 6)->wMatchNum, 0u);
    EXPECT_EQ(Tag(lld.get(), kMergeTestStreet, 0, 7)->wMatchNum, KT_LLD_UNMATCHED);
}

TEST_F(EngineTagMerge, MistakeChecksCompareTheMappedInput) {
    struct Case {
        const char *name;
        uint32_t object;
        const char *data;          // null: the candidate lacks the element
        const char *input;         // null: the element is not mapped
        // The largest number of edits that still counts as a match; the check flags the candidate
        // when the distance is greater.
        uint32_t distance;
        bool flagged;
    };
    // Worked values: without blanks "ST JOHNS" and "ST. JOHNS" differ by the dot, one edit, so
    // limit 0 flags and limit 1 does not. An unmapped "HIGH" is compared with an empty text, which
    // costs 4 edits and exceeds even 3. Swapping two letters counts as two edits, so "IHGH" fails
    // at limit 1.
    const Case cases[] = {
        {"absent element sets nothing", kMergeTestStreet, nullptr, "HIGH", 0, false},
        {"premise letters and digits only", kMergeTestPremise, "12A", "12 A", 0, false},
        {"street blanks removed, dot counts", kMergeTestStreet, "ST JOHNS", "ST. JOHNS", 0, true},
        {"street within distance one", kMergeTestStreet, "ST JOHNS", "ST. JOHNS", 1, false},
        {"present but unmapped compares with nothing", kMergeTestStreet, "HIGH", nullptr, 3, true},
        {"case is ignored", kMergeTestStreet, "High", "HIGH", 0, false},
        {"one letter changed is no match at distance 0", kMergeTestStreet, "HIGH", "HIGG", 0, true},
        {"one letter more is no match at distance 0", kMergeTestStreet, "HIGH", "HIGHS", 0, true},
        {"one letter fewer is a match at distance 1", kMergeTestStreet, "HIGH", "HIG", 1, false},
        {"two letters changed are no match at distance 1", kMergeTestStreet, "HIGH", "HIXX", 1, true},
        {"two letters changed are a match at distance 2", kMergeTestStreet, "HIGH", "HIXX", 2, false},
        {"two letters more are no match at distance 1", kMergeTestStreet, "HIGH", "HIGHER", 1, true},
        {"letters swapped are two edits", kMergeTestStreet, "HIGH", "IHGH", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.data != nullptr) builder->Object(c.object).Level(0, 10).Tag(0, c.data);
        // A second object keeps the candidate from being empty in the case where the checked
        // element is left out.
        builder->Object(6).Level(0, 20).Tag(0, "TOWN");
        kt::test::LLDPtr lld = builder->Build();
        Inputs({c.input != nullptr ? c.input : "TOWN"});
        std::vector<MapEntry> map;
        if (c.input != nullptr)
            map.push_back(MergeTestEntry(0, 0, static_cast<int32_t>(std::strlen(c.input)) - 1, c.object, 0, 0));
        kt::engine::MistakeCheckRecord check{c.object, 0, 0, 0, c.distance, 0x40};
        instance->settings.mistakeChecks = &check;
        instance->settings.mistakeCheckCount = 1;
        // A bit is set beforehand to show that CheckMistakes adds its own to the mask: a flagged
        // case gives 0x1 | 0x40 = 0x41, and an unflagged one keeps 0x1.
        uint64_t info = 0x1;
        kt::engine::CheckMistakes(instance.get(), lld.get(), map.data(), static_cast<uint32_t>(map.size()), &info);
        EXPECT_EQ(info, c.flagged ? 0x41u : 0x1u);
        // The check record is local to this pass of the loop, so the instance must let go of it
        // before it goes out of scope.
        instance->settings.mistakeChecks = nullptr;
        instance->settings.mistakeCheckCount = 0;
    }
}

// Leading data characters the equivalences do not translate are looked for
// just before the mapped span of the input.
TEST_F(EngineTagMerge, MistakeCheckTakesUntranslatedLeadingCharactersFromTheInput) {
    struct Case {
        const char *input;
        int32_t first;
        bool flagged;
    };
    // Both inputs are 16 characters long and mapped from 1 to 15, which leaves the first character
    // outside the span. The apostrophe there completes the data text and gives distance 0. An X in
    // its place does not match, and with a limit of 0 that is flagged.
    const Case cases[] = {{"'S HERTOGENBOSCH", 1, false}, {"XS HERTOGENBOSCH", 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        builder->Object(kMergeTestStreet).Level(0, 10).Tag(0, "'S HERTOGENBOSCH");
        kt::test::LLDPtr lld = builder->Build();
        Inputs({c.input});
        const MapEntry map[] = {MergeTestEntry(0, c.first, 15, kMergeTestStreet, 0, 0)};
        kt::engine::MistakeCheckRecord check{kMergeTestStreet, 0, 0, 0, 0, 0x40};
        instance->settings.mistakeChecks = &check;
        instance->settings.mistakeCheckCount = 1;
        uint64_t info = 0;
        kt::engine::CheckMistakes(instance.get(), lld.get(), map, 1, &info);
        EXPECT_EQ(info, c.flagged ? 0x40u : 0u);
        instance->settings.mistakeChecks = nullptr;
        instance->settings.mistakeCheckCount = 0;
    }
}

TEST_F(EngineTagMerge, IsDTSLeafReadsTheLevelAtThePosition) {
    // The second argument of Level is the position that IsDTSLeaf searches for, not the level
    // number. Position 10 carries flag 0x4000 and gives 1, position 11 lacks it and gives 0, and
    // position 12 has no level, which also gives 0.
    builder->Object(kMergeTestStreet).Level(0, 10).Flags(0x4000);
    builder->Object(kMergeTestStreet).Level(1, 11);
    kt::test::LLDPtr lld = builder->Build();
    EXPECT_EQ(kt::engine::IsDTSLeaf(lld.get(), 10), 1u);
    EXPECT_EQ(kt::engine::IsDTSLeaf(lld.get(), 11), 0u);
    EXPECT_EQ(kt::engine::IsDTSLeaf(lld.get(), 12), 0u);
}

}  // namespace
