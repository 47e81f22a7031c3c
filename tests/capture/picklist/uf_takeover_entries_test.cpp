// Entries the framework makes itself: the dummy entry of a data reply, the
// forced entry that accepts the typed text, the show-all step-in, and the
// clearing of scores.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_takeover.h"
#include "capture/uf_messages.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"
#include "support/capture/uf_single_data_server.h"

namespace uf_takeover_entries_test {

using kt::test::FakeEngine;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::OwnedPicklist;
using kt::test::PicklistBuilder;

// The street's match number 1 and flags 0x10, and the place's two ancillary bytes, are there so
// that a copy which drops such details is noticed. The optional range sits at 900, above the
// street's 500 and the place's 40, so the highest position of the address is 900 with the range
// and 500 without it; tests use this to tell whether the range was counted.
LLDPtr EntriesAddress(bool withRange) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET", 1).Flags(0x10);
    b.Object(KT_OBJ_PLACE).Level(0, 40).Tag(0, "TOWN").Ancillary("AB");
    if (withRange) b.Object(KT_OBJ_RANGE).Level(0, 900).Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0);
    return b.Build();
}

// Looks only at the first tag of the object's first level. An absent object, level or tag gives a
// null pointer, which EXPECT_STREQ reports as a mismatch instead of crashing. The text returned
// still belongs to the address, so it may be read only while the address lives.
const char *EntriesTag(const LLD *lld, uint32_t code) {
    const LLDObject *object = kt::capture::FindObjectType(lld, code);
    if (object == nullptr || object->wLevelCount == 0 || object->pptLevel[0]->wTagCount == 0) return nullptr;
    return object->pptLevel[0]->ptTag[0].sTagData;
}

using UFTakeoverEntries = kt::test::CaptureTest;

TEST_F(UFTakeoverEntries, DummyCopiesTheSteppedIntoEntry) {
    OwnedPicklist parent;
    PicklistBuilder(parent.get()).Entry("HIGH STREET").Refs({500, 40}).Data(EntriesAddress(false));
    OwnedPicklist list;
    list->ptStepFrom = &parent->ptItems[0];

    ASSERT_EQ(kt::capture::CreateDummy(list.get()), KT_OK);
    ASSERT_EQ(list->dwExactMatches, 1u);
    EXPECT_EQ(list->dwMatches, 1u);
    EXPECT_EQ(list->bDataAtClient, 1u);
    const PicklistItem &entry = list->ptItems[0];
    EXPECT_EQ(entry.dwFlags, KT_UF_ITEM_DUMMY | KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_BOTTOM);
    ASSERT_NE(entry.ptData, nullptr);
    // Pointers are compared here, not contents: the dummy must hold its own copy of the address,
    // and further down its own array of references, so that giving up one list leaves the other's
    // data intact.
    EXPECT_NE(entry.ptData, parent->ptItems[0].ptData);
    EXPECT_STREQ(EntriesTag(entry.ptData, KT_OBJ_STREET), "HIGH STREET");
    ASSERT_EQ(entry.dwDataObjects, 2u);
    EXPECT_NE(entry.pdwDataObject, parent->ptItems[0].pdwDataObject);
    EXPECT_EQ(entry.pdwDataObject[1], 40u);
    EXPECT_EQ(entry.ptHead, list.get());

    // Without an entry stepped into the dummy has no data.
    list->ptStepFrom = nullptr;
    // The second call appends to the same list instead of replacing the first dummy, so the new
    // entry is at index 1 and the count goes to 2.
    ASSERT_EQ(kt::capture::CreateDummy(list.get()), KT_OK);
    EXPECT_EQ(list->ptItems[1].ptData, nullptr);
    EXPECT_EQ(list->dwExactMatches, 2u);
}

