// Runs the grid-reference Overlay plugin on arbitrary data blocks and
// records (support/fuzz/ovd_grd_fuzz_driver.h describes the input and the
// invariants): any input must give statuses, no read outside the block or
// the record bits, no crash, nothing left allocated.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "support/fuzz/ovd_grd_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::fuzz::Check(kt::test::DriveGrdPlugin(data, size));
    return 0;
}
