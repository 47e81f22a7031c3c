// The steps that later work builds: each does the least that keeps the
// glue consistent (see engine_seams.h), or runs a test's stand-in.
#include "verify/engine/engine_seams.h"

#include <atomic>

namespace kt::engine {
namespace {

std::atomic<StatusCode (*)(EngineInstance *, const uint8_t *, uint64_t)> gSeamReadInitialise{nullptr};
std::atomic<StatusCode (*)(EngineInstance *)> gSeamSearch{nullptr};

void SeamEmptyText(char *text, size_t size) {
    if (text != nullptr && size > 0) text[0] = '\0';
}

}  // namespace

void SetEngineSeamHooks(const EngineSeamHooks *hooks) {
    gSeamReadInitialise = hooks != nullptr ? hooks->readInitialise : nullptr;
    gSeamSearch = hooks != nullptr ? hooks->search : nullptr;
}

ReadInitialiseHook InitialiseSeamHook() { return gSeamReadInitialise.load(); }

StatusCode ReadSearchBuffer(EngineInstance *, const uint8_t *, uint64_t) { return KT_OK; }

StatusCode ReadZipMatchToDTSBuffer(EngineInstance *, const uint8_t *, uint64_t, char *zip, size_t zipSize,
                                   char *plusFour, size_t plusFourSize) {
    SeamEmptyText(zip, zipSize);
    SeamEmptyText(plusFour, plusFourSize);
    return KT_OK;
}

StatusCode USAZipCodeLookup(EngineInstance *, const char *, const char *) { return KT_OK; }

StatusCode VireonSearch(EngineInstance *instance) {
    if (auto hook = gSeamSearch.load()) return hook(instance);
    return KT_OK;
}

StatusCode OpenSieveAPI(EngineInstance *, void *) { return KT_OK; }
void CloseSieveAPI(EngineInstance *instance) { instance->sources.sieve = nullptr; }
StatusCode OpenMorvane(EngineInstance *, void *) { return KT_OK; }
void CloseMorvaneAPI(EngineInstance *instance, uint32_t which) {
    if (which < 2) instance->sources.dictionary[which] = nullptr;
}
StatusCode OpenSuppressionOverlay(EngineInstance *, void *) { return KT_OK; }
void CloseSuppressionOverlay(EngineInstance *instance) { instance->sources.overlay = nullptr; }

StatusCode CreateNameSettings(EngineInstance *) { return KT_OK; }
StatusCode SetScoringThreshold(EngineInstance *, uint32_t) { return KT_OK; }

}  // namespace kt::engine