TEST_F(UFTakeoverEntries, ForcedEntryTakesTheTextUpToTheMarkAndTheSourceData) {
    Session()->cForceAccept = '*';
    // The list's step-from entry is a status entry: the source is the entry
    // stepped into one list further up.
    OwnedPicklist top;
    // 900 is the range's position and 7 is no position in this address. The checks at the end can
    // thus tell a reference worked out afresh (the first) from one merely copied (the second).
    PicklistBuilder(top.get()).Entry("HIGH STREET").Refs({900, 7}).Data(EntriesAddress(true));
    OwnedPicklist middle;
    // This entry carries neither address nor references, so a search for the source that stopped
    // here would find nothing to copy; it has to go on through the middle list's own step-from
    // entry.
    PicklistBuilder(middle.get()).Entry("Too many").Flags(KT_UF_ITEM_INFORMATIONAL);
    middle->ptStepFrom = &top->ptItems[0];
    OwnedPicklist list;
    list->ptStepFrom = &middle->ptItems[0];
    std::strcpy(list->sSearch, "FLAT 3*REAR");

    ASSERT_EQ(kt::capture::CreateForcedMatch(Session(), list.get()), KT_OK);
    ASSERT_EQ(list->dwExactMatches, 1u);
    EXPECT_EQ(list->dwMatches, 1u);
    const PicklistItem &entry = list->ptItems[0];
    EXPECT_EQ(entry.dwFlags, KT_UF_ITEM_FORCED | KT_UF_ITEM_BOTTOM);
    // The accept character is '*', so "FLAT 3*REAR" is cut before it: the mark and "REAR" reach
    // neither the entry's text nor its extra text.
    EXPECT_STREQ(entry.sPicklist, "FLAT 3");
    EXPECT_STREQ(entry.sExtraText, "FLAT 3");
    ASSERT_NE(entry.ptData, nullptr);
    // Every tag but the range's, with its match number, position, ancillary
    // bytes and level flags.
    EXPECT_STREQ(EntriesTag(entry.ptData, KT_OBJ_STREET), "HIGH STREET");
    EXPECT_STREQ(EntriesTag(entry.ptData, KT_OBJ_PLACE), "TOWN");
    EXPECT_EQ(kt::capture::FindObjectType(entry.ptData, KT_OBJ_RANGE), nullptr);
    const LLDLevel *street = kt::capture::FindObjectType(entry.ptData, KT_OBJ_STREET)->pptLevel[0];
    EXPECT_EQ(street->dwPos, 500u);
    EXPECT_EQ(street->wAdsFlags, 0x10u);
    EXPECT_EQ(street->ptTag[0].wMatchNum, 1u);
    const LLDLevel *place = kt::capture::FindObjectType(entry.ptData, KT_OBJ_PLACE)->pptLevel[0];
    ASSERT_EQ(place->dwAncLength, 2u);
    EXPECT_EQ(std::memcmp(place->pbyAncillary, "AB", 2), 0);
    // The source had a range: the first reference is the highest position
    // of the levels copied.
    ASSERT_EQ(entry.dwDataObjects, 2u);
    // With the range left out, the levels copied stand at 500 and 40, so 500 takes the place of
    // the source's 900. The second reference is kept as it was.
    EXPECT_EQ(entry.pdwDataObject[0], 500u);
    EXPECT_EQ(entry.pdwDataObject[1], 7u);
}

TEST_F(UFTakeoverEntries, ForcedEntryOfTheDrillDownEngineAsksForItsAddress) {
    FakeEngine engine(KT_UF_ENGINE_SIEVE);
    Session()->dwCurrentEngineID = KT_UF_ENGINE_SIEVE;
    Session()->pvEngineInstance = engine.Instance();
    LLDPtr address = EntriesAddress(false);
    AddressRecord record{};
    // The record only points at the address, which stays owned by the local variable; both must
    // outlive the call that makes the entry.
    record.ptData = address.get();
    engine.OnCode(KT_UFE_GET_RESULT_DATA, [&record](UFEngineRequest *request) {
        auto *data = reinterpret_cast<UFEngineResultDataRequest *>(request);
        // The record is handed out only for index -1 together with the final flag. A request made
        // in another way gets a null record, and the address checks below then fail.
        data->ptAddressRecord = data->iIndex == -1 && data->dwFinal == 1 ? &record : nullptr;
        request->iStatus = 0;
    });
    // The list has no step-from entry, so there is no source to copy from and the address has to
    // come from the engine.
    OwnedPicklist list;
    std::strcpy(list->sSearch, "FLAT 3");

    ASSERT_EQ(kt::capture::CreateForcedMatch(Session(), list.get()), KT_OK);
    const PicklistItem &entry = list->ptItems[0];
    EXPECT_STREQ(entry.sPicklist, "FLAT 3");  // no mark: the whole text
    ASSERT_EQ(entry.dwDataObjects, 1u);
    // The engine's record supplies no reference here, so the only one is the highest position in
    // the address: 500, against the place's 40.
    EXPECT_EQ(entry.pdwDataObject[0], 500u);
    EXPECT_STREQ(EntriesTag(entry.ptData, KT_OBJ_PLACE), "TOWN");
    EXPECT_EQ(engine.Codes(), std::vector<uint32_t>{KT_UFE_GET_RESULT_DATA});
    // The fake engine is local to the test and gone before the fixture's teardown runs, so the
    // session must not keep its instance.
    Session()->pvEngineInstance = nullptr;
}

