// Finding the count that made the decoder refuse a body. The sections
// before the refused one were read whole, so the count's position follows
// from what the record holds; the count itself is read from the body.
#include "verify/engine/engine_init_limits.h"

#include <optional>

namespace kt::engine {
namespace {

using kt::vrc::InitialiseRecord;

// Sections 1 to 5: the country code and four u16.
size_t LimitsHeaderBytes(const InitialiseRecord &record) { return record.countryCode.size() + 1 + 4 * 2; }

size_t LimitsRuleBytes(const std::vector<kt::vrc::InitRule> &rules) {
    size_t bytes = 0;
    for (const kt::vrc::InitRule &rule : rules) bytes += 2 + rule.size();
    return bytes;
}

// The position of section 10, after the whole suppression part.
size_t LimitsItemCountAt(const InitialiseRecord &record) {
    size_t at = LimitsHeaderBytes(record) + 2;
    if (record.sets.empty()) return at;
    at += 4;
    for (const kt::vrc::InitSuppressionSet &set : record.sets) {
        at += set.adsName.size() + 1 + set.subsetFile.size() + 1 + 2 + 2 + LimitsRuleBytes(set.rules);
    }
    return at + 6 * 2;
}

// The position of section 18 (the stage count).
size_t LimitsStageCountAt(const InitialiseRecord &record) {
    return LimitsItemCountAt(record) + 3 * 2 + LimitsRuleBytes(record.resultRules) + record.dataRangeItems.size() + 1 +
           record.rangeItems.size() + 1 + 2 * 4;
}

std::optional<uint32_t> LimitsRead(const uint8_t *body, size_t size, size_t at, size_t width) {
    if (at > size || size - at < width) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint32_t{body[at + i]} << (8 * i);
    return value;
}

// The rule count of the first suppression set, when the set's texts up to
// it were read as the record holds them.
std::optional<uint32_t> LimitsFirstSetRuleCount(const uint8_t *body, size_t size, const InitialiseRecord &record) {
    if (record.sets.empty()) return std::nullopt;
    const kt::vrc::InitSuppressionSet &set = record.sets.front();
    const size_t name = LimitsHeaderBytes(record) + 2 + 4;
    const size_t subset = name + set.adsName.size() + 1;
    const size_t overlay = subset + set.subsetFile.size() + 1;
    if (overlay > size || body[subset - 1] != 0 || body[overlay - 1] != 0) return std::nullopt;
    return LimitsRead(body, size, overlay + 2, 2);
}

}  // namespace

const char *InitialiseLimitExceeded(const uint8_t *body, size_t size, const InitialiseRecord &record,
                                    uint32_t failedSection) {
    std::optional<uint32_t> value;
    switch (failedSection) {
        case 6:
            value = LimitsRead(body, size, LimitsHeaderBytes(record), 2);
            return value && *value > kt::vrc::kInitMaxSearchedSets ? "VOV: Too many suppression sets" : nullptr;
        case 8:
            // The decoder takes one searched set at most: the refused count is the first set's.
            value = LimitsFirstSetRuleCount(body, size, record);
            return value && *value > kt::vrc::kInitMaxSetRules ? "VOV: Too many suppression rules" : nullptr;
        case 10:
            value = LimitsRead(body, size, LimitsItemCountAt(record), 2);
            return value && *value > kt::vrc::kInitMaxItems ? "VOV: Too many items" : nullptr;
        case 11:
            value = LimitsRead(body, size, LimitsItemCountAt(record) + 2, 2);
            return value && *value > kt::vrc::kInitMaxSubItems ? "VOV: Too many map entries" : nullptr;
        case 18:
            value = LimitsRead(body, size, LimitsStageCountAt(record), 4);
            return value && *value > kt::vrc::kInitMaxStages ? "VOV: Too many stages" : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace kt::engine
