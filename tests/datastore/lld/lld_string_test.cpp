// LLDString: golden bytes worked out by hand from the wire layout, the
// reading of texts and data ids, object masks, and round trips.
#include <gtest/gtest.h>

#include <vector>

#include "datastore/lld/lld_wire.h"
#include "kt_lld.h"
#include "kt_status_store.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::Describe;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::PackedBytes;
using Bytes = std::vector<uint8_t>;

class LLDString : public kt::test::KernelTest {
protected:
    // Reads one string from bytes with the bounded reader, expecting success
    // and that it takes all of bytes.
    static LLDPtr Unpack(const Bytes &bytes) {
        LLD *lld = nullptr;
        uint64_t offset = 0;
        EXPECT_EQ(kt::store::UnpackLLDString(bytes.data(), bytes.size(), &offset, &lld), KT_OK);
        EXPECT_EQ(offset, bytes.size());
        return LLDPtr(lld);
    }
};

// One range level whose range has a single numeric item.
LLDPtr NumericRecord() {
    LLDBuilder b("AB");
    b.Object(KT_OBJ_RANGE)
        .Level(2, 0x01020304)
        .Flags(KT_LLD_FLAG_DTS_LEAF)
        .Range(1, 2, true)
        .Item()
        .Numeric(10, 3)
        .Step(2)
        .IxType(3)
        .Element(KT_OBJ_STREET, 1, 7)
        .Fractions(1, 2, 3, 4);
    return b.Build();
}

TEST_F(LLDString, NumericItemGolden) {
    const Bytes expected = {
        0x41, 0x42, 0x00,                    // data id "AB"
        0x01, 0x00,                          // one object
        0x01, 0x00, 0x01, 0x00,              // code 1, one level
        0x02, 0x00,                          // level number 2
        0x04, 0x03, 0x02, 0x01,              // position 0x01020304
        0x00, 0x10,                          // flags 0x1000
        0xff, 0xff, 0xff, 0xff,              // merged position: none
        0xff, 0xff, 0xff, 0xff,              // merged range offset: none
        0xff, 0xff, 0xff, 0xff,              // second merged position: none
        0x00, 0x00, 0x00, 0x00,              // no ancillary bytes
        0x00, 0x00,                          // no tags
        0x01, 0x00, 0x00, 0x00,              // range: one item
        0x01, 0x00, 0x00, 0x00,              // type 1
        0x01,                                // child flag
        0x02, 0x00, 0x00, 0x00,              // count 2
        // the item's 27 fixed bytes: 4 step, 1 index type, 1 numeric flag,
        // 4 number, 1 size, 2 object, 2 level, 8 fractions, 2 tag count,
        // and (after the match text) 2 tag number
        0x02, 0x00, 0x00, 0x00,              // step 2
        0x03,                                // index type 3
        0x01,                                // numeric
        0x0a, 0x00, 0x00, 0x00,              // number 10
        0x03,                                // 3 digits
        0x03, 0x00, 0x01, 0x00,              // element object 3, level 1
        0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00,  // fractions 1/2 - 3/4
        0x00, 0x00,                          // no item tags
        0x00,                                // no match text
        0x07, 0x00,                          // tag number 7
        0x00, 0x00,                          // no suffixes
    };
    LLDPtr lld = NumericRecord();
    EXPECT_EQ(PackedBytes(lld.get()), expected);
    EXPECT_EQ(kt::store::PackedLLDSize(lld.get(), 0), expected.size());
    LLDPtr back = Unpack(expected);
    EXPECT_EQ(Describe(back.get()), Describe(lld.get()));
}

