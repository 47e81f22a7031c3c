// A configuration's overrides of the country data as CreateSettings applies
// them: number overrides and their lookups, the Morvane thresholds by
// certified mode, result rules, the order of the scoring keys, word entries
// and their check, French keys, the character sets of the record and the
// punctuation substitutes; and the check of a user word entry alone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_record.h"
#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_cdf_words.h"
#include "kt_list.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"
#include "support/cdf_fixture.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_overrides.h"
#include "verify/client/settings/vrc_settings.h"

namespace vrc_overrides_test {

using kt::test::IniText;

// A small country model with values the overrides change; extra lines go
// into the country's section.
std::string OverrideCountryText(const std::string &id, const std::string &extra) {
    return "[" + id +
           "]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 S12 L11\nAddressLineCount=1\n"
           "StreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\n"
           "SuppressCloseMatches=9\nExtSuppressCloseMatches=8\nRangeItems=-\n"
           "Essential=DATA0\nStreetFail=DATA3\n"
           "StreetDesc=ROAD,RD\nPremise=FLAT,FLT\nTitle=MR,M\nCareOf=CO\nSurnamePrefix=VAN\nPostfix=JR\n"
           "ScoreAbbreviations=S11\n" +
           extra;
}

struct OverrideOpening {
    std::string dataId = "GBR";
    std::string settings;    // lines of section Layout1
    std::string country;     // extra country data lines
    bool interactive = false;
};

class VrcOverridesTest : public kt::test::CountryDataTest {
protected:
    void TearDown() override {
        if (instance_ != nullptr) kt::vrc::DestroySettings(&instance_->tSettings);
        instance_.reset();
        settings_.reset();
        cdf_.reset();
        CountryDataTest::TearDown();
    }

    StatusCode Open(const OverrideOpening &o) {
        if (instance_ != nullptr) kt::vrc::DestroySettings(&instance_->tSettings);
        dataId_ = o.dataId;
        cdf_ = std::make_unique<IniText>(OverrideCountryText(o.dataId, o.country));
        settings_ = std::make_unique<IniText>("[Layout1]\n" + o.settings);
        EXPECT_TRUE(cdf_->ok() && settings_->ok());
        cd_ = CreateLoaded(*cdf_, o.dataId.c_str(), "ENG", KT_CDF_CREATE_VERIFY);
        if (cd_ == nullptr) return KT_ERR_NO_MEMORY;
        EXPECT_EQ(kt::cdf::LoadBatchSpecials(cd_, cdf_->get(), ""), KT_OK);
        instance_ = std::make_unique<VRCInstance>();
        instance_->ptCountryData = cd_;
        instance_->hIni = settings_->get();
        instance_->psSection = "Layout1";
        instance_->psCountryCode = dataId_.c_str();
        KTStrCpyMax(instance_->sDataId, dataId_.c_str(), sizeof instance_->sDataId);
        instance_->bInteractive = o.interactive ? 1 : 0;
        return kt::vrc::CreateSettings(instance_.get());
    }
    // A batch instance of the data id with the settings lines; the test
    // fails when the opening does.
    CountryData *Batch(const std::string &lines, const std::string &dataId = "GBR", const std::string &country = "") {
        OverrideOpening o;
        o.dataId = dataId;
        o.settings = lines;
        o.country = country;
        EXPECT_EQ(Open(o), KT_OK) << lines;
        return cd_;
    }
    const VerifySettings &S() const { return instance_->tSettings; }

    std::string Rule(uint32_t slot) const {
        char text[1100] = {};
        KTCDF_GetPriorityRule(cd_, slot, text, sizeof text);
        return text;
    }
    // The entries of a text list through its getter.
    template <typename Count, typename Get>
    std::string Entries(Count count, Get get) const {
        uint64_t n = 0;
        count(cd_, &n);
        std::string all;
        for (uint64_t i = 0; i < n; ++i) {
            char text[256] = {};
            get(cd_, i, text, sizeof text);
            all += std::string(text) + "|";
        }
        return all;
    }
    // The characters registered as punctuation substitutes, each with its
    // text ("c=t|").
    std::string Substitutes() const {
        HLIST list = cd_->tSettings.hRetainPunctuation;
        uint64_t n = 0;
        if (list != nullptr) KTListEntries(list, &n);
        std::string all;
        for (uint64_t i = 0; i < n; ++i) {
            kt::cdf::PunctuationSubstitute entry{};
            KTListGet(list, i, &entry);
            all += std::string(1, static_cast<char>(entry.byCharacter)) + "=" + entry.sText + "|";
        }
        return all;
    }

