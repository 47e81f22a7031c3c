// The store's part of the instance: the equivalence rules' tables, the
// classes of the score-skip characters, and the release of it all.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/engine/equiv/engine_equiv_memo.h"
#include "verify/engine/equiv/engine_equiv_node.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Reads the rule tables, looks up the classes of the score-skip characters and releases the whole
// store. Rule numbers count from 1 and 0 means no rule, so rule n sits at index n - 1; an unknown
// rule or an element outside the table gives 0. The score-skip classes come from lookups in the
// trie, which must therefore be built first.
uint32_t TestEquivalenceRule(const EngineInstance *instance, uint64_t ruleNumber, const OLT &element) {
    const EngineEquivalences &equiv = instance->equiv;
    if (ruleNumber == 0 || ruleNumber > equiv.ruleCount || equiv.rules == nullptr) return 0;
    const EquivalenceRule &rule = equiv.rules[ruleNumber - 1];
    if ((rule.type != 1 && rule.type != 2) || rule.table == nullptr) return 0;
    // ObjectCode 1, level 2, tag 3 gives 52 + 26 + 3 = 81. ObjectCode 12 starts at 624, just past
    // the table, and yields 0.
    const uint64_t at = static_cast<uint64_t>(element.wObjectCode) * 52 + static_cast<uint64_t>(element.wLevel) * 13 +
                        element.wTag;
    return at < kEquivRuleEntries ? rule.table[at] : 0;
}

StatusCode AddScoreSkipEquivalences(EngineInstance *instance) {
    EngineEquivalences &equiv = instance->equiv;
    // The old array goes first, so a repeated call replaces it, and an empty text leaves no
    // classes behind.
    KTFreeFixed(equiv.scoreSkipClasses);
    equiv.scoreSkipClasses = nullptr;
    equiv.scoreSkipCount = 0;
    const char *chars = EquivScoreSkipChars(instance);
    const size_t count = chars != nullptr ? std::strlen(chars) : 0;
    if (count == 0) return KT_OK;
    equiv.scoreSkipClasses = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(uint64_t)));
    if (equiv.scoreSkipClasses == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to allocate score skip characters", 1);
    }
    equiv.scoreSkipCount = static_cast<uint32_t>(count);
    StatusCode status = KT_OK;
    for (size_t i = 0; i < count; ++i) {
        const char text[2] = {chars[i], '\0'};
        const char *cursor = text;
        EquivResult result{};
        status = GetEquivalence(instance, nullptr, &cursor, &result, 1, 0, 0x1000);
        // A failed lookup stores 0 and the loop goes on, so entry i still belongs to character i.
        equiv.scoreSkipClasses[i] = status == KT_OK ? result.equivClass : 0;
    }
    return status;
}

void DestroyEquivalenceStore(EngineEquivalences *equiv) {
    if (equiv == nullptr) return;
    EquivFreeTree(equiv->root);
    if (equiv->rules != nullptr) {
        // The tables go before the array that holds their pointers.
        for (uint32_t i = 0; i < equiv->ruleCount; ++i) KTFreeFixed(equiv->rules[i].table);
        KTFreeFixed(equiv->rules);
    }
    DestroyReuseEquivs(equiv->reuse);
    KTFreeFixed(equiv->scoreSkipClasses);
    EquivMemoDestroy(equiv->textMemo);
    *equiv = EngineEquivalences{};
}

}  // namespace kt::engine
