// What a host is told through VODIZED on the GBR sample set when a call
// names nothing the session has: Address of no entry, StepOut at the top,
// Refine without a text, an engine index past the engine list, SetCountry
// without an identifier or with one that names no installed data set, a
// block smaller than its header, and Close of a session closed already.
// Each answers a status of its own and leaves the session as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_general.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

// One street of the set, and a text that finds nothing.
constexpr const char *kHostStatusFound = "10 DOWNING STREET, LONDON";
constexpr const char *kHostStatusNothing = "D";

class SessionHostStatus : public CaptureHostTest {
protected:
    // Address of the index (final); *record gets the record handed out.
    StatusCode Address(int64_t index, const AddressRecord **record) {
        UFAddressRequest request = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
        request.iIndex = index;
        request.ptAddress = reinterpret_cast<AddressRecord *>(this);  // must be overwritten
        request.dwFinal = 1;
        const StatusCode status = Call(request);
        *record = request.ptAddress;
        return status;
    }

    StatusCode StepOut() {
        UFRequest out = Block<UFRequest>(KT_UF_FN_STEP_OUT, sizeof(UFRequest));
        return Call(out);
    }

    StatusCode SetCountry(const char *identifier, uint64_t flags = 0) {
        UFSetCountryRequest country = Block<UFSetCountryRequest>(KT_UF_FN_SET_COUNTRY, KT_UF_SET_COUNTRY_SIZE, 7);
        country.qwFlags = flags;
        country.psIdentifier = identifier;
        return Call(country);
    }

    std::string CountryCode() {
        UFCountryRequest country = Block<UFCountryRequest>(KT_UF_FN_COUNTRY, KT_UF_COUNTRY_SIZE, 2);
        EXPECT_EQ(Call(country), KT_OK);
        return country.psCountryCode != nullptr ? country.psCountryCode : "";
    }

    // The search that finds the one street, counted.
    void SearchFound() {
        ASSERT_EQ(Search(kHostStatusFound), KT_OK);
        ASSERT_EQ(Count(), 1u);
    }
};

// An index that names no entry is the host's error (-4307), never status 0
// with no record; an entry that exists gives its record.
TEST_F(SessionHostStatus, AddressOfNoEntryIsABadIndex) {
    struct Case {
        const char *text;
        uint64_t entries;
        int64_t index;
        StatusCode status;
    } cases[] = {
        {kHostStatusFound, 1, 0, KT_OK},
        {kHostStatusFound, 1, -1, KT_ERR_UF_BAD_INDEX},  // at the top: nothing stepped into
        {kHostStatusFound, 1, 1, KT_ERR_UF_BAD_INDEX},
        {kHostStatusNothing, 0, 0, KT_ERR_UF_BAD_INDEX},
        {kHostStatusNothing, 0, -1, KT_ERR_UF_BAD_INDEX},
    };
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " index " + std::to_string(c.index));
        ASSERT_EQ(Search(c.text), KT_OK);
        ASSERT_EQ(Count(), c.entries);
        const AddressRecord *record = nullptr;
        EXPECT_EQ(Address(c.index, &record), c.status);
        if (c.status == KT_OK) {
            ASSERT_NE(record, nullptr);
            EXPECT_NE(record->ptData, nullptr);
        } else {
            EXPECT_EQ(record, nullptr);
        }
    }
}

// At the top there is nothing to step out of, with an engine that keeps
// step levels and with one that has none; the list stays the host's.
TEST_F(SessionHostStatus, StepOutAtTheTopHasNothingToStepOutOf) {
    struct Case {
        uint32_t engine;
        const char *text;
        uint64_t entries;
    } cases[] = {{KT_UF_ENGINE_VERIFY, kHostStatusFound, 1}, {KT_UF_ENGINE_SIEVE, "LONDON", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engine);
        ASSERT_NO_FATAL_FAILURE(UseEngine(c.engine));
        EXPECT_EQ(StepOut(), KT_ERR_UF_NOTHING_TO_STEP_OUT);  // before any search
        ASSERT_EQ(Search(c.engine == KT_UF_ENGINE_SIEVE ? "" : c.text), KT_OK);
        if (c.engine == KT_UF_ENGINE_SIEVE) {
            ASSERT_EQ(Refine(c.text), KT_OK);
        }
        ASSERT_EQ(Count(), c.entries);
        EXPECT_EQ(StepOut(), KT_ERR_UF_NOTHING_TO_STEP_OUT);
        EXPECT_EQ(Count(), c.entries);
        EXPECT_EQ(EndSearch(), KT_OK);
    }
}

// A refine without a text is refused, whichever engine holds the list; the
// empty text is a refine like any other.
TEST_F(SessionHostStatus, RefineWithoutATextIsRefused) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    ASSERT_NO_FATAL_FAILURE(SearchFound());
    EXPECT_EQ(Refine(nullptr), KT_ERR_UF_NO_TEXT);
    EXPECT_EQ(Count(), 1u);

    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
    ASSERT_EQ(Search(""), KT_OK);
    ASSERT_EQ(Refine("LONDON"), KT_OK);
    EXPECT_EQ(Refine(nullptr), KT_ERR_UF_NO_TEXT);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Item(0).text, "LONDON");
    EXPECT_EQ(Refine(""), KT_OK);
}

