// Reads arbitrary search replies of the verification engine into a client
// instance and checks what is kept (input format and checks in
// support/fuzz/vrc_reply_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrc_reply_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The instance is allocated through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveVrcReply(data, size)) __builtin_trap();
    return 0;
}
