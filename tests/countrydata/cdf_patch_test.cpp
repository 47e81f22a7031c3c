// The built-in country data patches, applied as a host applies them: the
// library begun with a main configuration whose application section is
// "Batch", the country data's "Date" read in that section (or, through the
// fallback, in "KTDefault") before the environment's mode is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "countrydata/cdf_patch.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "support/cdf_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::IniText;

// Runs the built-in patches over small country data texts and reads the result back through the
// ini layer. SetUp begins the library with Batch as the application section, because that is where
// the patch code looks for the Date before it falls back to KTDefault. The tests then call
// PatchCDF, or the creation core in the last one, and look at the data id's section in the same
// IniText that was patched. Lines and Value both tell an empty value from a missing key, which
// matters because several patches blank a key instead of removing it.
class CdfPatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // The language file that the test program finds in its working
        // directory goes beside the configuration, the program directory.
        std::error_code error;
        // The source path is relative, so the copy has to happen before the working directory
        // changes below.
        std::filesystem::copy_file("kttest.044", dir_.Join("kttest.044"), error);
        ASSERT_FALSE(error) << error.message();
        const std::string ini = dir_.WriteFile("kttest.ini", "[Batch]\nLogErrors=0\n");
        // The scope object is held in an optional because it can be made only once the directory
        // is known to be good, and so that TearDown can end it at a chosen moment.
        cwd_.emplace(dir_.path());
        ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_NO_LOG_FILE, ini.c_str(), "Batch"), KT_OK);
        // The date is looked up in this section, so a wrong name here would make the Batch cases
        // below fail for a reason unrelated to the patches.
        ASSERT_STREQ(gsIniSection, "Batch");
    }
    // Also runs when an assertion in SetUp fails: the loop then simply ends at a count of 0, and
    // resetting an empty optional does nothing.
    void TearDown() override {
        while (gwLibCount > 0) KTEndLibrary(0);
        cwd_.reset();
    }

    // The value of a key and its continuation lines; empty when missing.
    static std::vector<std::string> Lines(IniText &cdf, const char *section, const char *key) {
        // A missing key gives no elements, while a key with an empty value gives one empty string.
        // The continuation calls carry on from the last hit, so no other lookup in this
        // environment may come between them.
        std::vector<std::string> lines;
        char buffer[128];
        if (KTIniGetStrEx(cdf.get(), section, key, "", buffer, sizeof buffer) != 1) return lines;
        lines.emplace_back(buffer);
        while (KTIniGetNextEx(cdf.get(), buffer, sizeof buffer) == 1) lines.emplace_back(buffer);
        return lines;
    }
    // The marker keeps a missing key apart from one whose value is empty. The text is copied into
    // the returned string before the local buffer goes.
    static std::string Value(IniText &cdf, const char *section, const char *key) {
        char buffer[128];
        return KTIniGetStrEx(cdf.get(), section, key, "", buffer, sizeof buffer) == 1 ? buffer : "<missing>";
    }

    kt::test::TempDir dir_;
    std::optional<kt::test::ScopedCwd> cwd_;
};

TEST_F(CdfPatch, AppliedFromTheFirstToTheLastDayOfTheRecord) {
    // Dates are day, month, year, and both end days count: 21/6/2002 and 21/10/2003 are patched,
    // 20/6/2002 and 22/10/2003 are not. When both sections hold a date, Batch wins: 1/1/2003 there
    // is in range although KTDefault says 2010.
    const struct {
        const char *dateLines;
        bool patched;
    } cases[] = {
        {"[Batch]\nDate=21/10/2003\n", true},       // the last day
        {"[KTDefault]\nDate=21/10/2003\n", true},   // through the fallback
        {"[Batch]\nDate=22/10/2003\n", false},      // the day after
        {"[Batch]\nDate=21/6/2002\n", true},        // the first day
        {"[Batch]\nDate=20 6 2002\n", false},       // the day before
        {"[Batch]\nDate=1/1/2003\n[KTDefault]\nDate=1/1/2010\n", true},
        {"[Other]\nDate=1/1/2003\n", false},        // not where the date is read
        {"[Batch]\nDate=1/2003\n", false},          // incomplete
        {"", false},                                // no date: never
    };
    for (const auto &c : cases) {
        IniText cdf(std::string(c.dateLines) + "[GBR]\nPushInvalidRule=P1,S1\nCountryName=Britain\n");
        // The result is KT_OK whether or not the date lets the patch apply, so only the values
        // below tell the two apart.
        ASSERT_EQ(kt::cdf::PatchCDF(cdf.get(), "GBR"), KT_OK);
        // The patch leaves the key in place with an empty value. Value would give "<missing>" if
        // the line had been removed.
        EXPECT_EQ(Value(cdf, "GBR", "PushInvalidRule"), c.patched ? "" : "P1,S1") << c.dateLines;
        EXPECT_EQ(Value(cdf, "GBR", "Stage2MergedSVPrompt"),
                  c.patched ? "Enter street name, organisation or PO Box" : "<missing>")
            << c.dateLines;
        // The 001 form of the prompt is a separate key with its own spelling, "organization" where
        // the plain one has "organisation".
        EXPECT_EQ(Value(cdf, "GBR", "001Stage2MergedSVPrompt"),
                  c.patched ? "Enter street name, organization or PO Box" : "<missing>")
            << c.dateLines;
    }
}

