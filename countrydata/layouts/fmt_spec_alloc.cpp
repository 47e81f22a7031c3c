// Allocation and release of layouts: the zeroed layout, its lines, the
// references to the shared lists, and KTFormat_DeleteSpec.
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::cdf {

// Creates layouts and tears them down again. A layout starts zeroed, so FormatFreeSpec can release
// one that was only partly built, and FormatAllocLines then supplies its lines. The abbreviation
// and substitution lists are reference counted: FormatHoldList takes a reference and
// FormatReleaseList gives it back. Two flags, bDerived and bOwnsSharedParts, decide which parts
// are freed with the layout.
StatusCode FormatAllocSpec(CountryData *cd, FormatSpec **out) {
    *out = nullptr;
    auto *spec = static_cast<FormatSpec *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormatSpec)));
    if (spec == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate formatting specification", 1);
    spec->ptCountry = cd;
    if (cd != nullptr) spec->pvConnection = cd->pvConnection;
    spec->qwAfnorLineWidth = KT_FMT_DEFAULT_AFNOR_WIDTH;
    *out = spec;
    return KT_OK;
}

StatusCode FormatAllocLines(FormatSpec *spec, uint32_t count) {
    // A count of 0 still allocates one record, so a null result can only mean lack of memory.
    auto *lines = static_cast<FormatLine *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormatLine) * (count == 0 ? 1 : count)));
    if (lines == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Probably too many format lines", 1);
    for (uint32_t i = 0; i < count; ++i) {
        lines[i].dwWidth = KT_FMT_DEFAULT_LINE_WIDTH;
        lines[i].dwNominalWidth = KT_FMT_DEFAULT_LINE_WIDTH;
    }
    // The old lines go only once the new ones exist; a failed allocation leaves the layout as it
    // was.
    KTFreeFixed(spec->ptLines);
    spec->ptLines = lines;
    spec->dwLineCount = count;
    return KT_OK;
}

void FormatHoldList(HLIST list) {
    if (list != nullptr) KTListAttach(list);
}

// KTListDelete only marks a list that is still attached; the detach that
// drops the last reference deletes it.
void FormatReleaseList(HLIST list) {
    if (list == nullptr) return;
    KTListDelete(list);
    KTListDetach(list);
}

void FormatFreeSpec(FormatSpec *spec) {
    if (spec == nullptr) return;
    // A derived layout has its own element array, lines and set list, but leaves the element
    // texts, the lists, the comment texts and the Overlay items alone. Freeing those here would
    // release them under another holder.
    const bool derived = spec->bDerived != 0;
    if (!derived) {
        for (uint32_t i = 0; i < spec->dwElementCount; ++i) KTFreeFixed(spec->ptElements[i].psText);
    }
    KTFreeFixed(spec->ptElements);
    if (!derived && spec->bOwnsSharedParts != 0) {
        FormatReleaseList(spec->hAbbreviations);
        FormatReleaseList(spec->hCharSubstitutions);
        KTFreeFixed(spec->psComment);
        KTFreeFixed(spec->psConditionalFormat);
    }
    KTFreeFixed(spec->ptLines);
    TerminateOverlay(spec);
    if (spec->ppsOverlaySets != nullptr) {
        for (uint32_t i = 0; i < spec->dwOverlaySetCount; ++i) KTFreeFixed(spec->ppsOverlaySets[i]);
        KTFreeFixed(spec->ppsOverlaySets);
    }
    if (!derived) KTFreeFixed(spec->ptOverlayItems);
    KTFreeFixed(spec);
}

}  // namespace kt::cdf

// Returns null so that a caller can delete and reset its pointer in one assignment.
extern "C" KT_API FormatSpec *KTFormat_DeleteSpec(FormatSpec *ptSpec) {
    kt::cdf::FormatFreeSpec(ptSpec);
    return nullptr;
}
