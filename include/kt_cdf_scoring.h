/* The scoring and recognition settings of a country: element arrays and lists, scoring rules, postcode and PO box recognition formats, cache options and element exclusions.
 * Every function takes the CountryData handle first and checks neither the
 * handle nor array indexes unless it says so. */
#ifndef KT_CDF_SCORING_H
#define KT_CDF_SCORING_H

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

KT_END_DECLS

#endif
