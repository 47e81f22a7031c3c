// KTCDF_Create: a CountryData handle and the default layout of an
// installed data set's country data.
#include "countrydata/cdf_create.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

extern "C" KT_API StatusCode KTCDF_Create(CountryData **pptCountry, FormatSpec **pptDefaultLayout,
                                         CommsConnection *ptConnection, const char *psDataId,
                                         const char *psLanguage, uint64_t qwFlags) {
    return kt::cdf::CreateFromDataSet(pptCountry, pptDefaultLayout, ptConnection, psDataId, psLanguage, qwFlags);
}
