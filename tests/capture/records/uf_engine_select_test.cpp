// Engines, Engine and SetEngine: listing the engines that serve the data
// set, describing one, and switching engines, against scripted engines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/records/uf_engine.h"
#include "countrydata/cdf_record.h"
#include "kt_capture.h"
#include "kt_general.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"
#include "support/writers/hex_bytes.h"
#include "support/plain_memory_fixture.h"

namespace kt::test {
namespace {

using kt::capture::UFGetEngine;
using kt::capture::UFGetEngines;
using kt::capture::UFSetEngine;

// These tests drive UFGetEngines, UFGetEngine and UFSetEngine with request blocks and check both
// the answers and what the scripted engines on ids 2 to 5 received. Listing comes first: it polls
// the engines and stores the ids that serve in the session, and the other two calls take an index
// into that stored list, not an engine id. The fakes record each block they get, so a test calls
// Forget between its preparation and the call it examines. Failures are checked twice, by the
// status in the request header and by the newest text in the error log, which the helper below
// reads.
std::string SelectNewestError() {
    char text[512] = {0};
    return KTErrorLogGetEx(KT_ERRQUERY_ALL, 0, text, sizeof text) != 0 ? std::string(text) : std::string();
}

// Works for a request type that begins with tHeader. The block is value-initialised, so output
// fields start at zero and a test can tell an untouched field from a filled one. Nothing ties code
// and size to Block, so the caller must pass the pair that belongs to the type.
template <typename Block>
Block SelectRequest(uint32_t code, uint64_t size, UFInstance *session) {
    Block block{};
    block.tHeader.qwSize = size;
    block.tHeader.dwVersion = 1;
    block.tHeader.dwFunction = code;
    block.tHeader.iStatus = 99;  // the handler must write the status
    block.tHeader.pvInstance = session;
    return block;
}

// With this set-up ids 3 and 5 are available while 2 and 4 are not, so List() stores {3, 5}: index
// 0 is fuzzy_ and index 1 is verify_. Most index numbers in the tests rest on this.
class EngineSelectTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // The country code is what the engines are polled with. An empty code means no data set,
        // which SetEngineStatuses uses.
        std::strcpy(Session()->sCountryCode, "GBR");
        fuzzy_.Describe(1, KT_UF_PROPERTY_FUZZY, "Single line");
        batch_.Describe(0, KT_UF_PROPERTY_VERIFY, "Vireon");
        verify_.Describe(1, KT_UF_PROPERTY_VERIFY, "Vireon");
        // The drill-down client always says it is available; the cases that
        // follow list two engines, so id 2 gets a scripted engine that is not.
        sieve_.emplace(KT_UF_ENGINE_SIEVE);
        sieve_->Describe(0, KT_UF_PROPERTY_SIEVE);
    }
    // Only the return value is checked here; the header status is left to the tests. The call also
    // replaces the list held in the session, on which Describe and SetEngine depend.
    UFGetEnginesRequest List() {
        auto request = SelectRequest<UFGetEnginesRequest>(KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE, Session());
        EXPECT_EQ(UFGetEngines(Session(), &request), KT_OK);
        return request;
    }
    // Returns the block so that tests can read the status from its header; the return value of the
    // handler is not looked at. The index is 64 bits wide, which the out-of-list test uses.
    UFSetEngineRequest SetEngine(uint64_t index, uint64_t value = 0) {
        auto request = SelectRequest<UFSetEngineRequest>(KT_UF_FN_SET_ENGINE, KT_UF_SET_ENGINE_SIZE, Session());
        request.qwIndex = index;
        request.qwValue = value;
        UFSetEngine(Session(), &request);
        return request;
    }
    // Without a name buffer the call asks for the property and id alone.
    UFGetEngineRequest Describe(uint32_t index, char *name = nullptr, uint32_t size = 0) {
        auto request = SelectRequest<UFGetEngineRequest>(KT_UF_FN_ENGINE, KT_UF_ENGINE_SIZE, Session());
        request.dwIndex = index;
        request.psNameBuffer = name;
        request.dwNameSize = size;
        UFGetEngine(Session(), &request);
        return request;
    }
    // Drops the recorded blocks but not the scripted answers: SetEngineStatuses lists again after
    // a Forget and still finds ids 3 and 5. The guard is needed because one test resets sieve_.
    void Forget() {
        if (sieve_) sieve_->Forget();
        fuzzy_.Forget();
        batch_.Forget();
        verify_.Forget();
    }

