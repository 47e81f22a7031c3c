// A capture session's search through VODIZED under a tight memory limit: the
// GBR sample set searched with the verification engine, the session's and
// the engine's lists in kt::Vector. The heap limit is set a little above
// what the session holds and raised step by step: every search the limit
// stops answers -1001, or -2467 (the transport's status for a handler out
// of memory) when the engine's glue ran out, at the search or at the count
// that reads its reply; the next search with room finds the street again, so
// the session survives each failure; nothing leaks (the sanitizer checks at
// exit).
#include <gtest/gtest.h>

#include <cstdint>

#include "kt_capture.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "support/capture/capture_host_fixture.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"

namespace kt::test {
namespace {

constexpr const char *kHostMemoryFound = "10 DOWNING STREET, LONDON";

// The plain allocator with statistics, so that the heap limit meets every
// allocation of the session.
class SessionHostMemory : public CaptureHostTest {
protected:
    SessionHostMemory() { plain_.Set("MemAllocator", "Plain"); }

    // The search and its count under a limit of room bytes above what is
    // held: the first failing status, or KT_OK with *entries set.
    StatusCode SearchWithRoom(uint64_t room, uint64_t *entries) {
        const uint64_t limit = Usage().qwLimit;
        SetHeapLimit(Usage().qwHeapBytes + room);
        StatusCode status = Search(kHostMemoryFound);
        if (status == KT_OK) *entries = Count(&status);
        SetHeapLimit(limit);
        EndSearch();
        return status;
    }

private:
    MapSettings plain_;
};

TEST_F(SessionHostMemory, SearchStoppedByTheLimitAnswersNoMemoryAndTheSessionGoesOn) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    // A first search with room: what the engine keeps between searches
    // exists before the limit comes down.
    ASSERT_EQ(Search(kHostMemoryFound), KT_OK);
    ASSERT_EQ(Count(), 1u);
    ASSERT_EQ(EndSearch(), KT_OK);

    int refused = 0;
    bool found = false;
    for (uint64_t room = 0; room <= (8u << 20) && !found; room += 2048) {
        SCOPED_TRACE(room);
        uint64_t entries = 0;
        const StatusCode status = SearchWithRoom(room, &entries);
        if (status == KT_OK) {
            EXPECT_EQ(entries, 1u);
            found = true;
        } else {
            ++refused;
            // -1001 where the client runs out; the transport's status for a
            // handler out of memory where the engine's glue does.
            EXPECT_TRUE(status == KT_ERR_NO_MEMORY || status == KT_ERR_COMMS_HANDLER_MEMORY) << status;
            // The session survives: with room the street is found.
            ASSERT_EQ(Search(kHostMemoryFound), KT_OK);
            ASSERT_EQ(Count(), 1u);
            ASSERT_EQ(EndSearch(), KT_OK);
        }
    }
    EXPECT_TRUE(found) << "the search fits once the limit leaves room enough";
    EXPECT_GT(refused, 0) << "no room at all stops the search";
}

}  // namespace
}  // namespace kt::test
