// Runs of LLD records through NextLLDString: each record is packed as the
// next entry of a run and read back against the level stack rebuilt from the
// record read before it, and must come back with every level it sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "datastore/lld/lld_next.h"
#include "datastore/store_codes.h"
#include "datastore/store_instance.h"
#include "kt_lld_next.h"
#include "kt_memory.h"
#include "kt_status_store.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using Counts = std::pair<uint32_t, uint32_t>;

// The record's levels one by one in ascending position order, each
// described as a record of its own: records that hold the same levels
// compare equal whatever order their objects and levels are in.
std::string Canonical(const LLD *lld) {
    std::vector<std::pair<uint32_t, LLDLevel *>> levels;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        for (uint32_t j = 0; j < lld->pptObj[i]->wLevelCount; ++j) {
            levels.emplace_back(lld->pptObj[i]->wObjectCode, lld->pptObj[i]->pptLevel[j]);
        }
    }
    std::stable_sort(levels.begin(), levels.end(),
                     [](const auto &a, const auto &b) { return a.second->dwPos < b.second->dwPos; });
    std::string out = std::string("id ") + lld->sDataId + "\n";
    for (auto &[code, level] : levels) {
        LLDObject object{code, 1, &level, 1};
        LLDObject *objects = &object;
        LLD view{1, &objects, {}, 1};
        out += kt::test::Describe(&view);
    }
    return out;
}

class LLDNextRun : public kt::test::KernelTest {
protected:
    void TearDown() override {
        KTFreeFixed(buffer_);
        buffer_ = nullptr;
        KernelTest::TearDown();
    }

    StatusCode Pack(const LLD *lld, uint32_t leaveOutAncillary = 0) {
        const uint64_t start = used_;
        const StatusCode status =
            kt::store::PackNextLLD(&instance_, lld, &buffer_, &used_, &capacity_, leaveOutAncillary);
        if (status == KT_OK) starts_.push_back(start);
        return status;
    }

    // The shared and new counts of entry i.
    Counts CountsOf(size_t i) const {
        const uint8_t *at = buffer_ + starts_.at(i);
        at += std::char_traits<char>::length(reinterpret_cast<const char *>(at)) + 1;
        return {static_cast<uint32_t>(at[0] | at[1] << 8u), static_cast<uint32_t>(at[2] | at[3] << 8u)};
    }

    // Reads every entry packed so far as a receiver does.
    std::vector<LLDPtr> ReadAll() const {
        std::vector<LLDPtr> records;
        LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
        uint32_t stackCount = 0;
        uint64_t offset = 0;
        for (size_t i = 0; i < starts_.size(); ++i) {
            EXPECT_EQ(offset, starts_[i]);
            LLD *lld = nullptr;
            EXPECT_EQ(kt::store::ReadNextLLD(buffer_, used_, &offset, &lld, stack, stackCount), KT_OK) << i;
            records.emplace_back(lld);
            if (lld == nullptr) break;
            EXPECT_EQ(kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE, &stackCount, lld, true), KT_OK);
        }
        EXPECT_EQ(offset, used_);
        return records;
    }

    // Packs the records in turn, expecting their counts, and reads them back.
    void ExpectRun(const std::vector<LLDPtr> &run, const std::vector<Counts> &counts) {
        for (const LLDPtr &lld : run) ASSERT_EQ(Pack(lld.get()), KT_OK);
        std::vector<LLDPtr> back = ReadAll();
        ASSERT_EQ(back.size(), run.size());
        for (size_t i = 0; i < run.size(); ++i) {
            EXPECT_EQ(CountsOf(i), counts[i]) << "entry " << i;
            ASSERT_NE(back[i], nullptr);
            EXPECT_EQ(Canonical(back[i].get()), Canonical(run[i].get())) << "entry " << i;
        }
    }

    kt::store::StoreInstance instance_;
    uint8_t *buffer_ = nullptr;
    uint64_t used_ = 0;
    uint64_t capacity_ = 16;
    std::vector<uint64_t> starts_;
};

