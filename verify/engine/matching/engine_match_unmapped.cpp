// Unmapped significant text before and after an element's mapped words.
#include "verify/engine/matching/engine_match_unmapped.h"

#include <cstring>

#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

namespace {

// Elements whose neighbouring text is never held against them: premise,
// postcode, PO box and person.
bool UnmappedExempt(uint32_t objectCode) {
    return objectCode == 0 || objectCode == 4 || objectCode == 5 || objectCode == 11;
}

// The index of the first entry of the element, or count when none.
uint32_t UnmappedFirstEntry(const MapEntry *entries, uint32_t count, const MapElement &element) {
    // Both checks look at this first entry alone; later entries of the same element serve at most
    // as a neighbour that bounds the window.
    for (uint32_t i = 0; i < count; ++i)
        if (MapEntryMatches(entries[i], element)) return i;
    return count;
}

const EngineToken *UnmappedToken(const EngineInstance *instance, uint32_t token) {
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr || token >= tokens.count) return nullptr;
    return &tokens.records[token];
}

}  // namespace

uint32_t CheckUnmappedPrefix(EngineInstance *instance, const MapEntry *entries, uint32_t count,
                             const MapElement &element) {
    if (instance == nullptr || entries == nullptr || UnmappedExempt(element.objectCode)) return 0;
    const uint32_t i = UnmappedFirstEntry(entries, count, element);
    if (i == count || UnmappedToken(instance, entries[i].token) == nullptr) return 0;
    const MapEntry &entry = entries[i];
    // Relies on a token's entries being adjacent and in text order. If the previous entry ends at
    // character 4 and this one begins at 8, the window starts at 5; a previous entry in another
    // token leaves it starting at 0.
    const int32_t start = i > 0 && entries[i - 1].token == entry.token ? entries[i - 1].last + 1 : 0;
    return ProcessInterim(instance, entry.token, entry.token, start, entry.first, BeefyInterim, 0);
}

uint32_t CheckUnmappedSuffix(uint32_t testCode, EngineInstance *instance, const MapEntry *entries, uint32_t count,
                             const MapElement &element) {
    if (instance == nullptr || entries == nullptr || UnmappedExempt(element.objectCode)) return 0;
    const uint32_t i = UnmappedFirstEntry(entries, count, element);
    if (i == count) return 0;
    const MapEntry &entry = entries[i];
    const EngineToken *token = UnmappedToken(instance, entry.token);
    if (token == nullptr || entry.last < 0) return 0;
    // Signed, to compare directly with the map's character positions; the limit keeps the scan
    // inside the text buffer.
    const int32_t length = static_cast<int32_t>(strnlen(token->text, kEngineTextSize - 1));
    int32_t end = length;
    // The next entry can only shorten the window: one in another token, or starting at or past the
    // text's end, leaves end at the token's length.
    if (i + 1 < count && entries[i + 1].token == entry.token && entries[i + 1].first < end)
        end = entries[i + 1].first;
    // The significant characters that continue the span belong to it.
    int32_t from = entry.last + 1;
    while (from < end && Translation(instance, static_cast<unsigned char>(token->text[from])) > 0) ++from;
    // With entry.last 3 the walk starts at 4; if characters 4 and 5 both translate above zero and
    // end is 6, nothing is left to test and the answer is 0.
    if (from >= end) return 0;
    const InterimTest test = testCode == 13   ? BeefyInterim
                             : testCode == 14 ? BeefyNonStreetDesc
                                              : BeefyPreLastStreetDesc;
    // The same token is passed as both bounds, so text in neighbouring tokens does not count as a
    // suffix.
    return ProcessInterim(instance, entry.token, entry.token, from, end, test, 0);
}

}  // namespace kt::engine
