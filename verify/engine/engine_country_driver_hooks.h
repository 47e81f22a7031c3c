// The search driver's calls into the country strategies, and what the USPS
// component's certified search leaves for the reply. The strategies live
// with their country's rules (rules/).
//
// This header declares only plain records and functions over a forward
// declared EngineInstance, so that engine_instance.h can hold the USPS
// result by value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_vru.h"

namespace kt::engine {

struct EngineInstance;
struct EngineToken;
struct MapEntry;
struct DictionaryFeedbackEntry;

// Data positions of the ZIP-to-DTS path that a certified USA reply carries.
inline constexpr uint32_t kUspsReplyPositions = 16;

// What the last certified USA search returned besides the best match: the
// USPS result codes, the five USPS texts (each NUL-terminated, at most
// KT_VRU_TEXTn_SIZE - 1 characters), four single-character codes, the two
// USPS values and the path positions of the best match's ZIP code. All
// zero (no texts, no positions) when the search was not a certified one.
struct UspsSearchResult {
    uint32_t present;              // 1 after a successful certified search
    uint32_t resultCode1;
    uint32_t resultCode2;
    char text1[KT_VRU_TEXT1_SIZE];
    char text2[KT_VRU_TEXT2_SIZE];
    char text3[KT_VRU_TEXT3_SIZE];
    char text4[KT_VRU_TEXT4_SIZE];
    char text5[KT_VRU_TEXT5_SIZE];
    char codes[4];
    uint32_t valueA;
    uint32_t valueB;
    uint32_t positionCount;
    uint64_t positions[kUspsReplyPositions];
};

// Splits the name components of the search request for the name scoring.
StatusCode ParseNameComponents(EngineInstance *instance);
// Puts entries[0..lastIndex] of a token's France feedback in the order the
// French strategy reads them.
void SortFeedbackArray(DictionaryFeedbackEntry *entries, uint64_t lastIndex);
// The French strategy: the dictionary search over the French tokens and
// the scoring of its stage.
StatusCode MorvaneFRXSearch(EngineInstance *instance, EngineToken *tokens, uint32_t count, MapEntry *map,
                            uint32_t *mapCount);
StatusCode ScoreFRXStage(EngineInstance *instance, MapEntry *map, uint32_t *mapCount);
// The Australian strategy.
StatusCode AusSearch(EngineInstance *instance, MapEntry *map, uint32_t *mapCount);
// Clears the Australian tie-break state for a new search.
void AUSTieBreakReset(EngineInstance *instance);
// 1 when the Australian tie-break ended with an unresolved tie.
uint32_t AUSUnresolvedTie(const EngineInstance *instance);
// The Australian test that ends a stage's search for candidates.
uint32_t AUSStopSeekingMatch(EngineInstance *instance);
// 1 when the USA poor-leaf handling asked for premise-level partial matching.
uint32_t USAPoorLeafPartialAsked(const EngineInstance *instance);
// The country post-processing of a finished search; -8713 when it ran out
// of time.
StatusCode GluePostProcess(EngineInstance *instance, MapEntry *map, uint32_t *mapCount);
// The data positions of the path to the best match's ZIP code and
// plus-four, at most capacity of them; *count 0 when there is none.
StatusCode BestMatchToDTS(EngineInstance *instance, uint64_t *positions, uint32_t capacity, uint32_t *count);

}  // namespace kt::engine
