// The framework's Address on hand-built lists: which entry an index names,
// the final address of a bottom entry fetched once and kept as its FINAL
// child, the merged address of an entry stepped into, and the record that
// Format reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_picklist.h"
#include "kt_capture.h"
#include "kt_status_capture.h"
#include "support/capture/capture_engine_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"
#include "support/capture/uf_single_data_server.h"

namespace kt::test {
namespace {

// The server is given data under this reference in the fetch test. The altered-data test uses it
// for an entry that must not be asked for.
constexpr uint64_t kFinalReference = 77;

// The data requests (2002) the single-data server received.
size_t AddressDataRequests() {
    const auto &server = uf_single_data_detail::Get().server;
    size_t count = 0;
    if (server) {
        for (const ReceivedMessage &m : server->Requests()) {
            if (m.dwId == capture::kUfMsgGetData) ++count;
            else ADD_FAILURE() << "unexpected message " << m.dwId;
        }
    }
    return count;
}

// Each test builds a list on the session's root, calls Address and looks at three places: the
// returned request, the session's address fields and the list itself. Data makes the object that
// an entry or the server holds, and Holds tells which objects reached the result, so street and
// premise data show where an address came from.
class UFNavAddressTest : public CaptureEngineTest {
protected:
    void SetUp() override {
        CaptureEngineTest::SetUp();
        Use(KT_UF_ENGINE_VERIFY);
        Session()->bHandling = 1;
    }
    // The current list goes back to the root before the base class tears down, since a test may
    // have left it on a child list inside one of the root's entries.
    void TearDown() override {
        ClearSingleDataForTests();
        KTLL2_DestroyLLData(&Session()->ptData);
        Session()->ptCurrent = &Session()->tBase;
        CaptureEngineTest::TearDown();
    }
    // Runs one address request and checks that the status returned and the one in the request
    // header agree. The request comes back as a copy, but its ptAddress points at the session's
    // own record, so read it before the next call.
    UFAddressRequest Address(int64_t index, uint32_t final, StatusCode *status) {
        auto request = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE);
        request.iIndex = index;
        request.dwFinal = final;
        *status = capture::UFGetAddress(Session(), &request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, *status);
        return request;
    }
    // One object with a single level and tag is enough to tell street data from premise data
    // later. The caller owns the result.
    static LLDPtr Data(uint32_t object, uint64_t position, const char *text) {
        LLDBuilder b("GBR");
        b.Object(object).Level(0, position).Tag(0, text);
        return b.Build();
    }
    // Missing data counts as not holding the object, so a null pointer shows up as a failed
    // expectation and not as a crash.
    static bool Holds(const LLD *lld, uint32_t object) {
        return lld != nullptr && capture::FindObjectType(lld, object) != nullptr;
    }
    Picklist *Root() const { return &Session()->tBase; }
};

TEST_F(UFNavAddressTest, IndexesThatNameNoAddress) {
    struct Case {
        const char *name;
        int64_t index;
        uint64_t entries;  // entries of the root list
        uint64_t flags;    // of entry 0
        StatusCode status;
    };
    // The first three are refused: nothing was stepped into at the root, the list is empty, or the
    // index is one past the last entry. The last two name an existing entry that has no address,
    // which is status KT_OK with a null address, so a caller has to check the pointer as well.
    const Case cases[] = {
        {"-1 at the root", -1, 1, KT_UF_ITEM_BOTTOM, KT_ERR_UF_BAD_INDEX},
        {"0 on an empty list", 0, 0, 0, KT_ERR_UF_BAD_INDEX},
        {"index = count", 1, 1, KT_UF_ITEM_BOTTOM, KT_ERR_UF_BAD_INDEX},
        {"informational entry", 0, 1, KT_UF_ITEM_INFORMATIONAL, KT_OK},
        {"entry without a street", 0, 1, KT_UF_ITEM_NO_STREET, KT_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The root list is shared by the cases, so the entries of the one before must go first.
        ClearMatchHead(Root());
        for (uint64_t n = 0; n < c.entries; ++n) {
            PicklistBuilder(Root()).Entry("HIGH STREET").Flags(c.flags).Refs({10}).Data(Data(KT_OBJ_STREET, 500, "HIGH STREET"));
        }
        StatusCode status = KT_OK;
        const UFAddressRequest request = Address(c.index, 1, &status);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(nullptr, request.ptAddress);
        // The value -1 is also kept when a negative index does give an address, as in the merged
        // test, so on its own it does not prove that there is none.
        EXPECT_EQ(-1, Session()->dwAddressIndex);
    }
}

// The batch road: Address 0 final on a bottom entry asks the server once;
// the FINAL child it leaves answers every later call.
TEST_F(UFNavAddressTest, FinalAddressOfBottomEntryIsFetchedOnce) {
    // The server gives premise data while the entry itself holds street data, so a premise in the
    // result can only have come from the fetch. The test keeps ownership and the data alive to its
    // end.
    const LLDPtr full = Data(KT_OBJ_PREMISE, 900, "12");
    ASSERT_EQ(KT_OK, RegisterSingleDataForTests(Session(), kFinalReference, full.get()));
    PicklistBuilder(Root())
        .Entry("12 HIGH STREET")
        .Flags(KT_UF_ITEM_BOTTOM)
        .Refs({kFinalReference})
        .Extra("EXTRA")
        .Data(Data(KT_OBJ_STREET, 500, "HIGH STREET"));
    PicklistItem *entry = &Root()->ptItems[0];

    // The first round fetches and leaves the FINAL child; the second must find that child and give
    // the same result.
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        StatusCode status = KT_ERR_NO_MEMORY;
        const UFAddressRequest request = Address(0, 1, &status);
        ASSERT_EQ(KT_OK, status);
        // Still 1 in the second round, because the count runs over both calls.
        EXPECT_EQ(1u, AddressDataRequests());
        // Asserted before the child's first item is read, as there may be none if the call failed
        // to keep it.
        ASSERT_EQ(1u, entry->tChild.dwExactMatches);
        EXPECT_EQ(1u, entry->tChild.dwMatches);
        const PicklistItem &final = entry->tChild.ptItems[0];
        EXPECT_EQ(KT_UF_ITEM_FINAL, final.dwFlags);
        EXPECT_TRUE(Holds(final.ptData, KT_OBJ_PREMISE));
        ASSERT_EQ(&Session()->tAddress, request.ptAddress);
        // The record's copies, which outlive the pick list.
        EXPECT_NE(final.ptData, request.ptAddress->ptData);
        EXPECT_EQ(Session()->ptAddressData, request.ptAddress->ptData);
        EXPECT_TRUE(Holds(request.ptAddress->ptData, KT_OBJ_PREMISE));
        EXPECT_STREQ("", request.ptAddress->psText);
        ASSERT_NE(nullptr, request.ptAddress->ptOverlayRef);
        // The overlay reference comes from the bottom entry that was asked for, not from its FINAL
        // child.
        EXPECT_EQ(0, std::memcmp(&entry->tOverlayRef, request.ptAddress->ptOverlayRef, sizeof(OverlayRef)));
        EXPECT_EQ(nullptr, request.ptAddress->psUnknownPremise);
        EXPECT_STREQ("EXTRA", Session()->psExtraText);
        EXPECT_EQ(0, Session()->dwAddressIndex);
    }
}

// An entry whose data the engine altered is copied locally, never fetched.
TEST_F(UFNavAddressTest, AlteredDataIsCopiedNotFetched) {
    // The server is attached so that a wrong request would be recorded; without it the count of 0
    // below would prove nothing.
    ASSERT_EQ(KT_OK, AttachSingleDataForTests(Session()));
    PicklistBuilder(Root())
        .Entry("HIGH STREET")
        .Flags(KT_UF_ITEM_BOTTOM | KT_UF_ITEM_ALTERED_DATA)
        .Refs({kFinalReference})
        .Data(Data(KT_OBJ_STREET, 500, "HIGH STREET"));
    StatusCode status = KT_ERR_NO_MEMORY;
    const UFAddressRequest request = Address(0, 1, &status);
    ASSERT_EQ(KT_OK, status);
    EXPECT_EQ(0u, AddressDataRequests());
    ASSERT_NE(nullptr, request.ptAddress);
    EXPECT_TRUE(Holds(request.ptAddress->ptData, KT_OBJ_STREET));
    // The same content at another address: the record has its own copy, not the entry's pointer.
    EXPECT_NE(Root()->ptItems[0].ptData, request.ptAddress->ptData);
}

// Below a street entry stepped into: the entry's premise merged with the
// street as the session's address; the record is filled only for a final
// request, and a negative index names the street stepped into.
TEST_F(UFNavAddressTest, MergedAddressOfEntriesSteppedInto) {
    PicklistBuilder(Root()).Entry("HIGH STREET").Refs({10}).Data(Data(KT_OBJ_STREET, 500, "HIGH STREET"));
    PicklistItem *street = &Root()->ptItems[0];
    Picklist *premises = &street->tChild;
    // The step is set up by hand: ptStepFrom names the entry whose street gets merged in, and
    // ptParent the list above.
    premises->ptStepFrom = street;
    premises->ptParent = Root();
    // The entry's data says 12 while the text typed into this list is 12A, so the test can tell
    // which of them is reported as the unknown premise.
    PicklistBuilder(premises).Entry("12").Flags(KT_UF_ITEM_DUMMY).Refs({11}).Data(Data(KT_OBJ_PREMISE, 900, "12"));
    std::strcpy(premises->sSearch, "12A");
    Session()->ptCurrent = premises;

    struct Case {
        int64_t index;
        uint32_t final;
        uint64_t searchFlags;
        bool premise;
        bool filled;
        const char *unknownPremise;
    };
    // The request that is not final comes first, before a final one has filled the shared record;
    // it still returns the merged data. The typed 12A is reported for the final entry address, but
    // not when the search flags are 2, nor for index -1, which leaves out the premise altogether.
    const Case cases[] = {
        {0, 0, 0, true, false, nullptr},
        {0, 1, 0, true, true, "12A"},
        {0, 1, 2, true, true, nullptr},
        {-1, 1, 0, false, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " final " << c.final << " flags " << c.searchFlags);
        Session()->dwSearchFlags = c.searchFlags;
        StatusCode status = KT_ERR_NO_MEMORY;
        const UFAddressRequest request = Address(c.index, c.final, &status);
        ASSERT_EQ(KT_OK, status);
        ASSERT_EQ(&Session()->tAddress, request.ptAddress);
        // The merged address is the record's, kept by the session.
        EXPECT_EQ(Session()->ptAddressData, request.ptAddress->ptData);
        EXPECT_TRUE(Holds(request.ptAddress->ptData, KT_OBJ_STREET));
        EXPECT_EQ(c.premise, Holds(request.ptAddress->ptData, KT_OBJ_PREMISE));
        // psText stands for the whole filling here: it stays null until a final request has been
        // made.
        EXPECT_EQ(c.filled, request.ptAddress->psText != nullptr);
        if (c.unknownPremise == nullptr) {
            EXPECT_EQ(nullptr, request.ptAddress->psUnknownPremise);
        } else {
            EXPECT_STREQ(c.unknownPremise, request.ptAddress->psUnknownPremise);
        }
        EXPECT_EQ(c.index, Session()->dwAddressIndex);
    }
}

}  // namespace
}  // namespace kt::test