TEST_F(CdfPatch, OtherDataIdsAreLeftAlone) {
    const std::string text = "[KTDefault]\nDate=1/1/2003\n[DEU]\nPushInvalidRule=P1\n";
    IniText cdf(text);
    EXPECT_EQ(kt::cdf::PatchCDF(cdf.get(), "DEU"), KT_OK);
    // The date lies within the range used for GBR above, so it is the data id that keeps the patch
    // away. The whole text is compared, so even a changed blank line would show.
    EXPECT_EQ(cdf.Text(), text);
}

TEST_F(CdfPatch, DataIdComparedIgnoringCaseAndSectionsAdded) {
    IniText cdf("[KTDefault]\nDate=1/1/2002\n");
    // KT_OK alone would not prove a match, since DEU gets it too without any change. The text has
    // no section for this data id, so the values below also show that one was added.
    ASSERT_EQ(kt::cdf::PatchCDF(cdf.get(), "aus"), KT_OK);
    EXPECT_EQ(Value(cdf, "aus", "SortPremisesByLevelCount"), "1");
    EXPECT_EQ(Value(cdf, "aus", "PushInvalidRule"), "");
}

TEST_F(CdfPatch, BelgiumGetsTwoLines) {
    IniText cdf("[KTDefault]\nDate=1/1/2003\n[BEL]\nElementSortOrder=1,S11,Upper\n+1,S12,Upper\n+1,S13,Upper\nNext=1\n");
    ASSERT_EQ(kt::cdf::PatchCDF(cdf.get(), "BEL"), KT_OK);
    // Three lines become two, so the old continuation lines have to go with the first one. A
    // leftover "+1,S13,Upper" would appear here as a third element.
    EXPECT_EQ(Lines(cdf, "BEL", "ElementSortOrder"), (std::vector<std::string>{"2,S11,Lower", "2,S13,Lower"}));
    // The key right after the replaced lines must survive the removal.
    EXPECT_EQ(Value(cdf, "BEL", "Next"), "1");
}

TEST_F(CdfPatch, OneLineRecords) {
    // Each row has its own date because the records differ in their range. SGP appears twice, with
    // dates two years apart for two different keys.
    const struct {
        const char *dataId;
        const char *date;
        const char *key;
        const char *value;
    } cases[] = {
        {"CAN", "24/7/2002", "PushInvalidRule", ""},        {"FIN", "30/6/2002", "PushInvalidRule", ""},
        {"SGP", "16/5/2000", "NoShowSV1Levels", "0"},       {"SGP", "16/7/2002", "PushInvalidRule", ""},
        {"ESP", "1/1/2001", "ElementSortOrder", "2,S11,Seps{1"},
        {"FRA", "24/6/2003", "ElementSortOrder", "2,S11,Lower"},
        {"LUX", "1/1/2002", "ElementSortOrder", "2,S11,Lower"},
    };
    for (const auto &c : cases) {
        IniText cdf(std::string("[Batch]\nDate=") + c.date + "\n");
        ASSERT_EQ(kt::cdf::PatchCDF(cdf.get(), c.dataId), KT_OK);
        // Comparing the full list also proves that no continuation line follows. For an empty
        // value the expected list holds one empty string, so a missing key would fail.
        EXPECT_EQ(Lines(cdf, c.dataId, c.key), std::vector<std::string>{c.value}) << c.dataId;
    }
}

// A line without a comma is taken whole, since find then gives npos and substr runs to the end.
std::vector<std::string> FirstWords(const std::vector<std::string> &lines) {
    std::vector<std::string> words;
    for (const std::string &line : lines) words.push_back(line.substr(0, line.find(',')));
    return words;
}

