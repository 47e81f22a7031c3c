// The text of an Overlay element (object D) for one address: the values of
// its item in every record of its set's result, joined by ";", the marks
// the line gets for a set without a usable result or a record without a
// text, and the hits of the layout's configured Overlay items.
#include <cstdio>
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_address.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "countrydata/formatting/fmt_overlay.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kSetCodeSize = 32;       // at most 31 characters
constexpr size_t kHitNameSize = 128;      // set and item code: at most 127 characters
constexpr const char kImputedSuffix[] = ".IsImputed";
constexpr const char kNotImputedSuffix[] = ".NotImputed";
constexpr size_t kHitTokenSize = kHitNameSize + sizeof kNotImputedSuffix;

// The set code of Overlay level `set`: its first item's code up to the
// first "." (at most 31 characters); empty when the country has no such
// level.
void SetCodeOf(const CountryData *cd, uint32_t set, char *code) {
    code[0] = '\0';
    const Level *level = FindLevel(cd, kOverlayObject, set);
    if (level == nullptr || level->iItemCount <= 0 || level->ptItems[0].psOverlayCode == nullptr) return;
    const char *full = level->ptItems[0].psOverlayCode;
    const char *dot = std::strchr(full, '.');
    const size_t length = dot != nullptr ? static_cast<size_t>(dot - full) : std::strlen(full);
    KTStrCpyMax(code, full, (length < kSetCodeSize ? length : kSetCodeSize - 1) + 1);
}

const OverlayResult *FindSetResult(const OverlayLookupResult &overlay, const char *code) {
    if (code[0] == '\0') return nullptr;
    for (uint64_t r = 0; r < overlay.resultCount; ++r) {
        const OverlayResult &result = overlay.results[r];
        if (result.ptSet != nullptr && result.ptSet->psCode != nullptr && std::strcmp(result.ptSet->psCode, code) == 0) {
            return &result;
        }
    }
    return nullptr;
}

// Status 0 or a warning: the set's records are printed.
bool IsUsable(int64_t status) {
    if (status == 0) return true;
    if (status < INT32_MIN || status > INT32_MAX) return false;
    return KTErrLvl(static_cast<int>(status)) != 0;
}

// The item code of a value: its field's code, else the text after the set
// code in the country data's item code (a value the client could not tie
// to a field of the set).
const char *ItemCodeOf(const OverlayValue &value, const CountryData *cd, uint32_t set, uint32_t item) {
    if (value.uField.ptInfo != nullptr && value.uField.ptInfo->psCode != nullptr) return value.uField.ptInfo->psCode;
    const Level *level = FindLevel(cd, kOverlayObject, set);
    if (level == nullptr || item >= static_cast<uint32_t>(level->iItemCount)) return "";
    const char *code = level->ptItems[item].psOverlayCode;
    const char *dot = code != nullptr ? std::strchr(code, '.') : nullptr;
    return dot != nullptr ? dot + 1 : "";
}

// Sets the hit of the first configured item whose token is the value's
// name (set code, item code and the element's imputation mark).
void RecordHit(const char *setCode, const char *itemCode, uint64_t elementFlags, FormattedOverlayHit *hits,
               uint32_t hitCount) {
    char name[kHitTokenSize];
    std::snprintf(name, kHitNameSize, "%s.%s", setCode, itemCode);
    if ((elementFlags & KT_FMT_ELEM_IMPUTED_FLAG) != 0) {
        KTStrCatMax(name, kImputedSuffix, sizeof name);
    } else if ((elementFlags & KT_FMT_ELEM_NOT_IMPUTED) != 0) {
        KTStrCatMax(name, kNotImputedSuffix, sizeof name);
    }
    for (uint32_t h = 0; h < hitCount; ++h) {
        if (hits[h].ptItem != nullptr && _StrICmp(hits[h].ptItem->sToken, name) == 0) {
            hits[h].dwHit = 1;
            return;
        }
    }
}

}  // namespace

StatusCode GetOverlayItem(const FormatSpec *spec, const OverlayLookupResult *overlay, uint32_t element, char *text,
                          size_t size, uint64_t *lineFlags, FormattedOverlayHit *hits, uint32_t hitCount) {
    if (size == 0) return overlay != nullptr ? overlay->status : KT_OK;
    text[0] = '\0';
    if (overlay == nullptr) return KT_OK;
    if (overlay->status != KT_OK || overlay->resultCount == 0 || overlay->results == nullptr) return overlay->status;
    if (element >= spec->dwElementCount) return KT_OK;
    const FormatElement &el = spec->ptElements[element];

    char setCode[kSetCodeSize];
    SetCodeOf(spec->ptCountry, el.dwLevel, setCode);
    const OverlayResult *result = FindSetResult(*overlay, setCode);
    if (result == nullptr || !IsUsable(result->iStatus)) {
        if (lineFlags != nullptr) *lineFlags |= KT_FADDR_LINE_OVERLAY_FAILED;
        return KT_OK;
    }

    size_t length = 0;
    for (uint64_t r = 0; r < result->qwItemCount && result->ptItems != nullptr && size - length >= 2; ++r) {
        if (r > 0) {
            text[length++] = ';';
            text[length] = '\0';
        }
        const OverlayItem &record = result->ptItems[r];
        const OverlayValue *value =
            record.ptValues != nullptr && el.dwItem < record.qwValueCount ? &record.ptValues[el.dwItem] : nullptr;
        char *piece = text + length;
        const size_t room = size - length;
        if (value != nullptr) {
            const bool imputed = (value->qwFlags & KT_OVERLAY_VALUE_IMPUTED) != 0;
            if ((el.qwFlags & KT_FMT_ELEM_IMPUTED_FLAG) != 0) {
                KTStrCpyMax(piece, imputed ? "Y" : "N", room);
            } else if (value->psValue != nullptr && ((el.qwFlags & KT_FMT_ELEM_NOT_IMPUTED) == 0 || !imputed)) {
                FormatResult(piece, room, el, *value);
            }
        }
        if (piece[0] == '\0') {
            if (lineFlags != nullptr) *lineFlags |= KT_FADDR_LINE_OVERLAY_EMPTY;
            continue;
        }
        length += std::strlen(piece);
        if (hits != nullptr) {
            RecordHit(setCode, ItemCodeOf(*value, spec->ptCountry, el.dwLevel, el.dwItem), el.qwFlags, hits, hitCount);
        }
    }
    return KT_OK;
}

}  // namespace kt::cdf
