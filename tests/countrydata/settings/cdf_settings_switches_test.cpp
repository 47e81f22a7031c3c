// The switches, thresholds, codes and result-rule texts of the verification
// settings: defaults of absent keys against present-but-empty ones, the
// letter codes, the bit sets over continuation lines, the joining of rule
// lines, the punctuation substitutes, the FRX-only keys and the gate on the
// creation flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "support/plain_memory_fixture.h"
#include "tests/countrydata/settings/cdf_settings_fixture.h"

namespace cdf_settings_switches_test {

using kt::cdf::SettingsBlock;

class CdfSettingsSwitches : public kt::test::CdfSettingsTest {};

struct ValueCase {
    const char *keys;
    int64_t (*value)(const SettingsBlock &s);
    int64_t expected;
    const char *countryCode = "";
};

TEST_F(CdfSettingsSwitches, ValuesDefaultsAndCodes) {
    const ValueCase cases[] = {
        // Association codes pair the letters the other way round.
        {"NumberAssociation=F\n", [](const SettingsBlock &s) -> int64_t { return s.dwNumberAssociation; }, 2},
        {"StreetAssociation=F\n", [](const SettingsBlock &s) -> int64_t { return s.dwStreetAssociation; }, 1},
        {"NumberAssociation=P\n", [](const SettingsBlock &s) -> int64_t { return s.dwNumberAssociation; }, 1},
        {"StreetAssociation=P\n", [](const SettingsBlock &s) -> int64_t { return s.dwStreetAssociation; }, 2},
        {"NumberAssociation=f\n", [](const SettingsBlock &s) -> int64_t { return s.dwNumberAssociation; }, 0},
        {"StreetAssociation=f\n", [](const SettingsBlock &s) -> int64_t { return s.dwStreetAssociation; }, 0},
        // Scan modes: absent 1, R... 0, empty 1.
        {"", [](const SettingsBlock &s) -> int64_t { return s.dwPlaceScan; }, 1},
        {"PlaceScan=Rural\n", [](const SettingsBlock &s) -> int64_t { return s.dwPlaceScan; }, 0},
        {"PlaceScan=\n", [](const SettingsBlock &s) -> int64_t { return s.dwPlaceScan; }, 1},
        {"TokenScore=R\n", [](const SettingsBlock &s) -> int64_t { return s.dwTokenScore; }, 0},
        {"TokenScore=r\n", [](const SettingsBlock &s) -> int64_t { return s.dwTokenScore; }, 1},
        // A present key counts even when empty; the default only for an absent one.
        {"", [](const SettingsBlock &s) -> int64_t { return s.aiMorvaneThreshold[kt::cdf::kSideCertified]; }, 500},
        {"MorvaneThreshold=\n",
         [](const SettingsBlock &s) -> int64_t { return s.aiMorvaneThreshold[kt::cdf::kSideCertified]; }, 0},
        {"NonCertMorvaneThreshold=0x20\n",
         [](const SettingsBlock &s) -> int64_t { return s.aiMorvaneThreshold[kt::cdf::kSideNonCertified]; }, 32},
        {"", [](const SettingsBlock &s) -> int64_t { return s.bPrioritisePostcode; }, 1},
        {"PrioritisePostcode=\n", [](const SettingsBlock &s) -> int64_t { return s.bPrioritisePostcode; }, 0},
        {"", [](const SettingsBlock &s) -> int64_t { return s.adwMorvaneMinProcess[kt::cdf::kSideNonCertified]; }, 2},
        {"", [](const SettingsBlock &s) -> int64_t { return s.bFiltersAsEquivalences; }, 1},
        {"FiltersAsEquivalences=No\n", [](const SettingsBlock &s) -> int64_t { return s.bFiltersAsEquivalences; }, 0},
        {"", [](const SettingsBlock &s) -> int64_t { return s.bCapitaliseFilter; }, 1},
        {"", [](const SettingsBlock &s) -> int64_t { return s.dwScoreExactSmallStringLength; }, 3},
        {"ScoreExactSmallStringLength=\n",
         [](const SettingsBlock &s) -> int64_t { return s.dwScoreExactSmallStringLength; }, 0},
        {"MorvaneConsiderAll=Yes\n",
         [](const SettingsBlock &s) -> int64_t { return s.abMorvaneConsiderAll[kt::cdf::kSideCertified]; }, 1},
        {"GenericMismatchLevel=12\n",
         [](const SettingsBlock &s) -> int64_t { return static_cast<int64_t>(s.qwGenericMismatchLevel); }, 12},
        // The part forms default to SuppressCloseMatches; the extended forms do not.
        {"SuppressCloseMatches=3\n", [](const SettingsBlock &s) -> int64_t { return s.iPremPartSuppressCloseMatches; }, 3},
        {"SuppressCloseMatches=3\n", [](const SettingsBlock &s) -> int64_t { return s.iStreetPartSuppressCloseMatches; }, 3},
        {"SuppressCloseMatches=3\n", [](const SettingsBlock &s) -> int64_t { return s.iPlacePartSuppressCloseMatches; }, 3},
        {"SuppressCloseMatches=3\n", [](const SettingsBlock &s) -> int64_t { return s.iExtSuppressCloseMatches; }, 0},
        {"SuppressCloseMatches=3\nStreetPartSuppressCloseMatches=\n",
         [](const SettingsBlock &s) -> int64_t { return s.iStreetPartSuppressCloseMatches; }, 0},
        // PreferredAddress: P 1, S 2, else 0.
        {"PreferredAddress=Street\n", [](const SettingsBlock &s) -> int64_t { return s.dwPreferredAddress; }, 2},
        {"PreferredAddress=Premise\n", [](const SettingsBlock &s) -> int64_t { return s.dwPreferredAddress; }, 1},
        {"PreferredAddress=premise\n", [](const SettingsBlock &s) -> int64_t { return s.dwPreferredAddress; }, 0},
        // Bit sets: one code a line, unknown lines add nothing.
        {"AdjustScore=P\n+A\n+x\n+Care\n",
         [](const SettingsBlock &s) -> int64_t { return static_cast<int64_t>(s.qwAdjustScore); }, 1 + 4 + 8},
        {"AdjustScore=\n+P\n", [](const SettingsBlock &s) -> int64_t { return static_cast<int64_t>(s.qwAdjustScore); }, 0},
        {"RangeMatching=Ix\n+EndPointMatching\n+subitemintoinput\n",
         [](const SettingsBlock &s) -> int64_t { return static_cast<int64_t>(s.qwRangeMatching); }, 82},
        {"RangeMatching=Any\n", [](const SettingsBlock &s) -> int64_t { return static_cast<int64_t>(s.qwRangeMatching); }, 8},
        {"RangeMatching=CreateAllInbetween\n+n\n+Nearest\n",
         [](const SettingsBlock &s) -> int64_t { return static_cast<int64_t>(s.qwRangeMatching); }, 32 + 4},
        // ItemSeparator: the low byte of the number, sign-extended.
        {"ItemSeparator='/\n", [](const SettingsBlock &s) -> int64_t { return s.iItemSeparator; }, '/'},
        {"ItemSeparator=0x2F\n", [](const SettingsBlock &s) -> int64_t { return s.iItemSeparator; }, '/'},
        {"", [](const SettingsBlock &s) -> int64_t { return s.iItemSeparator; }, ','},
        {"ItemSeparator=0x1FF\n", [](const SettingsBlock &s) -> int64_t { return s.iItemSeparator; }, -1},
        // The French thresholds, for the FRX country code in any case only.
        {"TownCheckedThreshold=7\n", [](const SettingsBlock &s) -> int64_t { return s.dwTownCheckedThreshold; }, 7,
         "frx"},
        {"MinStreetScoreExact=9\n", [](const SettingsBlock &s) -> int64_t { return s.dwMinStreetScoreExact; }, 9,
         "FRX"},
        {"TownCheckedThreshold=7\n", [](const SettingsBlock &s) -> int64_t { return s.dwTownCheckedThreshold; }, 0,
         "GBR"},
        {"PostcodeScanning=1\nForcePartialEval=on\n",
         [](const SettingsBlock &s) -> int64_t { return s.bPostcodeScanning + 2 * s.bForcePartialEval; }, 3},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " / " + c.countryCode);
        ASSERT_NE(Loaded(c.keys, KT_CDF_CREATE_VERIFY, c.countryCode), nullptr);
        EXPECT_EQ(c.value(Settings()), c.expected);
    }
}

