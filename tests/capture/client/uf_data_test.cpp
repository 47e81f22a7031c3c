// The framework's data requests to its own server glue, client side: the
// bodies of 2002/2005, the replies 2051/2054 read into the current list
// (entry flags, the one-object form, damaged bodies), the progress
// messages and their cancel, the moniker requests, and whole exchanges with
// the real glue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/client/uf_data.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/uf_messages.h"
#include "kt_status_comms.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/hex_bytes.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"
#include "support/capture/uf_glue_fixture.h"
#include "support/writers/uf_message_writer.h"
#include "support/writers/uf_reply_builder.h"
#include "support/capture/uf_single_data_server.h"

namespace uf_data_test {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::ReceivedMessage;
using kt::test::UfListReplyBytes;
using kt::test::UfReplyEntryRow;
using kt::test::UfScriptedServer;

// Turns a hex string into unsigned bytes. Callers put spaces between fields to keep them readable,
// so "02000000 0100" stands for a six-byte body.
std::vector<uint8_t> DataHex(const char *hex) {
    const std::string bytes = kt::test::HexBytes(hex);
    return {bytes.begin(), bytes.end()};
}

// A street with a premise: the premise's position is the highest.
LLDPtr DataPremise(uint64_t position, const char *number = "1") {
    LLDBuilder b("GBR");
    // The street sits at position 2, so a caller has to pass a position above 2 for the premise to
    // be the highest; the tests use 5, 7, 0x120 and 0x140.
    b.Object(KT_OBJ_STREET).Level(0, 2).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_PREMISE).Level(0, position).Tag(0, number);
    return b.Build();
}

// An address with a street and no premise. The incomplete-data tests depend on that gap: adding a
// premise here would stop the dummy entries from appearing.
LLDPtr DataStreet() {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 0x100).Tag(0, "HIGH STREET");
    return b.Build();
}

// A street with a range object below it, in an open or a resolved form. IsRange returns 1 for both
// and sets its flag to 1 just for the resolved one.
LLDPtr DataRange(bool resolved) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 0x100).Tag(0, "HIGH STREET");
    auto item =
        b.Object(KT_OBJ_RANGE).Level(0, 0x180).Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0);
    // The match is the sole difference between the two forms, so a difference in entry flags
    // between them comes from this call.
    if (resolved) item.Match("4");
    return b.Build();
}

// The person lies at 0x140, above the street's 0x100, and there is no premise.
// WireFlagsGiveTheEntryFlags uses it to get the person flag.
LLDPtr DataPerson() {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 0x100).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_PERSON).Level(0, 0x140).Tag(0, "SMITH");
    return b.Build();
}

// The server answers every request with the given replies, in order.
UfScriptedServer::Script DataAnswer(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> replies,
                                    StatusCode status = KT_OK) {
    // The script takes copies of the replies and the status, because it runs later, after the
    // arguments of this function are gone.
    return [replies, status](CommsConnection *connection, const ReceivedMessage &request) {
        if (request.dwId == 0) return KT_OK;  // the cancel
        // A failed send ends the script at once with its own status, so later replies are not
        // attempted.
        for (const auto &[id, body] : replies) {
            const StatusCode sent = kt::test::SendUfReply(connection, id, body);
            if (sent != KT_OK) return sent;
        }
        // With an empty reply list this status is the script's whole answer, which is how
        // ServerFailureAndDamagedReplyReachTheCaller produces a server error.
        return status;
    };
}

// Most tests here either hand a body straight to the reply reader through Read, without a
// connection, or attach a scripted server and run the full request. Both ways fill the session's
// current list, which List returns.
class UfDataReplies : public kt::test::CaptureTest {
protected:
    // Follows ptCurrent anew at each call, so a test that points the session at another list sees
    // that list here until it sets the pointer back.
    Picklist &List() { return *Session()->ptCurrent; }
    StatusCode Read(const std::vector<uint8_t> &body) {
        return kt::capture::ReadDataReply(Session(), body.data(), body.size());
    }
    void TearDown() override {
        // The one-object reply form leaves its address in ptSingleData, so it is released while
        // the session still exists, before the base fixture's TearDown.
        KTLL2_DestroyLLData(&Session()->ptSingleData);
        CaptureTest::TearDown();
    }
};

// ---- replies ------------------------------------------------------------------

