// The break pairs of a variation (BreakElements): pairs of elements that
// break a line between them, and KTCDF_ElementBreak.
#include <cstring>

#include "countrydata/model/cdf_model_lines.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"

namespace kt::cdf {
namespace {

constexpr size_t kBreakLineSize = 80;
constexpr size_t kBreakLineLength = 7;   // S11,L11

int CompareBreaks(const void *key, const void *entry, void *) { return std::memcmp(key, entry, sizeof(BreakEntry)); }

// Object, level and item of the element at the text: the object letter,
// then the two following characters minus '1'.
bool ParseBreakElement(const char *text, uint8_t *out) {
    const uint32_t object = ParseObjectCode(text);
    if (object == kNone) return false;
    out[0] = static_cast<uint8_t>(object);
    out[1] = static_cast<uint8_t>(text[1] - '1');
    out[2] = static_cast<uint8_t>(text[2] - '1');
    return true;
}

}  // namespace

StatusCode CreateBreakList(CountryData *cd, HINI cdf, const char *section) {
    Variation &variation = cd->atVariations[cd->dwCurrentVariation];
    variation.hBreaks = _ListCreate(KT_LIST_UNSORTED, &CompareBreaks, sizeof(BreakEntry), nullptr);
    if (variation.hBreaks == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate break list", 1);
    char line[kBreakLineSize];
    return ForEachSettingLine(cd, cdf, section, "BreakElements", 0, line, sizeof line, [&](const char *text) {
        if (text[0] == '\0') return KT_OK;
        // A line too short to hold both elements names no second object.
        BreakEntry entry{};
        if (std::strlen(text) < kBreakLineLength || !ParseBreakElement(text, &entry.abyPair[0]) ||
            !ParseBreakElement(text + 4, &entry.abyPair[3])) {
            return _ErrorSignal(KT_ERR_CDF_INVALID_OBJECT, "Invalid object", 1);
        }
        return _ListAdd(variation.hBreaks, &entry, nullptr);
    });
}

}  // namespace kt::cdf

extern "C" KT_API int KTCDF_ElementBreak(CountryData *ptCountry, uint32_t dwObject1, uint32_t dwLevel1,
                                         uint32_t dwItem1, uint32_t dwObject2, uint32_t dwLevel2, uint32_t dwItem2) {
    const kt::cdf::BreakEntry key{{static_cast<uint8_t>(dwObject1), static_cast<uint8_t>(dwLevel1),
                                   static_cast<uint8_t>(dwItem1), static_cast<uint8_t>(dwObject2),
                                   static_cast<uint8_t>(dwLevel2), static_cast<uint8_t>(dwItem2)}};
    int found = 0;
    KTListFind(ptCountry->atVariations[ptCountry->dwCurrentVariation].hBreaks, &key, nullptr, &found);
    return found;
}
