// The French street search and match reconciliation: the order of the
// feedback entries (positions and distances above 31 bits included), the
// combinations the reconciliation records and which of them are scored,
// the candidates it hands to partial matching, the terms each street text
// is searched with ("RUE" alone not at all, a long two-word text as a
// prefix), the unique-postcode test and the walk down to the only address
// below a candidate; and one French address end to end through a host.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_engine_log.h"
#include "kt_engine_protocol.h"
#include "kt_dataset.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_verify_client.h"
#include "support/engine/engine_dictionary_fixture.h"
#include "support/engine/engine_road_host.h"
#include "support/engine/engine_road_session.h"
#include "support/datasets/engine_frx_set.h"
#include "support/ini_text.h"
#include "support/datasets/vrc_item_models.h"
#include "support/engine/vrc_request_block.h"
#include "support/engine/engine_store_setup.h"
#include "support/datasets/sieve_dataset.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/rules/frx/rules_frx_search_reconcile.h"
#include "verify/client/vrc_instance.h"

namespace {

using kt::engine::DictionaryFeedbackEntry;
using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::FrxFeedbackView;
using kt::engine::FrxReconciledEntry;
using kt::engine::FrxReconciledTerms;

constexpr uint32_t kOrg = 2, kStreet = 3, kPostcode = 4, kPoBox = 5, kPlace = 6;

DictionaryFeedbackEntry Term(uint64_t start, uint64_t end, uint32_t code, uint32_t level = 0, uint32_t edits = 0) {
    return DictionaryFeedbackEntry{start, end, code, level, edits};
}

std::vector<std::pair<uint64_t, uint32_t>> StartsAndEdits(const std::vector<DictionaryFeedbackEntry> &entries) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (const auto &e : entries) out.emplace_back(e.start, e.edits);
    return out;
}

// Starts and distances are compared as the unsigned values they are: a
// position or a distance above 31 bits sorts after the small ones.
TEST(RulesFrxSearchSort, OrdersByStartThenDistanceAsUnsignedValues) {
    std::vector<DictionaryFeedbackEntry> entries = {Term(0x100000000, 0x100000001, kStreet),
                                                    Term(5, 6, kStreet),
                                                    Term(0x80000000, 0x80000001, kStreet),
                                                    Term(1, 2, kStreet),
                                                    Term(7, 8, kStreet, 0, 0x80000000),
                                                    Term(7, 8, kStreet, 0, 1)};
    kt::engine::SortFeedbackArray(entries.data(), entries.size() - 1);
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {1, 0}, {5, 0}, {7, 1}, {7, 0x80000000}, {0x80000000, 0}, {0x100000000, 0}};
    EXPECT_EQ(StartsAndEdits(entries), expected);
    // A single entry (last index 0) and none at all leave the array alone.
    kt::engine::SortFeedbackArray(entries.data(), 0);
    kt::engine::SortFeedbackArray(nullptr, 3);
    EXPECT_EQ(StartsAndEdits(entries), expected);
}

struct ReconcileCase {
    const char *name;
    std::vector<std::vector<DictionaryFeedbackEntry>> items;
    std::vector<FrxReconciledEntry> recorded;
};

FrxReconciledTerms Reconcile(std::vector<std::vector<DictionaryFeedbackEntry>> items,
                             std::set<std::pair<uint64_t, uint64_t>> *partials = nullptr) {
    std::vector<FrxFeedbackView> views;
    for (auto &item : items) {
        if (!item.empty()) kt::engine::SortFeedbackArray(item.data(), item.size() - 1);
        views.push_back(FrxFeedbackView{item.data(), item.size()});
    }
    FrxReconciledTerms out;
    auto sink = [](void *context, uint64_t flag, uint64_t position) -> StatusCode {
        if (context != nullptr)
            static_cast<std::set<std::pair<uint64_t, uint64_t>> *>(context)->insert({flag, position});
        return KT_OK;
    };
    EXPECT_EQ(kt::engine::FRXReconcileFeedback(views, out, sink, partials), KT_OK);
    return out;
}

// A combination is recorded where its innermost term starts, when it holds
// a place and a street, organisation or postcode; place and postcode alone
// need a place of level 1. The average distance is the distance sum times
// the item count over the term count.
// The reconciled terms are kernel containers: reconciled within a start-up.
class RulesFrxSearchReconcile : public kt::test::KernelTest {};