TEST_F(UfDataReplies, LongDataIdKeeps255CharactersAndEntriesStillRead) {
    LLDPtr one = DataPremise(0x120, "1");
    LLDPtr three = DataPremise(0x140, "3");
    // The id is 300 characters long and 255 of them are kept. The reader still has to step over
    // all 300 in the body, or the entries behind the id would be read from the wrong place.
    const std::string id(300, 'D');
    UfScriptedServer server(DataAnswer(
        {{kt::capture::kUfMsgDataReply, UfListReplyBytes(2, {{0x2, 90, one.get()}, {0, 80, three.get()}}, 1, id)}}));
    ASSERT_EQ(server.Status(), KT_OK);
    server.Attach(Session());
    const uint64_t refs[] = {0x100};

    ASSERT_EQ(kt::capture::GetDataFromServer(Session(), 1, refs, 0), KT_OK);
    server.Detach();
    EXPECT_EQ(std::string(Session()->sPath), std::string(255, 'D'));
    ASSERT_EQ(List().dwExactMatches, 2u);
    EXPECT_EQ(List().dwMatches, 2u);
    EXPECT_EQ(List().bDataAtClient, 1u);
    const PicklistItem &first = List().ptItems[0];
    // The address crossed the connection as bytes, so the entry holds a decoded object of its own.
    // The two are compared by description, not by pointer.
    EXPECT_EQ(kt::test::Describe(first.ptData), kt::test::Describe(one.get()));
    EXPECT_EQ(kt::test::Describe(List().ptItems[1].ptData), kt::test::Describe(three.get()));
    EXPECT_EQ(first.dwFlags, KT_UF_ITEM_BOTTOM);
    EXPECT_EQ(first.wScore, 90u);
    ASSERT_EQ(first.dwDataObjects, 1u);
    // The entry's reference is the highest position in its address: the premise's 0x120 wins over
    // the street's 2. The reply row itself carries just flags, a score and the address.
    EXPECT_EQ(first.pdwDataObject[0], 0x120u);
    EXPECT_EQ(List().ptItems[1].pdwDataObject[0], 0x140u);
    EXPECT_EQ(first.ptHead, &List());
}

// One reply entry and what the list must hold for it. The range suffix permission has its own
// column because it ends up in bAllowRangeSuffix and not in dwFlags.
struct DataFlagCase {
    const char *name;
    uint32_t wire;
    int kind;  // 0 plain, 1 unresolved range, 2 resolved range, 3 person
    uint32_t expandRanges;
    uint64_t flags;
    uint32_t rangeSuffix;
};

// The entry flags come from the wire bits, the kind of address and the session's switches
// together. For example, wire 0x2 on a plain street gives bottom, on an open range gives range and
// can't-select without bottom, and a resolved range gets bottom even with wire 0. For 0x180, which
// is 0x100 plus 0x80, the 0x100 bit wins.
TEST_F(UfDataReplies, WireFlagsGiveTheEntryFlags) {
    const DataFlagCase cases[] = {
        {"nothing", 0, 0, 0, 0, 0},
        {"bottom", 0x2, 0, 0, KT_UF_ITEM_BOTTOM, 0},
        {"cant search", 0x10, 0, 0, KT_UF_ITEM_CANT_SEARCH, 0},
        {"alias", 0x20, 0, 0, KT_UF_ITEM_ALIAS_MATCH, 0},
        {"range suffix", 0x40, 0, 0, 0, 1},
        {"address leaf", 0x80, 0, 0, KT_UF_ITEM_ADDRESS_LEAF, 0},
        {"store leaf wins", 0x180, 0, 0, KT_UF_ITEM_NO_STREET_LEAF, 0},
        {"store leaf", 0x100, 0, 0, KT_UF_ITEM_NO_STREET_LEAF, 0},
        {"range", 0x2, 1, 0, KT_UF_ITEM_RANGE | KT_UF_ITEM_CANT_SELECT, 0},
        {"range expanded", 0, 1, 1, KT_UF_ITEM_RANGE, 0},
        {"resolved range", 0, 2, 0, KT_UF_ITEM_RANGE | KT_UF_ITEM_RESOLVED_RANGE | KT_UF_ITEM_BOTTOM, 0},
        {"person", 0x2, 3, 0, KT_UF_ITEM_PERSON | KT_UF_ITEM_BOTTOM, 0},
        {"missing flag without incomplete data", 0x8 | 0x2, 0, 0, KT_UF_ITEM_BOTTOM, 0},
    };
    for (const DataFlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        LLDPtr lld = c.kind == 0 ? DataStreet() : c.kind == 3 ? DataPerson() : DataRange(c.kind == 2);
        // Set before the read, because the entry flags are worked out while the reply is read: an
        // open range loses its can't-select flag when this is 1.
        Session()->bExpandRanges = c.expandRanges;
        ASSERT_EQ(Read(UfListReplyBytes(1, {{c.wire, 50, lld.get()}})), KT_OK);
        // Stops the test before ptItems[0] is touched if the entry was not taken. It also shows
        // that the previous case's entry was replaced, since a list that grew would hold two.
        ASSERT_EQ(List().dwExactMatches, 1u);
        EXPECT_EQ(List().ptItems[0].dwFlags, c.flags);
        EXPECT_EQ(List().ptItems[0].bAllowRangeSuffix, c.rangeSuffix);
    }
}

TEST_F(UfDataReplies, AnnouncedEntriesWithoutDataAreNotHeld) {
    LLDPtr lld = DataStreet();
    // The data stays at the server: the counts only.
    ASSERT_EQ(Read(UfListReplyBytes(7, {}, 0)), KT_OK);
    // dwMatches is the total the server announces, while dwExactMatches counts the entries held at
    // the client. The two differ whenever the reply brings fewer entries than its total.
    EXPECT_EQ(List().dwMatches, 7u);
    EXPECT_EQ(List().dwExactMatches, 0u);
    EXPECT_EQ(List().bDataAtClient, 0u);
    // A reply replaces what the list held.
    ASSERT_EQ(Read(UfListReplyBytes(3, {{0, 1, lld.get()}})), KT_OK);
    ASSERT_EQ(Read(UfListReplyBytes(5, {{0, 1, lld.get()}, {0, 2, lld.get()}})), KT_OK);
    // The list held one entry before this reply, so 2 means replaced; appending would have given
    // 3. The total of 5 is kept beside it.
    EXPECT_EQ(List().dwExactMatches, 2u);
    EXPECT_EQ(List().dwMatches, 5u);
}