TEST_F(LLDString, LetterItemTagsAncillaryAndCutMatchGolden) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 500).Merged(700, 5).Ancillary("\xaa\xbb").Tag(0, "HI", 2);
    b.Object(KT_OBJ_RANGE)
        .Level(0, 600)
        .Range(2, 1)
        .Item()
        .Letter('B')
        .Step(1)
        .Element(KT_OBJ_STREET, 0)
        .Tag(5, "X")
        .Match("0123456789", 4)
        .Suffixes("A", "");
    LLDPtr lld = b.Build();
    const Bytes expected = {
        0x00,                                // empty data id
        0x02, 0x00,                          // two objects
        0x03, 0x00, 0x01, 0x00,              // code 3, one level
        0x00, 0x00, 0xf4, 0x01, 0x00, 0x00,  // level 0, position 500
        0x00, 0x00,                          // flags
        0xbc, 0x02, 0x00, 0x00,              // merged position 700
        0x05, 0x00, 0x00, 0x00,              // merged range offset 5
        0xff, 0xff, 0xff, 0xff,              // second merged position: none
        0x02, 0x00, 0x00, 0x00, 0xaa, 0xbb,  // two ancillary bytes
        0x01, 0x00,                          // one tag:
        0x00, 0x00, 0x02, 0x00, 0x48, 0x49, 0x00,  // number 0, match 2, "HI"
        0x00, 0x00, 0x00, 0x00,              // no range
        0x01, 0x00, 0x01, 0x00,              // code 1, one level
        0x00, 0x00, 0x58, 0x02, 0x00, 0x00,  // level 0, position 600
        0x00, 0x00,                          // flags
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0x00, 0x00, 0x00, 0x00,              // no ancillary bytes
        0x00, 0x00,                          // no tags
        0x01, 0x00, 0x00, 0x00,              // range: one item
        0x02, 0x00, 0x00, 0x00, 0x00,        // type 2, no child flag
        0x01, 0x00, 0x00, 0x00,              // count 1
        // the item's 23 fixed bytes: as a numeric item, with the letter's
        // one byte in place of the number's four and the size byte
        0x01, 0x00, 0x00, 0x00,              // step 1
        0x00, 0x00,                          // index type 0, letter
        0x42,                                // 'B'
        0x03, 0x00, 0x00, 0x00,              // element object 3, level 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // no fractions
        0x01, 0x00,                          // one item tag:
        0x05, 0x00, 0xff, 0xff, 0x58, 0x00,  // number 5, unmatched, "X"
        0x30, 0x31, 0x32, 0x33, 0x00,        // match text cut to 4 characters
        0x00, 0x00,                          // tag number 0
        0x41, 0x00,                          // start suffix "A"
        0x00,                                // no end suffix
    };
    EXPECT_EQ(PackedBytes(lld.get()), expected);
    EXPECT_EQ(kt::store::PackedLLDSize(lld.get(), 0), expected.size());

    LLDPtr back = Unpack(expected);
    const RangeItem &item = back->pptObj[1]->pptLevel[0]->ptRange->tFirst;
    EXPECT_STREQ(item.psMatch, "0123");
    EXPECT_EQ(item.wPsMatchMax, 0xffffu);
    EXPECT_EQ(KT_RANGE_ITEM_LETTER(&item), 'B');
    EXPECT_EQ(item.psEndSuffix, nullptr);
}

TEST_F(LLDString, NoObjectsOrNoneSelectedIsIdAndZeroCount) {
    LLDBuilder empty("XY");
    EXPECT_EQ(PackedBytes(empty.get()), (Bytes{0x58, 0x59, 0x00, 0x00, 0x00}));
    LLDPtr numeric = NumericRecord();
    EXPECT_EQ(PackedBytes(numeric.get(), 1u << KT_OBJ_STREET), (Bytes{0x41, 0x42, 0x00, 0x00, 0x00}));
    // A none record travels as an empty one.
    EXPECT_EQ(PackedBytes(nullptr), (Bytes{0x00, 0x00, 0x00}));

    LLDPtr back = Unpack({0x58, 0x59, 0x00, 0x00, 0x00});
    EXPECT_STREQ(back->sDataId, "XY");
    EXPECT_EQ(back->wObjCount, 0u);
}

TEST_F(LLDString, MaskPacksOnlyTheNamedObjectsInOrder) {
    LLDBuilder b("M");
    b.Object(KT_OBJ_PLACE).Level(0, 10).Tag(0, "TOWN");
    b.Object(KT_OBJ_STREET).Level(0, 20).Tag(0, "ROAD");
    b.Object(KT_OBJ_POSTCODE).Level(0, 30).Tag(0, "PC");
    LLDPtr lld = b.Build();
    const uint64_t mask = (1u << KT_OBJ_PLACE) | (1u << KT_OBJ_POSTCODE);
    const Bytes bytes = PackedBytes(lld.get(), mask);
    EXPECT_EQ(kt::store::PackedLLDSize(lld.get(), mask), bytes.size());
    LLDPtr back = Unpack(bytes);
    ASSERT_EQ(back->wObjCount, 2u);
    EXPECT_EQ(back->pptObj[0]->wObjectCode, KT_OBJ_PLACE);
    EXPECT_EQ(back->pptObj[1]->wObjectCode, KT_OBJ_POSTCODE);
    EXPECT_STREQ(back->pptObj[1]->pptLevel[0]->ptTag[0].sTagData, "PC");
}

