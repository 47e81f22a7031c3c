// Finding things in an address record: items by object, level and tag with
// wildcards and the tagless null object, range items by the element they
// stand for, positions (highest, second highest, highest below a limit),
// leaf flags, matches, the range member a match text names, alias words and
// the phantom primary point of a decoded ancillary text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/picklist/uf_picklist.h"
#include "support/cdf_fixture.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace uf_picklist_find_test {

using kt::capture::kAnyCode;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

class UFPicklistFind : public kt::test::KernelTest {};

// Objects in storage order: street (0), place (1), null (2), range (3).
LLDPtr FindSample() {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH").Tag(1, "ST", 2);
    auto place = b.Object(KT_OBJ_PLACE);
    place.Level(0, 100).Tag(0, "TOWN");
    // Tag 2 at this level has a match number, and this is what makes the record count as a
    // bordering locality match later on.
    place.Level(1, 200).Tag(0, "SHIRE").Tag(2, "AREA", 1);
    b.Object(KT_OBJ_NULL).Level(0, 300);
    auto range = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(0, 8);
    range.Item().Numeric(1).Step(2).Element(KT_OBJ_PREMISE, 0, 1).Tag(3, "NO");
    // This item has no tag of its own, so its element tag number is just the base 2. The item
    // before adds its tag 3 to the base 1 and stands for tag 4.
    range.Item().Numeric(10).Step(1).Element(KT_OBJ_POSTCODE, 1, 2);
    return b.Build();
}

TEST_F(UFPicklistFind, DataItemsByCodeLevelAndTagWithWildcards) {
    LLDPtr lld = FindSample();
    // The first three numbers are the codes asked for, the last three the indexes expected in
    // storage. Tag 2 under any object and level is found at object 1, level 1, tag 1, because that
    // level stores the tags 0 and 2.
    struct Case {
        uint32_t object, level, tag;
        int found;
        uint32_t o, l, t;
    } cases[] = {
        {KT_OBJ_STREET, 0, 1, 1, 0, 0, 1},
        {KT_OBJ_STREET, 0, 2, 0, 0, 0, 0},
        {kAnyCode, kAnyCode, 2, 1, 1, 1, 1},        // first tag 2 in storage order
        {KT_OBJ_PLACE, kAnyCode, kAnyCode, 1, 1, 0, 0},
        {KT_OBJ_PLACE, 1, kAnyCode, 1, 1, 1, 0},
        {kAnyCode, 1, 0, 1, 1, 1, 0},
        {KT_OBJ_NULL, 0, 7, 1, 2, 0, 0},            // the null object's level needs no tag
        {KT_OBJ_NULL, kAnyCode, kAnyCode, 1, 2, 0, 0},
        {KT_OBJ_NULL, 1, kAnyCode, 0, 0, 0, 0},
        {kAnyCode, kAnyCode, 7, 0, 0, 0, 0},        // no tag 7; the null level does not stand in
        {KT_OBJ_POBOX, kAnyCode, kAnyCode, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.object << "/" << c.level << "/" << c.tag);
        uint32_t o = 99, l = 99, t = 99;
        ASSERT_EQ(kt::capture::FindDataItem(lld.get(), c.object, c.level, c.tag, &o, &l, &t), c.found);
        // The indexes are compared only if something was found. The zeros in the other rows are
        // fillers and promise nothing about the results after a miss.
        if (c.found == 0) continue;
        EXPECT_EQ(o, c.o);
        EXPECT_EQ(l, c.l);
        EXPECT_EQ(t, c.t);
    }
    // A null record gives 0, and the result pointers may then be null as well.
    EXPECT_EQ(kt::capture::FindDataItem(nullptr, kAnyCode, kAnyCode, kAnyCode, nullptr, nullptr, nullptr), 0);
}

