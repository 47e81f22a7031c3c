// The text of one layout element for one address (GetAddressItem):
// conditional replacement or suppression, then the text by the element's
// object: ancillary data, an Overlay item, a literal, the country, or the
// element's tag in the address with its matched word, PO box name,
// abbreviations and sub-items.
// kt-build: own-unit
#include <algorithm>
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "countrydata/formatting/fmt_text_steps.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr uint32_t kAncillaryObject = 12;   // A
constexpr uint32_t kNothing = kNone;        // a replacement object that prints nothing

// The element as printed: the layout's, or a conditional's replacement
// with the conditional's flags added.
struct PrintedElement {
    uint32_t object;
    uint32_t level;
    uint32_t item;
    uint32_t subItem;
    uint64_t flags;
};

bool IsWordSeparator(char c) { return c == kWordSeparator || c == kWordSeparatorAlt; }

// The tag text of the element, built in text (kElementTextSize bytes).
StatusCode TagText(const FormatSpec *spec, const LLD *lld, const PrintedElement &e, char *text) {
    uint32_t o = 0, l = 0, t = 0;
    if (FindItem(lld, e.object, e.level, e.item, &o, &l, &t) == 0) return KT_OK;
    const LLDLevel *level = lld->pptObj[o]->pptLevel[l];
    if (level->ptTag == nullptr || t >= level->wTagCount) return KT_OK;
    const LLDTag &tag = level->ptTag[t];
    if (tag.sTagData == nullptr) return KT_OK;

    // "#": the start moves past the first m word separators (only a byte 5
    // moves it; a byte 11 is counted without moving it).
    const char *start = tag.sTagData;
    if ((e.flags & KT_FMT_ELEM_MATCHED_WORDS) != 0 && tag.wMatchNum != 0 && tag.wMatchNum != KT_LLD_UNMATCHED) {
        const char *p = tag.sTagData;
        for (uint32_t n = 0; n < tag.wMatchNum && *p != '\0'; ++p) {
            if (!IsWordSeparator(*p)) continue;
            ++n;
            if (*p == kWordSeparator) start = p + 1;
        }
    }
    size_t length = 0;
    while (start[length] != '\0' && !IsWordSeparator(start[length]) && length + 1 < kElementTextSize) ++length;
    std::memcpy(text, start, length);
    text[length] = '\0';

    const CountryData *cd = spec->ptCountry;
    if (e.object == KT_OBJ_POBOX) {
        const StatusCode status = ProcessPOBoxString(cd, tag.wTagNum, text, kElementTextSize);
        if (status != KT_OK) {
            text[0] = '\0';
            return status;
        }
    }
    if ((e.flags & KT_FMT_ELEM_ABBREVIATE) != 0) ApplyAbbreviations(spec, e.object, e.level, e.item, text);
    JoinSubItems(cd, e.object, e.level, e.item, e.subItem, text);
    return KT_OK;
}

void CountryText(const FormatSpec *spec, uint32_t item, char *text) {
    const CountryData *cd = spec->ptCountry;
    const char *source = "";
    if (item == 0) source = spec->sLocalCountryName;
    if (item == 1) source = cd->sLongISOCode;
    if (item == 2) source = cd->sShortISOCode;
    KTStrCpyMax(text, source, kElementTextSize);
}

}  // namespace

StatusCode GetAddressItem(const FormatSpec *spec, const LLD *lld, const OverlayLookupResult *overlay,
                          uint32_t element, char *text, size_t size, uint64_t *lineFlags,
                          FormattedOverlayHit *hits, uint32_t hitCount) {
    if (size == 0) return KT_OK;
    text[0] = '\0';
    if (element >= spec->dwElementCount) return KT_OK;
    const FormatElement &layout = spec->ptElements[element];

    PrintedElement e{layout.dwObject, layout.dwLevel, layout.dwItem, layout.dwSubItem, layout.qwFlags};
    const Conditional *conditional = nullptr;
    if (EvaluateCondition(spec, lld, layout, &conditional) != 0) {
        const ConditionElement &b = conditional->tB;
        if (b.dwObject == kNothing) return KT_OK;
        e = {b.dwObject, b.dwLevel, b.dwItem, b.dwSubItem, layout.qwFlags | b.qwFlags};
    }

    // Every text is built in a buffer of its own size and cut to the
    // caller's at the end.
    char work[kElementTextSize] = "";
    StatusCode status = KT_OK;
    switch (e.object) {
    case kAncillaryObject:
        BuildAncillaryData(lld, work, sizeof work, spec->ptCountry, e.level, e.item);
        break;
    case kOverlayObject:
        status = GetOverlayItem(spec, overlay, element, work, sizeof work, lineFlags, hits, hitCount);
        break;
    case KT_FMT_LITERAL_OBJECT:
        KTStrCpyMax(work, layout.psText != nullptr ? layout.psText : "", sizeof work);
        break;
    case KT_OBJ_COUNTRY:
        CountryText(spec, e.item, work);
        break;
    default:
        status = TagText(spec, lld, e, work);
        break;
    }
    KTStrCpyMax(text, work, size);
    return status;
}

}  // namespace kt::cdf
