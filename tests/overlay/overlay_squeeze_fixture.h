// Test support for the overlay plugins' memory tests: a library in plain
// memory under a memory limit, and a call made with less and less memory
// left over (a filler block taking the rest) until it succeeds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/memory_fixture.h"

namespace kt::test {

// A test whose library runs in plain memory under a limit of kLimit bytes.
class OverlaySqueezeTest : public LimitedMemoryTest<4000000> {};

// For room = 0, step, 2 * step, ... below most: a filler block takes all
// of the limit but about room bytes, call() runs, check(status, blocks)
// judges its outcome while the filler is still held (blocks: the kernel's
// live blocks before the filler), and the filler is freed. Stops after the
// first call that answers 0; expects a failing call on the way. A room
// for which no filler can be had (the allocator's own overhead makes the
// first few sizes too large) is passed over.
template <typename Call, typename Check>
void OverlaySqueeze(uint64_t limit, uint64_t most, uint64_t step, Call &&call, Check &&check) {
    bool failed = false;
    bool succeeded = false;
    for (uint64_t room = 0; room < most && !succeeded; room += step) {
        SCOPED_TRACE(room);
        const uint64_t blocks = Usage().qwDataCount;
        const uint64_t left = limit - Usage().qwHeapBytes;
        void *filler = _AllocFixed(0, (left > room ? left - room : 0) & ~uint64_t{7});
        if (filler == nullptr) continue;
        const StatusCode status = call();
        (status == KT_OK ? succeeded : failed) = true;
        check(status, blocks);
        KTFreeFixed(filler);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(succeeded);
}

}  // namespace kt::test
