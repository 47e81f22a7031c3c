/* The verification settings of a country: switches, thresholds and result-rule texts, word lists, equivalences, element restrictions and the batch settings that steer the verification engine.
 * Every function takes the CountryData handle first and checks neither the
 * handle nor array indexes unless it says so. */
#ifndef KT_CDF_SETTINGS_H
#define KT_CDF_SETTINGS_H

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

KT_END_DECLS

#endif
