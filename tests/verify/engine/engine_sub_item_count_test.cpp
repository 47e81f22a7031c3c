// Sub-item counts of tag texts and the per-tag value of the match block,
// as the match matrix and the candidate scoring take them: each one-pass
// count against the form-by-form count kept here as the reference
// (CountSubItems per form, or strcspn to the form's end and a count of its
// separators 17), on a table of hand-made texts and on seeded random texts
// over the separator bytes; the tag value against the general BitValue
// and a count of the no-match bytes, on seeded random blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "verify/engine/engine_text.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/matrix/engine_matrix_build.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/scoring/engine_score_data.h"

namespace {

using kt::engine::kMatrixBlockInstances;

// The instance count as the matrix took it form by form.
uint32_t ReferenceInstanceCount(const char *text, uint32_t *several) {
    uint32_t count = 1;
    *several = 0;
    const char *form = text;
    while (true) {
        uint32_t formSeveral = 0;
        count = std::max(count, kt::engine::CountSubItems(form, &formSeveral));
        if (formSeveral != 0) *several = 1;
        const char *end = form + std::strcspn(form, "\x05\x0b");
        if (*end == '\0') break;
        form = end + 1;
    }
    return std::min(count, kMatrixBlockInstances);
}

// The sub-item counts as the scoring took them form by form.
kt::engine::ScoreDataSubItems ReferenceCountSubItems(const char *text, uint32_t alias) {
    kt::engine::ScoreDataSubItems result;
    uint32_t form = 0;
    const char *start = text;
    while (true) {
        const size_t length = std::strcspn(start, "\x05\x0b");
        uint32_t count = 1;
        for (size_t i = 0; i < length; ++i)
            if (start[i] == '\x11') ++count;
        if (form == alias) {
            result.chosen = count;
            result.chosenText = start;
        }
        result.largest = std::max(result.largest, count);
        if (start[length] == '\0') break;
        start += length + 1;
        ++form;
    }
    return result;
}

void ExpectSameCounts(const std::string &text) {
    SCOPED_TRACE(::testing::PrintToString(text));
    uint32_t several = 7, referenceSeveral = 9;
    EXPECT_EQ(kt::engine::MatrixInstanceCount(text.c_str(), &several),
              ReferenceInstanceCount(text.c_str(), &referenceSeveral));
    EXPECT_EQ(several, referenceSeveral);
    for (uint32_t alias = 0; alias < 5; ++alias) {
        const auto got = kt::engine::ScoreDataCountSubItems(text.c_str(), alias);
        const auto want = ReferenceCountSubItems(text.c_str(), alias);
        EXPECT_EQ(got.chosen, want.chosen) << "alias " << alias;
        EXPECT_EQ(got.largest, want.largest) << "alias " << alias;
        EXPECT_EQ(got.chosenText, want.chosenText) << "alias " << alias;
    }
}

TEST(SubItemCount, HandMadeTextsCountAsFormByForm) {
    const std::vector<std::string> texts = {
        "",
        "HIGH STREET",
        "FLAT 1\x11" "FLAT 2",
        "\x11",
        "\x11\x11\x11",
        "A\x11\x11" "B",
        "MAIN\x05" "A\x11" "B\x11" "C",
        "A\x11" "B\x0b" "C",
        "\x05",
        "\x0b\x11",
        "ONE\x05TWO\x0bTHREE\x05",
        "1\x11" "2\x11" "3\x11" "4\x11" "5\x11" "6\x11" "7",
        "A\x05\x05\x05" "B\x11" "C",
    };
    for (const auto &text : texts) ExpectSameCounts(text);
}

// Instances stop at the block's five, and a form with one filled sub-item
// among empty ones is not several.
TEST(SubItemCount, InstancesCapAndSeveralNeedTwoFilled) {
    struct Case {
        std::string text;
        uint32_t instances;
        uint32_t several;
    };
    const std::vector<Case> cases = {
        {"HIGH STREET", 1, 0},
        {"A\x11" "B", 2, 1},
        {"A\x11\x11", 3, 0},
        {"X\x05" "A\x11" "B", 2, 1},
        {"1\x11" "2\x11" "3\x11" "4\x11" "5\x11" "6\x11" "7", 5, 1},
    };
    for (const auto &c : cases) {
        uint32_t several = 9;
        EXPECT_EQ(kt::engine::MatrixInstanceCount(c.text.c_str(), &several), c.instances) << c.text;
        EXPECT_EQ(several, c.several) << c.text;
    }
}

TEST(SubItemCount, SeededRandomTextsCountAsFormByForm) {
    std::mt19937 random(20261217);
    const char alphabet[] = {'A', 'B', ' ', '1', '\x05', '\x0b', '\x11', '\x11'};
    for (int round = 0; round < 4000; ++round) {
        std::string text(random() % 24, ' ');
        for (char &c : text) c = alphabet[random() % sizeof alphabet];
        ExpectSameCounts(text);
    }
}

// Blocks of random bytes over the codes and alias bits (and some stray
// high bits): every element's value and no-match count as BitValue and a
// plain count give them.
TEST(TagValue, SeededRandomBlocksReadAsBitValue) {
    std::mt19937 random(1217);
    const uint8_t bytes[] = {0, 1, 2, 3, 1 | 4, 2 | 4, 3 | 4, 3 | 4 | 8, 2 | 8, 1 | 16, 0x41};
    std::vector<uint8_t> block(kt::engine::kStandardMatchBlockSize);
    for (int round = 0; round < 200; ++round) {
        for (uint8_t &b : block) b = random() % 3 == 0 ? bytes[random() % sizeof bytes] : 0;
        for (uint32_t object = 0; object < kt::engine::kBlockObjects; ++object)
            for (uint32_t level = 0; level < kt::engine::kBlockLevels; ++level)
                for (uint32_t tag = 0; tag < kt::engine::kBlockTags; ++tag) {
                    uint32_t noMatch = 99;
                    const uint8_t value = kt::engine::ScoreDataTagValue(block.data(), object, level, tag, &noMatch);
                    uint32_t want = 0;
                    for (uint32_t i = 0; i < kt::engine::kBlockInstances; ++i)
                        if (block[kt::engine::RuleStandardIndex(object, level, tag, i)] == 1) ++want;
                    ASSERT_EQ(value, kt::engine::BitValue(nullptr, block.data(), nullptr, object, level, tag, 255, 1))
                        << object << " " << level << " " << tag;
                    ASSERT_EQ(noMatch, want) << object << " " << level << " " << tag;
                }
    }
}

}  // namespace
