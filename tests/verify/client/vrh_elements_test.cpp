// Sorted OLT element arrays: order, the insertion point, insertion with and
// without a capacity, and the order check.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_vrh_text.h"
#include "verify/client/support/vrh_elements_add.h"

namespace kt::test::vrh_elements {
namespace {

// Checks the functions that keep OLT arrays ascending by object code, then level, then tag.
// ElementCmp defines the order, FindElement locates an entry or the place where it belongs, the
// two add functions insert there, and ElementsSorted verifies the order. Arrays are mostly
// compared as text so that a failure shows their content.
bool operator==(const OLT &a, const OLT &b) {
    return a.wObjectCode == b.wObjectCode && a.wLevel == b.wLevel && a.wTag == b.wTag;
}

// Writes entries as code.level.tag separated by spaces, so {3, 1, 5} becomes "3.1.5"; a count of 0
// gives an empty string.
std::string ElementsText(const OLT *array, uint32_t count) {
    std::string text;
    for (uint32_t n = 0; n < count; ++n) {
        text += (n ? " " : "") + std::to_string(array[n].wObjectCode) + "." + std::to_string(array[n].wLevel) + "." +
                std::to_string(array[n].wTag);
    }
    return text;
}

// Reduces a result to -1, 0 or 1, as only the sign of ElementCmp matters here.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(VrhElementCmp, ObjectThenLevelThenTag) {
    // The 0xFFFFFFFF rows catch a comparison made by subtraction: 0xFFFFFFFF minus 0 turned into a
    // 32-bit int is -1, the wrong sign.
    struct {
        OLT a, b;
        int sign;
    } const cases[] = {
        {{3, 0, 0}, {3, 0, 1}, -1},
        {{3, 1, 0}, {3, 0, 9}, 1},
        {{4, 0, 0}, {3, 9, 9}, 1},
        {{3, 2, 5}, {3, 2, 5}, 0},
        // Far apart values keep their sign.
        {{0, 0, 0xFFFFFFFFu}, {0, 0, 0}, 1},
        {{0, 0, 0}, {0xFFFFFFFFu, 0, 0}, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sign(ElementCmp(&c.a, &c.b)), c.sign) << ElementsText(&c.a, 1) << " vs " << ElementsText(&c.b, 1);
    }
}

TEST(VrhFindElement, FoundOrInsertionPoint) {
    // {3, 1, 4} belongs between {3, 0, 0} and {3, 1, 5}, so it is not found and the index is 2.
    // {7, 0, 0} is above all entries and gives 4, one past the last.
    const OLT array[] = {{1, 0, 0}, {3, 0, 0}, {3, 1, 5}, {6, 0, 0}};
    struct {
        OLT element;
        int found;
        uint32_t index;
    } const cases[] = {
        {{3, 1, 5}, 1, 2}, {{3, 1, 4}, 0, 2}, {{1, 0, 0}, 1, 0},
        {{0, 9, 9}, 0, 0}, {{6, 0, 0}, 1, 3}, {{7, 0, 0}, 0, 4},
    };
    for (const auto &c : cases) {
        // The start value 99 is no valid result, so it shows that the index is written even when
        // nothing is found.
        uint32_t index = 99;
        EXPECT_EQ(FindElement(array, 4, &c.element, &index), c.found) << ElementsText(&c.element, 1);
        EXPECT_EQ(index, c.index) << ElementsText(&c.element, 1);
        EXPECT_EQ(FindElement(array, 4, &c.element, nullptr), c.found);
    }
    uint32_t index = 99;
    const OLT any{1, 0, 0};
    EXPECT_EQ(FindElement(array, 0, &any, &index), 0) << "empty array";
    EXPECT_EQ(index, 0u);
}

TEST(VrhAddElement, BuildsTheAscendingArrayAndKeepsPresentOnesOnce) {
    const OLT sentinel{77, 77, 77};
    // Five inputs go into eight slots; the sentinel at index 5 shows that nothing is written
    // beyond the count.
    std::vector<OLT> array(8, sentinel);
    uint32_t count = 0;
    // {3, 1, 2} comes last and lands at index 2, which moves {3, 1, 5} and {6, 0, 0} up by one.
    const OLT inputs[] = {{6, 0, 0}, {3, 1, 5}, {1, 0, 0}, {3, 0, 0}, {3, 1, 2}};
    for (const OLT &element : inputs) EXPECT_EQ(AddElement(array.data(), &count, &element), 0);
    EXPECT_EQ(ElementsText(array.data(), count), "1.0.0 3.0.0 3.1.2 3.1.5 6.0.0");
    EXPECT_TRUE(array[5] == sentinel);

    // A present element leaves the array and the count unchanged.
    const std::vector<OLT> before = array;
    const OLT present{3, 1, 2};
    EXPECT_EQ(AddElement(array.data(), &count, &present), 1);
    EXPECT_EQ(count, 5u);
    for (size_t n = 0; n < array.size(); ++n) EXPECT_TRUE(array[n] == before[n]) << n;
}

TEST(VrhAddElementBounded, RefusesAFullArray) {
    const OLT sentinel{77, 77, 77};
    // The array really has four slots but is first passed with capacity 3, so a write past the
    // limit would show in the sentinel.
    OLT array[4] = {{1, 0, 0}, {5, 0, 0}, {9, 0, 0}, sentinel};
    uint32_t count = 3;
    const OLT middle{4, 0, 0};
    EXPECT_EQ(kt::vrh::AddElementBounded(array, &count, 3, middle), kt::vrh::ElementAdd::kFull);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(ElementsText(array, 3), "1.0.0 5.0.0 9.0.0");
    EXPECT_TRUE(array[3] == sentinel);

    // A present element is reported as such even when the array is full, since it needs no room.
    const OLT present{5, 0, 0};
    EXPECT_EQ(kt::vrh::AddElementBounded(array, &count, 3, present), kt::vrh::ElementAdd::kPresent);
    EXPECT_EQ(count, 3u);

    // With capacity 4 the sentinel's slot may be used: 5.0.0 and 9.0.0 move up and the new entry
    // takes index 1.
    EXPECT_EQ(kt::vrh::AddElementBounded(array, &count, 4, middle), kt::vrh::ElementAdd::kAdded);
    EXPECT_EQ(ElementsText(array, count), "1.0.0 4.0.0 5.0.0 9.0.0");
}

TEST(VrhElementsSorted, NoEntryAboveTheNext) {
    // Equal neighbours count as sorted, although AddElement would not store the second one.
    const OLT sorted[] = {{1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {2, 0, 0}};
    const OLT unsorted[] = {{1, 0, 0}, {1, 2, 0}, {1, 1, 9}};
    EXPECT_EQ(ElementsSorted(sorted, 4), 1);
    EXPECT_EQ(ElementsSorted(unsorted, 3), 0);
    // The first two entries are in order; the break is {1, 2, 0} before {1, 1, 9}, where the level
    // decides despite the higher tag.
    EXPECT_EQ(ElementsSorted(unsorted, 2), 1);
    EXPECT_EQ(ElementsSorted(unsorted, 0), 1);
}

}  // namespace
}  // namespace kt::test::vrh_elements
