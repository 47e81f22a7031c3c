// Read-only look-ups of elements in an LLD: object-code bitmaps (range
// items standing for their elements), element presence with any-level and
// any-tag, the non-empty rule on the first matching tag, level positions,
// tag texts whole or as their first word, tag pointers, equal object data
// and the order of two codes in the item order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/engine_lld_lookup.h"

namespace engine_lld_lookup {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using namespace kt::engine;

// Level or tag argument that matches whichever number comes first. kUntouched below is put into a
// position output before a call, so a test can tell "not written" apart from a written 0.
constexpr uint32_t kAny = kAnyLevelOrTag;
constexpr uint64_t kUntouched = 0xdeadbeefull;

class EngineLLDLookup : public kt::test::KernelTest {};

// Street levels 0 @100 (tags 0 empty, 1 "HIGH ROAD" with an alias) and
// 2 @200; a range object whose first level @300 has tag 0 "R" and items for
// premise level 0 tag 2 and premise level 1 tag 1+3, and whose second level
// @310 has an item for a PO box; a premise level 0 @400 with tag 5.
LLDPtr PresenceSample() {
    LLDBuilder b;
    auto street = b.Object(KT_OBJ_STREET);
    // The third argument of Tag is the number that GetTagTextEx hands back as match. A hex escape
    // in a literal swallows all hex digits after it, so a word starting with A to F right after
    // \x11 or \x05 would need a split literal.
    street.Level(0, 100).Tag(0, "").Tag(1, "HIGH\x11ROAD\x05HR", 2);
    street.Level(2, 200).Tag(0, "X");
    auto range = b.Object(KT_OBJ_RANGE);
    auto first = range.Level(0, 300).Tag(0, "R").Range(0, 1);
    auto item = first.Item().Numeric(1).Element(KT_OBJ_PREMISE, 0, 2);
    // The item's element names tag 1 and the attached tag has number 3, so a look-up finds this
    // text under tag 1 + 3 = 4, not under 1 or 3.
    item.Next().Numeric(5).Element(KT_OBJ_PREMISE, 1, 1).Tag(3, "A");
    range.Level(1, 310).Range(0, 1).Item().Numeric(7).Element(KT_OBJ_POBOX, 0, 0);
    b.Object(KT_OBJ_PREMISE).Level(0, 400).Tag(5, "7");
    return b.Build();
}

// Each plain object sets the bit of its code, taken modulo 64. A range object sets no bit for
// itself: the items of its first level set the bits of the elements they name, and without range
// data it adds nothing.
TEST_F(EngineLLDLookup, ObjectTypesBitmapTakesRangeItemsOfTheFirstLevel) {
    struct Case {
        const char *name;
        std::function<void(LLDBuilder &)> build;
        uint64_t expected;
    };
    // Code 70 gives bit 70 - 64 = 6. In the range case street and premise sit in the first level
    // and set their bits, while the PO box in the second level must leave its bit clear.
    const Case cases[] = {
        {"no objects", [](LLDBuilder &) {}, 0},
        {"street and place",
         [](LLDBuilder &b) {
             b.Object(KT_OBJ_STREET).Level(0, 1);
             b.Object(KT_OBJ_PLACE);
         },
         (1ull << KT_OBJ_STREET) | (1ull << KT_OBJ_PLACE)},
        {"code above 63 wraps", [](LLDBuilder &b) { b.Object(70); }, 1ull << 6},
        {"range items, first level only",
         [](LLDBuilder &b) {
             auto range = b.Object(KT_OBJ_RANGE);
             range.Level(0, 1).Range().Item().Element(KT_OBJ_STREET, 0).Next().Element(KT_OBJ_PREMISE, 0);
             range.Level(1, 2).Range().Item().Element(KT_OBJ_POBOX, 0);
         },
         (1ull << KT_OBJ_STREET) | (1ull << KT_OBJ_PREMISE)},
        {"range object without range data", [](LLDBuilder &b) { b.Object(KT_OBJ_RANGE).Level(0, 1); }, 0},
    };
    for (const Case &c : cases) {
        LLDBuilder b;
        c.build(b);
        LLDPtr lld = b.Build();
        EXPECT_EQ(GetObjectTypesBitmap(lld.get()), c.expected) << c.name;
    }
    // The premise occurs here both as a range item and as an object of its own, which gives the
    // same single bit. The temporary LLD lives until the end of the full expression, so the raw
    // pointer stays valid during the call.
    EXPECT_EQ(GetObjectTypesBitmap(PresenceSample().get()),
              (1ull << KT_OBJ_STREET) | (1ull << KT_OBJ_PREMISE));
}

TEST_F(EngineLLDLookup, ElementExistsTable) {
    LLDPtr lld = PresenceSample();
    struct Case {
        // With range set, items of a range object count as elements and the range object itself is
        // hidden, while other plain objects are still found. With nonEmpty set, a match with empty
        // text gives 0 instead of 1.
        uint32_t range, object, level, tag, nonEmpty, expected;
    };
    // Street with any level and any tag shows the rule: level 0 tag 0 matches first and is empty,
    // so nonEmpty gives 0 although tag 1 holds text. Restricting the tag to 1 or the level to 2
    // makes a tag with text the first match, and the result is 1.
    const Case cases[] = {
        {0, KT_OBJ_STREET, 0, 1, 0, 1},
        {0, KT_OBJ_STREET, 0, 1, 1, 1},
        {0, KT_OBJ_STREET, 0, 0, 0, 1},
        {0, KT_OBJ_STREET, 0, 0, 1, 0},        // empty text
        {0, KT_OBJ_STREET, kAny, kAny, 0, 1},
        {0, KT_OBJ_STREET, kAny, kAny, 1, 0},  // only the first match (the empty tag) counts
        {0, KT_OBJ_STREET, kAny, 1, 1, 1},
        {0, KT_OBJ_STREET, 2, kAny, 1, 1},
        {0, KT_OBJ_STREET, 1, kAny, 0, 0},     // no such level
        {0, KT_OBJ_STREET, 0, 9, 0, 0},        // no such tag
        {0, KT_OBJ_PLACE, kAny, kAny, 0, 0},   // no such object
        // Range items: own tag number plus the number of the item's tag.
        {1, KT_OBJ_PREMISE, 0, 2, 0, 1},
        {0, KT_OBJ_PREMISE, 0, 2, 0, 0},
        {1, KT_OBJ_PREMISE, 1, 4, 1, 1},
        {1, KT_OBJ_PREMISE, 1, 3, 0, 0},
        {1, KT_OBJ_PREMISE, 1, 1, 0, 0},
        {1, KT_OBJ_PREMISE, kAny, kAny, 1, 1},
        {1, KT_OBJ_PREMISE, 0, 5, 1, 1},       // the premise object's own tag
        {1, KT_OBJ_POBOX, 0, 0, 0, 0},         // item of the second range level
        // The range object as a plain object: only without the flag.
        {0, KT_OBJ_RANGE, 0, 0, 1, 1},
        {1, KT_OBJ_RANGE, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ElementExists(lld.get(), c.range, c.object, c.level, c.tag, c.nonEmpty), c.expected)
            << "range " << c.range << " object " << c.object << " level " << c.level << " tag " << c.tag
            << " nonEmpty " << c.nonEmpty;
    }
}

TEST_F(EngineLLDLookup, PositionsOfLevels) {
    LLDPtr lld = PresenceSample();
    LLDBuilder extra;
    extra.Object(KT_OBJ_STREET).Level(0, 100);
    // NewObject adds a second street, whereas Object would return the street that is already
    // there. The look-up of level 1 needs two separate objects of the same code.
    auto second = extra.NewObject(KT_OBJ_STREET);
    second.Level(1, 500);
    second.Level(0, 600);
    LLDPtr twoStreets = extra.Build();

    struct PosCase {
        const LLD *lld;
        uint64_t position;
        uint32_t expected;
    };
    // The position must match exactly, so 101 is not found next to 100. Position 310 belongs to
    // the second level of the range object, so later levels and range objects are searched too.
    const PosCase contains[] = {
        {nullptr, 100, 0}, {lld.get(), 100, 1}, {lld.get(), 310, 1}, {lld.get(), 400, 1}, {lld.get(), 101, 0},
    };
    for (const PosCase &c : contains) EXPECT_EQ(ContainsDataStorePos(c.lld, c.position), c.expected) << c.position;

    struct LevelCase {
        const LLD *lld;
        uint32_t object, level;
        uint64_t expected;
    };
    // A null LLD, a missing object and a missing level all give 0. The search goes on past a
    // street without the level, which is how 500 is reached, but it stops at the first hit, so the
    // second street's level 0 at 600 is not returned.
    const LevelCase levels[] = {
        {nullptr, KT_OBJ_STREET, 0, 0},
        {lld.get(), KT_OBJ_STREET, 0, 100},
        {lld.get(), KT_OBJ_STREET, 2, 200},
        {lld.get(), KT_OBJ_STREET, 1, 0},
        {lld.get(), KT_OBJ_PLACE, 0, 0},
        {twoStreets.get(), KT_OBJ_STREET, 0, 100},  // the first object that has it
        {twoStreets.get(), KT_OBJ_STREET, 1, 500},  // the second object, as the first lacks it
    };
    for (const LevelCase &c : levels) {
        EXPECT_EQ(GetLevelPos(c.lld, c.object, c.level), c.expected) << c.object << "/" << c.level;
    }
}

TEST_F(EngineLLDLookup, HighestDataLevelIsTheFirstOfEquals) {
    LLDBuilder b;
    b.Object(KT_OBJ_STREET).Level(0, 100);
    // Object returns the existing street here, so this becomes its second level, the one expected
    // below as pptObj[0]->pptLevel[1].
    b.Object(KT_OBJ_STREET).Level(1, 700);
    b.Object(KT_OBJ_PLACE).Level(0, 700);
    b.Object(KT_OBJ_PREMISE).Level(0, 50);
    LLDPtr lld = b.Build();
    const LLDLevel *highest = HighestDataLevel(lld.get());
    ASSERT_NE(highest, nullptr);
    // The pointers are compared because the place's level also has position 700: comparing
    // positions could not show which of the two equals was chosen.
    EXPECT_EQ(highest, lld->pptObj[0]->pptLevel[1]);

    // Build leaves the builder without the earlier levels. Otherwise position 700 would be found
    // again and the two null results below would fail.
    b.Object(KT_OBJ_STREET);
    b.Object(KT_OBJ_PLACE);
    LLDPtr noLevels = b.Build();
    EXPECT_EQ(HighestDataLevel(noLevels.get()), nullptr);
    EXPECT_EQ(HighestDataLevel(b.Build().get()), nullptr);
}

TEST_F(EngineLLDLookup, TagTextWholeOrFirstWord) {
    LLDBuilder b;
    auto street = b.Object(KT_OBJ_STREET);
    // Byte 17 joins words, while bytes 5 and 11 end the first word. The match numbers 2, 0, 7 and
    // 1 differ per tag, so a value taken from the wrong tag shows up.
    street.Level(0, 100).Tag(1, "HIGH\x11ROAD\x05HR\x0bH", 2).Tag(2, "ONE\x0bTWO", 0).Tag(3, "", 7);
    street.Level(0, 150).Tag(4, "LATE", 1);
    LLDPtr lld = b.Build();

    struct Case {
        const LLD *lld;
        uint32_t tag;
        uint32_t whole;
        size_t size;
        bool found;
        const char *text;
        uint32_t match;
        uint64_t position;
    };
    // The size includes the terminator: size 5 leaves room for the four letters of HIGH, whether
    // the whole text or the first word is asked for. On a miss the text pointer becomes null, the
    // buffer empty and match 0, but the position keeps its old value, even for tag 9, whose level
    // exists.
    const Case cases[] = {
        {lld.get(), 1, 1, 64, true, "HIGH\x11ROAD\x05HR\x0bH", 2, 100},
        {lld.get(), 1, 0, 64, true, "HIGH\x11ROAD", 2, 100},  // byte 17 stays, byte 5 stops
        {lld.get(), 1, 0, 5, true, "HIGH", 2, 100},
        {lld.get(), 1, 1, 5, true, "HIGH", 2, 100},
        {lld.get(), 2, 0, 64, true, "ONE", 0, 100},            // byte 11 stops
        {lld.get(), 3, 0, 64, true, "", 7, 100},
        {lld.get(), 4, 0, 64, true, "LATE", 1, 150},           // the second level of that number
        {lld.get(), 9, 1, 64, false, "", 0, kUntouched},
        {nullptr, 1, 1, 64, false, "", 0, kUntouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " whole " << c.whole << " size " << c.size);
        // All outputs start with values no row expects, so an output the call leaves alone is
        // noticed. The filled buffer has no zero byte, so reading it as a string depends on the
        // call writing the terminator.
        const char *text = "junk";
        char buffer[64];
        std::memset(buffer, 'j', sizeof buffer);
        uint32_t match = 0x55;
        uint64_t position = kUntouched;
        GetTagTextEx(c.lld, KT_OBJ_STREET, 0, c.tag, &text, buffer, c.size, c.whole, &match, &position);
        EXPECT_EQ(std::string(buffer), c.text);
        EXPECT_EQ(match, c.match);
        EXPECT_EQ(position, c.position);
        if (c.found) {
            uint64_t ignored = 0;
            // The returned pointer is the tag's stored text itself, not the buffer, so it shows
            // the full text even when the copy was cut at the first word or by the size.
            EXPECT_EQ(text, FindTagPointer(const_cast<LLD *>(c.lld), KT_OBJ_STREET, 0, c.tag, &ignored)->sTagData);
        } else {
            EXPECT_EQ(text, nullptr);
        }

        // The short form gives the same pointer and copy.
        const char *shortText = "junk";
        char shortBuffer[64];
        std::memset(shortBuffer, 'j', sizeof shortBuffer);
        GetTagText(c.lld, KT_OBJ_STREET, 0, c.tag, &shortText, shortBuffer, c.size, c.whole);
        EXPECT_EQ(shortText, text);
        EXPECT_EQ(std::string(shortBuffer), c.text);
    }
}

TEST_F(EngineLLDLookup, FindTagPointerSetsThePositionOfVisitedLevels) {
    LLDBuilder b;
    auto street = b.Object(KT_OBJ_STREET);
    street.Level(0, 100).Tag(1, "A");
    // A second level with the same number 0: the search must go on to it when the first lacks the
    // tag.
    street.Level(0, 150).Tag(4, "B");
    street.Level(2, 200).Tag(4, "C");
    LLDPtr lld = b.Build();

    struct Case {
        uint32_t object, level, tag;
        const LLDTag *expected;
        uint64_t position;
    };
    // The position is written on entering each level of the wanted number, before its tags are
    // known to match. Looking for tag 9 visits 100, then 150, and 150 remains. Level 2 also has a
    // tag 4, but its number differs, so its 200 must not appear.
    const Case cases[] = {
        {KT_OBJ_STREET, 0, 1, &lld->pptObj[0]->pptLevel[0]->ptTag[0], 100},
        {KT_OBJ_STREET, 0, 4, &lld->pptObj[0]->pptLevel[1]->ptTag[0], 150},
        {KT_OBJ_STREET, 0, 9, nullptr, 150},        // set although nothing was found
        {KT_OBJ_STREET, 1, 1, nullptr, kUntouched},  // no level of that number
        {KT_OBJ_PLACE, 0, 1, nullptr, kUntouched},
    };
    for (const Case &c : cases) {
        // Reset for each row, so that a position left by an earlier row cannot pass as a result.
        uint64_t position = kUntouched;
        EXPECT_EQ(FindTagPointer(lld.get(), c.object, c.level, c.tag, &position), c.expected)
            << c.object << "/" << c.level << "/" << c.tag;
        EXPECT_EQ(position, c.position) << c.object << "/" << c.level << "/" << c.tag;
    }
}

TEST_F(EngineLLDLookup, SameObjectDataUnderMasks) {
    auto make = [](std::function<void(LLDBuilder &)> build) {
        LLDBuilder b;
        build(b);
        return b.Build();
    };
    // The reference LLD, passed as the first argument in each row. The variants below differ from
    // it in one respect each.
    LLDPtr a = make([](LLDBuilder &b) {
        auto street = b.Object(KT_OBJ_STREET);
        street.Level(0, 100);
        street.Level(2, 200);
        b.Object(KT_OBJ_PLACE).Level(0, 900);
    });
    // The objects are swapped as well as the levels, so equality must not depend on either order.
    LLDPtr same = make([](LLDBuilder &b) {
        b.Object(KT_OBJ_PLACE).Level(0, 900);
        auto street = b.Object(KT_OBJ_STREET);
        street.Level(2, 200);  // other order of levels
        street.Level(0, 100);
    });
    LLDPtr movedLevel = make([](LLDBuilder &b) {
        auto street = b.Object(KT_OBJ_STREET);
        street.Level(0, 100);
        street.Level(2, 201);
        b.Object(KT_OBJ_PLACE).Level(0, 900);
    });
    LLDPtr extraLevel = make([](LLDBuilder &b) {
        auto street = b.Object(KT_OBJ_STREET);
        street.Level(0, 100);
        street.Level(2, 200);
        street.Level(3, 300);
        b.Object(KT_OBJ_PLACE).Level(0, 900);
    });
    LLDPtr noPlace = make([](LLDBuilder &b) {
        auto street = b.Object(KT_OBJ_STREET);
        street.Level(0, 100);
        street.Level(2, 200);
    });
    const uint64_t streetBit = 1ull << KT_OBJ_STREET;
    const uint64_t placeBit = 1ull << KT_OBJ_PLACE;
    struct Case {
        const char *name;
        const LLD *b;
        uint64_t mask;
        uint32_t expected;
    };
    // The mask picks the object codes to compare by bit. The moved level differs in 200 against
    // 201, which matters under the street bit but not under the place bit. A selected object
    // present on one side only makes the data unequal, and an empty mask compares nothing and
    // gives 1.
    const Case cases[] = {
        {"same, all", same.get(), ~0ull, 1},
        {"moved level, street", movedLevel.get(), streetBit, 0},
        {"moved level, place only", movedLevel.get(), placeBit, 1},
        {"extra level", extraLevel.get(), streetBit, 0},
        {"no place, place", noPlace.get(), placeBit, 0},
        {"no place, street", noPlace.get(), streetBit, 1},
        {"empty mask", noPlace.get(), 0, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(SameObjectData(a.get(), c.b, c.mask), c.expected) << c.name;
}

TEST(EngineLLDLookupOrder, ItemOrderUsesFirstOccurrences) {
    // The place stands at index 0 and again at index 3. For premise before place, the first entry
    // gives 2 < 0, which is false, while the repeat would give 2 < 3 and a wrong 1.
    ItemOrderRecord order[] = {{KT_OBJ_PLACE, 0, 0, 0, 0},
                               {KT_OBJ_STREET, 0, 0, 0, 0},
                               {KT_OBJ_PREMISE, 0, 0, 0, 0},
                               {KT_OBJ_PLACE, 1, 0, 0, 0},
                               {KT_OBJ_POSTCODE, 0, 0, 0, 0}};
    EngineInstance instance{};
    instance.settings.itemOrder = order;
    // Must match the number of entries in the array above.
    instance.settings.itemOrderCount = 5;
    struct Case {
        uint32_t a, b, expected;
    };
    // The result is 1 only when both codes are listed and the first stands strictly earlier. A
    // code missing on either side gives 0, as does a code compared with itself, so 0 does not mean
    // that the reverse order holds.
    const Case cases[] = {
        {KT_OBJ_PLACE, KT_OBJ_STREET, 1},   {KT_OBJ_STREET, KT_OBJ_PLACE, 0},
        {KT_OBJ_PREMISE, KT_OBJ_PLACE, 0},  // the place's first entry counts, not its repeat
        {KT_OBJ_PLACE, KT_OBJ_POSTCODE, 1}, {KT_OBJ_POSTCODE, KT_OBJ_PREMISE, 0},
        {KT_OBJ_STREET, KT_OBJ_POBOX, 0},   {KT_OBJ_POBOX, KT_OBJ_STREET, 0},
        {KT_OBJ_STREET, KT_OBJ_STREET, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ItemOrderIsElementBefore(&instance, c.a, c.b), c.expected) << c.a << " before " << c.b;
    }
    // The array stays set, so the count alone decides that no entry is seen, and a pair that gave
    // 1 above now gives 0.
    instance.settings.itemOrderCount = 0;
    EXPECT_EQ(ItemOrderIsElementBefore(&instance, KT_OBJ_PLACE, KT_OBJ_STREET), 0u);
}

}  // namespace engine_lld_lookup
