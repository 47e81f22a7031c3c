// Runs the tokeniser's full and light parses and token splits over an
// address text and an input line specification drawn from the input
// (input format in support/fuzz/tok_full_parse_fuzz_driver.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_library.h"
#include "support/fuzz/tok_full_parse_fuzz_driver.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::DriveTokFullParse(data, size)) __builtin_trap();
    return 0;
}
