// The list of input words that share their whole class sequence with
// another input word, so that the scoring can tell a repeated word.
#include <cstring>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "verify/engine/glue/engine_search_read.h"

namespace kt::engine {
namespace {

bool DuplicatesSameClasses(const InputWordEntry &a, const InputWordEntry &b) {
    if (a.classCount != b.classCount) return false;
    const uint64_t n = a.classCount < kInputWordClasses ? a.classCount : kInputWordClasses;
    return std::memcmp(a.classes, b.classes, n * sizeof a.classes[0]) == 0;
}

// Adds the key, or marks the present entry when the twin lies in the same
// token.
StatusCode DuplicatesRecord(HLIST list, const InputDuplicateEntry &entry) {
    uint64_t index = 0;
    int found = 0;
    StatusCode status = KTListFind(list, &entry, &index, &found);
    if (status != KT_OK) return status;
    if (found == 0) {
        status = _ListAdd(list, &entry, nullptr);
        if (status != KT_OK) return _ErrorSignal(status, "VOV: Unable to add to input duplicate list", 1);
        return KT_OK;
    }
    if (entry.sameToken == 0) return KT_OK;
    auto *present = static_cast<InputDuplicateEntry *>(KTListLock(list, index));
    if (present == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to lock input duplicate list", 1);
    present->sameToken = 1;
    KTListUnLock(list, index);
    return KT_OK;
}

}  // namespace

StatusCode BuildInputDuplicateList(EngineInstance *instance) {
    HLIST words = instance->compare.inputWords;
    HLIST duplicates = instance->compare.inputDuplicates;
    if (words == nullptr || duplicates == nullptr) return KT_OK;
    uint64_t count = 0;
    KTListEntries(words, &count);
    // Every word entry is locked once for the whole build: the word list
    // does not change meanwhile (only the duplicate list grows).
    kt::Vector<const InputWordEntry *> entries;
    entries.reserve(static_cast<size_t>(count));
    StatusCode status = KT_OK;
    for (uint64_t i = 0; i < count; ++i) {
        const auto *entry = static_cast<const InputWordEntry *>(KTListLock(words, i));
        if (entry == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to lock input word list", 1);
            break;
        }
        entries.push_back(entry);
    }
    for (size_t i = 0; i < entries.size() && status == KT_OK && entries.size() == count; ++i) {
        for (size_t j = 0; j < entries.size() && status == KT_OK; ++j) {
            if (j == i || !DuplicatesSameClasses(*entries[i], *entries[j])) continue;
            const InputDuplicateEntry entry{entries[i]->token, entries[i]->word,
                                            entries[i]->token == entries[j]->token ? 1u : 0u};
            status = DuplicatesRecord(duplicates, entry);
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) KTListUnLock(words, i);
    return status;
}

}  // namespace kt::engine
