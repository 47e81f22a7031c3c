// KTFormat_CreateSingleLine and KTFormat_CreatePicklistSpec: the layouts
// derived from a variation's templates, which show chosen elements of the
// template joined into one line.
#include <cstdint>
#include <span>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_derived.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"

namespace kt::cdf {
namespace {

constexpr uint64_t kShown = KT_FMT_ELEM_SINGLE_LINE;

bool ForcedInPicklist(const CountryData *cd, uint32_t object) {
    return object < kObjectCodeCount && cd->tPrompts.adwForceInPicklist[object] != 0;
}

void SetShown(FormatElement &element, bool shown) {
    if (shown) {
        element.qwFlags |= kShown;
    } else {
        element.qwFlags &= ~kShown;
    }
}

// The single-line modes: 0 all but postcode and place elements (street
// elements always), 1 only the objects forced into pick lists, 2 all but
// postcode elements, 3 all. Other modes show only the forced objects.
bool ShownInMode(uint32_t mode, uint32_t object) {
    switch (mode) {
    case 0: return object == kStreetObject || (object != kDerivedPostcodeObject && object != kDerivedPlaceObject);
    case 2: return object != kDerivedPostcodeObject;
    case 3: return true;
    default: return false;
    }
}

// The template of the variation, or -3804 with the data id when the
// variation is not loaded or has none (the generic model).
StatusCode RequireTemplate(CountryData *cd, uint32_t variation, TemplateKind kind, FormatSpec **source) {
    *source = FindTemplate(cd, variation, kind);
    if (*source != nullptr) return KT_OK;
    return _ErrorSignal(KT_ERR_FMT_NO_SPEC, cd->sDataId, 1);
}

bool InHiddenList(const FormatElement &element, std::span<const uint32_t> hidden) {
    for (size_t n = 0; n + 2 < hidden.size(); n += 3) {
        if (hidden[n] == element.dwObject && hidden[n + 1] == element.dwLevel && hidden[n + 2] == element.dwItem) {
            return true;
        }
    }
    return false;
}

}  // namespace
}  // namespace kt::cdf

extern "C" KT_API StatusCode KTFormat_CreateSingleLine(FormatSpec **pptSpec, CountryData *ptCountry, uint32_t dwWidth,
                                                       uint32_t dwVariation, uint32_t dwMode) {
    using namespace kt::cdf;
    *pptSpec = nullptr;
    FormatSpec *source = nullptr;
    StatusCode status = RequireTemplate(ptCountry, dwVariation, TemplateKind::kPartial, &source);
    if (status != KT_OK) return status;
    FormatSpec *spec = nullptr;
    status = CopyTemplate(ptCountry, source, dwWidth, dwVariation, dwMode, &spec);
    if (status != KT_OK) return status;

    for (FormatElement &element : std::span(spec->ptElements, spec->dwElementCount)) {
        SetShown(element, ForcedInPicklist(ptCountry, element.dwObject) || ShownInMode(dwMode, element.dwObject));
    }
    MoveFirstPostcodeLast(spec);
    *pptSpec = spec;
    return KT_OK;
}

extern "C" KT_API StatusCode KTFormat_CreatePicklistSpec(FormatSpec **pptSpec, CountryData *ptCountry,
                                                         uint32_t dwWidth, uint32_t dwVariation,
                                                         uint32_t dwHiddenCount, const uint32_t *padwHidden,
                                                         int bHideMergeable, int bPostcodeLast) {
    using namespace kt::cdf;
    *pptSpec = nullptr;
    FormatSpec *source = nullptr;
    StatusCode status = RequireTemplate(ptCountry, dwVariation, TemplateKind::kPicklist, &source);
    if (status != KT_OK) return status;
    FormatSpec *spec = nullptr;
    status = CopyTemplate(ptCountry, source, dwWidth, dwVariation, 0, &spec);
    if (status != KT_OK) return status;

    const std::span<const uint32_t> hidden =
        padwHidden != nullptr ? std::span(padwHidden, static_cast<size_t>(dwHiddenCount) * 3) : std::span<const uint32_t>();
    const uint32_t mergeable = ptCountry->tPrompts.dwMergeablePlaceLevels;
    const std::span<FormatElement> elements(spec->ptElements, spec->dwElementCount);
    bool secondLevelPostcodeShown = false;
    for (FormatElement &element : elements) {
        bool shown = true;
        if (!ForcedInPicklist(ptCountry, element.dwObject)) {
            const bool mergedPlace = bHideMergeable != 0 && element.dwObject == kDerivedPlaceObject &&
                                     mergeable != kNone && mergeable <= element.dwLevel;
            shown = !mergedPlace && !InHiddenList(element, hidden);
        }
        SetShown(element, shown);
        if (shown && element.dwObject == kDerivedPostcodeObject && element.dwLevel == 1) {
            secondLevelPostcodeShown = true;
        }
    }
    // A shown second-level postcode needs the first level beside it, wherever
    // that stands in the layout.
    if (secondLevelPostcodeShown) {
        for (FormatElement &element : elements) {
            if (element.dwObject == kDerivedPostcodeObject && element.dwLevel == 0) SetShown(element, true);
        }
    }
    if (bPostcodeLast != 0) MoveFirstPostcodeLast(spec);
    *pptSpec = spec;
    return KT_OK;
}
