// The work lists of an engine instance and their comparators: the score
// retention list, the conflict list, the input word and duplicate lists and,
// for the USA, the plus-four retention list.

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace kt::engine {
namespace {

template <typename T>
int CompareListOrder(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

struct CompareListSpec {
    HLIST EngineCompareSettings::*member;
    uint64_t flags;
    KTListCompareFn compare;
    uint32_t entrySize;
    bool userIsInstance;
    const char *failText;
};

}  // namespace

int CompareDuplicate(const void *a, const void *b, void *) {
    const auto *x = static_cast<const InputDuplicateEntry *>(a);
    const auto *y = static_cast<const InputDuplicateEntry *>(b);
    // Descending: the larger key comes first.
    if (int c = CompareListOrder(y->token, x->token)) return c;
    return CompareListOrder(y->wordPosition, x->wordPosition);
}

StatusCode CreateCompareWorkLists(EngineInstance *instance) {
    static const CompareListSpec kLists[] = {
        // Kept by pointer and owning nothing: its entries are blocks of the
        // instance's retention store (engine_retention_store.h).
        {&EngineCompareSettings::scoreRetention, KT_LIST_UNIQUE | KT_LIST_BY_POINTER | KT_LIST_NOT_OWNED,
         SortScoreRetention, sizeof(ScoreRetentionEntry), false, "VOV: Unable to allocate score retention list"},
        {&EngineCompareSettings::conflicts, 0, CompareConflict, sizeof(ConflictEntry), true,
         "VOV: Unable to create conflict list"},
        {&EngineCompareSettings::inputWords, 0, nullptr, sizeof(InputWordEntry), false,
         "VOV: Unable to create input word list"},
        {&EngineCompareSettings::inputDuplicates, KT_LIST_UNIQUE, CompareDuplicate, sizeof(InputDuplicateEntry),
         false, "VOV: Unable to create input duplicate list"},
    };
    EngineCompareSettings &compare = instance->compare;
    for (const CompareListSpec &spec : kLists) {
        HLIST &list = compare.*spec.member;
        list = _ListCreate(spec.flags, spec.compare, spec.entrySize, spec.userIsInstance ? instance : nullptr);
        if (list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, spec.failText, 1);
    }
    if (instance->settings.country != kCountryUsa) return KT_OK;
    compare.plusFourRetention = _ListCreate(KT_LIST_UNIQUE, ComparePlusFour, sizeof(PlusFourEntry), nullptr);
    if (compare.plusFourRetention == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Creating Plus Four retention list", 1);
    return KT_OK;
}

}  // namespace kt::engine
