// The loading sequence of a CountryData handle: the identity and switches,
// the address model and the blocks of the other loaders, then the
// variations.
#pragma once

#include "countrydata/cdf_record.h"
#include "kt_base.h"
#include "kt_ini.h"

namespace kt::cdf {

// Runs the loaders in their order on a handle whose data id, CountryCode,
// DataLanguage and caller language are set, over its CDF environment
// (looked up through GetCDFStr). Each step runs only when all before it
// succeeded; what was built stays on the handle, which KTCDF_Delete frees.
// 0, or the first failure (signalled at level 1 where it arose):
// -3707 "Check configuration entry for data ID : <id>" without
// CountryName, -3707 with the data id without a Comment of variation 0,
// the loaders' statuses, -1001.
StatusCode LoadCountryModel(CountryData *cd, HINI cdf);

// Frees everything the loading sequence hung on the handle, in the order
// deletion takes.
void DeleteCountryModel(CountryData *cd);

}  // namespace kt::cdf
