// The postcode settings of a country as a host gets them: an instance
// opened through KTTOKAccess over a small country data with postcode
// formats and look-alike substitutions (PostcodeSettingsCountry: the
// second format is certified only and merged), and tokeniser keys prefixed
// with the country's code; the first tokenise builds the settings. Then
// the four-character rule of FRX instances, the search of a format over a
// text and the choice of the best format.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "countrydata/settings/cdf_batch_specials.h"
#include "kt_engine_countries.h"
#include "kt_status_countrydata.h"
#include "kt_status_tokeniser.h"
#include "support/log_capture.h"
#include "support/fuzz/postcode_settings_fuzz_driver.h"
#include "tests/tokeniser/tok_core_fixture.h"
#include "tokeniser/postcode/tok_postcode_search.h"

namespace kt::test {
namespace {

// Fixture for the settings, rule and choice tests. A test first calls Build, which fills
// instance_; only then may it call Setting, because instance_ is null until Build has run. The
// tests then read the instance's fields directly instead of asking through a request code.
class TokPostcodeSettings : public TokHostTest {
protected:
    // Runs the base set-up first and then points cd_ at the postcode country, so every instance
    // opened by Build uses that one. A failed ASSERT here is fatal, and gtest then skips the test
    // body, so no test runs over half-loaded country data.
    void SetUp() override {
        TokHostTest::SetUp();
        pcsCountry_ = std::make_unique<IniText>(PostcodeSettingsCountry());
        ASSERT_TRUE(pcsCountry_->ok());
        cd_ = CreateLoaded(*pcsCountry_, "TST", nullptr, KT_CDF_CREATE_VERIFY);
        ASSERT_NE(cd_, nullptr);
        ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd_, pcsCountry_->get(), ""), KT_OK);
    }
    // Takes things down in the reverse order of their making: instances, then the country text,
    // then what the base fixture holds.
    void TearDown() override {
        // Walks a copy of handles_, so the loop stays valid even if closing a handle changes the
        // member list.
        for (void *handle : std::vector<void *>(handles_)) Close(handle);
        pcsCountry_.reset();
        TokHostTest::TearDown();
    }

    // Opens an instance over the settings text and tokenises once, which
    // builds the country's settings; the status of the tokenise.
    StatusCode Build(const char *settingsText, uint32_t engineCountry = KT_ENGINE_COUNTRY_GBR) {
        // The text is kept in a member rather than a local because the instance goes on using it
        // after this method has returned, when a later tokenise builds the settings again.
        settings_ = std::make_unique<IniText>(settingsText);
        EXPECT_TRUE(settings_->ok());
        void *handle = nullptr;
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function that returns a status.
        EXPECT_EQ(Open(&handle, engineCountry), KT_OK);
        instance_ = static_cast<TokeniserInstance *>(handle);
        return Tokenise(handle, "1 HIGH STREET");
    }
    const PostcodeSetting &Setting(uint32_t engineCountry = KT_ENGINE_COUNTRY_GBR) const {
        // Settings are held per engine country, indexed by its number. A test that builds for
        // another country than GBR must pass the same country here, or it looks at an entry its
        // Build did not fill.
        return instance_->atSettings[engineCountry];
    }

    std::unique_ptr<IniText> pcsCountry_;
    TokeniserInstance *instance_ = nullptr;
};

// A format as one line: pattern, full, output, SUB, MIS, LOC, elements,
// certified, nonCertified, merged.
std::string PcsFormatText(const PostcodeFormat &f) {
    // SUB, MIS and LOC are written without separators, as are the three flags at the end, so "112"
    // reads as SUB 1, MIS 1, LOC 2. This stays unambiguous only while each number has a single
    // digit, which new cases should respect.
    std::string out = std::string(f.sPattern) + "|" + std::to_string(f.dwFull) + "|" + f.sOutput + "|" +
                      std::to_string(f.dwMaxSubstitutions) + std::to_string(f.dwMaxMistakes) +
                      std::to_string(f.dwMarkerLength) + "|";
    // The second bound caps the walk at the thirty-two elements a format is expected to keep, so a
    // wrong count shows up as a wrong line instead of an endless one.
    for (uint32_t n = 0; n < f.dwElementCount && n < 32; ++n) {
        const OLT &e = f.atElements[n];
        // Elements appear with their stored numbers, where level and item count from zero: a key's
        // C11 reads 4.0.0, C21 reads 4.1.0 and L11 reads 6.0.0.
        out += (n ? " " : "") + std::to_string(e.wObjectCode) + "." + std::to_string(e.wLevel) + "." +
               std::to_string(e.wTag);
    }
    return out + "|" + std::to_string(f.dwCertified) + std::to_string(f.dwNonCertified) + std::to_string(f.dwMerged);
}

