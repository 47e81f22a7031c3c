// Runs the search request reader over arbitrary bodies on one initialised
// GBR instance, as a connection serves search after search: a body either
// reads into tokens the arrays hold, or is refused with a status; after
// each body the per-search state is given back as the next search does.
// The instance is released at exit, so that every allocation is accounted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_library.h"
#include "kt_list.h"
#include "support/engine/engine_search_session.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/glue/engine_search_read.h"

namespace fuzz_engine_search {

kt::engine::EngineInstance *gFuzzSearchInstance = nullptr;

void FuzzSearchRelease() {
    kt::engine::ReleaseEngineInstance(gFuzzSearchInstance);
    delete gFuzzSearchInstance;
    gFuzzSearchInstance = nullptr;
}

bool FuzzSearchTerminated(const char *text) { return std::memchr(text, '\0', kt::engine::kEngineTextSize) != nullptr; }

void FuzzSearchCheckTokens(const kt::engine::EngineTokenArray &array) {
    if (array.count > array.capacity) __builtin_trap();
    for (uint32_t i = 0; i < array.count; ++i) {
        const kt::engine::EngineToken &token = array.records[i];
        if (!FuzzSearchTerminated(token.text) || !FuzzSearchTerminated(token.searchText)) __builtin_trap();
        if (token.batchCount > kt::engine::kEngineTokenItems || token.userCount > kt::engine::kEngineTokenItems)
            __builtin_trap();
        if (token.subItemCount > token.subItemCapacity) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    gFuzzSearchInstance = new kt::engine::EngineInstance();
    if (kt::test::EngineSearchSessionInitialise(gFuzzSearchInstance) != KT_OK) std::abort();
    std::atexit(FuzzSearchRelease);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::engine::EngineInstance *instance = gFuzzSearchInstance;
    const StatusCode status = kt::engine::ReadSearchBuffer(instance, data, size);
    if (status > 0) __builtin_trap();
    if (status == KT_OK) {
        FuzzSearchCheckTokens(instance->input.address);
        FuzzSearchCheckTokens(instance->input.names);
        if (instance->input.extraCount > instance->input.extraCapacity) __builtin_trap();
    }
    // What the search leaves per search: its number classes and work lists.
    if (instance->equiv.reuse != nullptr) kt::engine::RecycleEquivalences(instance->equiv.reuse);
    KTListReset(instance->compare.inputWords);
    KTListReset(instance->compare.inputDuplicates);
    return 0;
}

}  // namespace fuzz_engine_search
