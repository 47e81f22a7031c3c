// Copying a layout (KTFormat_CloneSpecEx): the copy owns every part of its
// own (lines, elements and their texts, Overlay set codes and item
// records, comment and conditional format text) and holds its own
// reference to the two lists, so source and copy may be deleted in either
// order.
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace {

// A copy of count records of size bytes each; true when nothing was to be
// copied or the copy was made.
template <typename T>
bool CopyArray(T **target, const T *source, uint32_t count) {
    *target = nullptr;
    if (source == nullptr || count == 0) return true;
    *target = static_cast<T *>(KTStoreFixed(source, sizeof(T) * static_cast<uint64_t>(count)));
    return *target != nullptr;
}

bool CopyText(char **target, const char *source) {
    *target = nullptr;
    if (source == nullptr) return true;
    *target = static_cast<char *>(KTStoreFixed(source, std::strlen(source) + 1));
    return *target != nullptr;
}

StatusCode CopyParts(FormatSpec *clone, const FormatSpec *source) {
    if (!CopyArray(&clone->ptLines, source->ptLines, source->dwLineCount))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to clone format lines", 1);

    const uint32_t sets = clone->dwOverlaySetCount;
    clone->dwOverlaySetCount = 0;
    if (sets > 0) {
        clone->ppsOverlaySets = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(char *) * sets));
        if (clone->ppsOverlaySets == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Cloning Overlay set list", 1);
        for (uint32_t i = 0; i < sets; ++i) {
            if (!CopyText(&clone->ppsOverlaySets[i], source->ppsOverlaySets[i]))
                return _ErrorSignal(KT_ERR_NO_MEMORY, "Cloning Overlay set list entry", 1);
            ++clone->dwOverlaySetCount;
        }
    }

    const uint32_t elements = clone->dwElementCount;
    clone->dwElementCount = 0;
    if (!CopyArray(&clone->ptElements, source->ptElements, elements))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Cloning element array", 1);
    for (uint32_t e = 0; e < elements; ++e) clone->ptElements[e].psText = nullptr;
    clone->dwElementCount = elements;
    for (uint32_t e = 0; e < elements; ++e) {
        if (!CopyText(&clone->ptElements[e].psText, source->ptElements[e].psText))
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Cloning unconditional text", 1);
    }

    const uint32_t items = clone->dwOverlayItemCount;
    clone->dwOverlayItemCount = 0;
    if (!CopyArray(&clone->ptOverlayItems, source->ptOverlayItems, items))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Cloning Overlay item list", 1);
    clone->dwOverlayItemCount = items;

    if (!CopyText(&clone->psComment, source->psComment) ||
        !CopyText(&clone->psConditionalFormat, source->psConditionalFormat))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Cloning formatting texts", 1);
    return KT_OK;
}

}  // namespace

extern "C" KT_API StatusCode KTFormat_CloneSpecEx(FormatSpec **pptClone, FormatSpec *ptSource,
                                                  CountryData *ptCountry) {
    *pptClone = nullptr;
    if (ptSource == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to lock original specification", 1);
    auto *clone = static_cast<FormatSpec *>(_AllocFixed(0, sizeof(FormatSpec)));
    if (clone == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate formatting specification clone", 1);
    *clone = *ptSource;
    // Until each part is copied the clone refers to none of its source's.
    clone->ptCountry = ptCountry;
    clone->pvConnection = ptCountry != nullptr ? ptCountry->pvConnection : nullptr;
    clone->pvOverlayHandle = nullptr;
    clone->bDerived = 0;
    clone->bOwnsSharedParts = 1;
    clone->ptLines = nullptr;
    clone->ppsOverlaySets = nullptr;
    clone->ptElements = nullptr;
    clone->ptOverlayItems = nullptr;
    clone->psComment = nullptr;
    clone->psConditionalFormat = nullptr;
    kt::cdf::FormatHoldList(clone->hAbbreviations);
    kt::cdf::FormatHoldList(clone->hCharSubstitutions);

    const StatusCode status = CopyParts(clone, ptSource);
    if (status != KT_OK) {
        kt::cdf::FormatFreeSpec(clone);
        return status;
    }
    *pptClone = clone;
    return KT_OK;
}
