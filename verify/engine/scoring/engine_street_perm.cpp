// Street permutation strings of the StreetTypeCheck rule: for a street
// candidate that meets the rule's condition, the texts of the listed
// elements and the digits of the listed flag groups, followed by ">" and
// the step match index, collected into the instance's street permutations
// list for the street ambiguity check of the search.
//
// Rule layout (compiled): a condition, 'x', then the list. In the list an
// element reference is four bytes (ObjectCode, level, tag, instance)
// followed by the separator 'y'; a flag group is 'z' followed by a
// condition up to the next separator (or the next flag group, or the end).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "kt_vrh_rules.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/scoring/engine_street_rules.h"

namespace kt::engine {

StatusCode BuildStreetPermutation(EngineInstance *instance, uint64_t stepIndex, const uint8_t *standard, LLD *lld,
                                  const MapEntry *map, uint32_t mapCount);

namespace {

// Bytes of an element reference before its separator.
constexpr uint32_t kStreetPermElementBytes = 4;

// Makes room for extra more characters and the terminator, growing the
// storage in steps of kStreetPermGrowth. 0, or -1001 with the storage as
// it was.
StatusCode StreetPermReserve(EngineSettings &settings, size_t extra) {
    const uint64_t needed = uint64_t{settings.streetPermUsed} + extra + 1;
    if (settings.streetPermStorage != nullptr && needed <= settings.streetPermCapacity) return KT_OK;
    uint64_t capacity = settings.streetPermStorage != nullptr ? settings.streetPermCapacity : 0;
    while (capacity < needed) capacity += kStreetPermGrowth;
    char *grown = capacity <= UINT32_MAX ? static_cast<char *>(_AllocFixed(0, capacity)) : nullptr;
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Extending street permutation storage", 1);
    if (settings.streetPermStorage != nullptr) std::memcpy(grown, settings.streetPermStorage, settings.streetPermUsed);
    grown[settings.streetPermUsed] = '\0';
    KTFreeFixed(settings.streetPermStorage);
    settings.streetPermStorage = grown;
    settings.streetPermCapacity = static_cast<uint32_t>(capacity);
    return KT_OK;
}

StatusCode StreetPermAppend(EngineSettings &settings, const char *piece) {
    const size_t length = std::strlen(piece);
    const StatusCode status = StreetPermReserve(settings, length);
    if (status != KT_OK) return status;
    std::memcpy(settings.streetPermStorage + settings.streetPermUsed, piece, length + 1);
    settings.streetPermUsed += static_cast<uint32_t>(length);
    return KT_OK;
}

// Evaluates code[0..length) as an untraced condition (a condition of no
// bytes holds).
uint32_t StreetPermCondition(EngineInstance *instance, const PriorityRule &rule, const uint8_t *code, size_t length,
                             const uint8_t *standard, LLD *lld, const MapEntry *map, uint32_t mapCount) {
    const PriorityRule condition{static_cast<uint32_t>(length), const_cast<uint8_t *>(code), rule.overrides,
                                 rule.overrideCount};
    uint32_t confidence = 9;
    uint64_t info = 0;
    return CheckPriority(&condition, standard, instance->scoring.weightedMatchBlock, 'n', instance, lld, map,
                         mapCount, &confidence, &info, nullptr, nullptr, 0);
}

// The candidate's text of the element, trimmed of blanks at both ends;
// empty when the candidate has no such element.
void StreetPermElementText(const LLD *lld, const uint8_t *reference, char (&text)[kEngineTextSize]) {
    char raw[kEngineTextSize];
    text[0] = '\0';
    if (FindInData(lld, reference[0], reference[1], reference[2], reference[3], raw, sizeof raw,
                   KT_VRH_FIND_IGNORE_MATCH) == 0) {
        return;
    }
    KTStrTrim(text, raw);
}

}  // namespace

// Builds the street permutation of step match stepIndex under the
// StreetTypeCheck rule and adds it to the street permutations list. Nothing
// is added when the rule has no condition separator, its condition fails or
// the instance keeps no list. 0, -1001 when the storage cannot grow, or the
// list's status (the count is then not raised).
StatusCode BuildStreetPermutation(EngineInstance *instance, uint64_t stepIndex, const uint8_t *standard, LLD *lld,
                                  const MapEntry *map, uint32_t mapCount) {
    EngineSettings &settings = instance->settings;
    settings.streetPermUsed = 0;
    if (settings.streetPermStorage != nullptr) settings.streetPermStorage[0] = '\0';
    if (settings.streetPermutations == nullptr) return KT_OK;

    const PriorityRule &rule = settings.rules[kRuleStreetCheck];
    const uint8_t *code = rule.code;
    const size_t length = code != nullptr ? rule.length : 0;
    const void *then = length > 0 ? std::memchr(code, KT_VRH_RULE_THEN, length) : nullptr;
    if (then == nullptr) return KT_OK;
    const size_t listStart = static_cast<const uint8_t *>(then) - code;
    if (StreetPermCondition(instance, rule, code, listStart, standard, lld, map, mapCount) == 0) return KT_OK;

    StatusCode status = KT_OK;
    size_t pos = listStart + 1;
    while (pos < length && status == KT_OK) {
        const uint8_t byte = code[pos];
        if (byte == KT_VRH_RULE_LIST) {
            ++pos;
        } else if (byte == KT_VRH_RULE_MARK) {
            const size_t start = pos + 1;
            size_t end = start;
            while (end < length && code[end] != KT_VRH_RULE_LIST && code[end] != KT_VRH_RULE_MARK) ++end;
            const uint32_t holds =
                StreetPermCondition(instance, rule, code + start, end - start, standard, lld, map, mapCount);
            status = StreetPermAppend(settings, holds != 0 ? "<1<" : "<0<");
            pos = end;
        } else {
            if (length - pos < kStreetPermElementBytes) break;
            char text[kEngineTextSize];
            StreetPermElementText(lld, code + pos, text);
            status = StreetPermAppend(settings, text);
            pos += kStreetPermElementBytes;
            // A term's own fifth byte (a bit in place of the separator) is
            // not the start of another reference.
            if (pos < length && code[pos] != KT_VRH_RULE_MARK) ++pos;
        }
    }
    if (status != KT_OK) return status;

    char index[32];
    std::snprintf(index, sizeof index, ">%llu", static_cast<unsigned long long>(stepIndex));
    status = StreetPermAppend(settings, index);
    if (status != KT_OK) return status;
    status = _ListAdd(settings.streetPermutations, settings.streetPermStorage, nullptr);
    if (status != KT_OK) return status;
    ++settings.streetPermCount;
    return KT_OK;
}

}  // namespace kt::engine
