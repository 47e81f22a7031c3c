// The search half of the initialise request (header, suppression set, item
// counts, result rules, the settings block with the search flags and the
// stage scripts), checked on the body a host's engine open sends, decoded
// as the engine reads it; the item counts at the engine's limits; and the
// writer's failures, which send nothing and keep nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "kt_string.h"
#include "support/writers/hex_bytes.h"
#include "support/memory_fixture.h"
#include "support/engine/vrc_client_fixture.h"
#include "support/datasets/vrc_suppression_sets.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_settings.h"

namespace vrc_init_search_test {

using kt::test::kVrcMsgInitialise;
using kt::test::VrcSupprSet;
using kt::vrc::InitialiseRecord;
using kt::vrc::InitRule;
using Bytes = std::string;

// A country data text of the data id's model with the keys given.
std::string InitSearchCountry(const std::string &dataId, const std::string &keys) {
    // The model keys come first and the caller's keys follow in the same section, so keys must be
    // whole lines ending in a newline; an empty string leaves the bare model.
    return "[" + dataId + "]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n" +
           kt::test::VrcItemModelKeys(dataId) + keys;
}

// Index levels (object 8) holding one item per entry of subItems, each with
// that many sub-items, a few items a level so that each line stays short.
std::string InitSearchIndexLevels(const std::vector<uint32_t> &subItems) {
    // lines holds the text of the levels and counts the number of items in the level at the same
    // index; both grow together, since the header needs every count before the first line is
    // written.
    std::vector<std::string> lines;
    std::vector<size_t> counts;
    for (uint32_t subs : subItems) {
        std::string item = "i";
        // An item with 2 sub-items becomes "i[a[a", so its length is 1 + 2 x subs characters.
        for (uint32_t s = 0; s < subs; ++s) item += "[a";
        // The + 1 stands for the comma. Items without sub-items fit 450 to a level, so 607 of them
        // give levels of 450 and 157; an item with 99 sub-items is 199 characters long, so four
        // fit and the fifth starts a new level. An item is never split between levels.
        if (lines.empty() || lines.back().size() + item.size() + 1 > 900) {
            lines.emplace_back();
            counts.push_back(0);
        }
        if (!lines.back().empty()) lines.back() += ",";
        lines.back() += item;
        ++counts.back();
    }
    // The first value is the number of levels, then comes one item count per level: 607 plain
    // items give "IndexLevels=2,450,157", followed by two lines that start with "+".
    std::string keys = "IndexLevels=" + std::to_string(lines.size());
    for (size_t n : counts) keys += "," + std::to_string(n);
    keys += "\n";
    for (const std::string &line : lines) keys += "+" + line + "\n";
    return keys;
}

// n stages: engine En, terms Tn, ..., stop rule L11M, minimum terms n,
// stopping confidence 10n.
std::string InitSearchStageKeys(size_t n) {
    std::string keys;
    // Each run becomes one key with n lines, in table order. For n = 2 the first is "Engines=E0",
    // "+E1"; MinTerms has no prefix, so its lines are the bare index, "MinTerms=0", "+1".
    const struct {
        const char *key;
        const char *prefix;
    } runs[] = {{"Engines", "E"},         {"Terms", "T"},           {"TermFilters", "F"},     {"EditDistance", "D"},
                {"NecessaryTerms", "N"},  {"TermsNotPresent", "P"}, {"StopAt", "L11M"},       {"MinTerms", ""},
                {"StoppingConfidence", "C"}};
    for (const auto &run : runs) {
        for (size_t i = 0; i < n; ++i) {
            keys += (i == 0 ? std::string(run.key) + "=" : std::string("+")) + run.prefix;
            // The stop rule takes no index because it must compile as a priority rule; with the
            // same L11M in every stage, one compiled rule serves as the expected value for them
            // all.
            if (std::string(run.key) != "StopAt") keys += std::to_string(i);
            keys += "\n";
        }
    }
    return keys;
}

// Runs each test against a stub engine that records the requests it gets. OpenBody fills instance_
// and body_, and Compiled then builds expected rules from that open instance, so a test calls
// OpenBody first.
class VrcInitSearch : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }

    // Opens the engine as a host does and decodes the one body sent; the
    // test fails when it does not read back to exactly its length.
    StatusCode OpenBody(const std::string &dataId, const std::string &countryKeys, const std::string &sessionKeys,
                        InitialiseRecord &record, const std::vector<VrcSupprSet> &sets = {}) {
        // Tests open several times in one run; clearing first means the count below covers this
        // open alone.
        stub_.ClearRequests();
        instance_ = nullptr;
        const StatusCode status = OpenCountry(&instance_, dataId.c_str(), InitSearchCountry(dataId, countryKeys),
                                              "[Session]\n" + sessionKeys, sets);
        const auto sent = stub_.Requests(kVrcMsgInitialise);
        // Cleared before the status is looked at, so that after a failed open body_ is empty and
        // not the body of the open before it.
        body_.clear();
        // On failure the record is left as the caller passed it, and the status goes back for the
        // caller to compare.
        if (status != KT_OK) {
            EXPECT_TRUE(sent.empty()) << "a failed open sends no initialise request";
            return status;
        }
        EXPECT_EQ(sent.size(), 1u);
        // The expectation above does not end the function, so this guard keeps sent[0] from being
        // read when nothing was sent. The caller then still sees KT_OK, but the test has already
        // failed.
        if (sent.size() != 1) return status;
        EXPECT_EQ(sent[0].version, 0u);
        body_ = sent[0].body;
        // Filled by the decoder and printed on failure, so that the message names the section
        // where decoding stopped.
        uint32_t failed = 0;
        EXPECT_TRUE(kt::vrc::DecodeInitialiseBody(reinterpret_cast<const uint8_t *>(body_.data()), body_.size(),
                                                  record, &failed))
            << "section " << failed;
        return status;
    }

    // Compiles the rule with the country data of the instance now open, which is why it needs a
    // successful OpenBody before it. The tests that use it therefore check which rule is sent in
    // which place, not the encoding of the rule itself.
    InitRule Compiled(const std::string &rule) {
        InitRule code;
        EXPECT_EQ(kt::vrc::CompileInitRule(instance_->ptCountryData, rule.c_str(), code), KT_OK) << rule;
        return code;
    }

    // Set by the latest OpenBody and null until then; tests read the settings and search flags the
    // open left in it.
    VRCInstance *instance_ = nullptr;
    // The raw bytes of the latest initialise request, kept beside the decoded record for the
    // checks on exact offsets.
    Bytes body_;
};

