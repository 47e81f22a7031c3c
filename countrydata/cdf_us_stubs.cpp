// Placeholder US resources loader: nothing is read yet.
#include "countrydata/cdf_us.h"

namespace kt::cdf {

StatusCode CreateUSResources(CountryData *, HINI, const char *) { return KT_OK; }
void DeleteUSResources(CountryData *) {}

}  // namespace kt::cdf