TEST_F(LLDString, LongDataIdKeepsEightAndPassesTheWholeText) {
    const Bytes bytes = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0x00, 0x00, 0x00, 0x99};
    LLD *lld = nullptr;
    uint64_t offset = 0;
    ASSERT_EQ(kt::store::UnpackLLDString(bytes.data(), bytes.size(), &offset, &lld), KT_OK);
    LLDPtr owned(lld);
    EXPECT_STREQ(lld->sDataId, "ABCDEFGH");
    EXPECT_EQ(offset, 13u);
}

TEST_F(LLDString, EmptyTextsReadAsNoneExceptTagTexts) {
    const Bytes bytes = {
        0x00, 0x01, 0x00,                    // empty id, one object
        0x01, 0x00, 0x01, 0x00,              // code 1, one level
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,  // level 0, position 1, flags 0
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0x00, 0x00, 0x00, 0x00,              // no ancillary bytes
        0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0x00,  // one tag with an empty text
        0x01, 0x00, 0x00, 0x00,              // one range item
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41,  // step 0, index 0, letter 'A'
        0x00, 0x00, 0x00, 0x00,              // element
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // fractions
        0x00, 0x00,                          // no item tags
        0x00,                                // empty match text
        0x00, 0x00,                          // tag number
        0x00, 0x00,                          // empty suffixes
    };
    LLDPtr lld = Unpack(bytes);
    const LLDLevel &level = *lld->pptObj[0]->pptLevel[0];
    EXPECT_EQ(level.pbyAncillary, nullptr);
    ASSERT_EQ(level.wTagCount, 1u);
    ASSERT_NE(level.ptTag[0].sTagData, nullptr);
    EXPECT_STREQ(level.ptTag[0].sTagData, "");
    const RangeItem &item = level.ptRange->tFirst;
    EXPECT_EQ(item.psMatch, nullptr);
    EXPECT_EQ(item.psStartSuffix, nullptr);
    EXPECT_EQ(item.psEndSuffix, nullptr);
    EXPECT_EQ(item.ptNext, nullptr);
    EXPECT_EQ(lld->pptObj[0]->wLevelRoom, 1u);
    EXPECT_EQ(lld->wObjRoom, 1u);
}

TEST_F(LLDString, RichRecordRoundTrips) {
    LLDPtr lld = kt::test::RichSampleLLD();
    const Bytes bytes = PackedBytes(lld.get());
    EXPECT_EQ(kt::store::PackedLLDSize(lld.get(), 0), bytes.size());
    LLDPtr back = Unpack(bytes);
    EXPECT_EQ(Describe(back.get()), Describe(lld.get()));
    EXPECT_EQ(PackedBytes(back.get()), bytes);
}

TEST_F(LLDString, ExportedReaderReadsStringsInTurnAndReplacesTheHolder) {
    LLDPtr first = kt::test::RichSampleLLD();
    LLDPtr second = NumericRecord();
    Bytes bytes = PackedBytes(first.get());
    const Bytes more = PackedBytes(second.get());
    bytes.insert(bytes.end(), more.begin(), more.end());

    LLD *holder = nullptr;
    uint64_t offset = 0;
    ASSERT_EQ(KTLL2_UnpackStringToLLD(bytes.data(), &offset, &holder), KT_OK);
    EXPECT_EQ(Describe(holder), Describe(first.get()));
    ASSERT_EQ(KTLL2_UnpackStringToLLD(bytes.data(), &offset, &holder), KT_OK);  // frees the first
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(Describe(holder), Describe(second.get()));
    KTLL2_DestroyData(&holder);
    EXPECT_EQ(holder, nullptr);
}

}  // namespace
