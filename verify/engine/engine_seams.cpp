// The steps that later work builds: each does the least that keeps the
// glue consistent (see engine_seams.h), or runs a test's stand-in.
#include "verify/engine/engine_seams.h"

#include <atomic>

namespace kt::engine {
namespace {

std::atomic<StatusCode (*)(EngineInstance *, const uint8_t *, uint64_t)> gSeamReadInitialise{nullptr};
std::atomic<StatusCode (*)(EngineInstance *)> gSeamSearch{nullptr};
std::atomic<CountryCheckHook> gSeamAusChecks{nullptr};
std::atomic<UsaCheckHook> gSeamUsaChecks{nullptr};
std::atomic<CountryCheckHook> gSeamFrxChecks{nullptr};
std::atomic<CountryCheckHook> gSeamDeuChecks{nullptr};

}  // namespace

void SetEngineSeamHooks(const EngineSeamHooks *hooks) {
    gSeamReadInitialise = hooks != nullptr ? hooks->readInitialise : nullptr;
    gSeamSearch = hooks != nullptr ? hooks->search : nullptr;
}

ReadInitialiseHook InitialiseSeamHook() { return gSeamReadInitialise.load(); }

SearchHook SearchSeamHook() { return gSeamSearch.load(); }

void SetCountryCheckHooks(const CountryCheckHooks *hooks) {
    gSeamAusChecks = hooks != nullptr ? hooks->aus : nullptr;
    gSeamUsaChecks = hooks != nullptr ? hooks->usa : nullptr;
    gSeamFrxChecks = hooks != nullptr ? hooks->frx : nullptr;
    gSeamDeuChecks = hooks != nullptr ? hooks->deu : nullptr;
}

CountryCheckHooks CountryCheckSeamHooks() {
    return CountryCheckHooks{gSeamAusChecks.load(), gSeamUsaChecks.load(), gSeamFrxChecks.load(),
                             gSeamDeuChecks.load()};
}

StatusCode MatchZipCodesToDTS(EngineInstance *, const char *, const char *, uint64_t *, uint32_t, uint32_t *count) {
    if (count != nullptr) *count = 0;
    return KT_OK;
}

}  // namespace kt::engine
