// Changing address records: copying a range level (match texts padded to
// the digit count), merging records (one range at most, resolved ranges
// only, levels still to be merged), giving a range item a member text,
// dropping ancillary bytes, and copying a record into an entry with an
// object left out, a stop after an object and a position limit.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "capture/picklist/uf_picklist.h"
#include "kt_general.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "support/writers/lld_builder.h"

namespace uf_picklist_data_test {

using kt::capture::kAnyCode;
using kt::test::Describe;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

class UFPicklistData : public kt::test::KernelTest {};

// "code:pos,pos code:pos ..." of the record's objects and levels.
std::string DataShape(const LLD *lld) {
    // A null record gets a text of its own, so comparing the shape of an entry that holds no data
    // fails with a readable message instead of reading through a null pointer.
    if (lld == nullptr) return "<none>";
    std::string shape;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        // The number before the colon is the object code, not the index. A street (code 3) at 500
        // followed by a place (code 6) with levels at 100 and 900 reads "3:500 6:100,900", in
        // storage order.
        shape += (o == 0 ? "" : " ") + std::to_string(object->wObjectCode) + ":";
        for (uint32_t l = 0; l < object->wLevelCount; ++l)
            shape += (l == 0 ? "" : ",") + std::to_string(object->pptLevel[l]->dwPos);
    }
    return shape;
}

// Adds the result of each comparison, 0 or 1, so the sum is the number of range objects. The merge
// tests use it to check that a record ends up with one range at most.
uint32_t DataRangeObjects(const LLD *lld) {
    uint32_t count = 0;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) count += lld->pptObj[o]->wObjectCode == KT_OBJ_RANGE;
    return count;
}

