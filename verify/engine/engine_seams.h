// The engine's steps that stand behind their own functions so that tests
// can replace them: the initialise decoder, the USA ZIP look-up (built in
// rules/rules_usa_zip.cpp) and the name settings. Tests may stand in for
// the initialise decoder and the search through SetEngineSeamHooks, and
// for the country checks of the candidate scoring through
// SetCountryCheckHooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/stages/engine_search_driver.h"
#include "verify/engine/glue/engine_search_read.h"
#include "verify/engine/reply/engine_suppression.h"

namespace kt::engine {

// Decodes the initialise request's body into the instance's settings
// (engine_init_read.cpp): -2475 for a malformed body, -1000 for a count
// beyond what the engine holds, else the first failing section's status.
// A test's stand-in, when set, runs instead.
StatusCode ReadInitialiseBuffer(EngineInstance *instance, const uint8_t *body, uint64_t length);
// The data positions of the path from the root of the data to the entry of
// the ZIP code (or of the plus-four below it when one matches), at most
// capacity of them, into positions; *count 0 when nothing matches. The ZIP
// is searched in the drill-down index (at most 50 results, 256 positions
// kept); the first kept position with the plus-four below it wins, else
// the only one kept. A failing index or store call's status.
StatusCode MatchZipCodesToDTS(EngineInstance *instance, const char *zip, const char *plusFour, uint64_t *positions,
                              uint32_t capacity, uint32_t *count);

// The name element codes of the instance, made when it is initialised.
StatusCode CreateNameSettings(EngineInstance *instance);

// Stand-ins for tests; a null member keeps the built step.
struct EngineSeamHooks {
    StatusCode (*readInitialise)(EngineInstance *instance, const uint8_t *body, uint64_t length);
    StatusCode (*search)(EngineInstance *instance);
};
// Installs the hooks (copied); nullptr removes them.
void SetEngineSeamHooks(const EngineSeamHooks *hooks);
// The test's stand-in for the initialise decoder, or none.
using ReadInitialiseHook = StatusCode (*)(EngineInstance *instance, const uint8_t *body, uint64_t length);
ReadInitialiseHook InitialiseSeamHook();
// The test's stand-in for the search (VireonSearch runs it instead), or none.
using SearchHook = StatusCode (*)(EngineInstance *instance);
SearchHook SearchSeamHook();

// Stand-ins for tests of the candidate scoring's country checks (each with
// the signature of its country rule in engine_country_hooks.h); a null
// member keeps the country rule. Without any set the scoring calls the
// country rules themselves.
using CountryCheckHook = StatusCode (*)(EngineInstance *instance, LLD *lld, MatchRecord *record,
                                        uint8_t *standardBlock, MapEntry *map, uint32_t *mapCount);
using UsaCheckHook = StatusCode (*)(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                                    MapEntry *map, uint32_t *mapCount, uint64_t dataPosition);
struct CountryCheckHooks {
    CountryCheckHook aus;
    UsaCheckHook usa;
    CountryCheckHook frx;
    CountryCheckHook deu;
};
// Installs the stand-ins (copied); nullptr removes them.
void SetCountryCheckHooks(const CountryCheckHooks *hooks);
// The installed stand-ins (null members where none).
CountryCheckHooks CountryCheckSeamHooks();

}  // namespace kt::engine