    // Each fake takes over the entry of its id for as long as it lives and puts the old entry back
    // when destroyed.
    FakeEngine fuzzy_{3}, batch_{4}, verify_{5};
    // Reset to give id 2 back to the real drill-down client.
    std::optional<FakeEngine> sieve_;
};

TEST_F(EngineSelectTest, EnginesListsOnlyAvailableEnginesThatAnswerZero) {
    // This answer writes just the availability and the status, so being listed can depend on
    // nothing else, such as a property. The cast relies on the header standing at the front of the
    // info block.
    verify_.OnCode(KT_UFE_ENGINE_INFO, [](UFEngineRequest *request) {
        reinterpret_cast<UFEngineInfoRequest *>(request)->dwAvailable = 1;
        request->iStatus = 0;
    });
    batch_.Answer(KT_UFE_ENGINE_INFO, -1);  // fails, though it would be available
    batch_.Describe(1, KT_UF_PROPERTY_VERIFY);
    const UFGetEnginesRequest request = List();
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    ASSERT_EQ(request.dwCount, 2u);
    EXPECT_EQ(kt::capture::EngineListCount(Session()), 2u);
    EXPECT_EQ(Session()->pdwEngines[0], 3u);
    EXPECT_EQ(Session()->pdwEngines[1], 5u);

    // Each engine was polled once with the session's country, no name
    // buffer, and availability and status cleared.
    for (FakeEngine *fake : {&fuzzy_, &batch_, &verify_}) {
        ASSERT_EQ(fake->Codes(), std::vector<uint32_t>{KT_UFE_ENGINE_INFO});
        const ReceivedBlock &block = fake->Received()[0];
        // The numbers are byte offsets into the block: 0 size, 16 status, 32 country, 40
        // availability, 56 name buffer, 64 name size.
        EXPECT_EQ(BlockField<uint64_t>(block, 0), KT_UFE_INFO_SIZE);
        EXPECT_EQ(BlockField<int64_t>(block, 16), 0);
        // Both sides are pointers, so this compares addresses: the engine is given the session's
        // own country text, not a copy.
        EXPECT_EQ(BlockField<const char *>(block, 32), Session()->sCountryCode);
        EXPECT_EQ(BlockField<uint32_t>(block, 40), 0u);
        EXPECT_EQ(BlockField<char *>(block, 56), nullptr);
        EXPECT_EQ(BlockField<uint32_t>(block, 64), 0u);
    }
}

TEST_F(EngineSelectTest, RealDrillDownClientIsListedFirstAndShiftsTheIndexes) {
    // Destroying the fake brings the real client back on id 2. Ids are listed in ascending order
    // and 4 is not available, so the list becomes {2, 3, 5}.
    sieve_.reset();
    const UFGetEnginesRequest request = List();
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    ASSERT_EQ(request.dwCount, 3u);
    EXPECT_EQ(Session()->pdwEngines[0], 2u);
    EXPECT_EQ(Session()->pdwEngines[1], 3u);
    EXPECT_EQ(Session()->pdwEngines[2], 5u);

    const UFGetEngineRequest first = Describe(0);
    EXPECT_EQ(first.tHeader.iStatus, KT_OK);
    EXPECT_EQ(first.dwEngineId, 2u);
    EXPECT_EQ(first.dwProperty, KT_UF_PROPERTY_SIEVE);
    EXPECT_EQ(Describe(2).dwEngineId, 5u);
    // Three engines are listed, so 3 is the first index past the end.
    EXPECT_EQ(Describe(3).tHeader.iStatus, KT_ERR_UF_BAD_ENGINE_INDEX);

    // Index 1 is now the fuzzy search, not the verification.
    Forget();
    EXPECT_EQ(SetEngine(1).tHeader.iStatus, KT_OK);
    // The earlier polls were wiped by Forget, so the open request stands alone here.
    EXPECT_EQ(fuzzy_.Codes(), std::vector<uint32_t>{KT_UFE_OPEN_ENGINE});
    EXPECT_TRUE(verify_.Received().empty());
    EXPECT_EQ(Session()->dwCurrentEngineID, 3u);
    EXPECT_EQ(Session()->pvEngineInstance, fuzzy_.Instance());
    kt::capture::DestroySearchEngine(Session());
}

TEST_F(EngineSelectTest, EnginesForgetsTheOldListWhenFewerServe) {
    List();
    // Id 5 stops serving, so the second list is {3}. Had the new ids been appended to the old
    // ones, the count would be 3 and index 1 would still be accepted.
    verify_.Describe(0, KT_UF_PROPERTY_VERIFY);
    const UFGetEnginesRequest again = List();
    EXPECT_EQ(again.dwCount, 1u);
    EXPECT_EQ(kt::capture::EngineListCount(Session()), 1u);
    EXPECT_EQ(Describe(1).tHeader.iStatus, KT_ERR_UF_BAD_ENGINE_INDEX);
}

