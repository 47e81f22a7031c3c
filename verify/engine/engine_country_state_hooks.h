// The engine's two calls into the state the country rules keep for an
// instance (EngineInstance::countryRules): clearing its per-search words
// and freeing it. Defined under verify/engine/rules/; the engine knows the
// state only by these calls.
#pragma once

namespace kt::engine {

struct EngineInstance;

// Clears the per-search words of the rules' state (as ResetSearchState
// clears the engine's), before a search request is read; the storage the
// rules keep between searches stays. Nothing for a null instance or a
// state never made.
void ResetCountryRuleSearch(EngineInstance *instance);

// Frees every part of the rules' state and leaves its pointers null, as the
// instance's contents are released. Nothing for a null instance.
void ReleaseCountryRuleStates(EngineInstance *instance);

}  // namespace kt::engine
