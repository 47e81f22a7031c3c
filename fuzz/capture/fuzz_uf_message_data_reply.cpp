// Reads arbitrary bytes as a data reply (2051/2054), list or one-object
// form. What the reader accepts holds what its head says: a record for the
// one-object form with at most 19 positions, and in the list form a record
// for every entry when the data flag is set, none otherwise. Damaged input
// gives a status and leaves nothing behind (the reply body frees all).
#include <cstddef>
#include <cstdint>

#include "capture/uf_messages.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Records are allocated through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::capture::UfDataReplyBody body;
    const StatusCode status = kt::capture::DecodeUfDataReply(data, size, &body);
    if (status != KT_OK) return 0;
    if (body.singleObject) {
        kt::fuzz::Check(body.single != nullptr && body.entries.empty());
        kt::fuzz::Check(body.positions.size() <= kt::capture::kUfSinglePositionsMax);
        return 0;
    }
    kt::fuzz::Check(body.single == nullptr);
    if (body.head.dataFlag == 0 || body.head.entries == 0) {
        kt::fuzz::Check(body.entries.empty());
        return 0;
    }
    kt::fuzz::Check(body.head.total != 0 && body.entries.size() == body.head.entries);
    for (const kt::capture::UfReplyEntry &entry : body.entries) kt::fuzz::Check(entry.lld != nullptr);
    return 0;
}
