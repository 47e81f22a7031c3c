/* The receiving side of NextLLDString, the incremental wire form of a run of
 * LLD records: each entry carries only the levels that differ from the entry
 * before it, and the receiver takes the shared leading levels from a level
 * stack kept from the previous entry. The sending side is request code 15 of
 * KTLL2Access (code 16 starts a new run). Levels of object code 9 travel
 * without tags; a level of any other object (ranges aside) that arrives
 * without tags is read past and not added to the record, and the sender
 * shares no level after such a level with the next entry. */
#ifndef KT_LLD_NEXT_H
#define KT_LLD_NEXT_H

#include "kt_base.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

/* Levels of one entry: the sender refuses a record with more levels at
 * distinct data positions, so a level stack of this many entries holds the
 * levels of any entry of a run. */
#define KT_LEVEL_STACK_SIZE 32u

/* One level of a level stack: the object code and a shallow copy of the
 * level, sharing its tags, texts, ancillary bytes and range object with the
 * LLD it was taken from (which must outlive the stack's use). A stack is
 * kept in ascending order of data positions, one entry per position. */
typedef struct LevelStackEntry {
    uint32_t wObjectCode;
    LLDLevel tLevel;
} LevelStackEntry;

/* Reads one NextLLDString at *pqwOffset of pbyBuffer and advances the offset.
 * The new record is stored in *pptHolder at once (free any earlier record
 * first); the shared levels are deep-copied from ptStack, the level stack of
 * the previous entry, which must be an array of KT_LEVEL_STACK_SIZE entries
 * whose leading ones KTLL2_BuildLevelStack filled (with the keep-all flag,
 * so that it matches the sender's levels). Status 0, KT_ERR_NO_MEMORY, or
 * KT_ERR_LL2_INCONSISTENT for a string that is damaged or claims more levels
 * than an entry holds; on failure the record built is freed and *pptHolder
 * is none. This form has no end bound and trusts the string and the stack's
 * contents; the library's own readers use a bounded form. */
KT_API StatusCode KTLL2_ReadLLData(const uint8_t *pbyBuffer, uint64_t *pqwOffset, LLD **pptHolder,
                                   const LevelStackEntry *ptStack);

/* Rebuilds the level stack ptStack (an array of KT_LEVEL_STACK_SIZE entries)
 * from lld: *pdwCount becomes the number of its levels at distinct data
 * positions, in ascending position order, the first level met at a position
 * kept. Without bKeepAll a level whose tags all begin with the byte 0, 5 or
 * 11 is left out (a level without tags is kept). A record with more levels
 * than the array holds leaves the stack empty (*pdwCount 0). */
KT_API void KTLL2_BuildLevelStack(LevelStackEntry *ptStack, uint32_t *pdwCount, const LLD *lld, uint32_t bKeepAll);

KT_END_DECLS

#endif
