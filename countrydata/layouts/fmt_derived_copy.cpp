// The copy of a variation's template that every derived layout starts
// from, the lookup of the template, and the move of the first postcode
// element to the end of a layout.
#include <algorithm>
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/layouts/fmt_derived.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::cdf {
namespace {

StatusCode CopyLines(CountryData *cd, FormatSpec *spec, uint32_t count, uint32_t width) {
    // A count of 0 still asks for one line, so a null result means only that memory ran out. The
    // zeroed memory is what leaves labels, types and flags empty.
    auto *lines = static_cast<FormatLine *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormatLine) * std::max(count, 1u)));
    if (lines == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, cd->sCountryName, 1);
    for (uint32_t n = 0; n < count; ++n) {
        lines[n].dwWidth = width;
        lines[n].dwNominalWidth = width;
    }
    spec->ptLines = lines;
    spec->dwLineCount = count;
    return KT_OK;
}

// The derived layout owns its set codes: formatting removes the codes of
// sets that fail from this array, which must not change the template's.
StatusCode CopyOverlaySets(FormatSpec *spec, const FormatSpec *source) {
    if (source->dwOverlaySetCount == 0 || source->ppsOverlaySets == nullptr) return KT_OK;
    auto *sets = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(char *) * source->dwOverlaySetCount));
    if (sets == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Copying Overlay set list", 1);
    // The array is attached before it is filled, so that CopyTemplate's FormatFreeSpec call can
    // reach it if a later entry fails.
    spec->ppsOverlaySets = sets;
    for (uint32_t n = 0; n < source->dwOverlaySetCount; ++n) {
        const char *code = source->ppsOverlaySets[n] != nullptr ? source->ppsOverlaySets[n] : "";
        sets[n] = static_cast<char *>(KTStoreFixed(code, std::strlen(code) + 1));
        if (sets[n] == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Copying Overlay set list entry", 1);
        // The count grows only after an entry is stored: if the third of five codes fails, it
        // stays at 2 and covers just the filled entries.
        spec->dwOverlaySetCount = n + 1;
    }
    return KT_OK;
}

StatusCode CopyElements(FormatSpec *spec, const FormatSpec *source) {
    if (source->dwElementCount == 0) return KT_OK;
    // This is a byte copy, so pointers inside the elements, such as psText, still refer to the
    // template's texts.
    auto *elements = static_cast<FormatElement *>(
        KTStoreFixed(source->ptElements, sizeof(FormatElement) * static_cast<uint64_t>(source->dwElementCount)));
    if (elements == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    // The constant is widened before it is inverted; the complement of a 32-bit unsigned value
    // would also clear the upper half of qwFlags.
    for (uint32_t n = 0; n < source->dwElementCount; ++n) elements[n].qwFlags &= ~uint64_t{KT_FMT_ELEM_ABBREVIATE};
    spec->ptElements = elements;
    spec->dwElementCount = source->dwElementCount;
    return KT_OK;
}

}  // namespace

FormatSpec *FindTemplate(CountryData *cd, uint32_t variation, TemplateKind kind) {
    if (variation >= cd->dwVariationCount || variation >= kVariationCount) return nullptr;
    const Variation &v = cd->atVariations[variation];
    return kind == TemplateKind::kPartial ? v.ptPartialTemplate : v.ptPicklistTemplate;
}

StatusCode CopyTemplate(CountryData *cd, const FormatSpec *source, uint32_t width, uint32_t variation, uint32_t mode,
                        FormatSpec **out) {
    *out = nullptr;
    FormatSpec *spec = nullptr;
    StatusCode status = FormatAllocSpec(cd, &spec);
    if (status != KT_OK) return status;

    // Everything else is the template's, shared: element texts, Overlay
    // item records, the lists, the comment and the conditional format text.
    *spec = *source;
    // The struct assignment has overwritten whatever FormatAllocSpec set, so the layout's own
    // values must be written after it.
    spec->ptCountry = cd;
    spec->pvConnection = cd->pvConnection;
    spec->dwVariation = variation;
    // The shared pointers remain the template's, so the template has to outlive the derived
    // layout.
    spec->bOwnsSharedParts = 0;
    spec->bDerived = 1;
    spec->pvOverlayHandle = nullptr;
    // Counts and array pointers are cleared before the copy steps; otherwise an early failure
    // would hand the template's own arrays to FormatFreeSpec.
    spec->dwLineCount = 0;
    spec->ptLines = nullptr;
    spec->dwElementCount = 0;
    spec->ptElements = nullptr;
    spec->dwOverlaySetCount = 0;
    spec->ppsOverlaySets = nullptr;
    spec->bSingleLine = 1;
    spec->dwSingleLineMode = mode;

    // Each step runs only if the one before succeeded, so status keeps the first error.
    status = CopyLines(cd, spec, source->dwLineCount, width);
    if (status == KT_OK) status = CopyOverlaySets(spec, source);
    if (status == KT_OK) status = CopyElements(spec, source);
    if (status != KT_OK) {
        FormatFreeSpec(spec);
        return status;
    }
    *out = spec;
    return KT_OK;
}

void MoveFirstPostcodeLast(FormatSpec *spec) {
    const uint32_t count = spec->dwElementCount;
    // The test for 0 comes first because count - 1 would wrap around on an empty layout.
    if (count == 0 || spec->ptElements[count - 1].dwObject == kDerivedPostcodeObject) return;
    FormatElement *begin = spec->ptElements;
    FormatElement *first = std::find_if(begin, begin + count, [](const FormatElement &element) {
        return element.dwObject == kDerivedPostcodeObject;
    });
    // Rotating by one shifts the later elements down a place: objects 6, 4, 1, 2 become 6, 1, 2,
    // 4. Elements move by value, so indexes or pointers taken earlier may then name a different
    // element.
    if (first != begin + count) std::rotate(first, first + 1, begin + count);
}

}  // namespace kt::cdf
