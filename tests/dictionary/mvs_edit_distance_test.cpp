// The wildcard edit distance: its case table (wildcards, case, lengths,
// NULL texts), texts of any length on either side, and the answer when the
// row of two long texts cannot be allocated.
#include <gtest/gtest.h>

#include <string>

#include "kt_memory.h"
#include "kt_mvs.h"
#include "support/kernel_fixture.h"
#include "support/plain_memory_fixture.h"

namespace {

struct EditDistanceCase {
    const char *first;
    const char *second;
    uint32_t firstLength;
    uint32_t secondLength;
    uint32_t expected;
};

constexpr uint32_t kMvsWholeText = KT_MVS_WHOLE_TEXT;

TEST(MvsEditDistanceTest, CaseTable) {
    const EditDistanceCase cases[] = {
        {"MAIN", "MIAN", kMvsWholeText, kMvsWholeText, 2},
        {"KITTEN", "SITTING", kMvsWholeText, kMvsWholeText, 3},
        {"main", "MAIN", kMvsWholeText, kMvsWholeText, 0},
        {"MA*", "MAIN STREET", kMvsWholeText, kMvsWholeText, 0},
        {"MAIN STREET", "MA*", kMvsWholeText, kMvsWholeText, 0},
        {"MAI*", "MAN", kMvsWholeText, kMvsWholeText, 1},
        {"*", "ABC", kMvsWholeText, kMvsWholeText, 0},
        // '?' is a wildcard only at the same position in both texts.
        {"M?IN", "MAIN", kMvsWholeText, kMvsWholeText, 0},
        {"XM?IN", "MAIN", kMvsWholeText, kMvsWholeText, 2},
        {"MAI?", "MAN", kMvsWholeText, kMvsWholeText, 2},
        {"?A", "BBA", kMvsWholeText, kMvsWholeText, 1},
        {"HIGH ST", "HIGH STREET", kMvsWholeText, kMvsWholeText, 4},
        // Lengths: a prefix, or up to the terminator when the length runs on.
        {"MAINX", "MAIN", 4, kMvsWholeText, 0},
        {"MAIN", "MAINX", kMvsWholeText, 4, 0},
        {"AB", "AB", 10, 300, 0},
        {"ABC", "XYZ", 0, 0, 0},
        {"", "ABC", kMvsWholeText, kMvsWholeText, 3},
        {nullptr, "ABC", kMvsWholeText, kMvsWholeText, 3},
        {"ABC", nullptr, 3, kMvsWholeText, 3},
        {nullptr, nullptr, kMvsWholeText, kMvsWholeText, 0},
    };
    for (const EditDistanceCase &c : cases) {
        EXPECT_EQ(EditDistance(c.first, c.second, c.firstLength, c.secondLength), c.expected)
            << (c.first ? c.first : "NULL") << " / " << (c.second ? c.second : "NULL");
    }
}

class MvsEditDistanceLongTest : public kt::test::KernelTest {};

// Either text may exceed 255 characters: the full distance comes back
// (ASan sees any write past the row), on both sides of the stack row's
// limit. Rows beyond it come from the started library's allocator.
TEST_F(MvsEditDistanceLongTest, TextsOfAnyLength) {
    struct {
        std::string first;
        std::string second;
        uint32_t expected;
    } const cases[] = {
        {std::string(254, 'A') + "B", std::string(254, 'A') + "C", 1},   // 255: the stack row
        {std::string(255, 'A') + "B", std::string(255, 'A') + "C", 1},   // 256 both: an allocated row
        {std::string(300, 'A') + "B", "AAA", 298},                       // first long: roles swap
        {"AAA", std::string(300, 'A') + "B", 298},
        {std::string(400, 'A'), std::string(390, 'A') + std::string(10, 'B'), 10},
        {std::string(1000, 'a'), std::string(999, 'A') + "*", 0},
        {"*", std::string(5000, 'Z'), 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EditDistance(c.first.c_str(), c.second.c_str(), kMvsWholeText, kMvsWholeText), c.expected)
            << c.first.size() << " / " << c.second.size() << " characters";
        EXPECT_EQ(EditDistance(c.first.c_str(), c.second.c_str(), static_cast<uint32_t>(c.first.size()),
                               static_cast<uint32_t>(c.second.size())),
                  c.expected);
    }
}

using MvsEditDistanceMemoryTest = kt::test::PlainAllocatorTest<kt::test::KernelTest>;

// Two texts longer than 255 characters need an allocated row; without one
// the answer is the longer length, never a smaller (better) distance.
TEST_F(MvsEditDistanceMemoryTest, NoRowGivesTheLongerLength) {
    const std::string first(400, 'A');
    const std::string second = std::string(397, 'A') + "BBBB";
    EXPECT_EQ(EditDistance(first.c_str(), second.c_str(), kMvsWholeText, kMvsWholeText), 4u);
    gdwMaxMemBytes = 1;
    EXPECT_EQ(EditDistance(first.c_str(), second.c_str(), kMvsWholeText, kMvsWholeText), 401u);
    // Up to 255 characters on one side nothing is allocated.
    EXPECT_EQ(EditDistance(first.c_str(), "AAAB", kMvsWholeText, kMvsWholeText), 397u);
    gdwMaxMemBytes = 0xFFFFFFFFu;
}

}  // namespace