TEST_F(UFPicklistFind, RangeItemsByTheElementTheyStandFor) {
    LLDPtr lld = FindSample();
    RangeItem *first = kt::capture::FindRange(lld.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dwNum, 1u);
    // The element tag number adds the item's own tag number to the base.
    EXPECT_EQ(kt::capture::CalculateRangeTagNum(first), 4u);
    EXPECT_EQ(kt::capture::CalculateRangeTagNum(first->ptNext), 2u);
    uint32_t o = 99, i = 99;
    // The results are the object's index in the record and the item's place in the chain, counted
    // from 0. The range is object 3 and the postcode item is the second in its chain.
    ASSERT_EQ(kt::capture::FindRangeItem(lld.get(), KT_OBJ_POSTCODE, 1, 2, &o, &i), 1);
    EXPECT_EQ(o, 3u);
    EXPECT_EQ(i, 1u);
    ASSERT_EQ(kt::capture::FindRangeItem(lld.get(), KT_OBJ_PREMISE, 0, 4, &o, &i), 1);
    EXPECT_EQ(i, 0u);
    // The base tag number alone does not find the item. It stands for tag 1 + 3 = 4, so asking for
    // 1 fails.
    EXPECT_EQ(kt::capture::FindRangeItem(lld.get(), KT_OBJ_PREMISE, 0, 1, &o, &i), 0);
    EXPECT_EQ(kt::capture::FindObjectType(lld.get(), KT_OBJ_NULL), lld->pptObj[2]);
    // An object that is absent gives a null pointer, which is not to be confused with the object
    // of code KT_OBJ_NULL found one line above.
    EXPECT_EQ(kt::capture::FindObjectType(lld.get(), KT_OBJ_PERSON), nullptr);
}

TEST_F(UFPicklistFind, WhatTheRecordHolds) {
    LLDPtr lld = FindSample();
    int lower = 0, street = 0;
    EXPECT_EQ(kt::capture::MatchLevel(lld.get(), &lower, &street), 4u);
    EXPECT_EQ(lower, 1);  // the range object
    EXPECT_EQ(street, 1);
    EXPECT_EQ(kt::capture::MatchedObject(lld.get(), KT_OBJ_STREET), 1);
    // Being in the record is not enough to count as matched. The null object has no tag that could
    // carry a match number, whereas the street has one with match 2.
    EXPECT_EQ(kt::capture::MatchedObject(lld.get(), KT_OBJ_NULL), 0);
    EXPECT_EQ(kt::capture::HasBorderingLocalityMatch(lld.get()), 1);  // place level 1 tag 2

    LLDBuilder b;
    // None of these three objects counts as a bordering locality: tag 1 of the place is matched
    // but is not tag 2, tag 2 has no match number, and the matched postcode tag sits at level 1. A
    // match number of 0 is a match; leaving it out means none.
    b.Object(KT_OBJ_PLACE).Level(1, 10).Tag(1, "A", 0).Tag(2, "B");
    b.Object(KT_OBJ_POSTCODE).Level(1, 20).Tag(1, "C", 0);
    b.Object(KT_OBJ_ORGANISATION).Level(0, 30).Tag(0, "D");
    LLDPtr other = b.Build();
    EXPECT_EQ(kt::capture::HasBorderingLocalityMatch(other.get()), 0);
    EXPECT_EQ(kt::capture::MatchLevel(other.get(), &lower, &street), 3u);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(street, 0);
    b.Object(KT_OBJ_POSTCODE).Level(0, 20).Tag(1, "C", 0);
    // The same postcode tag counts once it stands at level 0.
    EXPECT_EQ(kt::capture::HasBorderingLocalityMatch(b.get()), 1);
    // For a null record the lower result is still written, replacing the 1 left by the call
    // before, and the street pointer may be null.
    EXPECT_EQ(kt::capture::MatchLevel(nullptr, &lower, nullptr), 0u);
    EXPECT_EQ(lower, 0);
}

