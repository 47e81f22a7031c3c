// The bytes of NextLLDString: a small run against bytes worked out from the
// layout, the forms of range items, and damaged or cut strings, which the
// bounded reader refuses without reading outside them or keeping anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "datastore/lld/lld_next.h"
#include "datastore/lld/lld_wire.h"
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
using Bytes = std::vector<uint8_t>;

// Place 0x100 "TOWN" (match 1); range 0x300, flags 0x800, type 2 (suffixes),
// child flag, count 2, one letter item 'A' step 2 standing for premise level
// 1 tag base 5, item tag 3 "F", suffixes "A" and "C", no match text; premise
// at premisePos with tag 0 premiseTag (unmatched) and the given ancillary.
LLDPtr Sample(uint64_t premisePos, const char *premiseTag, const char *ancillary) {
    LLDBuilder b("AB");
    b.Object(KT_OBJ_PLACE).Level(0, 0x100).Tag(0, "TOWN", 1);
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 0x300).Flags(0x800).Range(2, 2, true);
    range.Item().Letter('A').Step(2).Element(KT_OBJ_PREMISE, 1, 5).Tag(3, "F", 0).Suffixes("A", "C");
    b.Object(KT_OBJ_PREMISE).Level(0, premisePos).Tag(0, premiseTag).Ancillary(ancillary);
    return b.Build();
}

#define NONE3 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff
// The range level, new in every entry: code 1, level 0, position 0x300, no
// tags (its tags would be the item's), flags 0x800, three merged values
// none, no ancillary bytes; the block: type 2, child flag 1, count 2; the
// item: step 2, letter flag 0, 'A' as a u32, element 0/1, tag number 5, one
// tag, the suffixes (type bit 1), an empty match text, no further item, and
// the tag: number 3, "F".
#define RANGE_LEVEL                                                                                  \
    0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, NONE3, 0x00, 0x00, 0x00, \
        0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,    \
        0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00, 0x01, 0x00, 'A', 0x00, 'C', 0x00, \
        0x00, 0x00, 0x03, 0x00, 'F', 0x00

// Entry 1, after ClearPacking: "AB", S 0, N 3; levels in position order:
// the place (code 6, one tag: number 0, match 1, "TOWN"), the premise
// (0x200, two ancillary bytes AA BB, tag 0 unmatched "12"), the range.
const uint8_t kEntry1[] = {
    'A',  'B',  0x00, 0x00, 0x00, 0x03, 0x00,                                      //
    0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, NONE3,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 'T',  'O',  'W',  'N',  0x00,   //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, NONE3,  //
    0x02, 0x00, 0x00, 0x00, 0xaa, 0xbb, 0x00, 0x00, 0xff, 0xff, '1',  '2',  0x00,   //
    RANGE_LEVEL};
// Entry 2, premise moved to 0x280 with "14" and no ancillary bytes: the
// place is shared (S 1), the premise and the range are new (N 2).
const uint8_t kEntry2[] = {
    'A',  'B',  0x00, 0x01, 0x00, 0x02, 0x00,                                      //
    0x00, 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, NONE3,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, '1',  '4',  0x00,               //
    RANGE_LEVEL};
// Entry 3, the same record again: place and premise shared (S 2), the range
// is never shared (N 1).
const uint8_t kEntry3[] = {'A', 'B', 0x00, 0x02, 0x00, 0x01, 0x00, RANGE_LEVEL};

Bytes GoldenRun() {
    Bytes run(std::begin(kEntry1), std::end(kEntry1));
    run.insert(run.end(), std::begin(kEntry2), std::end(kEntry2));
    run.insert(run.end(), std::begin(kEntry3), std::end(kEntry3));
    return run;
}

// Reads entries from exactly size bytes (a heap block of that size, so that
// the address sanitizer sees any read past it) as a receiver does, until one
// fails or the bytes end (at least one read, also of no bytes). The records read, and the failing status.
struct RunRead {
    std::vector<LLDPtr> records;
    StatusCode failure = KT_OK;
};