TEST_F(UFPicklistData, CopiedRangePadsNumericMatchTextsToTheirSize) {
    // The size is the digit count given to the first item, and it is used for numeric rows only.
    // "7" with size 3 becomes "007", "1234" is already longer and is not cut, size 0 asks for no
    // padding, and the text of a letter item is copied as it is.
    struct Case {
        bool numeric;
        uint8_t size;
        const char *match;
        const char *copied;
    } cases[] = {
        {true, 3, "7", "007"},
        {true, 3, "1234", "1234"},
        {true, 3, "123", "123"},
        {true, 0, "7", "7"},
        {false, 3, "B", "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.match);
        // The second item has no digit count: its text stays as it was.
        const auto build = [&](const char *firstMatch, const char *secondMatch) {
            LLDBuilder b("SRC");
            // The level carries a number other than 0, flags, merged values and ancillary bytes,
            // and its items carry elements, tags, fractions and suffixes. A field that the copy
            // dropped would therefore show up in the description compared below.
            auto level = b.Object(KT_OBJ_RANGE).Level(2, 600).Flags(0x1800).Merged(7, 8, 9).Ancillary("\x01\x02");
            auto item = level.Range(1, 8, true).Item();
            if (c.numeric) {
                item.Numeric(1, c.size);
            } else {
                item.Letter('A');
            }
            item.Step(2).Element(KT_OBJ_PREMISE, 0, 1).Tag(3, "NO").Fractions(1, 2, 3, 4).Match(firstMatch);
            item.Next().Numeric(10).Step(1).Element(KT_OBJ_POSTCODE, 1).Suffixes("A", "C").Match(secondMatch);
            return b.Build();
        };
        // Source and expected record come from the same builder and differ only in the first
        // item's match text. For the first row that is "7" against "007", while the second item
        // keeps "7" in both.
        LLDPtr source = build(c.match, c.match);
        LLDPtr expected = build(c.copied, c.match);
        LLDBuilder target("TGT");
        // The target already holds a street, so the range has to be added behind it as a second
        // object, and the street must not be replaced.
        target.Object(KT_OBJ_STREET).Level(0, 5).Tag(0, "HIGH");
        ASSERT_EQ(kt::capture::CopyRangeData(target.get(), source->pptObj[0]->pptLevel[0], 1), KT_OK);
        ASSERT_EQ(target.get()->wObjCount, 2u);
        const std::string want = Describe(expected.get());
        const std::string got = Describe(target.get());
        // Describe prints the object code after "object", and a range has code 1. Cutting both
        // texts there leaves out the data identifiers and the target's street, which differ
        // between the two records by design.
        EXPECT_EQ(got.substr(got.find("object 1")), want.substr(want.find("object 1")));
    }
}

TEST_F(UFPicklistData, CopiedRangeWithoutAncillaryBytes) {
    LLDBuilder b;
    b.Object(KT_OBJ_RANGE).Level(0, 600).Ancillary("\x01").Range(0, 2).Item().Numeric(1).Step(1);
    LLDPtr source = b.Build();
    LLDBuilder target;
    // The last argument decides about the ancillary bytes: with 1, as in the test above, they are
    // copied, and with 0 the copy has length 0 and a null pointer although the source level holds
    // a byte. The range itself is copied either way.
    ASSERT_EQ(kt::capture::CopyRangeData(target.get(), source->pptObj[0]->pptLevel[0], 0), KT_OK);
    const LLDLevel *copy = target.get()->pptObj[0]->pptLevel[0];
    EXPECT_EQ(copy->dwAncLength, 0u);
    EXPECT_EQ(copy->pbyAncillary, nullptr);
    EXPECT_EQ(copy->ptRange->dwCount, 2u);
}

TEST_F(UFPicklistData, MergeKeepsTheTargetsOneRange) {
    LLDBuilder t("TGT");
    t.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH", 1);
    t.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 8).Item().Numeric(1).Step(2).Match("5");
    LLDBuilder s("SRC");
    s.Object(KT_OBJ_RANGE).Level(0, 700).Range(0, 4).Item().Numeric(2).Step(2).Match("4");
    s.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "TOWN", 0).Tag(1, "SHIRE").Flags(0x1000).Merged(1, 2, 3);
    s.Object(KT_OBJ_NULL).Level(0, 300).Ancillary("\x09").Flags(0x0800);
    ASSERT_EQ(kt::capture::MergeData(t.get(), s.get(), 0), KT_OK);
    // The source's range at 700 is missing because the target already has one at 600. The place
    // and the null object are added behind the target's own objects in the order the source stores
    // them.
    EXPECT_EQ(DataShape(t.get()), "3:500 1:600 6:100 9:300");
    EXPECT_EQ(DataRangeObjects(t.get()), 1u);
    EXPECT_STREQ(t.get()->pptObj[1]->pptLevel[0]->ptRange->tFirst.psMatch, "5");
    // The target held objects before the merge, so it keeps its own identifier. The next test
    // shows the other case, an empty target that takes the source's.
    EXPECT_STREQ(t.get()->sDataId, "TGT");
    // Tags, flags and merged values come with the level; the null level has
    // no tag but keeps its ancillary bytes.
    const std::string got = Describe(t.get());
    // A tag built without a match number reads 65535, and a level built without merged values
    // reads 4294967295 three times. These are the unset values, so a merge that wrote 0 instead
    // would turn "SHIRE" into a tag matched by word 0.
    EXPECT_NE(got.find("object 6\n  level 0 pos 100 flags 0x1000 merged 1 2 3 ancillary\n"
                       "    tag 0 match 0 \"TOWN\"\n    tag 1 match 65535 \"SHIRE\"\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("object 9\n  level 0 pos 300 flags 0x800 merged 4294967295 4294967295 4294967295 "
                       "ancillary 9\n"),
              std::string::npos)
        << got;
    EXPECT_EQ(t.get()->pptObj[3]->pptLevel[0]->wTagCount, 0u);
}