TEST_F(UFPicklistFind, PositionsCompareByValue) {
    // Two rows use positions whose low 32 bits are equal, 0x10 and 0x100000010, in both orders. A
    // comparison of the low half alone would take them for the same position. Without positions
    // both answers are 0.
    struct Case {
        std::vector<uint64_t> positions;
        uint64_t highest, second;
    } cases[] = {
        {{10, 30, 20}, 30, 20},
        {{30, 10, 20}, 30, 20},
        {{0x10, 0x100000010ull}, 0x100000010ull, 0x10},
        {{0x100000010ull, 0x10}, 0x100000010ull, 0x10},
        {{}, 0, 0},
    };
    for (const Case &c : cases) {
        LLDBuilder b;
        auto object = b.Object(KT_OBJ_STREET);
        for (size_t i = 0; i < c.positions.size(); ++i) object.Level(static_cast<uint32_t>(i), c.positions[i]);
        EXPECT_EQ(kt::capture::GetMaxOffset(b.get()), c.highest);
        EXPECT_EQ(kt::capture::GetSecondHighestPos(b.get()), c.second);
    }
    EXPECT_EQ(kt::capture::GetMaxOffset(nullptr), 0u);

    LLDPtr lld = FindSample();
    LLDObject *object = nullptr;
    LLDLevel *level = kt::capture::FindHighestLevel(lld.get(), 0, &object);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->dwPos, 600u);
    EXPECT_EQ(object->wObjectCode, KT_OBJ_RANGE);
    // The limit itself is excluded, so the street at 500 does not count. Of the positions 100, 200
    // and 300 below it, the null object's 300 is the highest. A limit of 0, as in the first call,
    // means no limit.
    level = kt::capture::FindHighestLevel(lld.get(), 500, &object);  // below the limit only
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->dwPos, 300u);
    EXPECT_EQ(object->wObjectCode, KT_OBJ_NULL);
    // The lowest position in the record is 100, so nothing lies below this limit. The object is
    // set to null too, and the caller is not left with the one from the call before.
    EXPECT_EQ(kt::capture::FindHighestLevel(lld.get(), 100, &object), nullptr);
    EXPECT_EQ(object, nullptr);
}

TEST_F(UFPicklistFind, LeafFlagsFromTheLevels) {
    // 0x4000 on a level gives the address leaf flag and 0x1000 the one for no street. The other
    // bits used here give nothing. The flags of both objects are gathered, so it is enough for
    // either of them to have the bit.
    struct Case {
        uint32_t first, second;
        uint64_t flags;
    } cases[] = {
        {0, 0, 0},
        {0x4000, 0, KT_UF_ITEM_ADDRESS_LEAF},
        {0x0003, 0x1000, KT_UF_ITEM_NO_STREET_LEAF},
        {0x5000, 0, KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_NO_STREET_LEAF},
        {0x0800, 0x8000, 0},
    };
    for (const Case &c : cases) {
        LLDBuilder b;
        b.Object(KT_OBJ_STREET).Level(0, 1).Tag(0, "A").Flags(c.first);
        b.Object(KT_OBJ_PREMISE).Level(0, 2).Tag(0, "1").Flags(c.second);
        EXPECT_EQ(kt::capture::SetAdsFlags(b.get()), c.flags) << std::hex << c.first << " " << c.second;
    }
}

// Members of 1..15 step 2 (8 members), of a three-digit range and of
// letters from A.
TEST_F(UFPicklistFind, RangeMemberOfAMatchText) {
    // The two functions differ in what they check. For "17" the member is (17 - 1) / 2 = 8:
    // CalculateRangeOffset returns it, while CalcRangeOffset knows there are only members 0 to 7
    // and gives 0. For letters the latter divides by the step, so "E" from 'A' by 2 is member 2,
    // and the former returns the plain distance 4.
    struct Case {
        bool numeric;
        uint64_t start, step;
        uint8_t size;
        const char *match;  // none: no match text
        uint64_t calc, calculated;
    } cases[] = {
        {true, 1, 2, 0, "7", 3, 3},
        {true, 1, 2, 0, "1", 0, 0},
        {true, 1, 2, 0, "15", 7, 7},
        {true, 1, 2, 0, "17", 0, 8},     // beyond the members
        {true, 1, 2, 3, "007", 3, 3},
        {true, 1, 2, 3, "7", 0, 3},      // not written with three digits
        {true, 1, 0, 0, "7", 0, 0},      // step 0: the start alone
        {true, 5, 2, 0, "1", 0, 0},      // below the start
        {true, 1, 2, 0, nullptr, 0, 0},
        {false, 'A', 1, 0, "C", 2, 2},
        {false, 'A', 2, 0, "E", 2, 4},
        {false, 'a', 1, 0, "C", 2, 0},   // members upper-cased; the text is not
        {false, 'C', 1, 0, "A", 0, 0},   // below the start letter
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " step " << c.step << " size " << int{c.size} << " "
                                        << (c.match ? c.match : "<none>"));
        LLDBuilder b;
        auto item = b.Object(KT_OBJ_RANGE).Level(0, 1).Range(0, 8).Item();
        if (c.numeric) {
            item.Numeric(c.start, c.size);
        } else {
            item.Letter(static_cast<char>(c.start));
        }
        item.Step(c.step);
        if (c.match != nullptr) item.Match(c.match);
        // A result of 0 has two meanings, the first member or no member at all, as the rows for
        // "1" and "17" show. A caller who needs to know must look at the match text itself.
        EXPECT_EQ(kt::capture::CalcRangeOffset(item.get(), 8), c.calc);
        EXPECT_EQ(kt::capture::CalculateRangeOffset(item.get()), c.calculated);
        // Having a match text is what makes a range resolved. "17" lies beyond the members and
        // still counts.
        EXPECT_EQ(kt::capture::RangeResolved(b.get()), c.match != nullptr);
    }
}