TEST_F(VrcInitSearch, HeaderAndSettingsBlockAreTheHandWorkedBytes) {
    // GBR batch: code, engine country 9, cleaning action 3, EnhancePartSpent
    // 0, batch, no searched set.
    InitialiseRecord record;
    ASSERT_EQ(OpenBody("GBR", "", "", record), KT_OK);
    // Four bytes of zero-terminated "GBR", then five 16-bit values with the low byte first, so
    // 0900 reads as 9 and 0300 as 3: 4 + 5 x 2 = 14 bytes.
    EXPECT_EQ(body_.substr(0, 14), kt::test::HexBytes("47425200 0900 0300 0000 0000 0000"));
    EXPECT_TRUE(record.sets.empty());
    // No sections 7 to 9: N follows S directly.
    EXPECT_EQ(static_cast<uint8_t>(body_[14]) | static_cast<uint8_t>(body_[15]) << 8, record.itemCount);

    // Flags 0x80000 (part-postcode scan), threshold 500, T 1, V 0, certified,
    // associations 2 and 1, care-of 1, prioritise 1, place and token scan 1,
    // tolerance 2. No result rules and empty range items put the block at
    // byte 50.
    ASSERT_EQ(OpenBody("GBR", "ExpandableRanges=N\nNumberAssociation=F\nStreetAssociation=F\n",
                       "CleaningAction=D\nPartPostcodeScan=Y\nNamesTolerance=2\n", record),
              KT_OK);
    // The block is 42 bytes long and starts at 50, so the body needs at least 92. Without this
    // check a shorter body would give a cut string, or an exception from substr when it ends
    // before byte 50.
    ASSERT_GE(body_.size(), 92u);
    // Values have the low byte first: 00000800 is 0x80000 and F4010000 is 0x1F4, which is 500.
    EXPECT_EQ(body_.substr(50, 42),
              kt::test::HexBytes("00000800 F4010000 01000000 00000000 0100 0000 0200 0100 0100 0000 00000000 0100 0000 "
                            "0100 0100 0200"));
    // The country data says ExpandableRanges=N to keep 0x20000 out; SearchFlagsJoinTheCountrysBits
    // expects that bit for GBR when the key is absent.
    EXPECT_EQ(instance_->dwSearchFlags, 0x80000u);
    // The default stage with V 0 runs as the section's bytes.
    EXPECT_NE(body_.find(kt::test::HexBytes("53566900 4100 4445463A4E4600 4445463A3000 4E554C4C00 4E554C4C00 3100 3000 "
                                       "0500 030000FF00")),
              std::string::npos);
}

