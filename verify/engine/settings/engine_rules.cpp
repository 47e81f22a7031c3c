// Copying and freeing compiled priority rules.
#include "verify/engine/settings/engine_rules.h"

#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"

namespace kt::engine {

// Gives a rule its own copy of the caller's code bytes and later releases it. The rule is reset
// before anything is allocated, so a block it still owned would be lost.
StatusCode CopyPriorityRule(PriorityRule *rule, const uint8_t *code, size_t length, const char *failText) {
    *rule = PriorityRule{};
    if (length == 0) return KT_OK;
    // PriorityRule keeps its length in 32 bits; a longer one would be truncated by the cast below.
    if (code == nullptr || length > UINT32_MAX) {
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Invalid priority rule", 1);
    }
    auto *block = static_cast<uint8_t *>(_AllocFixed(0, length));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failText, 1);
    std::memcpy(block, code, length);
    rule->code = block;
    rule->length = static_cast<uint32_t>(length);
    return KT_OK;
}

// Not for a rule from BorrowedPriorityRule, whose code belongs to the caller.
void FreePriorityRule(PriorityRule *rule) {
    if (rule == nullptr) return;
    KTFreeFixed(rule->code);
    *rule = PriorityRule{};
}

}  // namespace kt::engine