TEST_F(EngineSelectTest, EngineGivesPropertyIdAndName) {
    List();
    char name[32] = "";
    const UFGetEngineRequest request = Describe(1, name, sizeof name);
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    EXPECT_EQ(request.dwProperty, KT_UF_PROPERTY_VERIFY);
    EXPECT_EQ(request.dwEngineId, 5u);
    EXPECT_STREQ(name, "Vireon");
    // verify_ was polled twice, first by List without a buffer and then by Describe; back() picks
    // the second. The caller's buffer is passed straight through for the engine to write the name.
    const ReceivedBlock &block = verify_.Received().back();
    EXPECT_EQ(BlockField<char *>(block, 56), name);
    EXPECT_EQ(BlockField<uint32_t>(block, 64), sizeof name);
}

// An index the list does not hold is the caller's wrong index; a listed
// engine that no longer serves the data set is refused with the country.
TEST_F(EngineSelectTest, EngineRefusesABadIndexAndAnEngineNoLongerServing) {
    struct Case {
        const char *name;
        bool listFirst;
        uint32_t index;
        StatusCode status;
        const char *detail;
    };
    // The order matters, as the session is shared by all cases: the first one needs a session in
    // which nothing has been listed yet. In the second, index 2 equals the length of the list {3,
    // 5}.
    const Case cases[] = {{"before any Engines", false, 0, KT_ERR_UF_BAD_ENGINE_INDEX, "Engine index 0"},
                          {"past the list", true, 2, KT_ERR_UF_BAD_ENGINE_INDEX, "Engine index 2"},
                          {"no longer served", true, 0, KT_ERR_UF_COUNTRY_NOT_SERVED, "GBR"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.listFirst) List();
        fuzzy_.Describe(0, KT_UF_PROPERTY_FUZZY);  // listed earlier, not available now
        const UFGetEngineRequest request = Describe(c.index);
        EXPECT_EQ(request.tHeader.iStatus, c.status);
        EXPECT_EQ(request.dwEngineId, 0u);
        EXPECT_NE(SelectNewestError().find(c.detail), std::string::npos) << SelectNewestError();
        // Makes id 3 available again for the next pass. Without this the last case would list {5},
        // and index 0 would name an engine that still serves.
        fuzzy_.Describe(1, KT_UF_PROPERTY_FUZZY);
    }
}

