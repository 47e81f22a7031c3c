/* The process-wide shared-object registry: 128 pools of named,
 * reference-counted objects that instances in one process share. The
 * registry keeps, per pool, the names, the object stored under each name and
 * its number of users; the objects themselves are made and freed by the
 * create and release callbacks of the pool's user component.
 *
 * Every user starts the registry (KT_SHU_START) before its first acquire and
 * shuts it down (KT_SHU_SHUTDOWN) after its last release; acquire and release
 * are valid only between the two. */
#ifndef KT_SHARED_OBJECTS_H
#define KT_SHARED_OBJECTS_H

#include "kt_base.h"
#include "kt_status_registry.h"

KT_BEGIN_DECLS

/* Function codes of KTSHUApi. */
#define KT_SHU_START    0u
#define KT_SHU_ACQUIRE  1u
#define KT_SHU_RELEASE  2u
#define KT_SHU_SHUTDOWN 3u

#define KT_SHU_VERSION    1u   /* the layout version callers pass */
#define KT_SHU_POOL_COUNT 128u /* pools 0 to 127 */
#define KT_SHU_KEY_SIZE   256u /* key field; at most 255 characters are kept */

/* Pools of the components that share objects. */
#define KT_SHU_POOL_TREE_IMAGE   1u /* tree file image of a data set */
#define KT_SHU_POOL_DICTIONARY   2u /* dictionary file image of a data set */
#define KT_SHU_POOL_FUZZY_INDEX  3u /* dictionary index of the fuzzy search */
#define KT_SHU_POOL_OBJECT_CACHE 4u /* object cache of a data set */
#define KT_SHU_POOL_COUNTRY_LIST 5u /* the tokeniser's country list */
#define KT_SHU_POOL_ENGINE_LOG   6u /* the process's engine log */

struct ShuRequest;

/* Called for an acquire, under the pool's lock. ppvValue: the object stored
 * under the key (NULL for a new entry); the address is valid only during the
 * call. qwUserCount: the entry's users before this acquire (0 for a new entry
 * or one that every user released). ptRequest: the acquire request, whose
 * pvUser the callback may read. The callback leaves a status in
 * ptRequest->iStatus (0 on success) and, on success, the caller's object in
 * ptRequest->u.tAcquire.pvObject. It must not acquire or release in its own
 * pool. */
typedef void (*KTShuCreateFn)(void **ppvValue, uint64_t qwUserCount, struct ShuRequest *ptRequest);

/* Called for a release, under the pool's lock. ppvValue: the object stored
 * under the key (valid only during the call); pvReleaseValue: the value that
 * the releasing user passed; qwUserCount: the entry's users after this
 * release. It must not acquire or release in its own pool. */
typedef void (*KTShuReleaseFn)(void **ppvValue, void *pvReleaseValue, uint64_t qwUserCount);

/* Fields of an acquire (code 1). */
typedef struct ShuAcquire {
    char           sKey[KT_SHU_KEY_SIZE]; /* compared exactly, case-sensitive */
    KTShuCreateFn  pfnCreate;   /* taken as the pool's callback when the pool has no entries */
    KTShuReleaseFn pfnRelease;  /* likewise */
    void          *pvUser;      /* not read by the registry; for the create callback */
    void          *pvObject;    /* out: written by the create callback */
    uint32_t       dwMustExist; /* non-zero: never create the entry (-3452 when absent) */
} ShuAcquire;

/* Fields of a release (code 2). */
typedef struct ShuRelease {
    char  sKey[KT_SHU_KEY_SIZE];
    void *pvReleaseValue;       /* passed to the release callback */
} ShuRelease;

/* The request block of KTSHUApi: the common header with the status before
 * the instance place, which holds the pool number. Start and shut down read
 * the header only, so a plain RequestBlock serves for them. The registry
 * reads neither the size nor the version. */
typedef struct ShuRequest {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    int64_t  iStatus;           /* written by the registry: 0 or a status code */
    uint64_t qwPool;            /* 0 to 127 */
    union {
        ShuAcquire tAcquire;
        ShuRelease tRelease;
    } u;
} ShuRequest;

/* Runs the operation that the function code names and leaves its status in
 * the block; returns the same status.
 *   0 start:     counts one user of the registry in; 0.
 *   1 acquire:   the object of a key in a pool, created through the pool's
 *                create callback; 0, the callback's status, -3452 (absent
 *                with must-exist set), -3451 (bad pool number or no create
 *                callback) or -1001 (no memory for the key).
 *   2 release:   counts one user of a key out and tells the release callback;
 *                a key that is absent or has no users is ignored; 0, or -3451
 *                for a bad pool number.
 *   3 shut down: counts one user out; the last frees every pool; 0.
 *   other:       -3450, nothing reported.
 * A NULL request gives -3451. */
KT_API StatusCode KTSHUApi(ShuRequest *ptRequest);

/* Marks the registry component; does nothing. */
KT_API void KTSHULD_ResourceDummy(void);

KT_END_DECLS

#endif
