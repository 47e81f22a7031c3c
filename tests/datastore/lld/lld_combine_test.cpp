// Combining two LLD records through KTLL2Access code 14: objects joined by
// code in the first record's order, deep copies of every level, the data
// id, either record none, records that do not fit the object room,
// memory running out at every allocation, and a combination whose blocks
// come from a recycler.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "datastore/lld/lld_combine.h"
#include "datastore/store_block_recycler.h"
#include "kt_general.h"
#include "kt_lld_combine.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_store.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::Describe;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// Code 14: the first record in the instance place, the second in slot 5,
// the address of the result pointer in slot 6.
StatusCode Combine(const LLD *first, const LLD *second, LLD **result) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_LL2_COMBINE;
    request.pvInstance = const_cast<LLD *>(first);
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(second);
    KT_LL2_SLOT(&request, 6) = reinterpret_cast<uint64_t>(result);
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

class LLDCombine : public kt::test::KernelTest {
protected:
    void TearDown() override {
        KTLL2_DestroyData(&result_);
        KernelTest::TearDown();
    }
    LLD *result_ = nullptr;
};

TEST_F(LLDCombine, ObjectsOfOneCodeAreJoinedAndTheSecondRecordsOthersFollow) {
    LLDBuilder one("FIRST");
    auto streets = one.Object(KT_OBJ_STREET);
    streets.Level(1, 10).Tag(0, "A");
    streets.Level(0, 11).Tag(0, "B");
    one.Object(KT_OBJ_PLACE).Level(0, 12);
    LLDBuilder two("SECOND");
    two.Object(KT_OBJ_POSTCODE).Level(0, 20);
    auto others = two.Object(KT_OBJ_STREET);
    others.Level(1, 21).Tag(0, "C");
    others.Level(0, 22).Tag(0, "D");
    LLDPtr first = one.Build();
    LLDPtr second = two.Build();

    ASSERT_EQ(Combine(first.get(), second.get(), &result_), KT_OK);
    ASSERT_NE(result_, nullptr);
    EXPECT_STREQ(result_->sDataId, "FIRST");
    ASSERT_EQ(result_->wObjCount, 3u);
    const uint32_t codes[] = {KT_OBJ_STREET, KT_OBJ_PLACE, KT_OBJ_POSTCODE};
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(result_->pptObj[i]->wObjectCode, codes[i]);
    const LLDObject *street = result_->pptObj[0];
    ASSERT_EQ(street->wLevelCount, 4u);
    const uint64_t positions[] = {10, 11, 21, 22};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(street->pptLevel[i]->dwPos, positions[i]);
}

TEST_F(LLDCombine, TheCopyIsDeepAndKeepsEveryField) {
    // The sample has no level to merge, so the combination is a plain copy;
    // freeing the originals first shows that nothing is shared.
    LLDPtr rich = kt::test::RichSampleLLD();
    const std::string expected = Describe(rich.get());
    ASSERT_EQ(Combine(rich.get(), nullptr, &result_), KT_OK);
    rich.reset();
    EXPECT_EQ(Describe(result_), expected);
}

struct IdCase {
    const char *first;
    const char *second;
    const char *combined;
};