TEST_F(RulesFrxSearchReconcile, RecordsCombinationsOfNestedTerms) {
    const ReconcileCase cases[] = {
        {"every feedback array empty", {{}, {}, {}}, {}},
        {"street inside its place", {{Term(100, 110, kStreet)}, {Term(50, 200, kPlace, 1)}}, {{100, 0, 2}}},
        {"street outside the place", {{Term(300, 310, kStreet)}, {Term(50, 200, kPlace, 1)}}, {}},
        {"street without a place", {{Term(100, 110, kStreet)}, {}}, {}},
        {"place and postcode, place of level 0", {{Term(40, 300, kPostcode)}, {Term(50, 200, kPlace, 0)}}, {}},
        {"place and postcode, place of level 1", {{Term(40, 300, kPostcode)}, {Term(50, 200, kPlace, 1)}},
         {{50, 0, 2}}},
        {"organisation inside its place", {{Term(60, 70, kOrg)}, {Term(50, 200, kPlace, 2)}}, {{60, 0, 2}}},
        {"distances averaged over three items",
         {{Term(100, 110, kStreet, 0, 2)}, {Term(50, 200, kPlace, 1, 1)}, {}},
         {{100, 4, 2}}},
        {"positions above 32 bits",
         {{Term(5, 9, kStreet), Term(0x100000010, 0x100000020, kStreet, 0, 2)},
          {Term(0x100000000, 0x100000100, kPlace, 1)}},
         {{0x100000010, 2, 2}}},
        {"three nested terms",
         {{Term(100, 110, kStreet, 0, 1)}, {Term(50, 200, kPlace, 1)}, {Term(10, 500, kPostcode)}},
         {{100, 1, 3}}},
    };
    for (const ReconcileCase &c : cases) {
        SCOPED_TRACE(c.name);
        const FrxReconciledTerms out = Reconcile(c.items);
        EXPECT_EQ(out.entries, c.recorded);
        uint64_t highest = 0, lowest = 100;
        for (const auto &e : c.recorded) {
            highest = std::max(highest, e.termCount);
            lowest = std::min(lowest, e.averageDistance);
        }
        EXPECT_EQ(out.highestTermCount, highest);
        EXPECT_EQ(out.lowestAverageDistance, lowest);
    }
}

// Postcode terms and places of level 1 go to the place level of partial
// matching, a PO box inside a postcode to the premise level; a PO box
// outside any postcode or level-1 place goes nowhere.
TEST_F(RulesFrxSearchReconcile, HandsPlaceAndPoBoxCandidatesToPartialMatching) {
    std::set<std::pair<uint64_t, uint64_t>> partials;
    Reconcile({{Term(10, 100, kPostcode)}, {Term(20, 30, kPoBox)}, {Term(5, 200, kPlace, 1)}}, &partials);
    EXPECT_TRUE(partials.count({0x40, 5}));
    EXPECT_TRUE(partials.count({0x40, 10}));
    EXPECT_TRUE(partials.count({0x1, 20}));
    partials.clear();
    Reconcile({{Term(20, 30, kPoBox)}, {Term(5, 200, kPlace, 2)}}, &partials);
    EXPECT_TRUE(partials.empty());
}

// Scored are the combinations of the highest term count, and those one
// term short whose average distance is at most one above the lowest; two
// terms short never.
TEST_F(RulesFrxSearchReconcile, ScoresOnlyTheBestTermCounts) {
    FrxReconciledTerms terms;
    terms.highestTermCount = 4;
    terms.lowestAverageDistance = 2;
    const struct {
        FrxReconciledEntry entry;
        uint32_t scored;
    } cases[] = {{{1, 9, 4}, 1}, {{1, 3, 3}, 1}, {{1, 4, 3}, 0}, {{1, 0, 2}, 0}, {{1, 0, 5}, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry.termCount * 100 + c.entry.averageDistance);
        EXPECT_EQ(kt::engine::FRXReconciledWorthScoring(terms, c.entry), c.scored);
    }
}

constexpr uint32_t kFrxTestTokens = 3;
constexpr uint32_t kFrxTestMapEntries = 32;
constexpr uint64_t kBitOrg = 0x04, kBitStreet = 0x08, kBitPostcode = 0x10;

struct FrxTokenSpec {
    const char *text;
    uint64_t userBits;
};

