// The verification settings loader. No verification setting is read yet:
// the handle keeps its zero-filled settings and the load succeeds.
#include "countrydata/cdf_batch_specials.h"

#include "countrydata/cdf_settings.h"

namespace kt::cdf {

StatusCode LoadBatchSpecials(CountryData *, HINI, const char *) { return KT_OK; }
void DestroyFilters(CountryData *) {}
void DeleteSettingsBlock(CountryData *) {}

}  // namespace kt::cdf
