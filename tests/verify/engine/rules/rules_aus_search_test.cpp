// The Australian search strategy over a small AUS data set: which
// positions are delivery points (DIDs) and what is collected of them,
// the partial recording of a position without children, whether the
// strategy applies and which tokens are terms, the matched
// terms a dictionary search asks for, and the stage sequence (no stage
// without a postcode or place, no dictionary search for a single term, the
// bordering-locality stages skipped with postal delivery types, and DID
// passes that score nothing with two delivery types); the place lookups
// the exact stage leaves for the tolerant one, the forced recording of a
// position above a delivery point, the delivery type a locality DID pass
// keeps in search mode 3, and one address end to end through a host.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_dataset.h"
#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "support/hosts/comms_fixture.h"
#include "support/datasets/engine_aus_set.h"
#include "support/engine/engine_dictionary_fixture.h"
#include "support/engine/engine_road_host.h"
#include "support/engine/engine_road_session.h"
#include "support/ini_text.h"
#include "support/datasets/vrc_item_models.h"
#include "support/engine/vrc_request_block.h"
#include "support/engine/engine_store_setup.h"
#include "support/datasets/sieve_dataset.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/stages/engine_place_lookup.h"
#include "verify/engine/settings/engine_rules.h"
#include "verify/engine/engine_store.h"
#include "kt_memory.h"
#include "kt_vrh_lld.h"
#include "verify/client/vrc_instance.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;

constexpr uint32_t kAusTestTokens = 4;
constexpr uint32_t kAusTestMapEntries = 32;
constexpr uint32_t kAusTestEveryStage = 0xffff;
constexpr uint64_t kAusStreet = 0x08, kAusPostcode = 0x10, kAusPoBox = 0x20, kAusPlace = 0x40, kAusPremise = 0x01;

// One input token for a case table.
struct AusTokenSpec {
    const char *text;
    uint64_t batchBits;
    uint64_t userBits = 0;
    uint32_t lineMark = 0;
};

class RulesAusSearch : public kt::test::EngineDictionaryTest<kAusTestTokens, kAusTestMapEntries> {
protected:
    void SetUp() override {
        BeginWith("Plain");
        kt::test::SieveDataSet set(dir_.path());
        set_ = kt::test::WriteEngineAusSet(set);
        ASSERT_EQ(set_.status, KT_OK);
        ASSERT_EQ(kt::test::OpenEngineDataSet(engine_.get(), dir_), KT_OK);
        ASSERT_EQ(kt::test::PrepareEngineComparisons(engine_.get(), kt::test::kHighStreetEquivalences,
                                                     kt::engine::kCountryAus),
                  KT_OK);
        AttachInput();
        engine_->settings.certified = 1;
        ASSERT_NO_FATAL_FAILURE(CreateContext());
        ASSERT_EQ(kt::engine::OpenMorvane(engine_.get(), context_), KT_OK);
    }
    void TearDown() override {
        gdwTracing = 0;
        kt::engine::AusFreeAllocations(engine_.get());
        EngineDictionaryTest::TearDown();
    }

    // The tokens with their base tables (the scoring compares with them).
    void Input(const std::vector<AusTokenSpec> &specs) {
        kt::engine::DeleteTokenList(tokens_.get(), kAusTestTokens);
        for (uint32_t i = 0; i < kAusTestTokens; ++i) tokens_[i] = EngineToken{};
        for (size_t i = 0; i < specs.size(); ++i) {
            EngineToken &t = tokens_[i];
            std::snprintf(t.text, sizeof t.text, "%s", specs[i].text);
            std::snprintf(t.searchText, sizeof t.searchText, "%s", specs[i].text);
            std::snprintf(t.dictSearchText, sizeof t.dictSearchText, "%s", specs[i].text);
            t.batchBits = specs[i].batchBits;
            t.userBits = specs[i].userBits;
            t.objectBits = t.batchBits | t.userBits;
            t.lineMark = specs[i].lineMark;
            if ((t.userBits & kAusPremise) != 0) t.userItems[t.userCount++] = OLT{KT_OBJ_PREMISE, 0, 0};
            if ((t.userBits & kAusPlace) != 0) t.userItems[t.userCount++] = OLT{KT_OBJ_PLACE, 0, 0};
            for (uint32_t code = 0; code < 7; ++code)
                if ((t.batchBits & (uint64_t{1} << code)) != 0) t.batchItems[t.batchCount++] = OLT{code, 0, 0};
            ASSERT_EQ(kt::engine::CreateBaseTable(engine_.get(), &t, static_cast<uint32_t>(i)), KT_OK);
        }
        engine_->input.address.count = static_cast<uint32_t>(specs.size());
    }

