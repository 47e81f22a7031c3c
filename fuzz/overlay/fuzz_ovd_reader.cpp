// Reads arbitrary bytes as an Overlay data file: header, code area, code
// tables, the record lookups of a few data positions and their evaluation,
// through the reader's entry with the plugin the set code chooses or
// through its seam with a checking plugin (support/fuzz/ovd_reader_fuzz_driver.h
// describes the input). Any input must give statuses: no read outside what
// was loaded, no crash, nothing left allocated, no file left behind.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "support/fuzz/ovd_reader_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The reader allocates through the kernel's allocator and opens its
    // files through the kernel.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::fuzz::Check(kt::test::DriveOvdReader(data, size));
    return 0;
}
