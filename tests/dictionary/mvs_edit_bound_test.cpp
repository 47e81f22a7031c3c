// The wildcard edit distance tested against a bound, which gives up the
// table once a whole row exceeds the bound, held against a full-table
// reference kept here (Levenshtein, case-insensitive, '*' any run, '?' any
// one character at the same position in both texts) on seeded random
// texts of few letters and wildcards, for bounds 0 to 3, and on longer
// texts without '*' (where only the band around the diagonal is worked
// out) for bounds 0 to 6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "dictionary/search/mvs_edit_distance.h"
#include "kt_mvs.h"
#include "support/kernel_fixture.h"

namespace {

bool BoundWildcard(char c, size_t position, size_t otherPosition) {
    return c == '*' || (c == '?' && position == otherPosition);
}

// The whole (m + 1) x (n + 1) table.
uint32_t ReferenceDistance(const std::string &a, const std::string &b) {
    const size_t m = a.size();
    const size_t n = b.size();
    std::vector<std::vector<uint32_t>> d(m + 1, std::vector<uint32_t>(n + 1));
    for (size_t i = 0; i <= m; ++i) d[i][0] = static_cast<uint32_t>(i);
    for (size_t j = 0; j <= n; ++j) d[0][j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= m; ++i) {
        for (size_t j = 1; j <= n; ++j) {
            const bool aWild = BoundWildcard(a[i - 1], i, j);
            const bool bWild = BoundWildcard(b[j - 1], j, i);
            const bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) ==
                              std::toupper(static_cast<unsigned char>(b[j - 1]));
            // A character of one text is dropped for free against a '*' (or
            // a '?' at its position) of the other.
            d[i][j] = std::min({d[i - 1][j] + (bWild ? 0u : 1u), d[i][j - 1] + (aWild ? 0u : 1u),
                                d[i - 1][j - 1] + (aWild || bWild || same ? 0u : 1u)});
        }
    }
    return d[m][n];
}

std::string BoundRandomText(std::mt19937 &random) {
    static const char kLetters[] = "ANan?*";
    std::string text(random() % 9, ' ');
    for (char &c : text) {
        const uint32_t pick = random() % 20;
        c = pick < 17 ? kLetters[pick % 4] : pick < 19 ? '?' : '*';
    }
    return text;
}

class MvsEditBoundTest : public kt::test::KernelTest {};

TEST_F(MvsEditBoundTest, BoundedAnswersAreTheFullTablesAnswers) {
    std::mt19937 random(1217);
    uint32_t within[4] = {};
    for (int n = 0; n < 20000; ++n) {
        const std::string a = BoundRandomText(random);
        const std::string b = BoundRandomText(random);
        const uint32_t expected = ReferenceDistance(a, b);
        ASSERT_EQ(EditDistance(a.c_str(), b.c_str(), KT_MVS_WHOLE_TEXT, KT_MVS_WHOLE_TEXT), expected)
            << "'" << a << "' '" << b << "'";
        for (uint32_t bound = 0; bound < 4; ++bound) {
            ASSERT_EQ(kt::mvs::WithinEdits(a.c_str(), b.c_str(), bound), expected <= bound)
                << "'" << a << "' '" << b << "' bound " << bound;
            within[bound] += expected <= bound ? 1 : 0;
        }
    }
    // Both answers were given often at every bound.
    for (uint32_t bound = 0; bound < 4; ++bound) {
        EXPECT_GT(within[bound], 1000u) << bound;
        EXPECT_LT(within[bound], 19000u) << bound;
    }
}

// Longer texts without '*', often of near lengths: the banded table's
// answers at small bounds.
TEST_F(MvsEditBoundTest, BandedAnswersWithoutStarsAreTheFullTablesAnswers) {
    std::mt19937 random(20261217);
    static const char kLetters[] = "ANan?";
    uint32_t within = 0, checks = 0;
    for (int n = 0; n < 6000; ++n) {
        std::string a(random() % 21, ' ');
        for (char &c : a) c = kLetters[random() % 5];
        // b: a copy with a few random edits, or a text of its own.
        std::string b = a;
        if (random() % 4 == 0) {
            b.assign(random() % 21, ' ');
            for (char &c : b) c = kLetters[random() % 5];
        } else {
            for (uint32_t e = random() % 5; e-- > 0;) {
                const size_t at = b.empty() ? 0 : random() % (b.size() + 1);
                switch (random() % 3) {
                case 0: b.insert(at, 1, kLetters[random() % 5]); break;
                case 1: if (at < b.size()) b.erase(at, 1); break;
                default: if (at < b.size()) b[at] = kLetters[random() % 5]; break;
                }
            }
        }
        const uint32_t expected = ReferenceDistance(a, b);
        for (uint32_t bound = 0; bound < 7; ++bound) {
            ASSERT_EQ(kt::mvs::WithinEdits(a.c_str(), b.c_str(), bound), expected <= bound)
                << "'" << a << "' '" << b << "' bound " << bound;
            within += expected <= bound ? 1 : 0;
            ++checks;
        }
    }
    // Both answers were given often.
    EXPECT_GT(within, checks / 5);
    EXPECT_LT(within, checks - checks / 5);
}

// A null text reads as empty: its distance to a text is that text's
// length, whichever side it stands on and whatever the bound.
TEST_F(MvsEditBoundTest, NullTextIsAsFarAsTheOtherTextIsLong) {
    for (const char *other : {"", "A", "AN", "ANNA", "NANA?", "ANNANA"}) {
        const auto length = static_cast<uint32_t>(std::string(other).size());
        for (uint32_t bound = 0; bound < 7; ++bound) {
            EXPECT_EQ(kt::mvs::WithinEdits(nullptr, other, bound), length <= bound) << other << " bound " << bound;
            EXPECT_EQ(kt::mvs::WithinEdits(other, nullptr, bound), length <= bound) << other << " bound " << bound;
        }
    }
}

}  // namespace