// The instance over the FRX set, with the dictionary indexes open.
class RulesFrxSearch : public kt::test::EngineDictionaryTest<kFrxTestTokens, kFrxTestMapEntries> {
protected:
    void SetUp() override {
        BeginWith("Plain");
        kt::test::SieveDataSet set(dir_.path());
        set_ = kt::test::WriteEngineFrxSet(set);
        ASSERT_EQ(set_.status, KT_OK);
        ASSERT_EQ(kt::test::OpenEngineDataSet(engine_.get(), dir_), KT_OK);
        engine_->settings.country = kt::engine::kCountryFrx;
        AttachInput();
        ASSERT_NO_FATAL_FAILURE(CreateContext());
        ASSERT_EQ(kt::engine::OpenMorvane(engine_.get(), context_), KT_OK);
    }
    void TearDown() override {
        gdwTracing = 0;
        engine_->settings.itemOrder = nullptr;
        engine_->settings.itemOrderCount = 0;
        EngineDictionaryTest::TearDown();
    }

    // Tokens whose user items are their object codes at level 0.
    void Input(const std::vector<FrxTokenSpec> &specs) {
        kt::engine::DeleteTokenList(tokens_.get(), kFrxTestTokens);
        for (uint32_t i = 0; i < kFrxTestTokens; ++i) tokens_[i] = EngineToken{};
        for (size_t i = 0; i < specs.size(); ++i) {
            EngineToken &t = tokens_[i];
            std::snprintf(t.text, sizeof t.text, "%s", specs[i].text);
            std::snprintf(t.searchText, sizeof t.searchText, "%s", specs[i].text);
            std::snprintf(t.dictSearchText, sizeof t.dictSearchText, "%s", specs[i].text);
            t.userBits = t.objectBits = specs[i].userBits;
            for (uint32_t code = 0; code < 7; ++code)
                if ((t.userBits & (uint64_t{1} << code)) != 0) t.userItems[t.userCount++] = OLT{code, 0, 0};
        }
        engine_->input.address.count = static_cast<uint32_t>(specs.size());
    }

    // The feedback of token t, as the dictionary's record reports leave it.
    void Feedback(uint32_t t, const std::vector<DictionaryFeedbackEntry> &entries) {
        kt::engine::DictionaryState &d = engine_->dictionary;
        if (d.feedbackCount <= t) {
            auto *grown = static_cast<kt::engine::DictionaryFeedback *>(
                _AllocFixed(0, sizeof(kt::engine::DictionaryFeedback) * kFrxTestTokens));
            ASSERT_NE(grown, nullptr);
            std::memset(static_cast<void *>(grown), 0, sizeof(kt::engine::DictionaryFeedback) * kFrxTestTokens);
            if (d.feedback != nullptr)
                std::memcpy(static_cast<void *>(grown), d.feedback, sizeof(*grown) * d.feedbackCount);
            KTFreeFixed(d.feedback);
            d.feedback = grown;
            d.feedbackCount = kFrxTestTokens;
        }
        kt::engine::DictionaryFeedback &f = d.feedback[t];
        KTFreeFixed(f.entries);
        f = {};
        if (entries.empty()) return;
        f.entries = static_cast<DictionaryFeedbackEntry *>(_AllocFixed(0, sizeof(DictionaryFeedbackEntry) * entries.size()));
        ASSERT_NE(f.entries, nullptr);
        std::memcpy(f.entries, entries.data(), sizeof(DictionaryFeedbackEntry) * entries.size());
        f.count = f.capacity = entries.size();
    }

    // The terms of every dictionary search traced since the log was cleared.
    std::vector<std::string> SearchedTerms() const {
        std::vector<std::string> terms;
        const std::string log = log_.sText;
        const std::string head = "Morvane searching with terms:\n [";
        for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
            const size_t start = at + head.size();
            terms.push_back(log.substr(start, log.find(']', start) - start));
        }
        return terms;
    }

    kt::test::EngineFrxSet set_;
};

// "RUE" alone is never searched and counts as found, so no last-word
// search follows; a two-word text with a word longer than five letters is
// searched as a prefix (and, finding no confirmed street, by its last
// word); an organisation alone is searched even when it reads "RUE".
TEST_F(RulesFrxSearch, SearchesEachStreetTextAsItsFormSays) {
    const struct {
        FrxTokenSpec token;
        std::vector<std::string> searched;
        uint32_t lastWord;
    } cases[] = {
        {{"RUE", kBitStreet}, {}, 0},
        {{"GRANDE BOIS", kBitStreet}, {"GRANDE BOIS*", "BOIS"}, 1},
        {{"RIVOLI", kBitStreet}, {"RIVOLI"}, 0},
        {{"RUE", kBitOrg}, {"RUE"}, 0},
    };
    gdwTracing = 0x1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token.text);
        Input({c.token});
        Feedback(0, {});
        log_.sText[0] = '\0';
        engine_->search.lastWordUsed = 0;
        ASSERT_EQ(kt::engine::MorvaneFRXSearch(engine_.get(), tokens_.get(), 1, map_, &mapCount_), KT_OK);
        EXPECT_EQ(SearchedTerms(), c.searched) << log_.sText;
        EXPECT_EQ(engine_->search.lastWordUsed, c.lastWord);
    }
}

