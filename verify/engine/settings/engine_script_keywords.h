// The keyword table of the stage-script expression language and what the
// parser and the evaluators share: one row per keyword with its recogniser,
// its maximum argument count, its node builder and its evaluator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "verify/engine/settings/engine_script.h"

namespace kt::engine {

struct ScriptKeyword;

// Whether the token (NUL-terminated, as written) is this row's keyword.
using ScriptRecogniser = bool (*)(const char *token);
// Builds the node of the token for the row. *placeKind is set to the
// PlaceLookupKind a PL node names, else left alone. 0, -8707 or -1001 (the
// failure signalled, nothing left allocated).
using ScriptBuilder = StatusCode (*)(const ScriptKeyword &row, const char *token, ExprNode **node,
                                     uint32_t *placeKind);

struct ScriptKeyword {
    uint32_t id;
    ScriptRecogniser recognise;
    uint32_t maxArgs;
    ScriptBuilder build;
    ExprEvaluator evaluate;
};

inline constexpr size_t kScriptKeywordCount = 31;
extern const ScriptKeyword gScriptKeywords[kScriptKeywordCount];

// Keyword ids the parser and evaluators look at.
inline constexpr uint32_t kScriptIdAnd = 13;
inline constexpr uint32_t kScriptIdOr = 14;
inline constexpr uint32_t kScriptIdLeftmost = 10;
inline constexpr uint32_t kScriptIdRightmost = 11;
inline constexpr uint32_t kScriptIdIsLeftmost = 17;
inline constexpr uint32_t kScriptIdIsRightmost = 18;
// The markers.
inline constexpr uint32_t kScriptIdLastWord = 20;
inline constexpr uint32_t kScriptIdLastWordPunct = 21;
inline constexpr uint32_t kScriptIdFirstWord = 22;
inline constexpr uint32_t kScriptIdRightOfNumeric = 23;
inline constexpr uint32_t kScriptIdCleanStreet = 26;

// Whether the node's value is a token index (L and R, also through markers).
bool ExprGivesIndex(const ExprNode *node);
// The node's value at the token read as a truth value: an index holds when
// it is not kExprNoToken, any other value when it is not 0.
bool ExprTruthAt(EngineInstance *instance, uint32_t token, const ExprNode *node);

// Evaluators, one per keyword row.
uint32_t ScriptEvalAllExcept(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalLeftOf(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalRightOf(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalNot(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalAnd(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalOr(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalAll(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalUser(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalBatch(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalNumeric(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalTextual(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalPremiseForm(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalStreetDesc(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalIsLeftmost(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalIsRightmost(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalOltSome(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalOltEvery(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalLeftmost(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalRightmost(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalPostcode(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalBadPostcode(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalLonger(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalShorter(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalPlaceLookup(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalPremOnly(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalLastWord(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalLastWordUsed(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalFirstWord(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalLastWordPunct(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalRightOfNumeric(EngineInstance *instance, uint32_t token, const ExprNode *node);
uint32_t ScriptEvalCleanStreet(EngineInstance *instance, uint32_t token, const ExprNode *node);

}  // namespace kt::engine
