// Reading a layout: comment, lines, labels, separators, fixed elements, the
// Overlay set list and the default item order.
#include <cstring>

#include "countrydata/model/cdf_order.h"
#include "countrydata/cdf_record.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"

// Gives callers read access to a built layout and its lines, elements and default item order. Line
// numbers count from 0, and the getters for a single line's width, label, label tag or type check
// them against the line count. The element queries walk the element array afresh on every call and
// compare line ranges, so they keep no state. Lists and strings returned by pointer still belong
// to the layout or the country data. The two asserts guard the cast in
// KTFormat_GetDefaultItemOrder, which passes one entry type off as the other.
static_assert(sizeof(FormatOrderEntry) == sizeof(kt::cdf::OrderEntry));
static_assert(offsetof(FormatOrderEntry, qwFlags) == offsetof(kt::cdf::OrderEntry, qwFlags));

namespace {

bool ConfinedTo(const FormatElement &e, uint32_t line) { return e.dwFirstLine == line && e.dwLastLine == line; }

// A null buffer or a size of 0 is skipped, and a null text arrives as an empty string. A layout
// without a comment therefore reads as "".
void CopyOut(char *buffer, size_t size, const char *text) {
    if (buffer != nullptr && size > 0) KTStrCpyMax(buffer, text != nullptr ? text : "", size);
}

}  // namespace

extern "C" KT_API StatusCode KTFormat_GetComment(FormatSpec *ptSpec, char *psBuffer, size_t nSize) {
    CopyOut(psBuffer, nSize, ptSpec->psComment);
    return KT_OK;
}

extern "C" KT_API uint32_t KTFormat_GetLineCount(FormatSpec *ptSpec) { return ptSpec->dwLineCount; }

// A line out of range yields 0 instead of an error.
extern "C" KT_API uint32_t KTFormat_GetLineWidth(FormatSpec *ptSpec, uint32_t dwLine) {
    return dwLine < ptSpec->dwLineCount ? ptSpec->ptLines[dwLine].dwWidth : 0;
}

extern "C" KT_API StatusCode KTFormat_GetLineLabel(FormatSpec *ptSpec, uint32_t dwLine, char *psBuffer, size_t nSize,
                                                   uint32_t *pdwType) {
    // Out of range, the buffer and the type stay untouched and no error is signalled;
    // KTFormat_GetLineLabelTag empties the buffer and signals.
    if (dwLine >= ptSpec->dwLineCount) return KT_ERR_FMT_LINE_RANGE;
    CopyOut(psBuffer, nSize, ptSpec->ptLines[dwLine].sLabel);
    if (pdwType != nullptr) *pdwType = ptSpec->ptLines[dwLine].dwType;
    return KT_OK;
}

extern "C" KT_API StatusCode KTFormat_GetLineLabelTag(FormatSpec *ptSpec, uint32_t dwLine, char *psBuffer,
                                                      size_t nSize) {
    if (dwLine >= ptSpec->dwLineCount) {
        CopyOut(psBuffer, nSize, "");
        return _ErrorSignal(KT_ERR_FMT_LINE_RANGE, "", 1);
    }
    CopyOut(psBuffer, nSize, ptSpec->ptLines[dwLine].sLabelTag);
    return KT_OK;
}

extern "C" KT_API uint32_t KTFormat_GetLineType(FormatSpec *ptSpec, uint32_t dwLine) {
    return dwLine < ptSpec->dwLineCount ? ptSpec->ptLines[dwLine].dwType : 0;
}

// Gives the first character only: a separator of ", " comes back as ','.
// KTFormat_GetDefaultSepString returns the full text, or null when it is empty.
extern "C" KT_API char KTFormat_GetDefaultSeparator(FormatSpec *ptSpec) { return ptSpec->sDefaultSeparator[0]; }

extern "C" KT_API const char *KTFormat_GetDefaultSepString(FormatSpec *ptSpec) {
    return ptSpec->sDefaultSeparator[0] != '\0' ? ptSpec->sDefaultSeparator : nullptr;
}

extern "C" KT_API char KTFormat_GetDefaultTerminator(FormatSpec *ptSpec) { return ptSpec->sDefaultTerminator[0]; }

// Reports an element only when exactly one is confined to the line. With none, or with two, the
// object is KT_CDF_NONE and level and item are not written, so callers must test the object first.
extern "C" KT_API StatusCode KTFormat_GetFixedElement(FormatSpec *ptSpec, uint32_t dwLine, uint32_t *pdwObject,
                                                      uint32_t *pdwLevel, uint32_t *pdwItem) {
    const FormatElement *only = nullptr;
    uint32_t count = 0;
    for (uint32_t e = 0; e < ptSpec->dwElementCount; ++e) {
        if (!ConfinedTo(ptSpec->ptElements[e], dwLine)) continue;
        ++count;
        only = &ptSpec->ptElements[e];
    }
    *pdwObject = KT_CDF_NONE;
    if (count == 1) {
        *pdwObject = only->dwObject;
        *pdwLevel = only->dwLevel;
        *pdwItem = only->dwItem;
    }
    return KT_OK;
}

extern "C" KT_API StatusCode KTFormat_HasFixedElement(FormatSpec *ptSpec, uint32_t dwLine, int *pbFixed) {
    *pbFixed = 0;
    for (uint32_t e = 0; e < ptSpec->dwElementCount && *pbFixed == 0; ++e)
        *pbFixed = ConfinedTo(ptSpec->ptElements[e], dwLine) ? 1 : 0;
    return KT_OK;
}

// Stricter than KTFormat_HasFixedElement: the element must also carry the explicit flag. The
// sub-item is not compared.
extern "C" KT_API int KTFormat_IsFixedElement(FormatSpec *ptSpec, uint32_t dwObject, uint32_t dwLevel,
                                              uint32_t dwItem, uint32_t dwLine) {
    for (uint32_t e = 0; e < ptSpec->dwElementCount; ++e) {
        const FormatElement &el = ptSpec->ptElements[e];
        if (el.dwObject == dwObject && el.dwLevel == dwLevel && el.dwItem == dwItem && ConfinedTo(el, dwLine) &&
            (el.qwFlags & KT_FMT_ELEM_EXPLICIT) != 0)
            return 1;
    }
    return 0;
}

extern "C" KT_API StatusCode KTFormat_LineHasElement(FormatSpec *ptSpec, uint32_t dwLine, int *pbHas) {
    *pbHas = 0;
    for (uint32_t e = 0; e < ptSpec->dwElementCount && *pbHas == 0; ++e) {
        const FormatElement &el = ptSpec->ptElements[e];
        *pbHas = el.dwFirstLine <= dwLine && dwLine <= el.dwLastLine ? 1 : 0;
    }
    return KT_OK;
}

// Hands out the layout's own array, which FormatFreeSpec releases together with its strings; the
// caller must not free it.
extern "C" KT_API StatusCode KTFormat_GetOVSetList(FormatSpec *ptSpec, uint32_t *pdwCount, char ***pppsSets) {
    *pdwCount = ptSpec->dwOverlaySetCount;
    *pppsSets = ptSpec->ppsOverlaySets;
    return KT_OK;
}

// Follows the variation currently selected in the country data, not the one a layout was built
// with.
extern "C" KT_API uint32_t KTFormat_GetDefaultItemOrder(CountryData *ptCountry, const FormatOrderEntry **pptOrder) {
    const kt::cdf::Variation &v = ptCountry->atVariations[ptCountry->dwCurrentVariation];
    *pptOrder = reinterpret_cast<const FormatOrderEntry *>(v.ptOrder);
    return v.dwOrderCount;
}