TEST_F(UFPicklistData, MergeChoosesWhichRangesToCopy) {
    // Two rules decide. With resolvedOnly set, a range needs a match text. Whatever that setting
    // is, a range whose flags have 0x8000 and which also has a merged offset is left out; either
    // of the two alone does not hold it back, as the last two rows show.
    struct Case {
        const char *match;  // none: unresolved
        uint32_t flags;
        uint64_t mergedOffset;
        int resolvedOnly;
        bool copied;
    } cases[] = {
        {nullptr, 0, KT_LLD_NONE, 0, true},
        {nullptr, 0, KT_LLD_NONE, 1, false},
        {"3", 0, KT_LLD_NONE, 1, true},
        {"3", 0x8000, 2, 0, false},           // still to be merged, with an offset
        {"3", 0x8000, KT_LLD_NONE, 0, true},
        {"3", 0x0800, 2, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.match ? c.match : "<none>") << " flags " << c.flags << " only "
                                        << c.resolvedOnly);
        LLDBuilder s("SRC");
        auto item = s.Object(KT_OBJ_RANGE).Level(0, 700).Flags(c.flags).Merged(KT_LLD_NONE, c.mergedOffset)
                        .Range(0, 4).Item().Numeric(1).Step(2);
        if (c.match != nullptr) item.Match(c.match);
        // The target starts without objects, so the count of ranges after the merge is 1 or 0
        // according to the source's range alone. The identifier is taken over even in the rows
        // where that range is left out.
        LLDBuilder t;
        ASSERT_EQ(kt::capture::MergeData(t.get(), s.get(), c.resolvedOnly), KT_OK);
        EXPECT_EQ(DataRangeObjects(t.get()), c.copied ? 1u : 0u);
        // An empty target takes the source's data identifier.
        EXPECT_STREQ(t.get()->sDataId, "SRC");
    }
}

TEST_F(UFPicklistData, RangeMatchGoesToTheFirstItemOfTheElement) {
    LLDBuilder b;
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 8);
    range.Item().Numeric(1).Step(2).Element(KT_OBJ_PREMISE, 0);
    range.Item().Numeric(1000).Step(1).Element(KT_OBJ_POSTCODE, 1).Match("OLD");
    // NewObject makes a second range object, whose item stands for the same element as the second
    // item of the first range. It shows that the search ends at the first item that fits.
    b.NewObject(KT_OBJ_RANGE).Level(0, 650).Range(0, 2).Item().Numeric(1).Step(1).Element(KT_OBJ_POSTCODE, 1);
    LLDPtr lld = b.Build();
    // The first item stands for a premise and is passed over. The second stands for the postcode
    // at level 1, so its "OLD" is replaced and the answer is 1. No item stands for a PO box, which
    // gives 0 further down.
    EXPECT_EQ(kt::capture::ApplyRangeMatch(lld.get(), "1234", KT_OBJ_POSTCODE, 1), 1);
    const RangeItem *first = &lld->pptObj[0]->pptLevel[0]->ptRange->tFirst;
    EXPECT_EQ(first->psMatch, nullptr);
    EXPECT_STREQ(first->ptNext->psMatch, "1234");
    EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->ptRange->tFirst.psMatch, nullptr);
    EXPECT_EQ(kt::capture::ApplyRangeMatch(lld.get(), "9", KT_OBJ_POBOX, 0), 0);
}

TEST_F(UFPicklistData, AncillaryBytesRemovedFromEveryLevel) {
    LLDPtr lld = kt::test::RichSampleLLD();
    kt::capture::RemoveAncillaryData(lld.get());
    // The space at the end of the search text matters. Describe writes "ancillary" for a level
    // without bytes too, and puts a space behind it only when bytes follow.
    EXPECT_EQ(Describe(lld.get()).find("ancillary "), std::string::npos) << Describe(lld.get());
}