    std::unique_ptr<IniText> cdf_, settings_;
    std::unique_ptr<VRCInstance> instance_;
    CountryData *cd_ = nullptr;
    std::string dataId_;
};

TEST_F(VrcOverridesTest, NumberOverridesKeepTheDataValueBelowZeroAndFollowTheirLookup) {
    const struct {
        const char *lines;
        int64_t closeSupp;
        int64_t extCloseSupp;
    } cases[] = {
        {"", 9, 8},
        {"CloseSuppress=-1\nCountryCloseSuppress=-5\n", 9, 8},
        {"CloseSuppress=0\n", 0, 8},
        {"CloseSuppress=4\nGBRCloseSuppress=6\n", 6, 8},   // the data id's key first
        {"CloseSuppress=0x10\n", 16, 8},
        {"CountryCloseSuppress=3\n", 9, 8},                 // prefixed only
        {"GBRCountryCloseSuppress=3\n", 9, 3},
    };
    for (const auto &c : cases) {
        Batch(c.lines);
        EXPECT_EQ(KTCDF_GetCloseSupp(cd_), c.closeSupp) << c.lines;
        EXPECT_EQ(S().iCloseSupp, c.closeSupp) << c.lines;  // copied after the overrides
        EXPECT_EQ(KTCDF_GetExtCloseSupp(cd_), c.extCloseSupp) << c.lines;
    }
    Batch("GBRExactSmallStringLen=0\n");
    EXPECT_EQ(KTCDF_SmallStringLength(cd_), 0u);
}

TEST_F(VrcOverridesTest, MorvaneThresholdsFollowTheNonCertifiedMode) {
    const struct {
        const char *lines;
        const char *country;
        bool interactive;
        int64_t certified;
        int64_t nonCertified;
    } cases[] = {
        {"MorvaneThreshold=300\nCertMorvaneThreshold=200\n", "", false, 300, 500},
        {"MorvaneThreshold=300\nCertMorvaneThreshold=200\n", "NonCertifiedMode=Y\n", false, 200, 300},
        {"GBRCertMorvaneThreshold=250\n", "NonCertifiedMode=Y\n", false, 250, 500},
        {"MorvaneThreshold=-1\n", "NonCertifiedMode=Y\n", false, 500, 500},
        {"MorvaneThreshold=300\nCertMorvaneThreshold=200\n", "NonCertifiedMode=Y\n", true, 500, 500},
    };
    for (const auto &c : cases) {
        OverrideOpening o;
        o.settings = c.lines;
        o.country = c.country;
        o.interactive = c.interactive;
        ASSERT_EQ(Open(o), KT_OK) << c.lines;
        EXPECT_EQ(cd_->tSettings.aiMorvaneThreshold[kt::cdf::kSideCertified], c.certified) << c.lines << c.country;
        EXPECT_EQ(cd_->tSettings.aiMorvaneThreshold[kt::cdf::kSideNonCertified], c.nonCertified) << c.lines;
    }
}

TEST_F(VrcOverridesTest, RuleKeysReplaceTheirSlots) {
    Batch("GBREssential=\nGBRStreetFail=\n");
    EXPECT_EQ(Rule(0), "DATA0");  // an empty Essential is ignored
    EXPECT_EQ(Rule(3), "");       // an empty StreetFail clears
    Batch("GBRPreferred=A\\\n+B\\\n+C\n+D\nGBRMatchFail=M\nEssential=PLAIN\n");
    EXPECT_EQ(Rule(1), "ABC");    // joined while a line ends with a backslash
    EXPECT_EQ(Rule(4), "M");
    EXPECT_EQ(Rule(0), "DATA0");  // prefixed lookup only
    EXPECT_EQ(Rule(3), "DATA3");
}

TEST_F(VrcOverridesTest, FrenchKeysApplyOnlyToFrx) {
    const std::string lines =
        "%TownCheckedThreshold=5\n%ReliableAddress=R15\n%PreferredCodeUnique=R19\n%AddLieuDitDesc=LIEU,LD\n";
    auto withId = [&](const std::string &id) {
        std::string text = lines;
        for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%')) text.replace(at, 1, id);
        return text;
    };
    Batch(withId("GBR"));
    uint32_t threshold = 99;
    KTCDF_GetTownCheckedThreshold(cd_, &threshold);
    EXPECT_EQ(threshold, 0u);
    EXPECT_EQ(Rule(15), "");
    EXPECT_EQ(Rule(19), "");
    Batch(withId("FRX"), "FRX", "LieuDitDesc=CHEMIN,CHE\n");
    KTCDF_GetTownCheckedThreshold(cd_, &threshold);
    EXPECT_EQ(threshold, 5u);
    EXPECT_EQ(Rule(15), "R15");
    EXPECT_EQ(Rule(19), "R19");
    EXPECT_EQ(Entries(KTCDF_LieuDitDescCount, KTCDF_GetLieuDitDesc), "CHEMIN,CHE|LIEU,LD|");
}

// A failing key ends CreateSettings with its status; the keys before it in
// the scoring order are applied, those after it are not.
TEST_F(VrcOverridesTest, ScoringKeysRunInOrderAndTheFirstFailureEndsTheSettings) {
    const std::string all =
        "GBRPlaceScan=right\nGBRScoreCombined=6\nGBRAllowNullMatches=Y\nGBRForcePartialEval=Y\n"
        "GBRReplaceScoreUnfiltered=Y\n";
    OverrideOpening o;
    o.settings = all + "GBRScoreObjectOrder=S,?\n";
    EXPECT_EQ(Open(o), KT_ERR_CDF_SPECIAL_ABBREV);
    EXPECT_EQ(cd_->tSettings.dwPlaceScan, 0u);
    uint64_t combined = 0;
    KTCDF_GetScoreCombinedBitmap(cd_, &combined);
    EXPECT_EQ(combined, 6u);
    uint32_t value = 9;
    KTCDF_GetAllowNullMatches(cd_, &value);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(KTCDF_GetScoreUnfiltered(cd_), 0u);

    ASSERT_EQ(Open(OverrideOpening{"GBR", all, "", false}), KT_OK);
    KTCDF_GetAllowNullMatches(cd_, &value);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(KTCDF_GetScoreUnfiltered(cd_), 1u);
    // ForcePartialEval alone leaves AllowNullMatches as it was.
    Batch("GBRForcePartialEval=Y\n");
    KTCDF_GetForcePartialEval(cd_, &value);
    EXPECT_EQ(value, 1u);
    KTCDF_GetAllowNullMatches(cd_, &value);
    EXPECT_EQ(value, 0u);
}

TEST_F(VrcOverridesTest, ScoringListsAddThenReplace) {
    const struct {
        const char *lines;
        uint64_t count;
    } cases[] = {
        {"", 1},
        {"GBRAddScoreAbbreviations=S12\n+L11\n+\n+S11\n", 3},  // up to the first empty line
        {"GBRAddScoreAbbreviations=S12\nGBRReplaceScoreAbbreviations=L11\n", 1},
        {"GBRReplaceScoreAbbreviations=\n", 0},
        {"GBRReplaceScoreAbbreviations=\n+S12\n+\n+L11\n", 2},
        {"GBRAddScoreAbbreviations=\n", 1},
    };
    for (const auto &c : cases) {
        Batch(c.lines);
        uint64_t count = 99;
        KTCDF_ScoreAbbrevCount(cd_, &count);
        EXPECT_EQ(count, c.count) << c.lines;
    }
}

TEST_F(VrcOverridesTest, WordEntriesAreCheckedBeforeTheyAreAdded) {
    const struct {
        const char *lines;
        const char *streetDesc;
    } cases[] = {
        {"GBRAddStreetDesc=AVENUE,AVE\n+NOCOMMA\n+STREET,ST 2,B\n+CLOSE,C*L\n", "ROAD,RD|AVENUE,AVE|STREET,ST 2,B|"},
        {"GBRReplaceStreetDesc=\nGBRAddStreetDesc=LANE,LN\n", "ROAD,RD|LANE,LN|"},
        {"GBRReplaceStreetDesc=LANE,LN\nGBRAddStreetDesc=WAY,WY\n", "LANE,LN|"},
        {"GBRAddStreetDesc=PLACE,\xC9\x43OLE\n", "ROAD,RD|PLACE,ECOLE|"},
    };
    for (const auto &c : cases) {
        Batch(c.lines);
        EXPECT_EQ(Entries(KTCDF_StreetDescCount, KTCDF_GetStreetDesc), c.streetDesc) << c.lines;
    }
    // Name words: no comma, no digit.
    Batch("GBRAddTitle=DR\n+MRS,F\n+MR2\nGBRAddCareOf=ATTN\n");
    uint64_t titles = 0;
    KTCDF_TitleCount(cd_, &titles);
    EXPECT_EQ(titles, 2u);  // MR from the data set and DR
    EXPECT_EQ(Entries(KTCDF_CareOfCount, KTCDF_GetCareOf), "CO|ATTN|");
}

TEST_F(VrcOverridesTest, EquivalencesFollowTheNonCertifiedMode) {
    auto counts = [this](uint64_t &certified, uint64_t &nonCertified) {
        KTCDF_EquivalenceCount(cd_, 1, &certified);
        KTCDF_EquivalenceCount(cd_, 0, &nonCertified);
    };
    uint64_t certified = 0, nonCertified = 0;
    Batch("GBREquivalences=A,B\nGBRAddCertEquivalences=C,D\n");
    counts(certified, nonCertified);
    EXPECT_EQ(certified, 1u);  // no non-certified mode: the Cert keys are not read
    EXPECT_EQ(nonCertified, 0u);
    Batch("GBREquivalences=A,B\n+E,F\nGBRAddCertEquivalences=C,D\n", "GBR", "NonCertifiedMode=Y\n");
    counts(certified, nonCertified);
    EXPECT_EQ(certified, 1u);
    EXPECT_EQ(nonCertified, 2u);
    // Equivalences is read only when AddEquivalences is absent or empty.
    Batch("GBRAddEquivalences=A,B\nGBREquivalences=C,D\n+E,F\n");
    counts(certified, nonCertified);
    EXPECT_EQ(certified, 1u);
}

TEST_F(VrcOverridesTest, FiltersFollowTheNonCertifiedMode) {
    auto count = [this](int certified) {
        uint64_t n = 0;
        KTCDF_FilterCount(cd_, certified, &n);
        return n;
    };
    // Each line gives two records: the replacement and its one word.
    const std::string lines = "GBRFilters=S1,SE,STREET,ST\nGBRAddCertFilters=L,T,TOWN,TN\n+P,T,FLAT,FLT\n";
    Batch(lines);
    EXPECT_EQ(count(1), 2u);  // the Cert keys are not read
    EXPECT_EQ(count(0), 0u);
    Batch(lines, "GBR", "NonCertifiedMode=Y\n");
    EXPECT_EQ(count(1), 4u);
    EXPECT_EQ(count(0), 2u);
    // A non-empty Replace key empties the list first; AddFilters and
    // Filters are then not read.
    Batch("GBRReplaceFilters=P,T,FLAT,FLT\nGBRFilters=S1,SE,STREET,ST\n", "GBR", "Filters=L,T,TOWN,TN\n");
    EXPECT_EQ(count(1), 2u);
    char word[32] = {};
    uint32_t object = 0, levels = 0, items = 0;
    uint64_t flags = 0;
    ASSERT_EQ(KTCDF_GetFilter(cd_, 1, 0, 0, nullptr, 0, word, sizeof word, &object, &levels, &items, &flags), KT_OK);
    EXPECT_EQ(object, 0u);  // P: the premise object
}

TEST_F(VrcOverridesTest, EquivRuleCountEmptiesLaterRulesAndTheKeysRefillThem) {
    const std::string rules =
        "EquivalenceRuleCount=5\nEquivalenceRule1=OLT\n+S11,1\nEquivalenceRule2=OLT\n+L11,2\n"
        "EquivalenceRule3=OLT\n+P11,3\nEquivalenceRule4=OLT\n+S12,4\nEquivalenceRule5=OLT\n+L21,5\n";
    auto entries = [this](uint32_t rule) {
        uint64_t n = 9;
        uint32_t kind = 9;
        KTCDF_GetEquivRuleInfo(cd_, rule, &n, &kind);
        return std::to_string(kind) + ":" + std::to_string(n);
    };
    Batch("GBREquivRuleCount=2\nGBREquivRule1=OLT_EXCLUSIVE\n+S12,7\n+L11,8\nGBREquivRule3=OLT\n+P11,9\n", "GBR",
          rules);
    uint64_t count = 0;
    KTCDF_GetEquivRuleCount(cd_, &count);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(entries(0), "2:2");  // refilled
    EXPECT_EQ(entries(1), "1:1");  // kept
    EXPECT_EQ(entries(2), "1:1");  // emptied, then refilled
    EXPECT_EQ(entries(3), "0:0");
    EXPECT_EQ(entries(4), "0:0");
    // Rule 5 behind the emptied rule 4 is refused, which ends the settings.
    OverrideOpening o;
    o.settings = "GBREquivRuleCount=3\nGBREquivRule5=OLT\n+L21,5\n";
    o.country = rules;
    EXPECT_EQ(Open(o), KT_ERR_CDF_SPECIAL_ABBREV);
}

TEST_F(VrcOverridesTest, CharacterSetsAndTheirSubstitutes) {
    Batch("GBRReplaceRangeItems=a-b/c\nGBRAddRangeItems=&\n");
    EXPECT_STREQ(S().sRangeItems, "-/");
    EXPECT_STREQ(S().sDataRangeItems, "-");
    EXPECT_EQ(Substitutes(), "-=-|/=/|");
    // A Replace value without punctuation does not apply; the Add key's
    // characters beside the data's are appended.
    Batch("GBRReplaceRangeItems=abc\nGBRAddRangeItems=-.x\n");
    EXPECT_STREQ(S().sRangeItems, "-.");
    EXPECT_EQ(Substitutes(), ".=.|");
    // At most 95 characters.
    Batch("GBRAddRangeItems=" + std::string(300, '/') + "\n");
    EXPECT_EQ(std::strlen(S().sRangeItems), 95u);
    // Punctuation of accepted word entries is registered once.
    Batch("GBRAddStreetDesc=LANE,L&A&C\n");
    EXPECT_EQ(Substitutes(), "&=&|");
}

TEST_F(VrcOverridesTest, AustraliaEditsItsOwnSetsByCertifiedMode) {
    // Certified (the default without a non-certified mode): range items stay.
    Batch("AUSReplaceRangeItems=/\nAUSAddInputElementSeperators=;#\nAUSReplaceFlatUnitItems=#\n", "AUS");
    EXPECT_STREQ(S().sRangeItems, "-");
    EXPECT_STREQ(S().sFlatUnitItems, "/");
    EXPECT_STREQ(S().sInputElementSeperators, ";_#");
    // Not certified: flat-unit items drop the range items without noting
    // them.
    Batch("Certification=N\nAUSAddRangeItems=.\nAUSAddFlatUnitItems=-.+\n", "AUS", "NonCertifiedMode=Y\n");
    EXPECT_STREQ(S().sRangeItems, "-.");
    EXPECT_STREQ(S().sFlatUnitItems, "/+");
    EXPECT_EQ(Substitutes(), "+=+|.=.|");
}

TEST(VrcProcessUserString, ChecksNotesAndCleansAnEntry) {
    const struct {
        const char *entry;
        bool digits;
        int accepted;
        const char *after;
        const char *noted;
    } cases[] = {
        {"12 HIGH ST", true, 1, "12 HIGH ST", ""},
        {"12 HIGH ST", false, 0, "12 HIGH ST", ""},
        {"\xC9\x43OLE", false, 1, "ECOLE", ""},
        {"\xC6", false, 1, "Ae", ""},
        {"A*B", true, 0, "A*B", ""},
        {"A&B&C", false, 1, "A&B&C", "&"},
        {"O'NEIL-SMITH", false, 1, "O'NEIL-SMITH", "'-"},
        {"A,B", false, 0, "A,B", ""},
        {"A,B", true, 1, "A,B", ""},
    };
    for (const auto &c : cases) {
        char entry[64];
        KTStrCpyMax(entry, c.entry, sizeof entry);
        char noted[96] = {};
        EXPECT_EQ(kt::vrc::ProcessUserString(noted, sizeof noted, entry, sizeof entry, c.digits), c.accepted)
            << c.entry;
        EXPECT_STREQ(entry, c.after) << c.entry;
        EXPECT_STREQ(noted, c.noted) << c.entry;
    }
    // Size 0 notes nothing; notes already held are not repeated; the entry
    // is cut to its buffer.
    char noted[4] = "&";
    char entry[8] = "A&B";
    EXPECT_EQ(kt::vrc::ProcessUserString(noted, 0, entry, sizeof entry, false), 1);
    EXPECT_STREQ(noted, "&");
    char small[4] = "\xC6\xC6\xC6";
    EXPECT_EQ(kt::vrc::ProcessUserString(noted, sizeof noted, small, sizeof small, false), 1);
    EXPECT_STREQ(small, "AeA");
}

}  // namespace vrc_overrides_test
