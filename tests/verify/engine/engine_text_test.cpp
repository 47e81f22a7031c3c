// The engine's text utilities: range forms of house numbers with their
// step, letters and the premise-number-problem rule; leading zeros; the
// letter-and-digit helpers; sub-items of a tag text; the edit distance
// against a plain full-matrix Levenshtein on random words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_text.h"
#include "support/engine/levenshtein_reference.h"

namespace {

using kt::engine::EngineInstance;

constexpr uint32_t kTextTestNoCeiling = 0xffffffffu;  // call without a ceiling
// The same bit serves in two masks: GlueIsRangeForm reports it in info, and setting it in the
// ignore mask keeps the ceiling from being lowered.
constexpr uint64_t kTextTestProblemBit = 0x2000000;

// One call of GlueIsRangeForm: the first five fields are what goes in, the rest is what must come
// out. The rows are filled by position, so a new field has to be added to every row in the same
// place.
struct RangeCase {
    const char *text;
    // Each character in this string is accepted as the separator between the bounds, so "-/"
    // allows both 10-20 and 10/20. With null, no separator is accepted and no text is a range.
    const char *rangeChars;
    // Bit 0x2 asks for a step: 2 when both bounds are odd or both even, as in 10-20, and 1
    // otherwise, as in 11-20. Adding 0x8 makes it 1 even for 10-20. Without 0x2 the step is 0.
    uint32_t rangeMatching;
    uint32_t ceilingIn;        // kTextTestNoCeiling: none given
    uint64_t ignoreGeneric;
    // 1 for a valid range. Equal bounds pass, as in 12-12, with step 0; a falling range such as
    // 20-10 or a bound of 0 does not.
    int result;
    int32_t lo;
    char loLetter;
    int32_t hi;
    char hiLetter;
    uint32_t step;
    uint64_t info;
    // Not compared when no ceiling is passed; such rows hold 0.
    uint32_t ceilingOut;
};

// A number may be followed by one letter. With two, as in 12AB-14, the parse fails, the letter is
// not stored, and a given ceiling is lowered to 5 unless it is lower already: 9 becomes 5, while 4
// stays. The problem bit is reported when a ceiling is given; without one, info stays 0.
TEST(EngineText, GlueIsRangeForm) {
    // The lowest bound paired with the highest gives a difference that does not fit in 32 signed
    // bits. One is even and the other odd, so the step is 1.
    const int32_t kMin = INT32_MIN;
    // lo / hi of 0 where the parse stops before them: the out stays as
    // pre-filled (-7); letters pre-filled with 0.
    const RangeCase cases[] = {
        // text       chars  match ceil   ign  res lo   loL  hi  hiL step info ceilOut
        {"10-20", "-", 0x2, kTextTestNoCeiling, 0, 1, 10, 0, 20, 0, 2, 0, 0},
        {"11-20", "-", 0x2, kTextTestNoCeiling, 0, 1, 11, 0, 20, 0, 1, 0, 0},
        {"10-20", "-", 0xA, kTextTestNoCeiling, 0, 1, 10, 0, 20, 0, 1, 0, 0},
        {"10-20", "-", 0x8, kTextTestNoCeiling, 0, 1, 10, 0, 20, 0, 0, 0, 0},
        {"10-20", "-", 0x0, kTextTestNoCeiling, 0, 1, 10, 0, 20, 0, 0, 0, 0},
        {"10 - 20", "-", 0x2, kTextTestNoCeiling, 0, 1, 10, 0, 20, 0, 2, 0, 0},
        {"20-10", "-", 0x2, kTextTestNoCeiling, 0, 0, 20, 0, 10, 0, 0, 0, 0},
        {"12A", "-", 0x2, 9, 0, 0, 12, 'A', -7, 0, 0, 0, 9},
        {"12A 14", "-", 0x2, 9, 0, 0, 12, 'A', -7, 0, 0, 0, 9},
        {"12-12", "-", 0x2, kTextTestNoCeiling, 0, 1, 12, 0, 12, 0, 0, 0, 0},
        {"12A-14B", "-", 0x2, kTextTestNoCeiling, 0, 1, 12, 'A', 14, 'B', 2, 0, 0},
        {"12A-14B 3", "-", 0x2, kTextTestNoCeiling, 0, 1, 12, 'A', 14, 'B', 2, 0, 0},
        {"5-6a", "-", 0x2, kTextTestNoCeiling, 0, 1, 5, 0, 6, 'a', 1, 0, 0},
        {"12AB-14", "-", 0x2, 9, 0, 0, 12, 0, -7, 0, 0, kTextTestProblemBit, 5},
        {"12AB-14", "-", 0x2, 4, 0, 0, 12, 0, -7, 0, 0, kTextTestProblemBit, 4},
        {"12AB-14", "-", 0x2, kTextTestNoCeiling, 0, 0, 12, 0, -7, 0, 0, 0, 0},
        // The deficit ignored: the bit still shows, the ceiling stays.
        {"12AB-14", "-", 0x2, 9, kTextTestProblemBit, 0, 12, 0, -7, 0, 0, kTextTestProblemBit, 9},
        {"12A-14BC", "-", 0x2, 9, 0, 0, 12, 'A', 14, 0, 0, kTextTestProblemBit, 5},
        {"12A-14BC", "-", 0x2, kTextTestNoCeiling, 0, 0, 12, 'A', 14, 0, 0, 0, 0},
        {"10/20", "-", 0x2, kTextTestNoCeiling, 0, 0, 10, 0, -7, 0, 0, 0, 0},
        {"10/20", "-/", 0x2, kTextTestNoCeiling, 0, 1, 10, 0, 20, 0, 2, 0, 0},
        {"10-20", nullptr, 0x2, kTextTestNoCeiling, 0, 0, 10, 0, -7, 0, 0, 0, 0},
        {"0-5", "-", 0x2, kTextTestNoCeiling, 0, 0, 0, 0, -7, 0, 0, 0, 0},
        {"10-0", "-", 0x2, kTextTestNoCeiling, 0, 0, 10, 0, 0, 0, 0, 0, 0},
        {"10-", "-", 0x2, kTextTestNoCeiling, 0, 0, 10, 0, 0, 0, 0, 0, 0},
        {"10", "-", 0x2, kTextTestNoCeiling, 0, 0, 10, 0, -7, 0, 0, 0, 0},
        {"", "-", 0x2, kTextTestNoCeiling, 0, 0, 0, 0, -7, 0, 0, 0, 0},
        {"ABC", "-", 0x2, kTextTestNoCeiling, 0, 0, 0, 0, -7, 0, 0, 0, 0},
        // Bounds far apart: the difference does not overflow.
        {"-2147483648-2147483647", "-", 0x2, kTextTestNoCeiling, 0, 1, kMin, 0, 2147483647, 0, 1, 0, 0},
    };
    for (const auto &c : cases) {
        // A null rangeChars is replaced here because appending a null pointer to a string is
        // undefined.
        SCOPED_TRACE(std::string(c.text) + " chars " + (c.rangeChars ? c.rangeChars : "(none)") + " ceiling " +
                     std::to_string(c.ceilingIn));
        auto instance = std::make_unique<EngineInstance>();
        instance->settings.rangeMatching = c.rangeMatching;
        instance->input.ignore[kt::engine::kIgnoreGeneric] = c.ignoreGeneric;
        // The value -7 shows whether a bound was written: "10" leaves hi at -7, whereas "10-" gets
        // past the separator, finds no number and stores 0.
        int32_t lo = -7, hi = -7;
        char loLetter = 0, hiLetter = 0;
        // No row expects 99, so the step must be written on failure too.
        uint32_t step = 99;
        uint32_t ceiling = c.ceilingIn;
        uint64_t info = 0;
        const int result =
            kt::engine::GlueIsRangeForm(instance.get(), c.rangeChars, c.text, &lo, &loLetter, &hi, &hiLetter, &step,
                                        c.ceilingIn == kTextTestNoCeiling ? nullptr : &ceiling, &info);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(loLetter, c.loLetter);
        EXPECT_EQ(hi, c.hi);
        EXPECT_EQ(hiLetter, c.hiLetter);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(info, c.info);
        if (c.ceilingIn != kTextTestNoCeiling) {
            EXPECT_EQ(ceiling, c.ceilingOut);
        }
    }
}

// Every out pointer may be null. The second call shows that the outs do not depend on each other:
// the ceiling still drops from 9 to 5 when there is no info to report the bit in.
TEST(EngineText, GlueIsRangeFormAcceptsMissingOuts) {
    auto instance = std::make_unique<EngineInstance>();
    instance->settings.rangeMatching = 0x2;
    EXPECT_EQ(kt::engine::GlueIsRangeForm(instance.get(), "-", "12A-14B", nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
              1);
    uint32_t ceiling = 9;
    EXPECT_EQ(kt::engine::GlueIsRangeForm(instance.get(), "-", "12AB-14", nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &ceiling, nullptr),
              0);
    EXPECT_EQ(ceiling, 5u);
}

// Accepts optional blanks or tabs, a hyphen, more blanks and then a digit. What follows the digit
// does not matter, so "9x" passes, but a missing hyphen or a letter after it fails.
TEST(EngineText, IsEndOfRangeForm) {
    const std::pair<const char *, int> cases[] = {
        {"-5", 1}, {"  -  5", 1}, {"\t-\t9x", 1}, {"- x", 0}, {"5", 0}, {"", 0}, {"  -", 0}, {"+5", 0}, {"x-5", 0},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(kt::engine::IsEndOfRangeForm(text), expected);
    }
}

// Once a leading zero is found, the zeros and blanks that follow go too, so "0 7" becomes "7". If
// nothing remains, one "0" is kept. A text that starts with a blank is left as it is, and a zero
// before a letter is dropped: "0A" becomes "A".
TEST(EngineText, RemoveLeadZeros) {
    const std::pair<const char *, const char *> cases[] = {
        {"0042", "42"}, {"000", "0"}, {"0 7", "7"}, {"", ""},    {"0", "0"},     {"10", "10"},
        {"00 ", "0"},   {" 07", " 07"}, {"0\t 7A", "7A"}, {"0A", "A"}, {"100", "100"},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        // Filled with '#' so that a missing terminator would show up in the comparison.
        std::vector<char> out(std::string(text).size() + 2, '#');
        kt::engine::RemoveLeadZeros(out.data(), text);
        EXPECT_STREQ(out.data(), expected);
        // In place gives the same.
        std::string same = text;
        same.resize(same.size() + 1);  // room for "0" from ""
        kt::engine::RemoveLeadZeros(same.data(), same.c_str());
        // Compared through c_str, because the string object keeps its enlarged size while the
        // result ends at the first zero byte.
        EXPECT_STREQ(same.c_str(), expected);
    }
}

TEST(EngineText, LettersAndDigits) {
    // 0xE9 folds to a letter; 0xA0 (no-break space) and punctuation do not.
    const char *text = " -a\xA0" "B1,\xE9!9";
    char out[32];
    char *end = kt::engine::StripNonAlphaNumerics(text, out);
    EXPECT_STREQ(out, "aB1\xE9" "9");
    EXPECT_EQ(end, out + 5);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(kt::engine::StrLenAlnumOnly(text), 5u);
    EXPECT_EQ(kt::engine::StrLenAlnumOnly(""), 0u);

    const char *position = nullptr;
    EXPECT_EQ(kt::engine::JumpNonAlphaNumerics(text, &position), text + 2);
    EXPECT_EQ(position, text + 2);
    const char *none = " ,.";
    // With no letter or digit in the text, the result is its terminator, here three bytes in, and
    // not null.
    EXPECT_EQ(kt::engine::JumpNonAlphaNumerics(none, &position), none + 3);
    EXPECT_EQ(position, none + 3);
    const char *accented = "!\xE9x";
    EXPECT_EQ(kt::engine::JumpNonAlphaNumerics(accented, nullptr), accented + 1);
}

// Byte 0x11 separates sub-items, and the count is the number of separators plus one, so empty
// pieces count as well. Counting stops at 0x05 or 0x0B. The second result is 1 when at least two
// pieces are not empty: "A", "", "B" gives count 3 and 1, while a lone "12" beside an empty piece
// gives 2 and 0.
TEST(EngineText, CountSubItems) {
    struct Case {
        std::string text;
        uint32_t count;
        uint32_t several;
    };
    const Case cases[] = {
        {"12\x11" "12A\x05OTHER", 2, 1},
        {"12", 1, 0},
        {"", 1, 0},
        {"\x11" "12", 2, 0},
        {"12\x11", 2, 0},
        {"A\x11\x11" "B", 3, 1},
        {"A\x0B" "B\x11" "C", 1, 0},
        {"A\x05" "B\x11" "C", 1, 0},
        {"A\x11" "B\x11" "C", 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The odd starting value proves that the flag is written even when the answer is 0.
        uint32_t several = 77;
        EXPECT_EQ(kt::engine::CountSubItems(c.text.c_str(), &several), c.count);
        EXPECT_EQ(several, c.several);
        EXPECT_EQ(kt::engine::CountSubItems(c.text.c_str(), nullptr), c.count);
    }
}

TEST(EngineText, StandardEDWorkedValues) {
    using kt::engine::kOwnLength;
    using kt::engine::StandardED;
    // Two edits: drop the f and append an n.
    EXPECT_EQ(StandardED("flaw", "lawn", kOwnLength, kOwnLength), 2u);
    EXPECT_EQ(StandardED("flaw", "lawn", 4, 4), 2u);
    EXPECT_EQ(StandardED("", "", kOwnLength, kOwnLength), 0u);
    EXPECT_EQ(StandardED("abc", "", kOwnLength, kOwnLength), 3u);
    EXPECT_EQ(StandardED("", "abcd", kOwnLength, kOwnLength), 4u);
    // Case and accents count.
    EXPECT_EQ(StandardED("Rue", "rue", kOwnLength, kOwnLength), 1u);
    EXPECT_EQ(StandardED("\xC9" "cole", "Ecole", kOwnLength, kOwnLength), 1u);
    // Explicit lengths take prefixes.
    EXPECT_EQ(StandardED("kitten", "sitting", 3, 3), 1u);

    // Only the first 128 bytes of each text count.
    std::string a(200, 'x');
    std::string b(200, 'x');
    // The texts differ from index 130 onwards, past the 128 bytes that are compared, so the
    // distance is 0 even with explicit lengths of 200.
    for (size_t i = 130; i < 200; ++i) b[i] = 'y';
    EXPECT_EQ(StandardED(a.c_str(), b.c_str(), kOwnLength, kOwnLength), 0u);
    EXPECT_EQ(StandardED(a.c_str(), b.c_str(), 200, 200), 0u);
    // Puts the z at index 127, the last byte that still counts, so here the difference is seen.
    std::string c(127, 'x');
    c += 'z';
    EXPECT_EQ(StandardED(a.c_str(), c.c_str(), 200, kOwnLength), 1u);
    // The long text is cut to 128 bytes, and 128 - 2 = 126 deletions remain.
    EXPECT_EQ(StandardED(a.c_str(), "xx", kOwnLength, kOwnLength), 126u);
}

TEST(EngineText, StandardEDMatchesFullMatrix) {
    // A fixed seed repeats the same words on each run, so a failure can be reproduced.
    std::mt19937 random(4646);
    // A small alphabet with an accented byte gives many near-misses.
    const std::string alphabet = "abcA\xE9 1";
    // Length 0 brings in empty words. The upper end of 20 stays far below the 128-byte limit, so
    // StandardED and the reference, which is given the whole words, must agree.
    std::uniform_int_distribution<size_t> length(0, 20);
    std::uniform_int_distribution<size_t> letter(0, alphabet.size() - 1);
    auto word = [&] {
        std::string w(length(random), ' ');
        for (char &ch : w) ch = alphabet[letter(random)];
        return w;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string a = word();
        const std::string b = word();
        SCOPED_TRACE("a=\"" + a + "\" b=\"" + b + "\"");
        EXPECT_EQ(kt::engine::StandardED(a.c_str(), b.c_str(), kt::engine::kOwnLength, kt::engine::kOwnLength),
                  kt::test::ReferenceLevenshtein(a, b));
        // Explicit lengths: a prefix of each.
        const uint32_t la = static_cast<uint32_t>(std::uniform_int_distribution<size_t>(0, a.size())(random));
        // Drawn from 0 up to the full length, so empty prefixes and whole words both occur, and
        // the length never runs past the end of the text.
        const uint32_t lb = static_cast<uint32_t>(std::uniform_int_distribution<size_t>(0, b.size())(random));
        EXPECT_EQ(kt::engine::StandardED(a.c_str(), b.c_str(), la, lb),
                  kt::test::ReferenceLevenshtein(a.substr(0, la), b.substr(0, lb)));
    }
}

}  // namespace