TEST_F(VrcInitSearch, SearchedSuppressionSetSendsItsRecordAndDates) {
    // The session searches OTHER, the second of the two sets, so a writer that took the first set
    // held would send MOVED's values and fail here.
    const std::vector<VrcSupprSet> sets = {{"MOVED", {"S11A", "S11A.L21M"}, {{"Gone away", "GONE"}}},
                                           {"OTHER", {"L21A"}, {}}};
    InitialiseRecord record;
    ASSERT_EQ(OpenBody("AUS", "",
                       "CleaningAction=S\nSuppression=OTHER,1\nSuppressAllow=Y\nMailingDate=15/3/2024\n"
                       "BereavementPeriod=M3\n",
                       record, sets),
              KT_OK);
    ASSERT_EQ(record.sets.size(), 1u);
    EXPECT_EQ(record.suppressAllow, 1u);
    const kt::vrc::InitSuppressionSet &set = record.sets[0];
    const VerifySettings &s = instance_->tSettings;
    // pqwSearchedSets holds indexes into ptSuppressionSets, so the entry is reached through both;
    // the code check that follows shows that the index leads to OTHER before the record is
    // compared with it.
    const SuppressionSetEntry &entry = s.ptSuppressionSets[s.pqwSearchedSets[0]];
    EXPECT_STREQ(entry.sCode, "OTHER");
    EXPECT_EQ(set.adsName, entry.sAdsName);
    EXPECT_EQ(set.subsetFile, entry.sSubsetFile);
    EXPECT_EQ(set.overlayItem, static_cast<uint16_t>(entry.qwOverlayItemIndex));
    EXPECT_EQ(set.rules, std::vector<InitRule>{Compiled("L21A")});
    // Two groups of three values: the mailing date 15/3/2024 gives 15, 3, 2024, and the period M3
    // puts its 3 in the middle of the second group, giving 0, 3, 0.
    EXPECT_EQ(record.dates, (std::array<uint16_t, 6>{15, 3, 2024, 0, 3, 0}));
}

TEST_F(VrcInitSearch, ResultRulesFollowTheCountryAndCertification) {
    // Each key its own rule; FlagClose is left unset. RangeScan is read with
    // range matching N.
    const char *keys[] = {"Essential",         "Preferred",         "FlagClose",       "StreetFail",
                          "MatchFail",         "TestFail",          "StreetExact",     "StreetTypeCheck",
                          "POBoxCheck",        "RangeScan",         "AveConfTryPartial", "LowConfTryPartial",
                          "PartStopAtPremise", "PartStopAtStreet",  "PartStopAtPlace", "ReliableAddress",
                          "ReliableAddressTownChecked", "SpecialPostcode", "NameMatch", "PreferredCodeUnique",
                          "ReliableAddressCodeUnique"};
    // One letter per key, by index: Essential gets L11M, Preferred L11E. No letter occurs twice,
    // so two rules sent in each other's place compare unequal.
    const char letters[] = "MECFNOPXYAZRIUDLTVQSB";
    std::string countryKeys = "NonCertifiedMode=Y\nRangeMatching=N\n";
    std::map<std::string, std::string> rules;
    for (size_t i = 0; i < std::size(keys); ++i) {
        // Skipping the key leaves the index running, so the keys after it keep their own letters;
        // the key is then absent from rules and its expected rule is empty.
        if (std::string(keys[i]) == "FlagClose") continue;
        rules[keys[i]] = std::string("L11") + letters[i];
        countryKeys += std::string(keys[i]) + "=" + rules[keys[i]] + "\n";
    }
    // The sending order that the four cases share. The blank fifth entry is the place of the
    // acceptance rule, which each case fills in with TestFail or MatchFail.
    const std::vector<std::string> common = {"Essential",    "Preferred",       "FlagClose",  "StreetFail",
                                             "",             "StreetExact",     "StreetTypeCheck", "POBoxCheck",
                                             "RangeScan",    "AveConfTryPartial", "LowConfTryPartial",
                                             "PartStopAtPremise", "PartStopAtStreet", "PartStopAtPlace"};
    const struct {
        const char *dataId;
        const char *session;
        const char *acceptance;
        bool french;
    } cases[] = {
        {"GBR", "Certification=Y\n", "TestFail", false},
        {"GBR", "Certification=N\n", "MatchFail", false},
        {"FRX", "Certification=Y\n", "TestFail", true},
        {"FRX", "Certification=N\n", "MatchFail", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dataId) + " " + c.session);
        InitialiseRecord record;
        ASSERT_EQ(OpenBody(c.dataId, countryKeys, c.session, record), KT_OK);
        // Works on a copy, so the blank entry and the shared length of 14 are intact for the next
        // case.
        std::vector<std::string> order = common;
        order[4] = c.acceptance;
        // FRX: slot 20 (ReliableAddressCodeUnique) before slots 17 and 19.
        if (c.french)
            order.insert(order.end(), {"ReliableAddress", "ReliableAddressTownChecked", "ReliableAddressCodeUnique",
                                       "SpecialPostcode", "PreferredCodeUnique"});
        std::vector<InitRule> expected;
        for (const std::string &key : order)
            expected.push_back(rules.count(key) != 0 ? Compiled(rules[key]) : InitRule{});
        // The comparison covers the number of rules as well: 14 for GBR and 14 + 5 = 19 for FRX.
        // NameMatch is set in the country data but is in neither list, so sending it would fail
        // here.
        EXPECT_EQ(record.resultRules, expected);
        EXPECT_TRUE(record.resultRules[2].empty()) << "an unset rule is a length of 0";
    }
}