    // The data of a position as the store gives it (owned by the store).
    LLD *DataAt(uint64_t position) {
        uint32_t objectCode = 0;
        LLD *lld = nullptr;
        EXPECT_EQ(kt::engine::PositionLLData(engine_->sources.store, &objectCode, position), KT_OK);
        EXPECT_EQ(kt::engine::GlueReadLLData(engine_->sources.store, &lld, 0), KT_OK);
        return lld;
    }

    kt::engine::AusSearchBackup &Exact() {
        kt::engine::AusSearchState *state = kt::engine::AusStateOf(engine_.get());
        EXPECT_NE(state, nullptr);
        return state->backup[kt::engine::kAusBackupExact];
    }
    static std::vector<uint64_t> Positions(const uint64_t *array, uint64_t count) {
        return count == 0 ? std::vector<uint64_t>{} : std::vector<uint64_t>(array, array + count);
    }
    std::string Log() const { return log_.sText; }

    kt::test::EngineAusSet set_;
};

// The out flags: 1 a DID lies below, 2 it is the only child; and at
// certified stage 0 each DID is collected once, by its kind.
TEST_F(RulesAusSearch, DidFlagsFollowTheNullChildrenAndStageZeroCollectsThemOnce) {
    struct Case {
        const char *name;
        uint64_t position;
        uint64_t bits;
        uint32_t flags;
    } cases[] = {
        {"street with one null child", set_.grey, kAusStreet, 3},
        {"null child and a sibling", set_.fitzroy, kAusStreet, 1},
        {"no null child", set_.barkly, kAusStreet, 0},
        {"locality with a null child", set_.stKilda, kAusPlace, 1},
        {"premise data is no group", set_.fitzroy, kAusStreet | kAusPremise, 0},
        {"postcode alone marks nothing", set_.postcode, kAusPostcode, 0},
    };
    engine_->search.stage = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            uint32_t flags = 0xff;
            ASSERT_EQ(kt::engine::AusAddDIDPosition(engine_.get(), nullptr, c.bits, c.position, &flags), KT_OK);
            EXPECT_EQ(flags, c.flags);
        }
    }
    EXPECT_EQ(Positions(Exact().groupDids, Exact().groupDidCount),
              (std::vector<uint64_t>{set_.greyNull, set_.fitzroyNull}));
    EXPECT_EQ(Positions(Exact().localityDids, Exact().localityDidCount), std::vector<uint64_t>{set_.localityNull});

    // Later stages and plain mode give the flags but collect nothing.
    struct Later {
        uint32_t stage;
        uint32_t certified;
    } later[] = {{1, 1}, {4, 1}, {0, 0}};
    Exact().groupDidCount = 0;
    for (const Later &l : later) {
        engine_->search.stage = l.stage;
        engine_->settings.certified = l.certified;
        uint32_t flags = 0;
        ASSERT_EQ(kt::engine::AusAddDIDPosition(engine_.get(), nullptr, kAusStreet, set_.grey, &flags), KT_OK);
        EXPECT_EQ(flags, 3u);
        EXPECT_EQ(Exact().groupDidCount, 0u);
    }
}

