// The scoring half of the initialise request (scoring tables, word lists,
// country blocks, equivalence texts) as the engine receives it: a host
// opens an engine over small country data, and the body the engine stand-in
// got is decoded as the engine decodes it. Also the expansion of generic
// elements, the limits the engine holds (refused with -8619 and nothing
// sent), and the lists that cannot be read (-1001 with the list's text).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kt_engine_protocol.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "support/list_lock_fault.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_resources.h"

namespace vrc_init_scoring_test {

using kt::vrc::InitElement;
using kt::vrc::InitElementList;
using kt::vrc::InitialiseRecord;
using Texts = std::vector<std::string>;

constexpr uint16_t kAny = 0xffff;
constexpr uint16_t kPerson = 11;

// One entry in every word list the settings keep, the French ones included.
constexpr const char kWordKeys[] =
    "StreetDesc=S,ROAD\n+M,RD\n+M,AVE,2\n"
    "CleanStreetResource=ST\n"
    "Premise=S,FLAT\n+M,APT\n+M,APT,1\n"
    "PremiseSuffix=M,TER\n+M,BIS,1\n"
    "LieuDitDesc=M,LIEU\n+M,LD,1\n"
    "IndustrialArea=M,ZONE\n+M,ZI,2\n"
    "NonPAFDesc=M,SITE\n+M,STE,1\n"
    "Line2SubPremKeywords=M,ETAGE\n+M,ETG,1\n"
    "Line3SubPremKeywords=M,PORTE\n+M,PTE,1\n"
    "KeywordsToExpand=BAT,BATIMENT\n"
    "FrenchPrepositionForms=DE LA\n"
    "RetentionExclusionWords=CEDEX\n"
    "SubPremOrdinals=1ER,PREMIER\n"
    "OrdinalSuffixMappings=EME,E\n"
    "CareOf=C/O\n"
    "StreetPrep=DE\n"
    "Title=MR,M\n+MRS,F\n"
    "Postfix=JR\n"
    "SurnamePrefix=VAN\n"
    "TownCheckedThreshold=40\nMinStreetScoreClose=50\nMinStreetScoreExact=60\n";

// A person object of two levels of three items each (object 11).
constexpr const char kPersonLevels[] = "PersonLevels=2,3,3\n+Surname,Forename,Initial\n+First,Second,Third\n";

std::string NewestError() {
    const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
    return text != nullptr ? text : "";
}

// The detail of the newest error: the text between its parentheses.
std::string NewestDetail() {
    const std::string text = NewestError();
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    return open != std::string::npos && close > open ? text.substr(open + 1, close - open - 1) : text;
}

class VrcInitScoring : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }

    // Opens an engine for the data id: its item model plus the country
    // keys, the session keys in the settings environment.
    StatusCode OpenWith(VRCInstance **instance, const char *dataId, const std::string &countryKeys,
                        const std::string &sessionKeys = "") {
        stub_.ClearRequests();
        const std::string country =
            kt::test::VrcItemCountryText(dataId, kt::test::VrcItemModelKeys(dataId) + countryKeys);
        return OpenCountry(instance, dataId, country, std::string("[") + kt::test::kVrcSessionSection + "]\n" + sessionKeys);
    }

    // The bodies of message 2802 the engine received since the last open.
    std::vector<std::string> Bodies() {
        std::vector<std::string> bodies;
        for (const auto &request : stub_.Requests(kt::test::kVrcMsgInitialise)) bodies.push_back(request.body);
        return bodies;
    }

    // The one body received, decoded as the engine decodes it.
    InitialiseRecord Received() {
        InitialiseRecord record;
        const std::vector<std::string> bodies = Bodies();
        EXPECT_EQ(bodies.size(), 1u);
        if (bodies.empty()) return record;
        uint32_t failed = 0;
        const auto *data = reinterpret_cast<const uint8_t *>(bodies.back().data());
        EXPECT_TRUE(kt::vrc::DecodeInitialiseBody(data, bodies.back().size(), record, &failed))
            << "section " << failed;
        return record;
    }
};