// Gives one line per format in list order. A null list and a list whose count can't be read both
// give an empty vector, which is why the failure cases also check the handle itself for null.
std::vector<std::string> PcsFormats(const PostcodeSetting &s) {
    std::vector<std::string> out;
    uint64_t count = 0;
    if (s.hFormats == nullptr || KTListEntries(s.hFormats, &count) != KT_OK) return out;
    for (uint64_t n = 0; n < count; ++n) {
        // Zeroed anew for each entry, so a failed read can't show the previous format's fields
        // again; the failure is reported and the walk goes on.
        PostcodeFormat f{};
        EXPECT_EQ(KTListGet(s.hFormats, n, &f), KT_OK);
        out.push_back(PcsFormatText(f));
    }
    return out;
}

// Writes each pair as kind, found character and replacement, blank-separated in list order. An
// alpha entry "5,S" gives "05S", a numeric entry "S,5" gives "1S5".
std::string PcsSubstitutions(const PostcodeSetting &s) {
    std::string out;
    uint64_t count = 0;
    if (s.hSubstitutions == nullptr || KTListEntries(s.hSubstitutions, &count) != KT_OK) return out;
    for (uint64_t n = 0; n < count; ++n) {
        PostcodeSubstitution sub{};
        EXPECT_EQ(KTListGet(s.hSubstitutions, n, &sub), KT_OK);
        out += (n ? " " : "") + std::to_string(sub.dwKind) + sub.chFound + sub.chReplacement;
    }
    return out;
}

// The first country format: full, output {1}, SUB 1, MIS 1, LOC 2, the single element C11, used in
// both modes and not merged.
const std::string kPcsCountryFormat1 = "aa?nn|1|{1}|112|4.0.0|110";
// The second country format: partial, with an empty output (the two adjoining bars), no allowances
// and two elements. The final 101 is certified on, non-certified off, merged on.
const std::string kPcsCountryFormat2 = "nnnnn|0||000|4.0.0 4.1.0|101";

// ---- Where the keys are read ------------------------------------------------

struct PcsLookupCase {
    // Becomes the suffix of the test's name through the lambda at the instantiation, so it must be
    // unique within its suite and hold only characters gtest accepts in names. The same goes for
    // the name field of the other case structs.
    const char *name;
    const char *settings;
    const char *spacing;
};

// Each parameterised suite has its own class, since gtest ties the test bodies and their
// instantiated values to the class name.
class TokPostcodeSettingsLookup : public TokPostcodeSettings,
                                  public ::testing::WithParamInterface<PcsLookupCase> {};

// Looks the value up in the built settings, so it covers both the order of the sections and the
// default. A "." is expected wherever no key with the country's prefix exists.
TEST_P(TokPostcodeSettingsLookup, SpacingKeyIsPrefixedWithTheCountry) {
    const PcsLookupCase &c = GetParam();
    ASSERT_EQ(Build(c.settings), KT_OK);
    EXPECT_STREQ(Setting().sSpacing, c.spacing);
    // Shows that the build ran to its end, so a spacing of "." is a real default and not a field
    // left over from an unfinished build.
    EXPECT_EQ(Setting().dwMade, 1u);
    // The environment is the host's: no prefix stays behind.
    EXPECT_STREQ(settings_->get()->sKeyPrefix, "");
}

// The settings section wins over [KTDefault], which is used only when the section lacks the key.
// In CutToFifteen the value has 19 characters; the 15 kept are "-/_" and the twelve from 0 to b.
INSTANTIATE_TEST_SUITE_P(
    Keys, TokPostcodeSettingsLookup,
    ::testing::Values(
        PcsLookupCase{"InSection", "[Settings]\nGBRPostcodeSpacing=-\n[KTDefault]\nGBRPostcodeSpacing=/\n", "-"},
        PcsLookupCase{"InDefaultSection", "[Settings]\nX=1\n[KTDefault]\nGBRPostcodeSpacing=/\n", "/"},
        PcsLookupCase{"PlainKeyIgnored", "[Settings]\nPostcodeSpacing=-\n[KTDefault]\nPostcodeSpacing=/\n", "."},
        PcsLookupCase{"OtherCountryIgnored", "[Settings]\nUSAPostcodeSpacing=-\n", "."},
        PcsLookupCase{"CutToFifteen", "[Settings]\nGBRPostcodeSpacing=-/_0123456789abcdef\n", "-/_0123456789ab"}),
    [](const ::testing::TestParamInfo<PcsLookupCase> &info) { return std::string(info.param.name); });

// ---- Substitutions ------------------------------------------------------------

struct PcsSubstitutionCase {
    const char *name;
    const char *settings;
    // The found characters of the alpha pairs, in list order and without their replacements; those
    // show only in the list field.
    const char *alpha;
    const char *numeric;
    const char *list;
};

class TokPostcodeSettingsSubs : public TokPostcodeSettings,
                                public ::testing::WithParamInterface<PcsSubstitutionCase> {};