// Bodies that do not hold what they say: -2475, and the list holds exactly
// the entries read before the damage.
TEST_F(UfDataReplies, DamagedBodiesKeepTheEntriesRead) {
    LLDPtr one = DataPremise(0x120, "1");
    LLDPtr three = DataPremise(0x140, "3");
    const std::vector<uint8_t> good = UfListReplyBytes(2, {{0x2, 90, one.get()}, {0, 80, three.get()}});
    // The damaged variants below overwrite bytes 4 and 5 and cut three bytes off the end, so the
    // body must not be empty.
    ASSERT_FALSE(good.empty());
    // The entry count starts at byte 4, low byte first, so E8 03 is 0x03E8, or 1000. The body
    // still carries two whole entries, yet none may be held: the count has to be refused before
    // the first entry is taken.
    std::vector<uint8_t> manyEntries = good;
    manyEntries[4] = 0xE8;  // 1000 entries announced
    manyEntries[5] = 0x03;
    // Three bytes fewer reach into the second entry alone, so the first one is still whole and
    // stays in the list.
    std::vector<uint8_t> secondCut(good.begin(), good.end() - 3);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0x55);
    struct Case {
        const char *name;
        std::vector<uint8_t> body;
        // The number of entries that must remain in the list after the failure.
        uint64_t held;
    } cases[] = {
        {"head cut", DataHex("02000000 0100"), 0},
        {"id without its NUL", DataHex("01000000 00000000 00000000 474252"), 0},
        {"more entries than the body holds", manyEntries, 0},
        {"second entry cut short", secondCut, 1},
        {"bytes after the last entry", trailing, 2},
        {"total 0 with entries", DataHex("00000000 03000000 01000000 00 02000000 0100"), 0},
        {"empty", {}, 0},
    };
    // The cases share one list and their order adds a check: the trailing-bytes case leaves two
    // entries, and the next expects 0, so a refused reply also has to drop what was held before
    // it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case passes a size of 0 with a pointer that may be null, so the size has to be
        // tested before a byte is read.
        EXPECT_EQ(Read(c.body), KT_ERR_COMMS_BAD_VALUE);
        ASSERT_EQ(List().dwExactMatches, c.held);
        if (c.held > 0) {
            EXPECT_EQ(kt::test::Describe(List().ptItems[0].ptData), kt::test::Describe(one.get()));
        }
        for (uint64_t i = 0; i < c.held; ++i) EXPECT_NE(List().ptItems[i].ptData, nullptr);
    }
}

TEST_F(UfDataReplies, OneObjectFormTakesUpTo19Positions) {
    LLDPtr lld = DataPremise(0x120);
    std::vector<uint64_t> positions;
    // Gives the nineteen positions 0x1001 to 0x1013, none of them 0, because a 0 closes the
    // position list in the body.
    for (uint64_t p = 1; p <= 19; ++p) positions.push_back(0x1000 + p);
    const std::vector<uint8_t> nineteen = kt::test::UfSingleReplyBytes(lld.get(), positions, 1);
    ASSERT_FALSE(nineteen.empty());

    ASSERT_EQ(Read(nineteen), KT_OK);
    ASSERT_NE(Session()->ptSingleData, nullptr);
    EXPECT_EQ(kt::test::Describe(Session()->ptSingleData), kt::test::Describe(lld.get()));
    // This is the last argument given to UfSingleReplyBytes, which travels as the single byte
    // after the reply head.
    EXPECT_EQ(Session()->dwIOFlag, 1);
    // The one-object form hands its address to ptSingleData and adds nothing to the list.
    EXPECT_EQ(List().dwExactMatches, 0u);

    // A twentieth position before the closing 0: refused, nothing kept.
    std::vector<uint8_t> twenty = nineteen;
    // The positions start after the head, whose size depends on the id "GBR", and the one IO byte.
    // The four bytes put in here read as 0x2000, low byte first, so they count as a further
    // position and not as the closing 0.
    const size_t afterIoByte = kt::capture::UfReplyHeadSize("GBR") + 1;
    const uint8_t extra[] = {0x00, 0x20, 0x00, 0x00};
    twenty.insert(twenty.begin() + static_cast<std::ptrdiff_t>(afterIoByte), extra, extra + 4);
    EXPECT_EQ(Read(twenty), KT_ERR_COMMS_BAD_VALUE);
    // The pointer was set by the read before, so the refused reply also has to release the older
    // address.
    EXPECT_EQ(Session()->ptSingleData, nullptr);
}