TEST_F(EngineSelectTest, SetEngineFillsTheWholeOpenBlock) {
    // Only the addresses of these three matter: the casts let them pass as handles, and the
    // expectations compare the pointers found in the block.
    int connection = 0, ini = 0, engineIni = 0;
    char box1[] = "PO BOX", box2[] = "LOCKED BAG";
    char *boxes[] = {box1, box2};
    UFInstance *s = Session();
    s->hComms = reinterpret_cast<CommsConnection *>(&connection);
    s->dwStartupFlags = 0x18;
    s->ppsPOBoxes = boxes;
    s->dwPOBoxCount = 2;
    s->dwOpenValue = 1000;
    s->hSettingsIni = reinterpret_cast<HINI>(&ini);
    s->hEngineIni = reinterpret_cast<HINI>(&engineIni);
    s->sSettingsSection = "Capture";
    List();
    Forget();

    const UFSetEngineRequest request = SetEngine(1, 0xABCD);
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    ASSERT_EQ(verify_.Codes(), std::vector<uint32_t>{KT_UFE_OPEN_ENGINE});
    const ReceivedBlock &open = verify_.Received()[0];
    ASSERT_EQ(open.bytes.size(), KT_UFE_OPEN_SIZE);
    // The size C8 is 200, low byte first, which matches the last field checked below: offset 192
    // plus 8 bytes. Two 32-bit values of 10 follow.
    EXPECT_EQ(std::string(open.bytes.begin(), open.bytes.begin() + 16), HexBytes("C800000000000000 0A000000 0A000000"));
    EXPECT_EQ(BlockField<int64_t>(open, 16), 0);
    // The block carries the address of the session's instance slot, so the engine itself stores
    // its instance there; the last expectation of this test sees the result.
    EXPECT_EQ(BlockField<void **>(open, 32), &s->pvEngineInstance);
    EXPECT_EQ(BlockField<void *>(open, 40), &connection);
    EXPECT_EQ(BlockField<void *>(open, 48), nullptr);  // no country data in this session
    EXPECT_EQ(BlockField<uint64_t>(open, 56), 0x18u);
    EXPECT_EQ(BlockField<const char *>(open, 64), s->sCountryCode);
    // The static_cast fails to compile if the callback's signature changes; the reinterpret_cast
    // then gives the general pointer type in which the block holds it.
    EXPECT_EQ(BlockField<UFEngineHostFn>(open, 72),
              reinterpret_cast<UFEngineHostFn>(static_cast<UFCallUserCallbackFn>(kt::capture::CallUserCallback)));
    EXPECT_EQ(BlockField<UFEngineHostFn>(open, 80),
              reinterpret_cast<UFEngineHostFn>(static_cast<UFRelinquishCallbackFn>(kt::capture::RelinquishCallback)));
    EXPECT_EQ(BlockField<void *>(open, 88), s);
    EXPECT_EQ(BlockField<char **>(open, 96), boxes);
    EXPECT_EQ(BlockField<uint32_t>(open, 104), 2u);
    EXPECT_EQ(BlockField<uint64_t>(open, 112), 1000u);
    // Offsets 120, 128 and 136 come from the country data and stay zero without it; the next test
    // fills them.
    EXPECT_EQ(BlockField<uint32_t>(open, 120), 0u);
    EXPECT_EQ(BlockField<void *>(open, 128), nullptr);
    EXPECT_EQ(BlockField<uint32_t>(open, 136), 0u);
    EXPECT_EQ(BlockField<void *>(open, 144), &ini);
    EXPECT_EQ(BlockField<void *>(open, 152), &engineIni);
    EXPECT_EQ(BlockField<const char *>(open, 160), s->sSettingsSection);
    EXPECT_EQ(BlockField<void *>(open, 168), &s->tStepLevelHead);
    EXPECT_EQ(BlockField<uint64_t>(open, 176), 0xABCDu);
    EXPECT_EQ(BlockField<const char *>(open, 184), nullptr);
    EXPECT_EQ(BlockField<uint64_t>(open, 192), 5u);

    EXPECT_EQ(s->dwCurrentEngineID, 5u);
    EXPECT_EQ(s->pvEngineInstance, verify_.Instance());
}

TEST_F(EngineSelectTest, SetEngineHandsOverTheCountryDataSettings) {
    // Only the three values the engine is given matter here.
    auto country = std::make_unique<CountryData>();
    int32_t noShow[] = {1, 3};
    country->tPrompts.dwNoShowSV1Count = 2;
    country->tPrompts.piNoShowSV1Levels = noShow;
    country->bExpandableRanges = 1;
    Session()->hCDF = country.get();
    List();
    Forget();
    EXPECT_EQ(SetEngine(0).tHeader.iStatus, KT_OK);
    // List {3, 5} puts fuzzy_ at index 0, and Forget has removed its poll, so the open block is
    // the first one recorded.
    const ReceivedBlock &open = fuzzy_.Received().at(0);
    EXPECT_EQ(BlockField<void *>(open, 48), country.get());
    EXPECT_EQ(BlockField<uint32_t>(open, 120), 2u);
    EXPECT_EQ(BlockField<const int32_t *>(open, 128), noShow);
    EXPECT_EQ(BlockField<uint32_t>(open, 136), 1u);
    EXPECT_EQ(BlockField<uint64_t>(open, 192), 3u);
    kt::capture::DestroySearchEngine(Session());
    // The country data is freed when this test returns, so the session must let go of the pointer
    // before the fixture is torn down.
    Session()->hCDF = nullptr;
}

TEST_F(EngineSelectTest, SetEngineClosesThePreviousEngineFirst) {
    List();
    SetEngine(0);
    Forget();
    EXPECT_EQ(SetEngine(1).tHeader.iStatus, KT_OK);
    // The old engine gets nothing but the close, with its own instance, and the new one nothing
    // but the open. That the close comes first shows in SetEngineStatuses, where a failed close
    // prevents the open.
    EXPECT_EQ(fuzzy_.Codes(), std::vector<uint32_t>{KT_UFE_CLOSE_ENGINE});
    EXPECT_EQ(fuzzy_.Received()[0].instance, fuzzy_.Instance());
    EXPECT_EQ(verify_.Codes(), std::vector<uint32_t>{KT_UFE_OPEN_ENGINE});
}

