// The verification settings of a CountryData handle, loaded at creation
// when the creation flags ask for them (0x100 or 0x200).
#pragma once

#include "countrydata/cdf_record.h"
#include "kt_base.h"
#include "kt_ini.h"

namespace kt::cdf {

// Reads the verification settings from the CDF environment into the handle
// (an empty section: the country data key lookup; otherwise that section
// only). 0 or the first failure; what was read stays on the handle.
StatusCode LoadBatchSpecials(CountryData *cd, HINI cdf, const char *section);

}  // namespace kt::cdf