RunRead ReadRun(const uint8_t *bytes, uint64_t size) {
    auto block = std::make_unique<uint8_t[]>(size);
    if (size != 0) std::memcpy(block.get(), bytes, size);
    RunRead out;
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t stackCount = 0;
    uint64_t offset = 0;
    do {
        LLD *lld = reinterpret_cast<LLD *>(&stack);  // anything but none: the reader must set it
        const StatusCode status = kt::store::ReadNextLLD(block.get(), size, &offset, &lld, stack, stackCount);
        if (status != KT_OK) {
            EXPECT_EQ(lld, nullptr);
            out.failure = status;
            break;
        }
        EXPECT_LE(offset, size);
        out.records.emplace_back(lld);
        EXPECT_EQ(kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE, &stackCount, lld, true), KT_OK);
    } while (offset < size);
    return out;
}

class LLDNextWire : public kt::test::KernelTest {
protected:
    void TearDown() override {
        KTFreeFixed(buffer_);
        buffer_ = nullptr;
        KernelTest::TearDown();
    }
    Bytes PackEntry(const LLD *lld) {
        const uint64_t start = used_;
        EXPECT_EQ(kt::store::PackNextLLD(&instance_, lld, &buffer_, &used_, &capacity_, 0), KT_OK);
        return Bytes(buffer_ + start, buffer_ + used_);
    }

    kt::store::StoreInstance instance_;
    uint8_t *buffer_ = nullptr;
    uint64_t used_ = 0;
    uint64_t capacity_ = 8;
};

TEST_F(LLDNextWire, SmallRunPacksToTheBytesOfTheLayout) {
    LLDPtr first = Sample(0x200, "12", "\xaa\xbb");
    LLDPtr second = Sample(0x280, "14", "");
    EXPECT_EQ(PackEntry(first.get()), Bytes(std::begin(kEntry1), std::end(kEntry1)));
    EXPECT_EQ(PackEntry(second.get()), Bytes(std::begin(kEntry2), std::end(kEntry2)));
    EXPECT_EQ(PackEntry(second.get()), Bytes(std::begin(kEntry3), std::end(kEntry3)));
}

// The exported reader and stack builder give the records that were sent.
TEST_F(LLDNextWire, ExportedReaderReadsTheGoldenRun) {
    const Bytes run = GoldenRun();
    LLDPtr expected[] = {Sample(0x200, "12", "\xaa\xbb"), Sample(0x280, "14", ""), Sample(0x280, "14", "")};
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t count = 0;
    uint64_t offset = 0;
    LLDPtr previous;  // the stack points into it until the next entry is read
    for (const LLDPtr &want : expected) {
        LLD *lld = nullptr;
        ASSERT_EQ(KTLL2_ReadLLData(run.data(), &offset, &lld, stack), KT_OK);
        LLDPtr got(lld);
        // The record holds the objects in the order their levels came.
        ASSERT_EQ(got->wObjCount, 3u);
        const uint32_t order[] = {KT_OBJ_PLACE, KT_OBJ_PREMISE, KT_OBJ_RANGE};
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(got->pptObj[i]->wObjectCode, order[i]);
            LLDObject *from = nullptr;
            for (uint32_t j = 0; j < want->wObjCount; ++j) {
                if (want->pptObj[j]->wObjectCode == order[i]) from = want->pptObj[j];
            }
            LLD wantView{1, &from, "AB", 1};
            LLDObject *gotObject = got->pptObj[i];
            LLD gotView{1, &gotObject, "AB", 1};
            EXPECT_EQ(kt::test::Describe(&gotView), kt::test::Describe(&wantView));
        }
        KTLL2_BuildLevelStack(stack, &count, got.get(), 1);
        EXPECT_EQ(count, 3u);
        previous = std::move(got);
    }
    EXPECT_EQ(offset, run.size());
}