// The prefix search feeds the lieu-dit's range back to its token, and the
// cut text with its "*" stays in the token until the texts are rebuilt.
TEST_F(RulesFrxSearch, PrefixSearchFeedsTheStreetBack) {
    Input({{"GRANDE BOIS", kBitStreet}});
    ASSERT_EQ(kt::engine::MorvaneFRXSearch(engine_.get(), tokens_.get(), 1, map_, &mapCount_), KT_OK);
    const kt::engine::DictionaryFeedback &f = engine_->dictionary.feedback[0];
    ASSERT_GE(f.count, 1u);
    EXPECT_EQ(f.entries[0].start, set_.grandeBois);
    EXPECT_EQ(f.entries[0].objectCode, kStreet);
}

// With every feedback array empty nothing is reconciled or scored.
TEST_F(RulesFrxSearch, EmptyFeedbackScoresNothing) {
    Input({{"RIVOLI", kBitStreet}, {"PARIS", 0x40}});
    Feedback(0, {});
    Feedback(1, {});
    gdwTracing = 0x1;
    log_.sText[0] = '\0';
    ASSERT_EQ(kt::engine::ScoreFRXStage(engine_.get(), map_, &mapCount_), KT_OK);
    EXPECT_NE(std::string(log_.sText).find("Reconciled: 0 terms"), std::string::npos) << log_.sText;
    EXPECT_EQ(engine_->steps.count, 0u);
}

// The postcode is unique when its one feedback entry leads down a path
// without branches: 75002 has one address, 75001 several; two entries, or
// an item that is more than a postcode, decide nothing.
TEST_F(RulesFrxSearch, UniquePostcodeNeedsOnePathToALeaf) {
    const struct {
        const char *name;
        uint64_t bits;
        std::vector<uint64_t> starts;
        uint32_t unique;
    } cases[] = {
        {"75002", kBitPostcode, {0}, 1},
        {"75001", kBitPostcode, {1}, 0},
        {"75002", kBitPostcode, {0, 1}, 0},
        {"75002", kBitPostcode | kBitStreet, {0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.starts.size()) + " " + std::to_string(c.bits));
        Input({{c.name, c.bits}});
        std::vector<DictionaryFeedbackEntry> entries;
        for (uint64_t which : c.starts) {
            const uint64_t start = which == 0 ? set_.postcode2 : set_.postcode1;
            entries.push_back(Term(start, start + 1, kPostcode));
        }
        Feedback(0, entries);
        engine_->search.frxUniquePostcode = 0;
        ASSERT_EQ(kt::engine::NewCheckUniqueAddressForPcode(engine_.get()), KT_OK);
        EXPECT_EQ(engine_->search.frxUniquePostcode, c.unique);
    }
}