TEST_F(UFTakeoverEntries, ShowAllWithMoreAtTheEngineStepsTheEngineIn) {
    FakeEngine engine(KT_UF_ENGINE_VERIFY);
    Session()->dwCurrentEngineID = KT_UF_ENGINE_VERIFY;
    Session()->pvEngineInstance = engine.Instance();
    // The step-in is made to fail so that the checks below show two things: the engine's status is
    // passed on to the caller, and the lists are emptied all the same.
    engine.Answer(KT_UFE_STEP_IN, KT_ERR_UF_NOTHING_TO_STEP);
    PicklistBuilder(&Session()->tBase).Entry("HIGH STREET");
    Session()->tBase.bMoreAtServer = 1;
    // The refinement is freed during the call, so it has to come from the library's allocator and
    // not from the stack; it is zeroed so that its unset pointers read as empty.
    auto *refine = static_cast<Picklist *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(Picklist)));
    ASSERT_NE(refine, nullptr);
    refine->ptCrude = &Session()->tBase;
    refine->bMoreAtServer = 1;
    Session()->tBase.ptRefine = refine;
    Session()->ptCurrent = refine;
    Session()->bHandling = 1;

    // The entry passed in belongs to the very list that the call empties, so it must not be used
    // afterwards.
    EXPECT_EQ(kt::capture::DoShowAll(Session(), &Session()->tBase.ptItems[0]), KT_ERR_UF_NOTHING_TO_STEP);
    EXPECT_EQ(Session()->bHandling, 0u);
    EXPECT_EQ(Session()->tBase.dwExactMatches, 0u);
    EXPECT_EQ(Session()->tBase.ptRefine, nullptr);
    // The current list was freed with the crudest one's refinement.
    EXPECT_EQ(Session()->ptCurrent, &Session()->tBase);
    ASSERT_EQ(engine.Received().size(), 1u);
    EXPECT_EQ(engine.Received()[0].code, KT_UFE_STEP_IN);
    EXPECT_EQ(kt::test::BlockField<uint64_t>(engine.Received()[0], 32), KT_UFE_STEP_IN_SHOW_ALL);
    Session()->pvEngineInstance = nullptr;
}

