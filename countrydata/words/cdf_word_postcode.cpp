// The postcode spotting templates (SpotPostcode) and their two accessors.
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::cdf {

namespace {
constexpr size_t kTemplateSize = 256;  // at most 255 characters
}  // namespace

StatusCode SpotPostcode(CountryData *cd, HINI cdf, const char *section) {
    char line[kTemplateSize];
    if (GetCDFStr(cd, cdf, section, "SpotPostcode", "", line, sizeof line, KT_CDF_LOOKUP_VERSIONS) == 0) return KT_OK;
    // A reference, so a new list belongs to the handle at once; if adding fails later, the lines
    // added so far stay there until DeleteWordBlock frees them.
    HLIST &templates = cd->tWords.hPostcodeTemplates;
    // A list left by an earlier call is kept, and the new lines join it.
    if (templates == nullptr) {
        templates = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        if (templates == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate postcode list", 1);
    }
    StatusCode status = KT_OK;
    do {
        status = _ListAdd(templates, line, nullptr);
    } while (status == KT_OK && KTIniGetNextEx(cdf, line, sizeof line) != 0);
    return status;
}

}  // namespace kt::cdf

extern "C" KT_API uint32_t KTCDF_GetPostcodeTemplateCount(CountryData *ptCountry) {
    uint64_t count = 0;
    // Without the key no list exists, which counts as 0 templates rather than as an error.
    if (ptCountry->tWords.hPostcodeTemplates == nullptr ||
        KTListEntries(ptCountry->tWords.hPostcodeTemplates, &count) != KT_OK) {
        return 0;
    }
    return static_cast<uint32_t>(count);
}

extern "C" KT_API StatusCode KTCDF_GetPostcodeTemplate(CountryData *ptCountry, uint32_t dwIndex, char *psBuffer) {
    // No buffer size is passed on, so psBuffer must have room for the longest template the loader
    // can store: 255 characters and the terminator.
    return KTListGet(ptCountry->tWords.hPostcodeTemplates, dwIndex, psBuffer);
}
