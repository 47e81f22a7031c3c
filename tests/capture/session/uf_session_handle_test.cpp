// Session handles as a host keeps them, through VODIZED on the GBR sample
// set: a handle kept past Close answers -4331 to every operation, Close
// included, and never reaches the session opened after it (which the
// allocator likes to place where the closed one was); that session keeps
// working through its own handle.
#include <gtest/gtest.h>

#include <string>

#include "kt_capture_sort.h"
#include "kt_moniker.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

class SessionHandle : public CaptureHostTest {
protected:
    // A session opened on "KTLOCAL:" with GBR chosen; its handle.
    void *OpenOne() {
        UFOpenRequest open{};
        open.tHeader.qwSize = KT_UF_OPEN_SIZE;
        open.tHeader.dwVersion = 6;
        open.tHeader.dwFunction = KT_UF_FN_OPEN;
        open.psServerAddress = "KTLOCAL:";
        open.qwOpenValue = 1000;
        EXPECT_EQ(VODIZED(&open.tHeader), KT_OK);
        void *handle = open.tHeader.pvInstance;
        EXPECT_NE(handle, nullptr);
        char name[64] = "";
        UFSetCountryRequest country = On<UFSetCountryRequest>(handle, KT_UF_FN_SET_COUNTRY, KT_UF_SET_COUNTRY_SIZE, 7);
        country.psIdentifier = "GBR";
        country.psName = name;
        country.dwNameSize = sizeof name;
        EXPECT_EQ(Call(country), KT_OK);
        return handle;
    }

    template <typename T>
    static T On(void *handle, uint32_t code, uint64_t size, uint32_t version = 1) {
        T request{};
        auto *header = reinterpret_cast<UFRequest *>(&request);
        header->qwSize = size;
        header->dwVersion = version;
        header->dwFunction = code;
        header->pvInstance = handle;
        return request;
    }

    // Chooses the verification engine through the handle: Engines, then
    // Engine for each until its id is the verification engine's, then
    // SetEngine; the block always gives the handle back as it was.
    static void SetVerifyEngine(void *handle) {
        UFGetEnginesRequest engines = On<UFGetEnginesRequest>(handle, KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE);
        ASSERT_EQ(Call(engines), KT_OK);
        EXPECT_EQ(engines.tHeader.pvInstance, handle);
        bool chosen = false;
        for (uint32_t n = 0; n < engines.dwCount && !chosen; ++n) {
            UFGetEngineRequest engine = On<UFGetEngineRequest>(handle, KT_UF_FN_ENGINE, KT_UF_ENGINE_SIZE);
            engine.dwIndex = n;
            ASSERT_EQ(Call(engine), KT_OK);
            if (engine.dwEngineId != KT_UF_ENGINE_VERIFY) continue;
            UFSetEngineRequest set = On<UFSetEngineRequest>(handle, KT_UF_FN_SET_ENGINE, KT_UF_SET_ENGINE_SIZE);
            set.qwIndex = n;
            ASSERT_EQ(Call(set), KT_OK);
            chosen = true;
        }
        EXPECT_TRUE(chosen) << "no verification engine listed";
    }

    static StatusCode CloseOne(void *handle) {
        UFRequest close = On<UFRequest>(handle, KT_UF_FN_CLOSE, sizeof(UFRequest));
        return Call(close);
    }

    // Search and Count through the handle: the entries Count gives, or the
    // first failing status as a negative number.
    static int64_t SearchAndCount(void *handle, const char *text) {
        UFSearchRequest search = On<UFSearchRequest>(handle, KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.psText = text;
        if (const StatusCode status = Call(search); status != KT_OK) return status;
        UFCountRequest count = On<UFCountRequest>(handle, KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        if (const StatusCode status = Call(count); status != KT_OK) return status;
        return static_cast<int64_t>(count.qwResultCount);
    }
};

TEST_F(SessionHandle, ClosedHandleNeverReachesTheNextSession) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    void *first = OpenOne();
    ASSERT_EQ(CloseOne(first), KT_OK);
    void *second = OpenOne();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);

    // Every operation through the closed handle is refused, the handle's
    // block left as the host gave it.
    const struct {
        const char *name;
        uint32_t code;
        uint64_t size;
    } refused[] = {
        {"Count", KT_UF_FN_COUNT, KT_UF_COUNT_SIZE},      {"EndSearch", KT_UF_FN_END_SEARCH, sizeof(UFRequest)},
        {"Engines", KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE}, {"Close", KT_UF_FN_CLOSE, sizeof(UFRequest)},
        {"Close again", KT_UF_FN_CLOSE, sizeof(UFRequest)},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        UFCountRequest block = On<UFCountRequest>(first, r.code, r.size, 6);
        EXPECT_EQ(Call(block), KT_ERR_UF_NOT_OPEN);
        EXPECT_EQ(block.tHeader.pvInstance, first);
    }
    EXPECT_EQ(SearchAndCount(first, "10 DOWNING STREET, LONDON"), KT_ERR_UF_NOT_OPEN);

    // The session opened after it is untouched and works through its own
    // handle; the block gives the handle back as it was.
    ASSERT_NO_FATAL_FAILURE(SetVerifyEngine(second));
    EXPECT_EQ(SearchAndCount(second, "10 DOWNING STREET, LONDON"), 1);
    // The fixture's own session is another one again and still works.
    ASSERT_EQ(Search("5 DALSTON LANE, LONDON"), KT_OK);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(CloseOne(second), KT_OK);
    EXPECT_EQ(CloseOne(second), KT_ERR_UF_NOT_OPEN);
}

TEST_F(SessionHandle, ExportedSessionFunctionsTakeTheHostsHandle) {
    // The moniker and sort functions that take a session take the handle
    // Open gave: a live one reaches its session, a closed one answers -4331
    // (a compare falls back to its own scratch) and reads nothing freed.
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    void *handle = OpenOne();
    ASSERT_NO_FATAL_FAILURE(SetVerifyEngine(handle));
    ASSERT_EQ(SearchAndCount(handle, "10 DOWNING STREET, LONDON"), 1);
    auto *session = static_cast<UFInstance *>(handle);
    char moniker[512] = "";
    uint64_t length = sizeof moniker;
    EXPECT_EQ(MonikerFromAddress(moniker, &length, session, 0), KT_OK);
    EXPECT_EQ(CompareTags(session, nullptr, "DOWNING", "DOWNING", 0), 0);
    EXPECT_EQ(SortAddresses(session, nullptr, nullptr, 0, 0), KT_OK);

    ASSERT_EQ(CloseOne(handle), KT_OK);
    length = sizeof moniker;
    EXPECT_EQ(MonikerFromAddress(moniker, &length, session, 0), KT_ERR_UF_NOT_OPEN);
    UFSearchRequest restore = On<UFSearchRequest>(handle, KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
    restore.psText = moniker;
    EXPECT_EQ(MonikerToAddress(session, &restore.tHeader), KT_ERR_UF_NOT_OPEN);
    Picklist empty{};
    EXPECT_EQ(SortAddresses(session, &empty, nullptr, 0, 0), KT_ERR_UF_NOT_OPEN);
    EXPECT_EQ(SortAddresses(session, nullptr, nullptr, 0, 0), KT_ERR_UF_NOT_OPEN);
    // A comparison, never a status: the texts still compare.
    EXPECT_EQ(CompareTags(session, nullptr, "DOWNING", "DOWNING", 0), 0);
    EXPECT_LT(CompareTags(session, nullptr, "DALSTON", "DOWNING", 0), 0);
}

}  // namespace
}  // namespace kt::test