// Objects in order: street, place (two levels), range, null, person.
LLDPtr DataWholeSource() {
    LLDBuilder b("SRC");
    // Positions do not rise with storage order, and the place has one level at 100 and one at 900.
    // A position limit can therefore drop one level of an object and keep the other.
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x05ST", 1).Tag(2, "").Flags(0x4000).Ancillary("\x03");
    auto place = b.Object(KT_OBJ_PLACE);
    place.Level(0, 100).Tag(0, "TOWN").Merged(11, 12, 13);
    place.Level(1, 900).Tag(0, "SHIRE", 0);
    b.Object(KT_OBJ_RANGE).Level(0, 600).Flags(0x800).Range(2, 8).Item().Numeric(1, 2).Step(2).Match("03");
    b.Object(KT_OBJ_NULL).Level(0, 300).Ancillary("\x01\x02");
    b.Object(KT_OBJ_PERSON).Level(0, 50).Tag(0, "SMITH");
    return b.Build();
}

TEST_F(UFPicklistData, WholeObjectCopiesEverything) {
    LLDPtr source = DataWholeSource();
    PicklistItem entry{};
    // The start value 9 is neither of the two answers, so a call that forgot to set the result
    // would be noticed.
    int truncated = 9;
    // Passing kAnyCode twice and 0 means that no object is left out, that the copy does not stop
    // early and that positions have no limit.
    ASSERT_EQ(kt::capture::CopyWholeObject(source.get(), &entry, kAnyCode, kAnyCode, 0, &truncated), KT_OK);
    EXPECT_EQ(Describe(entry.ptData), Describe(source.get()));
    EXPECT_EQ(truncated, 0);
    EXPECT_EQ(entry.dwFlags, KT_UF_ITEM_RANGE);
    // A second copy replaces the first; a null source leaves none.
    ASSERT_EQ(kt::capture::CopyWholeObject(source.get(), &entry, KT_OBJ_RANGE, kAnyCode, 0, &truncated), KT_OK);
    EXPECT_EQ(DataShape(entry.ptData), "3:500 6:100,900 9:300 11:50");
    ASSERT_EQ(kt::capture::CopyWholeObject(nullptr, &entry, kAnyCode, kAnyCode, 0, &truncated), KT_OK);
    // The entry holds no record at this point, so the test has nothing left to free.
    EXPECT_EQ(entry.ptData, nullptr);
    EXPECT_EQ(truncated, 0);
}

TEST_F(UFPicklistData, WholeObjectLeavesOutAndTellsSo) {
    // Truncated is 1 only if something of the source is really missing. Leaving out a PO box that
    // the record lacks gives 0. The limit includes its own value: 500 keeps the street at 500 and
    // drops the place level at 900. In the last row all three settings work together, and only the
    // place level at 100 remains.
    struct Case {
        uint32_t skip, stopAfter;
        uint64_t highest;
        const char *shape;
        int truncated;
    } cases[] = {
        {KT_OBJ_PLACE, kAnyCode, 0, "3:500 1:600 9:300 11:50", 1},
        {KT_OBJ_POBOX, kAnyCode, 0, "3:500 6:100,900 1:600 9:300 11:50", 0},
        {kAnyCode, KT_OBJ_STREET, 0, "3:500", 1},
        {kAnyCode, KT_OBJ_PLACE, 0, "3:500 6:100,900", 1},
        {kAnyCode, KT_OBJ_PERSON, 0, "3:500 6:100,900 1:600 9:300 11:50", 0},  // nothing after it
        {kAnyCode, kAnyCode, 500, "3:500 6:100 1:600 9:300 11:50", 1},         // ranges are not limited
        {kAnyCode, kAnyCode, 900, "3:500 6:100,900 1:600 9:300 11:50", 0},
        {KT_OBJ_STREET, KT_OBJ_PLACE, 100, "6:100", 1},
    };
    // The rows share this source, so a copy that changed it would upset the rows after it.
    LLDPtr source = DataWholeSource();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.skip << " " << c.stopAfter << " " << c.highest);
        PicklistItem entry{};
        int truncated = 9;
        ASSERT_EQ(kt::capture::CopyWholeObject(source.get(), &entry, c.skip, c.stopAfter, c.highest, &truncated),
                  KT_OK);
        EXPECT_EQ(DataShape(entry.ptData), c.shape);
        EXPECT_EQ(truncated, c.truncated);
        // The entry stands alone and belongs to no list that would free its record, so each round
        // has to do so itself.
        KTLL2_DestroyData(&entry.ptData);
    }
}

