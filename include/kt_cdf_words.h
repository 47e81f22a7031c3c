/* Input word pre-processing of a country: word substitution by the filter blocks, PO box words, postcode templates, and the filter block accessors.
 * Every function takes the CountryData handle first and checks neither the
 * handle nor array indexes unless it says so. */
#ifndef KT_CDF_WORDS_H
#define KT_CDF_WORDS_H

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

KT_END_DECLS

#endif
