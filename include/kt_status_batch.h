/* Status codes of the batch API (KTBatchGX_* and the engine functions
 * BatchGX_* behind it). Their texts are in module "VireonErrors" of the
 * language resource file; -8621 is the only warning. The tokeniser's
 * -12003, -12005, -12006 and the capture framework's -4313 reach the host
 * as -8614, -8622, -8623 and -8625. */
#ifndef KT_STATUS_BATCH_H
#define KT_STATUS_BATCH_H

#define KT_ERR_BATCH_NO_COUNTRY        (-8602) /* no country of CountryBase could be initialised */
#define KT_ERR_BATCH_SEARCH_BUSY       (-8605) /* no free search slot, or searches in progress at close */
#define KT_ERR_BATCH_NOT_STARTED       (-8606) /* the batch component is not started */
#define KT_ERR_BATCH_NO_HANDLE         (-8610) /* all instances are open */
#define KT_ERR_BATCH_BAD_HANDLE        (-8611) /* an instance or search handle that is not open */
#define KT_ERR_BATCH_LINE_RANGE        (-8613) /* a line or index beyond the lines held */
#define KT_ERR_BATCH_COUNTRY_LIST      (-8614) /* the tokeniser's -12003: no country list */
#define KT_ERR_BATCH_COUNTRY_INDEX     (-8615) /* no country at that index */
#define KT_ERR_BATCH_LAYOUT_INDEX      (-8617) /* no layout section at that index */
#define KT_ERR_BATCH_BAD_COUNTRY       (-8618) /* incompatible, unopened or unusable country */
#define KT_ERR_BATCH_ARGUMENT          (-8620) /* an argument outside its range */
#define KT_ERR_BATCH_TRUNCATED         (-8621) /* warning: a result was cut to the caller's buffer */
#define KT_ERR_BATCH_INPUT_SPEC        (-8622) /* the tokeniser's -12005 (no text of its own) */
#define KT_ERR_BATCH_INPUT_LINES       (-8623) /* the tokeniser's -12006 (no text of its own) */
#define KT_ERR_BATCH_LAYOUT_NAME       (-8625) /* the framework's -4313: a layout name is not valid */

#endif