// The same pairs are checked in two forms, the character sets and the full list, which must agree.
// The two kinds are independent: an alpha key replaces the country's alpha pairs and leaves the
// numeric pair O to 0 in place, and the other way round.
TEST_P(TokPostcodeSettingsSubs, KeyOrCountryData) {
    const PcsSubstitutionCase &c = GetParam();
    ASSERT_EQ(Build(c.settings), KT_OK);
    EXPECT_STREQ(Setting().sAlphaSubstitutes, c.alpha);
    EXPECT_STREQ(Setting().sNumericSubstitutes, c.numeric);
    EXPECT_EQ(PcsSubstitutions(Setting()), c.list);
}

// In EntryWithoutCommaIgnored the first three entries each lack something: "5S" the comma, ",B"
// the found character, "8," the replacement. Only "8,B" survives, giving the set "8" and the pair
// "08B". In the first-character case "SX,5Y" is read as S to 5.
INSTANTIATE_TEST_SUITE_P(
    Subs, TokPostcodeSettingsSubs,
    ::testing::Values(
        PcsSubstitutionCase{"CountryData", "[Settings]\n", "01", "O", "00O 01I 1O0"},
        // A present key with an empty first line gives none, continuation lines too.
        PcsSubstitutionCase{"EmptyKeyGivesNone", "[Settings]\nGBRPostcodeAlphaSubs=\n+5,S\n", "", "O", "1O0"},
        PcsSubstitutionCase{"KeyReplacesCountryData", "[Settings]\nGBRPostcodeAlphaSubs=5,S\n+8,B\n", "58", "O",
                            "05S 08B 1O0"},
        PcsSubstitutionCase{"OnlyFirstCharacterOfEachSide", "[Settings]\nGBRPostcodeNumericSubs=SX,5Y\n", "01", "S",
                            "00O 01I 1S5"},
        PcsSubstitutionCase{"EntryWithoutCommaIgnored", "[Settings]\nGBRPostcodeAlphaSubs=5S\n+,B\n+8,\n+8,B\n", "8",
                            "O", "08B 1O0"},
        PcsSubstitutionCase{"PlainKeyIgnored", "[Settings]\nPostcodeAlphaSubs=\n", "01", "O", "00O 01I 1O0"}),
    [](const ::testing::TestParamInfo<PcsSubstitutionCase> &info) { return std::string(info.param.name); });

// The set is a short text with a fixed limit while the list grows with the entries, so a long key
// fills the first and not the second.
TEST_F(TokPostcodeSettings, SubstituteSetKeepsThirtyOneEveryEntryListed) {
    std::string settings = "[Settings]\nGBRPostcodeAlphaSubs=a,A\n";
    // Together with the opening a,A the two loops give 26 letters and 10 digits, 36 pairs. Each
    // further line starts with "+", which continues the same key.
    for (char c = 'b'; c <= 'z'; ++c) settings += std::string("+") + c + ",X\n";
    for (char c = '0'; c <= '9'; ++c) settings += std::string("+") + c + ",X\n";
    ASSERT_EQ(Build(settings.c_str()), KT_OK);
    // Thirty-one characters: the 26 letters and the digits 0 to 4. The digits 5 to 9 are missing
    // from the set but still counted in the list below.
    EXPECT_EQ(std::string(Setting().sAlphaSubstitutes), "abcdefghijklmnopqrstuvwxyz01234");
    uint64_t count = 0;
    ASSERT_EQ(KTListEntries(Setting().hSubstitutions, &count), KT_OK);
    // 36 pairs from the key and the one numeric pair that still comes from the country data.
    EXPECT_EQ(count, 36u + 1u);
}

// ---- Formats ------------------------------------------------------------------

struct PcsFormatCase {
    const char *name;
    const char *settings;
    StatusCode status;
    // The lines PcsFormatText is to give, in order. Empty for a failing build, because even the
    // country's own good formats are dropped with it.
    std::vector<std::string> formats;
};

class TokPostcodeSettingsFormats : public TokPostcodeSettings,
                                   public ::testing::WithParamInterface<PcsFormatCase> {};

// Compares the status first and then the whole list, so a key that changes one format is also
// shown to leave its neighbour alone.
TEST_P(TokPostcodeSettingsFormats, CountryDataThenKeys) {
    const PcsFormatCase &c = GetParam();
    EXPECT_EQ(Build(c.settings), c.status);
    EXPECT_EQ(PcsFormats(Setting()), c.formats);
    if (c.status != KT_OK) {
        // A failed build leaves the settings destroyed, to be tried again.
        EXPECT_EQ(Setting().dwMade, 0u);
        // An empty result from PcsFormats could also mean an unreadable list, so the handles are
        // checked to be null as well.
        EXPECT_EQ(Setting().hFormats, nullptr);
        EXPECT_EQ(Setting().hSubstitutions, nullptr);
        EXPECT_STREQ(Setting().sAlphaSubstitutes, "");
        EXPECT_EQ(Setting().dwScanning, 0u);
    }
}