// An index past the engine list names no engine: -4322, and the engine in
// use stays open.
TEST_F(SessionHostStatus, EngineIndexPastTheListIsABadIndex) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    UFGetEngineRequest engine = Block<UFGetEngineRequest>(KT_UF_FN_ENGINE, KT_UF_ENGINE_SIZE);
    engine.dwIndex = 99;
    EXPECT_EQ(Call(engine), KT_ERR_UF_BAD_ENGINE_INDEX);
    UFSetEngineRequest set = Block<UFSetEngineRequest>(KT_UF_FN_SET_ENGINE, KT_UF_SET_ENGINE_SIZE);
    set.qwIndex = 99;
    EXPECT_EQ(Call(set), KT_ERR_UF_BAD_ENGINE_INDEX);
    ASSERT_NO_FATAL_FAILURE(SearchFound());
}

// No identifier, or one under which nothing is installed, is told as such
// (not as a missing file); the session keeps its data set and engine.
TEST_F(SessionHostStatus, SetCountryNamesAMissingOrUnknownDataSet) {
    struct Case {
        const char *identifier;
        uint64_t flags;
        StatusCode status;
    } cases[] = {
        {nullptr, 0, KT_ERR_UF_NO_TEXT},
        {"", 0, KT_ERR_UF_NO_TEXT},
        {"XYZ", 0, KT_ERR_UF_UNKNOWN_DATA_SET},
        {"XYZ", KT_UF_SET_COUNTRY_DESCRIBE, KT_ERR_UF_UNKNOWN_DATA_SET},
    };
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier != nullptr ? c.identifier : "(null)");
        EXPECT_EQ(SetCountry(c.identifier, c.flags), c.status);
        EXPECT_EQ(CountryCode(), "GBR");
        ASSERT_NO_FATAL_FAILURE(SearchFound());
    }
}

// A block too small for its header is answered by the return value alone:
// nothing is written to it and nothing is done, not even a Close.
TEST_F(SessionHostStatus, BlockSmallerThanItsHeaderIsRefusedUntouched) {
    constexpr int64_t kMark = 777;
    for (const uint32_t code : {KT_UF_FN_NOP, KT_UF_FN_CLOSE, KT_UF_FN_SEARCH}) {
        for (const uint64_t size : {uint64_t{0}, uint64_t{8}, uint64_t{KT_REQUEST_HEADER_SIZE - 1}}) {
            SCOPED_TRACE("code " + std::to_string(code) + " size " + std::to_string(size));
            UFSearchRequest request = Block<UFSearchRequest>(code, size);
            request.tHeader.iStatus = kMark;
            request.psText = kHostStatusFound;
            EXPECT_EQ(VODIZED(&request.tHeader), KT_ERR_UF_SHORT_BLOCK);
            EXPECT_EQ(request.tHeader.iStatus, kMark);
            EXPECT_EQ(request.tHeader.pvInstance, Block<UFRequest>(code, size).pvInstance);
        }
    }
    UFNopRequest nop = Block<UFNopRequest>(KT_UF_FN_NOP, KT_UF_NOP_SIZE);
    EXPECT_EQ(Call(nop), KT_OK);
}

// A second Close, with the block the first one cleared or with the session
// pointer the host kept, answers -4331: nothing is freed twice and the
// library stays counted for the sessions still open.
TEST_F(SessionHostStatus, SecondCloseOfASessionIsRefused) {
    const uint32_t libraries = gwLibCount;
    UFOpenRequest open = Block<UFOpenRequest>(KT_UF_FN_OPEN, KT_UF_OPEN_SIZE, 6);
    open.tHeader.pvInstance = nullptr;
    open.psServerAddress = "KTLOCAL:";
    ASSERT_EQ(Call(open), KT_OK);
    void *second = open.tHeader.pvInstance;
    ASSERT_NE(second, nullptr);

    UFRequest close = Block<UFRequest>(KT_UF_FN_CLOSE, sizeof(UFRequest));
    close.pvInstance = second;
    ASSERT_EQ(Call(close), KT_OK);
    EXPECT_EQ(close.pvInstance, nullptr);
    EXPECT_EQ(gwLibCount, libraries);

    EXPECT_EQ(Call(close), KT_ERR_UF_NOT_OPEN);  // the same block again
    UFRequest kept = Block<UFRequest>(KT_UF_FN_CLOSE, sizeof(UFRequest));
    kept.pvInstance = second;  // the pointer the host kept
    EXPECT_EQ(Call(kept), KT_ERR_UF_NOT_OPEN);
    EXPECT_EQ(gwLibCount, libraries);

    // The fixture's session is untouched.
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    ASSERT_NO_FATAL_FAILURE(SearchFound());
}

}  // namespace
}  // namespace kt::test
