// Membership of numbers and letters in range items: steps, open and
// single-member ranges, suffix and fraction bounds, step 0, ranges whose last
// member cannot be represented, and numbers that overflow or are negative;
// reading and comparing fractions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "datastore/match/range_fits.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::store::CharFits;
using kt::store::FractionAtLeast;
using kt::store::FractionAtMost;
using kt::store::NumberFits;

class RangeFits : public kt::test::KernelTest {};

// A null suffix means the range has none. It differs from an empty one: fraction bounds are
// compared only when both suffixes are present and empty.
constexpr const char *kNone = nullptr;
// Both outputs hold this text before the call, so an output left alone can be told from one set to
// an empty string.
constexpr const char *kNotSet = "(not set)";

// The last member is start + (count - 1) x step, except that count 0 leaves the range open and
// step 0 leaves only the start. The four fractions are numerator and denominator of the start
// bound, then of the end bound.
struct FitsCase {
    const char *text;
    uint64_t start, count, step;
    const char *startSuffix, *endSuffix;
    uint32_t fractions[4];
    int fits;
    const char *suffix;  // expected suffix out, kNotSet when none is given
    const char *rest;    // expected rest out, kNotSet when none is given
};

TEST_F(RangeFits, NumbersByStepCountSuffixAndFraction) {
    // 1 to 9 step 2 ends at 1 + 4 x 2 = 9, and 8 fails because 8 - 1 is no multiple of 2. The
    // suffix output is written at the first or last member even if the suffix then rules the text
    // out, as with 10 and 14D, but not where fractions decide. The rest is handed out only at a
    // last member without an end suffix: 14Z gives Z. In the overflow row 2 x 2^63 is too large,
    // so even the start, 10, does not fit.
    const FitsCase cases[] = {
        // 1 to 9 step 2.
        {"7", 1, 5, 2, kNone, kNone, {}, 1, kNotSet, kNotSet},
        {"8", 1, 5, 2, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"11", 1, 5, 2, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"0", 1, 5, 2, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"1", 1, 5, 2, kNone, kNone, {}, 1, "", kNotSet},
        {"9 B", 1, 5, 2, kNone, kNone, {}, 1, "", "B"},
        {"9 1/2 X", 1, 5, 2, kNone, kNone, {}, 1, "", "X"},
        // Count 0: open upwards.
        {"100", 100, 0, 2, kNone, kNone, {}, 1, "", kNotSet},
        {"102", 100, 0, 2, kNone, kNone, {}, 1, kNotSet, kNotSet},
        {"1000000000000", 100, 0, 2, kNone, kNone, {}, 1, kNotSet, kNotSet},
        {"101", 100, 0, 2, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"98", 100, 0, 2, kNone, kNone, {}, 0, kNotSet, kNotSet},
        // Start suffix A, no end suffix: the empty rest sorts before A.
        {"10B", 10, 5, 1, "A", kNone, {}, 1, "A", kNotSet},
        {"10a", 10, 5, 1, "A", kNone, {}, 1, "A", kNotSet},
        {"10", 10, 5, 1, "A", kNone, {}, 0, "A", kNotSet},
        {"12", 10, 5, 1, "A", kNone, {}, 1, kNotSet, kNotSet},
        {"14Z", 10, 5, 1, "A", kNone, {}, 1, "", "Z"},
        {"14D", 10, 5, 1, "A", "C", {}, 0, "C", kNotSet},
        {"14b", 10, 5, 1, "A", "C", {}, 1, "C", kNotSet},
        // Both suffixes present and empty: fractions bound the ends.
        {"5 1/2", 5, 5, 1, "", "", {1, 2, 0, 0}, 1, kNotSet, kNotSet},
        {"5 3/4", 5, 5, 1, "", "", {1, 2, 0, 0}, 1, kNotSet, kNotSet},
        {"5 1/4", 5, 5, 1, "", "", {1, 2, 0, 0}, 0, kNotSet, kNotSet},
        {"5", 5, 5, 1, "", "", {1, 2, 0, 0}, 0, kNotSet, kNotSet},
        {"7 1/4", 5, 5, 1, "", "", {1, 2, 0, 0}, 1, kNotSet, kNotSet},
        {"9", 5, 5, 1, "", "", {1, 2, 0, 0}, 1, kNotSet, kNotSet},
        {"9 1/2", 5, 5, 1, "", "", {1, 2, 0, 0}, 0, kNotSet, kNotSet},
        // The same range without suffixes compares no fractions.
        {"5", 5, 5, 1, kNone, kNone, {1, 2, 0, 0}, 1, "", kNotSet},
        // One member: only the start bound is tested.
        {"12G", 12, 1, 1, "A", "F", {}, 1, "A", kNotSet},
        {"12", 12, 1, 1, "A", "F", {}, 0, "A", kNotSet},
        // Step 0: the start alone, whatever the count.
        {"20", 20, 5, 0, kNone, kNone, {}, 1, "", kNotSet},
        {"21", 20, 5, 0, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"20", 20, 0, 0, kNone, kNone, {}, 1, "", kNotSet},
        {"40", 20, 0, 0, kNone, kNone, {}, 0, kNotSet, kNotSet},
        // A last member beyond 64 bits: the range fits nothing.
        {"10", 10, 3, uint64_t{1} << 63, kNone, kNone, {}, 0, kNotSet, kNotSet},
        // No number, a negative number, one beyond 63 bits.
        {"", 0, 0, 1, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"abc", 0, 0, 1, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"'A", 0, 0, 1, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"-5", 0, 0, 1, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"99999999999999999999", 100, 0, 1, kNone, kNone, {}, 0, kNotSet, kNotSet},
        {"9223372036854775807", 100, 0, 1, kNone, kNone, {}, 1, kNotSet, kNotSet},
    };
    for (const FitsCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' in " << c.start << " count " << c.count << " step "
                                        << c.step);
        const char *suffix = kNotSet;
        const char *rest = kNotSet;
        EXPECT_EQ(NumberFits(c.text, c.start, c.count, c.step, c.startSuffix, c.endSuffix, c.fractions[0],
                             c.fractions[1], c.fractions[2], c.fractions[3], &suffix, &rest),
                  c.fits);
        EXPECT_STREQ(suffix, c.suffix);
        EXPECT_STREQ(rest, c.rest);
        // Without the outputs the answer is the same.
        EXPECT_EQ(NumberFits(c.text, c.start, c.count, c.step, c.startSuffix, c.endSuffix, c.fractions[0],
                             c.fractions[1], c.fractions[2], c.fractions[3], nullptr, nullptr),
                  c.fits);
    }
}

