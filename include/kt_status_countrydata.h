/* Status codes of the country data (range -3711 to -3701) and of its layouts
 * and formatting (range -3810 to -3801). The texts of -3810 to -3801, -3708,
 * -3707 and -3704 to -3701 are in the module "CDFErrors" of the language
 * file; -3810, -3809, -3806 and -3805 are warnings. */
#ifndef KT_STATUS_COUNTRYDATA_H
#define KT_STATUS_COUNTRYDATA_H

#define KT_ERR_CDF_SPECIAL_ABBREV   (-3701) /* an invalid special abbreviation setting */
#define KT_ERR_CDF_ORDER            (-3702) /* an invalid default order, local construct or push list */
#define KT_ERR_CDF_ELEMENT_RANGE    (-3703) /* an object, level, item or sub-item out of range */
#define KT_ERR_CDF_NO_EXAMPLE       (-3704) /* the address example is not defined */
#define KT_ERR_CDF_INVALID_OBJECT   (-3705) /* an invalid object in a break list or filter */
#define KT_ERR_CDF_SYNTAX           (-3706) /* invalid abbreviation or locator syntax */
#define KT_ERR_CDF_CONFIG_ENTRY     (-3707) /* the country data lacks an entry that the data id needs */
#define KT_ERR_CDF_VARIATION        (-3708) /* no such variation */
#define KT_ERR_CDF_SETTING_LINES    (-3709) /* a multi-line setting that cannot be read */
#define KT_ERR_CDF_FILTER           (-3710) /* a filter that cannot be read */
#define KT_ERR_CDF_RULE_LIST        (-3711) /* a push rule or commune mapping that cannot be read */

#define KT_ERR_FMT_LINE_DEFINITION  (-3801) /* an invalid layout line definition */
#define KT_ERR_FMT_TOO_MANY_LINES   (-3802) /* a layout of more than 100 lines */
#define KT_ERR_FMT_LINE_RANGE       (-3803) /* a layout line index out of range */
#define KT_ERR_FMT_NO_SPEC          (-3804) /* no layout could be created */
#define KT_WARN_FMT_ELEMENT_DROPPED (-3805) /* warning: an element could not be printed */
#define KT_WARN_FMT_LINE_OVERFLOW   (-3806) /* warning: a line overflowed its width */
#define KT_ERR_FMT_OUT_OF_DATE      (-3807) /* the layout configuration is out of date */
#define KT_ERR_FMT_RESERVED         (-3808) /* a layout error of the range without a use of its own */
#define KT_WARN_FMT_OVERLAY         (-3809) /* warning: an Overlay set failed and left the layout */
#define KT_WARN_FMT_RESERVED        (-3810) /* a layout warning of the range without a use of its own */

#endif
