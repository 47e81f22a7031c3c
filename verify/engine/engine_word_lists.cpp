// The engine's word lists and their scanners.
#include "verify/engine/engine_word_lists.h"

#include "kt_memory.h"

namespace kt::engine {

void FreeResourceWordList(ResourceWordList *list) {
    if (list == nullptr) return;
    if (list->words != nullptr) {
        for (uint64_t i = 0; i < list->count; ++i) KTFreeFixed(list->words[i]);
        KTFreeFixed(list->words);
    }
    list->words = nullptr;
    list->count = 0;
}

void FreeFuzzyResourceWordList(FuzzyResourceWordList *list) {
    if (list == nullptr) return;
    FreeResourceWordList(&list->list);
    KTFreeFixed(list->distances);
    list->distances = nullptr;
}

}  // namespace kt::engine
