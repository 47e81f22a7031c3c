// The stage scripts of an engine instance: per stage the engine asked and
// its options, the Terms expression, the TermFilters entries, the
// EditDistance rules, the NecessaryTerms and TermsNotPresent lists, MinTerms
// and the stop record; and the script variables. Each parser takes the
// instance, a stage (or entry) index and one text of the initialise request;
// the initialise reader calls them in the request's order.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Sets the number of script variables (entries made empty); -1001.
StatusCode SetScriptVariableCount(EngineInstance *instance, uint64_t count);
// One ScriptVar text "name:value" into entry index (< the count set).
StatusCode ParseVariableScript(EngineInstance *instance, uint64_t entry, const char *text);
StatusCode ParseEngineScript(EngineInstance *instance, uint32_t stage, const char *text);
StatusCode ParseTermExpr(EngineInstance *instance, uint32_t stage, const char *text);
StatusCode ParseFilterScript(EngineInstance *instance, uint32_t stage, const char *text);
StatusCode ParseEDScript(EngineInstance *instance, uint32_t stage, const char *text);
StatusCode ParseNecessaryTerms(EngineInstance *instance, uint32_t stage, const char *text);
StatusCode ParseTermsNotPresent(EngineInstance *instance, uint32_t stage, const char *text);
// MinTerms and StoppingConfidence texts: decimal, or hexadecimal after "0x".
StatusCode ParseMinTerms(EngineInstance *instance, uint32_t stage, const char *text);
StatusCode ParseStoppingConfidence(EngineInstance *instance, uint32_t stage, const char *text);
// The compiled StopAt rule: length bytes copied into a block of that size.
StatusCode SetStopAtRule(EngineInstance *instance, uint32_t stage, const uint8_t *rule, uint16_t length);

// The edit distance of a term of the token at the stage: the first rule
// whose expression holds, else the stage default.
uint32_t StageEditDistance(EngineInstance *instance, uint32_t stage, uint32_t token);

// Frees every stage's trees, lists and stop record and the script variables.
void ReleaseStageScripts(EngineInstance *instance);

}  // namespace kt::engine