// The data set's country data names an unknown premise: an address with a
// street and no premise misses data.
class UfDataIncomplete : public kt::test::CaptureOpenTest {
protected:
    // Here the session reports incomplete data and the country is set up for it, so wire bit 0x8
    // and missing premises take effect. In UfDataReplies the same bit is ignored.
    void SetUp() override {
        CaptureOpenTest::SetUp();
        InstallDataSet(kt::test::CaptureCountryData() + "HighlightUnknownPremise=P11\n");
        ASSERT_EQ(Open(), KT_OK);
        ASSERT_EQ(SetCountry("GBR"), KT_OK);
        Session()->bDataIncomplete = 1;
    }
    void TearDown() override {
        // The session must stop pointing at list_ before that list is cleared. The null check
        // covers a SetUp that failed before a session existed, as TearDown runs in that case too.
        if (Session() != nullptr) Session()->ptCurrent = &Session()->tBase;
        // list_ goes first because its ptStepFrom points into the entries of parent_.
        ClearMatchHead(&list_);
        ClearMatchHead(&parent_);
        CaptureOpenTest::TearDown();
    }
    // The current list becomes a child list of an entry with this address.
    void StepFrom(LLDPtr lld) {
        kt::test::PicklistBuilder(&parent_).Entry("FROM").Refs({0x100}).Data(std::move(lld));
        // Points into parent_'s own entry array, so it is good until parent_ is cleared or
        // refilled. A test that calls StepFrom again clears both lists first.
        list_.ptStepFrom = &parent_.ptItems[0];
        Session()->ptCurrent = &list_;
    }
    StatusCode Read(const std::vector<uint8_t> &body) {
        return kt::capture::ReadDataReply(Session(), body.data(), body.size());
    }

    // Both lists start zeroed, as TearDown clears them even when the test body never ran.
    Picklist parent_{};
    Picklist list_{};
};

// The same empty reply is read twice. Under a street without a premise it yields one dummy entry
// that cannot be selected; under an address with a premise the list stays empty.
TEST_F(UfDataIncomplete, EmptyReplyGivesTheDummyOnlyWhenDataIsMissing) {
    StepFrom(DataStreet());
    ASSERT_EQ(Read(UfListReplyBytes(0, {})), KT_OK);
    ASSERT_EQ(list_.dwExactMatches, 1u);
    EXPECT_EQ(list_.ptItems[0].dwFlags, KT_UF_ITEM_DUMMY | KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_BOTTOM);

    // StepFrom takes entry 0 of the parent, so the street entry has to go before the premise
    // address is put in its place.
    ClearMatchHead(&list_);
    ClearMatchHead(&parent_);
    StepFrom(DataPremise(0x120));
    ASSERT_EQ(Read(UfListReplyBytes(0, {})), KT_OK);
    EXPECT_EQ(list_.dwExactMatches, 0u);
    Session()->ptCurrent = &Session()->tBase;
}

TEST_F(UfDataIncomplete, EntriesMissingDataBecomeDummiesOrLoseBottom) {
    StepFrom(DataStreet());
    LLDPtr street = DataStreet();
    LLDPtr premise = DataPremise(0x120);
    // The first row has bit 0x8 and no premise: it becomes a dummy and its alias flag is dropped.
    // The second lacks a premise but not flagged 0x8: it keeps alias and loses bottom. The third
    // has 0x8 and a premise: it misses nothing and keeps bottom.
    ASSERT_EQ(Read(UfListReplyBytes(3, {{0x8 | 0x2 | 0x20, 1, street.get()},
                                        {0x2 | 0x20, 2, street.get()},
                                        {0x8 | 0x2, 3, premise.get()}})),
              KT_OK);
    ASSERT_EQ(list_.dwExactMatches, 3u);
    EXPECT_EQ(list_.ptItems[0].dwFlags, KT_UF_ITEM_DUMMY | KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_BOTTOM);
    EXPECT_EQ(list_.ptItems[1].dwFlags, KT_UF_ITEM_ALIAS_MATCH);
    EXPECT_EQ(list_.ptItems[2].dwFlags, KT_UF_ITEM_BOTTOM);
    Session()->ptCurrent = &Session()->tBase;
}

// ---- requests -----------------------------------------------------------------

TEST_F(UfDataReplies, RequestBodiesAreTheGoldenBytes) {
    Session()->wPicklistConfig = 1;
    std::vector<uint8_t> body;
    // Bit 31 of a reference does not travel.
    const uint64_t children[] = {0x80001234};
    ASSERT_EQ(kt::capture::BuildGetDataMessage(Session(), kt::capture::kUfKindChildren, 25, true, 1, children, &body),
              KT_OK);
    EXPECT_EQ(body, DataHex(kt::test::kUfGoldenGetChildrenHex));
    const std::string file = kt::test::UfReadFile(kt::test::UfGoldenPath("uf_get_data_children.bin"));
    EXPECT_EQ(body, std::vector<uint8_t>(file.begin(), file.end()));

    Session()->wPicklistConfig = 0;
    // UF_GetMatches has to send the same golden body for these references in
    // RepeatedReferencesGiveOneEntryEach, so the two tests change together.
    const uint64_t objects[] = {5, 5, 7};
    ASSERT_EQ(kt::capture::BuildGetDataMessage(Session(), kt::capture::kUfKindObjects, kt::capture::kUfThresholdAll,
                                               false, 3, objects, &body),
              KT_OK);
    EXPECT_EQ(body, DataHex(kt::test::kUfGoldenGetObjectsHex));

    // The session's switches travel in the flag fields.
    Session()->bExpandRanges = 1;
    Session()->bDataIncomplete = 1;
    // The count is 1, so just the first reference, 5, is sent. In the expected bytes 28000000 is
    // the threshold 40, the two 0100 fields are the switches set above, and 01000000 05000000 is
    // the count with its reference.
    ASSERT_EQ(kt::capture::BuildGetDataMessage(Session(), kt::capture::kUfKindSingle, 40, false, 1, objects, &body),
              KT_OK);
    EXPECT_EQ(body, DataHex("00000000 28000000 0000 0100 0100 0000 01000000 05000000"));
}