TEST_F(VrcInitSearch, SearchFlagsJoinTheCountrysBits) {
    // ExpandableRanges=N in all rows but the second leaves just the bit under test. Rows expecting
    // 0 pair a key with a data id or value that must not set its bit: DIDMatchesFull=Y gives
    // 0x1000 for AUS and nothing for GBR.
    const struct {
        const char *dataId;
        const char *countryKeys;
        const char *session;
        uint32_t flags;
    } cases[] = {
        {"GBR", "ExpandableRanges=N\n", "", 0},
        {"GBR", "", "", 0x20000},
        {"GBR", "ExpandableRanges=N\nPartialCoverage=Y\n", "", 0x100000},
        {"GBR", "ExpandableRanges=N\nHighlightUnknownPremise=P11\n", "", 0x10000},
        {"FRP", "ExpandableRanges=N\nHighlightUnknownPremise=P11\n", "", 0},
        {"AUS", "ExpandableRanges=N\n", "DIDMatchesFull=Y\n", 0x1000},
        {"GBR", "ExpandableRanges=N\n", "DIDMatchesFull=Y\n", 0},
        {"SGP", "ExpandableRanges=N\n", "RetainPremises=Y\n", 0x40000},
        {"SGF", "ExpandableRanges=N\n", "RetainPremises=N\n", 0},
        {"GBR", "ExpandableRanges=N\n", "RetainPremises=Y\n", 0},
        {"GBR", "ExpandableRanges=N\n", "CleaningAction=D\nPartPostcodeScan=Y\n", 0x80000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dataId) + " " + c.countryKeys + c.session);
        InitialiseRecord record;
        ASSERT_EQ(OpenBody(c.dataId, c.countryKeys, c.session, record), KT_OK);
        EXPECT_EQ(record.searchFlags, c.flags);
        EXPECT_EQ(instance_->dwSearchFlags, c.flags);
    }
}

