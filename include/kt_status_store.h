/* Status codes of the address data store (range -2400 to -2417). */
#ifndef KT_STATUS_STORE_H
#define KT_STATUS_STORE_H

#define KT_ERR_LL2_BAD_FUNCTION      (-2400) /* unassigned function code of KTLL2Access */
#define KT_ERR_LL2_NOT_STARTED       (-2401) /* the library is not started */
#define KT_ERR_LL2_BAD_HEADER        (-2402) /* an object header cannot be decoded */
#define KT_ERR_LL2_NO_DATA_MOVE      (-2403) /* a move from an object without data */
#define KT_ERR_LL2_NO_OBJECT         (-2404) /* no such object (no parent, child or further data) */
#define KT_ERR_LL2_BAD_WORD          (-2405) /* a dictionary word cannot be read */
#define KT_ERR_LL2_INCONSISTENT      (-2406) /* inconsistent tree data */
#define KT_ERR_LL2_TOO_MANY_POS      (-2408) /* too many positions for a position list or reference */
#define KT_ERR_LL2_BEYOND_DATA       (-2410) /* a position beyond the data */
#define KT_ERR_LL2_BAD_POSITION      (-2411) /* a position that is not a valid object position */
#define KT_ERR_LL2_BAD_RANGE_TYPE    (-2412) /* a range type other than 0, 1 and 2 */
#define KT_ERR_LL2_EMPTY_RANGE_START (-2413) /* an empty range start word */
#define KT_ERR_LL2_ADS_OPEN          (-2414) /* an additional data set of that name is open already */
#define KT_ERR_LL2_ADS_BAD_DELTA     (-2415) /* an additional data set block index entry cannot be decoded */
#define KT_ERR_LL2_ADS_NO_ENTRY      (-2416) /* the additional data set block index has no such entry */
#define KT_ERR_LL2_ADS_NO_BLOCK      (-2417) /* no block of an additional data set holds the offset */

#endif
