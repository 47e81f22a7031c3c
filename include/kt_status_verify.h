/* Status codes of the verification client and support library, and the
 * codes of the verification engine, the batch API and the USPS component
 * whose standard texts the support library's module "VRHErrors" holds. */
#ifndef KT_STATUS_VERIFY_H
#define KT_STATUS_VERIFY_H

/* Verification client. */
#define KT_ERR_VRC_PRIORITY_RULE         (-8604)  /* a priority rule text cannot be compiled: bad bit letter,
                                                     too long for its storage, or unbalanced parentheses */
#define KT_ERR_VRC_COUNTRY_NOT_SUPPORTED (-8619)  /* the data set's country is not served, or not the session's */
#define KT_ERR_VRC_CLEANING_ACTION       (-8624)  /* cleaning action U outside GBR */
#define KT_ERR_VRC_SETTING_INVALID       (-8709)  /* a configuration setting is invalid */
#define KT_ERR_VRC_TIME_LIMIT            (-8711)  /* interactive search ended by its overall time limit */
#define KT_ERR_VRC_MAX_MATCHES           (-8712)  /* interactive search reached the maximum number of matches */
#define KT_ERR_VRC_DPV_COMPATIBILITY     (-4343)  /* USA batch cleaning: DPV and compatibility formatting both
                                                     enabled (capture framework range) */
#define KT_ERR_VRC_NOT_STARTED           (-12104) /* called while the kernel is not started (also the
                                                     USPS component's code) */

/* Batch API codes that carry tokeniser failures to the host. */
#define KT_ERR_BATCH_INPUT_SPEC          (-8622)  /* too many input lines in the input line specification */
#define KT_ERR_BATCH_INPUT_LINES         (-8623)  /* the input line specification cannot be resolved */

/* Verification engine: kt_status_engine.h. */
#include "kt_status_engine.h"

/* USPS component. */
#define KT_ERR_VRU_BAD_FUNCTION          (-12101) /* unassigned function code */

#endif
