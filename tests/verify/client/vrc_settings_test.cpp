// The verification settings of a client instance as CreateSettings fills
// them from the layout and settings ini environments and the country data:
// defaults, value mappings, the three key lookups, the two environments,
// the lists and buffers built from keys and country data, the USA
// exclusion of DPV with compatibility formatting, and the release.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "kt_date.h"
#include "kt_engine_countries.h"
#include "kt_list.h"
#include "kt_status_verify.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "support/cdf_fixture.h"
#include "support/datasets/vrc_item_models.h"
#include "support/datasets/vrc_suppression_sets.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_settings.h"

namespace vrc_settings_test {

using kt::test::IniText;

// A small country model; extra lines go into the country's section.
std::string CountryText(const std::string &id, const std::string &extra) {
    // The id becomes the section name. The extra lines come after "+Town", which continues the
    // PlaceLevels key, so they have to start with a key of their own and not with a "+" line.
    return "[" + id + "]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 S12 L11\nAddressLineCount=1\n"
                      "StreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\n" +
           extra;
}

// How one instance is opened.
struct Opening {
    std::string dataId = "GBR";
    std::string settings;           // the session's ini text
    std::string layout;             // a separate layout ini text; none when empty
    std::string country;            // extra country data lines
    bool interactive = false;
    const char *language = "ENG";   // the data language; NULL for none
    std::string countryText;        // a whole country data text instead of the small model
    std::string baseId;             // the base data id when it differs from the data set's code
    // Set together with baseId for a data set whose own code differs from its country's; 0
    // otherwise.
    uint32_t engineCountry = 0;
};

class VrcSettingsTest : public kt::test::CountryDataTest {
protected:
    // DestroySettings needs the instance, and the instance points into the ini texts, so they are
    // released in that order. The trace mask is a global that BatchTrace overwrites, so it is put
    // back for the tests that follow.
    void TearDown() override {
        if (instance_ != nullptr) kt::vrc::DestroySettings(&instance_->tSettings);
        instance_.reset();
        settings_.reset();
        layout_.reset();
        cdf_.reset();
        gdwTracing = savedTracing_;
        CountryDataTest::TearDown();
    }

    // Builds the instance as OpenEngine does before the settings and runs
    // CreateSettings on it.
    StatusCode Open(const Opening &o) {
        // A test may open several times. The previous settings must be released here, before the
        // instance that holds them and the texts it points to are replaced.
        if (instance_ != nullptr) kt::vrc::DestroySettings(&instance_->tSettings);
        // A whole country text replaces the small model, and the extra lines in o.country are then
        // ignored.
        cdf_ = std::make_unique<IniText>(o.countryText.empty() ? CountryText(o.dataId, o.country) : o.countryText);
        settings_ = std::make_unique<IniText>(o.settings);
        layout_ = o.layout.empty() ? nullptr : std::make_unique<IniText>(o.layout);
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a status does not allow.
        EXPECT_TRUE(cdf_->ok() && settings_->ok() && (layout_ == nullptr || layout_->ok()));
        CountryData *cd = CreateLoaded(*cdf_, o.dataId.c_str(), o.language, KT_CDF_CREATE_VERIFY);
        EXPECT_NE(cd, nullptr);
        // The verification settings of the country data, as housekeeping
        // loads them for a verification session.
        if (cd != nullptr) {
            EXPECT_EQ(kt::cdf::LoadBatchSpecials(cd, cdf_->get(), ""), KT_OK);
            // One suppression set for the suppression mode: "Suppression=SUP,1".
            EXPECT_EQ(kt::test::StoreVrcSupprSets(cd, {kt::test::VrcSupprSetWithRules("SUP", 1)}), KT_OK);
        }
        instance_ = std::make_unique<VRCInstance>();
        instance_->ptCountryData = cd;
        instance_->hIni = settings_->get();
        // With no separate layout text this stays null, and the session's text then serves the
        // layout keys as well.
        instance_->hSettingsIni = layout_ != nullptr ? layout_->get() : nullptr;
        instance_->psSection = kSection;
        instance_->psCountryCode = o.dataId.c_str();
        // A baseId that differs lets a test tell keys read by the data set's code from keys read
        // by the base data id.
        const std::string &baseId = o.baseId.empty() ? o.dataId : o.baseId;
        KTStrCpyMax(instance_->sDataId, baseId.c_str(), sizeof instance_->sDataId);
        instance_->dwEngineCountry = o.engineCountry;
        instance_->bInteractive = o.interactive ? 1 : 0;
        // CreateSettings is not run without country data; the error status makes the calling test
        // fail instead.
        return cd == nullptr ? KT_ERR_NO_MEMORY : kt::vrc::CreateSettings(instance_.get());
    }
    // Opens a batch GBR instance whose settings ini holds the lines in the
    // caller's section; the test fails when the opening does.
    const VerifySettings &Batch(const std::string &lines, const std::string &dataId = "GBR") {
        Opening o;
        o.dataId = dataId;
        o.settings = std::string("[") + kSection + "]\n" + lines;
        EXPECT_EQ(Open(o), KT_OK) << lines;
        // The reference points into the current instance, so it is dead after the next Open or
        // Batch. Tests that open again have to fetch it anew.
        return instance_->tSettings;
    }
    const VerifySettings &S() const { return instance_->tSettings; }

