// Input word list entries of a base table build and their combinations.
#include "verify/engine/equiv/engine_base_words.h"

#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"

namespace kt::engine {
namespace {

// Appends the classes of from to into, within the entry's places.
void BaseWordsJoin(InputWordEntry &into, const InputWordEntry &from) {
    // Classes that no longer fit in kInputWordClasses places are dropped without an error, so a
    // long join never writes past the array.
    for (uint64_t i = 0; i < from.classCount && into.classCount < kInputWordClasses; ++i) {
        into.classes[into.classCount++] = from.classes[i];
    }
}

// The temporary list of the combinations, deleted on every path.
struct BaseWordsTempList {
    HLIST list = nullptr;
    ~BaseWordsTempList() {
        if (list != nullptr) KTListDelete(list);
    }
};

}  // namespace

StatusCode BaseWordsBegin(BaseWordCollector &collector, EngineInstance *instance, uint32_t tokenIndex) {
    collector.instance = instance;
    HLIST list = instance->compare.inputWords;
    // An inactive collector may still be given classes by BaseWordsAppend, but BaseWordsEnd and
    // BaseWordsCombine then leave the list untouched.
    collector.active = instance->settings.tokenScore == 0 && list != nullptr;
    collector.firstAdded = 0;
    collector.entry.token = tokenIndex;
    collector.entry.word = 0;
    collector.entry.classCount = 0;
    if (!collector.active) return KT_OK;
    // The count doubles as the index of this build's first entry; BaseWordsCombine starts there
    // and so leaves the entries of earlier builds alone.
    return KTListEntries(list, &collector.firstAdded);
}

void BaseWordsAppend(BaseWordCollector &collector, uint64_t equivClass) {
    InputWordEntry &entry = collector.entry;
    if (entry.classCount < kInputWordClasses) entry.classes[entry.classCount++] = equivClass;
}

StatusCode BaseWordsEnd(BaseWordCollector &collector, int32_t nextWord) {
    StatusCode status = KT_OK;
    if (collector.active && collector.entry.classCount > 0) {
        status = _ListAdd(collector.instance->compare.inputWords, &collector.entry, nullptr);
    }
    // An entry without classes is dropped; the next one still starts at
    // the current word, so that it names its own first word.
    collector.entry.word = static_cast<uint64_t>(nextWord);
    collector.entry.classCount = 0;
    return status;
}

StatusCode BaseWordsCombine(BaseWordCollector &collector) {
    if (!collector.active) return KT_OK;
    HLIST list = collector.instance->compare.inputWords;
    uint64_t total = 0;
    StatusCode status = KTListEntries(list, &total);
    // Joining takes at least two entries of this build: with firstAdded 5 and total 6 there is
    // only entry 5, and nothing is added.
    if (status != KT_OK || total < collector.firstAdded + 2) return status;

    BaseWordsTempList temp;
    // The combinations gather here first, and the shared list grows only once all are made. A
    // failure while joining thus leaves it with the single entries alone.
    temp.list = _ListCreate(0, nullptr, sizeof(InputWordEntry), nullptr);
    if (temp.list == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to create tempoarary input word list", 1);
    InputWordEntry combined{};
    InputWordEntry next{};
    // Entries A, B, C give A+B, A+B+C and B+C in that order; C starts none, as nothing follows it.
    for (uint64_t i = collector.firstAdded; i + 1 < total; ++i) {
        if ((status = KTListGet(list, i, &combined)) != KT_OK) return status;
        for (uint64_t j = i + 1; j < total; ++j) {
            if ((status = KTListGet(list, j, &next)) != KT_OK) return status;
            // combined is not reset between turns of j, so each one extends the last. It keeps the
            // token and word number of entry i, since the join touches only the classes.
            BaseWordsJoin(combined, next);
            if ((status = _ListAdd(temp.list, &combined, nullptr)) != KT_OK) return status;
        }
    }
    uint64_t made = 0;
    if ((status = KTListEntries(temp.list, &made)) != KT_OK) return status;
    for (uint64_t k = 0; k < made; ++k) {
        const void *entry = KTListLock(temp.list, k);
        if (entry == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to lock temporary input word list", 1);
        status = _ListAdd(list, entry, nullptr);
        // The unlock comes before the status test, so that a failed add does not leave the entry
        // locked.
        KTListUnLock(temp.list, k);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::engine