// Statistics on, so that a limit can make any allocation fail.
class UFPicklistDataMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(UFPicklistDataMemory, RunningOutLeavesAPartialCopyWithTheEntry) {
    // The source must exist before the usage is measured. Its bytes and allocations are then part
    // of the base, and a difference later on comes from the copy.
    LLDPtr source = DataWholeSource();
    _ErrorSignal(KT_ERR_NO_MEMORY, "warm-up", 1);  // the history's own first use is not counted
    const MemUsage base = kt::test::Usage();
    std::set<std::string> reports;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    // Each round allows 8 bytes more than the one before, which moves the point of failure step by
    // step through the copy. The upper bound only keeps the loop from running forever; reaching it
    // leaves the status at no memory and the check after the loop fails.
    for (uint64_t room = 0; status != KT_OK && room < 100000; room += 8) {
        SCOPED_TRACE(room);
        PicklistItem entry{};
        int truncated = 9;
        gdwMaxMemBytes = base.qwHeapBytes + room;
        status = kt::capture::CopyWholeObject(source.get(), &entry, kAnyCode, kAnyCode, 0, &truncated);
        // The limit is lifted straight after the call, before any check can leave the test, so
        // that it applies to the copy alone.
        gdwMaxMemBytes = base.qwLimit;
        if (status == KT_OK) {
            EXPECT_EQ(Describe(entry.ptData), Describe(source.get()));
        } else {
            ++failures;
            ASSERT_EQ(status, KT_ERR_NO_MEMORY);
            const char *newest = LowErrorLogGet(0, 0);
            if (newest != nullptr) reports.insert(newest);
        }
        // A failed copy leaves the parts it has made with the entry. Destroying them must bring
        // the number of allocations back to the base, which shows that no part was lost on the way
        // out.
        KTLL2_DestroyData(&entry.ptData);
        EXPECT_EQ(kt::test::Usage().qwHeapAllocs, base.qwHeapAllocs);
    }
    ASSERT_EQ(status, KT_OK);
    EXPECT_GT(failures, 10);
    std::string all;
    for (const std::string &r : reports) all += r + "\n";
    // The two texts are reported from different places in the copy. Finding both shows that the
    // rounds reached a failure in each of them.
    EXPECT_NE(all.find("Failed to allocate returned object"), std::string::npos) << all;
    EXPECT_NE(all.find("Copying range"), std::string::npos) << all;
}

// A copy of the text that fails leaves the item as it was.
TEST_F(UFPicklistDataMemory, RangeMatchThatCannotBeCopiedChangesNothing) {
    LLDBuilder b;
    b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 8).Item().Numeric(1).Step(2).Element(KT_OBJ_POSTCODE, 1).Match("OLD");
    LLDPtr lld = b.Build();
    const MemUsage base = kt::test::Usage();
    // The limit equals the bytes in use, so there is no room for the copy of the new text.
    gdwMaxMemBytes = base.qwHeapBytes;
    const int taken = kt::capture::ApplyRangeMatch(lld.get(), "NEW", KT_OBJ_POSTCODE, 1);
    gdwMaxMemBytes = base.qwLimit;
    EXPECT_EQ(taken, 0);
    // The old text may be freed only once the new one has been copied. In the other order this
    // failure would leave the item without its "OLD".
    EXPECT_STREQ(lld->pptObj[0]->pptLevel[0]->ptRange->tFirst.psMatch, "OLD");
}

}  // namespace uf_picklist_data_test
