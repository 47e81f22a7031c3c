// The verification settings loader. No verification setting is read yet:
// the handle keeps its zero-filled settings and the load succeeds.
#include "countrydata/cdf_batch_specials.h"

namespace kt::cdf {

StatusCode LoadBatchSpecials(CountryData *, HINI, const char *) { return KT_OK; }

}  // namespace kt::cdf