// Thirty-two valid specifiers and then one with the letter Q, which fails a build when it is read
// (see BadElement). A successful build therefore shows that reading stops after the thirty-second.
const std::string kPcsThirtyThreeSpecifiers = [] {
    std::string text;
    for (int n = 0; n < 32; ++n) text += "C11 ";
    return text + "Q99";
}();

// Written the way PcsFormatText writes elements: blanks between them and none at the front.
const std::string kPcsThirtyTwoElements = [] {
    std::string text;
    for (int n = 0; n < 32; ++n) text += n ? " 4.0.0" : "4.0.0";
    return text;
}();

// In KeyOverridesFieldByField the second format goes from 101 to 110, because a key that gives
// neither CER nor MRG still resets the mode switches. ExtraFormatFromKey has no country format
// beneath it, so MIS is 0 and the element is C11 although no OLT is given; SUB is read as
// hexadecimal, and LEN, CER and MRG values are accepted in lower case. A third format that is
// asked for but has no key, or an empty one, fails the whole build.
INSTANTIATE_TEST_SUITE_P(
    Formats, TokPostcodeSettingsFormats,
    ::testing::Values(
        PcsFormatCase{"CountryDataAsIs", "[Settings]\n", KT_OK, {kPcsCountryFormat1, kPcsCountryFormat2}},
        // A key changes the fields it names; the mode switches start again at 1, 1, 0.
        PcsFormatCase{"KeyOverridesFieldByField",
                      "[Settings]\nGBRPostcodeFormat2=MIS:2\n+OUT:{2}\n",
                      KT_OK,
                      {kPcsCountryFormat1, "nnnnn|0|{2}|020|4.0.0 4.1.0|110"}},
        PcsFormatCase{"EmptyKeyKeepsCountryFormat", "[Settings]\nGBRPostcodeFormat2=\n+MIS:2\n", KT_OK,
                      {kPcsCountryFormat1, kPcsCountryFormat2}},
        PcsFormatCase{"FewerThanTheCountryHas", "[Settings]\nGBRPostcodeFormats=1\n", KT_OK, {kPcsCountryFormat1}},
        PcsFormatCase{"ExtraFormatFromKey",
                      "[Settings]\nGBRPostcodeFormats=3\nGBRPostcodeFormat3=PAT:AA\\-N\n+LEN:partial\n"
                      "+CER:certonly\n+SUB:0x2\n+LOC:3\n+MRG:yes\n",
                      KT_OK,
                      {kPcsCountryFormat1, kPcsCountryFormat2, "AA\\-N|0||203|4.0.0|101"}},
        PcsFormatCase{"NonCertOnly", "[Settings]\nGBRPostcodeFormat1=CER:NONCERTONLY\n", KT_OK,
                      {"aa?nn|1|{1}|112|4.0.0|010", kPcsCountryFormat2}},
        PcsFormatCase{"OtherCerValueLeavesBoth", "[Settings]\nGBRPostcodeFormat1=CER:maybe\n+MRG:no\n", KT_OK,
                      {kPcsCountryFormat1, kPcsCountryFormat2}},
        PcsFormatCase{"LenFullAnyOtherTextIsFull", "[Settings]\nGBRPostcodeFormat2=LEN:FULL\nGBRPostcodeFormat1=LEN:x\n",
                      KT_OK,
                      {kPcsCountryFormat1, "nnnnn|1||000|4.0.0 4.1.0|110"}},
        // Keywords are compared case-sensitively; lines without a colon say nothing.
        PcsFormatCase{"KeywordCaseAndNoColon", "[Settings]\nGBRPostcodeFormat1=pat:X\n+PAT\n+OUTPUT:{9}\n", KT_OK,
                      {kPcsCountryFormat1, kPcsCountryFormat2}},
        PcsFormatCase{"ElementsReplaced", "[Settings]\nGBRPostcodeFormat1=OLT:  C21\tL11 \n", KT_OK,
                      {"aa?nn|1|{1}|112|4.1.0 6.0.0|110", kPcsCountryFormat2}},
        PcsFormatCase{"MissingExtraKey", "[Settings]\nGBRPostcodeFormats=3\n", KT_ERR_TOK_POSTCODE, {}},
        PcsFormatCase{"EmptyExtraKey", "[Settings]\nGBRPostcodeFormats=3\nGBRPostcodeFormat3=\n+PAT:N\n",
                      KT_ERR_TOK_POSTCODE, {}},
        PcsFormatCase{"PlainCountKeyIgnored", "[Settings]\nPostcodeFormats=3\n", KT_OK,
                      {kPcsCountryFormat1, kPcsCountryFormat2}},
        PcsFormatCase{"BadElement", "[Settings]\nGBRPostcodeFormat1=OLT:C11 Q11\n", KT_ERR_CDF_ELEMENT_RANGE, {}},
        PcsFormatCase{"BadElementLevel", "[Settings]\nGBRPostcodeFormat1=OLT:C0\n", KT_ERR_CDF_ELEMENT_RANGE, {}}),
    [](const ::testing::TestParamInfo<PcsFormatCase> &info) { return std::string(info.param.name); });

