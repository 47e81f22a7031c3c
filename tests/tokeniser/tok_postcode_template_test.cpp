// The postcode output template as one table: N and A with look-alike
// substitutions, escapes, refused characters (the walk goes on) and a
// trailing escape (the walk ends), a substitute without an entry, and the
// output cut at 95 characters. Then the replay of the fuzz target's seeds.
#include <gtest/gtest.h>

#include <string>

#include "kt_status_tokeniser.h"
#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/tok_postcode_template_fuzz_driver.h"
#include "tokeniser/postcode/tok_postcode_template.h"

namespace tok_postcode_template_test {

class TokPostcodeTemplate : public kt::test::KernelTest {};

struct TemplateCase {
    const char *name;
    std::string outputTemplate;
    const char *source;
    std::string output;
    StatusCode status;
};

const std::string kHundredEscapedX = [] {
    std::string text;
    for (int n = 0; n < 100; ++n) text += "\\X";
    return text;
}();

// Substitutions of the driver's setting: alpha 0->O, 1->I; numeric O->0;
// S a numeric substitute without an entry.
TEST_F(TokPostcodeTemplate, RewritesAsTheTableSays) {
    const TemplateCase cases[] = {
        {"LettersAsTyped", "AANA\\ NAA", "sw1a1aa", "sw1a 1aa", KT_OK},
        {"SkipsWhatIsNoLetterOrDigit", "NN", "-1 .2-", "12", KT_OK},
        {"NumericSubstitute", "NNN", "1O2", "102", KT_OK},
        {"AlphaSubstitute", "AAA", "A0B", "AOB", KT_OK},
        {"OtherCharacterStays", "NA", "A1", "A", KT_OK},
        {"SourceRunsOut", "NNNN", "12", "12", KT_OK},
        {"EscapeWritesItsCharacter", "\\N\\~A", "B", "N~B", KT_OK},
        {"TildeConsumesAnyCase", "A~xA", "AXB", "AB", KT_OK},
        {"TildeLeavesAnotherCharacter", "A~xA", "AYB", "AY", KT_OK},
        {"SubstituteWithoutEntryWritesNothing", "NNN", "1S2", "12", KT_OK},
        {"BadCharacterRefusedWalkGoesOn", "A?N*N", "A12", "A12", KT_ERR_TOK_POSTCODE},
        {"TrailingEscapeEndsWalk", "AA\\", "AB", "AB", KT_ERR_TOK_POSTCODE},
        {"TrailingTildeEndsWalk", "A~", "AB", "A", KT_ERR_TOK_POSTCODE},
        {"EmptyTemplate", "", "AB", "", KT_OK},
        {"CutAtNinetyFive", kHundredEscapedX + "N", "1", std::string(95, 'X'), KT_OK},
    };
    const kt::test::tok_postcode_template_fuzz::TemplateSetting setting;
    ASSERT_TRUE(setting.ok());
    for (const TemplateCase &c : cases) {
        char out[KT_TOK_TEXT_SIZE];
        EXPECT_EQ(kt::tok::RewritePostcode(setting.get(), c.outputTemplate, c.source, out), c.status) << c.name;
        EXPECT_EQ(std::string(out), c.output) << c.name;
    }
}

// The first numeric substitution of the character counts; alpha entries
// for the same character are not numeric ones.
TEST_F(TokPostcodeTemplate, FirstEntryOfTheKindGivesTheReplacement) {
    PostcodeSetting setting{};
    std::strcpy(setting.sNumericSubstitutes, "O");
    setting.hSubstitutions = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(PostcodeSubstitution), nullptr);
    ASSERT_NE(setting.hSubstitutions, nullptr);
    const PostcodeSubstitution entries[] = {{0, 'O', 'Q'}, {1, 'O', '0'}, {1, 'O', '9'}};
    for (const PostcodeSubstitution &entry : entries) ASSERT_EQ(_ListAdd(setting.hSubstitutions, &entry, nullptr), KT_OK);
    char out[KT_TOK_TEXT_SIZE];
    EXPECT_EQ(kt::tok::RewritePostcode(setting, "NN", "OO", out), KT_OK);
    EXPECT_STREQ(out, "00");
    KTListDelete(setting.hSubstitutions);
}

TEST_F(TokPostcodeTemplate, SeedsAndTheirDamagedFormsKeepTheRewriteContract) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("tok_postcode_template", kt::test::DriveTokPostcodeTemplate, 1, 1), 10u);
}

}  // namespace tok_postcode_template_test