TEST_F(UfDataReplies, RefineBodyCarriesTheSessionsSettings) {
    char box[] = "PO BOX";
    char *boxes[] = {box};
    // The session borrows these local arrays and does not own them, so the pointer and the count
    // are reset once the body is built.
    Session()->ppsPOBoxes = boxes;
    Session()->dwPOBoxCount = 1;
    Session()->dwThreshold = 25;
    Session()->bExpandRanges = 1;
    const uint64_t refs[] = {0x80000100};
    std::vector<uint8_t> body;
    ASSERT_EQ(kt::capture::BuildRefineSearchMessage(Session(), "12", 1, refs, nullptr, &body), KT_OK);
    Session()->ppsPOBoxes = nullptr;
    Session()->dwPOBoxCount = 0;
    kt::capture::UfRefineSearchBody sent;
    // The body is decoded and compared field by field. The reference 0x80000100 comes back as
    // 0x100, since bit 31 is dropped here as well.
    ASSERT_EQ(kt::capture::DecodeUfRefineSearch(body.data(), body.size(), &sent), KT_OK);
    EXPECT_EQ(sent.text, "12");
    EXPECT_EQ(sent.references, std::vector<uint32_t>{0x100});
    // No address was passed to the builder (nullptr), so there are no hierarchy elements to send.
    EXPECT_TRUE(sent.hierarchyElements.empty());
    EXPECT_EQ(sent.threshold, 25u);
    EXPECT_EQ(sent.expandRanges, 1u);
    EXPECT_EQ(sent.poBoxTexts, std::vector<std::string>{"PO BOX"});
}

// Children of an entry whose address holds neither a lower object nor a
// street are asked for with the four object filters; the threshold flag
// asks for every child.
TEST_F(UfDataReplies, ChildrenRequestFiltersAndThreshold) {
    LLDBuilder placeOnly("GBR");
    placeOnly.Object(KT_OBJ_PLACE).Level(0, 0x40).Tag(0, "TOWN");
    struct Case {
        const char *name;
        LLDPtr from;
        int thresholdFlag;
        size_t filters;
        uint32_t threshold;
    } cases[] = {
        {"place only", placeOnly.Build(), 0, 4, 25},
        {"street", DataStreet(), 0, 0, 25},
        {"premise, every child", DataPremise(0x120), 1, 0, kt::capture::kUfThresholdAll},
    };
    Session()->dwThreshold = 25;
    // The loop variable is not const because each case gives its address away to the parent entry.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        UfScriptedServer server(DataAnswer({{kt::capture::kUfMsgDataReply, UfListReplyBytes(0, {})}}));
        ASSERT_EQ(server.Status(), KT_OK);
        server.Attach(Session());
        Picklist parent{};
        kt::test::PicklistBuilder(&parent).Entry("FROM").Refs({0x40}).Data(std::move(c.from));
        Picklist child{};
        child.ptStepFrom = &parent.ptItems[0];
        // The request takes its filters from the address of the entry this list was stepped from,
        // so the child list must be current before the call. It is a local, so the session is set
        // back to its own base list before the child is cleared.
        Session()->ptCurrent = &child;
        const uint64_t refs[] = {0x40};

        EXPECT_EQ(kt::capture::GetDataFromServer(Session(), 1, refs, c.thresholdFlag), KT_OK);
        server.Detach();
        Session()->ptCurrent = &Session()->tBase;
        ClearMatchHead(&child);
        ClearMatchHead(&parent);
        ASSERT_EQ(server.Requests().size(), 1u);
        kt::capture::UfGetDataBody sent;
        const std::string &bytes = server.Requests()[0].sBody;
        ASSERT_EQ(kt::capture::DecodeUfGetData(kt::capture::kUfMsgGetData,
                                               reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &sent),
                  KT_OK);
        EXPECT_EQ(sent.kind, kt::capture::kUfKindChildren);
        EXPECT_EQ(sent.elements.size(), c.filters);
        // With flag 0 the session's threshold of 25 is sent; with flag 1 kUfThresholdAll replaces
        // it.
        EXPECT_EQ(sent.threshold, c.threshold);
        EXPECT_EQ(sent.references, std::vector<uint32_t>{0x40});
    }
}

