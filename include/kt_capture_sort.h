/* Ordering of a capture session's pick lists: the sort that runs after
 * every search, step-in, refine and moniker restore, the text comparison of
 * two address element texts, the visibility test of an element in a
 * formatted address, and the level stack a client keeps between entries. */
#ifndef KT_CAPTURE_SORT_H
#define KT_CAPTURE_SORT_H

#include "kt_base.h"
#include "kt_capture_records.h"
#include "kt_lld.h"
#include "kt_lld_next.h"
#include "kt_locale.h"

KT_BEGIN_DECLS

struct FormattedAddress;

/* Text comparison modes: an element's object code; 4 (postcodes) compares
 * whole texts by collation. */
#define KT_UF_COMPARE_POSTCODE 4u

/* Sorts ptList in place (informational and error entries last, better
 * scores first, then by the session's object sort order) and sets the back
 * pointers. bDeduplicate 1 removes range entries that a neighbour already
 * covers when the session does not expand ranges; bResort 1 adds the alias
 * and bordering-locality rules. hLocale: the collation of the texts (NULL:
 * plain comparison). ptSession: the handle Open gave (or NULL). Returns 0
 * (also for a NULL list), -4331 for a closed handle (checked first, even
 * with a NULL list), or -1001 ("Allocating sort index array") with the list
 * left in its old order. */
KT_API StatusCode SortAddresses(UFInstance *ptSession, Picklist *ptList, const Locale *hLocale, int bDeduplicate,
                                int bResort);

/* Fills ptEntries (room for every level of ptLLD; LevelStackEntry of
 * kt_lld_next.h: shallow level copies sharing the LLD's parts) in ascending
 * data position with the levels of ptLLD; a position already present is
 * skipped, and unless bForce a level whose tags are all empty (starting
 * with NUL or the marks 5 or 11) is skipped. *pdwCount receives the number
 * filled. */
KT_API void BuildLevelStack(LevelStackEntry *ptEntries, uint32_t *pdwCount, const LLD *ptLLD, int bForce);

/* Compares two element texts: negative when psText1 comes first, 0 when
 * equal, positive when psText2 comes first. Texts end at NUL or the word
 * marks 5 and 11; marks 17 and '-' read as blanks; numbers compare by value
 * and before words, words by hLocale's collation. Mode 4 (postcodes)
 * compares the whole texts by collation. The whole texts are compared in
 * the session's scratch buffers, which grow as needed and live until the
 * session closes (NULL session: a buffer of the call's own). ptSession:
 * the handle Open gave, or NULL; a closed handle reads as NULL (the answer
 * is a comparison, never a status such as -4331). On -1001 ("CompareTags")
 * the texts compare equal. NULL texts read as empty. */
KT_API int CompareTags(UFInstance *ptSession, const Locale *hLocale, const char *psText1, const char *psText2,
                       uint32_t dwMode);

/* 1 when one of the address's visible elements has the object and level
 * and either the item or item 0xffff; else 0 (also for a NULL address). */
KT_API int IsVisibleElement(struct FormattedAddress *ptAddress, uint32_t dwObject, uint32_t dwLevel,
                            uint32_t dwItem);

KT_END_DECLS

#endif
