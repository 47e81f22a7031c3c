// The test stand-ins of the engine's replaceable steps (see engine_seams.h).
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
    // Each pointer is atomic by itself, but the set is not exchanged as one.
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
    // The order must follow the members of CountryCheckHooks: aus, frx and deu share one type, so
    // swapping them would still compile.
    return CountryCheckHooks{gSeamAusChecks.load(), gSeamUsaChecks.load(), gSeamFrxChecks.load(),
                             gSeamDeuChecks.load()};
}

}  // namespace kt::engine
