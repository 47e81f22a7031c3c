// The scoring rules of the country data (CreateBatchSpecifics): premise
// retention, premise patterns, equivalence rules, element tables, score
// restrictions and their order, element exclusions, single equivalences,
// unused-text rules, conflict overrides and reverse-sort pairs.
#include <gtest/gtest.h>

#include <string>

#include "tests/countrydata/scoring/cdf_scoring_fixture.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"

namespace cdf_scoring_rules_test {

using kt::test::CdfScoringTest;
using kt::test::ScoringElementText;

// These tests look into cd->tScoring directly as well as through accessors, so a change to the
// layout of the scoring block has to be followed here.
class CdfScoringRules : public CdfScoringTest {};

// A readable dump of one part of the scoring block.
std::string Dump(CountryData *cd, const std::string &part) {
    // Reading the block itself shows records as they are stored, including those left from a load
    // that failed halfway.
    const kt::cdf::ScoringBlock &b = cd->tScoring;
    std::string out;
    // The separator depends on whether anything has been written yet, not on an index, because the
    // branches add differing numbers of pieces.
    auto add = [&](const std::string &s) { out += (out.empty() ? "" : "|") + s; };
    if (part == "equiv") {
        // The count comes first, so that a load without rules gives "count=0" and differs from an
        // empty dump. A rule is then its kind and its entries: "k1 S11=5 L21=-2".
        add("count=" + std::to_string(b.dwEquivRuleCount));
        for (uint32_t i = 0; i < b.dwEquivRuleCount; ++i) {
            std::string s = "k" + std::to_string(b.atEquivRules[i].dwKind);
            uint64_t n = 0;
            KTListEntries(b.atEquivRules[i].hEntries, &n);
            for (uint64_t j = 0; j < n; ++j) {
                KTCDFEquivEntry e{};
                KTListGet(b.atEquivRules[i].hEntries, j, &e);
                s += " " + ScoringElementText(e.tElement) + "=" + std::to_string(e.iValue);
            }
            add(s);
        }
    } else if (part == "restrict") {
        for (uint32_t i = 0; i < b.tRestrictions.dwCount; ++i) {
            // Left is stored as side 1 and right as 0, yes as 1 and no as 0. The last two fields
            // are optional and default to 0, so "P11,S11,right,no,YES,7" gives "P11,S11,0,0,1,7"
            // and a line of four fields ends in "0,0".
            const auto &r = b.tRestrictions.ptRecords[i];
            add(ScoringElementText(r.tFirst) + "," + ScoringElementText(r.tSecond) + "," + std::to_string(r.dwSide) +
                "," + std::to_string(r.dwFirstAnswer) + "," + std::to_string(r.dwSecondAnswer) + "," +
                std::to_string(r.iNumber));
        }
    } else if (part == "order") {
        for (uint32_t i = 0; i < b.dwRestrictOrderCount; ++i) add(std::to_string(b.adwRestrictOrder[i]));
    } else if (part == "exclude") {
        uint64_t n = 0;
        KTListEntries(b.hExclusions, &n);
        // One settings line can make several records: "S,L21 P111" becomes "3:L21:L21" and
        // "3:P11:P11", with 3 as the code of S and P111 cut to three characters. The target ALL is
        // stored as 65535.
        for (uint64_t i = 0; i < n; ++i) {
            kt::cdf::ElementExclusion e{};
            KTListGet(b.hExclusions, i, &e);
            add(std::to_string(e.dwTarget) + ":" + ScoringElementText(e.tElement) + ":" + e.sText);
        }
    } else if (part == "override") {
        add("count=" + std::to_string(b.dwConflictOverrideCount));
        // Two records are enough to check the contents; the count in front covers the rest.
        for (uint32_t i = 0; i < b.dwConflictOverrideCount && i < 2; ++i) {
            const auto &o = b.atConflictOverrides[i];
            add(std::to_string(o.dwFlag) + ":" + ScoringElementText(o.tFirst) + "," + ScoringElementText(o.tSecond));
        }
    } else if (part == "retain") {
        for (uint32_t i = 0; i < b.tRetainUnused.dwCount; ++i) {
            const auto &r = b.tRetainUnused.ptRecords[i];
            // An R line has no first element, so its tA is expected to be zeroed and is printed as
            // the word "zero". A B line has side 0 and prints all three elements.
            add(std::to_string(r.iSide) + "," + (r.tA.wObjectCode == 0 && r.tA.wLevel == 0 ? "zero" : ScoringElementText(r.tA)) +
                "," + ScoringElementText(r.tB) + "," + std::to_string(r.iFirst) + "," + std::to_string(r.iSecond) + "," +
                ScoringElementText(r.tC) + "," + std::to_string(r.iThird));
        }
    } else if (part == "unused") {
        for (uint32_t i = 0; i < b.tUnusedTextInsertions.dwCount; ++i) {
            const auto &r = b.tUnusedTextInsertions.ptRecords[i];
            // Three elements and then two signed numbers, in the order of the settings line.
            add(ScoringElementText(r.tA) + "," + ScoringElementText(r.tB) + "," + ScoringElementText(r.tC) + "," +
                std::to_string(r.iFirst) + "," + std::to_string(r.iSecond));
        }
    } else if (part == "single") {
        for (uint32_t i = 0; i < b.tSingleEquivs.dwCount; ++i) {
            // A line without a value reads back as 0, so "L21" gives "L21=0".
            add(ScoringElementText(b.tSingleEquivs.ptRecords[i].tElement) + "=" +
                std::to_string(b.tSingleEquivs.ptRecords[i].iValue));
        }
    } else if (part == "sortrev") {
        for (uint32_t i = 0; i < b.tSortReverse.dwCount; ++i) {
            add(ScoringElementText(b.tSortReverse.ptRecords[i].tFirst) + "," +
                ScoringElementText(b.tSortReverse.ptRecords[i].tSecond));
        }
    } else if (part == "retention") {
        uint64_t n = 0;
        KTListEntries(b.hPremiseRetention, &n);
        for (uint64_t i = 0; i < n; ++i) {
            kt::cdf::PremiseRetentionRule r{};
            KTListGet(b.hPremiseRetention, i, &r);
            // Both retention rules expect output "A-B" with split 1, though one has SPL before OUT
            // and the other after it: SPL prevails in either order. The element is printed as raw
            // numbers, so a rule without OLT shows 0.0.0, while P21 shows 0.1.0.
            add(std::string(r.sPattern) + "/" + r.sOutput + "/" + std::to_string(r.bSplit) + "/" + r.sCapture + "/" +
                std::to_string(r.tElement.wObjectCode) + "." + std::to_string(r.tElement.wLevel) + "." +
                std::to_string(r.tElement.wTag) + "/" + std::to_string(r.bAddLeft));
        }
    } else if (part == "patterns") {
        uint64_t n = 0;
        // Premise patterns share one array of word lists with other settings, and this constant
        // picks their slot.
        KTListEntries(b.ahWords[kt::cdf::kWordsPremisePatterns], &n);
        for (uint64_t i = 0; i < n; ++i) {
            char text[256];
            KTListGet(b.ahWords[kt::cdf::kWordsPremisePatterns], i, text);
            add(text);
        }
    } else if (part == "tables") {
        // Each filled table is prefixed with its index, as in "8:S11|16:P11 P21". The numbers
        // follow the constants, so inserting a table ahead of these changes the expected texts.
        for (uint32_t t = kt::cdf::kTableScoreNumericalMatchAlways; t < kt::cdf::kElementTableCount; ++t) {
            const auto &a = b.atElements[t];
            // Empty tables are left out, so a row has to name just the tables it fills, and a
            // table filled by mistake still shows.
            if (a.dwCount == 0) continue;
            std::string s = std::to_string(t) + ":";
            for (uint32_t i = 0; i < a.dwCount; ++i) s += (i ? " " : "") + ScoringElementText(a.ptElements[i]);
            add(s);
        }
    } else if (part == "switches") {
        add(std::to_string(b.bPostcodeScanAllTokensExact) + "," + std::to_string(b.bSieveScoreGeneric));
    }
    // A part name that no branch knows also ends here with an empty text, which equals the
    // expected value of several rows. Spell the name in a new row exactly as above.
    return out;
}

// CreateBatchSpecifics loads all parts in one go, and a row looks at the single part it names.
struct RuleCase {
    const char *text;
    StatusCode status;
    const char *error;  // part of the newest error detail, or "" when the load succeeds
    const char *part;
    const char *dump;
};

// Rules have to follow on from 1: with a count of 2, rule 2 alone is refused, while rule 1 alone
// loads as "count=1". The restriction order row gives 14 codes and keeps the first 12, repeats
// included, whereas the same setting with Q11 in it keeps none.
TEST_F(CdfScoringRules, BuilderCases) {
    const RuleCase cases[] = {
        // Switches: absent keys give 0, present ones are judged.
        {"", KT_OK, "", "switches", "0,0"},
        {"PostcodeScanAllTokensExact=Yes\nSieveScoreGeneric=1\n", KT_OK, "", "switches", "1,1"},
        {"PostcodeScanAllTokensExact=\n", KT_OK, "", "switches", "0,0"},
        // Equivalence rules.
        {"EquivalenceRuleCount=17\nEquivalenceRule1=OLT\n", KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Too many equivalence rules", "equiv", "count=0"},
        {"EquivalenceRuleCount=2\nEquivalenceRule2=OLT\n", KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Attempting to add equivalence rule offset too high", "equiv", "count=0"},
        {"EquivalenceRuleCount=2\nEquivalenceRule1=OLT\n+S11,5\n+L21,-2\n", KT_OK, "", "equiv",
         "count=1|k1 S11=5 L21=-2"},
        {"EquivalenceRuleCount=1\nEquivalenceRule1=olt\n", KT_OK, "", "equiv", "count=1|k1"},
        {"EquivalenceRuleCount=1\nEquivalenceRule1=OLT_EXCLUSIVE\n+P11,1\n", KT_OK, "", "equiv", "count=1|k2 P11=1"},
        // Another rule text leaves slot 0 undefined, so rule 2 cannot follow.
        {"EquivalenceRuleCount=2\nEquivalenceRule1=XYZ\n+S11,1\nEquivalenceRule2=OLT\n", KT_ERR_CDF_SPECIAL_ABBREV,
         "offset too high", "equiv", "count=1|k0"},
        {"EquivalenceRuleCount=1\nEquivalenceRule1=\n", KT_OK, "", "equiv", "count=0"},
        {"EquivalenceRuleCount=1\nEquivalenceRule1=OLT\n+S11,1\n+L21\n", KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Equivalence rule entry invalid", "equiv", "count=1|k1 S11=1"},
        // Score restrictions.
        {"ScoreRestrictPos=S11,L21,Left,Yes\n+P11,S11,right,no,YES,7\n", KT_OK, "", "restrict",
         "S11,L21,1,1,0,0|P11,S11,0,0,1,7"},
        {"ScoreRestrictPos=S11,L21,Left\n", KT_ERR_CDF_SPECIAL_ABBREV, "CDF: Invalid score restriction", "restrict", ""},
        {"ScoreRestrictPos=S11,L21,Up,Yes\n", KT_ERR_CDF_SPECIAL_ABBREV, "CDF: Invalid score restriction", "restrict",
         ""},
        {"ScoreRestrictPos=S11,Q21,Left,Yes\n", KT_ERR_CDF_SPECIAL_ABBREV, "score restriction", "restrict", ""},
        {"ScoreRestrictPos=S11,L21,Left,Yes\n+S11,L21,Left,Maybe\n", KT_ERR_CDF_SPECIAL_ABBREV, "score restriction",
         "restrict", "S11,L21,1,1,0,0"},
        {"ScoreRestrictPos=\n", KT_OK, "", "restrict", ""},
        // Restriction order: at most 12 codes; level and item are not kept.
        {"ScoreRestrictPosOrder=P11,S11,L11,O11,B11,C11,X11,N11,A11,P21,S21,L21,O21,B21\n", KT_OK, "", "order",
         "0|3|6|2|5|4|7|11|12|0|3|6"},
        {"ScoreRestrictPosOrder=S11,Q11\n", KT_ERR_NO_MEMORY, "CDF: Unable to parse restriction order object type.",
         "order", ""},
        {"ScoreRestrictPosOrder=S11\n+L11\n", KT_OK, "", "order", "3"},
        // Element exclusions.
        {"BGXExcludeItem=ALL,S11 L2\n", KT_OK, "", "exclude", "65535:S11:S11"},
        {"BGXExcludeItem=S,L21 P111\n+Q,S11\n+P S11\n+,S11\n+\n+all,O11\n", KT_OK, "", "exclude",
         "3:L21:L21|3:P11:P11"},
        // Premise retention.
        {"PremiseRetentionCount=2\nPremiseRetention1=SPL:A-B\n+OUT:AB\n+pat:9*\n+CAP:x\n+OLT:P21\n+ADD:left\n"
         "PremiseRetention2=OUT:AB\n+SPL:A-B\n+XYZ:1\n",
         KT_OK, "", "retention", "9*/A-B/1/x/0.1.0/1|/A-B/1//0.0.0/0"},
        {"PremiseRetentionCount=2\nPremiseRetention1=PAT:1\n", KT_ERR_CDF_SPECIAL_ABBREV,
         "CDF: Premise retention setting missing", "retention", "1//0//0.0.0/0"},
        {"PremiseRetentionCount=1\nPremiseRetention1=\n", KT_ERR_CDF_SPECIAL_ABBREV, "setting missing", "retention",
         ""},
        // Premise patterns: unique, in line order.
        {"PremisePatterns=9A\n+9\n+9A\n", KT_OK, "", "patterns", "9A|9"},
        // Element tables: the value line only, up to the first non-element.
        {"ScoreDontMask=S11,Q99,L21\nScoreContinue=P11,P21\n+S11\n", KT_OK, "", "tables", "8:S11|16:P11 P21"},
        // Single equivalences, stopping at the first empty line.
        {"ScoreStrictSingleEquivs=S11,3\n+L21\n+\n+Q11\n", KT_OK, "", "single", "S11=3|L21=0"},
        {"ScoreStrictSingleEquivs=Q11,3\n", KT_ERR_CDF_SPECIAL_ABBREV, "CDF: ScoreStrictSingleEquivs invalid", "single",
         ""},
        // Unused text insertion.
        {"UnusedTextInsertion=S11,L21,P11,4,-5\n", KT_OK, "", "unused", "S11,L21,P11,4,-5"},
        {"UnusedTextInsertion=S11,L21,P11,4\n", KT_ERR_CDF_SPECIAL_ABBREV, "CDF: UnusedTextInsertion invalid", "unused",
         ""},
        // Retain unused: L/R take the first field as the side.
        {"RetainUnused=R,S11,1,2,L21,3\n+B,S11,L21,4,5,P11,6\n", KT_OK, "", "retain",
         "1,zero,S11,1,2,L21,3|0,S11,L21,4,5,P11,6"},
        {"RetainUnused=L,S11,1,2,L21\n", KT_ERR_CDF_SPECIAL_ABBREV, "CDF: RetainUnused invalid", "retain", ""},
        // Reverse-sort pairs; an unparsable element is kept as none.
        {"ScoreSortReverse=S11,L21\n+Q11,P11\n", KT_OK, "", "sortrev", "S11,L21|-,P11"},
        {"ScoreSortReverse=S11\n", KT_ERR_CDF_SPECIAL_ABBREV, "CDF: ScoreSortReverse invalid", "sortrev", ""},
        // Conflict overrides: kind H only; malformed H lines are passed over.
        {"ConflictOverrides=H:S11,L21\n+X:S11,L21\n+H S11,L21\n+h:P11\n+hard:P11,S11\n", KT_OK, "", "override",
         "count=2|1:S11,L21|1:P11,S11"},
    };
    // A fresh handle for each row keeps records from one text out of the next row's dump.
    for (const RuleCase &c : cases) {
        CountryData *cd = Handle(c.text);
        ASSERT_NE(cd, nullptr);
        const StatusCode status = kt::cdf::CreateBatchSpecifics(cd, Ini(), "");
        EXPECT_EQ(status, c.status) << c.text;
        // Rows that load leave the error empty and skip this, because an empty string would be
        // found in any message.
        if (c.error[0] != '\0') {
            EXPECT_NE(kt::test::ScoringNewestError().find(c.error), std::string::npos) << c.text;
        }
        // After a failure this states what remains. When the second restriction line is bad, the
        // first is still there as "S11,L21,1,1,0,0".
        EXPECT_EQ(Dump(cd, c.part), c.dump) << c.text;
    }
}

// Lines beyond the limit are dropped without an error, so the load still has to return KT_OK.
TEST_F(CdfScoringRules, ConflictOverridesStopAtSixteen) {
    std::string text = "ConflictOverrides=H:S11,L21\n";
    // Together with the first line this makes 20 valid overrides, four more than are kept.
    for (int i = 0; i < 19; ++i) text += "+H:P11,S11\n";
    CountryData *cd = Handle(text);
    ASSERT_EQ(kt::cdf::CreateBatchSpecifics(cd, Ini(), ""), KT_OK);
    EXPECT_EQ(cd->tScoring.dwConflictOverrideCount, 16u);
    // The accessor has to agree with the stored count.
    EXPECT_EQ(KTCDF_ConflictOverrideCount(cd), 16u);
}

// Rests on the order inside the builder: restrictions are read before exclusions and before the
// continue table. Reordering those steps would make this test fail.
TEST_F(CdfScoringRules, FirstFailureEndsTheBuilder) {
    // ScoreRestrictPos fails, so the later exclusions are not read.
    CountryData *cd = Handle("ScoreRestrictPos=S11\nBGXExcludeItem=ALL,S11\nScoreContinue=S11\n");
    EXPECT_EQ(kt::cdf::CreateBatchSpecifics(cd, Ini(), ""), KT_ERR_CDF_SPECIAL_ABBREV);
    // Null means that the list was not even created, which is stronger than finding it empty.
    EXPECT_EQ(cd->tScoring.hExclusions, nullptr);
    EXPECT_EQ(KTCDF_ScoreContinueCount(cd), 0u);
}

// Both keys stand in the text with the V5 prefix and in no other form, so whatever is loaded can
// come from the tagged key alone.
TEST_F(CdfScoringRules, ExclusionsIgnoreVersionTags) {
    // BGXExcludeItem is read without version tags; the others try them.
    CountryData *cd = Handle("V5BGXExcludeItem=ALL,S11\nV5ScoreContinue=P11\n");
    ASSERT_EQ(kt::cdf::CreateBatchSpecifics(cd, Ini(), ""), KT_OK);
    EXPECT_EQ(Dump(cd, "exclude"), "");
    // The tagged key is found here, which shows that the empty exclusion list above is not due to
    // tags being ignored altogether.
    EXPECT_EQ(KTCDF_ScoreContinueCount(cd), 1u);
}

}  // namespace cdf_scoring_rules_test