TEST_F(TokPostcodeSettings, ThirtyThreeSpecifiersKeepTheFirstThirtyTwo) {
    const std::string settings = "[Settings]\nGBRPostcodeFormat1=OLT:" + kPcsThirtyThreeSpecifiers + "\n";
    ASSERT_EQ(Build(settings.c_str()), KT_OK);
    const std::vector<std::string> formats = PcsFormats(Setting());
    ASSERT_EQ(formats.size(), 2u);
    // Only the elements differ from the country's first format, since the key names nothing but
    // OLT.
    EXPECT_EQ(formats[0], "aa?nn|1|{1}|112|" + kPcsThirtyTwoElements + "|110");
}

// The two failures have different statuses and texts, so a host can tell a bad element from a
// missing format. Each Build opens its own instance, and the texts are looked at straight after
// the build that raised them.
TEST_F(TokPostcodeSettings, BadElementIsSignalledWithItsText) {
    ASSERT_EQ(Build("[Settings]\nGBRPostcodeFormat1=OLT:Q11\n"), KT_ERR_CDF_ELEMENT_RANGE);
    EXPECT_NE(NewestErrorTexts().find("TOK: Bad OLT restriction on postcode"), std::string::npos);
    ASSERT_EQ(Build("[Settings]\nGBRPostcodeFormats=3\n"), KT_ERR_TOK_POSTCODE);
    EXPECT_NE(NewestErrorTexts().find("TOK: Custom postcode pattern doesn't exist"), std::string::npos);
}

// A failure must not be remembered as a finished build: dwMade stays 0, and the same instance, not
// a newly opened one, builds again on its next tokenise.
TEST_F(TokPostcodeSettings, FailedBuildIsTriedAgainByTheNextTokenise) {
    ASSERT_EQ(Build("[Settings]\nGBRPostcodeFormats=3\n"), KT_ERR_TOK_POSTCODE);
    // With the settings mended, the next tokenise builds them.
    IniText mended("[Settings]\nGBRPostcodeFormats=3\nGBRPostcodeFormat3=PAT:N\n");
    // Swaps the settings text under the open instance. The instance only holds a pointer, so the
    // text must outlive its use.
    instance_->hSettingsIni = mended.get();
    EXPECT_EQ(Tokenise(instance_, "1 HIGH STREET"), KT_OK);
    EXPECT_EQ(Setting().dwMade, 1u);
    EXPECT_EQ(PcsFormats(Setting()).size(), 3u);
    // Closed here and not in TearDown, because the mended text is a local and is destroyed at the
    // end of this body, before TearDown runs.
    Close(instance_);
}

// ---- Switches -------------------------------------------------------------------

struct PcsSwitchCase {
    const char *name;
    const char *settings;
    // The three expected values are the stored numbers, 1 for on and 0 for off, whatever word the
    // key used.
    uint32_t scanning;
    uint32_t findMultiples;
    uint32_t scanAllTokensExact;
};

class TokPostcodeSettingsSwitches : public TokPostcodeSettings,
                                    public ::testing::WithParamInterface<PcsSwitchCase> {};

// The country data switches scanning on and the other two off, so each key has to turn its switch
// the other way to be seen at all.
TEST_P(TokPostcodeSettingsSwitches, CountryDataThenKey) {
    const PcsSwitchCase &c = GetParam();
    ASSERT_EQ(Build(c.settings), KT_OK);
    EXPECT_EQ(Setting().dwScanning, c.scanning);
    EXPECT_EQ(Setting().dwFindMultiples, c.findMultiples);
    EXPECT_EQ(Setting().dwScanAllTokensExact, c.scanAllTokensExact);
}

// KeysOverride flips all three switches and mixes "no", "yes" and "1" to show that words and
// numbers are both read. PlainKeysIgnored gives opposite values without the prefix and must end up
// the same as the country data.
INSTANTIATE_TEST_SUITE_P(
    Switches, TokPostcodeSettingsSwitches,
    ::testing::Values(PcsSwitchCase{"CountryData", "[Settings]\n", 1, 0, 0},
                      PcsSwitchCase{"KeysOverride",
                                    "[Settings]\nGBRPostcodeScanning=no\nGBRPostcodeFindMultiples=yes\n"
                                    "GBRPostcodeScanAllTokensExact=1\n",
                                    0, 1, 1},
                      PcsSwitchCase{"PlainKeysIgnored", "[Settings]\nPostcodeScanning=no\nPostcodeFindMultiples=yes\n",
                                    1, 0, 0}),
    [](const ::testing::TestParamInfo<PcsSwitchCase> &info) { return std::string(info.param.name); });