TEST_F(CdfSettingsSwitches, ShortTextsKeepSevenCharacters) {
    ASSERT_NE(Loaded("RangeItems=P11,S11,L11\nScoreSkipChars=-\n"), nullptr);
    char text[16] = "unchanged";
    KTCDF_GetRangeItems(cd_, text, sizeof text);
    EXPECT_STREQ(text, "P11,S11");
    KTCDF_GetScoreSkipChars(cd_, text, sizeof text);
    EXPECT_STREQ(text, "-");
}

struct RuleCase {
    const char *keys;
    uint32_t slot;
    const char *expected;  // nullptr: the slot stays unset
};

TEST_F(CdfSettingsSwitches, ResultRulesJoinBackslashLinesIntoTheirSlots) {
    const std::string longLine(600, 'x');
    const RuleCase cases[] = {
        {"Essential=S11+\\\n+C11\n", kt::cdf::kRuleEssential, "S11+C11"},
        // A final backslash with no line after it stays.
        {"Essential=S11+\\\n", kt::cdf::kRuleEssential, "S11+\\"},
        // A line after a text without a backslash is not read.
        {"Preferred=A\n+B\n", kt::cdf::kRulePreferred, "A"},
        {"Preferred=A\\\n+B\\\n+C\n", kt::cdf::kRulePreferred, "ABC"},
        {"Preferred=\n+B\n", kt::cdf::kRulePreferred, nullptr},
        // Slots follow the slot order, not the order of reading.
        {"TestFail=T\nMatchFail=M\n", kt::cdf::kRuleTestFail, "T"},
        {"TestFail=T\nMatchFail=M\n", kt::cdf::kRuleMatchFail, "M"},
        {"ReliableAddressCodeUnique=R\n", kt::cdf::kRuleReliableAddressCodeUnique, "R"},
        {"NameMatch=N\n", kt::cdf::kRuleNameMatch, "N"},
        // RangeScan only with the N range code.
        {"RangeScan=S11\n", kt::cdf::kRuleRangeScan, nullptr},
        {"RangeScan=S11\nRangeMatching=P\n+Near\n", kt::cdf::kRuleRangeScan, "S11"},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_NE(Loaded(c.keys), nullptr);
        const char *slot = Settings().apsPriorityRules[c.slot];
        if (c.expected == nullptr) {
            EXPECT_EQ(slot, nullptr);
        } else {
            ASSERT_NE(slot, nullptr);
            EXPECT_STREQ(slot, c.expected);
        }
    }
    // Each continuation line is read with 511 characters; the whole holds
    // 1023.
    const std::string keys = "Essential=" + longLine + "\\\n+" + longLine + "\\\n+" + longLine + "\n";
    ASSERT_NE(Loaded(keys), nullptr);
    const std::string joined = Settings().apsPriorityRules[kt::cdf::kRuleEssential];
    EXPECT_EQ(joined.size(), 1023u);
    EXPECT_EQ(joined, std::string(1023, 'x'));
}