// The member a match text names is worked out from its value, whatever
// the member count the data gives; a letter range wraps around its byte.
TEST_F(UFPicklistFind, RangeOffsetsOfLargeRangesAndOddTexts) {
    // The value 2000000001 names member (2000000001 - 1) / 2 = 1000000000, which is valid only if
    // there are more members than that. With UINT64_MAX members the count rules nothing out, so a
    // 0 in those rows comes from the text. In letter ranges 'B' is 66, and 66 + 255 = 321 leaves
    // 65, the letter 'A', in one byte.
    struct Case {
        bool numeric;
        uint64_t start, step;
        uint8_t size;
        const char *match;
        uint64_t members, offset;
    } cases[] = {
        {true, 1, 2, 0, "2000000001", uint64_t{1} << 40, 1000000000},
        {true, 1, 2, 0, "2000000001", 1000000000, 0},            // one past the last member
        {true, 1, 2, 0, "8", UINT64_MAX, 0},                     // between two members
        {true, 1, 2, 0, "7A", UINT64_MAX, 0},                    // not a number
        {true, 1, 2, 0, "99999999999999999999999", UINT64_MAX, 0},  // beyond 64 bits
        {true, 0, 5, 4, "0015", UINT64_MAX, 3},
        {true, 0, 5, 4, "00015", UINT64_MAX, 0},                 // more digits than the members have
        {false, 'A', 128, 0, "A", UINT64_MAX, 0},
        {false, 'B', 255, 0, "A", UINT64_MAX, 1},                // 'B' + 255 wraps to 'A'
        {false, 'A', 2, 0, "B", UINT64_MAX, 0},                  // never reached
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.match);
        LLDBuilder b;
        auto item = b.Object(KT_OBJ_RANGE).Level(0, 1).Range(0, 8).Item();
        if (c.numeric) {
            item.Numeric(c.start, c.size);
        } else {
            item.Letter(static_cast<char>(c.start));
        }
        item.Step(c.step).Match(c.match);
        // The member count is passed in separately. The 8 stored with the range above plays no
        // part, otherwise the large offsets could not be reached.
        EXPECT_EQ(kt::capture::CalcRangeOffset(item.get(), c.members), c.offset);
    }
}

TEST_F(UFPicklistFind, ResolvedWhenAnyItemOfAnyRangeHasAMatch) {
    LLDPtr lld = FindSample();
    EXPECT_FALSE(kt::capture::RangeResolved(lld.get()));
    EXPECT_EQ(kt::capture::RangeHasMatchText(lld->pptObj[3]->pptLevel[0]->ptRange), 0);
    // The text goes to the second item while the first stays without one, so both functions have
    // to follow the whole chain.
    kt::test::ItemBuilder(kt::capture::FindRange(lld.get())->ptNext).Match("12");
    EXPECT_TRUE(kt::capture::RangeResolved(lld.get()));
    EXPECT_EQ(kt::capture::RangeHasMatchText(lld->pptObj[3]->pptLevel[0]->ptRange), 1);
    EXPECT_FALSE(kt::capture::RangeResolved(nullptr));
}

