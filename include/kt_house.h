/* Housekeeping: which data sets are installed and where, their
 * descriptions, the server configuration file ("ktxserve.ini"), ini
 * environments for clients, and switching, installing and purging data.
 * KTHouseAccess is the in-process entry of the engine. */
#ifndef KT_HOUSE_H
#define KT_HOUSE_H

#include "kt_base.h"
#include "kt_dataset.h"
#include "kt_date.h"
#include "kt_ini.h"

KT_BEGIN_DECLS

/* A housekeeping instance (made by code 6, freed by code 5); the strings it
 * hands out stay valid until its next request of the same kind. */
typedef struct HouseInstance HouseInstance;

/* The request block of KTHouseAccess: the RequestBlock header (status
 * before instance), the instance (for code 6 the address of a
 * HouseInstance* variable; for code 11 the direction), then 8-byte fields;
 * field i is aSlot[i]. u32 fields take the low half of their slot.
 *
 *  0 ReadIni      0 file name (option 0x10); 1 section (empty: the
 *                 application section); 2 key prefix or NULL; 3 key;
 *                 4 options; 5 out: u32 value count; 6 out: char** values
 *  1 WriteIni     as code 0; 5 u32 value count; 6 char** values
 *  2 MatchFiles   0 file specification; 1 listing flags; 2 out: u32 count;
 *                 3 out: char** names
 *  3 DataSpecName 0 data reference; 1 out: file name (char*)
 *  4 CountryList  0 text (not read); 1 out: u32 count; 2 out: char**
 *                 countries; 3, 4, 5 out: int32_t* instance limits
 *                 (version 3)
 *  5 DestroyHouse -
 *  6 PrepareInstance -
 *  7 DataSetInfo  0 data reference; 1 out: DataSetRecord*; 2 version
 *                 buffer, 3 its size; 4 copyright buffer, 5 size; 6 name
 *                 buffer, 7 size; 8-9 out: CalendarDate version date
 *                 (version 1); 10 specification file buffer, 11 size;
 *                 12 file description buffer, 13 size; 14 file type
 *                 buffer, 15 size (version 2); 16 flags (version 4);
 *                 17 country code buffer, 18 size (version 6)
 *  8 ReadIniEnv   0 file name (option 0x10); 1 options (0x10 data file,
 *                 0x40 lock for update, 0x80 force); 2 out: HINI
 *  9 WriteIniEnv  0 HINI to save
 * 10 ReleaseIniEnv -
 * 11 SetData      instance place: direction (not 0: new data; 0: old data)
 * 12 DataSetGet   0 out: DataSetRecord*; 1 out: data path (char*); 2 flags;
 *                 3 DataFileDetails* or NULL; 4 data reference
 * 13 DataSetInfoA 0 data reference; 1 flags; 2 DataSetInfo*;
 *                 3 DataFileDetails* or NULL (version 9)
 * 20 GetDataFileDetails 0 data reference; 1 file name; 2 kind flags;
 *                 3 DataFileDescription* to fill */
#define KT_HOUSE_SLOTS 20
typedef struct HouseRequest {
    uint64_t qwSize;
    uint32_t dwVersion;
    uint32_t dwFunction;
    int64_t  iStatus;
    void    *pvInstance;
    uint64_t aSlot[KT_HOUSE_SLOTS];
} HouseRequest;

#define KT_HOUSE_READ_INI          0u
#define KT_HOUSE_WRITE_INI         1u
#define KT_HOUSE_MATCH_FILES       2u
#define KT_HOUSE_DATA_SPEC_NAME    3u
#define KT_HOUSE_COUNTRY_LIST      4u
#define KT_HOUSE_DESTROY           5u
#define KT_HOUSE_PREPARE           6u
#define KT_HOUSE_DATA_SET_INFO     7u
#define KT_HOUSE_READ_INI_ENV      8u
#define KT_HOUSE_WRITE_INI_ENV     9u
#define KT_HOUSE_RELEASE_INI_ENV   10u
#define KT_HOUSE_SET_DATA          11u
#define KT_HOUSE_DATA_SET_GET      12u
#define KT_HOUSE_DATA_SET_INFO_A   13u
#define KT_HOUSE_DATA_FILE_DETAILS 20u

