// The US capitalisation lists and the US state and county name lists of a
// CountryData handle (in its resources block), their loader and freeing.
#pragma once

#include "kt_base.h"
#include "kt_ini.h"

struct CountryData;

namespace kt::cdf {

// USUpperAfter, USLowerAfter, USFirstAfter, USLowerInMiddle,
// USLowerAfterDigits, USDependantCap, USCountyList, USStateList; 0 or the
// first failing status (what was read before stays).
StatusCode CreateUSResources(CountryData *cd, HINI cdf, const char *section);

// Frees the eight US lists of the resources block and clears their handles.
void DeleteUSResources(CountryData *cd);

}  // namespace kt::cdf
