/* The client ini cache: ini environments received from housekeeping
 * servers, kept per process with the server's cache key, so that a later
 * request tells the server which versions the client holds and receives
 * only the key when one of them is current. */
#ifndef KT_INI_CACHE_H
#define KT_INI_CACHE_H

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_list.h"

KT_BEGIN_DECLS

/* States. */
#define KT_INICACHE_CLOSED 1u
#define KT_INICACHE_OPEN   2u
#define KT_INICACHE_HOLDS_USE 4u  /* bit: the info holds a use of a cached environment */
#define KT_INICACHE_FRESH  8u     /* bit: the environment came from the server, not yet cached */

/* Kinds. */
#define KT_INICACHE_DATA_SET 1u   /* a data set's environment, grouped by data id */
#define KT_INICACHE_SERVER   2u   /* the server configuration, grouped by server address */

/* Caller-owned; 256 bytes. */
typedef struct IniCacheInfo {
    uint64_t qwState;
    uint64_t qwCacheKey;     /* the server's key of the environment held; 0: none */
    uint32_t dwKind;
    uint32_t dwReserved;
    char    *psServerAddress; /* group name of kind 2; owned */
    char     sDataId[8];      /* group name of kind 1; filled by the caller */
    HLIST    hAuxKeys;        /* u64 keys, unique and ascending, while a request is in flight */
    IniEnv   tEnv;
    uint8_t  abReserved[8];   /* pads the record to 256 bytes */
} IniCacheInfo;

KT_API void       ClientHouseInitServerCacheInfo(IniCacheInfo *ptInfo, uint32_t dwKind);
KT_API StatusCode ClientHouseCreateServerCacheKey(IniCacheInfo *ptInfo, const char *psServerAddress);
KT_API StatusCode ClientHouseCacheStartup(void);
KT_API StatusCode KTIniCacheOpen(IniCacheInfo *ptInfo, const char *psFileName);
KT_API StatusCode KTIniCacheClose(IniCacheInfo *ptInfo);
KT_API StatusCode SecureAuxiliaryCacheList(IniCacheInfo *ptInfo);
KT_API StatusCode ReleaseAuxiliaryCacheList(IniCacheInfo *ptInfo);
KT_API StatusCode AddGetIniEnvCache(IniCacheInfo *ptInfo, uint32_t *pdwFound);

KT_END_DECLS

#endif
