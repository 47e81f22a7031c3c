/* Generic lists (HLIST): sorted or unsorted collections of fixed-size
 * records, strings, self-sized blocks, caller blocks kept by pointer, or
 * entries held by a handler callback. A list takes no locks: its owner
 * serialises every use. */
#ifndef KT_LIST_H
#define KT_LIST_H

#include "kt_base.h"
#include "kt_memory.h"

KT_BEGIN_DECLS

/* Handle of a list; NULL is accepted by every function as documented. */
typedef struct ListHead *HLIST;

/* Creation flags. */
#define KT_LIST_UNIQUE      0x01u /* an entry equal to one present is not added */
#define KT_LIST_REVERSE     0x02u /* descending order; unsorted: new entries first */
#define KT_LIST_SIZED       0x04u /* each entry begins with its total length (u32) */
#define KT_LIST_UNSORTED    0x08u /* appended, searched linearly; set without compare */
#define KT_LIST_BY_POINTER  0x10u /* the list keeps caller blocks, taking ownership */
#define KT_LIST_NOT_OWNED   0x20u /* entries are never freed by the list */

/* Entry size that makes a list of strings. */
#define KT_LIST_STRINGS     0xFFFFu
/* The index that means "none". */
#define KT_LIST_NO_INDEX    0xFFFFFFFFu

/* Orders key against entry: negative when the key comes first, 0 when equal,
 * positive when it comes after. pvUser is the list's user value. */
typedef int (*KTListCompareFn)(const void *pvKey, const void *pvEntry, void *pvUser);

/* Operations passed to a list handler. */
#define KT_LISTOP_INSTALL  0u
#define KT_LISTOP_DELETE   1u
#define KT_LISTOP_RESET    2u
#define KT_LISTOP_FIND     3u  /* data: KTListFindBlock */
#define KT_LISTOP_INSERT   4u  /* data: the entry as the caller passed it */
#define KT_LISTOP_REMOVE   5u
#define KT_LISTOP_SET      6u  /* data: the new entry */
#define KT_LISTOP_GET      7u  /* data: the caller's buffer */
#define KT_LISTOP_LOCK     8u  /* data: void ** receiving the entry's address */
#define KT_LISTOP_UNLOCK   9u

/* Data of KT_LISTOP_FIND: the handler fills both results and returns 0, or
 * returns -1042 to let the kernel search by lock and unlock. */
typedef struct KTListFindBlock {
    const void *pvKey;
    int32_t     iDirection;   /* -1: first equal entry; +1: after the last */
    uint64_t   *pqwIndex;
    int        *pbFound;
} KTListFindBlock;

/* Holds the entries of a handler list; returns a status (0 success). */
typedef StatusCode (*KTListHandlerFn)(HLIST hList, uint32_t dwOperation, uint64_t qwIndex,
                                      void *pvData);

/* Head pool: set by ListStartup once the allocator runs, cleared by
 * ListShutdown; while NULL, heads come from _AllocFixed. */
KT_API extern PoolType *ghListHeadPool;
KT_API void ListStartup(void);
KT_API void ListShutdown(void);

/* Life of a list. _ListCreate gives NULL when memory is exhausted (nothing
 * signalled). KTListDelete gives NULL, or the list unchanged while it is
 * attached (it is then deleted by the last KTListDetach). */
KT_API HLIST _ListCreate(uint64_t qwFlags, KTListCompareFn pfnCompare, uint32_t dwEntrySize,
                         void *pvUser);
KT_API HLIST KTListDelete(HLIST hList);
KT_API StatusCode KTListReset(HLIST hList);
/* Installs a handler right after creation; gives its install status. */
KT_API StatusCode KTListHandler(HLIST hList, KTListHandlerFn pfnHandler, void *pvHandlerData,
                                uint64_t qwHandlerValue);
KT_API StatusCode KTListAttach(HLIST hList);
KT_API StatusCode KTListDetach(HLIST hList);

KT_API StatusCode KTListEntries(HLIST hList, uint64_t *pqwCount);
KT_API StatusCode KTListAttr(HLIST hList, uint64_t *pqwFlags);
KT_API StatusCode KTListSize(HLIST hList, uint32_t *pdwEntrySize);

/* Index of the first entry equal to the key, or where it would go. */
KT_API StatusCode KTListFind(HLIST hList, const void *pvKey, uint64_t *pqwIndex, int *pbFound);

/* The entry argument of the adding functions: a record, a string or a sized
 * block, copied by the list; for a list kept by pointer the address of the
 * caller's block pointer. */
KT_API StatusCode _ListAdd(HLIST hList, const void *pvEntry, uint64_t *pqwIndex);
KT_API StatusCode _ListInsert(HLIST hList, uint64_t qwPosition, const void *pvEntry);
KT_API StatusCode _ListSet(HLIST hList, uint64_t qwPosition, const void *pvEntry);
KT_API StatusCode KTListRemove(HLIST hList, uint64_t qwPosition);
/* Adds each LF-separated field of the text (cut to 199 characters). */
KT_API StatusCode _ListAddStrArray(HLIST hList, const char *psText);

/* Copies an entry's content out; the buffer must hold the largest entry. */
KT_API StatusCode KTListGet(HLIST hList, uint64_t qwPosition, void *pvBuffer);
KT_API StatusCode KTListFindGet(HLIST hList, const void *pvKey, void *pvBuffer);
/* Access to one entry in place, valid until KTListUnLock of the same
 * position (and no longer than the next change of the list). No mutex. */
KT_API void *KTListLock(HLIST hList, uint64_t qwPosition);
KT_API void  KTListUnLock(HLIST hList, uint64_t qwPosition);
KT_API StatusCode KTListMovable(HLIST hList, uint64_t qwPosition, void **ppvBlock);

/* Compare callbacks of string lists. */
KT_API int KTListStrCmp(const void *pvKey, const void *pvEntry, void *pvUser);
KT_API int KTListStrICmp(const void *pvKey, const void *pvEntry, void *pvUser);
KT_API int KTListStrCmpAnsi(const void *pvKey, const void *pvEntry, void *pvUser);
KT_API int KTListStrICmpAnsi(const void *pvKey, const void *pvEntry, void *pvUser);
KT_API int KTListStrCmpOem(const void *pvKey, const void *pvEntry, void *pvUser);
KT_API int KTListStrICmpOem(const void *pvKey, const void *pvEntry, void *pvUser);

/* The kernel's handlers. KTListArray keeps records of the entry size in one
 * contiguous array; KTListNull presents as many empty entries as its handler
 * value says. */
KT_API StatusCode KTListArray(HLIST hList, uint32_t dwOperation, uint64_t qwIndex, void *pvData);
KT_API StatusCode KTListNull(HLIST hList, uint32_t dwOperation, uint64_t qwIndex, void *pvData);

KT_END_DECLS

#endif