TEST_F(LLDCombine, EitherRecordMayBeNoneAndTheDataIdComesFromTheFirstThatHasOne) {
    const IdCase ids[] = {{"ONE", "TWO", "ONE"}, {"", "TWO", "TWO"}, {"", "", ""}};
    for (const IdCase &c : ids) {
        LLDBuilder one(c.first);
        one.Object(KT_OBJ_PLACE).Level(0, 1);
        LLDBuilder two(c.second);
        two.Object(KT_OBJ_PLACE).Level(0, 2);
        LLDPtr first = one.Build();
        LLDPtr second = two.Build();
        LLD *combined = nullptr;
        ASSERT_EQ(Combine(first.get(), second.get(), &combined), KT_OK);
        EXPECT_STREQ(combined->sDataId, c.combined);
        KTLL2_DestroyData(&combined);
    }

    // A record to merge combined with none: a merged copy, the input
    // untouched.
    LLDBuilder b("ADS");
    b.Object(KT_OBJ_STREET).Level(0, 900).Flags(KT_LLD_FLAG_TO_MERGE).Tag(0, "X");
    b.Object(KT_OBJ_STREET).Level(0, 500).Flags(0x1).Tag(0, "Y");
    LLDPtr toMerge = b.Build();
    const std::string input = Describe(toMerge.get());
    for (bool noneFirst : {false, true}) {
        SCOPED_TRACE(noneFirst);
        LLD *combined = nullptr;
        ASSERT_EQ(noneFirst ? Combine(nullptr, toMerge.get(), &combined) : Combine(toMerge.get(), nullptr, &combined),
                  KT_OK);
        EXPECT_STREQ(combined->sDataId, "ADS");
        ASSERT_EQ(combined->wObjCount, 1u);
        ASSERT_EQ(combined->pptObj[0]->wLevelCount, 1u);
        EXPECT_EQ(combined->pptObj[0]->pptLevel[0]->dwMergedOvlPos, 500u);
        EXPECT_EQ(combined->pptObj[0]->pptLevel[0]->wTagCount, 2u);
        KTLL2_DestroyData(&combined);
    }
    EXPECT_EQ(Describe(toMerge.get()), input);

    ASSERT_EQ(Combine(nullptr, nullptr, &result_), KT_OK);
    ASSERT_NE(result_, nullptr);
    EXPECT_EQ(result_->wObjCount, 0u);
}

TEST_F(LLDCombine, RecordsThatDoNotFitTheObjectRoomAreRefused) {
    // Two objects of one code: the room has one slot per code. The partial
    // record is the caller's to free (the fixture does).
    for (bool inFirst : {true, false}) {
        SCOPED_TRACE(inFirst);
        LLDBuilder twice;
        twice.NewObject(KT_OBJ_RANGE).Level(0, 1);
        twice.NewObject(KT_OBJ_RANGE).Level(0, 2);
        twice.NewObject(KT_OBJ_PLACE).Level(0, 3);
        LLDBuilder plain;
        plain.Object(KT_OBJ_PLACE).Level(0, 4);
        LLDPtr duplicated = twice.Build();
        LLDPtr other = plain.Build();
        KTLL2_DestroyData(&result_);
        EXPECT_EQ(inFirst ? Combine(duplicated.get(), other.get(), &result_)
                          : Combine(other.get(), duplicated.get(), &result_),
                  KT_ERR_LL2_TOO_MANY_POS);
        ASSERT_NE(result_, nullptr);
        EXPECT_EQ(result_->wObjCount, result_->wObjRoom);
    }

    // A code beyond the set of codes: nothing is made.
    LLDBuilder odd;
    odd.Object(64).Level(0, 1);
    LLDPtr strange = odd.Build();
    LLD *untouched = nullptr;
    EXPECT_EQ(Combine(strange.get(), nullptr, &untouched), KT_ERR_LL2_INCONSISTENT);
    EXPECT_EQ(untouched, nullptr);

    // Without a place for the result nothing is made either.
    EXPECT_EQ(Combine(strange.get(), nullptr, nullptr), KT_ERR_LL2_NO_OBJECT);
}

