// One verification search: VireonSearch chooses the strategy (the USPS
// component for a certified USA instance, the postcode update search, a
// country strategy or the stage loop over the stage scripts), falls back
// to partial matches, post-processes the best match and writes the reply
// into the ReturnBlock. Also the functions the stages share for their
// street candidates (step matches): which may be scanned, processing them,
// the street-ambiguity check of certified searches and the test that ends
// a stage's search early.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// The search map of one search: the instance's maximum map size entries,
// zeroed, owned by the kernel allocator.
struct SearchMap {
    MapEntry *entries;
    uint32_t count;
};

// Runs one search on the request just read. Success also for a search that
// was terminated or ran out of time (the reply then holds an empty best
// match). Any failure is returned (the glue answers the client with it);
// the per-search state is cleaned up in every case.
StatusCode VireonSearch(EngineInstance *instance);

// The per-search set-up: allocates the search map (-1001 "VOV: Search
// mapping allocation") and empties the per-search state. On failure the
// map may already be allocated: FinishSearch frees it.
StatusCode StartSearch(EngineInstance *instance, SearchMap *map);
// The per-search clean-up: empties the matches, clears the tokens'
// per-search words and place information and frees the map.
void FinishSearch(EngineInstance *instance, SearchMap *map);

// The certified USA search through the USPS component (code 3); fills the
// best match and instance->usps. The component's status on failure.
StatusCode USPSCertifiedSearch(EngineInstance *instance);
// The search of search mode 2: the postcode token is looked up in the
// drill-down index and the best match says whether it was recoded.
StatusCode PostcodeUpdateSearch(EngineInstance *instance);
// 1 when the postcode object of lld has an alias equal to text
// (case-insensitive) and the first such alias is of the second kind; with
// no text, 1 when some tag of the postcode object matched an input term.
uint32_t IsPostcodeRecoded(const LLD *lld, const char *text);

// 1 when the input holds a place or postcode (always for SGP, SGF, FRX).
uint32_t HasPlaceOrPostcodeInput(const EngineInstance *instance);
// For the current stage: every NecessaryTerms expression holds for some
// address token; some TermsNotPresent expression holds for some token.
uint32_t NecessaryTermsHold(EngineInstance *instance);
uint32_t TermsNotPresentFound(EngineInstance *instance);

// The stage loop over the stage scripts, from stage 0.
StatusCode RunStageLoop(EngineInstance *instance, SearchMap *map);

// Scans below one step match (immediate mode) when it is acceptable.
StatusCode ProcessStepMatch(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                            uint64_t stepIndex);
// Processes every acceptable step match from the cursor to the end of the
// array; the cursor is left where it is (the stages advance it).
StatusCode ProcessStepMatches(EngineInstance *instance, int32_t stepObject, MapEntry *map, uint32_t *mapCount,
                              int32_t *stepValue);
// After a dictionary stage: the street-ambiguity check, then every step match.
StatusCode ProcessDictionaryStepMatches(EngineInstance *instance);
// 1 when the step match may be scanned.
uint32_t AcceptableStreet(const EngineInstance *instance, uint64_t stepIndex);
// 1 when the running stage should stop looking for candidates.
uint32_t StopSeekingMatchAtThisStage(EngineInstance *instance);
// Marks the step matches of ambiguous street permutations (certified
// searches) and empties the permutations list. -1001 when an entry cannot
// be read.
StatusCode CheckStreetAmbiguity(EngineInstance *instance);
// Traces the stage's two counters (trace bit 2) and zeroes them.
void LogMatchesScored(EngineInstance *instance);

}  // namespace kt::engine