// ---- The four-character rule of FRX instances ---------------------------------

struct PcsFourCharacterCase {
    const char *name;
    uint32_t engineCountry;   // 0: no instance
    const char *pattern;
    const char *text;
    // With a value above 0 a match that fails as a whole may still succeed on its first
    // characters, as in MarkerAfterRefusal.
    uint32_t markerLength;
    uint32_t merged;
    uint32_t matched;
    uint32_t marker;
    uint32_t length;
};

class TokPostcodeFourCharacterRule : public TokPostcodeSettings,
                                     public ::testing::WithParamInterface<PcsFourCharacterCase> {};

// Calls the matcher directly with a pattern and text of the case's own, so the formats in the
// settings play no part. Settings are built all the same because FormatMatch takes a
// PostcodeSetting; the case without an instance borrows those of GBR and passes null for the
// instance.
TEST_P(TokPostcodeFourCharacterRule, HouseNumberIsNoPostcode) {
    const PcsFourCharacterCase &c = GetParam();
    const uint32_t country = c.engineCountry != 0 ? c.engineCountry : KT_ENGINE_COUNTRY_GBR;
    ASSERT_EQ(Build("[Settings]\n", country), KT_OK);
    const TokeniserInstance *instance = c.engineCountry != 0 ? instance_ : nullptr;
    // matched starts at 9, a value no case expects, so a matcher that forgets to write it is
    // caught by the comparison below.
    uint32_t matched = 9, marker = 0, length = 0, mistakes = 9, clean = 9;
    ASSERT_EQ(FormatMatch(instance, &Setting(country), c.text, c.pattern, c.markerLength, 0, &mistakes, 0, &matched,
                          &marker, &length, &clean, c.merged),
              KT_OK);
    EXPECT_EQ(matched, c.matched);
    EXPECT_EQ(marker, c.marker);
    // The length is compared only for a match; the 0 in the refused rows is a filler.
    if (c.matched) {
        EXPECT_EQ(length, c.length);
    }
}