// A position with no child at all has no DID below it: at every stage the
// position itself is recorded for partial matching with the caller's bits,
// as a position whose first child is data is.
TEST_F(RulesAusSearch, AChildlessPositionIsRecordedForPartialMatching) {
    struct Case {
        const char *name;
        uint32_t stage;
        uint64_t position;
    } cases[] = {
        {"no child, exact stage", 0, set_.barkly7},
        {"no child, later stage", 1, set_.barkly7},
        {"no child, DID stage", 5, set_.barkly7},
        {"first child is a premise", 1, set_.barkly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->search.stage = c.stage;
        for (kt::engine::PartialMatchArray &array : engine_->scan.partial) array.count = 0;
        uint32_t flags = 0xff;
        ASSERT_EQ(kt::engine::AusAddDIDPosition(engine_.get(), nullptr, kAusStreet, c.position, &flags), KT_OK);
        EXPECT_EQ(flags, 0u);
        const kt::engine::PartialMatchArray &streets = engine_->scan.partial[kt::engine::kPartialStreet];
        EXPECT_EQ(Positions(streets.positions, streets.count), std::vector<uint64_t>{c.position});
        EXPECT_EQ(Exact().groupDidCount, 0u);
    }
}

// A PO box whose data carries delivery code 'G' is itself a group DID;
// another code, or no data (the bordering lookup), drops the PO box bit.
TEST_F(RulesAusSearch, APoBoxWithGroupCodeIsItselfAGroupDid) {
    struct Case {
        const char *name;
        uint64_t position;
        bool withData;
        uint32_t flags;
        uint64_t collected;
    } cases[] = {
        {"code G", set_.groupBox, true, kt::engine::kAusDidBelow, 1},
        {"code R", set_.plainBox, true, 0, 0},
        {"code G without data", set_.groupBox, false, 0, 0},
    };
    engine_->search.stage = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Exact().groupDidCount = 0;
        LLD *lld = c.withData ? DataAt(c.position) : nullptr;
        uint32_t flags = 0xff;
        ASSERT_EQ(kt::engine::AusAddDIDPosition(engine_.get(), lld, kAusPoBox, c.position, &flags), KT_OK);
        EXPECT_EQ(flags, c.flags);
        ASSERT_EQ(Exact().groupDidCount, c.collected);
        if (c.collected != 0) {
            EXPECT_EQ(Exact().groupDids[0], c.position);
        }
    }
}

TEST(RulesAusSearchTerms, MatchedTermsAskedForOneToFiveTerms) {
    const uint32_t expected[] = {0, 0, 0, 1, 1, 2};
    for (uint32_t m = 0; m <= 5; ++m) EXPECT_EQ(kt::engine::AusDictMinTerms(m), expected[m]) << m << " terms";
}