/* Options of codes 0, 1 and 8. */
#define KT_HOUSE_OPT_DATA_FILE   0x10u /* a data file's ini block */
#define KT_HOUSE_OPT_EMPTY_OK    0x20u /* code 1: write into an empty file when none opens */
#define KT_HOUSE_OPT_LOCK        0x40u /* code 8: lock the server configuration for update */
#define KT_HOUSE_OPT_FORCE       0x80u /* code 8: force the lock */

/* Kinds of described files. */
#define KT_HOUSE_KIND_DATA_SET   1u
#define KT_HOUSE_KIND_OVERLAY    2u
#define KT_HOUSE_KIND_ADS        4u
#define KT_HOUSE_KIND_EXTERNAL   8u
/* DataSetInfo flag: the data set names additional data set files. */
#define KT_HOUSE_INFO_HAS_ADS    4u

/* Where a data set's files are. Request versions below 10 see fields up to
 * sOverlayFiles, version 10 up to qwReserved, 11 and later all. */
typedef struct DataFileDetails {
    char     sDataId[4];
    char     sDirectory[256];
    char     sFileName[65];
    char     sAdsFiles[64];
    char     sOverlayFiles[256];
    uint64_t qwReserved;
    char     sOtherAds[64];
    char     sExternalModule[64];
} DataFileDetails;

/* What a data set is. */
typedef struct DataSetInfo {
    char         sDataId[8];
    char         sCountryCode[4];
    char         sDataPath[256];
    char         sVersion[80];
    char         sCopyright[80];
    char         sName[64];
    char         sSpecFile[256];
    char         sFileDescription[64];
    char         sFileType[64];
    CalendarDate tVersionDate;
    uint64_t     qwFlags;
} DataSetInfo;

/* The short description of one data file (code 20). */
typedef struct DataFileDescription {
    char     sId[9];
    char     sName[80];
    char     sCopyright[80];
    uint64_t qwFlags;
} DataFileDescription;

/* An external data module, owned by the module that registers it. */
typedef StatusCode (*ExternalDataDescribeFn)(HINI hIni);
typedef struct ExternalDataModule {
    char                       sName[256];
    ExternalDataDescribeFn     pfnDescribe;
    struct ExternalDataModule *ptNext;
} ExternalDataModule;

KT_API StatusCode KTHouseInit(void);
KT_API void KTHouseDeInit(void);
/* The entry: the status is left in the request (and returned). */
KT_API StatusCode KTHouseAccess(HouseRequest *ptRequest);

/* The operations behind the codes; they do not check that the library is
 * started. Each leaves its status in the request. */
KT_API void KTHsv_ReadIni(HouseRequest *ptRequest);
KT_API void KTHsv_WriteIni(HouseRequest *ptRequest);
KT_API void KTHsv_MatchFiles(HouseRequest *ptRequest);
KT_API void KTHsv_DataSpecName(HouseRequest *ptRequest);
KT_API void KTHsv_CountryList(HouseRequest *ptRequest);
KT_API void KTHsv_DestroyHouse(HouseRequest *ptRequest);
KT_API void KTHsv_PrepareInstance(HouseRequest *ptRequest);
KT_API void KTHsv_DataSetInfo(HouseRequest *ptRequest);
KT_API void KTHsv_ReadIniEnv(HouseRequest *ptRequest);
KT_API void KTHsv_WriteIniEnv(HouseRequest *ptRequest);
KT_API void KTHsv_ReleaseIniEnv(HouseRequest *ptRequest);
KT_API void KTHsv_SetData(HouseRequest *ptRequest);
KT_API void KTHsv_DataSetGet(HouseRequest *ptRequest);
KT_API void KTHsv_DataSetInfoA(HouseRequest *ptRequest);
KT_API void KTHsv_GetDataFileDetails(HouseRequest *ptRequest);

KT_API void KTHsv_Register3rdParty(ExternalDataModule *ptModule);
/* Unlinks the module from the list (a module not listed: nothing), so that
 * its owner may free it. */
KT_API void KTHsv_Unregister3rdParty(ExternalDataModule *ptModule);
KT_API int  KTHsv_Check3rdParty(const char *psName);
KT_API void KTHSVLD_ResourceDummy(void);

KT_END_DECLS

#endif