TEST_F(UFTakeoverEntries, ShowAllAtTheClientMakesAFakedStepIn) {
    PicklistBuilder(&Session()->tBase).Entry("HIGH STREET").Refs({500});
    Picklist &base = Session()->tBase;
    std::strcpy(base.sSearch, "HIGH ST");
    ASSERT_EQ(kt::capture::AddMatchedElement(&base, KT_OBJ_STREET, 0, 0), KT_OK);
    Session()->dwThreshold = 40;
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_FRAMEWORK, 1), KT_OK);
    std::strcpy(GetCurrentStepLevel(&Session()->tStepLevelHead)->sRefineText, "HIGH");
    // At the root the position comes from the engine's result; the server
    // answers with an empty reply that leaves the data at the server.
    FakeEngine engine(KT_UF_ENGINE_VERIFY);
    Session()->dwCurrentEngineID = KT_UF_ENGINE_VERIFY;
    Session()->pvEngineInstance = engine.Instance();
    // The reply carries just a pointer to this array, which therefore has to stay alive until the
    // show-all call has returned.
    uint64_t engineRefs[] = {500};
    engine.OnCode(KT_UFE_GET_RESULT, [&engineRefs](UFEngineRequest *request) {
        auto *result = reinterpret_cast<UFEngineResultReply *>(request);
        result->qwDataRefCount = 1;
        result->pqwDataRefs = engineRefs;
        request->iStatus = 0;
    });
    kt::test::UfScriptedServer server([](CommsConnection *connection, const kt::test::ReceivedMessage &) {
        return kt::test::SendUfReply(connection, kt::capture::kUfMsgRefineReply, kt::test::UfListReplyBytes(0, {}, 0));
    });
    ASSERT_EQ(server.Status(), KT_OK);
    server.Attach(Session());

    PicklistItem *entry = &base.ptItems[0];
    ASSERT_EQ(kt::capture::DoShowAll(Session(), entry), KT_OK);
    // Server and engine are taken off the session before the checks below, because a failed ASSERT
    // leaves the test at once and would skip any later clean-up.
    server.Detach();
    Session()->pvEngineInstance = nullptr;
    // One search went to the server under the engine's position, with the
    // show-all threshold.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].dwId, kt::capture::kUfMsgRefineSearch);
    kt::capture::UfRefineSearchBody sent;
    const std::string &bytes = server.Requests()[0].sBody;
    ASSERT_EQ(kt::capture::DecodeUfRefineSearch(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &sent),
              KT_OK);
    EXPECT_EQ(sent.text, "HIGH ST");
    EXPECT_EQ(sent.references, std::vector<uint32_t>{500});
    // The session's own threshold is 40 before the call and 40 again after it, as checked below;
    // the 2500 holds only for this one search.
    EXPECT_EQ(sent.threshold, 2500u);
    Picklist *refine = base.ptRefine;
    ASSERT_NE(refine, nullptr);
    EXPECT_EQ(Session()->ptCurrent, refine);
    EXPECT_EQ(Session()->dwThreshold, 40u);
    EXPECT_EQ(refine->ptCrude, &base);
    EXPECT_EQ(refine->ptParent, &base);
    EXPECT_EQ(refine->ptStepFrom, entry);
    EXPECT_EQ(refine->bShowAll, 1u);
    EXPECT_EQ(refine->bFakedStepIn, 1u);
    EXPECT_STREQ(refine->sSearch, "HIGH ST");
    ASSERT_EQ(refine->dwMatchedElem, 1u);
    EXPECT_EQ(refine->ptMatchedElem[0].dwObjectCode, KT_OBJ_STREET);
    // A framework level of step-in type 2 with the refine text below it.
    const StepLevel *level = GetCurrentStepLevel(&Session()->tStepLevelHead);
    ASSERT_EQ(Session()->tStepLevelHead.swLevel, 1);
    EXPECT_EQ(level->wLibraryControl, KT_UF_ENGINE_FRAMEWORK);
    EXPECT_EQ(level->dwStepInType, 2u);
    // This text was set before the call, so the step-in has to carry it over to the level that is
    // now current.
    EXPECT_STREQ(level->sRefineText, "HIGH");
    // The refinement stays attached to the base list through ptRefine; only the session's current
    // list is put back to the root.
    Session()->ptCurrent = &base;
}

TEST_F(UFTakeoverEntries, ClearScoresZeroesEveryHeldEntry) {
    OwnedPicklist list;
    PicklistBuilder b(list.get());
    // The first number is the shown score, the second the unadjusted one. They differ so that the
    // check below can prove that clearing zeroes the shown score and leaves the 95 alone.
    b.Entry("A").Score(90, 95);
    b.Entry("B").Score(40);
    kt::capture::ClearScores(list.get());
    EXPECT_EQ(list->ptItems[0].wScore, 0u);
    EXPECT_EQ(list->ptItems[1].wScore, 0u);
    EXPECT_EQ(list->ptItems[0].wUnadjustedScore, 95u);
    // A null list is accepted and does nothing; the check is simply that the call returns.
    kt::capture::ClearScores(nullptr);
}

}  // namespace uf_takeover_entries_test