std::vector<std::string> Words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST_F(CdfPatch, UnitedStatesPromptSetsAndWordLists) {
    // The street key starts with an old value of two lines. The exact count of 202 further down
    // shows that neither of them is left.
    IniText cdf("[Batch]\nDate=14/1/2004\n[USA]\nV4JXTPreProStreetDesc=old\n+old line\n");
    ASSERT_EQ(kt::cdf::PatchCDF(cdf.get(), "USA"), KT_OK);
    EXPECT_EQ(Value(cdf, "USA", "V4AlternativeSearchPromptSets"), "3");
    EXPECT_EQ(Value(cdf, "USA", "V4JXTPreProFilters"), "P11,S,B,P12,P21");
    // In all three sets the first element equals the number of lines after it: 2, 4 and 5.
    EXPECT_EQ(Lines(cdf, "USA", "V4SearchPromptSet1Lines"), (std::vector<std::string>{"2", "40,$", "10,C"}));
    EXPECT_EQ(Lines(cdf, "USA", "V4SearchPromptSet2Lines"),
              (std::vector<std::string>{"4", "40,$", "25,L21,L22,L31", "25,L11,L12", "10,C"}));
    EXPECT_EQ(Lines(cdf, "USA", "V4SearchPromptSet3Lines"),
              (std::vector<std::string>{"5", "25", "25,$", "25,L21,L22,L31", "25,L11,L12", "10,C"}));
    EXPECT_EQ(Value(cdf, "USA", "V4SearchPromptSet1Line2"), "Zip Code");
    EXPECT_EQ(Value(cdf, "USA", "V4SearchPromptSet3Line2"), "Address Line 2");
    for (const char *example : {"V4SearchPromptSet1Line1Example", "V4SearchPromptSet2Line3Example",
                                "V4SearchPromptSet3Line5Example"}) {
        EXPECT_NE(Value(cdf, "USA", example), "<missing>") << example;
    }
    // Set 2 has four lines, so a fifth prompt must not exist.
    EXPECT_EQ(Value(cdf, "USA", "V4SearchPromptSet2Line5"), "<missing>");

    const auto subPremises = Lines(cdf, "USA", "V4JXTPreProSubPremDesc");
    // Asserted rather than expected, because front and back below need a list that is not empty.
    ASSERT_EQ(subPremises.size(), 25u);
    EXPECT_EQ(subPremises.front(), "apt,apartment,appartment,app");
    EXPECT_EQ(subPremises.back(), "pmb,pmb");
    // The first words fix the order and completeness of the list without repeating each line in
    // full.
    EXPECT_EQ(FirstWords(subPremises),
              Words("apt bsmt bldg dept fl frnt hngr lbby lot lowr ofc ph pier rear rm side slip spc stop ste trlr "
                    "unit uppr box pmb"));

    const auto streets = Lines(cdf, "USA", "V4JXTPreProStreetDesc");
    ASSERT_EQ(streets.size(), 202u);
    EXPECT_EQ(FirstWords(streets),
              Words("aly anx arc avenue byu bch bnd blf btm blvd br brg brk brks bg bgs byp cp cyn cpe cswy center "
                    "cmn cmns cor cors crse court cts cv cvs crk cres crst xing cir cirs clf clfs clb xrds curv dl "
                    "dm dv dr drs est ests expy ext exts fall fls fry fld flds flt flts frd frds frst frg frgs frk "
                    "frks ft fry fwy gdn gdns gtwy gln glns grn grns grv grvs hbr hbrs hvn hts highway hl hls holw "
                    "inlt is iss isle jct jcts ky kys knl knls lake lakes land lndg ln lgt lgts lf lck lcks ldg "
                    "loop mall mnr mnrs mdw mdws mews ml mls msn mtwy mt mtn mtns nck orch oval opas prk park pky "
                    "pkwy pass psge path pike pne pnes pl pln plns plz pt pts prt prts pr radl ramp rnch rpd rpds "
                    "rst rdg rdgs riv road roads route row rue run shl shls shr shrs skwy spg spgs spur sq sqs sta "
                    "stra strm st sts smt ter trwy trce trak trfy trail trlr tunl tpke upas un uns vly vlys via vw "
                    "vws vlg vlgs vl vista walk wall way ways wl wls"));
    // FirstWords drops everything after the first comma, so a few full lines are checked here for
    // their alternative spellings.
    for (const char *line : {"aly,alley,allee,ally", "avenue,ave,av,aven,avenu,avn,avnue",
                             "center,ctr,cen,cent,centr,centre,cnter,cntr", "st,street,strt,str", "wls,wells"}) {
        EXPECT_NE(std::find(streets.begin(), streets.end(), line), streets.end()) << line;
    }
}

TEST_F(CdfPatch, TheCreationCorePatchesBeforeItSetsTheMode) {
    // The date is found only through the fallback that mode 3 switches off.
    IniText cdf("[KTDefault]\nDate=1/7/2002\n[GBR]\nPushInvalidRule=P1\n");
    CountryData *cd = nullptr;
    // Called with "gbr" in lower case, while the section in the text is GBR: the patch has to land
    // in that existing section for the checks below to pass.
    ASSERT_EQ(kt::cdf::CreateCountryHandle(&cd, cdf.get(), "gbr", nullptr, 0, nullptr), KT_OK);
    EXPECT_EQ(Value(cdf, "GBR", "PushInvalidRule"), "");
    EXPECT_EQ(Value(cdf, "GBR", "001Stage2MergedSVPrompt"), "Enter street name, organization or PO Box");
    // This handle was made directly through the creation core, so the test frees it itself. The
    // checks above are EXPECTs, which let the test reach this line even when they fail.
    KTCDF_Delete(cd);
}

}  // namespace
