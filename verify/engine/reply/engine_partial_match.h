// Partial matching: the positions that matched part of the input are
// collected per level (premise, street, place) while the stages scan, and
// after the stages the best partial address is scored from them; also the
// partial level of a match, the unique postcode below a position and the
// instance's copies of the last stored candidate's match blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// Records a candidate position (premise 0x1, street 0x8, place 0x40 by the
// first of those object bits). A position whose first child is a null
// object is left out (forced Australian ones excepted), and a leaf too
// unless the data set has partial coverage or force is 1. 0 or a status.
StatusCode AddToPartialMatchArray(EngineInstance *instance, uint64_t objectBits, uint64_t position, uint32_t force);
// Scores the partial candidates of the levels in levelMask (0x1, 0x8, 0x40).
StatusCode ScorePartialMatches(EngineInstance *instance, MapEntry *map, uint32_t levelMask);
// Scores one level; *acceptable receives 1 when an acceptable candidate was stored.
StatusCode ScorePartialLevel(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, const uint64_t *positions,
                             uint64_t positionCount, uint32_t ruleSlot, const char *levelName, uint32_t levelObject,
                             uint64_t levelInfoBit, uint32_t *acceptable);
// France: scores one position as a second street.
StatusCode FRXScoreSecondStreet(EngineInstance *instance, MapEntry *map, uint64_t position, uint32_t *acceptable,
                                uint32_t *alreadyScored);
// Marks the partial level of a partial match in its information bits.
void AssessPartiality(EngineInstance *instance, MatchRecord *match);
// Adds the element's text found below position to the LLD when it is the
// same everywhere it is found. 0 or a status.
StatusCode AddUniquePostcode(EngineInstance *instance, uint64_t position, LLD *lld, const OLT &element,
                             uint32_t *added, uint32_t directChildren, uint32_t singleChild);
// Appends position to array, growing it by kPartialArrayGrowth entries;
// -1001 signalled with failure when it cannot grow (array unchanged).
StatusCode PartialArrayAppend(PartialMatchArray *array, uint64_t position, const char *failure);
// Copies the two blocks into the instance's own buffers. 0 or -1001.
StatusCode StoreMatchBlock(EngineInstance *instance, const uint8_t *standard, const uint8_t *weighted);

}  // namespace kt::engine
