// The postcode pattern matcher through FormatMatch, as country spotting and
// postcode recognition call it: one table of patterns and texts with the
// country's look-alike and spacing characters and the format's tolerances,
// then the output contract (optional outputs, the marker flag left alone)
// and the tolerance ceiling.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "support/kernel_fixture.h"
#include "tokeniser/tok_format_match.h"
#include "tokeniser/tok_internal.h"

namespace tok_format_match_test {

struct FmtMatchCase {
    const char *name;
    const char *pattern;
    const char *text;
    const char *alphaSubstitutes;
    const char *numericSubstitutes;
    const char *spacing;
    uint32_t markerLength;
    uint32_t maxSubstitutions;
    uint32_t maxMistakes;
    uint32_t merged;
    // expected
    StatusCode status;
    uint32_t matched;
    uint32_t marker;
    uint32_t length;
    uint32_t mistakes;
    uint32_t clean;
};

// Columns: name, pattern, text, alpha subs, numeric subs, spacing, marker
// length, max substitutions, max mistakes, merged; status, matched, marker,
// length, mistakes, clean. Mistakes and clean are only compared for a match.
const FmtMatchCase kFmtMatchCases[] = {
    // Optional and required spacing.
    {"AA?NN no blank", "AA?NN", "AB12", "", "", "", 0, 0, 0, 0, KT_OK, 1, 0, 4, 0, 1},
    {"AA?NN blank", "AA?NN", "AB 12", "", "", "", 0, 0, 0, 0, KT_OK, 1, 0, 5, 0, 1},
    {"AA?NN hyphen spacing", "AA?NN", "AB-12", "", "", "-", 0, 0, 0, 0, KT_OK, 1, 0, 5, 0, 1},
    {"AA?NN hyphen not spacing", "AA?NN", "AB-12", "", "", "", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"AA!NN refuses no blank", "AA!NN", "AB12", "", "", "", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"AA!NN missing blank repaired", "AA!NN", "AB12", "", "", "", 0, 0, 1, 0, KT_OK, 1, 0, 4, 1, 0},
    {"! takes a run of blanks and spacing", "AA!NN", "AB - 12", "", "", "-", 0, 0, 0, 0, KT_OK, 1, 0, 7, 0, 1},
    {"leading blanks not counted", "AA?NN", " \t AB12", "", "", "", 0, 0, 0, 0, KT_OK, 1, 0, 4, 0, 1},
    {"leading spacing character not skipped", "AA", "-AB", "", "", "-", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"accented letters are letters", "AA", "\xc9\xe8", "", "", "", 0, 0, 0, 0, KT_OK, 1, 0, 2, 0, 1},

    // No end inside a word; merged lets a place name follow.
    {"NNNNN on six digits", "NNNNN", "123456", "", "", "", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"NNNNN on six digits merged", "NNNNN", "123456", "", "", "", 0, 0, 0, 1, KT_OK, 0, 0, 0, 0, 0},
    {"NNNNN merged place name", "NNNNN", "75001PARIS", "", "", "", 0, 0, 0, 1, KT_OK, 1, 0, 5, 0, 1},
    {"NNNNN place name not merged", "NNNNN", "75001PARIS", "", "", "", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},

    // Grammar errors, raised only where the matcher gets to.
    {"trailing escape reached", "NN\\", "12x", "", "", "", 0, 0, 0, 0, KT_ERR_TOK_POSTCODE, 0, 0, 0, 0, 0},
    {"trailing case escape reached", "N/", "1", "", "", "", 0, 0, 0, 0, KT_ERR_TOK_POSTCODE, 0, 0, 0, 0, 0},
    {"trailing escape never reached", "NN\\", "1", "", "", "", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"unknown element reached", "NZ", "1Z", "", "", "", 0, 0, 0, 0, KT_ERR_TOK_POSTCODE, 0, 0, 0, 0, 0},
    {"unknown element reached by a repair", "NNZ", "1", "", "", "", 0, 0, 1, 0, KT_ERR_TOK_POSTCODE, 0, 0, 0, 0, 0},

    // Escapes.
    {"exact and either-case escapes", "/f\\-nn", "F-12", "", "", "", 0, 0, 0, 0, KT_OK, 1, 0, 4, 0, 1},
    {"either-case escape, lower text", "/F\\-nn", "f-12", "", "", "", 0, 0, 0, 0, KT_OK, 1, 0, 4, 0, 1},
    {"exact escape keeps case", "\\Fn", "f1", "", "", "", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"either-case escape, accented", "/\xe9n", "\xc9" "1", "", "", "", 0, 0, 0, 0, KT_OK, 1, 0, 2, 0, 1},
    {"missing escaped character skipped whole", "N\\-N", "12", "", "", "", 0, 0, 1, 0, KT_OK, 1, 0, 2, 1, 0},

    // Look-alike substitutions: each costs a mistake and keeps the match clean.
    {"alpha substitute refused without substitutions", "ANN", "012", "0", "", "", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"alpha substitute accepted", "ANN", "012", "0", "", "", 0, 1, 1, 0, KT_OK, 1, 0, 3, 1, 1},
    {"alpha substitute still a mistake", "ANN", "012", "0", "", "", 0, 1, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"second substitute over the limit is a wrong character", "AAN", "001", "0", "", "", 0, 1, 2, 0, KT_OK, 1, 0, 3, 2, 0},
    {"two substitutes within the limit", "AAN", "001", "0", "", "", 0, 2, 2, 0, KT_OK, 1, 0, 3, 2, 1},
    {"numeric substitute accepted", "NN", "1O", "", "O", "", 0, 1, 1, 0, KT_OK, 1, 0, 2, 1, 1},
    {"n never substitutes", "nn", "1O", "", "O", "", 0, 1, 1, 0, KT_OK, 1, 0, 2, 1, 0},
    {"a never substitutes", "aa", "A0", "0", "", "", 0, 1, 0, 0, KT_OK, 0, 0, 0, 0, 0},

    // Repairs: extra, missing and wrong characters.
    {"extra character", "NNNNN", "750X01", "", "", "", 0, 0, 1, 0, KT_OK, 1, 0, 6, 1, 0},
    {"extra blank stays clean", "NNN", "1 23", "", "", "", 0, 0, 1, 0, KT_OK, 1, 0, 4, 1, 1},
    {"missing character before a blank stays clean", "NNNNN", "7501 X", "", "", "", 0, 0, 1, 0, KT_OK, 1, 0, 4, 1, 1},
    {"missing character at the end", "NNNNN", "7501", "", "", "", 0, 0, 1, 0, KT_OK, 1, 0, 4, 1, 0},
    {"wrong character", "NNN", "1X3", "", "", "", 0, 0, 1, 0, KT_OK, 1, 0, 3, 1, 0},
    {"two mistakes over a tolerance of one", "NNNN", "1XY4", "", "", "", 0, 0, 1, 0, KT_OK, 0, 0, 0, 0, 0},

    // Absorption of a trailing character as a mistake.
    {"trailing digit absorbed", "NN", "123", "", "", "", 0, 0, 1, 0, KT_OK, 1, 0, 3, 1, 0},
    {"trailing digit without tolerance", "NN", "123", "", "", "", 0, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"merged letter not absorbed", "NN", "12A", "", "", "", 0, 0, 1, 1, KT_OK, 1, 0, 2, 0, 1},
    {"alphanumeric spacing character ends a match", "NN", "12X3", "", "", "X", 0, 0, 0, 0, KT_OK, 1, 0, 2, 0, 1},

    // Marker matches.
    {"marker after its third significant character", "AAN!NAA", "AB1 XYZ", "", "", "", 3, 0, 0, 0, KT_OK, 1, 1, 3, 1, 0},
    {"marker not reached", "AAN!NAA", "AB", "", "", "", 3, 0, 0, 0, KT_OK, 0, 0, 0, 0, 0},
    {"marker with no mistake before it", "AAAN", "ABCD", "", "", "", 2, 0, 0, 0, KT_OK, 1, 1, 2, 1, 0},
    {"marker refused after an early mistake", "AAAN", "A5BC", "", "", "", 2, 0, 1, 0, KT_OK, 0, 0, 0, 0, 0},
    {"whole match is no marker match", "AAN!NAA", "AB1 2CD", "", "", "", 3, 0, 0, 0, KT_OK, 1, 0, 7, 0, 1},
};

class FmtMatchTable : public kt::test::KernelTest, public ::testing::WithParamInterface<FmtMatchCase> {};

void FmtMatchCopyField(char *field, size_t size, const char *text) {
    ASSERT_LT(std::strlen(text), size);
    std::memcpy(field, text, std::strlen(text) + 1);
}

TEST_P(FmtMatchTable, MatchesAsTheGrammarSays) {
    const FmtMatchCase &c = GetParam();
    PostcodeSetting setting{};
    FmtMatchCopyField(setting.sAlphaSubstitutes, sizeof setting.sAlphaSubstitutes, c.alphaSubstitutes);
    FmtMatchCopyField(setting.sNumericSubstitutes, sizeof setting.sNumericSubstitutes, c.numericSubstitutes);
    FmtMatchCopyField(setting.sSpacing, sizeof setting.sSpacing, c.spacing);

    uint32_t matched = 7, marker = 0, length = 99, mistakes = 99, clean = 99;
    const StatusCode status = FormatMatch(nullptr, &setting, c.text, c.pattern, c.markerLength, c.maxSubstitutions,
                                          &mistakes, c.maxMistakes, &matched, &marker, &length, &clean, c.merged);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(matched, c.matched);
    EXPECT_EQ(marker, c.marker);
    if (c.matched != 0) {
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(mistakes, c.mistakes);
        EXPECT_EQ(clean, c.clean);
    }
}

std::string FmtMatchCaseName(const ::testing::TestParamInfo<FmtMatchCase> &info) {
    std::string name;
    for (const char *p = info.param.name; *p != '\0'; ++p) {
        name += (std::isalnum(static_cast<unsigned char>(*p)) != 0) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FmtMatchTable, ::testing::ValuesIn(kFmtMatchCases), FmtMatchCaseName);

class FmtMatchContract : public kt::test::KernelTest {};

// Country spotting's call: no instance, an empty settings record, no
// marker, no tolerance, and only the matched flag and length asked for.
TEST_F(FmtMatchContract, OptionalOutputsMayBeNull) {
    const PostcodeSetting empty{};
    uint32_t matched = 0, length = 0;
    ASSERT_EQ(FormatMatch(nullptr, &empty, "L-1234 X", "NNNN", 0, 0, nullptr, 0, &matched, nullptr, &length, nullptr,
                          0),
              KT_OK);
    EXPECT_EQ(matched, 0u);  // "L-" is where the pattern starts
    ASSERT_EQ(FormatMatch(nullptr, &empty, "1234 X", "NNNN", 0, 0, nullptr, 0, &matched, nullptr, &length, nullptr, 0),
              KT_OK);
    EXPECT_EQ(matched, 1u);
    EXPECT_EQ(length, 4u);
}

TEST_F(FmtMatchContract, MarkerFlagIsOnlyEverSet) {
    const PostcodeSetting empty{};
    uint32_t matched = 0, marker = 5, length = 0;
    ASSERT_EQ(FormatMatch(nullptr, &empty, "AB1 2CD", "AAN!NAA", 3, 0, nullptr, 0, &matched, &marker, &length,
                          nullptr, 0),
              KT_OK);
    EXPECT_EQ(matched, 1u);
    EXPECT_EQ(marker, 5u);
    ASSERT_EQ(FormatMatch(nullptr, &empty, "XY", "NN", 0, 0, nullptr, 0, &matched, &marker, &length, nullptr, 0),
              KT_OK);
    EXPECT_EQ(matched, 0u);
    EXPECT_EQ(marker, 5u);
}

TEST_F(FmtMatchContract, SettingFieldsWithoutTerminatorAreReadToTheirEnd) {
    PostcodeSetting setting{};
    std::memset(setting.sSpacing, '-', sizeof setting.sSpacing);  // 16 hyphens, no terminator
    std::memset(setting.sAlphaSubstitutes, '0', sizeof setting.sAlphaSubstitutes);
    uint32_t matched = 0, length = 0, mistakes = 0;
    ASSERT_EQ(FormatMatch(nullptr, &setting, "0B--12", "AA!NN", 0, 1, &mistakes, 1, &matched, nullptr, &length,
                          nullptr, 0),
              KT_OK);
    EXPECT_EQ(matched, 1u);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(mistakes, 1u);
}

// Each repaired mistake may branch three ways; the matcher counts a
// tolerance beyond its ceiling as the ceiling (a format's "MIS" may say
// anything) and, at the ceiling, still ends on a long text that nothing
// matches.
TEST_F(FmtMatchContract, ToleranceCeiling) {
    const PostcodeSetting empty{};
    uint32_t matched = 0, length = 0, mistakes = 9;
    const uint32_t ceiling = kt::tok::kMaxPostcodeMistakes;
    for (const uint32_t tolerance : {ceiling + 1, 0xffffffffu}) {
        EXPECT_EQ(FormatMatch(nullptr, &empty, "12", "NN", 0, 0, &mistakes, tolerance, &matched, nullptr, &length,
                              nullptr, 0),
                  KT_OK);
        EXPECT_EQ(matched, 1u);
        EXPECT_EQ(length, 2u);
        EXPECT_EQ(mistakes, 0u);
    }
    // Nine missing digits need nine repairs: past the ceiling, so no match
    // however large the tolerance.
    EXPECT_EQ(FormatMatch(nullptr, &empty, "", "NNNNNNNNN", 0, 0, nullptr, 0xffffffffu, &matched, nullptr, &length,
                          nullptr, 0),
              KT_OK);
    EXPECT_EQ(matched, 0u);
    EXPECT_EQ(FormatMatch(nullptr, &empty, "", "NNNNNNNN", 0, 0, nullptr, 0xffffffffu, &matched, nullptr, &length,
                          nullptr, 0),
              KT_OK);
    EXPECT_EQ(matched, 1u);

    const std::string pattern(255, 'N');
    const std::string text(2000, 'X');
    ASSERT_EQ(FormatMatch(nullptr, &empty, text.c_str(), pattern.c_str(), 0, 0, nullptr, ceiling, &matched, nullptr,
                          &length, nullptr, 0),
              KT_OK);
    EXPECT_EQ(matched, 0u);
}

}  // namespace tok_format_match_test
