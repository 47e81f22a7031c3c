// Look-ups over a match map: the input text of an element's spans, its
// match mode and unmatched-number mark, and the removal of its entries.
#include <algorithm>
#include <cstring>

#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {
namespace {

const EngineToken *LookupToken(const EngineInstance *instance, uint32_t token) {
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr || token >= tokens.count) return nullptr;
    return &tokens.records[token];
}

// The first character of the next span in the same token after entry i,
// or the text's length when there is none.
size_t LookupSpanLimit(const MapEntry *entries, uint32_t count, uint32_t i, size_t length) {
    size_t limit = length;
    for (uint32_t k = 0; k < count; ++k) {
        if (k == i || entries[k].token != entries[i].token || entries[k].first <= entries[i].last) continue;
        limit = std::min(limit, static_cast<size_t>(entries[k].first));
    }
    return limit;
}

// Appends text[from, to) to out (of size bytes, used so far), never past size - 1.
void LookupAppend(char *out, size_t size, size_t &used, const char *text, size_t from, size_t to) {
    for (size_t p = from; p < to && used + 1 < size; ++p) out[used++] = text[p];
    out[used] = '\0';
}

}  // namespace

bool MapEntryMatches(const MapEntry &entry, const MapElement &element) {
    return entry.objectCode == element.objectCode && entry.level == element.level && entry.tag == element.tag &&
           (IsAnyInstance(element.instance) || entry.instance == element.instance);
}

uint32_t FindInMap(const EngineInstance *instance, const MapEntry *entries, uint32_t count, const MapElement &element,
                   char *text, size_t size, uint32_t *component, uint32_t *firstIndex) {
    size_t used = 0;
    if (text != nullptr && size != 0) text[0] = '\0';
    if (entries == nullptr) return 0;
    uint32_t found = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const MapEntry &entry = entries[i];
        if (!MapEntryMatches(entry, element)) continue;
        if (found == 0 && firstIndex != nullptr) *firstIndex = i;
        found = 1;
        const EngineToken *token = instance != nullptr ? LookupToken(instance, entry.token) : nullptr;
        if (token == nullptr) continue;
        if (component != nullptr) *component = token->componentNumber;
        if (text == nullptr || size == 0 || entry.first < 0 || entry.last < entry.first) continue;
        const size_t length = strnlen(token->text, kEngineTextSize - 1);
        const size_t first = static_cast<size_t>(entry.first);
        if (first >= length) continue;
        const size_t limit = LookupSpanLimit(entries, count, i, length);
        size_t end = std::min(static_cast<size_t>(entry.last) + 1, length);
        // Carry on over the significant characters that follow the span.
        while (end < limit && Translation(instance, static_cast<unsigned char>(token->text[end])) > 0) ++end;
        // The byte that ends the run (usually a blank) goes with it.
        if (end < limit) ++end;
        LookupAppend(text, size, used, token->text, first, std::max(end, first));
    }
    return found;
}

uint32_t FindMatchModeInMap(const EngineInstance * /*instance*/, const MapEntry *entries, uint32_t count,
                            const MapElement &element, uint32_t *mode) {
    if (entries == nullptr) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!MapEntryMatches(entries[i], element)) continue;
        if (mode != nullptr) *mode = entries[i].matchMode;
        return 1;
    }
    return 0;
}

uint32_t FindUnmatchedNumInMap(const EngineInstance * /*instance*/, const MapEntry *entries, uint32_t count,
                               const MapElement &element, uint32_t *flag) {
    if (flag != nullptr) *flag = 0;
    if (entries == nullptr) return 0;
    uint32_t found = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!MapEntryMatches(entries[i], element)) continue;
        found = 1;
        if (entries[i].unmatchedNumber != 0) {
            if (flag != nullptr) *flag = 1;
            break;
        }
    }
    return found;
}

void DeleteMapEntry(MapEntry *entries, uint32_t *count, const MapElement &element) {
    if (entries == nullptr || count == nullptr) return;
    // Every matching entry goes: the entry that slides into a removed slot
    // is examined too.
    uint32_t i = 0;
    while (i < *count) {
        if (MapEntryMatches(entries[i], element)) {
            std::memmove(&entries[i], &entries[i + 1], (*count - i - 1) * sizeof(MapEntry));
            --*count;
        } else {
            ++i;
        }
    }
}

}  // namespace kt::engine
