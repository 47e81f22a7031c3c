// France: the order of an item's feedback entries.
#include <algorithm>
#include <tuple>

#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/stages/engine_dictionary.h"

namespace kt::engine {

// Ascending by start position, then by edit distance, both compared as the
// unsigned values they are (positions beyond 32 bits keep their order); the
// rest of the entry only makes the order total.
void SortFeedbackArray(DictionaryFeedbackEntry *entries, uint64_t lastIndex) {
    if (entries == nullptr || lastIndex == UINT64_MAX) return;
    std::sort(entries, entries + lastIndex + 1, [](const DictionaryFeedbackEntry &a, const DictionaryFeedbackEntry &b) {
        return std::tie(a.start, a.edits, a.end, a.objectCode, a.level) <
               std::tie(b.start, b.edits, b.end, b.objectCode, b.level);
    });
}

}  // namespace kt::engine