// Place, postcode, street and premise; the premise and the postcode's match
// number vary.
LLDPtr Address(uint64_t placePos, uint64_t premisePos, uint32_t postcodeMatch) {
    LLDBuilder b("ADS1");
    b.Object(KT_OBJ_PREMISE).Level(0, premisePos).Tag(0, "12").Ancillary("anc");
    b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "HIGH\x05STREET", 1).Tag(2, "").Merged(700, 3, 800).Flags(0x1002);
    b.Object(KT_OBJ_POSTCODE).Level(0, 150).Tag(0, "AB1", postcodeMatch);
    b.Object(KT_OBJ_PLACE).Level(0, placePos).Tag(0, "TOWN\x0bUPON\x11SEA");
    return b.Build();
}

TEST_F(LLDNextRun, EntriesShareTheLeadingLevelsOfThePreviousOne) {
    std::vector<LLDPtr> run;
    run.push_back(Address(100, 300, 2));
    run.push_back(Address(100, 310, 2));  // place, postcode, street shared
    run.push_back(Address(100, 310, 3));  // postcode match changed: only the place is shared
    run.push_back(Address(100, 310, 3));  // everything shared
    run.push_back(Address(105, 310, 3));  // new place: nothing shared
    ExpectRun(run, {{0, 4}, {3, 1}, {1, 3}, {4, 0}, {0, 4}});
}

TEST_F(LLDNextRun, ARangeLevelIsNeverShared) {
    std::vector<LLDPtr> run;
    for (int i = 0; i < 2; ++i) {
        LLDBuilder b;
        b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "STREET");
        auto range = b.Object(KT_OBJ_RANGE).Level(0, 250).Flags(KT_LLD_FLAG_ADS_LEAF).Range(2, 2, true);
        range.Item().Letter('A').Step(2).Element(KT_OBJ_PREMISE, 1, 5).Tag(3, "F", 0).Suffixes("A", "C").Match("12A");
        range.Item().Numeric(7, 3).Suffixes("", "Z");
        b.Object(KT_OBJ_PREMISE).Level(0, 300).Tag(0, "FLAT");
        run.push_back(b.Build());
    }
    ExpectRun(run, {{0, 3}, {1, 2}});
}

TEST_F(LLDNextRun, ClearPackingStartsANewRun) {
    std::vector<LLDPtr> run;
    for (int i = 0; i < 3; ++i) run.push_back(Address(100, 300, 2));
    ASSERT_EQ(Pack(run[0].get()), KT_OK);
    ASSERT_EQ(Pack(run[1].get()), KT_OK);
    ASSERT_EQ(kt::store::ClearPacking(&instance_), KT_OK);
    ASSERT_EQ(Pack(run[2].get()), KT_OK);
    EXPECT_EQ(CountsOf(1), Counts(4, 0));
    EXPECT_EQ(CountsOf(2), Counts(0, 4));
}

class LLDNextRunTagless : public LLDNextRun {
protected:
    // Packs the records in turn, expecting their counts, and reads them back
    // as the records received.
    void ExpectReceived(const std::vector<LLDPtr> &run, const std::vector<Counts> &counts,
                        const std::vector<LLDPtr> &received) {
        for (const LLDPtr &lld : run) ASSERT_EQ(Pack(lld.get()), KT_OK);
        std::vector<LLDPtr> back = ReadAll();
        ASSERT_EQ(back.size(), received.size());
        for (size_t i = 0; i < received.size(); ++i) {
            EXPECT_EQ(CountsOf(i), counts[i]) << "entry " << i;
            ASSERT_NE(back[i], nullptr);
            EXPECT_EQ(Canonical(back[i].get()), Canonical(received[i].get())) << "entry " << i;
        }
    }
};

