// The element filter of a dictionary search term: the token's user items,
// else the intersection of the first applicable TermFilters entry with the
// token's batch items, else (fallback "BF") the batch items.
//
// A filter slot is a count byte n, n groups {ObjectCode, level, item} of one
// byte each, and a zero byte. Each group is written once; a filter of more
// groups than the count byte can name is not sent (the term then searches
// unfiltered, which loses nothing).
#include <cstring>

#include "kt_general.h"
#include "kt_status_engine.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_script.h"

namespace kt::engine {
namespace {

constexpr uint32_t kDictionaryFilterGroupBytes = 3;

bool DictionaryFilterGroupWritten(const uint8_t *first, uint32_t groups, const uint8_t *group) {
    for (uint32_t g = 0; g < groups; ++g) {
        if (std::memcmp(first + g * kDictionaryFilterGroupBytes, group, kDictionaryFilterGroupBytes) == 0) return true;
    }
    return false;
}

// Writes one group unless it is already there or there is no room; false
// when it did not fit.
bool DictionaryFilterPutGroup(const OLT &item, uint8_t **cursor, uint8_t *first, uint32_t capacity, uint32_t *groups) {
    const uint8_t group[kDictionaryFilterGroupBytes] = {static_cast<uint8_t>(item.wObjectCode), static_cast<uint8_t>(item.wLevel),
                                              static_cast<uint8_t>(item.wTag)};
    if (DictionaryFilterGroupWritten(first, *groups, group)) return true;
    if (*groups >= capacity) return false;
    std::memcpy(*cursor, group, kDictionaryFilterGroupBytes);
    *cursor += kDictionaryFilterGroupBytes;
    ++*groups;
    return true;
}

bool DictionaryFilterSameItem(const OLT &a, const OLT &b) {
    return a.wObjectCode == b.wObjectCode && a.wLevel == b.wLevel && a.wTag == b.wTag;
}

}  // namespace

uint32_t ElemToMVS(const OLT *items, uint32_t count, uint8_t **cursor, uint32_t capacity, uint64_t mask,
                   uint64_t *written, uint32_t *groups) {
    uint32_t lost = 0;
    if (items == nullptr || cursor == nullptr || *cursor == nullptr || groups == nullptr) return count;
    uint8_t *first = *cursor - static_cast<size_t>(*groups) * kDictionaryFilterGroupBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t bit = 1ull << (items[i].wObjectCode % 64);
        if ((mask & bit) == 0) continue;
        if (!DictionaryFilterPutGroup(items[i], cursor, first, capacity, groups)) {
            ++lost;
            continue;
        }
        if (written != nullptr) *written |= bit;
    }
    return lost;
}

StatusCode ApplyFilters(EngineInstance *instance, const EngineToken *token, MVSTerm *term, uint8_t *slot,
                        uint32_t slotSize, uint32_t stage, uint32_t tokenIndex, uint64_t mask) {
    term->pbyFilter = nullptr;
    if (slot == nullptr || slotSize < 2) return KT_OK;
    slot[0] = 0;
    uint32_t capacity = (slotSize - 2) / kDictionaryFilterGroupBytes;
    if (capacity > kDictionaryFilterGroups) capacity = kDictionaryFilterGroups;
    uint8_t *const first = slot + 1;
    uint8_t *cursor = first;
    uint32_t groups = 0;
    uint64_t written = 0;
    bool lost = false;
    const uint32_t userCount = token->userCount < kEngineTokenItems ? token->userCount : kEngineTokenItems;
    const uint32_t batchCount = token->batchCount < kEngineTokenItems ? token->batchCount : kEngineTokenItems;
    if (token->userBits != 0) {
        lost = ElemToMVS(token->userItems, userCount, &cursor, capacity, mask, &written, &groups) != 0;
    } else {
        bool applied = false;
        if (stage < kMaxStages) {
            const StageScripts &scripts = instance->settings.stages.stages[stage];
            for (uint32_t e = 0; e < scripts.filterCount && scripts.filters != nullptr; ++e) {
                const TermFilter &entry = scripts.filters[e];
                if (entry.expr == nullptr || !ExprHolds(instance, tokenIndex, entry.expr)) continue;
                for (uint32_t f = 0; f < entry.count && entry.filters != nullptr; ++f) {
                    if ((mask & (1ull << (entry.filters[f].wObjectCode % 64))) == 0) continue;
                    for (uint32_t b = 0; b < batchCount; ++b) {
                        if (!DictionaryFilterSameItem(entry.filters[f], token->batchItems[b])) continue;
                        if (!DictionaryFilterPutGroup(entry.filters[f], &cursor, first, capacity, &groups)) lost = true;
                    }
                }
                applied = groups != 0;
                break;
            }
        }
        if (!applied && instance->settings.stages.filtersFallback != 0) {
            lost = ElemToMVS(token->batchItems, batchCount, &cursor, capacity, mask, &written, &groups) != 0;
        }
    }
    // A filter that lost groups, or names more than the count byte holds,
    // would narrow the search wrongly: the term searches unfiltered.
    if (groups == 0 || lost || groups > kDictionaryFilterCountMax) {
        slot[0] = 0;
        return KT_OK;
    }
    slot[0] = static_cast<uint8_t>(groups);
    *cursor = 0;
    term->pbyFilter = slot;
    return KT_OK;
}

}  // namespace kt::engine