// Whether the strategy applies and at which stages each token is a term.
TEST_F(RulesAusSearch, SetUpTermsDecidesTheStrategyAndTheTermStages) {
    struct Case {
        const char *name;
        std::vector<AusTokenSpec> tokens;
        uint32_t applies;
        std::vector<uint32_t> masks;
    } cases[] = {
        {"no postcode or place", {{"GREY STREET", kAusStreet}}, 0, {}},
        {"first token a user place", {{"ST KILDA", 0, kAusPlace}}, 1, {kAusTestEveryStage}},
        {"street and a valid postcode",
         {{"GREY STREET", kAusStreet}, {"3182", kAusPostcode, 0, 1}},
         1,
         {kAusTestEveryStage, kAusTestEveryStage}},
        {"a postcode number without the valid mark is no term",
         {{"GREY STREET", kAusStreet}, {"3182", kAusPostcode}},
         1,
         {kAusTestEveryStage, 0}},
        {"a premise number before the street is a term when no street descriptor is known",
         {{"5", kAusPremise}, {"GREY STREET", kAusStreet}, {"3182", kAusPostcode}},
         1,
         {kAusTestEveryStage, kAusTestEveryStage, 0}},
        {"a user premise token: it is none, later tokens are",
         {{"5", 0, kAusPremise}, {"GREY STREET", kAusStreet}, {"ST KILDA", kAusPlace}},
         1,
         {0, kAusTestEveryStage, kAusTestEveryStage}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Input(c.tokens);
        for (uint32_t i = 0; i < kAusTestTokens; ++i) tokens_[i].stageIn = 0x77;
        EXPECT_EQ(kt::engine::AusSetUpTerms(engine_.get()), c.applies);
        for (size_t i = 0; i < c.masks.size(); ++i) EXPECT_EQ(tokens_[i].stageIn, c.masks[i]) << "token " << i;
    }
}

// The stage sequence, seen through what it leaves: the stage reached, the
// dictionary's term count (a sentinel survives when nothing is sent) and
// the last place lookup kind (2 only when the bordering stages ran).
TEST_F(RulesAusSearch, TheStageSequenceFollowsTheInput) {
    constexpr uint32_t kUntouched = 77;
    struct Case {
        const char *name;
        std::vector<AusTokenSpec> tokens;
        uint32_t deliveryTypes;
        uint32_t stage;       // kUntouched: no stage ran
        uint32_t termCount;   // kUntouched: no dictionary search
        bool borderingRan;
    } cases[] = {
        {"no postcode or place: no stage", {{"GREY STREET", kAusStreet}}, 0, kUntouched, kUntouched, false},
        {"one term: no dictionary search", {{"3182", kAusPostcode, 0, 1}}, 0, 4, kUntouched, true},
        {"two terms are searched", {{"GREY", kAusStreet}, {"3182", kAusPostcode, 0, 1}}, 0, 4, 2, true},
        {"delivery types skip the bordering stages",
         {{"GREY", kAusStreet}, {"3182", kAusPostcode, 0, 1}},
         1,
         4,
         2,
         false},
    };
    engine_->settings.certified = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Input(c.tokens);
        engine_->input.poBoxFormatMask = c.deliveryTypes;
        engine_->search.stage = kUntouched;
        engine_->dictionary.termCount = kUntouched;
        engine_->placeLookupState.kind = kUntouched;
        ASSERT_EQ(kt::engine::AusSearch(engine_.get(), map_, &mapCount_), KT_OK);
        EXPECT_EQ(engine_->search.stage, c.stage);
        EXPECT_EQ(engine_->dictionary.termCount, c.termCount);
        EXPECT_EQ(engine_->placeLookupState.kind == 2, c.borderingRan);
        EXPECT_EQ(engine_->matches.best.lld, nullptr);
    }
}

