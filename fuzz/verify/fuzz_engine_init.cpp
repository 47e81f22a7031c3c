// Runs the initialise reader over arbitrary bodies on an instance without
// data sources, then releases the instance: a body either reads, or is
// refused with a status, and the release frees whatever the read made.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_library.h"
#include "kt_status_comms.h"
#include "kt_status_engine.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_seams.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto instance = std::make_unique<kt::engine::EngineInstance>();
    const StatusCode status = kt::engine::ReadInitialiseBuffer(instance.get(), data, size);
    if (status > 0) __builtin_trap();
    const kt::engine::EngineSettings &settings = instance->settings;
    if (settings.stages.count > kt::engine::kMaxStages) __builtin_trap();
    if (status == KT_ERR_COMMS_BAD_VALUE) {
        // A malformed body takes nothing into the instance (a value refused
        // by a later section may come after the first sections were taken).
        if (settings.countryCode[0] != '\0' || settings.suppressionSets != nullptr) __builtin_trap();
    }
    kt::engine::ReleaseEngineInstance(instance.get());
    return 0;
}
