// Runs the Australian Overlay plugins on arbitrary code table blocks and
// records (support/fuzz/ovd_aus_fuzz_driver.h describes the input and the
// invariants): any input must give statuses, no read outside the block or
// the record, no crash, nothing left allocated.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "support/fuzz/ovd_aus_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::fuzz::Check(kt::test::DriveAusPlugins(data, size));
    return 0;
}