// Levels whose wire form drops something: a level of ObjectCode 9 travels
// and arrives without its tags (any sent would be read as the next level),
// and a level without tags of another code is not added at the receiver, so
// the next entry shares only the levels before it. The later levels stay in
// step either way.
TEST_F(LLDNextRunTagless, LevelsThatTravelWithoutTagsKeepTheRunInStep) {
    struct Case {
        const char *what;
        bool nullLevels;
        std::vector<Counts> counts;
    };
    const Case cases[] = {
        {"ObjectCode 9 levels, tagged at the sender", true, {{0, 5}, {4, 1}}},
        {"a street level without tags", false, {{0, 3}, {1, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto record = [&c](uint64_t premise, bool sent) {
            LLDBuilder b;
            b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "TOWN");
            if (c.nullLevels) {
                auto first = b.Object(KT_OBJ_NULL).Level(0, 150);
                if (sent) first.Tag(0, "N1", 4).Tag(2, "N2");
                first.Flags(KT_LLD_FLAG_NULL_LINK);
                b.Object(KT_OBJ_NULL).Level(1, 160);
                b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "STREET");
            } else if (sent) {
                b.Object(KT_OBJ_STREET).Level(0, 200).Flags(0x4);
            }
            b.Object(KT_OBJ_PREMISE).Level(0, premise).Tag(0, "12");
            return b.Build();
        };
        std::vector<LLDPtr> run, received;
        for (uint64_t premise : {300, 310}) {
            run.push_back(record(premise, true));
            received.push_back(record(premise, false));
        }
        ASSERT_EQ(kt::store::ClearPacking(&instance_), KT_OK);
        used_ = 0;
        starts_.clear();
        ExpectReceived(run, c.counts, received);
    }
}

TEST_F(LLDNextRun, OnlyTheFirstLevelAtAPositionIsSent) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "FIRST");
    b.Object(KT_OBJ_PLACE).Level(0, 200).Tag(0, "SECOND");
    LLDPtr lld = b.Build();
    ASSERT_EQ(Pack(lld.get()), KT_OK);
    EXPECT_EQ(CountsOf(0), Counts(0, 1));
    std::vector<LLDPtr> back = ReadAll();
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back[0]->wObjCount, 1u);
    EXPECT_EQ(back[0]->pptObj[0]->wObjectCode, KT_OBJ_STREET);
    EXPECT_STREQ(back[0]->pptObj[0]->pptLevel[0]->ptTag[0].sTagData, "FIRST");
}

TEST_F(LLDNextRun, LeaveOutAncillaryFlagSendsLengthZero) {
    LLDPtr lld = Address(100, 300, 2);
    ASSERT_EQ(Pack(lld.get(), 0), KT_OK);
    ASSERT_EQ(kt::store::ClearPacking(&instance_), KT_OK);
    ASSERT_EQ(Pack(lld.get(), 1), KT_OK);
    EXPECT_EQ(starts_[1] - starts_[0], used_ - starts_[1] + 3) << "the 3 ancillary bytes are left out";
    std::vector<LLDPtr> back = ReadAll();
    ASSERT_EQ(back.size(), 2u);
    // Objects come in the order their levels were read: the premise last.
    const LLDObject *premise = back[1]->pptObj[3];
    ASSERT_EQ(premise->wObjectCode, KT_OBJ_PREMISE);
    EXPECT_EQ(premise->pptLevel[0]->dwAncLength, 0u);
    EXPECT_EQ(premise->pptLevel[0]->pbyAncillary, nullptr);
    EXPECT_EQ(back[0]->pptObj[3]->pptLevel[0]->dwAncLength, 3u);
}

