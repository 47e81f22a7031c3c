// Builds the USA lines of a certified search from arbitrary address text
// and checks the block they make (input format and checks in
// support/fuzz/vrc_usa_lines_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/vrc_usa_lines_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveVrcUsaLines(kt::fuzz::StaticHost<kt::test::TokPreprocessFuzzHost>(), data, size)) __builtin_trap();
    return 0;
}