// Three references go out and two addresses come back, for 5 and 7. The client has to match
// addresses to references itself and give the repeated 5 a second entry, ending with three.
TEST_F(UfDataReplies, RepeatedReferencesGiveOneEntryEach) {
    LLDPtr five = DataPremise(5, "5");
    LLDPtr seven = DataPremise(7, "7");
    UfScriptedServer server(DataAnswer(
        {{kt::capture::kUfMsgDataReply, UfListReplyBytes(2, {{0x2, 0, five.get()}, {0x2, 0, seven.get()}})}}));
    ASSERT_EQ(server.Status(), KT_OK);
    server.Attach(Session());
    const uint64_t refs[] = {5, 5, 7};

    ASSERT_EQ(kt::capture::UF_GetMatches(Session(), 3, refs), KT_OK);
    server.Detach();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].dwId, kt::capture::kUfMsgGetData);
    EXPECT_EQ(server.Requests()[0].sBody, kt::test::HexBytes(kt::test::kUfGoldenGetObjectsHex));
    ASSERT_EQ(List().dwExactMatches, 3u);
    // The entries are counted by reference instead of being checked at fixed places, so the test
    // does not depend on their order.
    int fives = 0;
    int sevens = 0;
    for (uint64_t i = 0; i < 3; ++i) {
        const PicklistItem &entry = List().ptItems[i];
        ASSERT_EQ(entry.dwDataObjects, 1u);
        fives += entry.pdwDataObject[0] == 5 ? 1 : 0;
        sevens += entry.pdwDataObject[0] == 7 ? 1 : 0;
        EXPECT_EQ(entry.ptHead, &List());
        EXPECT_NE(entry.ptData, nullptr);
    }
    EXPECT_EQ(fives, 2);
    EXPECT_EQ(sevens, 1);
    // Neighbouring entries must not share one address object, even when they stand for the same
    // reference.
    EXPECT_NE(List().ptItems[0].ptData, List().ptItems[1].ptData);
}

// UF_GetMatch differs from UF_GetMatches in that all its references describe one entry. The two
// addresses in the reply are merged, and both counters end at 1 although the reply announced 2.
TEST_F(UfDataReplies, OneEntryRequestMergesWhatComesBack) {
    LLDPtr five = DataPremise(5, "5");
    LLDPtr seven = DataPremise(7, "7");
    UfScriptedServer server(DataAnswer(
        {{kt::capture::kUfMsgDataReply, UfListReplyBytes(2, {{0x2, 0, five.get()}, {0x2, 0, seven.get()}})}}));
    ASSERT_EQ(server.Status(), KT_OK);
    server.Attach(Session());
    const uint64_t refs[] = {5, 7};

    ASSERT_EQ(kt::capture::UF_GetMatch(Session(), 2, refs), KT_OK);
    server.Detach();
    EXPECT_EQ(List().dwExactMatches, 1u);
    EXPECT_EQ(List().dwMatches, 1u);
    EXPECT_NE(List().ptItems[0].ptData, nullptr);
}

// A progress text to send, the answer the callback should give, and the number and cancel state
// expected afterwards. An empty text counts as 0.
struct DataProgressCase {
    const char *name;
    const char *text;
    int answer;
    uint32_t value;
    uint32_t cancelled;
};

// The caller's vector serves as script and log: its first string tells the callback what to
// answer, and each call is added behind it as code, text and value. The vector must hold that
// first string beforehand, or the first log line would be taken for it.
int DataProgressCallback(void *data, uint32_t code, const char *text, uint32_t value) {
    auto *seen = static_cast<std::vector<std::string> *>(data);
    seen->push_back(std::to_string(code) + "|" + text + "|" + std::to_string(value));
    return seen->front() == "cancel" ? 0 : 1;
}

TEST_F(UfDataReplies, ProgressGoesToTheCallbackAndZeroCancels) {
    const DataProgressCase cases[] = {
        {"carry on", "42", 1, 42, 0},
        {"cancel", "", 0, 0, 1},
    };
    LLDPtr street = DataStreet();
    const std::vector<uint8_t> data = UfListReplyBytes(1, {{0, 0, street.get()}});
    for (const DataProgressCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> progress;
        ASSERT_EQ(kt::capture::EncodeUfProgress(c.text, &progress), KT_OK);
        // The server works in its own thread, as the glue does: after the
        // progress message it waits for the client's cancel when one is due.
        ReceivedMessage cancel{};
        const bool awaitCancel = c.cancelled != 0;
        // The script refers to progress, data, cancel and awaitCancel by reference. They are
        // declared before the server and so outlive it.
        UfScriptedServer server(
            [&](CommsConnection *connection, const ReceivedMessage &) {
                StatusCode status = kt::test::SendUfReply(connection, kt::capture::kUfMsgProgress, progress);
                // The wait takes place just in the cancel case; when the callback carries on, no
                // cancel is sent and the script would wait for a message that does not come.
                if (status == KT_OK && awaitCancel) cancel = kt::test::UfAwaitClientMessage(connection);
                if (status == KT_OK) status = kt::test::SendUfReply(connection, kt::capture::kUfMsgDataReply, data);
                return status;
            },
            false);
        ASSERT_EQ(server.Status(), KT_OK);
        server.Attach(Session());
        std::vector<std::string> seen{c.answer == 0 ? "cancel" : "go"};
        Session()->pfnUserCallback = &DataProgressCallback;
        Session()->pvUserData = &seen;
        // Cleared in each pass so that the result belongs to this case alone.
        Session()->bCancelled = 0;
        const uint64_t refs[] = {0x100};

        EXPECT_EQ(kt::capture::GetDataFromServer(Session(), 1, refs, 0), KT_OK);
        server.Detach();
        // seen ends with this pass, so the callback that writes to it is removed from the session.
        Session()->pfnUserCallback = nullptr;
        // The instruction plus exactly one recorded call.
        ASSERT_EQ(seen.size(), 2u);
        // The message text is turned into the number and is not passed on as text: "42" arrives as
        // "2||42", with an empty middle part.
        EXPECT_EQ(seen[1], "2||" + std::to_string(c.value));
        EXPECT_EQ(Session()->bCancelled, c.cancelled);
        // The data reply that follows is read all the same.
        EXPECT_EQ(List().dwExactMatches, 1u);
        if (awaitCancel) {
            EXPECT_EQ(cancel.iStatus, KT_OK);
            EXPECT_EQ(cancel.dwId, 0u);
            // The length of 2 takes in the literal's closing NUL, so the cancel's body is the
            // letter X followed by a zero byte.
            EXPECT_EQ(cancel.sBody, std::string("X", 2));
        }
    }
}