// The text is a letter with an optional rest, which is held against the suffix of the first or
// last letter.
struct LetterCase {
    const char *text;
    char start;
    uint64_t count, step;
    const char *startSuffix, *endSuffix;
    int fits;
};

TEST_F(RangeFits, LettersCompareUpperCaseAsSigned8Bit) {
    // A with count 5 ends at 65 + 4 = 69, which is E, so F fails. With count 100 the last letter
    // would be 65 + 99 = 164, beyond 127, and not even B fits. As a signed byte 0xC0 is -64, so A
    // at 65 lies above it, while 0xC9 is -55 and lies below A.
    const LetterCase cases[] = {
        {"c", 'A', 5, 1, kNone, kNone, 1},
        {"E", 'A', 5, 1, kNone, kNone, 1},
        {"F", 'A', 5, 1, kNone, kNone, 0},
        {"@", 'A', 5, 1, kNone, kNone, 0},
        {"b", 'a', 5, 1, kNone, kNone, 1},
        {"C", 'A', 3, 2, kNone, kNone, 1},
        {"B", 'A', 3, 2, kNone, kNone, 0},
        {"G", 'A', 3, 2, kNone, kNone, 0},
        {"z", 'A', 0, 1, kNone, kNone, 1},
        {"B", 'B', 5, 0, kNone, kNone, 1},
        {"C", 'B', 5, 0, kNone, kNone, 0},
        {"", 'A', 5, 1, kNone, kNone, 0},
        // The last member would lie beyond 0x7F.
        {"B", 'A', 100, 1, kNone, kNone, 0},
        // Codes from 0x80 are negative: below every ASCII letter.
        {"A", '\xC0', 0, 1, kNone, kNone, 1},
        {"\xC9", 'A', 0, 1, kNone, kNone, 0},
        // Suffix bounds of the first and last letters.
        {"A1", 'A', 3, 1, "2", kNone, 0},
        {"A3", 'A', 3, 1, "2", kNone, 1},
        {"C9", 'A', 3, 1, kNone, "5", 0},
        {"C4", 'A', 3, 1, kNone, "5", 1},
    };
    for (const LetterCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' from " << c.start << " count " << c.count << " step "
                                        << c.step);
        // Zero fractions and a null output leave the letter and suffix bounds alone to decide.
        EXPECT_EQ(CharFits(c.text, c.start, c.count, c.step, c.startSuffix, c.endSuffix, 0, 0, 0, 0, nullptr), c.fits);
    }
}

