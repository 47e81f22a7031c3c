// The scoring trace lines of engine_score_trace.h.
#include "verify/engine/scoring/engine_score_trace.h"

#include <algorithm>
#include <cstdio>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_trace.h"

namespace kt::engine {
namespace {

// Kept apart from the low two bits that name the code, so 7 prints as "Exact match" with "(alias
// match)".
constexpr uint8_t kScoreTraceAliasBit = 4;
constexpr int kScoreTraceTagColumns = 41;
constexpr int kScoreTraceTagText = 40;
// Longest field DisplayRange fills; the range text itself is cut to it.
constexpr int kScoreTraceRangeMax = 200;
static_assert(kScoreRangeTextSize >= kScoreTraceRangeMax + 3, "the brackets, the field and the NUL");

}  // namespace

bool ScoreTracing(const EngineInstance *instance) {
    return (gdwTracing & kScoreTraceBit) != 0 && instance != nullptr && instance->log != nullptr;
}

const char *MatchCodeText(uint8_t code) {
    static const char *const kTexts[] = {"Not on PAF", "No match", "Close match", "Exact match"};
    // The mask keeps the index inside the four texts whatever alias bits are set: 11 (8 + 3) still
    // reads "Exact match".
    return kTexts[code & 3u];
}

void FormatRange(const RangeItem *node, uint64_t count, int width, char *out, size_t size) {
    if (out == nullptr || size == 0) return;
    // Terminated before the null check, so a null item leaves an empty string and not the buffer's
    // old contents.
    out[0] = '\0';
    if (node == nullptr) return;
    // printf takes a negative width as left alignment and a negative precision as none given, so
    // the lower bound makes such widths an empty field.
    const int field = std::clamp(width, 0, kScoreTraceRangeMax);
    const char *prefix = node->wTagCount != 0 && node->ptTag != nullptr && node->ptTag->sTagData != nullptr
                             ? node->ptTag->sTagData
                             : "";
    // The members are counted in unsigned arithmetic: a step or count that
    // runs past the largest number wraps instead of overflowing.
    const uint64_t span = count != 0 ? (count - 1) * node->dwStep : 0;
    // Longer text is cut here at 200 characters, the widest field, so nothing that could be shown
    // is lost.
    char text[kScoreTraceRangeMax + 1];
    if (node->bIsNumeric == 0) {
        const char first = KT_RANGE_ITEM_LETTER(node);
        if (count == 0) {
            std::snprintf(text, sizeof text, "%s%c-End", prefix, first);
        } else {
            // From 'A' with count 3 and step 2 the span is (3 - 1) * 2 = 4, giving "A-E".
            std::snprintf(text, sizeof text, "%s%c-%c", prefix, first,
                          static_cast<char>(static_cast<unsigned char>(first) + span));
        }
    } else {
        const int digits = node->bySize;
        const auto first = static_cast<unsigned long long>(node->dwNum);
        if (count == 0) {
            std::snprintf(text, sizeof text, "%s%0*llu-End", prefix, digits, first);
        } else {
            // The digit count is a minimum filled with zeros: number 7, 3 digits, count 4 and step
            // 2 give "007-013".
            std::snprintf(text, sizeof text, "%s%0*llu-%0*llu", prefix, digits, first, digits,
                          static_cast<unsigned long long>(node->dwNum + span));
        }
    }
    // The precision cuts and the width pads, so "1-9" at width 5 becomes "[1-9  ]".
    std::snprintf(out, size, "[%-*.*s]", field, field, text);
}

void DisplayRange(const EngineInstance *instance, const RangeItem *node, uint64_t count, int width) {
    if (node == nullptr || !ScoreTracing(instance)) return;
    char text[kScoreRangeTextSize];
    FormatRange(node, count, width, text, sizeof text);
    // Passed as an argument, not as the format, because the prefix is candidate data and may hold
    // a percent sign.
    EngineTrace(instance, kScoreTraceBit, "%s", text);
}

void TraceMatchCode(const EngineInstance *instance, uint32_t object, uint32_t level, uint32_t tag, uint8_t code) {
    EngineTrace(instance, kScoreTraceBit, " (%d,%d,%d): %s %s\n", static_cast<int>(object), static_cast<int>(level),
                static_cast<int>(tag), MatchCodeText(code), (code & kScoreTraceAliasBit) != 0 ? "(alias match)" : "");
}

void TraceTagMatchCode(const EngineInstance *instance, const char *text, uint32_t object, uint32_t level,
                       uint32_t tag, uint8_t code) {
    if (!ScoreTracing(instance)) return;
    EngineTrace(instance, kScoreTraceBit, "%-*.*s", kScoreTraceTagColumns, kScoreTraceTagText,
                text != nullptr ? text : "");
    // Ends the line begun above, which has no newline of its own.
    TraceMatchCode(instance, object, level, tag, code);
}

}  // namespace kt::engine
