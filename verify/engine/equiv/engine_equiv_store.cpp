// Storing one form of the equivalence store (the build's single step).
#include "kernel/memory/kt_allocator.h"
#include "verify/engine/equiv/engine_equiv_store.h"
#include "verify/engine/equiv/engine_equiv_memo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

constexpr uint32_t kStoreTraceFlow = 0x1;
constexpr uint32_t kStoreTraceEquiv = 0x4;
constexpr uint64_t kStorePathFlags = kEquivAttrNotAfterSkip | kEquivPlusForm;

void StoreLog(EngineInstance *instance, uint32_t bit, const kt::String &text) {
    if ((gdwTracing & bit) == 0 || instance->log == nullptr) return;
    WriteLogging(instance->log, text.c_str());
}

kt::String StoreFormat(const char *pattern, const char *form) {
    const int n = std::snprintf(nullptr, 0, pattern, form);
    kt::String text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(text.data(), text.size() + 1, pattern, form);
    return text;
}

StatusCode StoreClash(EngineInstance *instance, const char *pattern, const char *form) {
    const kt::String message = StoreFormat(pattern, form);
    StoreLog(instance, kStoreTraceFlow, "\n" + message + "!\n");
    return _ErrorSignal(KT_ERR_VOV_EQUIV_CLASH, message.c_str(), 1);
}

}  // namespace

StatusCode StoreForm(EngineInstance *instance, EquivNode **lineNode, const char *form, uint64_t *equivClass,
                     bool overwrite, uint64_t flags, uint64_t ruleNumber) {
    EngineEquivalences &equiv = instance->equiv;
    EquivMemoForget(instance);
    const size_t length = std::strlen(form);
    bool significant = false;
    for (size_t i = 0; i < length && !significant; ++i) {
        significant = EquivTranslate(instance, static_cast<unsigned char>(form[i])) != 0;
    }
    // A form of nothing but ignored characters names no entry.
    if (!significant) return KT_OK;
    if (equiv.root == nullptr && (equiv.root = EquivNewNode()) == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend equivalence table", 1);
    }

    EquivNode *node = equiv.root;
    EquivEntry *entry = nullptr;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t key = EquivTranslate(instance, static_cast<unsigned char>(form[i]));
        const bool last = i + 1 == length;
        if (key == 0 && !last) continue;
        if (entry != nullptr) {
            if (entry->child == nullptr && (entry->child = EquivNewNode()) == nullptr) {
                return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend equivalence table", 1);
            }
            node = entry->child;
        }
        entry = EquivFindOrAddEntry(node, key);
        if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend equivalence table", 1);
        // Walking through a shared number node would add to every form of
        // its line; the line itself may store its own forms again.
        const bool ownLineForm = last && lineNode != nullptr && *lineNode != nullptr && entry->child == *lineNode;
        if ((entry->flags & kEquivSharedChild) != 0 && !ownLineForm) {
            return StoreClash(instance,
                              "Equivalence '%s' clashes with partial version\n"
                              "(form number/non-range attached) already stored",
                              form);
        }
        entry->flags |= flags & kStorePathFlags;
    }

    if (!overwrite && entry->equivClass != 0 && entry->equivClass != *equivClass) {
        if ((flags & kEquivAttrExtras) != 0) {
            if (entry->extras == nullptr) {
                entry->extras = static_cast<EquivExtras *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(EquivExtras)));
                if (entry->extras == nullptr) {
                    return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend equivalence table", 1);
                }
            }
            EquivExtras &extras = *entry->extras;
            if (extras.count < kEquivMaxExtras) {
                extras.classes[extras.count] = *equivClass;
                extras.rules[extras.count] = ruleNumber;
                ++extras.count;
                return KT_OK;
            }
            StoreLog(instance, kStoreTraceEquiv,
                     StoreFormat("[No storage space for duplicate equivalence '%s']\n", form));
        } else {
            StoreLog(instance, kStoreTraceEquiv, StoreFormat("[Equivalence '%s' already stored]\n", form));
        }
        *equivClass = entry->equivClass;
        return KT_ERR_VOV_EQUIV_STORED;
    }

    if (overwrite && entry->extras != nullptr) {
        // The line's first pass may have added its own new class as an
        // extra; the line takes no class number now, so that class goes.
        EquivExtras &extras = *entry->extras;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < extras.count; ++i) {
            if (extras.classes[i] == equiv.nextClass) continue;
            extras.classes[kept] = extras.classes[i];
            extras.rules[kept] = extras.rules[i];
            ++kept;
        }
        extras.count = kept;
    }
    entry->ruleNumber = ruleNumber;
    entry->equivClass = *equivClass;
    entry->flags |= flags;
    entry->formNumber = equiv.formCounter++;
    if ((flags & (kEquivNumberAfter | kEquivNonRangeAfter)) != 0) {
        if (entry->child != nullptr && (lineNode == nullptr || entry->child != *lineNode)) {
            return StoreClash(instance,
                              "Equivalence '%s' (form number/non-range attached)\n"
                              "clashes with matching/extended version already stored",
                              form);
        }
        if (lineNode != nullptr && entry->child == nullptr) {
            if (*lineNode == nullptr) {
                if ((*lineNode = EquivNewNode()) == nullptr) {
                    return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend equivalence table", 1);
                }
                entry->child = *lineNode;
            } else {
                entry->child = *lineNode;
                entry->flags |= kEquivSharedChild;
            }
        }
    }
    return KT_OK;
}

}  // namespace kt::engine
