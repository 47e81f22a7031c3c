// The scoring of one result record (a data position below a street
// candidate): candidate scoring, the priority rules, confidence and
// information bits, the comparison with the best match and storing the
// winner; it also sets the StopAt latch and the try-partial flag.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/settings/engine_rules.h"

namespace kt::engine {

// Scores the candidate (owned by the caller) at position. suppression: the
// candidate's suppression result or null. map/mapCount: the map work
// buffer. nameValue: stored as the name-record flag when the candidate
// becomes the best; infoMark: non-zero sets generic bit 0x8000.
StatusCode GenericScoreResult(EngineInstance *instance, SuppressionResult *suppression, MapEntry *map,
                              uint32_t *mapCount, int32_t stepObject, uint32_t *ambiguousRange, LLD *lld,
                              uint64_t position, int32_t nameValue, int32_t infoMark);

// Writes the attribute table of candidate against best (trace bit 0x2).
void TraceMatchComparison(EngineInstance *instance, const MatchRecord *candidate, const MatchRecord *best,
                          const SuppressionResult *suppression);

// Writes a trace line of the result scoring (trace bit 0x2, printf form).
void ResultTrace(EngineInstance *instance, const char *format, ...);
// Evaluates one rule slot of the result scoring with its trace label: an
// unconfigured rule (length 0) gives `unconfigured`, traced only with
// traceUnconfigured; else CheckPriority on the candidate with its
// confidence and suffix list.
void ResultTrace(EngineInstance *instance, const char *format, ...);
uint32_t EvaluateResultRule(EngineInstance *instance, const char *label, const PriorityRule *rule,
                            uint32_t unconfigured, bool traceUnconfigured, const uint8_t *standard, LLD *lld,
                            const MapEntry *map, uint32_t mapCount, uint32_t *confidence, MatchSuffix *suffixes,
                            uint32_t *suffixCount);

}  // namespace kt::engine
