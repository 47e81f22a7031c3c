// The level stack of an address (ascending positions, repeats and empty
// levels skipped) and the visibility test of an element.
#include <gtest/gtest.h>

#include <vector>

#include "kt_capture_sort.h"
#include "kt_format.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace uf_sort_levels_test {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// Small addresses are built in memory and handed to BuildLevelStack, while the visibility test
// fills a FormattedAddress by hand. Stack runs the builder into a local array of 16 entries and
// reduces each one to its object code and 64-bit position, so that order and skipped levels show
// in one comparison. Its force argument is passed straight through and decides whether levels with
// only empty tags are kept.
class UFSortLevels : public kt::test::KernelTest {
protected:
    std::vector<std::pair<uint32_t, uint64_t>> Stack(const LLD *lld, int force) {
        LevelStackEntry entries[16] = {};
        // Preset to a wrong value, so a call that never writes the count cannot pass for an empty
        // stack.
        uint32_t count = 99;
        BuildLevelStack(entries, &count, lld, force);
        std::vector<std::pair<uint32_t, uint64_t>> out;
        for (uint32_t i = 0; i < count; ++i) out.emplace_back(entries[i].wObjectCode, entries[i].tLevel.dwPos);
        return out;
    }
};

using StackList = std::vector<std::pair<uint32_t, uint64_t>>;

TEST_F(UFSortLevels, LevelsInAscendingPositionWithRepeatsAndEmptyLevelsSkipped) {
    LLDBuilder b("GBR");
    // The low 32 bits equal the place's position 0x10. Compared in 32 bits, this level would be
    // dropped as a repeat; in 64 bits it comes last.
    b.Object(KT_OBJ_STREET).Level(0, 0x100000010).Tag(0, "HIGH");
    auto place = b.Object(KT_OBJ_PLACE);
    place.Level(0, 0x10).Tag(0, "TOWN");
    place.Level(1, 0x20).Tag(0, "").Tag(1, "\x05" "ALIAS").Tag(2, "\x0b");  // every tag empty
    b.Object(KT_OBJ_NULL).Level(0, 0x30);                                  // no tag array: kept
    b.Object(KT_OBJ_POSTCODE).Level(0, 0x10).Tag(0, "AB1");               // a repeated position
    LLDPtr lld = b.Build();
    EXPECT_EQ(Stack(lld.get(), 0),
              (StackList{{KT_OBJ_PLACE, 0x10}, {KT_OBJ_NULL, 0x30}, {KT_OBJ_STREET, 0x100000010}}));
    // Force brings back the empty level at 0x20, but the postcode repeating position 0x10 is still
    // left out.
    EXPECT_EQ(Stack(lld.get(), 1), (StackList{{KT_OBJ_PLACE, 0x10},
                                              {KT_OBJ_PLACE, 0x20},
                                              {KT_OBJ_NULL, 0x30},
                                              {KT_OBJ_STREET, 0x100000010}}));
    LevelStackEntry entries[4] = {};
    uint32_t count = 0;
    BuildLevelStack(entries, &count, lld.get(), 0);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(entries[0].tLevel.wLevelNum, 0u);
    EXPECT_STREQ(entries[0].tLevel.ptTag[0].sTagData, "TOWN");
}

TEST_F(UFSortLevels, AnEmptyAddressGivesAnEmptyStack) {
    LLDBuilder b("GBR");
    LLDPtr lld = b.Build();
    EXPECT_TRUE(Stack(lld.get(), 0).empty());
    uint32_t count = 7;
    // With no levels to store, a null array is accepted, and the old count of 7 must still be
    // overwritten.
    BuildLevelStack(nullptr, &count, lld.get(), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(UFSortLevels, VisibleElementsMatchByObjectLevelAndItemOrAnyItem) {
    char street[] = "HIGH", place[] = "TOWN";
    // Item 0xffff in the second element matches any item asked for.
    VisibleElement visible[] = {{KT_OBJ_STREET, 0, 1, street}, {KT_OBJ_PLACE, 1, 0xffff, place}};
    FormattedAddress address{};
    address.dwVisibleCount = 2;
    address.ptVisible = visible;
    address.dwVisibleRoom = 2;
    EXPECT_EQ(IsVisibleElement(&address, KT_OBJ_STREET, 0, 1), 1);
    EXPECT_EQ(IsVisibleElement(&address, KT_OBJ_STREET, 0, 0), 0);
    EXPECT_EQ(IsVisibleElement(&address, KT_OBJ_STREET, 1, 1), 0);
    EXPECT_EQ(IsVisibleElement(&address, KT_OBJ_PLACE, 1, 7), 1);
    // The wildcard covers the item only; the level must still agree.
    EXPECT_EQ(IsVisibleElement(&address, KT_OBJ_PLACE, 0, 7), 0);
    EXPECT_EQ(IsVisibleElement(nullptr, KT_OBJ_PLACE, 1, 7), 0);
}

}  // namespace uf_sort_levels_test
