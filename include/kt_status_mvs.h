/* Status codes of the fuzzy dictionary engine (range -8754 to -8750). The
 * single-line search glue and the engine's callers also answer -8752 to
 * -8754 from their abort callbacks. */
#ifndef KT_STATUS_MVS_H
#define KT_STATUS_MVS_H

#define KT_ERR_MVS_BAD_FUNCTION  (-8750) /* unassigned function code of KTMVSAccess */
#define KT_ERR_MVS_NOT_STARTED   (-8751) /* the library is not started */
#define KT_ERR_MVS_STOPPED       (-8752) /* the client asked the search to stop */
#define KT_ERR_MVS_OVERFLOW      (-8753) /* more results than the caller can keep */
#define KT_ERR_MVS_TIME_LIMIT    (-8754) /* the search's time limit is reached */

#endif
