// The initial pick-list records: what the search itself (record 0, step
// level -1) and the first level below it (record 1, level 0) showed, kept
// for the auto step-in advice.
#include <cstring>

#include "capture/uf_session.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {
namespace {

// Kind of input-term normalisation for a kept search text.
constexpr uint32_t kInitialTermKind = 1;

// The record that belongs to the current step level, or none when the
// stack is deeper than level 0.
InitialPicklist *InitialRecordForLevel(UFInstance *session) {
    const int32_t level = session->tStepLevelHead.swLevel;
    if (level < 0) return &session->atInitialPicklist[0];
    if (level == 0) return &session->atInitialPicklist[1];
    return nullptr;
}

}  // namespace

StatusCode SetInitialPicklistSize(UFInstance *session, uint32_t record, uint64_t count) {
    if (record > 1) return KT_ERR_INDEX_PAST_END;
    InitialPicklist &list = session->atInitialPicklist[record];
    KTFreeFixed(list.ptEntries);
    list.ptEntries = nullptr;
    list.dwCount = 0;
    list.dwFlags = 0;
    list.iStepInOffset = -1;
    if (count == 0) return KT_OK;
    if (count > UINT64_MAX / sizeof(InitialPicklistEntry)) return KT_ERR_NO_MEMORY;
    list.ptEntries = static_cast<InitialPicklistEntry *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(InitialPicklistEntry)));
    if (list.ptEntries == nullptr) return KT_ERR_NO_MEMORY;
    list.dwCount = count;
    return KT_OK;
}

void StoreInitialSearchString(UFInstance *session, const char *text) {
    if (session->bHandling != 0 || text == nullptr || *text == '\0') return;
    InitialPicklist *list = InitialRecordForLevel(session);
    if (list == nullptr) return;
    KTStrCpyMax(list->sSearch, text, sizeof list->sSearch);
    KTLL2_PreprocessInputTerms(list->sSearch, kInitialTermKind);
    RemoveCharFromString(list->sSearch, ' ');
}

void RemoveCharFromString(char *text, char c) {
    if (text == nullptr) return;
    char *out = text;
    for (const char *in = text; *in != '\0'; ++in) {
        if (*in != c) *out++ = *in;
    }
    *out = '\0';
}

}  // namespace kt::capture
