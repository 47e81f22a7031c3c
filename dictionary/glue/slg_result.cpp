// Results of the single-line search glue and the two LLD operations every
// part of the glue uses: combining two records and freeing one.
#include <new>

#include "dictionary/glue/slg_glue.h"
#include "kt_store.h"

namespace kt::slg {

SingleLineResult *NewResult() { return new (std::nothrow) SingleLineResult{}; }

void FreeResult(SingleLineResult *result) {
    if (result == nullptr) return;
    if (result->ownsData) DeleteLLData(&result->data, 1);
    delete result;
}

void FreeResultList(SingleLineResult *head) {
    while (head != nullptr) {
        SingleLineResult *next = head->next;
        FreeResult(head);
        head = next;
    }
}

// The data store's combination (code 14): a new record holding both, or a
// copy of the first when the second is none.
StatusCode CombineLLData(void * /*store*/, const LLD *first, const LLD *second, LLD **out) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_LL2_COMBINE;
    request.pvInstance = const_cast<LLD *>(first);
    KT_LL2_SLOT(&request, 5) = reinterpret_cast<uint64_t>(second);
    KT_LL2_SLOT(&request, 6) = reinterpret_cast<uint64_t>(out);
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

// The match texts on range items belong to their items, so both flags free
// the whole record; the flag stays for callers that say which they mean.
void DeleteLLData(LLD **lld, int /*flag*/) {
    if (lld == nullptr || *lld == nullptr) return;
    KTLL2_DestroyData(lld);
    *lld = nullptr;
}

}  // namespace kt::slg