TEST_F(RangeFits, LetterFitsRangeOfTheItem) {
    struct Case {
        char start;
        uint64_t count, step;
        char byte;
        int fits;
    };
    // The letters follow the same rules as in CharFits without suffixes: A with count 3 and step 2
    // is A, C, E, so G is out, and a lower case start or byte compares in upper case.
    const Case cases[] = {
        {'A', 5, 1, 'c', 1}, {'A', 5, 1, 'E', 1}, {'A', 5, 1, 'F', 0}, {'A', 5, 2, 'C', 1}, {'A', 5, 2, 'B', 0},
        {'A', 3, 2, 'G', 0}, {'A', 0, 1, 'Z', 1}, {'B', 5, 0, 'B', 1}, {'B', 5, 0, 'C', 0}, {'a', 5, 1, 'B', 1},
        {'B', 5, 1, 'A', 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.byte << " from " << c.start << " count " << c.count << " step " << c.step);
        kt::test::LLDBuilder builder;
        // The count is given to the range, while letter and step are given to its item, so the
        // function needs both. A fresh builder for each case keeps the ranges apart.
        kt::test::RangeBuilder range = builder.Object(KT_OBJ_RANGE).Level(0, 100).Range(0, c.count);
        RangeItem *item = range.Item().Letter(c.start).Step(c.step).get();
        EXPECT_EQ(kt::store::LetterFitsRange(range.get(), item, c.byte), c.fits);
    }
}

TEST_F(RangeFits, ReadFractionNeedsTheSlashDirectlyBehindTheNumerator) {
    struct Case {
        const char *text;
        uint32_t numerator, denominator;
        const char *rest;
    };
    // Without a fraction the cursor stays put and both values are 0, while a fraction that was
    // read also passes the space or comma behind it. A missing denominator is still taken: 1/
    // gives 1 over 0. A part beyond 32 bits spoils the whole, so 1/99999999999 gives 0 for the
    // numerator too.
    const Case cases[] = {
        {"1/2", 1, 2, ""},       {"1/2 B", 1, 2, "B"},   {"3/4, x", 3, 4, "x"}, {"3", 0, 0, "3"},
        {"", 0, 0, ""},          {"1 / 2", 0, 0, "1 / 2"}, {"A", 0, 0, "A"},    {"1/", 1, 0, ""},
        {"99999999999/2", 0, 0, "99999999999/2"},         {"1/99999999999", 0, 0, "1/99999999999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const char *rest = c.text;
        // Preset to 9, so that an expected 0 shows the function wrote it.
        uint32_t numerator = 9, denominator = 9;
        kt::store::ReadFraction(&rest, &numerator, &denominator);
        EXPECT_EQ(numerator, c.numerator);
        EXPECT_EQ(denominator, c.denominator);
        EXPECT_STREQ(rest, c.rest);
    }
}

TEST_F(RangeFits, FractionBoundsLeaveOutZeroFactors) {
    struct Case {
        bool atLeast;
        // Each pair is a numerator, then a denominator.
        uint32_t bound[2], input[2];
        int result;
    };
    // Fractions are compared by cross products, a zero denominator counting as 1. At least 1/2
    // with input 3/4 asks 1 x 4 <= 3 x 2 and holds; with 1/4 it asks 4 <= 2 and fails. In the rows
    // with 0x80000000 one product is 2^32, which would wrap to 0 in 32 bits and turn the answer
    // round.
    const Case cases[] = {
        {true, {0, 0}, {1, 4}, 1},
        {true, {1, 2}, {0, 0}, 0},
        {true, {1, 2}, {1, 2}, 1},
        {true, {1, 2}, {1, 4}, 0},
        {true, {1, 2}, {3, 4}, 1},
        {true, {1, 2}, {3, 0}, 1},  // input denominator 0: 1 <= 3 x 2
        {true, {3, 0}, {1, 2}, 0},  // start denominator 0: 3 x 2 <= 1
        // Products beyond 32 bits compare as they are.
        {true, {2, 1}, {0x80000000u, 0x80000000u}, 0},
        {false, {0, 0}, {0, 0}, 1},
        {false, {0, 0}, {1, 2}, 0},
        {false, {3, 4}, {1, 2}, 1},
        {false, {1, 2}, {3, 4}, 0},
        {false, {1, 2}, {1, 2}, 1},
        {false, {0x80000000u, 0x80000000u}, {2, 1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.atLeast ? "at least " : "at most ") << c.bound[0] << "/" << c.bound[1]
                                        << " input " << c.input[0] << "/" << c.input[1]);
        // The bound is the start of a range for at least and the end for at most, where the two
        // sides change places: input 1/2 against 3/4 asks 1 x 4 <= 3 x 2.
        const int result = c.atLeast ? FractionAtLeast(c.bound[0], c.bound[1], c.input[0], c.input[1])
                                     : FractionAtMost(c.bound[0], c.bound[1], c.input[0], c.input[1]);
        EXPECT_EQ(result, c.result);
    }
}

}  // namespace
