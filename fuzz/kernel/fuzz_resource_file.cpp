// Reads arbitrary bytes as a language resource file held in memory: the
// header, the module chain and every lookup by number and by code.
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/fuzz/resource_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!kt::test::ExerciseResourceImage(std::span<const uint8_t>(data, size))) __builtin_trap();
    return 0;
}
