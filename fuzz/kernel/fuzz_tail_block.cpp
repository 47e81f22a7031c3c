// Reads arbitrary bytes as a data file's tail ini block: the trailer
// search, the block header and text, and the data-set check. A damaged
// input gives a status; nothing is read outside it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "kt_general.h"
#include "support/fuzz/ini_fuzz_drivers.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The readers allocate through the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveTailBlock(data, size)) __builtin_trap();
    return 0;
}
