// Runs the names Overlay plugin on arbitrary names blocks, person lists and
// string areas (support/fuzz/ovd_names_fuzz_driver.h describes the input and the
// invariants): any input must give statuses, no read outside the file's
// bytes or the record, no crash, nothing left allocated.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "support/fuzz/ovd_names_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::fuzz::Check(kt::test::DriveNamesPlugin(data, size));
    return 0;
}