// Runs a DID pass over the positions as a server runs it: inside the
// handler of an in-process server, the engine log on that server's
// connection, so that each full log block goes to the client as a 2856
// message. Gives the pass's status and, in *sent, the text of every block
// the client received, in order.
StatusCode AusTestPassWithLogClient(EngineInstance *engine, kt::engine::MapEntry *map, uint32_t *mapCount,
                                    const uint64_t *positions, uint64_t count, uint64_t passBit, std::string *sent) {
    using namespace kt::test;
    constexpr uint32_t kPassRequestId = 2850;
    StatusCode passStatus = KT_ERR_COMMS_NOT_SERVED;
    RemoteLogBuffer *const kept = engine->log;
    const CommsHandler handler = HandlerTable::Add([&](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        RemoteLogBuffer remote{};
        remote.ptConnection = connection;
        remote.dwMessageId = KT_ELG_MESSAGE_ID;
        engine->log = &remote;
        passStatus = kt::engine::AusScoreDIDArray(engine, map, mapCount, positions, count, passBit);
        engine->log = kept;
        return SendLogging(&remote);
    });
    CommsConnection *server = nullptr;
    CommsConnection *client = nullptr;
    const std::string address = "KTLOCAL:aus_did_pass_log";
    CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = AsSlot(&server);
    start.aSlot[1] = AsSlot(address.c_str());
    start.aSlot[2] = PackU32(8, 16);
    start.aSlot[3] = PackU32(16, 1);  // served in the client's thread
    StatusCode status = handler != nullptr ? KTComms(&start) : KT_ERR_COMMS_NOT_SERVED;
    if (status == KT_OK) status = RegisterHandler(server, handler, kPassRequestId, kPassRequestId);
    if (status == KT_OK) {
        CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
        connect.aSlot[0] = AsSlot(&client);
        connect.aSlot[1] = AsSlot(address.c_str());
        status = KTComms(&connect);
    }
    if (status == KT_OK) {
        status = Transact(client, kPassRequestId, "", [&](CommsConnection *connection) {
            const ReceivedMessage message = ReceiveMessage(connection);
            EXPECT_EQ(message.dwId, KT_ELG_MESSAGE_ID);
            // Each block's text ends with its terminator.
            sent->append(message.sBody.c_str());
        });
    }
    if (client != nullptr) {
        EXPECT_EQ(CloseRaw(client), KT_OK);
    }
    if (server != nullptr) {
        EXPECT_EQ(CloseRaw(server), KT_OK);
    }
    HandlerTable::Clear();
    engine->log = kept;
    return status != KT_OK ? status : passStatus;
}

// With two postal delivery types a DID pass scores nothing; with one it
// reads the position it was given and scores it. The pass's log is longer
// than one log block, so it is read as its client receives it.
TEST_F(RulesAusSearch, TwoDeliveryTypesLeaveTheDidPassesEmpty) {
    gdwTracing = 0x2;
    struct Case {
        uint32_t deliveryTypes;
        bool scored;
    } cases[] = {{0x3, false}, {0x1, true}};
    Input({{"GREY", kAusStreet}, {"3182", kAusPostcode, 0, 1}});
    engine_->search.stage = 5;
    const uint64_t positions[] = {set_.greyNull};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deliveryTypes);
        engine_->input.poBoxFormatMask = c.deliveryTypes;
        std::string log;
        ASSERT_EQ(AusTestPassWithLogClient(engine_.get(), map_, &mapCount_, positions, 1, 0x10, &log), KT_OK);
        const std::string read = "GroupDID position: " + std::to_string(set_.greyNull) + "\n";
        EXPECT_EQ(log.find(read) != std::string::npos, c.scored) << log;
        EXPECT_EQ(log.find("\nTotal Score = ") != std::string::npos, c.scored) << log;
        EXPECT_EQ(log.find("multiple postal delivery types supplied") != std::string::npos, !c.scored) << log;
        EXPECT_EQ(engine_->matches.best.lld, nullptr);
    }
}

// A forced Australian recording (the delivery points) takes a position
// whose first child is a null object and a leaf; an unforced one takes
// neither, and other countries never take the first.
TEST_F(RulesAusSearch, ForcedPartialRecordingTakesPositionsAboveANullChild) {
    struct Case {
        const char *name;
        uint64_t position;
        uint64_t bits;
        uint32_t force;
        uint32_t level;
        bool recorded;
        uint32_t country = kt::engine::kCountryAus;
    } cases[] = {
        {"street above a null child", set_.grey, kAusStreet, 0, kt::engine::kPartialStreet, false},
        {"street above a null child, forced", set_.grey, kAusStreet, 1, kt::engine::kPartialStreet, true},
        {"another country, forced", set_.grey, kAusStreet, 1, kt::engine::kPartialStreet, false,
         kt::engine::kCountryGbr},
        {"leaf premise", set_.barkly7, kAusPremise, 0, kt::engine::kPartialPremise, false},
        {"leaf premise, forced", set_.barkly7, kAusPremise, 1, kt::engine::kPartialPremise, true},
        {"street above a premise", set_.barkly, kAusStreet, 0, kt::engine::kPartialStreet, true},
    };
    const uint32_t country = engine_->settings.country;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->settings.country = c.country;
        for (kt::engine::PartialMatchArray &array : engine_->scan.partial) array.count = 0;
        ASSERT_EQ(kt::engine::AddToPartialMatchArray(engine_.get(), c.bits, c.position, c.force), KT_OK);
        const kt::engine::PartialMatchArray &array = engine_->scan.partial[c.level];
        EXPECT_EQ(Positions(array.positions, array.count),
                  c.recorded ? std::vector<uint64_t>{c.position} : std::vector<uint64_t>{});
    }
    engine_->settings.country = country;
}

