// Reading the input line specification of a layout section: the line
// count limits, the object masks of the items, descriptions, barcode
// specifiers, bad items, and the ini mode the reading leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_status_kernel.h"
#include "tests/tokeniser/tok_linespec_fixture.h"

namespace tok_linespec_read_test {

using kt::test::IniText;

class TokLinespecRead : public kt::test::LinespecTest {};

// One reading: the section text, the status, and each line's text and
// object mask.
struct ReadCase {
    const char *name;
    const char *section;
    StatusCode status;
    std::vector<std::pair<std::string, uint64_t>> lines;
};

TEST_F(TokLinespecRead, CountsMasksAndBadItems) {
    const ReadCase cases[] = {
        {"no count key", "[Layout]\nInputLine1=S11\n", KT_OK, {}},
        {"empty count", "[Layout]\nInputLineCount=\nInputLine1=S11\n", KT_OK, {}},
        {"zero count", "[Layout]\nInputLineCount=0\n", KT_OK, {}},
        {"101 lines", "[Layout]\nInputLineCount=101\nInputLine1=S11\n", KT_ERR_TOK_INPUT_SPEC, {}},
        {"negative count", "[Layout]\nInputLineCount=-1\n", KT_ERR_TOK_INPUT_SPEC, {}},
        {"street and description", "[Layout]\nInputLineCount=1\nInputLine1=S11, #Street line\n", KT_OK,
         {{"S11, #Street line", 1u << 3}}},
        // Place and organisation; the object letter alone decides the bit.
        {"two objects", "[Layout]\nInputLineCount=1\nInputLine1=L01,o11,,\n", KT_OK, {{"L01,o11,,", 0x44}}},
        // A missing line reads as empty; the barcode specifier sets no bit.
        {"missing and barcode", "[Layout]\nInputLineCount=3\nInputLine1=ausbar.ext67\nInputLine3=C11\n", KT_OK,
         {{"ausbar.ext67", 0}, {"", 0}, {"C11", 1u << 4}}},
        // A comma inside the description makes no item.
        {"comma in description", "[Layout]\nInputLineCount=1\nInputLine1=S11,#Street, or road\n", KT_OK,
         {{"S11,#Street, or road", 1u << 3}}},
        {"unknown object", "[Layout]\nInputLineCount=2\nInputLine1=S11\nInputLine2=S11,Q11\n",
         KT_ERR_TOK_INPUT_LINES, {}},
        // The range object has no specifier letter.
        {"range letter", "[Layout]\nInputLineCount=1\nInputLine1=R11\n", KT_ERR_TOK_INPUT_LINES, {}},
        {"100 lines", "[Layout]\nInputLineCount=100\nInputLine100=X11\n", KT_OK, {}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        IniText layout(c.section);
        ASSERT_TRUE(layout.ok());
        InputLineSpec spec;
        std::memset(&spec, 0x5a, sizeof spec);
        EXPECT_EQ(TOKCreateInputLineSpec(&spec, layout.get(), "Layout"), c.status);
        EXPECT_EQ(spec.dwResolved, 0u);
        EXPECT_EQ(spec.dwHasRestrictions, 0u);
        if (std::string(c.name) == "100 lines") {
            ASSERT_EQ(spec.dwLineCount, 100u);
            EXPECT_STREQ(spec.ptLines[99].sText, "X11");
            EXPECT_EQ(spec.ptLines[99].qwObjectMask, 1u << 7);
        } else {
            ASSERT_EQ(spec.dwLineCount, c.lines.size());
            EXPECT_EQ(spec.ptLines == nullptr, c.lines.empty());
            for (size_t n = 0; n < c.lines.size(); ++n) {
                EXPECT_EQ(spec.ptLines[n].sText, c.lines[n].first) << n;
                EXPECT_EQ(spec.ptLines[n].qwObjectMask, c.lines[n].second) << n;
                EXPECT_EQ(spec.ptLines[n].dwElementCount, 0u);
                EXPECT_EQ(spec.ptLines[n].iRestricted, 0);
            }
        }
        DestroySpec(&spec);
        EXPECT_EQ(spec.ptLines, nullptr);
    }
}

TEST_F(TokLinespecRead, FailuresSayWhy) {
    IniText tooMany("[Layout]\nInputLineCount=101\n");
    InputLineSpec spec{};
    EXPECT_EQ(TOKCreateInputLineSpec(&spec, tooMany.get(), "Layout"), KT_ERR_TOK_INPUT_SPEC);
    EXPECT_NE(kt::test::NewestErrorTexts(1).find("TOK: Unable to create input spec"), std::string::npos);
    IniText badItem("[Layout]\nInputLineCount=1\nInputLine1=Q11\n");
    EXPECT_EQ(TOKCreateInputLineSpec(&spec, badItem.get(), "Layout"), KT_ERR_TOK_INPUT_LINES);
    EXPECT_NE(kt::test::NewestErrorTexts(1).find("TOK: Unable to parse input lines"), std::string::npos);
    EXPECT_EQ(spec.ptLines, nullptr);
    EXPECT_EQ(spec.dwLineCount, 0u);
}

// The keys come from the named section only (no fallback to "KTDefault")
// and without a key prefix; the reading leaves the ini in that mode.
TEST_F(TokLinespecRead, ReadsTheSectionItselfAndLeavesModeOne) {
    IniText layout(
        "[KTDefault]\nInputLineCount=2\nInputLine1=S11\n"
        "[Layout]\nXInputLineCount=3\nInputLineCount=1\nInputLine1=L11\n"
        "[Other]\nInputLine1=S11\n");
    KTIniKeyPrefixEx(layout.get(), "X");
    InputLineSpec spec{};
    ASSERT_EQ(TOKCreateInputLineSpec(&spec, layout.get(), "Layout"), KT_OK);
    ASSERT_EQ(spec.dwLineCount, 1u);
    EXPECT_STREQ(spec.ptLines[0].sText, "L11");
    DestroySpec(&spec);
    EXPECT_EQ(KTIniModeEx(layout.get(), 0), KT_INI_NO_DEFAULT);
    KTIniModeEx(layout.get(), KT_INI_NO_DEFAULT);
    ASSERT_EQ(TOKCreateInputLineSpec(&spec, layout.get(), "Other"), KT_OK);
    EXPECT_EQ(spec.dwLineCount, 0u);
}

// A line keeps at most 255 characters of its key.
TEST_F(TokLinespecRead, LongLinesAreCut) {
    const std::string longLine = "S11," + std::string(400, 'x');
    IniText layout("[Layout]\nInputLineCount=1\nInputLine1=#" + longLine + "\n");
    InputLineSpec spec{};
    ASSERT_EQ(TOKCreateInputLineSpec(&spec, layout.get(), "Layout"), KT_OK);
    EXPECT_EQ(std::string(spec.ptLines[0].sText).size(), 255u);
    EXPECT_EQ(spec.ptLines[0].qwObjectMask, 0u);
    DestroySpec(&spec);
}

// Code 50 reads into the caller's record without an instance.
TEST_F(TokLinespecRead, FunctionCode50FillsTheCallersRecord) {
    IniText layout(kt::test::LinespecLayout({"O11", "P11,S11"}));
    InputLineSpec spec{};
    TokReadInputSpecRequest request{};
    request.tHeader.dwFunction = KT_TOK_READ_INPUT_SPEC;
    request.hIni = layout.get();
    request.psSection = "Layout";
    request.ptLineSpec = &spec;
    KTTOKAccess(&request.tHeader);
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    ASSERT_EQ(spec.dwLineCount, 2u);
    EXPECT_EQ(spec.ptLines[0].qwObjectMask, 1u << 2);
    EXPECT_EQ(spec.ptLines[1].qwObjectMask, (1u << 0) | (1u << 3));
    DestroySpec(&spec);

    IniText tooMany("[Layout]\nInputLineCount=101\n");
    request.hIni = tooMany.get();
    KTTOKAccess(&request.tHeader);
    EXPECT_EQ(request.tHeader.iStatus, KT_ERR_TOK_INPUT_SPEC);
    EXPECT_EQ(spec.dwLineCount, 0u);
}

}  // namespace tok_linespec_read_test