// "1234 B" and "1234 BIS" read as a house number with its suffix, so four digits followed by
// either are refused, while Y and l are let through as lone letters. The suffix must be a whole
// word: BISTRO does not count. In MarkerAfterRefusal the whole of "1234" is refused, but a marker
// length of 2 still gives "12", hence marker 1 and length 2. The rule needs an FRX instance, so
// GBR and a null instance both match.
INSTANTIATE_TEST_SUITE_P(
    Frx, TokPostcodeFourCharacterRule,
    ::testing::Values(
        PcsFourCharacterCase{"LoneLetterFails", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 B", 0, 0, 0, 0, 0},
        PcsFourCharacterCase{"LoneLetterAfterBlanksFails", KT_ENGINE_COUNTRY_FRX, "NNNN", "  1234 \t b", 0, 0, 0, 0, 0},
        PcsFourCharacterCase{"LoneY", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 Y", 0, 0, 1, 0, 4},
        PcsFourCharacterCase{"LoneSmallL", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 l", 0, 0, 1, 0, 4},
        PcsFourCharacterCase{"PremiseSuffixFails", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 BIS RUE", 0, 0, 0, 0, 0},
        PcsFourCharacterCase{"PremiseSuffixAnyCase", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 ter", 0, 0, 0, 0, 0},
        PcsFourCharacterCase{"LongerWordIsNoSuffix", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 BISTRO", 0, 0, 1, 0, 4},
        PcsFourCharacterCase{"PlaceName", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 PARIS", 0, 0, 1, 0, 4},
        PcsFourCharacterCase{"NothingAfter", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234", 0, 0, 1, 0, 4},
        PcsFourCharacterCase{"DigitAfter", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 5", 0, 0, 1, 0, 4},
        PcsFourCharacterCase{"FiveCharactersNotConcerned", KT_ENGINE_COUNTRY_FRX, "NNNNN", "12345 B", 0, 0, 1, 0, 5},
        PcsFourCharacterCase{"MergedLetter", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234B", 0, 1, 0, 0, 0},
        // The refused match may still give its marker part.
        PcsFourCharacterCase{"MarkerAfterRefusal", KT_ENGINE_COUNTRY_FRX, "NNNN", "1234 B", 2, 0, 1, 1, 2},
        PcsFourCharacterCase{"OtherCountry", KT_ENGINE_COUNTRY_GBR, "NNNN", "1234 B", 0, 0, 1, 0, 4},
        PcsFourCharacterCase{"NoInstance", 0, "NNNN", "1234 BIS", 0, 0, 1, 0, 4}),
    [](const ::testing::TestParamInfo<PcsFourCharacterCase> &info) { return std::string(info.param.name); });

// ---- The search of a format and the choice of the best format -------------------

struct PcsChoiceCase {
    const char *name;
    const char *formats;   // settings keys after "[Settings]\n"
    const char *text;
    uint32_t certified;
    bool matched;
    // Counts from zero, so 1 stands for the format of the key GBRPostcodeFormat2.
    uint32_t formatIndex;
    uint32_t start;
    // One past the last matched character: "AB 12 3CD" from 0 ends at 9.
    uint32_t end;
    // Also true for a marker match of a full format, since only a part of the postcode was found.
    bool partial;
    bool marker;
    uint32_t mistakes;
    bool clean;
    // The log lines of every match met on the way, not just the winner, so it shows which formats
    // were tried and in what order.
    const char *trace;
};

class TokPostcodeChoice : public TokPostcodeSettings, public ::testing::WithParamInterface<PcsChoiceCase> {};

// Builds two formats, searches the text once and checks both the winner and the way to it. The
// trace is compared before the result, so a wrong choice still shows which candidates were seen.
TEST_P(TokPostcodeChoice, BestFormat) {
    const PcsChoiceCase &c = GetParam();
    const std::string settings = std::string("[Settings]\n") + c.formats;
    ASSERT_EQ(Build(settings.c_str()), KT_OK);
    EngineLog log{};
    log.hFile = -1;
    instance_->ptEngineLog = &log;
    // Set by hand because the tokenise inside Build ran without tracing, and without the switch no
    // match lines are written.
    instance_->tAddress.dwTrace = 1;
    // The mode is set after the build: the settings keep both mode flags of each format, and which
    // formats take part is decided when searching.
    instance_->dwCertified = c.certified;
    // Starts only after Build, so lines written while tokenising can't get into the expected
    // trace.
    LogCapture capture;
    kt::tok::PostcodeFormatHit best;
    ASSERT_EQ(kt::tok::ChoosePostcodeFormat(instance_, Setting(), c.text, &best), KT_OK);
    EXPECT_EQ(capture.Joined(), c.trace);
    ASSERT_EQ(best.matched, c.matched);
    // A row without a match has only fillers in the remaining fields.
    if (!c.matched) return;
    EXPECT_EQ(best.formatIndex, c.formatIndex);
    EXPECT_EQ(best.start, c.start);
    EXPECT_EQ(best.end, c.end);
    EXPECT_EQ(best.partial, c.partial);
    EXPECT_EQ(best.marker, c.marker);
    EXPECT_EQ(best.mistakes, c.mistakes);
    EXPECT_EQ(best.clean, c.clean);
}

// Two formats replacing the country data's: PAT, LEN, MIS and LOC given,
// the rest of each format as the country data has it (SUB 1 for the first,
// 0 for the second).
#define PCS_TWO(p1, p2) "GBRPostcodeFormats=2\nGBRPostcodeFormat1=" p1 "\nGBRPostcodeFormat2=" p2 "\n"

// The rows show the order of preference: a whole match before a partial one, a plain partial
// before a marker, a longer marker before a shorter, then fewer mistakes, and at equal mistakes
// the one that can be reformatted. Since each key resets the mode switches, the second format is
// no longer certified only or merged unless its row says so. In SearchesLaterWords the first
// format is certified only and skipped, and "(" at 8 is passed alone, so the match runs from 9 to
// 14. In NoneMatches five digits are not taken out of a run of six.
INSTANTIATE_TEST_SUITE_P(
    Choice, TokPostcodeChoice,
    ::testing::Values(
        PcsChoiceCase{"WholeBeatsPartial", PCS_TWO("PAT:aa!nn\n+LEN:Partial\n+MIS:0\n+LOC:0",
                                                   "PAT:aa!nn!naa\n+LEN:Full\n+MIS:0\n+LOC:0"),
                      "AB 12 3CD", 0, true, 1, 0, 9, false, false, 0, true,
                      "Matched partial postcode 'AB 12' [Mistakes: 0, Can reformat: Yes]\n"
                      "Matched full postcode 'AB 12 3CD' [Mistakes: 0, Can reformat: Yes]\n"},
        PcsChoiceCase{"PlainBeatsMarker", PCS_TWO("PAT:aa!nnna\n+LEN:Full\n+MIS:0\n+LOC:2",
                                                  "PAT:aa!nn\n+LEN:Partial\n+MIS:0\n+LOC:0"),
                      "AB 12", 0, true, 1, 0, 5, true, false, 0, true,
                      "Matched marker postcode 'AB' [Mistakes: 1, Can reformat: No]\n"
                      "Matched partial postcode 'AB 12' [Mistakes: 0, Can reformat: Yes]\n"},
        PcsChoiceCase{"LongerMarker", PCS_TWO("PAT:aa!nnna\n+LEN:Full\n+MIS:0\n+LOC:2",
                                              "PAT:aa!nnnaa\n+LEN:Full\n+MIS:0\n+LOC:3"),
                      "AB 12", 0, true, 1, 0, 3, true, true, 1, false,
                      "Matched marker postcode 'AB' [Mistakes: 1, Can reformat: No]\n"
                      "Matched marker postcode 'AB ' [Mistakes: 1, Can reformat: No]\n"},
        PcsChoiceCase{"FewerMistakes", PCS_TWO("PAT:aa!nn\n+LEN:Full\n+MIS:1\n+LOC:0",
                                               "PAT:aa?nn\n+LEN:Full\n+MIS:1\n+LOC:0"),
                      "AB12", 0, true, 1, 0, 4, false, false, 0, true,
                      "Matched full postcode 'AB12' [Mistakes: 1, Can reformat: No]\n"
                      "Matched full postcode 'AB12' [Mistakes: 0, Can reformat: Yes]\n"},
        PcsChoiceCase{"CleanBeatsUnclean", PCS_TWO("PAT:aa!nnn\n+LEN:Full\n+MIS:1\n+LOC:0",
                                                   "PAT:aann\n+LEN:Full\n+MIS:1\n+LOC:0"),
                      "AB 12", 0, true, 1, 0, 5, false, false, 1, true,
                      "Matched full postcode 'AB 12' [Mistakes: 1, Can reformat: No]\n"
                      "Matched full postcode 'AB 12' [Mistakes: 1, Can reformat: Yes]\n"},
        PcsChoiceCase{"WorseLaterMatchKept", PCS_TWO("PAT:aa?nn\n+LEN:Partial\n+MIS:0\n+LOC:0",
                                                     "PAT:aa!nn\n+LEN:Partial\n+MIS:1\n+LOC:0"),
                      "AB12", 0, true, 0, 0, 4, true, false, 0, true,
                      "Matched partial postcode 'AB12' [Mistakes: 0, Can reformat: Yes]\n"
                      "Matched partial postcode 'AB12' [Mistakes: 1, Can reformat: No]\n"},
        // The first whole match ends the walk.
        PcsChoiceCase{"WholeMatchStops", PCS_TWO("PAT:aa?nn\n+LEN:Full\n+MIS:0\n+LOC:0",
                                                 "PAT:aa?nn\n+LEN:Full\n+MIS:0\n+LOC:0"),
                      "AB 12", 0, true, 0, 0, 5, false, false, 0, true,
                      "Matched full postcode 'AB 12' [Mistakes: 0, Can reformat: Yes]\n"},
        // Later words are tried; a character that is no letter, digit or blank is passed singly.
        PcsChoiceCase{"SearchesLaterWords", PCS_TWO("PAT:aa!nn\n+LEN:Full\n+MIS:0\n+LOC:0\n+CER:CERTONLY",
                                                    "PAT:aa!nn\n+LEN:Full\n+MIS:0\n+LOC:0"),
                      "HIGH ST (AB 12)", 0, true, 1, 9, 14, false, false, 0, true,
                      "Matched full postcode 'AB 12' [Mistakes: 0, Can reformat: Yes]\n"},
        PcsChoiceCase{"CertifiedModeSkipsNonCertOnly",
                      PCS_TWO("PAT:aa!nn\n+LEN:Full\n+MIS:0\n+LOC:0\n+CER:NONCERTONLY",
                              "PAT:aa?nn\n+LEN:Partial\n+MIS:0\n+LOC:0"),
                      "  AB 12", 1, true, 1, 2, 7, true, false, 0, true,
                      "Matched partial postcode 'AB 12' [Mistakes: 0, Can reformat: Yes]\n"},
        PcsChoiceCase{"NoneMatches", PCS_TWO("PAT:nnnnn\n+LEN:Full\n+MIS:0\n+LOC:0",
                                             "PAT:nnnnn\n+LEN:Full\n+MIS:0\n+LOC:0\n+MRG:YES"),
                      "123456 X1", 0, false, 0, 0, 0, false, false, 0, false, ""}),
    [](const ::testing::TestParamInfo<PcsChoiceCase> &info) { return std::string(info.param.name); });

// The pattern ends in a lone backslash with nothing left to escape. The build accepts it, because
// patterns are not checked there; the error comes up only when the matcher reads the pattern, and
// the choice must pass it on and leave the hit unmatched.
TEST_F(TokPostcodeSettings, SearchGivesTheMatchersError) {
    ASSERT_EQ(Build("[Settings]\nGBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aa\\\n"), KT_OK);
    kt::tok::PostcodeFormatHit best;
    EXPECT_EQ(kt::tok::ChoosePostcodeFormat(instance_, Setting(), "AB 12", &best), KT_ERR_TOK_POSTCODE);
    EXPECT_FALSE(best.matched);
}

}  // namespace
}  // namespace kt::test