    // Tests that write their own settings text must use this same section name, or their keys are
    // not found in the caller's section.
    static constexpr const char *kSection = "Layout1";
    std::unique_ptr<IniText> cdf_, settings_, layout_;
    std::unique_ptr<VRCInstance> instance_;
    // Taken when the fixture is constructed, before a test can change the mask.
    uint32_t savedTracing_ = gdwTracing;
};

TEST_F(VrcSettingsTest, NoKeysGiveTheDefaults) {
    // The text holds only the section line, so each value checked below comes from CreateSettings
    // or from the zeroed record, not from a key.
    const VerifySettings &s = Batch("");
    EXPECT_EQ(s.iBatchTimeout, 5000);
    EXPECT_EQ(s.dwCleaningAction, KT_VRC_CLEAN_ALL);
    EXPECT_EQ(s.bPostcodeInPlace, 1u);
    EXPECT_EQ(s.bHandleExceptions, 1u);
    EXPECT_EQ(s.dwRuleEval, 0u);
    EXPECT_EQ(s.dwSearchLevel, 1u);
    EXPECT_EQ(s.dwRetainPremise, 3u);
    EXPECT_EQ(s.chCacheLevel, 'D');
    EXPECT_EQ(s.bCertification, 1u);
    EXPECT_EQ(s.bRetainRanges, 1u);
    EXPECT_EQ(s.bRetainPremises, 1u);
    EXPECT_EQ(s.bFormatCareOf, 1u);
    EXPECT_EQ(s.bEnhancedShunt, 1u);
    EXPECT_EQ(s.bEnhancePartSpent, 0u);
    EXPECT_EQ(s.bSpecialOrgMatching, 0u);
    EXPECT_EQ(s.dwForceConversionCount, 0u);
    EXPECT_EQ(s.ptSecInfoResources, nullptr);  // AUS only
    EXPECT_STREQ(s.sDPVLibName, "");           // USA only
    EXPECT_EQ(s.dwBereavementMonths, 0u);      // suppression only
}

TEST_F(VrcSettingsTest, LetterKeysMapTheirValues) {
    // The first letter decides, in either case: "Update" is read as U and "Last" as L, while an
    // unknown letter or an empty value gives the default. The member pointer lets one loop check
    // different fields, but only uint32_t ones, so the timeout and the cache level are checked
    // after it. The row for action S also names a suppression set, because that mode fails without
    // one.
    const struct {
        const char *lines;
        uint32_t VerifySettings::*field;
        uint32_t expected;
    } cases[] = {
        {"CleaningAction=p\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_CORRECT},
        {"CleaningAction=C\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_CORRECT},
        {"CleaningAction=X\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_ALL},
        {"CleaningAction=\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_ALL},
        {"CleaningAction=n\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_NONE},
        {"CleaningAction=Update\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_UPDATE},
        {"CleaningAction=E\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_RETAIN_INPUT},
        {"CleaningAction=D\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_DEDUPE},
        {"CleaningAction=S\nSuppression=SUP,1\n", &VerifySettings::dwCleaningAction, KT_VRC_CLEAN_SUPPRESS},
        {"RuleEval=e\n", &VerifySettings::dwRuleEval, 1},
        {"RuleEval=Last\n", &VerifySettings::dwRuleEval, 2},
        {"RuleEval=Q\n", &VerifySettings::dwRuleEval, 0},
        {"SearchLevel=Verify\n", &VerifySettings::dwSearchLevel, 0},
        {"SearchLevel=e\n", &VerifySettings::dwSearchLevel, 2},
        {"SearchLevel=Q\n", &VerifySettings::dwSearchLevel, 1},
        {"RetainPremise=N\n", &VerifySettings::dwRetainPremise, 0},
        {"RetainPremise=d\n", &VerifySettings::dwRetainPremise, 1},
        {"RetainPremise=S\n", &VerifySettings::dwRetainPremise, 2},
        {"RetainPremise=Q\n", &VerifySettings::dwRetainPremise, 3},
        // Switches that depend on the search mode.
        {"CleaningAction=D\nPartPostcodeScan=Y\n", &VerifySettings::bPartPostcodeScan, 1},
        {"CleaningAction=A\nPartPostcodeScan=Y\n", &VerifySettings::bPartPostcodeScan, 0},
        {"CleaningAction=D\n", &VerifySettings::bSpecialOrgMatching, 1},
        {"CleaningAction=D\nSpecialOrgMatching=N\n", &VerifySettings::bSpecialOrgMatching, 0},
        {"BatchTimeout=0x10\nPostcodeInPlace=No\n", &VerifySettings::bPostcodeInPlace, 0},
        {"HandleExceptions=Off\n", &VerifySettings::bHandleExceptions, 0},
        {"HandleExceptions=On\n", &VerifySettings::bHandleExceptions, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Batch(c.lines).*c.field, c.expected) << c.lines;
    }
    // The number may be written in hexadecimal: 0x10 is 16.
    EXPECT_EQ(Batch("BatchTimeout=0x10\n").iBatchTimeout, 16);
    // A value that is not a number gives 0, not the default of 5000 that a missing key gives.
    EXPECT_EQ(Batch("BatchTimeout=abc\n").iBatchTimeout, 0);
    EXPECT_EQ(Batch("CacheLevel=r\n").chCacheLevel, 'r');  // not upper-cased
    EXPECT_EQ(Batch("CacheLevel=\n").chCacheLevel, 'D');
}

TEST_F(VrcSettingsTest, DataIdKeysWinOverPlainKeysAndPrefixedKeysNeedTheDataId) {
    const VerifySettings &s =
        Batch("SearchLevel=E\nUSASearchLevel=V\nGenericInfo=N\nAbbreviateCity=Y\nUSAAbbreviateCity=N\n", "USA");
    // The plain key's E would give 2; the V behind the data id gives 0 and wins.
    EXPECT_EQ(s.dwSearchLevel, 0u);
    EXPECT_EQ(s.bGenericInfo, 1u);     // the plain key is ignored
    EXPECT_EQ(s.bAbbreviateCity, 0u);  // only the prefixed key counts
    EXPECT_EQ(Batch("USAGenericInfo=N\n", "USA").bGenericInfo, 0u);
    // A plain key is read when the prefixed one is missing (lookup both),
    // also from section KTDefault.
    Opening o;
    // Layout1 has neither SearchLevel nor FormatCareOf, so both come from KTDefault, one as a
    // plain key and one behind the data id.
    o.settings = "[Layout1]\nEnhancePartSpent=Y\n[KTDefault]\nSearchLevel=E\nGBRFormatCareOf=N\n";
    ASSERT_EQ(Open(o), KT_OK);
    EXPECT_EQ(S().dwSearchLevel, 2u);
    EXPECT_EQ(S().bFormatCareOf, 0u);
    EXPECT_EQ(S().bEnhancePartSpent, 1u);
    // Both environments are left in mode 0 with the data id as key prefix.
    EXPECT_EQ(settings_->get()->dwMode, 0u);
    EXPECT_STREQ(settings_->get()->sKeyPrefix, "GBR");
}

TEST_F(VrcSettingsTest, InteractiveVerificationReadsItsOwnKeys) {
    // The first row sets three batch keys that must have no effect: the action stays at retaining
    // the input, the timeout is 0 and not 7, and the search level is 1 although V would give 0.
    const struct {
        const char *lines;
        uint32_t cleaningAction;
    } cases[] = {
        {"CleaningAction=N\nBatchTimeout=7\nSearchLevel=V\n", KT_VRC_CLEAN_RETAIN_INPUT},
        {"VerifyInputRetain=N\n", KT_VRC_CLEAN_ALL},
        {"VerifyInputRetain=Y\n", KT_VRC_CLEAN_RETAIN_INPUT},
    };
    for (const auto &c : cases) {
        Opening o;
        o.interactive = true;
        o.settings = std::string("[Layout1]\n") + c.lines;
        ASSERT_EQ(Open(o), KT_OK) << c.lines;
        EXPECT_EQ(S().dwCleaningAction, c.cleaningAction) << c.lines;
        EXPECT_EQ(S().iBatchTimeout, 0) << c.lines;
        // The batch default for this switch is 1, so the 0 shows that interactive verification has
        // a value of its own.
        EXPECT_EQ(S().bPostcodeInPlace, 0u) << c.lines;
        EXPECT_EQ(S().dwSearchLevel, 1u) << c.lines;
    }
}

TEST_F(VrcSettingsTest, SeparateLayoutIniServesLayoutKeysAndSettingsIniItsDefaultSection) {
    Opening o;
    o.layout = "[Layout1]\nCleaningAction=P\nHandleExceptions=Y\n";
    // CleaningAction must come from the layout text, where P means correct, and not from the N
    // here. HandleExceptions is Y in both Layout1 sections and N only in this KTDefault section,
    // so a result of 0 can come from nowhere else.
    o.settings = "[Layout1]\nCleaningAction=N\nHandleExceptions=Y\n[KTDefault]\nHandleExceptions=N\n";
    ASSERT_EQ(Open(o), KT_OK);
    EXPECT_EQ(S().dwCleaningAction, KT_VRC_CLEAN_CORRECT);
    EXPECT_EQ(S().bHandleExceptions, 0u);
    // The layout text is an environment of its own, so its mode and key prefix have to be left in
    // order too.
    EXPECT_EQ(layout_->get()->dwMode, 0u);
    EXPECT_STREQ(layout_->get()->sKeyPrefix, "GBR");
}

TEST_F(VrcSettingsTest, BatchTraceSetsTheTraceMask) {
    // A start value other than 0 shows the difference between a mask left alone and one that is
    // cleared.
    gdwTracing = 0x40;
    Batch("");
    EXPECT_EQ(gdwTracing, 0x40u);
    Batch("BatchTrace=0x5\n");
    // The key replaces the mask. Combining it with the earlier 0x40 would have given 0x45.
    EXPECT_EQ(gdwTracing, 0x5u);
}

TEST_F(VrcSettingsTest, CertificationIsReadOnlyWhenTheDataAllowsNonCertifiedMode) {
    // Without NonCertifiedMode in the country data, Certification=N is ignored and the value stays
    // 1. With it, a missing key gives 1 for batch GBR but 0 for interactive USA. The last row is 1
    // because the plain key does not count in interactive verification.
    const struct {
        const char *dataId;
        const char *country;
        bool interactive;
        const char *lines;
        uint32_t certification;
    } cases[] = {
        {"GBR", "", false, "Certification=N\n", 1},
        {"GBR", "NonCertifiedMode=Y\n", false, "Certification=N\n", 0},
        {"GBR", "NonCertifiedMode=Y\n", false, "", 1},
        {"USA", "NonCertifiedMode=Y\n", true, "", 0},
        // Interactive: only the key behind the data id.
        {"USA", "NonCertifiedMode=Y\n", true, "Certification=Y\n", 0},
        {"USA", "NonCertifiedMode=Y\n", true, "USACertification=Y\n", 1},
        {"GBR", "NonCertifiedMode=Y\n", true, "Certification=N\n", 1},
    };
    for (const auto &c : cases) {
        Opening o;
        o.dataId = c.dataId;
        o.country = c.country;
        o.interactive = c.interactive;
        o.settings = std::string("[Layout1]\n") + c.lines;
        ASSERT_EQ(Open(o), KT_OK) << c.dataId << " " << c.lines;
        EXPECT_EQ(S().bCertification, c.certification) << c.dataId << " " << c.country << c.lines;
        // The country's permission is recorded whether or not certification ends up switched off;
        // each row with a country text has the key that grants it.
        EXPECT_EQ(S().dwNonCertifiedMode != 0, c.country[0] != '\0');
    }
}

TEST_F(VrcSettingsTest, SuppressionModeSearchesTheSetItsKeyNames) {
    // Open stores a set named SUP with one rule in the country data, and the key refers to that
    // set by name.
    EXPECT_EQ(Batch("CleaningAction=S\nSuppression=SUP,1\n").qwSearchedSetCount, 1u);
    EXPECT_EQ(S().qwSuppressionSetCount, 1u);
    // Outside suppression mode the key is not read.
    EXPECT_EQ(Batch("Suppression=SUP,1\n").qwSuppressionSetCount, 0u);
    EXPECT_EQ(S().qwSearchedSetCount, 0u);
    // In it, a missing or bad key ends CreateSettings.
    for (const char *lines : {"CleaningAction=S\n", "CleaningAction=S\nSuppression=NONE,1\n"}) {
        // Batch expects KT_OK, so these two failing openings call Open directly. The first has no
        // Suppression key; the second names a set the country data does not hold.
        Opening o;
        o.settings = std::string("[") + kSection + "]\n" + lines;
        EXPECT_EQ(Open(o), KT_ERR_VRC_SETTING_INVALID) << lines;
    }
}

TEST_F(VrcSettingsTest, SuppressionReadsMailingDateAndBereavementPeriod) {
    CalendarDate today{};
    ASSERT_EQ(KTDateTodayEx(&today), KT_OK);
    // A mailing date counts only when complete: "3/4" without a year falls back to today, just as
    // "x" does. The period is a unit letter in either case followed by a number. A missing key
    // gives 2 months, but the unknown letter in W5 gives zeros and not that default.
    const struct {
        const char *lines;
        CalendarDate date;
        uint32_t days, months, years;
    } cases[] = {
        {"BereavementPeriod=Y1\nMailingDate=3/4/2025\n", {3, 4, 2025}, 0, 0, 1},
        {"BereavementPeriod=W5\nMailingDate=3/4\n", today, 0, 0, 0},
        {"", today, 0, 2, 0},
        {"BereavementPeriod=d10\nMailingDate=x\n", today, 10, 0, 0},
        {"BereavementPeriod=M6\n", today, 0, 6, 0},
    };
    for (const auto &c : cases) {
        // The common lines switch suppression on, without which neither key would be read.
        const VerifySettings &s = Batch(std::string("CleaningAction=S\nSuppression=SUP,1\n") + c.lines);
        EXPECT_EQ(s.tMailingDate.dwDay, c.date.dwDay) << c.lines;
        EXPECT_EQ(s.tMailingDate.dwMonth, c.date.dwMonth) << c.lines;
        EXPECT_EQ(s.tMailingDate.dwYear, c.date.dwYear) << c.lines;
        EXPECT_EQ(s.dwBereavementDays, c.days) << c.lines;
        EXPECT_EQ(s.dwBereavementMonths, c.months) << c.lines;
        EXPECT_EQ(s.dwBereavementYears, c.years) << c.lines;
    }
    // Outside suppression neither is read.
    const VerifySettings &s = Batch("BereavementPeriod=Y1\nMailingDate=3/4/2025\n");
    EXPECT_EQ(s.dwBereavementYears, 0u);
    // The record's zero remains; not even today's date is filled in outside suppression.
    EXPECT_EQ(s.tMailingDate.dwYear, 0u);
}

// The entries as "source>target".
std::vector<std::string> Conversions(const VerifySettings &s) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < s.dwForceConversionCount; ++i) {
        // An entry is one block holding two NUL-terminated texts, the source word and then its
        // target. For "RD" and "ROAD" the target starts at offset 2 + 1 = 3.
        const char *source = s.ppsForceConversion[i];
        out.push_back(std::string(source) + ">" + (source + std::strlen(source) + 1));
    }
    return out;
}

TEST_F(VrcSettingsTest, ForceConversionStoresOneEntryPerSourceWord) {
    using Strings = std::vector<std::string>;
    // The first word of a group is the target and each further word gives one entry, so ROAD alone
    // gives none. An empty "+" line ends the list, which drops AVENUE, but an empty value on the
    // key's own line does not. A key behind the data id replaces the plain one and is not merged
    // with it.
    const struct {
        const char *lines;
        Strings entries;
    } cases[] = {
        {"ForceConversion=ROAD,RD,RDE\n", {"RD>ROAD", "RDE>ROAD"}},
        {"ForceConversion=ROAD\n", {}},
        {"ForceConversion=ROAD,RD\n+STREET,ST\n+\n+AVENUE,AV\n", {"RD>ROAD", "ST>STREET"}},
        {"ForceConversion=\n+STREET,ST\n", {"ST>STREET"}},
        {"GBRForceConversion=CLOSE,CL\nForceConversion=ROAD,RD\n", {"CL>CLOSE"}},
    };
    for (const auto &c : cases) EXPECT_EQ(Conversions(Batch(c.lines)), c.entries) << c.lines;
}

TEST_F(VrcSettingsTest, PremiseRetentionSizesCapturesAndSubTokens) {
    Opening o;
    o.country =
        "PremiseRetentionCount=3\n"
        "PremiseRetention1=PAT:<N><A>\n+OUT:x\n"
        "PremiseRetention2=PAT:<<N>>\n+SPL:x\n+CAP:1,2\n"
        "PremiseRetention3=PAT:N>\n+OUT:x\n";
    o.settings = "[Layout1]\n";
    ASSERT_EQ(Open(o), KT_OK);
    const VerifySettings &s = S();
    ASSERT_EQ(s.qwPremiseRetentionCount, 3u);
    // The pattern is kept with its angle brackets; only the "PAT:" tag is removed.
    EXPECT_STREQ(s.ptPremiseRetention[1].sPattern, "<<N>>");
    EXPECT_STREQ(s.ptPremiseRetention[1].sCaptureList, "1,2");
    EXPECT_EQ(s.ptPremiseRetention[1].bSplit, 1u);
    const PremiseRetentionState &state = s.tRetentionState;
    // The buffers are shared by the rules and sized for the rule that needs the most. The first
    // two patterns open two groups each, and the result is 2 and not their sum of 4.
    EXPECT_EQ(state.dwCaptureCount, 2u);
    EXPECT_EQ(state.dwCaptureSize, 96u);
    // This and the check of the sub-token texts are ASSERTs because the test writes through both
    // arrays below.
    ASSERT_NE(state.ppsCaptures, nullptr);
    EXPECT_EQ(state.dwSubTokenCapacity, 4u);
    EXPECT_EQ(state.dwSubTokenSize, 96u);
    ASSERT_NE(state.ppsSubTokenTexts, nullptr);
    EXPECT_NE(state.ptSubTokenElements, nullptr);
    EXPECT_NE(state.pdwSubTokenKinds, nullptr);
    // Every buffer holds its full size.
    state.ppsSubTokenTexts[3][95] = 'x';
    state.ppsCaptures[1][95] = 'x';

    // Without a split rule no sub-token buffers.
    o.country = "PremiseRetentionCount=1\nPremiseRetention1=PAT:<N>\n+OUT:x\n";
    // This opening releases the previous settings, so the references s and state are no longer
    // valid and the checks below go through S() again.
    ASSERT_EQ(Open(o), KT_OK);
    EXPECT_EQ(S().tRetentionState.dwCaptureCount, 1u);
    EXPECT_EQ(S().tRetentionState.dwSubTokenCapacity, 0u);
    EXPECT_EQ(S().tRetentionState.ppsSubTokenTexts, nullptr);
}

TEST_F(VrcSettingsTest, PremisePatternsAreCopiedAsTextsOf96Bytes) {
    // A text holds 95 characters and its NUL in 96 bytes, so the last 55 of these 150 are cut off.
    const std::string longPattern(150, 'N');
    Opening o;
    o.country = "PremisePatterns=N*A\n+" + longPattern + "\n";
    o.settings = "[Layout1]\n";
    ASSERT_EQ(Open(o), KT_OK);
    ASSERT_EQ(S().dwPremisePatternCount, 2u);
    EXPECT_STREQ(S().ppsPremisePatterns[0], "N*A");
    EXPECT_EQ(std::string(S().ppsPremisePatterns[1]), longPattern.substr(0, 95));
}

// The texts of a list, in order.
std::vector<std::string> ListTexts(HLIST list) {
    std::vector<std::string> out;
    // Starting from 0 gives an empty result if the call does not set the count.
    uint64_t count = 0;
    KTListEntries(list, &count);
    for (uint64_t i = 0; i < count; ++i) {
        // A cleared buffer for each entry keeps the end of a longer, earlier text from showing up
        // in a shorter one.
        char text[256] = {};
        KTListGet(list, i, text);
        out.emplace_back(text);
    }
    return out;
}

TEST_F(VrcSettingsTest, AustraliaBuildsSecondaryInfoListsAndSeparators) {
    using Strings = std::vector<std::string>;
    Opening o;
    o.dataId = "AUS";
    // Only the first and fourth definitions are usable. X is not accepted as a first field, the
    // third has a blank word, and "FN" is not split into two fields. In the usable ones spaces
    // around a word are trimmed, the empty field between two commas is skipped, and the lower-case
    // o is stored as O.
    o.country = "SecondaryInfo=F,N,LEVEL, LVL ,,L\n+X,N,FOO\n+l,s, \n+L,o, GROUND FLOOR ,GF\n+FN,LOT\n";
    o.settings = "[Layout1]\nCleaningAction=C\n";
    ASSERT_EQ(Open(o), KT_OK);
    const SecInfoResources *r = S().ptSecInfoResources;
    ASSERT_NE(r, nullptr);
    // All five definitions are counted, including the three that add nothing to the lists.
    EXPECT_EQ(r->qwDefinitionCount, 5u);
    // An entry joins the two letters and the first word: F, N and LEVEL become "FNLEVEL".
    EXPECT_EQ(ListTexts(r->tLists.hFullList), (Strings{"FNLEVEL", "LOGROUND FLOOR"}));
    // Sorted by word.
    EXPECT_EQ(ListTexts(r->tLists.hCompleteList), (Strings{"1  GF", "1  GROUND FLOOR", "0  L", "0  LEVEL", "0  LVL"}));
    EXPECT_EQ(r->bFormatSecondaryInfo, 1u);
    EXPECT_EQ(r->bSecondaryInfoOff, 0u);
    EXPECT_STREQ(S().sFlatUnitItems, "/");
    EXPECT_STREQ(S().sInputElementSeperators, ";_");

    // The two flags are not opposites: with action E and no key both are 0. Turning formatting off
    // by the key under action C sets the off flag, while Y under action E turns formatting on.
    const struct {
        const char *lines;
        uint32_t format, off;
    } cases[] = {
        {"CleaningAction=E\n", 0, 0},
        {"CleaningAction=C\nFormatSecondaryInfo=N\n", 0, 1},
        {"CleaningAction=E\nFormatSecondaryInfo=Y\n", 1, 0},
        {"CleaningAction=A\nFormatSecondaryInfo=N\n", 1, 0},  // not read: certified, mode 3
    };
    // Only the settings text changes between the rows; the country definitions set above stay in
    // o.
    for (const auto &c : cases) {
        o.settings = std::string("[Layout1]\n") + c.lines;
        ASSERT_EQ(Open(o), KT_OK) << c.lines;
        EXPECT_EQ(S().ptSecInfoResources->bFormatSecondaryInfo, c.format) << c.lines;
        EXPECT_EQ(S().ptSecInfoResources->bSecondaryInfoOff, c.off) << c.lines;
    }
}

TEST_F(VrcSettingsTest, CountrySwitchesBelongToTheirCountries) {
    // Several switches have a second row with the same key under another country, where it must
    // have no effect. For SGP, FormatSecondaryInfo=N also turns RetainPremises off. The SGF row
    // shows that an explicit RetainPremises=Y prevails, and the GBR row that the link does not
    // exist there.
    const struct {
        const char *dataId;
        const char *lines;
        uint32_t VerifySettings::*field;
        uint32_t expected;
    } cases[] = {
        {"FRX", "", &VerifySettings::bDowngradeBlankLine1, 1},
        {"GBR", "DowngradeBlankLine1=Y\n", &VerifySettings::bDowngradeBlankLine1, 0},
        {"AUS", "AMASTest=Y\n", &VerifySettings::bAMASTest, 1},
        {"GBR", "AMASTest=Y\n", &VerifySettings::bAMASTest, 0},
        {"AUS", "DIDMatchesFull=Y\n", &VerifySettings::bDIDMatchesFull, 1},
        {"AUS", "RetainBorderingLocality=Y\n", &VerifySettings::bRetainBorderingLocality, 1},
        {"SGP", "FormatSecondaryInfo=N\n", &VerifySettings::bRetainPremises, 0},
        {"SGF", "FormatSecondaryInfo=N\nRetainPremises=Y\n", &VerifySettings::bRetainPremises, 1},
        {"GBR", "FormatSecondaryInfo=N\n", &VerifySettings::bRetainPremises, 1},
        {"GBR", "RetainRanges=N\n", &VerifySettings::bRetainRanges, 0},
        {"USA", "", &VerifySettings::bDPVCheck, 1},
        {"USA", "CASSTest=Y\n", &VerifySettings::bCASSTest, 1},
        {"GBR", "CASSTest=Y\n", &VerifySettings::bCASSTest, 0},
        {"USA", "DPV=Y\n", &VerifySettings::bDPV, 1},
        {"USA", "CompatibilityFormatting=Y\n", &VerifySettings::bCompatibilityFormatting, 1},
    };
    for (const auto &c : cases) {
        // The field is read in the same expression as the opening, before the next row replaces
        // the instance.
        EXPECT_EQ(Batch(c.lines, c.dataId).*c.field, c.expected) << c.dataId << " " << c.lines;
    }
    // No DPVLibName key is given here, so this is the name the USA gets by default.
    EXPECT_STREQ(Batch("", "USA").sDPVLibName, "dpv7.dll");
    // Names for the engine are kept as texts of at most 255 characters.
    const std::string longName(300, 'a');
    const VerifySettings &s = Batch("DPVLibName=" + longName + "\nUSAStandardizedOutputFile=" + longName + "\n", "USA");
    EXPECT_EQ(std::string(s.sDPVLibName), longName.substr(0, 255));
    EXPECT_EQ(std::string(s.sStandardizedOutputFile), longName.substr(0, 255));
}

TEST_F(VrcSettingsTest, UsaDpvWithCompatibilityFormattingFailsAfterTheRemainingUsaKeys) {
    Opening o;
    o.dataId = "USA";
    // The text holds keys read before the conflict is reported and keys read after it, so the
    // record shows how far CreateSettings got.
    o.settings =
        "[Layout1]\nCompatibilityFormatting=Y\nDPV=Y\nLLK=Y\nCASSTest=Y\nDPVCheck=N\nDPVLibName=lib\n"
        "USAGenericInfo=N\nUSAStandardizedOutputFile=out\nFormatCareOf=N\n";
    // The status is an error, but the record keeps what was read so far and still has to be
    // released, which the next Open or TearDown does.
    EXPECT_EQ(Open(o), KT_ERR_VRC_DPV_COMPATIBILITY);
    EXPECT_EQ(S().bLLK, 1u);
    EXPECT_EQ(S().bCASSTest, 1u);
    EXPECT_EQ(S().bDPVCheck, 0u);
    EXPECT_STREQ(S().sDPVLibName, "lib");
    // Later steps did not run.
    EXPECT_EQ(S().bFormatCareOf, 0u);
    EXPECT_EQ(S().bGenericInfo, 0u);
    // The key gives "out", so an empty text shows that the step reading it was not reached.
    EXPECT_STREQ(S().sStandardizedOutputFile, "");
    EXPECT_NE(kt::test::NewestErrorTexts().find("DPV and Tessary Compatibility Formatting cannot both be enabled"),
              std::string::npos);
    // The environment is not left in the lookup-both mode.
    EXPECT_EQ(settings_->get()->dwMode, 0u);

    // Interactive: compatibility formatting follows the search mode.
    o.interactive = true;
    // VerifyInputRetain=N selects cleaning of everything, and that turns compatibility formatting
    // on in spite of its N key. DPV stays 0 in spite of Y, so the two cannot conflict here.
    o.settings = "[Layout1]\nCompatibilityFormatting=N\nDPV=Y\nVerifyInputRetain=N\n";
    ASSERT_EQ(Open(o), KT_OK);
    EXPECT_EQ(S().bCompatibilityFormatting, 1u);
    EXPECT_EQ(S().bDPV, 0u);
    // Without VerifyInputRetain the input is retained, so formatting is 0 even though its key says
    // Y.
    o.settings = "[Layout1]\nCompatibilityFormatting=Y\n";
    ASSERT_EQ(Open(o), KT_OK);
    EXPECT_EQ(S().bCompatibilityFormatting, 0u);
}

TEST_F(VrcSettingsTest, ItemNameCheckRunsForBatchCleaningWithoutDataLanguage) {
    Opening o;
    o.settings = "[Layout1]\n";
    // With no data language the item names are checked. The two openings that succeed each change
    // one condition from this failing one: first interactive verification, then a data language in
    // batch.
    o.language = nullptr;
    EXPECT_EQ(Open(o), KT_ERR_VRC_COUNTRY_NOT_SUPPORTED);  // the small model has none of the names
    o.interactive = true;
    EXPECT_EQ(Open(o), KT_OK);
    o.interactive = false;
    o.language = "ENG";
    EXPECT_EQ(Open(o), KT_OK);
}

// The data set's own code (here a names data set of GBR) selects the
// item-name rows and prefixes the keys, not the base data id.
TEST_F(VrcSettingsTest, TheDataSetCodeServesTheItemCheckAndTheKeyPrefix) {
    Opening o;
    o.dataId = "GBN";
    o.baseId = "GBR";
    o.engineCountry = KT_ENGINE_COUNTRY_GBR;
    // Without this the item-name check would not run, and the second opening below could not fail.
    o.language = nullptr;
    o.countryText = kt::test::VrcItemCountryText("GBN", kt::test::VrcItemModelKeys("GBN"));
    // The GBN key's V gives search level 0, where the GBR key's E would give 2. The GBR key for
    // RetainRanges is not read at all, so that switch keeps its default of 1.
    o.settings = "[Layout1]\nGBRSearchLevel=E\nGBNSearchLevel=V\nGBRRetainRanges=N\n";
    ASSERT_EQ(Open(o), KT_OK);
    EXPECT_EQ(S().dwSearchLevel, 0u);
    EXPECT_EQ(S().bRetainRanges, 1u);
    EXPECT_STREQ(settings_->get()->sKeyPrefix, "GBN");
    // The address model of GBR lacks the person names a GBN data set needs.
    o.countryText = kt::test::VrcItemCountryText("GBN", kt::test::VrcItemModelKeys("GBR"));
    EXPECT_EQ(Open(o), KT_ERR_VRC_COUNTRY_NOT_SUPPORTED);
}

TEST_F(VrcSettingsTest, DestroySettingsIsSafeTwiceAndOnAZeroedRecord) {
    // AUS together with ForceConversion gives the record both the secondary information and the
    // conversion array to release.
    Batch("ForceConversion=ROAD,RD\n", "AUS");
    kt::vrc::DestroySettings(&instance_->tSettings);
    // The release clears pointers and counts as well as freeing the blocks. The second call below,
    // and the one in TearDown, depend on that to avoid freeing the same block twice.
    EXPECT_EQ(S().ptSecInfoResources, nullptr);
    EXPECT_EQ(S().ppsForceConversion, nullptr);
    EXPECT_EQ(S().dwForceConversionCount, 0u);
    kt::vrc::DestroySettings(&instance_->tSettings);
    // This record never went through CreateSettings, so the release must cope with null pointers
    // and zero counts throughout.
    VerifySettings zeroed{};
    kt::vrc::DestroySettings(&zeroed);
}

TEST_F(VrcSettingsTest, StringArraysHoldZeroedTextsOrNothing) {
    char **array = nullptr;
    // A count of 0 is a success that allocates no array, so a caller has to go by the count and
    // not expect a pointer.
    EXPECT_EQ(kt::vrc::AllocStringArray(&array, 0, 96, "none"), KT_OK);
    EXPECT_EQ(array, nullptr);
    ASSERT_EQ(kt::vrc::AllocStringArray(&array, 3, 96, "three"), KT_OK);
    // The explicit length compares all 96 bytes; a comparison as C strings would stop at the first
    // NUL and prove only that the text is empty.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(array[i], 96), std::string(96, '\0'));
    kt::vrc::FreeStringArray(array, 3);
    // A null array is accepted even with a count other than 0, so a record whose array was never
    // built can be released.
    kt::vrc::FreeStringArray(nullptr, 5);
}

}  // namespace vrc_settings_test