// Item forms: the letter as its byte sign-extended, numbers with their digit
// count, fractions only with type bit 0, suffixes only with type bit 1.
TEST_F(LLDNextWire, RangeItemFormsFollowTheirType) {
    struct Case {
        uint64_t type;
        bool numeric;
        uint64_t first;
        Bytes item;  // step 1, flag, number or letter, element 3/0, tag number 0, no tags, ..., match "7", last
    };
    const Case cases[] = {
        {0, false, 'A', {1, 0, 0, 0, 0, 0x41, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, '7', 0, 0}},
        {0, false, 0xc4, {1, 0, 0, 0, 0, 0xc4, 0xff, 0xff, 0xff, 3, 0, 0, 0, 0, 0, 0, 0, '7', 0, 0}},
        {0, true, 12, {1, 0, 0, 0, 1, 12, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, '7', 0, 0}},
        {1, true, 12, {1, 0, 0, 0, 1, 12, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0,  // fractions 1/2 - 3/4
                       1, 0, 2, 0, 3, 0, 4, 0, '7', 0, 0}},
        {2, false, 'A', {1, 0, 0, 0, 0, 0x41, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,  // suffixes "B", none
                         'B', 0, 0, '7', 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " first " << c.first);
        LLDBuilder b;
        auto item = b.Object(KT_OBJ_RANGE).Level(0, 1).Range(c.type, 1).Item();
        item.Step(1).Element(KT_OBJ_STREET, 0).Match("7").Fractions(1, 2, 3, 4).Suffixes("B", "");
        if (c.numeric) {
            item.Numeric(c.first, 3);
        } else {
            item.Letter(static_cast<char>(c.first));
        }
        LLDPtr lld = b.Build();
        ASSERT_EQ(kt::store::ClearPacking(&instance_), KT_OK);
        const Bytes entry = PackEntry(lld.get());
        const size_t itemAt = 1 + 4 + 28 + 9;  // empty id, counts, level, range header
        ASSERT_EQ(entry.size(), itemAt + c.item.size());
        EXPECT_EQ(Bytes(entry.begin() + itemAt, entry.end()), c.item);

        RunRead back = ReadRun(entry.data(), entry.size());
        ASSERT_EQ(back.records.size(), 1u);
        const RangeItem &read = back.records[0]->pptObj[0]->pptLevel[0]->ptRange->tFirst;
        EXPECT_EQ(read.dwNum, c.first);
        EXPECT_EQ(read.wStartDenominator, (c.type & 1) != 0 ? 2u : 0u);
        EXPECT_EQ(read.psStartSuffix != nullptr, (c.type & 2) != 0);
        EXPECT_STREQ(read.psMatch, "7");
    }
}

// Every cut of the run: the entries wholly before the cut read, one that it
// cuts gives KT_ERR_LL2_INCONSISTENT.
TEST_F(LLDNextWire, EveryTruncationFailsCleanly) {
    static_assert(sizeof kEntry1 == 145 && sizeof kEntry2 == 106 && sizeof kEntry3 == 71);
    const Bytes run = GoldenRun();
    const size_t ends[] = {sizeof kEntry1, sizeof kEntry1 + sizeof kEntry2, run.size()};
    for (size_t cut = 0; cut <= run.size(); ++cut) {
        SCOPED_TRACE(cut);
        RunRead read = ReadRun(run.data(), cut);
        const auto whole = std::count_if(std::begin(ends), std::end(ends), [cut](size_t end) { return end <= cut; });
        const bool atEnd = std::find(std::begin(ends), std::end(ends), cut) != std::end(ends);
        EXPECT_EQ(read.records.size(), static_cast<size_t>(whole));
        EXPECT_EQ(read.failure, atEnd ? KT_OK : KT_ERR_LL2_INCONSISTENT);
    }
}

// Damage at known places of entry 1 (offsets from the layout above).
TEST_F(LLDNextWire, DamagedEntriesAreRefused) {
    struct Case {
        const char *what;
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {"shared levels that the empty stack does not hold", 3, 1},
        {"more new levels than the bytes left hold", 5, 5},
        {"more tags than the bytes left hold", 16, 0xff},
        {"more ancillary bytes than are left", 71, 0x01},
        {"a numeric flag other than 0 or 1", 122, 2},
        {"a letter that is not a sign-extended byte", 126, 1},
        {"more item tags than the bytes left hold", 134, 0x01},
        {"a follow byte other than 0 or 1", 140, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes entry(std::begin(kEntry1), std::end(kEntry1));
        entry[c.at] = c.value;
        RunRead read = ReadRun(entry.data(), entry.size());
        EXPECT_TRUE(read.records.empty());
        EXPECT_EQ(read.failure, KT_ERR_LL2_INCONSISTENT);
    }
}

// An entry never claims more levels than a stack holds, shared or new.
TEST_F(LLDNextWire, MoreLevelsThanAnEntryHoldsAreRefused) {
    LLDBuilder b;
    for (uint32_t i = 0; i < KT_LEVEL_STACK_SIZE; ++i) b.Object(KT_OBJ_PREMISE).Level(i, 10 + i).Tag(0, "P");
    LLDPtr full = b.Build();
    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t count = 0;
    ASSERT_EQ(kt::store::BuildLevelStack(stack, KT_LEVEL_STACK_SIZE, &count, full.get(), true), KT_OK);
    ASSERT_EQ(count, KT_LEVEL_STACK_SIZE);
    // "", S 32, N 1, and a whole level of 28 bytes without tags.
    Bytes entry = {0, KT_LEVEL_STACK_SIZE, 0, 1, 0};
    entry.resize(entry.size() + 28);
    uint64_t offset = 0;
    LLD *lld = nullptr;
    EXPECT_EQ(kt::store::ReadNextLLD(entry.data(), entry.size(), &offset, &lld, stack, count),
              KT_ERR_LL2_INCONSISTENT);
    EXPECT_EQ(lld, nullptr);
    entry[3] = 0;  // N 0: the 32 shared levels alone are fine
    offset = 0;
    ASSERT_EQ(kt::store::ReadNextLLD(entry.data(), entry.size(), &offset, &lld, stack, count), KT_OK);
    LLDPtr read(lld);
    EXPECT_EQ(read->pptObj[0]->wLevelCount, KT_LEVEL_STACK_SIZE);
}

// An entry of no data id, S 0, N 1: one level of object 3 at position 600
// with no tags, no flags, the merged values none and no ancillary bytes.
// Both readers pass all 33 bytes and give a record without objects.
TEST_F(LLDNextWire, ALevelThatArrivesWithoutTagsIsNotAdded) {
    const uint8_t entry[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x58, 0x02, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, NONE3, 0x00, 0x00, 0x00, 0x00};
    static_assert(sizeof entry == 33);
    RunRead bounded = ReadRun(entry, sizeof entry);  // stops at the 33rd byte
    ASSERT_EQ(bounded.failure, KT_OK);
    ASSERT_EQ(bounded.records.size(), 1u);
    EXPECT_EQ(bounded.records[0]->wObjCount, 0u);

    LevelStackEntry stack[KT_LEVEL_STACK_SIZE] = {};
    uint64_t offset = 0;
    LLD *lld = nullptr;
    ASSERT_EQ(KTLL2_ReadLLData(entry, &offset, &lld, stack), KT_OK);
    LLDPtr exported(lld);
    EXPECT_EQ(offset, sizeof entry);
    EXPECT_EQ(exported->wObjCount, 0u);
}

// A level of ObjectCode 9 goes with a tag count of 0 and no tags, so the
// premise behind it reads as sent, and the level arrives without tags.
TEST_F(LLDNextWire, ACodeNineLevelTravelsWithoutItsTags) {
    LLDBuilder b;
    b.Object(KT_OBJ_NULL).Level(0, 150).Tag(0, "NULLTAG", 3).Flags(KT_LLD_FLAG_NULL_LINK);
    b.Object(KT_OBJ_PREMISE).Level(0, 300).Tag(0, "12");
    LLDPtr lld = b.Build();
    const Bytes entry = PackEntry(lld.get());
    // "", S 0, N 2; the code-9 level: code, level 0, position 150, no tags.
    const Bytes head = {0x00, 0x00, 0x00, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 0x96, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_GE(entry.size(), head.size());
    EXPECT_EQ(Bytes(entry.begin(), entry.begin() + head.size()), head);
    EXPECT_EQ(std::search(entry.begin(), entry.end(), std::begin("NULLTAG"), std::end("NULLTAG") - 1), entry.end());

    RunRead back = ReadRun(entry.data(), entry.size());
    ASSERT_EQ(back.failure, KT_OK);
    ASSERT_EQ(back.records.size(), 1u);
    const LLD &read = *back.records[0];
    ASSERT_EQ(read.wObjCount, 2u);
    ASSERT_EQ(read.pptObj[0]->wObjectCode, KT_OBJ_NULL);
    const LLDLevel &null = *read.pptObj[0]->pptLevel[0];
    EXPECT_EQ(null.wTagCount, 0u);
    EXPECT_EQ(null.dwPos, 150u);
    EXPECT_EQ(null.wAdsFlags, KT_LLD_FLAG_NULL_LINK);
    ASSERT_EQ(read.pptObj[1]->wObjectCode, KT_OBJ_PREMISE);
    EXPECT_STREQ(read.pptObj[1]->pptLevel[0]->ptTag[0].sTagData, "12");
}

// A range item read from this form carries its match text on whole: packed
// again as an LLDString it still has it. Its limit decides that: a limit of
// 0 would send the text empty. Item tags read with match number 0.
TEST_F(LLDNextWire, ARangeItemReadKeepsItsMatchTextOnARepack) {
    LLDBuilder b;
    b.Object(KT_OBJ_RANGE).Level(0, 0x300).Range(0, 1).Item().Numeric(12, 2).Match("12A").Tag(3, "F");
    LLDPtr sent = b.Build();
    const Bytes entry = PackEntry(sent.get());
    RunRead back = ReadRun(entry.data(), entry.size());
    ASSERT_EQ(back.records.size(), 1u);
    RangeItem &item = back.records[0]->pptObj[0]->pptLevel[0]->ptRange->tFirst;
    ASSERT_STREQ(item.psMatch, "12A");
    ASSERT_EQ(item.wTagCount, 1u);
    EXPECT_EQ(item.ptTag[0].wMatchNum, 0u);

    struct Case {
        uint32_t limit;
        const char *repacked;
    };
    const Case cases[] = {{item.wPsMatchMax, "12A"}, {0, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        item.wPsMatchMax = c.limit;
        uint8_t *string = static_cast<uint8_t *>(_AllocFixed(0, 16));
        uint64_t used = 0;
        ASSERT_EQ(PackLLDToString(&string, 16, &used, back.records[0].get(), 0), KT_OK);
        uint64_t offset = 0;
        LLD *again = nullptr;
        const StatusCode status = kt::store::UnpackLLDString(string, used, &offset, &again);
        KTFreeFixed(string);
        ASSERT_EQ(status, KT_OK);
        LLDPtr repacked(again);
        const char *match = repacked->pptObj[0]->pptLevel[0]->ptRange->tFirst.psMatch;
        if (c.repacked == nullptr) {
            EXPECT_TRUE(match == nullptr || *match == '\0');
        } else {
            EXPECT_STREQ(match, c.repacked);
        }
    }
}

}  // namespace