TEST_F(UFPicklistFind, AliasWordsUpToTheMatchedWord) {
    // The match number counts words from 0, and the byte in front of a word tells its kind, \x05
    // public and \x0b private. Public stays set once such a byte has been passed on the way, but
    // private holds only if the matched word itself follows \x0b. So word 2 gives 1 and 1 in the
    // first text, yet 1 and 0 in the fifth.
    struct Case {
        const char *text;
        uint32_t match;
        int pub, priv;
    } cases[] = {
        {"ONE\x05TWO\x0bTHREE", 2, 1, 1},
        {"ONE\x05TWO\x0bTHREE", 1, 1, 0},
        {"ONE\x05TWO\x0bTHREE", 0, 0, 0},
        {"ONE\x0bTWO\x05THREE", 1, 0, 1},
        {"ONE\x0bTWO\x05THREE", 2, 1, 0},
        {"", 1, 0, 0},
    };
    for (const Case &c : cases) {
        // The tag needs a pointer to text that is not const, so the row's literal is copied into a
        // local string that outlives the call.
        std::string text = c.text;
        LLDTag tag{0, c.match, text.data()};
        // Both results must be written even if no alias is involved, as for the empty text. A 9
        // left over would fail the check.
        int pub = 9, priv = 9;
        kt::capture::PublicOrPrivateAliasMatch(&tag, &pub, &priv);
        EXPECT_EQ(pub, c.pub) << c.match;
        EXPECT_EQ(priv, c.priv) << c.match;
    }
}

TEST_F(UFPicklistFind, CopyItemTakesOneWord) {
    // Separators and spaces in front are skipped, \x11 within the word becomes a space, and \x05
    // or \x0b ends it. The literals are split because a hex escape takes in all hex digits that
    // follow, and the F of "FLAT" or a plain "A" would become part of the number.
    struct Case {
        const char *text;
        size_t n;
        const char *word;
    } cases[] = {
        {"\x05 \x11" "FLAT\x11" "A\x0b" "REST", 10, "FLAT A"},
        {"FLAT\x05" "A", 10, "FLAT"},
        {"\x0b" "LONGWORD", 4, "LONG"},
        {"", 4, ""},
    };
    for (const Case &c : cases) {
        char out[16];
        // The buffer is filled with a letter so that a missing terminator shows up as extra text.
        // The terminator comes on top of the n characters: "LONGWORD" with 4 gives "LONG" and
        // needs five bytes.
        std::memset(out, 'x', sizeof out);
        kt::capture::CopyItem(out, c.text, c.n);
        EXPECT_STREQ(out, c.word);
    }
}

// The ancillary text comes from the data set's formatter: byte 1 reads
// "1A", which the conversion turns into a text beginning with 'P'.
class UFPicklistPhantom : public kt::test::CountryDataTest {};

TEST_F(UFPicklistPhantom, PhantomWhenTheDecodedTextBeginsWithP) {
    // The conversion in the last setting does the work here, turning "1A" into "PX", which begins
    // with the 'P' looked for.
    kt::test::IniText text(
        "[GBR]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=P11 L11\nAddressLineCount=1\n"
        "PremiseLevels=1,1\n+Number\nPlaceLevels=1,1\n+Town\nAncillaryDataConversion=1A,PX\n");
    CountryData *gbr = CreateLoaded(text, "GBR");
    ASSERT_NE(gbr, nullptr);
    struct Case {
        const char *bytes;
        int phantom;
    } cases[] = {{"\x01", 1}, {"\x02", 0}, {"", 0}};
    for (const Case &c : cases) {
        LLDBuilder b;
        auto level = b.Object(KT_OBJ_PREMISE).Level(0, 100).Tag(0, "1");
        // The empty row gets no ancillary call at all, so it checks a premise level without such
        // bytes.
        if (c.bytes[0] != '\0') level.Ancillary(c.bytes);
        EXPECT_EQ(kt::capture::IsPhantomPrimaryPoint(gbr, b.get()), c.phantom) << int{c.bytes[0]};
    }
    LLDBuilder b;
    b.Object(KT_OBJ_PREMISE).Level(0, 100).Tag(0, "1").Ancillary("\x01");
    // The byte is the one that gave 1 above. Without a data set there is nothing to decode it
    // with, so the answer is 0.
    EXPECT_EQ(kt::capture::IsPhantomPrimaryPoint(nullptr, b.get()), 0);
}

}  // namespace uf_picklist_find_test