TEST_F(UfDataReplies, ProgressTextEndsWithTheBody) {
    std::vector<std::string> seen{"go"};
    Session()->pfnUserCallback = &DataProgressCallback;
    Session()->pvUserData = &seen;
    const uint8_t unterminated[] = {'7', '5'};
    // The two bytes have no NUL after them, so the reader must stop at the given size; reading on
    // would leave the array. The value is still 75.
    EXPECT_EQ(kt::capture::ReadProgressReply(Session(), unterminated, sizeof unterminated), KT_OK);
    Session()->pfnUserCallback = nullptr;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "2||75");
}

TEST_F(UfDataReplies, ServerFailureAndDamagedReplyReachTheCaller) {
    {
        UfScriptedServer server(DataAnswer({}, KT_ERR_LL2_NO_OBJECT));
        ASSERT_EQ(server.Status(), KT_OK);
        server.Attach(Session());
        LLD *data = nullptr;
        EXPECT_EQ(kt::capture::GetUFSingleData(Session(), 0x100, &data), KT_ERR_LL2_NO_OBJECT);
        EXPECT_EQ(data, nullptr);
        server.Detach();
    }
    {
        // A list reply to a single-data request hands over no address.
        UfScriptedServer server(DataAnswer({{kt::capture::kUfMsgDataReply, UfListReplyBytes(0, {})}}));
        server.Attach(Session());
        LLD *data = nullptr;
        // The script itself ends with KT_OK, so this error is raised at the client, when the reply
        // has left no single address to hand over.
        EXPECT_EQ(kt::capture::GetUFSingleData(Session(), 0x100, &data), KT_ERR_LL2_NO_OBJECT);
        EXPECT_EQ(data, nullptr);
        server.Detach();
    }
    {
        UfScriptedServer server(DataAnswer({{kt::capture::kUfMsgDataReply, DataHex("02000000 0100")}}));
        server.Attach(Session());
        const uint64_t refs[] = {0x100};
        // The reader's error for a cut head comes back as the result of the whole request.
        EXPECT_EQ(kt::capture::GetDataFromServer(Session(), 1, refs, 0), KT_ERR_COMMS_BAD_VALUE);
        server.Detach();
    }
}

// The two numbers are the old and the new entry count. Going from 1 to 64 keeps the same array, 65
// makes it grow, and a new count of 0 frees it and nulls the pointer.
TEST_F(UfDataReplies, DataArrayGrowsInCapacitySteps) {
    Picklist list{};
    ASSERT_EQ(kt::capture::CreateDataArray(&list, 0, 1), KT_OK);
    ASSERT_NE(list.ptItems, nullptr);
    PicklistItem *first = list.ptItems;
    ASSERT_EQ(kt::capture::CreateDataArray(&list, 1, 64), KT_OK);
    EXPECT_EQ(list.ptItems, first);  // the same capacity: nothing happens
    ASSERT_EQ(kt::capture::CreateDataArray(&list, 64, 65), KT_OK);
    // The new room is cleared.
    for (uint64_t i = 64; i < 96; ++i) EXPECT_EQ(list.ptItems[i].ptData, nullptr);
    ASSERT_EQ(kt::capture::CreateDataArray(&list, 65, 0), KT_OK);
    EXPECT_EQ(list.ptItems, nullptr);
}

// The addresses are built with the kernel's allocator: the library runs.
class UfDataRange : public kt::test::CaptureTest {};