// Sections 83 to 97 and 125 to 127 go for FRX only, section 128 for USA
// with Certification; the word lists around them go always.
TEST_F(VrcInitScoring, CountrySectionsFollowTheCountryAndCertification) {
    const struct {
        const char *name;
        const char *dataId;
        std::string countryKeys;
        std::string sessionKeys;
        bool french;
        bool usa;
        uint16_t cacheCode;
    } cases[] = {
        {"GBR", "GBR", kWordKeys, "", false, false, 0},
        {"FRX", "FRX", kWordKeys, "", true, false, 0},
        {"USA certified, CacheLevel D", "USA", kWordKeys, "", false, true, 1},
        {"USA certified, CacheLevel R", "USA", kWordKeys, "CacheLevel=R\n", false, true, 2},
        {"USA certified, CacheLevel A", "USA", kWordKeys, "CacheLevel=A\n", false, true, 3},
        {"USA certified, CacheLevel N", "USA", kWordKeys, "CacheLevel=N\n", false, true, 0},
        // The letter is taken as configured: lower case is any other letter.
        {"USA certified, CacheLevel r", "USA", kWordKeys, "CacheLevel=r\n", false, true, 1},
        {"USA not certified", "USA", std::string(kWordKeys) + "NonCertifiedMode=Y\n", "Certification=N\n", false,
         false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = nullptr;
        ASSERT_EQ(OpenWith(&instance, c.dataId, c.countryKeys, c.sessionKeys), KT_OK) << NewestError();
        const InitialiseRecord r = Received();
        // Sections 74 to 82 and the name lists, whatever the country.
        EXPECT_EQ(r.searchStreetDesc, Texts{"ROAD"});
        EXPECT_EQ(r.cleanStreetResources, Texts{"ST"});
        ASSERT_EQ(r.fuzzyPremiseSuffix.size(), 1u);
        EXPECT_EQ(r.fuzzyPremiseSuffix[0].text, "BIS");
        EXPECT_EQ(r.fuzzyPremiseSuffix[0].form, 1u);
        EXPECT_EQ(r.careOfPrefixes, Texts{"C/O"});
        ASSERT_EQ(r.titles.size(), 2u);
        EXPECT_EQ(r.titles[1].title, "MRS");
        EXPECT_EQ(r.titles[1].gender, "F");
        EXPECT_EQ(r.surnamePrefixes, Texts{"VAN"});

        EXPECT_EQ(r.postLieuDit, c.french ? Texts{"LIEU"} : Texts{});
        EXPECT_EQ(r.fuzzyLine3SubPremKeywords.size(), c.french ? 1u : 0u);
        EXPECT_EQ(r.keywordsToExpand, c.french ? Texts{"BAT,BATIMENT"} : Texts{});
        EXPECT_EQ(r.ordinalSuffixMappings, c.french ? Texts{"EME,E"} : Texts{});
        EXPECT_EQ(r.townCheckedThreshold, c.french ? 40u : 0u);
        EXPECT_EQ(r.minStreetScoreExact, c.french ? 60u : 0u);

        EXPECT_EQ(r.usa.values[0], c.cacheCode);
        EXPECT_EQ(r.usa.dpvLibName, c.usa ? "dpv7.dll" : "");
        if (c.usa) {
            EXPECT_EQ(r.usa.values[8], 1u) << "DPVCheck";
        }
    }
}

// Section 98: every accepted definition's first word, then every word of
// the complete list in its sorted order; nothing is owed for a definition
// the settings skipped, and the counts are sent even without resources.
TEST_F(VrcInitScoring, SecondaryInformationSendsWhatTheListsHold) {
    const std::string definitions = "SecondaryInfo=F,N,FLAT,UNIT\n+X,N,BAD\n+L,N,LEVEL,LVL\n";
    const struct {
        const char *name;
        const char *dataId;
        std::string keys;
        Texts full, complete;
    } cases[] = {
        {"AUS, one definition skipped", "AUS", definitions, {"FNFLAT", "LNLEVEL"},
         {"0  FLAT", "1  LEVEL", "1  LVL", "0  UNIT"}},
        {"AUS without definitions", "AUS", "", {}, {}},
        {"only AUS reads them", "GBR", definitions, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = nullptr;
        ASSERT_EQ(OpenWith(&instance, c.dataId, c.keys), KT_OK) << NewestError();
        const InitialiseRecord r = Received();
        EXPECT_EQ(r.secInfoFull, c.full);
        EXPECT_EQ(r.secInfoComplete, c.complete);
    }
}

// Section 106: the words of the street filters (object 3) of the
// certification's block, in block order (longer words first), when the
// country data sends its filters as equivalences; nothing when it does not.
TEST_F(VrcInitScoring, StreetFiltersGoOnlyAsEquivalences) {
    const std::string filters =
        "Filters=S,S,ROAD,RD,RDS\n+L,S,TOWN,TWN\n"
        "NonCertFilters=S,S,CLOSE,CL\n+L,S,CITY,CTY\n"
        "NonCertifiedMode=Y\n";
    const struct {
        const char *name;
        const char *countryKeys;
        const char *sessionKeys;
        Texts expected;
    } cases[] = {
        {"switch off", "FiltersAsEquivalences=N\n", "", {}},
        {"certified", "", "", {"ROAD", "RDS", "RD"}},
        {"not certified", "", "Certification=N\n", {"CLOSE", "CL"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = nullptr;
        ASSERT_EQ(OpenWith(&instance, "GBR", filters + c.countryKeys, c.sessionKeys), KT_OK) << NewestError();
        EXPECT_EQ(Received().streetFilters, c.expected);
    }
}

// Section 129: the equivalence texts of the certification's side, last
// entry first, with nothing after the first entry.
TEST_F(VrcInitScoring, EquivalenceTextsRunBackwardsToTheEndOfTheBody) {
    const std::string keys = "Equivalences=E0\n+E1\n+E2\nNonCertEquivalences=N0\n+N1\nNonCertifiedMode=Y\n";
    const struct {
        const char *name;
        const char *sessionKeys;
        Texts expected;
        std::string tail;
    } cases[] = {
        {"certified", "", {"E2", "E1", "E0"}, std::string("E1\0E0\0", 6)},
        {"not certified", "Certification=N\n", {"N1", "N0"}, std::string("N1\0N0\0", 6)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = nullptr;
        ASSERT_EQ(OpenWith(&instance, "GBR", keys, c.sessionKeys), KT_OK) << NewestError();
        EXPECT_EQ(Received().equivalences, c.expected);
        const std::string body = Bodies().at(0);
        ASSERT_GE(body.size(), c.tail.size());
        EXPECT_EQ(body.substr(body.size() - c.tail.size()), c.tail);
    }
}

// Section 107: each element as object × 52 + level × 13 + item; the last
// element the engine's table holds is index 623, and an element beyond
// object 11, level 3 or item 12 refuses the country data before anything
// is sent.
TEST_F(VrcInitScoring, EquivalenceRuleElementsStayInsideTheEnginesTable) {
    const struct {
        const char *name;
        const char *entries;
        StatusCode expected;
        std::vector<std::array<uint16_t, 2>> sent;
    } cases[] = {
        {"first and last element", "+P11,2\n+N4D,7\n", KT_OK, {{0, 2}, {623, 7}}},
        {"object 12", "+A11,1\n", KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, {}},
        {"level 4", "+P51,1\n", KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, {}},
        {"item 13", "+P1E,1\n", KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = nullptr;
        const std::string keys = std::string("EquivalenceRuleCount=1\nEquivalenceRule1=OLT_EXCLUSIVE\n") + c.entries;
        ASSERT_EQ(OpenWith(&instance, "GBR", keys), c.expected) << NewestError();
        if (c.expected != KT_OK) {
            EXPECT_TRUE(Bodies().empty());
            EXPECT_NE(NewestError().find("past object 11, level 3 or item 12"), std::string::npos) << NewestError();
            continue;
        }
        const InitialiseRecord r = Received();
        ASSERT_EQ(r.equivRules.size(), 1u);
        EXPECT_EQ(r.equivRules[0].type, 2u);
        EXPECT_EQ(r.equivRules[0].entries, c.sent);
    }
}

// ExpandGenericElements appends the concrete elements of each generic one
// present on entry and stops at the capacity; the caller sorts.
TEST_F(VrcInitScoring, GenericElementsExpandIntoTheModelsItems) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(OpenWith(&instance, "GBR", kPersonLevels), KT_OK) << NewestError();
    CountryData *cd = instance->ptCountryData;
    const InitElement person{kPerson, kAny, kAny};
    const InitElement forenames{kPerson, 0, kAny};
    const InitElement concrete{kPerson, 1, 2};
    const InitElement pastLevels{kPerson, 2, kAny};
    const struct {
        const char *name;
        InitElementList in;
        uint32_t capacity;
        InitElementList out;
    } cases[] = {
        {"every level of the object",
         {person},
         10,
         {person, {kPerson, 0, 0}, {kPerson, 0, 1}, {kPerson, 0, 2}, {kPerson, 1, 0}, {kPerson, 1, 1}, {kPerson, 1, 2}}},
        {"every item of one level", {forenames}, 10, {forenames, {kPerson, 0, 0}, {kPerson, 0, 1}, {kPerson, 0, 2}}},
        {"concrete and unknown levels add nothing", {concrete, pastLevels}, 10, {concrete, pastLevels}},
        {"in array order", {concrete, forenames}, 10, {concrete, forenames, {kPerson, 0, 0}, {kPerson, 0, 1}, {kPerson, 0, 2}}},
        {"cut at the capacity", {forenames, person}, 4, {forenames, person, {kPerson, 0, 0}, {kPerson, 0, 1}}},
        {"full on entry", {forenames, person}, 2, {forenames, person}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InitElementList elements = c.in;
        elements.resize(c.capacity);
        uint32_t count = static_cast<uint32_t>(c.in.size());
        ASSERT_EQ(kt::vrc::ExpandGenericElements(cd, elements.data(), &count, c.capacity), KT_OK);
        elements.resize(count);
        EXPECT_EQ(elements, c.out);
    }
}

// Sections 68 to 71: the expanded list sorted, the generic element after
// its concrete ones; expansions past 624 are cut there.
TEST_F(VrcInitScoring, ExpandedListsAreSortedAndCutAt624) {
    std::string many = "ScoreCountMappedChars=N";
    for (int i = 1; i < 110; ++i) many += ",N";
    VRCInstance *instance = nullptr;
    ASSERT_EQ(OpenWith(&instance, "GBR",
                       std::string(kPersonLevels) + "ScoreNumericalMatchAlways=N,S11\n" + many + "\n"),
              KT_OK)
        << NewestError();
    const InitialiseRecord r = Received();
    const InitElementList sorted = {{3, 0, 0},          {kPerson, 0, 0}, {kPerson, 0, 1}, {kPerson, 0, 2},
                                   {kPerson, 1, 0},    {kPerson, 1, 1}, {kPerson, 1, 2}, {kPerson, kAny, kAny}};
    EXPECT_EQ(r.numericScoreAlways, sorted);
    ASSERT_EQ(r.countMappedChars.size(), 624u) << "110 generic elements, 514 of their 660 concrete ones";
    EXPECT_EQ(r.countMappedChars[513], (InitElement{kPerson, 1, 2}));
    EXPECT_EQ(r.countMappedChars[514], (InitElement{kPerson, kAny, kAny}));
    EXPECT_EQ(r.countMappedChars[623], (InitElement{kPerson, kAny, kAny}));
    EXPECT_TRUE(r.countUnmappedChars.empty());
}

// The engine's limits on what the country data holds: an element list of
// 624 is sent, one of 625 refused; a restricted-position order entry must
// name an object below 12. A refusal sends nothing.
TEST_F(VrcInitScoring, ListsBeyondTheEnginesLimitsAreRefused) {
    // Unique elements: premise, street and place levels 1-F, items 1-F.
    auto partial = [](int count) {
        std::string keys = "DontScorePartial=";
        const char digits[] = "123456789ABCDEF";
        int made = 0;
        for (char object : {'P', 'S', 'L'}) {
            for (int level = 0; level < 15 && made < count; ++level) {
                for (int item = 0; item < 15 && made < count; ++item, ++made) {
                    keys += std::string(made == 0 ? "" : "+") + "Prem," + object + digits[level] + digits[item] + "\n";
                }
            }
        }
        return keys;
    };
    const struct {
        const char *name;
        std::string keys;
        StatusCode expected;
        const char *detail;
    } cases[] = {
        {"624 elements", partial(624), KT_OK, ""},
        {"625 elements", partial(625), KT_ERR_VRC_COUNTRY_NOT_SUPPORTED,
         "VRC: DontScorePartial Prem holds 625 elements, more than the engine's 624"},
        {"order object 12", "ScoreRestrictPosOrder=P,A\n", KT_ERR_VRC_COUNTRY_NOT_SUPPORTED,
         "VRC: ScoreRestrictPosOrder names object 12, the engine's are below 12"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = nullptr;
        ASSERT_EQ(OpenWith(&instance, "GBR", c.keys), c.expected) << NewestError();
        if (c.expected == KT_OK) {
            EXPECT_EQ(Received().dontScorePartialPremise.size(), 624u);
        } else {
            EXPECT_TRUE(Bodies().empty());
            EXPECT_EQ(NewestDetail(), c.detail);
        }
    }
}

// Every owned list is read locked: an entry that cannot be locked, or a
// list holding fewer entries than it counts, stops the writer with -1001
// and the list's text.
TEST_F(VrcInitScoring, AListThatCannotBeReadStopsTheWriter) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(OpenWith(&instance, "FRX", kWordKeys), KT_OK) << NewestError();
    ResourceLists &lists = *instance->tSettings.ptResourceLists;
    const struct {
        HLIST ResourceLists::*list;
        const char *text;
    } cases[] = {
        {&ResourceLists::hSearchStreetDesc, "VRC: Unable to lock street desc search list"},
        {&ResourceLists::hPostStreetDesc, "VRC: Unable to lock street desc post-match list"},
        {&ResourceLists::hFuzzyStreetDesc, "VRC: Unable to lock street desc post-match list for fuzzy matching"},
        {&ResourceLists::hSearchPremise, "VRC: Unable to lock premise list"},
        {&ResourceLists::hPostPremise, "VRC: Unable to lock premise post-match list"},
        {&ResourceLists::hFuzzyPremise, "VRC: Unable to lock premise post-match list for fuzzy matching"},
        {&ResourceLists::hPostPremiseSuffix, "VRC: Unable to lock premise suffix post-match list"},
        {&ResourceLists::hFuzzyPremiseSuffix,
         "VRC: Unable to lock premise suffix post-match list for fuzzy matching"},
        {&ResourceLists::hPostLieuDit, "VRC: Unable to lock lieu-dit descriptor post-match list"},
        {&ResourceLists::hFuzzyLieuDit, "VRC: Unable to lock lieu-dit descriptor post-match list for fuzzy matching"},
        {&ResourceLists::hPostIndustrialArea, "VRC: Unable to lock industrial area post-match list"},
        {&ResourceLists::hFuzzyIndustrialArea,
         "VRC: Unable to lock industrial area post-match list for fuzzy matching"},
        {&ResourceLists::hPostNonPAF, "VRC: Unable to lock non-PAF element post-match list"},
        {&ResourceLists::hFuzzyNonPAF, "VRC: Unable to lock non-PAF element post-match list for fuzzy matching"},
        {&ResourceLists::hLine2SubPremKeywords, "VRC: Unable to lock line 2 subprem keywords list"},
        {&ResourceLists::hFuzzyLine2SubPremKeywords,
         "VRC: Unable to lock line 2 subprem keywords list for fuzzy matching"},
        {&ResourceLists::hLine3SubPremKeywords, "VRC: Unable to lock line 3 subprem keywords list"},
        {&ResourceLists::hFuzzyLine3SubPremKeywords,
         "VRC: Unable to lock line 3 subprem keywords list for fuzzy matching"},
        {&ResourceLists::hCareOfPrefixes, "VRC: Unable to lock careof list"},
        {&ResourceLists::hStreetPrepositions, "VRC: Unable to lock street preposition list"},
        {&ResourceLists::hTitles, "VRC: Unable to lock title list"},
        {&ResourceLists::hGenders, "VRC: Unable to lock gender list"},
        {&ResourceLists::hNamePostfixes, "VRC: Unable to lock name postfix list"},
        {&ResourceLists::hSurnamePrefixes, "VRC: Unable to lock surname prefix list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        kt::test::ListLockFault fault(lists.*c.list, 0);
        InitialiseRecord record;
        EXPECT_EQ(kt::vrc::CollectScoringSections(instance, 1, record), KT_ERR_NO_MEMORY);
        EXPECT_EQ(NewestDetail(), c.text);
        EXPECT_TRUE(fault.failed());
    }
    // A list that counts more entries than it holds.
    ++lists.qwCareOfPrefixesCount;
    InitialiseRecord record;
    EXPECT_EQ(kt::vrc::CollectScoringSections(instance, 1, record), KT_ERR_NO_MEMORY);
    EXPECT_EQ(NewestDetail(), "VRC: Unable to lock careof list");
    --lists.qwCareOfPrefixesCount;
}

TEST_F(VrcInitScoring, ASecondaryInformationListThatCannotBeReadStopsTheWriter) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(OpenWith(&instance, "AUS", "SecondaryInfo=F,N,FLAT,UNIT\n"), KT_OK) << NewestError();
    SecInfoLists &lists = instance->tSettings.ptSecInfoResources->tLists;
    const struct {
        HLIST SecInfoLists::*list;
        const char *text;
    } cases[] = {
        {&SecInfoLists::hFullList, "VRC: Unable to lock full secondary info resource list"},
        {&SecInfoLists::hCompleteList, "VRC: Unable to lock complete secondary info resource list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        kt::test::ListLockFault fault(lists.*c.list, 0);
        InitialiseRecord record;
        EXPECT_EQ(kt::vrc::CollectScoringSections(instance, 1, record), KT_ERR_NO_MEMORY);
        EXPECT_EQ(NewestDetail(), c.text);
    }
}

}  // namespace vrc_init_scoring_test
