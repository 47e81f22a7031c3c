// The drill-down stages: the instance's drill-down index (opened with its
// data sources), the key search of one text, the "SV" stage that searches
// the input's tokens for places and postcodes and steps from each result
// into the streets, organisations and PO boxes below it, and the "SVS"
// stage that searches one scripted token (for the USA a ZIP+4 code whose
// ZIP search and plus-four scans are cached across searches).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_sieve.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

struct EngineInstance;
struct EngineToken;

inline constexpr uint32_t kDrillRemembered = 300;     // scored positions an SVS stage remembers
inline constexpr uint32_t kDrillZip4Positions = 255;  // positions cached for one plus-four
inline constexpr uint32_t kDrillStepMaximum = 250;    // a step with more results scores none
inline constexpr uint64_t kDrillDirectCapability = 0x8;  // bit 3 of the open's capability word
inline constexpr uint64_t kDrillNoStreetLink = KT_SVI_RESULT_NO_STREET;

// One key search: its results belong to the reader and stay valid until
// the reader's next key search (owned == 0), or are a copy this state owns.
struct DrillSearchState {
    SieveResult *results;
    uint64_t count;
    uint64_t total;
    uint32_t owned;
};

// The USA ZIP+4 caches of search mode 5.
struct DrillZipCache {
    char zip[16];
    char plusFour[16];
    char street[256];
    uint64_t streetPosition;       // 0: none
    DrillSearchState results;      // owned copy of the last ZIP search
    uint64_t positions[kDrillZip4Positions];
    uint32_t positionCount;
    uint32_t disabled;             // the plus-four found too many positions to cache
};

struct DrillDownState {
    SieveReader *handle;           // none while closed
    uint32_t directReference;      // the index can score references directly
    uint64_t scored[kDrillRemembered];
    uint32_t scoredCount;
    DrillSearchState search;       // the running stage's key search
    DrillZipCache zip;
};

// Opens the data set's drill-down index through the open data store.
StatusCode OpenSieveAPI(EngineInstance *instance, void *dataSetRecord);
// Closes it (nothing when closed) and drops the key search.
void CloseSieveAPI(EngineInstance *instance);
// Frees the ZIP caches and the key search (the index stays open).
void ReleaseDrillDownState(EngineInstance *instance);

// Key search of text: at most 300 results for SGP and SGF, 50 otherwise.
StatusCode Sieve_SearchCore(DrillSearchState *state, SieveReader *handle, const char *text, uint32_t country);
// Frees what the state owns and clears it.
void DestroyTypeSearch(DrillSearchState *state);

// The "SV" stage.
StatusCode SieveSearch(EngineInstance *instance, MapEntry *map, uint32_t *mapCount);
// The "SVS" stage for one token.
StatusCode Sieve_SingleScriptedTerm(EngineInstance *instance, EngineToken *token, MapEntry *map, uint32_t *mapCount);

// Internal steps, exposed for tests.
// Scores the results of the state's key search (direct scoring, stepping)
// with the tokens from first down to last; the number of step matches added.
StatusCode DrillStepResults(EngineInstance *instance, const DrillSearchState *state, uint32_t first,
                            uint32_t firstLength, int32_t objectCode, uint64_t *added, uint32_t last = 0);
// Steps into result index with text; the results scored (none past 250).
// In word-by-word mode, results found only after the retry cut into a word
// of text count as nothing found (*total 0, none scored).
StatusCode DrillStep(EngineInstance *instance, int64_t index, const char *text, uint32_t maximum, uint64_t kind,
                     int32_t objectCode, const char *key, uint64_t *total);
// Removes a trailing number from text in place.
void DrillTrailingNumber(char *text, uint32_t country);

// Sends a progress text of the drill-down stages (message 2852) and traces
// it; nothing is formatted without a connection or tracing.
void DrillProgress(EngineInstance *instance, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kt::engine