// A place lookup result as the lookup leaves it: a data group of entry
// pairs {start, end} (kernel blocks, freed by ClearPlaceInfo).
void AusTestAddGroup(kt::engine::PlaceLookupInfo &info, uint8_t object, uint8_t level,
                     const std::vector<uint64_t> &pairs) {
    auto grow = [](auto *&array, uint32_t count) {
        using T = std::remove_reference_t<decltype(*array)>;
        array = static_cast<T *>(_ReAllocFixed(array, 0, (count + 1) * sizeof(T)));
        ASSERT_NE(array, nullptr);
    };
    grow(info.dataGroups, info.dataGroupCount);
    grow(info.groups, info.groupCount);
    auto *group = static_cast<MVSPlaceList *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(MVSPlaceList)));
    ASSERT_NE(group, nullptr);
    group->byObject = object;
    group->byLevel = level;
    group->qwCount = pairs.size() / 2;
    group->pqwEntries = static_cast<uint64_t *>(_AllocFixed(0, pairs.size() * sizeof(uint64_t)));
    ASSERT_NE(group->pqwEntries, nullptr);
    std::memcpy(group->pqwEntries, pairs.data(), pairs.size() * sizeof(uint64_t));
    info.dataGroups[info.dataGroupCount++] = group;
    info.groups[info.groupCount++] = kt::engine::PlaceLookupGroup{object, level, 0, nullptr};
}

// What a token's place information holds: flags, each group's element and
// entries, and the element of its single selected group.
std::string AusTestPlaceText(const kt::engine::PlaceLookupInfo &info) {
    std::string text = "flags " + std::to_string(info.flags);
    for (uint32_t g = 0; g < info.dataGroupCount; ++g) {
        const MVSPlaceList &group = *info.dataGroups[g];
        text += " | " + std::to_string(group.byObject) + "," + std::to_string(group.byLevel) + ":";
        for (uint64_t e = 0; e < group.qwCount * 2; ++e) text += " " + std::to_string(group.pqwEntries[e]);
    }
    text += " | elements " + std::to_string(info.groupCount);
    for (uint32_t s = 0; s < info.selectedCount; ++s) {
        bool own = false;
        for (uint32_t g = 0; g < info.dataGroupCount; ++g) own = own || info.selected[s] == info.dataGroups[g];
        text += std::string(" | selected ") + (own ? "" : "foreign ") + std::to_string(info.selected[s]->byObject);
    }
    return text;
}