TEST_F(UfDataRange, RangeAndResolvedRange) {
    LLDPtr plain = DataStreet();
    LLDPtr open = DataRange(false);
    LLDPtr resolved = DataRange(true);
    // Starts at a value IsRange does not give back, so the 0 expected below proves that the flag
    // is written even when the address is no range.
    int flag = 7;
    EXPECT_EQ(kt::capture::IsRange(plain.get(), &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(kt::capture::IsRange(open.get(), &flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(kt::capture::IsRange(resolved.get(), &flag), 1);
    EXPECT_EQ(flag, 1);
    // The flag is optional, and a null address simply counts as no range.
    EXPECT_EQ(kt::capture::IsRange(resolved.get(), nullptr), 1);
    EXPECT_EQ(kt::capture::IsRange(nullptr, &flag), 0);
}

// ---- whole exchanges with the real glue ---------------------------------------

class UfDataGlue : public kt::test::UfGlueTest {
protected:
    void SetUp() override {
        UfGlueTest::SetUp();
        ASSERT_EQ(SelectDataSet(), KT_OK);
        ASSERT_EQ(OpenData().status, KT_OK);
        // The session is created after the server side has its data open, and it uses the base
        // fixture's connection. TearDown therefore destroys the session before the base fixture.
        session_ = std::make_unique<kt::test::CaptureSession>();
        (*session_)->hComms = client_;
        (*session_)->dwThreshold = 25;
    }
    void TearDown() override {
        session_.reset();
        UfGlueTest::TearDown();
    }
    UFInstance *Session() const { return session_->get(); }

    std::unique_ptr<kt::test::CaptureSession> session_;
};

// Gives the first tag of the first level of the object found, or an empty string when there is
// none, so callers can compare without a null check. The text belongs to the address and must not
// be used after that is destroyed.
const char *DataTagText(const LLD *lld, uint32_t code) {
    const LLDObject *object = kt::capture::FindObjectType(lld, code);
    if (object == nullptr || object->wLevelCount == 0 || object->pptLevel[0]->wTagCount == 0) return "";
    return object->pptLevel[0]->ptTag[0].sTagData;
}

TEST_F(UfDataGlue, SingleDataOfAPosition) {
    LLD *data = nullptr;
    ASSERT_EQ(kt::capture::GetUFSingleData(Session(), Pos("nine"), &data), KT_OK);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(DataTagText(data, KT_OBJ_PREMISE), "9");
    EXPECT_NE(std::string(DataTagText(data, KT_OBJ_STREET)).find("LONE"), std::string::npos);
    // The address now belongs to the caller, which is why the test destroys it at its end.
    EXPECT_EQ(Session()->ptSingleData, nullptr);  // handed over
    EXPECT_STREQ(Session()->sPath, "GBR");
    KTLL2_DestroyLLData(&data);
}

TEST_F(UfDataGlue, ChildrenOfAStreet) {
    const uint64_t refs[] = {Pos("street")};
    ASSERT_EQ(kt::capture::GetDataFromServer(Session(), 1, refs, 0), KT_OK);
    const Picklist &list = Session()->tBase;
    ASSERT_GE(list.dwExactMatches, 4u);
    bool one = false;
    bool range = false;
    for (uint64_t i = 0; i < list.dwExactMatches; ++i) {
        const PicklistItem &entry = list.ptItems[i];
        ASSERT_EQ(entry.dwDataObjects, 1u);
        // The client's reference for an entry must be the highest position in its address; for
        // premise 1 that is the premise's own position.
        EXPECT_EQ(entry.pdwDataObject[0], kt::capture::GetMaxOffset(entry.ptData));
        EXPECT_EQ(entry.ptHead, &list);
        if (std::strcmp(DataTagText(entry.ptData, KT_OBJ_PREMISE), "1") == 0) {
            one = true;
            EXPECT_EQ(entry.pdwDataObject[0], Pos("1"));
        }
        if ((entry.dwFlags & KT_UF_ITEM_RANGE) != 0) range = true;
    }
    EXPECT_TRUE(one);
    EXPECT_TRUE(range);
}

// A refine search under a street at the real glue fills the list at the
// client with the matching premise.
TEST_F(UfDataGlue, RefineUnderAStreet) {
    LLDBuilder street("GBR");
    street.Object(KT_OBJ_STREET).Level(0, Pos("street")).Tag(0, "HIGH STREET");
    street.Object(KT_OBJ_PLACE).Level(0, Pos("place")).Tag(0, "TOWN");
    Picklist parent{};
    kt::test::PicklistBuilder(&parent).Entry("HIGH STREET").Refs({Pos("street")}).Data(street.Build());
    Picklist list{};
    list.ptStepFrom = &parent.ptItems[0];
    Session()->ptCurrent = &list;
    // Both list pointers are aimed at the local list for the search, and both are set back before
    // the checks and before the list is cleared.
    Session()->ptCrude = &list;

    const StatusCode status = kt::capture::SendSearchToServer(Session(), "3");
    Session()->ptCurrent = Session()->ptCrude = &Session()->tBase;
    // A search may succeed with a status above 0, so the check is for not negative instead of
    // KT_OK.
    EXPECT_GE(status, 0);
    EXPECT_EQ(list.bDataAtClient, 1u);
    bool three = false;
    for (uint64_t i = 0; i < list.dwExactMatches; ++i) {
        three = three || std::strcmp(DataTagText(list.ptItems[i].ptData, KT_OBJ_PREMISE), "3") == 0;
    }
    EXPECT_TRUE(three);
    // The list is cleared before its parent, whose entry it still points to.
    ClearMatchHead(&list);
    ClearMatchHead(&parent);
}

}  // namespace uf_data_test