TEST_F(VrcInitSearch, StageScriptsOfTheSearchLevelOrTheDefaultStage) {
    // Line i of every stage key belongs to stage i. SearchModes gives V to the first stage and F
    // and E to the second, so level V must pick the 0 values and level E the 1 values.
    const std::string twoStages =
        "Engines=E0\n+E1\nTerms=T0\n+T1\nTermFilters=F0\n+F1\nEditDistance=D0\n+D1\nNecessaryTerms=N0\n+N1\n"
        "TermsNotPresent=P0\n+P1\nStopAt=S11A\n+L11M\nMinTerms=2\n+3\nStoppingConfidence=70\n+80\n"
        "SearchModes=V\n+FE\nScriptVar=a=1\n+b=2\n";
    // Empty texts mark a stage made by InitSearchStageKeys, whose expected values follow from its
    // index and need no spelling out.
    struct Stage {
        std::vector<std::string> texts;  // engine to stopping confidence
        std::string stopAt;
    };
    const struct {
        const char *name;
        std::string countryKeys;
        const char *session;
        std::vector<std::string> vars;
        std::vector<Stage> stages;
    } cases[] = {
        {"no stage keys: the default stage, V kept", "ScriptVar=v=0\n", "", {"v=0"},
         {{{"SVi", "A", "DEF:NF", "DEF:0", "NULL", "NULL", "1", "0"}, "S11m"}}},
        {"search level V", twoStages, "SearchLevel=V\n", {"a=1", "b=2"},
         {{{"E0", "T0", "F0", "D0", "N0", "P0", "2", "70"}, "S11A"}}},
        {"search level E", twoStages, "SearchLevel=E\n", {"a=1", "b=2"},
         {{{"E1", "T1", "F1", "D1", "N1", "P1", "3", "80"}, "L11M"}}},
        {"the engine's 20 stages", InitSearchStageKeys(20), "", {}, std::vector<Stage>(20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord record;
        ASSERT_EQ(OpenBody("GBR", c.countryKeys, c.session, record), KT_OK);
        EXPECT_EQ(record.scriptVars, c.vars);
        // Stops the test on a wrong count, since the loop below indexes record.stages by the
        // expected stages.
        ASSERT_EQ(record.stages.size(), c.stages.size());
        for (size_t i = 0; i < c.stages.size(); ++i) {
            const kt::vrc::InitStage &got = record.stages[i];
            if (c.stages[i].texts.empty()) {
                EXPECT_EQ(got.engine, "E" + std::to_string(i));
                EXPECT_EQ(got.minTerms, std::to_string(i));
                EXPECT_EQ(got.stopAt, Compiled("L11M"));
                continue;
            }
            // Must list the fields in the order of Stage::texts, as the two vectors are compared
            // position by position.
            const std::vector<std::string> texts = {got.engine,          got.terms,           got.termFilter,
                                                    got.editDistance,    got.necessaryTerms,  got.termsNotPresent,
                                                    got.minTerms,        got.stoppingConfidence};
            EXPECT_EQ(texts, c.stages[i].texts);
            EXPECT_EQ(got.stopAt, Compiled(c.stages[i].stopAt));
        }
    }
}

TEST_F(VrcInitSearch, ElementSetsGoAsHeldAndAmasTestOnlyForAus) {
    // Both opens ask for AMASTest=Y, so the different results come from the data id alone.
    const struct {
        const char *dataId;
        uint16_t amasTest;
    } cases[] = {{"GBR", 0}, {"AUS", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataId);
        InitialiseRecord record;
        ASSERT_EQ(OpenBody(c.dataId, "", "AMASTest=Y\n", record), KT_OK);
        EXPECT_EQ(record.amasTest, c.amasTest);
        const VerifySettings &s = instance_->tSettings;
        const struct {
            const OLT *held;
            uint32_t count;
            const kt::vrc::InitElementList &sent;
        } sets[] = {
            {s.ptPostcodeElems, s.dwPostcodeElemCount, record.postcodeElems},
            {s.ptOrganisationElems, s.dwOrganisationElemCount, record.organisationElems},
            {s.ptPremiseElems, s.dwPremiseElemCount, record.premiseElems},
            {s.ptPlaceElems, s.dwPlaceElemCount, record.placeElems},
            {s.ptPOBoxElems, s.dwPOBoxElemCount, record.poBoxElems},
            {s.ptStreetElems, s.dwStreetElemCount, record.streetElems},
        };
        for (const auto &set : sets) {
            // Converts the settings' own elements to the form that is sent, so the comparison
            // covers their number, order and content.
            kt::vrc::InitElementList held;
            for (uint32_t i = 0; i < set.count; ++i)
                held.push_back(kt::vrc::ToInitElement(set.held[i]));
            EXPECT_EQ(set.sent, held);
        }
        // Several elements of one object, each once.
        EXPECT_GE(record.placeElems.size(), 2u);
    }
}

TEST_F(VrcInitSearch, CountryDataTheWriterCannotSendFailsTheOpen) {
    // A null text means that the status alone is compared. The 21 stages and the 607 added items
    // are each one past what the engine takes: StageScriptsOfTheSearchLevelOrTheDefaultStage opens
    // with 20 stages, and ItemCountsAtTheEnginesLimits accepts 606 items.
    const struct {
        const char *name;
        std::string countryKeys;
        StatusCode status;
        const char *text;
    } cases[] = {
        {"21 stages", InitSearchStageKeys(21), KT_ERR_VRC_COUNTRY_NOT_SUPPORTED,
         "VRC: GBR selects 21 stages, more than the engine's 20"},
        {"a stop rule that does not compile", "Engines=E\nTerms=T\nTermFilters=F\nEditDistance=D\nNecessaryTerms=N\n"
         "TermsNotPresent=P\nStopAt=S11W\nMinTerms=1\nStoppingConfidence=0\n",
         KT_ERR_VRC_PRIORITY_RULE, "VRC: Invalid priority string bit: 'W'"},
        {"a result rule that does not compile", "Essential=S11W\n", KT_ERR_VRC_PRIORITY_RULE,
         "VRC: Invalid priority string bit: 'W'"},
        {"a stage key short of lines (the accessor fails)", "Engines=E0\n+E1\nTerms=T0\n",
         KT_ERR_INDEX_PAST_END, nullptr},
        {"625 items", InitSearchIndexLevels(std::vector<uint32_t>(607, 0)), KT_ERR_VRC_COUNTRY_NOT_SUPPORTED,
         "VRC: GBR data / product vintage mismatch"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InitialiseRecord record;
        EXPECT_EQ(OpenBody("GBR", c.countryKeys, "", record), c.status);
        EXPECT_TRUE(body_.empty());
        if (c.text != nullptr) {
            EXPECT_NE(kt::test::NewestErrorTexts().find(c.text), std::string::npos) << kt::test::NewestErrorTexts();
        }
    }
}

TEST_F(VrcInitSearch, ItemCountsAtTheEnginesLimits) {
    // The GBR model: 18 items (the country level with its two ISO-code
    // items, postcode, six place, two street with two sub-items each, four
    // premise, two organisation) and 22 with the sub-items.
    std::vector<uint32_t> nearSubLimit(30, 99);  // 30 x 100
    nearSubLimit.push_back(97);                  // 98: M = 22 + 3098
    std::vector<uint32_t> pastSubLimit = nearSubLimit;
    // One more sub-item takes the total to 3121 with the item count still 49, so this case can
    // fail on the second limit alone. The 625-item case does the reverse: its total of 629 is far
    // below 3120.
    pastSubLimit.back() = 98;
    const struct {
        const char *name;
        std::string extra;
        uint32_t items, withSub;
        StatusCode status;
    } cases[] = {
        {"the model", "", 18, 22, KT_OK},
        {"624 items", InitSearchIndexLevels(std::vector<uint32_t>(606, 0)), 624, 628, KT_OK},
        {"625 items", InitSearchIndexLevels(std::vector<uint32_t>(607, 0)), 625, 629,
         KT_ERR_VRC_COUNTRY_NOT_SUPPORTED},
        {"3120 with sub-items", InitSearchIndexLevels(nearSubLimit), 49, 3120, KT_OK},
        {"3121 with sub-items", InitSearchIndexLevels(pastSubLimit), 49, 3121, KT_ERR_VRC_COUNTRY_NOT_SUPPORTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::IniText cdf(InitSearchCountry("GBR", c.extra));
        ASSERT_TRUE(cdf.ok());
        CountryData *country = CreateLoaded(cdf, "GBR");
        ASSERT_NE(country, nullptr);
        // Starting at 1 and not 0 shows that CountItems sets both counts instead of adding to what
        // the caller passed.
        uint32_t items = 1, withSub = 1;
        EXPECT_EQ(kt::vrc::CountItems(country, 9, &items, &withSub), c.status);
        // Compared after a refusal too: the counts must be given in full, past the limit, and not
        // cut off where it was reached.
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(withSub, c.withSub);
        if (c.status != KT_OK) {
            EXPECT_NE(kt::test::NewestErrorTexts().find("VRC: GBR data / product vintage mismatch"),
                      std::string::npos);
        }
    }
}

// ---- Memory running out at each allocation in turn ------------------------

constexpr const char kInitSearchMemoryCountry[] =
    "[GBR]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n"
    "StreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\nEssential=S11A\nScriptVar=a=1\n+b=2\n"
    "Engines=E0\n+E1\nTerms=T0\n+T1\nTermFilters=F0\n+F1\nEditDistance=D0\n+D1\nNecessaryTerms=N0\n+N1\n"
    "TermsNotPresent=P0\n+P1\nStopAt=S11A\n+L11M\nMinTerms=2\n+3\nStoppingConfidence=70\n+80\n"
    "StreetDesc=ROAD,RD\nTitle=MR,M\n";
constexpr const char kInitSearchMemorySettings[] = "[Layout1]\nCleaningAction=A\n";

class VrcInitSearchMemory : public kt::test::LimitedMemoryTest<4000000> {};

// Lets the writer run with a little more free memory each round until it succeeds, so that its
// allocations fail at one point after another. Every round must leave the memory count where it
// was.
TEST_F(VrcInitSearchMemory, EveryFailedAllocationGivesNoBodyAndKeepsNothing) {
    kt::test::IniText settings(kInitSearchMemorySettings);
    ASSERT_TRUE(settings.ok());
    CountryData *country = nullptr;
    {
        // The text lives in this block alone and is gone before memory is measured; the loaded
        // country data has to serve the writer without it.
        kt::test::IniText cdf(kInitSearchMemoryCountry);
        ASSERT_TRUE(cdf.ok());
        ASSERT_EQ(kt::cdf::CreateCountryData(&country, cdf.get(), "GBR", "ENG", KT_CDF_CREATE_VERIFY, nullptr), KT_OK);
        ASSERT_EQ(kt::cdf::LoadBatchSpecials(country, cdf.get(), ""), KT_OK);
    }
    // Filled by hand with the fields needed here instead of through an engine open, so the writer
    // is called directly and no request is involved.
    auto instance = std::make_unique<VRCInstance>();
    instance->ptCountryData = country;
    instance->hIni = settings.get();
    instance->psSection = "Layout1";
    instance->psCountryCode = "GBR";
    instance->dwEngineCountry = 9;
    KTStrCpyMax(instance->sDataId, "GBR", sizeof instance->sDataId);
    ASSERT_EQ(kt::vrc::CreateSettings(instance.get()), KT_OK);

    size_t fullLength = 0;
    {
        // A run without a memory squeeze gives the length that the later success must reach. The
        // buffer ends with the block, before the baseline is taken, so it is not counted there.
        kt::vrc::SendBuffer whole;
        ASSERT_EQ(kt::vrc::CreateInitialiseBuffer(instance.get(), whole), KT_OK);
        fullLength = whole.Position();
    }
    const uint64_t baseline = kt::test::Usage().qwDataCount;
    bool failed = false;
    bool succeeded = false;
    // Room grows by 16 bytes a round and the loop ends at the first success; the upper bound keeps
    // a writer that never succeeds from looping for ever.
    for (uint64_t room = 0; room < 65536 && !succeeded; room += 16) {
        SCOPED_TRACE(room);
        StatusCode status = KT_ERR_NO_MEMORY;
        {
            kt::vrc::SendBuffer buffer;
            // Takes up the free memory except for room bytes. When the filler itself cannot be
            // had, the round is skipped, since nothing would limit the writer.
            void *filler = FillAllBut(room);
            if (filler == nullptr) continue;
            status = kt::vrc::CreateInitialiseBuffer(instance.get(), buffer);
            // Given back before the result is looked at, because the ASSERT below returns from the
            // test and would leave the filler held.
            KTFreeFixed(filler);
            if (status == KT_OK) {
                EXPECT_EQ(buffer.Position(), fullLength);
                succeeded = true;
            } else {
                failed = true;
                ASSERT_EQ(status, KT_ERR_NO_MEMORY);
                // A failed write must leave the buffer empty, with no position and no data, and
                // not half filled.
                EXPECT_EQ(buffer.Position(), 0u);
                EXPECT_EQ(buffer.Data(), nullptr);
            }
        }
        // Stands after the inner block so that the buffer is already destroyed; anything above the
        // baseline was left behind by the writer.
        ASSERT_EQ(kt::test::Usage().qwDataCount, baseline);
    }
    // Without a failed round the loop would have proved nothing, so both outcomes must have
    // occurred.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(succeeded);
    kt::vrc::DestroySettings(&instance->tSettings);
    KTCDF_Delete(country);
}

}  // namespace vrc_init_search_test
