// The engine's search under a tight memory limit, as a host calls it: a
// batch verification session (KTUFVireonAPI, engine 4) on the small AUS set
// served in process, the engine's lists in kt::Vector. The heap limit is set
// a little above what the session holds and raised step by step: every
// search the limit stops answers -1001, or -2467 (the transport's status for
// a handler out of memory) when the engine's glue ran out, and the next
// search with room finds the address again; nothing leaks (the sanitizer
// checks at exit).
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kt_engine_protocol.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "support/datasets/engine_aus_set.h"
#include "support/datasets/sieve_dataset.h"
#include "support/datasets/vrc_item_models.h"
#include "support/engine/engine_road_host.h"
#include "support/engine/engine_road_session.h"
#include "support/engine/vrc_request_block.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::SetHeapLimit;
using kt::test::Usage;
using kt::test::VrcBlock;

constexpr const char *kMemorySearchInput = "7 BARKLY STREET, ST KILDA, 3182";

// The plain allocator with statistics, so that the heap limit meets every
// allocation of the search.
class EngineSearchMemory : public kt::test::EngineRoadHostTest {
protected:
    EngineSearchMemory() { plain_.Set("MemAllocator", "Plain"); }

    void SetUp() override {
        EngineRoadHostTest::SetUp();
        if (HasFatalFailure()) return;
        kt::test::SieveDataSet set(DataDir(), "aus");
        ASSERT_EQ(kt::test::WriteEngineAusSet(set).status, KT_OK);
        ASSERT_NO_FATAL_FAILURE(StartCountryHost("AUS", "aus"));
        ASSERT_EQ(road_.Open(connection_, "AUS",
                             kt::test::VrcItemCountryText(
                                 "AUS", kt::test::VrcItemModelKeys("AUS") + kt::test::EngineRoadStageKeys("DEF:NF", "S11A")),
                             "[Session]\n", "[Road]\nAddressLineCount=2\nAddressLine1=P11,S11\nAddressLine2=L11\n"),
                  KT_OK);
    }

    // One search under a limit of room bytes above what is held, and its
    // count: the search's status, or the count's when the search succeeded.
    StatusCode SearchWithRoom(uint64_t room, uint64_t *matches) {
        const uint64_t limit = Usage().qwLimit;
        SetHeapLimit(Usage().qwHeapBytes + room);
        auto search = VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, road_.Session());
        search.psText = kMemorySearchInput;
        search.qwMaxMatches = 100;
        search.ptLayout = road_.Layout();
        StatusCode status = KTUFVireonAPI(&search.tHeader);
        if (status == KT_OK) {
            auto count = VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, road_.Session());
            status = KTUFVireonAPI(&count.tHeader);
            *matches = count.qwCount;
        }
        SetHeapLimit(limit);
        auto end = VrcBlock<UFEngineRequest>(KT_UFE_END_SEARCH, road_.Session());
        KTUFVireonAPI(&end);
        return status;
    }

private:
    kt::test::MapSettings plain_;
};

TEST_P(EngineSearchMemory, SearchStoppedByTheLimitAnswersNoMemoryAndTheSessionGoesOn) {
    // A first search with room: what the engine keeps between searches
    // exists before the limit comes down.
    ASSERT_EQ(Search(kMemorySearchInput).count, 1u);

    int refused = 0;
    bool found = false;
    for (uint64_t room = 0; room <= (8u << 20) && !found; room += 2048) {
        SCOPED_TRACE(room);
        uint64_t matches = 0;
        const StatusCode status = SearchWithRoom(room, &matches);
        if (status == KT_OK) {
            EXPECT_EQ(matches, 1u);
            found = true;
        } else {
            ++refused;
            // -1001 where the client runs out; the transport's status for a
            // handler out of memory where the engine's glue does.
            EXPECT_TRUE(status == KT_ERR_NO_MEMORY || status == KT_ERR_COMMS_HANDLER_MEMORY) << status;
            // The session survives: with room the address is found.
            ASSERT_EQ(Search(kMemorySearchInput).count, 1u);
        }
    }
    EXPECT_TRUE(found) << "the search fits once the limit leaves room enough";
    EXPECT_GT(refused, 0) << "no room at all stops the search";
}

INSTANTIATE_TEST_SUITE_P(InProcess, EngineSearchMemory, ::testing::Values(kt::test::EngineTransport::kInline),
                         kt::test::EngineTransportName);

}  // namespace
