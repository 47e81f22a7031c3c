// The list-valued verification settings: locators, equivalences, element
// restrictions, single-line elements, the packed constraint and mistake
// rows, the parsing word lists (with diacritics removed, in the settings or
// the resources block), titles, postcode patterns, the AFNOR layout, the
// stage scripts and the group and single inputs; malformed lines refused
// with their status and text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_format.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "tests/countrydata/settings/cdf_settings_fixture.h"

namespace cdf_settings_lists_test {

using Strings = std::vector<std::string>;

// The tests hand country-data keys to the fixture's Loaded or Load, which create a handle over the
// bare country and run the settings loader on it, and then read the resulting lists and packed
// rows back from Settings() or cd_->tResources. Loaded records a failure and returns null unless
// the status is KT_OK, so refused input goes through Load, whose status is compared and whose
// message is looked up in Errors(). A load replaces cd_, so references, list handles and row
// pointers taken from the block belong to the load before them and must be fetched again after the
// next one.
class CdfSettingsLists : public kt::test::CdfSettingsTest {
protected:
    std::vector<kt::cdf::LocatorEntry> Locators() {
        std::vector<kt::cdf::LocatorEntry> entries;
        uint64_t count = 0;
        KTListEntries(Settings().hLocators, &count);
        for (uint64_t i = 0; i < count; ++i) {
            kt::cdf::LocatorEntry entry{};
            EXPECT_EQ(KTListGet(Settings().hLocators, i, &entry), KT_OK);
            entries.push_back(entry);
        }
        return entries;
    }
};

TEST_F(CdfSettingsLists, LocatorLines) {
    const std::string longContext(100, 'c');
    const struct {
        const char *line;
        const char *text;     // nullptr: the load fails
        // Text and context come back wrapped in one blank on either side, so an empty context
        // becomes two blanks. The first two commas separate the fields; later ones stay in the
        // context, as in "S,a,b,c", which gives " b,c ".
        const char *context;
        // S contributes 1 and E contributes 4, so "ES" gives 5 and an empty flag field gives 0.
        uint64_t flags;
    } cases[] = {
        {"S,High Street,North", " High Street ", " North ", 1},
        {"ES,High Street,North", " High Street ", " North ", 5},
        {",Any,", " Any ", "  ", 0},
        {"S,a,b,c", " a ", " b,c ", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_NE(Loaded(std::string("Locators=") + c.line + "\n"), nullptr);
        const auto entries = Locators();
        // Checked with ASSERT because the lines below index entries[0].
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_STREQ(entries[0].sText, c.text);
        EXPECT_STREQ(entries[0].sContext, c.context);
        EXPECT_EQ(entries[0].qwFlags, c.flags);
    }
    // Continuation lines are entries too.
    ASSERT_NE(Loaded("Locators=S,a,b\n+E,c,d\n"), nullptr);
    EXPECT_EQ(Locators().size(), 2u);
    // A context longer than 77 characters is cut to 77; the text to 61.
    ASSERT_NE(Loaded("Locators=S," + std::string(70, 't') + "," + longContext + "\n"), nullptr);
    ASSERT_EQ(Locators().size(), 1u);
    // The limits count the characters before wrapping: 100 become 77 plus two blanks, 79 in all,
    // and the text's 70 become 61 plus two, 63 in all.
    EXPECT_EQ(std::string(Locators()[0].sContext), " " + std::string(77, 'c') + " ");
    EXPECT_EQ(std::string(Locators()[0].sText), " " + std::string(61, 't') + " ");
}

TEST_F(CdfSettingsLists, MalformedLinesAreRefused) {
    // The status depends on how far a line gets. "S" without a comma is a syntax error, while
    // "S,High Street", with a valid letter but two fields, is KT_ERR_CDF_SPECIAL_ABBREV. One bad
    // line after a good one still fails the load, and an empty continuation line counts as a line
    // with too few fields.
    const struct {
        const char *keys;
        StatusCode status;
        const char *text;
    } cases[] = {
        {"Locators=S,a,b\n+X,a,b\n", KT_ERR_CDF_SYNTAX, "Invalid locator syntax"},
        {"Locators=SE s,a,b\n", KT_ERR_CDF_SYNTAX, "Invalid locator syntax"},
        {"Locators=S\n", KT_ERR_CDF_SYNTAX, "Bad locator found"},
        {"Locators=S,High Street\n", KT_ERR_CDF_SPECIAL_ABBREV, "Locator line needs three fields"},
        {"Locators=X,High Street\n", KT_ERR_CDF_SYNTAX, "Invalid locator syntax"},  // bad letter comes first
        {"ItemConstraints=S11:1:2\n", KT_ERR_CDF_SPECIAL_ABBREV, "Item constraint line needs four fields"},
        {"NonCertItemConstraints=S11:1:2:3\n+\n", KT_ERR_CDF_SPECIAL_ABBREV, "Item constraint line needs four fields"},
        {"FlagMistakes=L21:1\n", KT_ERR_CDF_SPECIAL_ABBREV, "Mistake check line needs three fields"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(Load(c.keys), c.status);
        // Errors() joins several history entries, so the message is searched for as a substring
        // instead of compared whole.
        EXPECT_NE(Errors().find(c.text), std::string::npos) << Errors();
    }
    // A flag letter other than E and S leaves no locator list at all.
    EXPECT_EQ(Load("Locators=S,a,b\n+X,a,b\n"), KT_ERR_CDF_SYNTAX);
    // The valid first line "S,a,b" is not kept either.
    EXPECT_EQ(Settings().hLocators, nullptr);
}

TEST_F(CdfSettingsLists, RestrictionsAndSingleLineElements) {
    // Three restriction lines give two entries, because the one without a colon is skipped and
    // does not fail the load.
    ASSERT_NE(Loaded("InputElementRestriction=NoColon\n+Line1:Line1,Line2\n+Line2:Line1,,Line3\n"
                     "SingleInputLineElement=B,A\n+B,,C\n"),
              nullptr);
    uint64_t count = 0;
    KTListEntries(Settings().hInputRestrictions, &count);
    ASSERT_EQ(count, 2u);
    // The lock gives a pointer to the entry held by the list, so the name and the member list are
    // read before the matching unlock below.
    const auto *first = static_cast<const kt::cdf::InputRestrictionEntry *>(KTListLock(Settings().hInputRestrictions, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->sName, "Line1");
    EXPECT_EQ(Texts(first->hMembers), (Strings{"Line1", "Line2"}));
    KTListUnLock(Settings().hInputRestrictions, 0);
    // Line1 is the element that names itself among its own members; Line2 lists Line1 and Line3
    // but not itself.
    EXPECT_EQ(Texts(Settings().hSingleSelectElements), Strings{"Line1"});
    // The lines "B,A" and "B,,C" merge into one sorted list without the repeated B or the empty
    // field.
    EXPECT_EQ(Texts(Settings().hSingleInputLineElements), (Strings{"A", "B", "C"}));
}

TEST_F(CdfSettingsLists, ConstraintAndMistakeRows) {
    ASSERT_NE(Loaded("ItemConstraints=S112:2:0x10203:5\n+Q11:x::\nNonCertItemConstraints=L21:1:7:0\n"
                     "FlagMistakes=P11:3:258\n"),
              nullptr);
    const kt::cdf::SettingsBlock &s = Settings();
    ASSERT_EQ(s.adwItemConstraintCount[kt::cdf::kSideCertified], 2u);
    // Reading the rows as bytes pins the packed layout: four object parts, one byte, a four-byte
    // number at offset 5 and one last byte. Padding in the struct would shift these offsets and
    // move the second row away from byte 10.
    const auto *rows = reinterpret_cast<const uint8_t *>(s.aptItemConstraints[kt::cdf::kSideCertified]);
    // S112: street, level 0, item 0, sub-item 1; then '2', 0x10203 LE, '5'.
    const uint8_t first[10] = {KT_OBJ_STREET, 0, 0, 1, 2, 0x03, 0x02, 0x01, 0x00, 5};
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + 10), std::vector<uint8_t>(first, first + 10));
    // An unknown object gives 0xff parts; a non-digit its distance from '0';
    // empty fields 0 and '\0' - '0'.
    const uint8_t second[10] = {0xff, 0xff, 0xff, 0xff, static_cast<uint8_t>('x' - '0'), 0, 0, 0, 0,
                                static_cast<uint8_t>(0 - '0')};
    EXPECT_EQ(std::vector<uint8_t>(rows + 10, rows + 20), std::vector<uint8_t>(second, second + 10));
    ASSERT_EQ(s.adwItemConstraintCount[kt::cdf::kSideNonCertified], 1u);
    EXPECT_EQ(s.aptItemConstraints[kt::cdf::kSideNonCertified]->byObject, KT_OBJ_PLACE);
    ASSERT_EQ(s.dwMistakeCheckCount, 1u);
    const auto *mistake = reinterpret_cast<const uint8_t *>(s.ptMistakeChecks);
    // P11 has no third digit, so its sub-item is 0xff, where S112 above gave 1. The number 258 is
    // 0x102, stored low byte first as 02 01 00 00.
    const uint8_t check[9] = {KT_OBJ_PREMISE, 0, 0, 0xff, 3, 0x02, 0x01, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(mistake, mistake + 9), std::vector<uint8_t>(check, check + 9));
}

TEST_F(CdfSettingsLists, WordListsTitlesAndPatterns) {
    // The literal is split after \xE9 because a hex escape takes as many hex digits as follow, and
    // the next letter, e, is one.
    ASSERT_NE(Loaded("StreetDesc=All\xE9" "e\n+RUE\nSecondaryInfo=All\xE9" "e\nCareOf=C/O\n"
                     "LieuDitDesc=LIEU\xC9\nLine3SubPremKeywords=ESC\nTowns=\nLocalities=\n+Ignored\n"
                     "Title=Mrs,F\n+Dr\n+Herr,m\n+Fr\xE4u,F\n"
                     "PostcodeRegex=[0-9]{5}\n+OLT:C11\n+[A-Z]{2}\n+OLT:\n+last\n"),
              nullptr);
    const kt::cdf::SettingsBlock &s = Settings();
    EXPECT_EQ(Texts(s.hStreetDesc), (Strings{"Allee", "RUE"}));
    EXPECT_EQ(Texts(s.hSecondaryInfo), Strings{"All\xE9" "e"});  // as written
    EXPECT_EQ(Texts(s.hCareOf), Strings{"C/O"});
    // The French lists live in the resources block.
    EXPECT_EQ(Texts(cd_->tResources.hLieuDitDesc), Strings{"LIEUE"});
    EXPECT_EQ(Texts(cd_->tResources.hLine3SubPremKeywords), Strings{"ESC"});
    EXPECT_NE(cd_->tResources.hIndustrialArea, nullptr);  // created, empty
    EXPECT_TRUE(Texts(cd_->tResources.hIndustrialArea).empty());
    // Present with an empty value: created and empty, continuation lines
    // not read.
    ASSERT_NE(s.hTowns, nullptr);
    EXPECT_TRUE(Texts(s.hTowns).empty());
    EXPECT_TRUE(Texts(s.hLocalities).empty());

    const struct {
        const char *text;
        // The gender is 'F' for the titles marked F. A title without a comma and one with a
        // lower-case m both get 'A'.
        char gender;
    } titles[] = {{"Mrs", 'F'}, {"Dr", 'A'}, {"Herr", 'A'}, {"Frau", 'F'}};
    uint64_t count = 0;
    KTListEntries(s.hTitles, &count);
    ASSERT_EQ(count, 4u);
    for (uint64_t i = 0; i < count; ++i) {
        kt::cdf::TitleEntry entry{};
        ASSERT_EQ(KTListGet(s.hTitles, i, &entry), KT_OK);
        EXPECT_STREQ(entry.sText, titles[i].text);
        EXPECT_EQ(entry.chGender, titles[i].gender) << titles[i].text;
    }

    const struct {
        const char *pattern;
        // An OLT: line makes no entry of its own but sets the element of the pattern before it, so
        // five lines give three entries. An empty OLT: leaves the element empty, as does having no
        // such line.
        const char *element;
    } patterns[] = {{"[0-9]{5}", "C11"}, {"[A-Z]{2}", ""}, {"last", ""}};
    KTListEntries(s.hPostcodeRegex, &count);
    ASSERT_EQ(count, 3u);
    for (uint64_t i = 0; i < count; ++i) {
        kt::cdf::PostcodePatternEntry entry{};
        ASSERT_EQ(KTListGet(s.hPostcodeRegex, i, &entry), KT_OK);
        EXPECT_STREQ(entry.sPattern, patterns[i].pattern);
        EXPECT_STREQ(entry.sElement, patterns[i].element);
    }
}

TEST_F(CdfSettingsLists, PostcodePatternWithoutElementLines) {
    ASSERT_NE(Loaded("PostcodeRegex=A\n+OLT:C11\n+B\n"), nullptr);
    uint64_t count = 0;
    KTListEntries(Settings().hPostcodeRegex, &count);
    ASSERT_EQ(count, 2u);
    kt::cdf::PostcodePatternEntry entry{};
    ASSERT_EQ(KTListGet(Settings().hPostcodeRegex, 1, &entry), KT_OK);
    EXPECT_STREQ(entry.sPattern, "B");
    // B must not inherit C11 from the OLT: line that belongs to A.
    EXPECT_STREQ(entry.sElement, "");
}

TEST_F(CdfSettingsLists, AfnorLayoutFromItsOwnKeys) {
    ASSERT_NE(Loaded("AFNORLineCount=2\nAFNORLine1=S11\nAFNORLine2=L11\n"), nullptr);
    ASSERT_NE(cd_->tResources.ptAFNORLayout, nullptr);
    EXPECT_EQ(KTFormat_GetLineCount(cd_->tResources.ptAFNORLayout), 2u);
    // The FRX-prefixed count comes first.
    ASSERT_NE(Loaded("AFNORLineCount=2\nFRXAFNORLineCount=3\nAFNORLine1=S11\n"), nullptr);
    ASSERT_NE(cd_->tResources.ptAFNORLayout, nullptr);
    // Three lines are reported although just AFNORLine1 is given: the count sets the size of the
    // layout, not the number of line keys found.
    EXPECT_EQ(KTFormat_GetLineCount(cd_->tResources.ptAFNORLayout), 3u);
    // Present but empty, or absent: no layout.
    ASSERT_NE(Loaded("AFNORLineCount=\nFRXAFNORLineCount=3\n"), nullptr);
    // AFNORLineCount decides whether a layout is built at all. When it is empty, the FRX count of
    // 3 is not enough.
    EXPECT_EQ(cd_->tResources.ptAFNORLayout, nullptr);
    // The build's failure is the step's.
    EXPECT_EQ(Load("AFNORLineCount=101\n"), KT_ERR_FMT_TOO_MANY_LINES);
    EXPECT_EQ(cd_->tResources.ptAFNORLayout, nullptr);
}

TEST_F(CdfSettingsLists, StageScriptsAndInputs) {
    // 900 characters lie between the two line limits, 255 and 1023, so a StopAt cut to the shorter
    // one would show.
    const std::string longStop(900, 's');
    // Both flags are needed here: the scripts load under KT_CDF_CREATE_VERIFY, the group and
    // single inputs under KT_CDF_CREATE_VERIFY_ALT.
    ASSERT_NE(Loaded("Engines=MVS mvsoneterm\n+SV\nNonCertScriptVar=x=1\nStopAt=" + longStop +
                         "\nSearchModes=V\n+FE\nGroupInCount=2\nGroupIn1=S11\nSingleInCount=-3\nSingleIn1=L11\n",
                     KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_VERIFY_ALT),
              nullptr);
    const auto &scripts = Settings().ahStageScripts;
    EXPECT_EQ(Texts(scripts[kt::cdf::kSideCertified][kt::cdf::kScriptEngines]), (Strings{"MVS mvsoneterm", "SV"}));
    // NonCertEngines absent: its list exists and is empty.
    ASSERT_NE(scripts[kt::cdf::kSideNonCertified][kt::cdf::kScriptEngines], nullptr);
    EXPECT_TRUE(Texts(scripts[kt::cdf::kSideNonCertified][kt::cdf::kScriptEngines]).empty());
    // The value keeps its own equals sign; the key ends at the first one.
    EXPECT_EQ(Texts(scripts[kt::cdf::kSideNonCertified][kt::cdf::kScriptVar]), Strings{"x=1"});
    EXPECT_TRUE(Texts(scripts[kt::cdf::kSideCertified][kt::cdf::kScriptVar]).empty());
    // StopAt lines keep 1023 characters, the others 255.
    EXPECT_EQ(Texts(scripts[kt::cdf::kSideCertified][kt::cdf::kScriptStopAt]), Strings{longStop});
    EXPECT_EQ(Texts(scripts[kt::cdf::kSideCertified][kt::cdf::kScriptSearchModes]), (Strings{"V", "FE"}));
    // Script lists exist on both sides whether or not their keys were given, so a reader can tell
    // an absent key from a block that was not loaded.
    for (const auto &side : scripts) {
        for (HLIST list : side) EXPECT_NE(list, nullptr);
    }
    // GroupIn2 is absent and adds an empty text; a negative count reads none.
    EXPECT_EQ(Texts(Settings().hGroupInputs), (Strings{"S11", ""}));
    // The count of -3 is stored as 0, so SingleIn1 is not read although it is present.
    EXPECT_EQ(Settings().dwSingleInCount, 0u);
    EXPECT_TRUE(Texts(Settings().hSingleInputs).empty());
    // Every number up to the count costs a lookup and an entry: a count
    // above 999 is refused.
    EXPECT_EQ(Load("SingleInCount=1000\n", KT_CDF_CREATE_VERIFY_ALT), KT_ERR_CDF_SPECIAL_ABBREV);
    EXPECT_NE(Errors().find("SingleInCount is above 999"), std::string::npos) << Errors();
}

}  // namespace cdf_settings_lists_test
