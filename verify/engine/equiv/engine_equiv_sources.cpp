// What the equivalence store reads from the instance's other settings
// groups: the server-side filter texts and the score-skip characters.
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_words.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {

// The server-side filters of the word settings, in their list's order.
uint32_t EquivServerFilterCount(const EngineInstance *instance) {
    const ResourceWordList &filters = instance->words.serverFilters;
    if (filters.words == nullptr) return 0;
    return filters.count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(filters.count);
}
const char *EquivServerFilterText(const EngineInstance *instance, uint32_t index) {
    const ResourceWordList &filters = instance->words.serverFilters;
    return filters.words != nullptr && index < filters.count ? filters.words[index] : nullptr;
}

// The characters scoring skips, from the scoring settings.
const char *EquivScoreSkipChars(const EngineInstance *instance) { return instance->scoring.scoreSkipChars; }

}  // namespace kt::engine
