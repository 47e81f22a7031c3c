// The country data component (library "KTCDILD" "4.50"): its registration
// with the kernel, the texts and levels of its status codes, and its module
// of numbered texts "CDFText".
#pragma once

#include "kt_resource.h"

namespace kt::cdf {

// Registers the component, looks up "CDFText" and links the resource-reload
// callback, the error-text provider and the error-level provider onto the
// kernel's chains. Repeating it changes nothing.
void RegisterCountryData();

// The error-text provider: for -3810 to -3801, -3708, -3707 and -3704 to
// -3701 the text of the code in the module "CDFErrors" (null when the
// language file lacks it); null for every other code.
const char *CountryDataErrorText(int code);

// The error-level provider: 1 (warning) for -3810, -3809, -3806 and -3805,
// 0 for every other code.
int CountryDataErrorLevel(int code);

// The module "CDFText" of the language file in use (KT_RES_NO_MODULE when
// it has none), looked up again whenever the kernel reloads resources.
ResModuleHandle CountryDataTextModule();

}  // namespace kt::cdf
