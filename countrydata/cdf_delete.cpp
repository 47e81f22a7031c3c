// KTCDF_Delete: frees a CountryData handle with everything hung on it.
#include <memory>

#include "countrydata/cdf_key_index.h"
#include "countrydata/cdf_load.h"
#include "countrydata/cdf_record.h"
#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/settings/cdf_settings.h"
#include "countrydata/words/cdf_us.h"
#include "kt_memory.h"

// Releases the filters, the key index and the blocks hung on the handle while the record is still
// alive, then destroys the record and frees its memory, giving null for every input so that a
// caller can overwrite its own pointer.
extern "C" KT_API CountryData *KTCDF_Delete(CountryData *ptCountry) {
    if (ptCountry == nullptr) return nullptr;
    kt::cdf::DestroyFilters(ptCountry);
    ptCountry->ptKeyIndex = kt::cdf::DeleteKeyIndex(ptCountry->ptKeyIndex);
    kt::cdf::DeleteCountryModel(ptCountry);
    kt::cdf::DeleteScoringBlock(ptCountry);
    kt::cdf::DeleteUSResources(ptCountry);
    kt::cdf::DeleteSettingsBlock(ptCountry);
    std::destroy_at(ptCountry);
    KTFreeFixed(ptCountry);
    return nullptr;
}