TEST_F(EngineSelectTest, SetEngineOutsideTheListLeavesTheCurrentEngineOpen) {
    auto before = SetEngine(0);  // before any Engines
    EXPECT_EQ(before.tHeader.iStatus, KT_ERR_UF_BAD_ENGINE_INDEX);
    List();
    SetEngine(0);
    Forget();
    // Indexes 0 and 1 are valid, so 2 is the nearest wrong one. The largest 64-bit value shows
    // that the index is not cut to 32 bits: the log would then name 4294967295.
    for (uint64_t index : {uint64_t{2}, uint64_t{5}, ~uint64_t{0}}) {
        EXPECT_EQ(SetEngine(index).tHeader.iStatus, KT_ERR_UF_BAD_ENGINE_INDEX) << index;
    }
    EXPECT_NE(SelectNewestError().find("Engine index 18446744073709551615"), std::string::npos) << SelectNewestError();
    // The index is checked before the current engine is touched, so a wrong one does not even
    // cause a close.
    EXPECT_TRUE(fuzzy_.Received().empty() && verify_.Received().empty());
    EXPECT_EQ(Session()->pvEngineInstance, fuzzy_.Instance());
    EXPECT_EQ(Session()->dwCurrentEngineID, 3u);
}

TEST_F(EngineSelectTest, SetEngineStatuses) {
    struct Case {
        const char *name;
        bool country;
        int64_t closeAnswer, openAnswer;
        int64_t status;
        bool opened;
        uint64_t engineAfter;
    };
    // Each case switches from id 3 to id 5. A negative open status is passed on, yet the current
    // id is already 5; the same holds when closing fails with -7, though nothing is opened.
    // Without a data set the old engine is closed but the id remains 3.
    const Case cases[] = {
        {"positive open status is dropped", true, 0, 3, KT_OK, true, 5},
        {"negative open status is the answer", true, 0, -9, -9, true, 5},
        {"no data set", false, 0, 0, KT_ERR_UF_FUNCTION_FORWARDED, false, 3},
        {"closing fails", true, -7, 0, -7, false, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case without a data set empties the code, so every pass sets it again.
        std::strcpy(Session()->sCountryCode, "GBR");
        List();
        SetEngine(0);
        Forget();
        fuzzy_.Answer(KT_UFE_CLOSE_ENGINE, c.closeAnswer);
        verify_.Answer(KT_UFE_OPEN_ENGINE, c.openAnswer);
        // Cleared only now, so that the listing and the first switch above still run with a
        // country and just the second switch lacks one.
        if (!c.country) Session()->sCountryCode[0] = '\0';

        EXPECT_EQ(SetEngine(1).tHeader.iStatus, c.status);
        EXPECT_EQ(fuzzy_.Codes(), std::vector<uint32_t>{KT_UFE_CLOSE_ENGINE});  // closed in every case
        EXPECT_EQ(verify_.Codes().size(), c.opened ? 1u : 0u);
        EXPECT_EQ(Session()->dwCurrentEngineID, c.engineAfter);
        // Back to success before the clean-up and the next pass, which use the same engines and
        // would otherwise meet this case's failure.
        fuzzy_.Answer(KT_UFE_CLOSE_ENGINE, 0);
        verify_.Answer(KT_UFE_OPEN_ENGINE, 0);
        kt::capture::DestroySearchEngine(Session());
    }
}

using EngineSelectMemoryTest = PlainAllocatorTest<EngineSelectTest>;

TEST_F(EngineSelectMemoryTest, EnginesWithoutMemoryListsNothing) {
    gdwMaxMemBytes = 1;
    auto request = SelectRequest<UFGetEnginesRequest>(KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE, Session());
    // A leftover count would mislead the caller, so the field starts at 7 to prove that the
    // failure writes 0.
    request.dwCount = 7;
    EXPECT_EQ(UFGetEngines(Session(), &request), KT_ERR_NO_MEMORY);
    // The limit is lifted before the checks that follow, since they read the log and make another
    // request.
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(request.tHeader.iStatus, KT_ERR_NO_MEMORY);
    EXPECT_EQ(request.dwCount, 0u);
    EXPECT_EQ(kt::capture::EngineListCount(Session()), 0u);
    EXPECT_NE(SelectNewestError().find("Allocating engine array"), std::string::npos) << SelectNewestError();
    EXPECT_TRUE(fuzzy_.Received().empty());  // nothing polled
    EXPECT_EQ(SetEngine(0).tHeader.iStatus, KT_ERR_UF_BAD_ENGINE_INDEX);
}

}  // namespace
}  // namespace kt::test
