// Reads arbitrary bytes as an ini text: lookups, enumeration, templates
// and edits. A damaged input gives a status; nothing is read outside it.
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
    if (!kt::test::DriveIniText(data, size)) __builtin_trap();
    return 0;
}