// The tolerant stage starts from the exact stage's place lookups: the
// restore gives every token back what was saved, as copies of its own
// (the selection points into the token's own groups), whatever the later
// stages left there; a second save replaces the first.
TEST_F(RulesAusSearch, PlaceLookupsSavedAfterTheExactStageComeBackForTheTolerantStage) {
    Input({{"ST KILDA", kAusPlace}, {"3182", kAusPostcode, 0, 1}, {"GREY", kAusStreet}});
    kt::engine::PlaceLookupInfo &place = tokens_[0].placeLookup;
    place.flags = 0x42;
    AusTestAddGroup(place, KT_OBJ_PLACE, 1, {100, 110, 200, 210});
    AusTestAddGroup(place, KT_OBJ_POSTCODE, 0, {300, 305});
    ASSERT_EQ(kt::engine::StoreDataGroup(&place, place.dataGroups[1], 0), KT_OK);
    const std::string saved = AusTestPlaceText(place);
    kt::engine::AusSearchBackup &exact = Exact();
    ASSERT_EQ(kt::engine::AusSavePlaceInfos(engine_.get(), &exact), KT_OK);
    EXPECT_EQ(exact.placeCount, 3u);

    // A later stage's lookups change the tokens.
    kt::engine::ClearPlaceInfo(&place);
    place.flags = 0x1;
    AusTestAddGroup(place, KT_OBJ_STREET, 0, {7, 8});
    AusTestAddGroup(tokens_[2].placeLookup, KT_OBJ_PLACE, 1, {9, 10});
    ASSERT_EQ(kt::engine::AusRestorePlaceInfos(engine_.get(), exact), KT_OK);
    EXPECT_EQ(AusTestPlaceText(place), saved);
    EXPECT_EQ(AusTestPlaceText(place), "flags 66 | 6,1: 100 110 200 210 | 4,0: 300 305 | elements 2 | selected 4");
    EXPECT_NE(place.dataGroups[0], exact.placeInfos[0].dataGroups[0]);
    EXPECT_EQ(AusTestPlaceText(tokens_[2].placeLookup), "flags 0 | elements 0");

    // Restoring twice gives the same again; a new save replaces the old.
    ASSERT_EQ(kt::engine::AusRestorePlaceInfos(engine_.get(), exact), KT_OK);
    EXPECT_EQ(AusTestPlaceText(place), saved);
    kt::engine::ClearPlaceInfo(&place);
    AusTestAddGroup(place, KT_OBJ_PLACE, 0, {400, 401});
    ASSERT_EQ(kt::engine::AusSavePlaceInfos(engine_.get(), &exact), KT_OK);
    kt::engine::ClearPlaceInfo(&place);
    ASSERT_EQ(kt::engine::AusRestorePlaceInfos(engine_.get(), exact), KT_OK);
    EXPECT_EQ(AusTestPlaceText(place), "flags 0 | 6,0: 400 401 | elements 1");
    for (uint32_t i = 0; i < kAusTestTokens; ++i) kt::engine::ClearPlaceInfo(&tokens_[i].placeLookup);
}

// A locality DID pass needs the input's postal delivery type in its
// unmapped input; in search mode 3 the text found is kept in the match's
// data as the text of that type (match number 0), otherwise the data
// stays as read.
TEST_F(RulesAusSearch, LocalityDidPassKeepsTheInputDeliveryTypeInSearchModeThree) {
    // StopAt: the postcode matched (C11 A).
    const uint8_t stopAt[] = {KT_OBJ_POSTCODE, 0, 0, 0xff, 0};
    kt::engine::PriorityRule rule{};
    ASSERT_EQ(kt::engine::CopyPriorityRule(&rule, stopAt, sizeof stopAt, "stop"), KT_OK);
    engine_->settings.stages.stages[6].stopAt = rule.code;
    engine_->settings.stages.stages[6].stopAtLength = static_cast<uint16_t>(rule.length);
    struct Case {
        uint32_t searchMode;
        std::string kept;  // text of B11 in the best match; "-" none
    } cases[] = {{3, "CMB"}, {0, "-"}};
    const uint64_t positions[] = {set_.localityNull};
    engine_->input.poBoxFormatMask = 0x1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.searchMode);
        Input({{"CMB", kAusPoBox}, {"ST KILDA", kAusPlace}, {"3182", kAusPostcode, 0, 1}});
        kt::engine::ResetMatch(&engine_->matches.best);
        engine_->settings.searchMode = c.searchMode;
        engine_->search.stage = 6;
        ASSERT_EQ(kt::engine::AusScoreDIDArray(engine_.get(), map_, &mapCount_, positions, 1, 0x20), KT_OK);
        const LLD *best = engine_->matches.best.lld;
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(engine_->matches.best.countryInfo & 0x20, 0x20u);
        std::string kept = "-";
        for (uint32_t o = 0; o < best->wObjCount; ++o) {
            const LLDObject *object = best->pptObj[o];
            if (object->wObjectCode != KT_OBJ_POBOX || object->wLevelCount == 0) continue;
            const LLDLevel *level = object->pptLevel[0];
            ASSERT_GT(level->wTagCount, 0u);
            EXPECT_EQ(level->ptTag[0].wTagNum, 0u);
            EXPECT_EQ(level->ptTag[0].wMatchNum, 0u);
            kept = level->ptTag[0].sTagData != nullptr ? level->ptTag[0].sTagData : "";
        }
        EXPECT_EQ(kept, c.kept);
    }
}

