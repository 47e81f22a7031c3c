/* Status codes of the drill-down index: the reader KTSVIAccess and its
 * server glue (range -8413 to -8400). The codes without a described cause
 * are named by their number: hosts meet them only through the drill-down
 * client's error texts. */
#ifndef KT_STATUS_SIEVE_H
#define KT_STATUS_SIEVE_H

#define KT_ERR_SIEVE_FIRST            (-8413) /* lowest code of the range */
#define KT_ERR_SIEVE_LAST             (-8400) /* highest code of the range */

#define KT_ERR_SIEVE_NO_GLUE_INSTANCE (-8400) /* search or step on a connection that opened no data set */
#define KT_ERR_SIEVE_BAD_FUNCTION     (-8401) /* unassigned function code of KTSVIAccess */
#define KT_ERR_SIEVE_8403             (-8403) /* answered by the drill-down client's error texts */
#define KT_ERR_SIEVE_NO_FREE_SLOT     (-8404) /* every bitmap slot of an index is in use in one step */
#define KT_ERR_SIEVE_8405             (-8405) /* answered by the drill-down client's error texts */
#define KT_ERR_SIEVE_8406             (-8406) /* answered by the drill-down client's error texts */
#define KT_ERR_SIEVE_STOPPED          (-8408) /* the client sent a message while the glue worked (a warning) */
#define KT_ERR_SIEVE_NO_DATABASE      (-8409) /* search or step while no data set is open */
#define KT_ERR_SIEVE_BAD_STEP_INDEX   (-8411) /* step index beyond the results, or a result without its references */
#define KT_ERR_SIEVE_NO_BITMAP        (-8412) /* the selected result has no bitmap of the kind asked for */
#define KT_ERR_SIEVE_8413             (-8413) /* answered by the drill-down client's error texts */

#endif
