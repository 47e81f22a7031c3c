// KTCDF_IsPostcode: templates of letters, digits, blank runs, optional
// text and literal characters against the start of an input; incomplete
// postcodes at the end of the input or cut back to a blank.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "kt_cdf_words.h"
#include "tests/countrydata/words/cdf_prep_fixture.h"

namespace {

using kt::test::CdfPrepTest;

struct PrepPostcodeRow {
    const char *name;
    const char *templates;   // the SpotPostcode key and its lines
    const char *country;     // the CountryCode
    const char *input;
    int result;
    const char *output;
    int incomplete;
    size_t restOffset;       // where the rest pointer points in the input
};

class CdfPrepPostcode : public CdfPrepTest {
protected:
    void CheckRows(const PrepPostcodeRow *rows, size_t count) {
        for (size_t n = 0; n < count; ++n) {
            const PrepPostcodeRow &row = rows[n];
            CountryData *cd = Prepared(std::string("SpotPostcode=") + row.templates + "\n");
            ASSERT_NE(cd, nullptr);
            KTStrCpyMax(cd->sCountryCode, row.country, sizeof cd->sCountryCode);
            char output[32] = "unchanged";
            int incomplete = -1;
            const char *rest = nullptr;
            EXPECT_EQ(KTCDF_IsPostcode(cd, row.input, output, sizeof output, &incomplete, &rest), row.result)
                << row.name;
            EXPECT_STREQ(output, row.output) << row.name;
            if (row.result == 1) {
                EXPECT_EQ(incomplete, row.incomplete) << row.name;
                EXPECT_EQ(rest, row.input + row.restOffset) << row.name;
            }
        }
    }
};

// The edge cases of the postcode template matcher.
TEST_F(CdfPrepPostcode, EdgeCasesOfTheTemplateMatcher) {
    const PrepPostcodeRow rows[] = {
        {"small letters match A, the rest is at the blanks", "ANNA", "TST", "a12b  x", 1, "A12B", 0, 4},
        {"US: five digits end before the extension", "NNNNN-NNNN", "USA", "12345", 1, "12345", 0, 5},
        {"GBR: the input stops inside the template", "AANN?NAA", "GBR", "SW1", 1, "SW1", 1, 3},
    };
    CheckRows(rows, std::size(rows));
}

TEST_F(CdfPrepPostcode, TemplatesMatchTheStartOfTheInput) {
    const PrepPostcodeRow rows[] = {
        {"leading blanks are skipped", "ANNA", "TST", "  A12B", 1, "A12B", 0, 6},
        {"a literal must match exactly", "A-N", "TST", "A 1", 0, "", 0, 0},
        {"a literal is written", "A-N", "TST", "B-2 X", 1, "B-2", 0, 3},
        {"? takes a blank run and writes one blank", "AN?NA", "TST", "B1   2C", 1, "B1 2C", 0, 7},
        {"? without a blank writes one", "AN?NA", "TST", "B12C", 1, "B1 2C", 0, 4},
        {"[ ] text is written without input", "NN[-]NNN", "TST", "12345", 1, "12-345", 0, 5},
        {"US with an optional part met: incomplete", "NN[ ]NNN-NNNN", "USA", "12345", 1, "12 345", 1, 5},
        {"US pending ? without an optional part", "NNNNN?NNNN", "USA", "12345", 1, "12345", 0, 5},
        {"elsewhere a pending - is incomplete", "NNNNN-NNNN", "DEU", "12345", 1, "12345", 1, 5},
        {"ends inside a word: cut back to the last blank", "A?NN", "TST", "B 12X", 1, "B", 1, 1},
        {"ends inside a word without a blank: no match", "ANNA", "TST", "A12BC", 0, "", 0, 0},
        {"a blank only at the start is not enough", "?ANN", "TST", "A12X", 0, "", 0, 0},
        {"the first matching template wins", "NNNN\n+ANNA", "TST", "A12B", 1, "A12B", 0, 4},
        {"a letter does not match N", "NNNN", "TST", "12A4", 0, "", 0, 0},
        {"blanks alone are no postcode", "NNNNN-NNNN", "TST", "   ", 0, "", 0, 0},
        {"an empty input is no postcode", "ANNA", "TST", "", 0, "", 0, 0},
    };
    CheckRows(rows, std::size(rows));
}

// Without an output buffer a template that ends inside a word fails; the
// output is cut to its size; without templates nothing is a postcode.
TEST_F(CdfPrepPostcode, OutputsAreOptionalAndBounded) {
    CountryData *cd = Prepared("SpotPostcode=A?NN\n+NNNNNNNN\n");
    ASSERT_NE(cd, nullptr);
    const char *rest = nullptr;
    EXPECT_EQ(KTCDF_IsPostcode(cd, "B 12X", nullptr, 0, nullptr, &rest), 0);
    EXPECT_EQ(KTCDF_IsPostcode(cd, "B 12", nullptr, 0, nullptr, nullptr), 1);
    char small[4];
    int incomplete = -1;
    EXPECT_EQ(KTCDF_IsPostcode(cd, "12345678", small, sizeof small, &incomplete, &rest), 1);
    EXPECT_STREQ(small, "123");
    EXPECT_EQ(incomplete, 0);

    CountryData *none = Prepared("");
    ASSERT_NE(none, nullptr);
    char output[8] = "x";
    EXPECT_EQ(KTCDF_IsPostcode(none, "12345", output, sizeof output, nullptr, nullptr), 0);
    EXPECT_STREQ(output, "");
}

}  // namespace