// One Australian address run whole, as a host runs it: the AUS set
// installed in the data directory, the engine's glue serving it in process
// and a batch verification session opened through KTUFVireonAPI.
class RulesAusSearchRoad : public kt::test::EngineRoadHostTest {
protected:
    // Seven stages (exact, aliases, two bordering, tolerant, two DID
    // passes), each stopping at a matched street.
    static std::string StageKeys() { return kt::test::EngineRoadStageKeys("DEF:NF", "S11A"); }

    void SetUp() override {
        EngineRoadHostTest::SetUp();
        if (HasFatalFailure()) return;
        kt::test::SieveDataSet set(DataDir(), "aus");
        set_ = kt::test::WriteEngineAusSet(set);
        ASSERT_EQ(set_.status, KT_OK);
        ASSERT_NO_FATAL_FAILURE(StartCountryHost("AUS", "aus"));
        ASSERT_EQ(road_.Open(connection_, "AUS",
                             kt::test::VrcItemCountryText("AUS", kt::test::VrcItemModelKeys("AUS") + StageKeys()),
                             "[Session]\nAUSPostcodeFormats=1\nAUSPostcodeFormat1=PAT:nnnn\n+OLT:C11\n+OUT:NNNN\n",
                             "[Road]\nAddressLineCount=3\nAddressLine1=P11,S11\nAddressLine2=L11\nAddressLine3=C11\n"),
                  KT_OK);
    }

    kt::test::EngineAusSet set_;
};

// 7 BARKLY STREET under ST KILDA 3182 has no delivery code: it is found
// (exactly, or with one letter too many in the street name by the tolerant
// search) and stored with premise, street, place and postcode matched and
// no deficit: confidence 9, score 100. Worked out by hand as for GBR: type
// letter K + 1 (a postcode in the data) + 6 (full match) = R, address
// action 3 (the match has data), postcode action 1 (the input's postcode
// is the match's). The layout's lines: premise and street name (its first
// sub-item), locality, postcode.
TEST_P(RulesAusSearchRoad, AnAustralianAddressMatchesFully) {
    for (const char *input : {"7 BARKLY STREET, ST KILDA, 3182", "7 BARKLEY STREET, ST KILDA, 3182"}) {
        SCOPED_TRACE(input);
        RoadMatch match = Search(input);
        ASSERT_EQ(match.count, 1u);
        EXPECT_EQ(match.info[kt::test::kRoadConfidenceInfo], "9");
        EXPECT_EQ(match.lines, (std::vector<std::string>{"7 BARKLY", "ST KILDA", "3182"}));
        EXPECT_EQ(match.info[kt::test::kRoadTypeLetterInfo], std::to_string(static_cast<int>('R')));
        EXPECT_EQ(match.info[kt::test::kRoadAddressActionInfo], "3");
        EXPECT_EQ(match.info[kt::test::kRoadPostcodeActionInfo], "1");
        EXPECT_EQ(match.score, 100u);
    }
}

INSTANTIATE_TEST_SUITE_P(InProcess, RulesAusSearchRoad, ::testing::Values(kt::test::EngineTransport::kInline),
                         kt::test::EngineTransportName);

}  // namespace