// A new level of the same object code and level number as a shared one is
// merged into it. The receiver then holds one level where the sender had
// two, so the next entry shares nothing from that level on.
TEST_F(LLDNextRun, NewLevelMergesIntoTheSharedLevelOfItsCodeAndNumber) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 200).Tag(0, "HIGH");
    LLDPtr first = b.Build();
    auto street = b.Object(KT_OBJ_STREET);
    street.Level(0, 200).Tag(0, "HIGH");
    street.Level(0, 220).Tag(0, "OTHER").Tag(1, "EAST", 5).Flags(0x8);
    LLDPtr second = b.Build();
    for (const LLD *lld : {first.get(), second.get(), second.get()}) ASSERT_EQ(Pack(lld), KT_OK);
    EXPECT_EQ(CountsOf(1), Counts(1, 1));
    EXPECT_EQ(CountsOf(2), Counts(0, 2));

    std::vector<LLDPtr> back = ReadAll();
    ASSERT_EQ(back.size(), 3u);
    ASSERT_NE(back[1], nullptr);
    ASSERT_NE(back[2], nullptr);
    LLDBuilder merged;
    merged.Object(KT_OBJ_STREET).Level(0, 220).Tag(0, "HIGH").Tag(1, "EAST", 5).Flags(0x8);
    LLDPtr expected = merged.Build();
    EXPECT_EQ(Canonical(back[1].get()), Canonical(expected.get()));
    EXPECT_EQ(Canonical(back[2].get()), Canonical(expected.get()));
}

// A level is shared only when the previous entry had that very level: the
// same position, object code and level number. A level of another code or
// number at a shared position is sent, and so the later entries' shared
// counts stay within the receiver's stack.
TEST_F(LLDNextRun, ALevelIsSharedOnlyWithItsCodeAndNumber) {
    struct Level {
        uint32_t code;
        uint32_t number;
        uint64_t pos;
    };
    struct Case {
        const char *name;
        std::vector<std::vector<Level>> entries;
        std::vector<Counts> counts;
    };
    const Case cases[] = {
        {"another object code at the previous position",
         {{{KT_OBJ_PLACE, 0, 100}, {KT_OBJ_STREET, 0, 200}},
          {{KT_OBJ_POSTCODE, 0, 100}, {KT_OBJ_STREET, 0, 200}, {KT_OBJ_PREMISE, 0, 300}}},
         {{0, 2}, {0, 3}}},
        {"another level number at the previous position",
         {{{KT_OBJ_STREET, 0, 200}}, {{KT_OBJ_STREET, 1, 200}, {KT_OBJ_PREMISE, 0, 300}}},
         {{0, 1}, {0, 2}}},
        // Sharing the street by position alone would merge the new place
        // level into the place of entry 0, and entry 2 would then claim two
        // levels of a receiver's stack that holds one.
        {"the entry after one with another code at a shared position",
         {{{KT_OBJ_PLACE, 0, 100}},
          {{KT_OBJ_STREET, 0, 100}, {KT_OBJ_PLACE, 0, 200}},
          {{KT_OBJ_STREET, 0, 100}, {KT_OBJ_PLACE, 0, 200}}},
         {{0, 1}, {0, 2}, {2, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kt::store::ClearPacking(&instance_), KT_OK);
        KTFreeFixed(buffer_);
        buffer_ = nullptr;
        used_ = 0;
        capacity_ = 16;
        starts_.clear();
        std::vector<LLDPtr> run;
        for (const std::vector<Level> &entry : c.entries) {
            LLDBuilder b;
            for (const Level &level : entry) {
                b.Object(level.code).Level(level.number, level.pos).Tag(0, "L" + std::to_string(level.pos));
            }
            run.push_back(b.Build());
        }
        ExpectRun(run, c.counts);
    }
}

// More levels than an entry holds: refused before anything is written, and
// the run goes on from the entry before.
TEST_F(LLDNextRun, TooManyLevelsAreRefusedAndTheRunGoesOn) {
    LLDPtr before = Address(100, 300, 2);
    LLDBuilder b;
    for (uint32_t i = 0; i <= KT_LEVEL_STACK_SIZE; ++i) b.Object(KT_OBJ_PREMISE).Level(i, 1000 + i).Tag(0, "P");
    LLDPtr tooMany = b.Build();
    ASSERT_EQ(Pack(before.get()), KT_OK);
    const uint64_t used = used_;
    EXPECT_EQ(Pack(tooMany.get()), KT_ERR_LL2_TOO_MANY_POS);
    EXPECT_EQ(used_, used);
    ASSERT_EQ(Pack(before.get()), KT_OK);
    EXPECT_EQ(CountsOf(1), Counts(4, 0));
}

}  // namespace
