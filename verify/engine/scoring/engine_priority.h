// Evaluation of compiled priority rules against one scored candidate: the
// rule's byte code (kt_vrh_rules.h) is walked left to right without
// precedence; each five-byte term reads the candidate's element value from
// the match blocks (or a fixed override) and applies its test.
//
// Evaluation modes (the instance's ruleEvalMode): 0 and 2 skip the rest of a
// group once an OR or AND is decided, 1 evaluates every operand. Tracing
// never changes a result: a traced evaluation skips exactly what an untraced
// one skips and writes the skipped stretch as "<" ... ">".
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/settings/engine_rules.h"

namespace kt::engine {

struct EngineInstance;

// A fixed value for one term of a rule: the term's five bytes and 0 or 1.
struct RuleOverride {
    uint8_t term[5];
    int32_t value;
};

// The standard match block: one value byte per ObjectCode 0-11, level 0-3,
// tag 0-12 and instance 0-4.
inline constexpr uint32_t kBlockObjects = 12;
inline constexpr uint32_t kBlockLevels = 4;
inline constexpr uint32_t kBlockTags = 13;
inline constexpr uint32_t kBlockInstances = 5;
inline constexpr size_t kStandardMatchBlockSize = kBlockObjects * kBlockLevels * kBlockTags * kBlockInstances;
inline constexpr size_t RuleStandardIndex(uint32_t object, uint32_t level, uint32_t tag, uint32_t instance) {
    return ((static_cast<size_t>(object) * kBlockLevels + level) * kBlockTags + tag) * kBlockInstances + instance;
}
inline constexpr size_t RuleWeightedIndex(uint32_t object, uint32_t level, uint32_t tag) {
    return (static_cast<size_t>(object) * kBlockLevels + level) * kBlockTags + tag;
}

// Value byte bits: the match code q (0 not in the data, 1 no match, 2 close,
// 3 exact), matched through an alias, that alias of the second kind.
inline constexpr uint8_t kValueCodeMask = 0x3;
inline constexpr uint8_t kValueAlias = 0x4;
inline constexpr uint8_t kValueSecondAlias = 0x8;

// Test codes of a term (its fifth byte).
enum RuleTest : uint8_t {
    kTestMatch = 0, kTestExact = 1, kTestClose = 2, kTestFail = 3, kTestNoMatch = 4, kTestAbsent = 5,
    kTestMatchExpanded = 6, kTestNotFailed = 7, kTestAbsentOrExact = 8, kTestAlias = 9, kTestClearTag = 10,
    kTestRange = 11, kTestUnmappedPrefix = 12, kTestUnmappedSuffix = 13, kTestNonStreetDesc = 14,
    kTestPreLastStreetDesc = 15, kTestDrillDown = 16, kTestNotIdentified = 17, kTestUnmatchedNumber = 18,
    kTestLevelFlagged = 19, kTestDeepest = 20, kTestSecondAlias = 21, kTestFrenchList = 22, kTestAnyLevel200 = 23,
    kTestGivenAlone = 25
};

// RangeMatching bits of the instance.
inline constexpr uint32_t kRangeInside = 2;     // I: the input range lies inside the candidate's
inline constexpr uint32_t kRangeNumbers = 4;    // N: a range needs a common number
inline constexpr uint32_t kRangeAnyParity = 8;  // A: parity is not compared
inline constexpr uint32_t kRangeEndPoint = 16;  // EndPoint: first or last numbers equal

// The FlagClose override of a USA candidate whose sub-premise was expected:
// (organisation, level 0, tag 0, any instance, N) reads 0.
extern const RuleOverride kUsaCloseOverrides[1];

// The deepest a rule may nest groups and NOTs. Rule code comes from a peer:
// the initialise reader refuses a rule nested deeper (PriorityRuleNesting),
// and the evaluation reads an operand nested deeper as 0 without descending.
inline constexpr uint32_t kMaxRuleNesting = 64;

// The deepest nesting of the rule's code: open groups plus NOTs still
// waiting for their operand, at the deepest point of the code (an upper
// bound of what the evaluation descends), counted up to the first point
// beyond kMaxRuleNesting. A ')' at the top level ends the rule, as it ends
// the evaluation.
uint32_t PriorityRuleNesting(const uint8_t *code, size_t length);

// Evaluates rule against the candidate: 1 or 0 (a rule of length 0 is 1).
// standard: the candidate's standard match block (kStandardMatchBlockSize
// bytes); weighted: the instance's weighted block or null. startMode: 'n'.
// map/mapCount: the candidate's map. confidence (in/out, may be null): the
// candidate's confidence ceiling, lowered by broken item constraints and the
// range parse. infoTarget (may be null): receives the range parse's info
// bit. suffixes/suffixCount: the candidate's premise-number suffix list
// (capacity kMatchSuffixEntries) or null. trace: non-zero to write the
// evaluation to the engine log while bit 2 of the tracing mask is set.
uint32_t CheckPriority(const PriorityRule *rule, const uint8_t *standard, const uint8_t *weighted, char startMode,
                       EngineInstance *instance, LLD *lld, const MapEntry *map, uint32_t mapCount,
                       uint32_t *confidence, uint64_t *infoTarget, MatchSuffix *suffixes, uint32_t *suffixCount,
                       uint32_t trace);

// The value byte of an element (see the bits above). A level above 3 reads
// every level, a tag above 12 every tag, an instance above 4 every instance;
// an ObjectCode beyond the block reads 0. With useWeighting, weighting
// records configured, a weighted block, a single level and tag and any
// instance, the weighted byte is taken unless it is 255.
uint8_t BitValue(const EngineInstance *instance, const uint8_t *standard, const uint8_t *weighted, uint32_t object,
                 uint32_t level, uint32_t tag, uint32_t instanceNumber, uint32_t useWeighting);

// Gives the FlagClose rule the USA close overrides when the instance is a
// USA one in search mode 5 and the candidate's sub-premise was expected,
// and no overrides otherwise; other countries and modes change nothing.
void SetPriorityRuleOverrides(EngineInstance *instance, const MatchRecord *candidate);

}  // namespace kt::engine
