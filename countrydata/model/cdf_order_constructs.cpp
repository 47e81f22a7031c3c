// The local constructs of a variation (LocalConstructs): two elements
// joined by a text, e.g. S11{ of }L11,NotSec; their accessors.
#include <algorithm>
#include <cstring>

#include "countrydata/model/cdf_model_lines.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Turns the LocalConstructs lines of the current variation into a list and serves its entries by
// index. LoadOutOfOrderData creates the list, and ParseConstruct fills one zeroed LocalConstruct
// for each non-empty line before it is added. The accessors read the same hLocalConstructs handle,
// looked up through dwCurrentVariation at the time of the call, so that index must still select
// the variation that was loaded.
constexpr size_t kConstructLineSize = 256;
constexpr size_t kOptionSize = 32;

int CompareConstructs(const void *key, const void *entry, void *) {
    // The comparison covers bNotSec too, so the same elements and text with and without NotSec
    // count as two different entries.
    return std::memcmp(key, entry, sizeof(LocalConstruct));
}

StatusCode InvalidConstruct() { return _ErrorSignal(KT_ERR_CDF_ORDER, "Invalid LocalConstructs string", 1); }

// One construct: three characters of the first element, '{', at most 12
// characters of text, '}', the second element, then comma-separated
// options of which "NotSec" (any case) counts.
StatusCode ParseConstruct(const char *line, LocalConstruct *out) {
    // The length test comes first so that line[3] exists and line + 4 is at worst the terminator.
    // "S1{ of }L11" fails here, because its fourth character is a space.
    if (std::strlen(line) < 4 || line[3] != '{') return InvalidConstruct();
    const char *close = std::strchr(line + 4, '}');
    if (close == nullptr) return InvalidConstruct();
    char first[4];
    KTStrCpyMax(first, line, sizeof first);
    ParseSpecifier(first, &out->adwFirst[0], &out->adwFirst[1], &out->adwFirst[2], nullptr, nullptr);
    // In "S11{ of }L11" the '}' stands at index 8, so the text is 8 - 4 = 4 characters, " of ".
    // Longer text is cut without an error, and "{}" gives an empty text.
    const size_t textLength = std::min(static_cast<size_t>(close - (line + 4)), kConstructTextSize - 1);
    // No terminator is written: sText ends properly only because the caller zeroed the construct
    // and the cut leaves its last byte alone.
    std::memcpy(out->sText, line + 4, textLength);
    ParseSpecifier(close + 1, &out->adwSecond[0], &out->adwSecond[1], &out->adwSecond[2], nullptr, nullptr);
    // Only the object letters are mandatory. A missing level or item digit passes and stays kNone
    // in the entry.
    if (out->adwFirst[0] == kNone || out->adwSecond[0] == kNone) return InvalidConstruct();
    // The search starts after '}', so commas inside the joining text are not taken for option
    // separators.
    for (const char *comma = std::strchr(close + 1, ','); comma != nullptr; comma = std::strchr(comma + 1, ',')) {
        const char *end = std::strchr(comma + 1, ',');
        const size_t length = end != nullptr ? static_cast<size_t>(end - (comma + 1)) : std::strlen(comma + 1);
        char option[kOptionSize];
        char trimmed[kOptionSize];
        // The size counts the terminator: "NotSec" has length 6 and is copied with size 7. Options
        // that match nothing are ignored.
        KTStrCpyMax(option, comma + 1, std::min(length + 1, sizeof option));
        KTStrTrim(trimmed, option);
        if (_StrICmp(trimmed, "NotSec") == 0) out->bNotSec = 1;
    }
    return KT_OK;
}

}  // namespace

StatusCode LoadOutOfOrderData(CountryData *cd, HINI cdf, const char *section) {
    Variation &variation = cd->atVariations[cd->dwCurrentVariation];
    variation.hLocalConstructs =
        _ListCreate(KT_LIST_UNSORTED | KT_LIST_UNIQUE, &CompareConstructs, sizeof(LocalConstruct), nullptr);
    if (variation.hLocalConstructs == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create out-of-order list", 1);
    }
    char line[kConstructLineSize];
    return ForEachSettingLine(cd, cdf, section, "LocalConstructs", KT_CDF_LOOKUP_VERSIONS, line, sizeof line,
                              [&](const char *text) {
                                  // An empty line means no construct; ParseConstruct would reject
                                  // it as too short.
                                  if (text[0] == '\0') return KT_OK;
                                  // Padding zeroed too: entries are compared whole.
                                  LocalConstruct construct;
                                  std::memset(&construct, 0, sizeof construct);
                                  const StatusCode status = ParseConstruct(text, &construct);
                                  if (status != KT_OK) return status;
                                  return _ListAdd(variation.hLocalConstructs, &construct, nullptr);
                              });
}

}  // namespace kt::cdf

extern "C" KT_API uint32_t KTCDF_GetOutOfOrderCount(CountryData *ptCountry) {
    uint64_t count = 0;
    KTListEntries(ptCountry->atVariations[ptCountry->dwCurrentVariation].hLocalConstructs, &count);
    return static_cast<uint32_t>(count);
}

// Levels and items come back zero-based, so S11 gives level 0 and item 0. The outputs are written
// only on success, none may be null, and psText needs room for kConstructTextSize bytes.
extern "C" KT_API StatusCode KTCDF_GetOutOfOrderItem(CountryData *ptCountry, uint32_t dwIndex, uint32_t *pdwObject1,
                                                     uint32_t *pdwLevel1, uint32_t *pdwItem1, uint32_t *pdwObject2,
                                                     uint32_t *pdwLevel2, uint32_t *pdwItem2, char *psText,
                                                     uint32_t *pbNotSec) {
    kt::cdf::LocalConstruct construct{};
    const StatusCode status =
        KTListGet(ptCountry->atVariations[ptCountry->dwCurrentVariation].hLocalConstructs, dwIndex, &construct);
    if (status != KT_OK) return status;
    *pdwObject1 = construct.adwFirst[0];
    *pdwLevel1 = construct.adwFirst[1];
    *pdwItem1 = construct.adwFirst[2];
    *pdwObject2 = construct.adwSecond[0];
    *pdwLevel2 = construct.adwSecond[1];
    *pdwItem2 = construct.adwSecond[2];
    KTStrCpyMax(psText, construct.sText, kt::cdf::kConstructTextSize);
    *pbNotSec = construct.bNotSec;
    return KT_OK;
}
