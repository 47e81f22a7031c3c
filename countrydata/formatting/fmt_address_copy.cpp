// KTFAddr_Copy: a deep copy of a FormattedAddress's lines and visible
// elements (Overlay hits are not copied).
#include <cstring>

#include "countrydata/formatting/fmt_address.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

// Duplicates a FormattedAddress so that source and copy share no text and can be deleted in either
// order. Lines are copied first, then visible elements, each text through CopyText, which passes
// NULL on as NULL. Every failed allocation leaves through CopyFailed, with the partial copy
// already in the caller's hands.
char *CopyText(const char *text) {
    if (text == nullptr) return nullptr;
    return static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
}

StatusCode CopyFailed() { return _ErrorSignal(KT_ERR_NO_MEMORY, "KTFAddr_Copy", 1); }

}  // namespace

// On a memory failure the copy made so far is stored for the caller to
// delete; the counts cover only what was copied.
extern "C" KT_API StatusCode KTFAddr_Copy(FormattedAddress **pptCopy, FormattedAddress *ptSource) {
    *pptCopy = nullptr;
    // A NULL source is no error: the caller gets KT_OK with a NULL copy.
    if (ptSource == nullptr) return KT_OK;
    auto *copy = static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress)));
    if (copy == nullptr) return CopyFailed();
    *pptCopy = copy;
    const uint32_t lineSlots = ptSource->dwLineCount == 0 ? 1 : ptSource->dwLineCount;
    copy->ptLines = static_cast<FormattedLine *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedLine) * lineSlots));
    if (copy->ptLines == nullptr) return CopyFailed();
    // The full count can be set before the texts are copied, since the zeroed slots not yet
    // reached hold NULL texts.
    copy->dwLineCount = ptSource->dwLineCount;
    for (uint32_t i = 0; i < ptSource->dwLineCount; ++i) {
        copy->ptLines[i].qwFlags = ptSource->ptLines[i].qwFlags;
        if (ptSource->ptLines[i].psText == nullptr) continue;
        copy->ptLines[i].psText = CopyText(ptSource->ptLines[i].psText);
        if (copy->ptLines[i].psText == nullptr) return CopyFailed();
    }
    if (ptSource->dwVisibleCount == 0) return KT_OK;
    copy->ptVisible =
        static_cast<VisibleElement *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(VisibleElement) * ptSource->dwVisibleCount));
    if (copy->ptVisible == nullptr) return CopyFailed();
    copy->dwVisibleRoom = ptSource->dwVisibleCount;
    for (uint32_t v = 0; v < ptSource->dwVisibleCount; ++v) {
        const VisibleElement &from = ptSource->ptVisible[v];
        VisibleElement &to = copy->ptVisible[v];
        // The assignment brings over the source's own text pointer as well, so it must be replaced
        // before this slot is counted, or deleting the copy would free the source's text.
        to = from;
        to.psText = CopyText(from.psText);
        if (from.psText != nullptr && to.psText == nullptr) return CopyFailed();
        // If the third of five texts fails, the count stays at 2 and KTFAddr_Delete frees just
        // those two.
        copy->dwVisibleCount = v + 1;
    }
    return KT_OK;
}