TEST_F(CdfSettingsSwitches, RetainPunctuationIsSortedAndUnique) {
    ASSERT_NE(Loaded("RetainPunctuation=.-.\n+/\n"), nullptr);
    HLIST list = Settings().hRetainPunctuation;
    uint64_t count = 0;
    KTListEntries(list, &count);
    ASSERT_EQ(count, 2u);  // continuation lines are not read
    const char expected[] = {'-', '.'};
    for (uint64_t i = 0; i < count; ++i) {
        kt::cdf::PunctuationSubstitute entry{};
        ASSERT_EQ(KTListGet(list, i, &entry), KT_OK);
        EXPECT_EQ(entry.byCharacter, static_cast<uint8_t>(expected[i]));
        EXPECT_EQ(entry.sText, std::string(1, expected[i]));
    }
    // The list exists without the key.
    ASSERT_NE(Loaded(""), nullptr);
    EXPECT_NE(Settings().hRetainPunctuation, nullptr);
}

TEST_F(CdfSettingsSwitches, CreationFlagsGateTheSteps) {
    const std::string keys = "NumberAssociation=F\nStreetDesc=RD\nGroupInCount=1\nGroupIn1=S11\n";
    // 0x200 alone: only the group and single inputs.
    ASSERT_NE(Loaded(keys, KT_CDF_CREATE_VERIFY_ALT), nullptr);
    EXPECT_EQ(Settings().dwNumberAssociation, 0u);
    EXPECT_EQ(Settings().dwPlaceScan, 0u);  // not even its default
    EXPECT_EQ(Settings().hStreetDesc, nullptr);
    EXPECT_EQ(Texts(Settings().hGroupInputs), std::vector<std::string>{"S11"});
    // 0x100 alone: everything but them.
    ASSERT_NE(Loaded(keys, KT_CDF_CREATE_VERIFY), nullptr);
    EXPECT_EQ(Settings().dwNumberAssociation, 2u);
    EXPECT_EQ(Texts(Settings().hStreetDesc), std::vector<std::string>{"RD"});
    EXPECT_EQ(Settings().hGroupInputs, nullptr);
    // Both.
    ASSERT_NE(Loaded(keys, KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_VERIFY_ALT), nullptr);
    EXPECT_EQ(Settings().dwGroupInCount, 1u);
    EXPECT_EQ(Settings().dwNumberAssociation, 2u);
    // Neither: nothing is read.
    ASSERT_NE(Loaded(keys, 0), nullptr);
    EXPECT_EQ(Settings().dwPlaceScan, 0u);
    EXPECT_EQ(Settings().hRetainPunctuation, nullptr);
}