// Statistics on, so that a limit can make any allocation fail.
class LLDCombineMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(LLDCombineMemory, MemoryRunningOutAnywhereLeavesAPartialRecordToFree) {
    LLDPtr rich = kt::test::RichSampleLLD();
    LLDBuilder more;
    more.Object(KT_OBJ_STREET).Level(0, 1).Tag(0, "MORE");
    LLDPtr second = more.Build();
    _ErrorSignal(KT_ERR_NO_MEMORY, "warm-up", 1);  // the history's own first use is not counted
    const MemUsage base = kt::test::Usage();
    std::set<std::string> reports;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    for (uint64_t room = 0; status != KT_OK && room < 100000; room += 4) {
        SCOPED_TRACE(room);
        LLD *combined = nullptr;
        gdwMaxMemBytes = base.qwHeapBytes + room;
        status = Combine(rich.get(), second.get(), &combined);
        gdwMaxMemBytes = base.qwLimit;
        if (status == KT_OK) {
            EXPECT_NE(Describe(combined).find("MORE"), std::string::npos);
        } else {
            ++failures;
            ASSERT_EQ(status, KT_ERR_NO_MEMORY);
            const char *newest = LowErrorLogGet(0, 0);
            if (newest != nullptr) reports.insert(newest);
        }
        KTLL2_DestroyData(&combined);
        EXPECT_EQ(kt::test::Usage().qwHeapAllocs, base.qwHeapAllocs);
    }
    ASSERT_EQ(status, KT_OK);
    EXPECT_GT(failures, 20);
    const char *texts[] = {"MVG: unable to allocate data objects", "MVG: unable to create object)",
                           "MVG: unable to create object levels",  "MVG: unable to create object level)",
                           "MVG: unable to create tags",           "MVG: unable to create tag data",
                           "MVG: unable to create range object",   "MVG: unable to create range item",
                           "MVG: unable to allcoate range match string", "MVG: unable to create range suffix"};
    for (const char *text : texts) {
        bool seen = false;
        for (const std::string &report : reports) seen = seen || report.find(text) != std::string::npos;
        EXPECT_TRUE(seen) << text;
    }
}

TEST_F(LLDCombineMemory, ACombinationFromKeptBlocksEqualsThePlainOneAndMakesNoNewBlock) {
    kt::store::BlockRecycler kept;
    kept.bActive = true;
    const MemUsage base = kt::test::Usage();
    {
        // The rich sample (ranges, ancillary bytes, match texts) comes out
        // the same with and without kept blocks, also after blocks of an
        // earlier record were given back.
        LLDPtr rich = kt::test::RichSampleLLD();
        LLDBuilder more;
        more.Object(KT_OBJ_STREET).Level(0, 1).Tag(0, "MORE");
        LLDPtr second = more.Build();
        LLD *plain = nullptr;
        ASSERT_EQ(Combine(rich.get(), second.get(), &plain), KT_OK);
        const std::string expected = Describe(plain);
        KTLL2_DestroyData(&plain);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            LLD *made = nullptr;
            ASSERT_EQ(kt::store::CombineLLD(rich.get(), second.get(), &made, &kept), KT_OK);
            EXPECT_EQ(Describe(made), expected);
            kt::store::RecycleRecord(&kept, made);
        }
    }
    {
        // A record without a range object: every block of the next
        // combination is one given back, and the record frees as any other.
        LLDBuilder one("PLAIN");
        auto street = one.Object(KT_OBJ_STREET);
        street.Level(0, 10).Tag(0, "HIGH STREET").Tag(1, "HIGH ST");
        one.Object(KT_OBJ_PLACE).Level(0, 5).Tag(0, "LONDON");
        LLDBuilder two;
        two.Object(KT_OBJ_PREMISE).Level(0, 11).Tag(0, "12");
        LLDPtr first = one.Build();
        LLDPtr second = two.Build();
        LLD *made = nullptr;
        ASSERT_EQ(kt::store::CombineLLD(first.get(), second.get(), &made, &kept), KT_OK);
        const std::string expected = Describe(made);
        kt::store::RecycleRecord(&kept, made);
        const uint64_t blocks = kt::test::Usage().qwHeapAllocs;
        made = nullptr;
        ASSERT_EQ(kt::store::CombineLLD(first.get(), second.get(), &made, &kept), KT_OK);
        EXPECT_EQ(kt::test::Usage().qwHeapAllocs, blocks);
        EXPECT_EQ(Describe(made), expected);
        KTLL2_DestroyData(&made);
    }
    kt::store::DrainRecycler(&kept);
    EXPECT_EQ(kt::test::Usage().qwHeapAllocs, base.qwHeapAllocs);
}

}  // namespace
