// The scoring-detail traces of the result scoring: the attribute table that
// compares a candidate with the best match, and the labelled evaluation of
// one rule slot.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/matching/engine_result_score.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {

namespace {

// The same bit is tested in gdwTracing and handed to EngineTraceV, so the early check and the
// write agree on when to trace.
constexpr uint32_t kResultTraceScoring = 0x2;

// A null instance or one without a log counts as not tracing, which lets ResultTrace be called
// without checking either first.
bool ResultTracing(const EngineInstance *instance) {
    return instance != nullptr && instance->log != nullptr && (gdwTracing & kResultTraceScoring) != 0;
}

// The caller decides better, because the direction differs by attribute. The widths fit the
// table's header: 17 characters for the label and 9 for each value column, so a value above 999
// shifts the rest of its row.
void ResultRow(EngineInstance *instance, const char *label, uint32_t candidate, uint32_t best, bool better) {
    ResultTrace(instance, "%-17s|   %3u   |   %3u   |   %s\n", label, candidate, best, better ? "Yes" : "");
}

}  // namespace

void ResultTrace(EngineInstance *instance, const char *format, ...) {
    // Asked here, before the arguments are taken up: most candidates are
    // scored with tracing off.
    if (!ResultTracing(instance)) return;
    // The list is started only after the check above, so the early return has no va_end to match.
    va_list args;
    va_start(args, format);
    EngineTraceV(instance, kResultTraceScoring, format, args);
    va_end(args);
}

// Evaluates one rule slot after writing its label. An unconfigured rule
// (length 0) gives `unconfigured`; its verdict is traced only when
// traceUnconfigured is set (a configured rule traces its own verdict).
uint32_t EvaluateResultRule(EngineInstance *instance, const char *label, const PriorityRule *rule,
                            uint32_t unconfigured, bool traceUnconfigured, const uint8_t *standard, LLD *lld,
                            const MapEntry *map, uint32_t mapCount, uint32_t *confidence, MatchSuffix *suffixes,
                            uint32_t *suffixCount) {
    // A null rule or a null code counts as unconfigured just as length 0 does, so CheckPriority is
    // reached only with a rule that has both.
    const bool configured = rule != nullptr && rule->length != 0 && rule->code != nullptr;
    if (!configured) {
        // Label and verdict go out in one call, since the label line below is not reached. Without
        // traceUnconfigured not even the label is written.
        if (traceUnconfigured) ResultTrace(instance, "%s%s", label, unconfigured != 0 ? " = 1\n" : " = 0\n");
        return unconfigured;
    }
    // Written before the call and without a line end, so that what CheckPriority traces follows
    // its label.
    ResultTrace(instance, "%s", label);
    // The result is folded to 0 or 1, whatever non-zero value CheckPriority gives. The instance
    // must not be null here, as its scoring block is read directly.
    return CheckPriority(rule, standard, instance->scoring.weightedMatchBlock, 'n', instance, lld, map, mapCount,
                         confidence, nullptr, suffixes, suffixCount, 1) != 0
               ? 1u
               : 0u;
}

void TraceMatchComparison(EngineInstance *instance, const MatchRecord *candidate, const MatchRecord *best,
                          const SuppressionResult *suppression) {
    // ResultTrace would drop the lines anyway; checking here also saves building the column title
    // and the row calls.
    if (!ResultTracing(instance) || candidate == nullptr || best == nullptr) return;
    kt::String column = "Best";
    if (suppression != nullptr && suppression->set != nullptr) {
        column.assign(suppression->set->code);
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a plain char above 127 can be.
        for (char &ch : column) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    ResultTrace(instance, "\nAttribute        |  Value  |  %6s |  Better?\n", column.c_str());
    ResultTrace(instance, "-----------------+---------+---------+---------\n");
    const MatchRecord &c = *candidate;
    const MatchRecord &b = *best;
    // Scores and coverages are better when higher; mismatch, order override, alias and sub item
    // distance when lower. The comparisons are strict: a mismatch of 2 against 3 shows Yes, 3
    // against 3 stays blank.
    ResultRow(instance, "Score", c.score, b.score, c.score > b.score);
    ResultRow(instance, "Name score", c.nameScore, b.nameScore, c.nameScore > b.nameScore);
    ResultRow(instance, "Mismatch", c.mismatch, b.mismatch, c.mismatch < b.mismatch);
    ResultRow(instance, "Order override", c.orderOverride, b.orderOverride, c.orderOverride < b.orderOverride);
    ResultRow(instance, "Alias", c.alias, b.alias, c.alias < b.alias);
    ResultRow(instance, "Input coverage", c.inputCoverage, b.inputCoverage, c.inputCoverage > b.inputCoverage);
    ResultRow(instance, "PAF coverage", c.dataCoverage, b.dataCoverage, c.dataCoverage > b.dataCoverage);
    ResultRow(instance, "Exact mappings", c.exactMappings, b.exactMappings, c.exactMappings > b.exactMappings);
    ResultRow(instance, "Sub item dist", c.subItemDistance, b.subItemDistance, c.subItemDistance < b.subItemDistance);
    // End points are listed only when the range matching setting has this bit; the spacing repeats
    // that of ResultRow.
    if ((instance->settings.rangeMatching & kRangeEndPoint) != 0)
        ResultTrace(instance, "End points       |   %3u   |   %3u   |   %s\n", c.endPoints, b.endPoints,
                    c.endPoints > b.endPoints ? "Yes" : "");
}

}  // namespace kt::engine