TEST_F(CdfSettingsSwitches, AFailingStepEndsTheLoad) {
    // The locator fails in step 11: the word lists of step 17 are never read.
    EXPECT_EQ(Load("NumberAssociation=P\nLocators=X,a,b\nStreetDesc=RD\nGroupInCount=1\n",
                   KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_VERIFY_ALT),
              KT_ERR_CDF_SYNTAX);
    EXPECT_EQ(Settings().dwNumberAssociation, 1u);  // read before the failure, kept
    EXPECT_EQ(Settings().hStreetDesc, nullptr);
    EXPECT_EQ(Settings().hGroupInputs, nullptr);
}

// The plain allocator takes every block from the heap, so that the limit
// meets each allocation.
class CdfSettingsMemory : public kt::test::PlainAllocatorTest<kt::test::CdfSettingsTest> {};

TEST_F(CdfSettingsMemory, EveryShortageStopsTheLoadWithItsStatus) {
    const std::string keys =
        "Essential=S11\nTestFail=T\\\n+U\nRetainPunctuation=.,\nLocators=S,High Street,North\n"
        "Equivalences=A=B\nInputElementRestriction=S11:S11,L11\nSingleInputLineElement=S11\n"
        "ItemConstraints=S11:1:2:3\nFlagMistakes=L11:1:2\nStreetDesc=RD\nTitle=Mr,M\nPostcodeRegex=N\n+OLT:C11\n"
        "Engines=MVS\nStopAt=10\nGroupInCount=2\nGroupIn1=S11\n";
    const uint64_t flags = KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_VERIFY_ALT;
    ASSERT_NE(Loaded(keys, flags), nullptr);
    int failures = 0;
    bool succeeded = false;
    for (uint64_t room = 0; room < (1u << 20) && !succeeded; room += 32) {
        kt::cdf::DestroyFilters(cd_);
        kt::cdf::DeleteSettingsBlock(cd_);
        gdwMaxMemBytes = gdwUsedMemBytes + room;
        const StatusCode status = kt::cdf::LoadBatchSpecials(cd_, ini(), "");
        gdwMaxMemBytes = 0xFFFFFFFFu;
        ASSERT_TRUE(status == KT_OK || status == KT_ERR_NO_MEMORY) << status << " with room " << room;
        if (status == KT_OK) succeeded = true;
        else ++failures;
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 10);
    EXPECT_EQ(Texts(Settings().hGroupInputs), (std::vector<std::string>{"S11", ""}));
}

}  // namespace cdf_settings_switches_test