// A partial candidate walks down its only children: in postcode mode all
// the way to the address; otherwise while the children's elements do not
// come before the candidate's in the item order (each taken child adds its
// object bit); a candidate with several children stays.
TEST_F(RulesFrxSearch, UniqueChildrenReplaceThePartialCandidate) {
    kt::engine::ItemOrderRecord placeFirst[] = {{kPlace, 255, 255, 255, 0}, {kStreet, 255, 255, 255, 0},
                                                {kPostcode, 255, 255, 255, 0}};
    kt::engine::ItemOrderRecord postcodeFirst[] = {{kPostcode, 255, 255, 255, 0}, {kPlace, 255, 255, 255, 0},
                                                   {kStreet, 255, 255, 255, 0}};
    const struct {
        const char *name;
        uint32_t unique;
        kt::engine::ItemOrderRecord *order;
        bool fromFirst;  // start at 75001 (several streets) instead of 75002
        bool reachesAddress;
        uint64_t bitsAdded;
    } cases[] = {
        {"postcode mode", 1, nullptr, false, true, 0},
        {"children after the candidate", 0, postcodeFirst, false, true, 0x40 | 0x08 | 0x01},
        {"child before the candidate", 0, placeFirst, false, false, 0},
        {"no item order", 0, nullptr, false, false, 0},
        {"several children", 1, postcodeFirst, true, false, 0},
    };
    Input({{"75002", kBitPostcode}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->search.frxUniquePostcode = c.unique;
        engine_->settings.itemOrder = c.order;
        engine_->settings.itemOrderCount = c.order != nullptr ? 3 : 0;
        const uint64_t start = c.fromFirst ? set_.paris1 : set_.postcode2;
        uint64_t position = start;
        uint64_t bits = 0x10;
        ASSERT_EQ(kt::engine::FRXAddUniqueChildren(engine_.get(), engine_->sources.store, &position, &bits), KT_OK);
        EXPECT_EQ(position, c.reachesAddress ? set_.mail3 : start);
        EXPECT_EQ(bits, 0x10 | c.bitsAdded);
    }
}

// One French address run whole, as a host runs it: the FRX set installed
// in the data directory, the engine's glue serving it in process and a
// batch verification session opened through KTUFVireonAPI.
class RulesFrxSearchRoad : public kt::test::EngineRoadHostTest {
protected:
    // Seven stages, each stopping at a matched street.
    static std::string StageKeys() { return kt::test::EngineRoadStageKeys("DEF:BF", "S11M"); }

    void SetUp() override {
        EngineRoadHostTest::SetUp();
        if (HasFatalFailure()) return;
        kt::test::SieveDataSet set(DataDir(), "frx");
        set_ = kt::test::WriteEngineFrxRoadSet(set);
        ASSERT_EQ(set_.status, KT_OK);
        ASSERT_NO_FATAL_FAILURE(StartCountryHost("FRX", "frx"));
        // The data holds streets (object 3), so the model names their level.
        // An address whose street matched (exactly or closely) is reliable:
        // without a ReliableAddress rule that holds, a certified match is
        // marked not reliable and comes back below confidence 9.
        const std::string country = kt::test::VrcItemCountryText(
            "FRX", kt::test::VrcItemModelKeys("FRX") + "StreetLevels=1,1\n+Street name\n" + "ReliableAddress=S11M\n" +
                       StageKeys());
        ASSERT_EQ(road_.Open(connection_, "FRX", country,
                             "[Session]\nFRXPostcodeFormats=1\nFRXPostcodeFormat1=PAT:nnnnn\n+OLT:C11\n+OUT:NNNNN\n",
                             // The commune is L21, one place level below the departement.
                             "[Road]\nAddressLineCount=3\nAddressLine1=P11,S11\nAddressLine2=L21\nAddressLine3=C11\n"),
                  KT_OK);
    }

    kt::test::EngineFrxSet set_;
};

// 12 RUE DE RIVOLI in PARIS 75001, given exactly and with one letter of
// the street name wrong: the street is found inside the commune's range
// and premise, street, commune and postcode match with no deficit:
// confidence 9, score 100, type letter K + 1 (a postcode in the data) + 6
// (full match) = R, address action 3 (the match has data), postcode action
// 1 (the input's postcode is the match's). Every input word is used, so
// nothing is retained. The street line shows the data's name, also for the
// mistyped input.
TEST_P(RulesFrxSearchRoad, AFrenchAddressMatchesFully) {
    for (const char *input : {"12 RUE DE RIVOLI, 75001 PARIS", "12 RUE DE RIVOLO, 75001 PARIS"}) {
        SCOPED_TRACE(input);
        RoadMatch match = Search(input);
        ASSERT_EQ(match.count, 1u);
        EXPECT_EQ(match.info[kt::test::kRoadConfidenceInfo], "9");
        EXPECT_EQ(match.lines, (std::vector<std::string>{"12 RUE DE RIVOLI", "PARIS", "75001"}));
        EXPECT_EQ(match.info[kt::test::kRoadTypeLetterInfo], std::to_string(static_cast<int>('R')));
        EXPECT_EQ(match.info[kt::test::kRoadAddressActionInfo], "3");
        EXPECT_EQ(match.info[kt::test::kRoadPostcodeActionInfo], "1");
        EXPECT_EQ(match.score, 100u);
        EXPECT_EQ(match.unusedCount, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(InProcess, RulesFrxSearchRoad, ::testing::Values(kt::test::EngineTransport::kInline),
                         kt::test::EngineTransportName);

}  // namespace
