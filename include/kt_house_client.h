/* The housekeeping client: KTHouse turns a HouseRequest into a
 * housekeeping message, runs it as a transaction on the caller's messaging
 * connection and turns the reply into results in the request. The request
 * block is the HouseRequest of kt_house.h; the instance is the client
 * instance made by code 6.
 *
 * Fields per code (field i is aSlot[i]):
 *  0 ReadIni      0 file name; 1 section; 2 key prefix; 3 key; 4 options;
 *                 5 out: u32 value count; 6 out: char** values
 *  1 WriteIni     0-4 as code 0; 5 u32 value count; 6 char** values
 *  2 MatchFiles   0 file specification; 1 listing flags; 2 out: u32 count;
 *                 3 out: char** names
 *  3 IsCountryValid 0 data file name; 1 options; 2 out: u32 count; 3 out:
 *                 char** status lines
 *  4 CountryList  0 text; 1 out: u32 count; 2 out: char** countries;
 *                 3, 4, 5 out: uint32_t* instance limits (version 3)
 *  5 DestroyHouse -
 *  6 PrepareHouse 0 the CommsConnection handle (the instance place holds the
 *                 address of the new instance's variable)
 *  7 DataSetInfo  0 data id; 1 version buffer, 2 size; 3 copyright buffer,
 *                 4 size; 5 name buffer; 6 low half: name size, then from
 *                 the high half on: out CalendarDate version date (12 bytes,
 *                 version 1); 8 specification file buffer, 9 size; 10 file
 *                 description buffer, 11 size; 12 file type buffer, 13 size
 *                 (version 2); 14 options; 15 country code buffer, 16 size
 *                 (version 6)
 *  8 ReadIniEnv   0 options; 1 data set name (option 0x10); 2 IniCacheInfo*
 *  9 WriteIniEnv  0 HINI to send
 * 10 ReleaseIniEnv -
 * 11 DataSetInfoA 0 data id; 1 options; 2 ClientDataSetInfo*
 * 14 DataSetBulkInfo 0 data id list; 1 options; 2 out: u32 count; 3 out:
 *                 DataSetBulkEntry* (the caller frees it with KTFreeFixed)
 * 17 ForceServerIOReset - */
#ifndef KT_HOUSE_CLIENT_H
#define KT_HOUSE_CLIENT_H

#include "kt_base.h"
#include "kt_date.h"
#include "kt_house.h"

KT_BEGIN_DECLS

#define KT_HOUSE_IS_COUNTRY_VALID  3u
#define KT_HOUSE_PREPARE_HOUSE     6u
#define KT_HOUSE_DATA_SET_DESCRIBE 11u /* DataSetInfoA; the engine's code 11 is KT_HOUSE_SET_DATA */
#define KT_HOUSE_DATA_SET_BULK     14u
#define KT_HOUSE_FORCE_IO_RESET    17u

/* A data set's description as reply 1461 carries it. */
typedef struct ClientDataSetInfo {
    char         sVersion[80];
    char         sCountryCode[8];
    char         sCopyright[80];
    char         sName[64];
    CalendarDate tVersionDate;
    char         sSpecFile[256];
    char         sFileDescription[64];
    char         sFileType[64];
    uint32_t     dwFlags;
} ClientDataSetInfo;

/* One entry of reply 1463. */
typedef struct DataSetBulkEntry {
    int64_t           iStatus;
    char              sDataId[16];
    ClientDataSetInfo tInfo;  /* filled only when the status is 0 */
} DataSetBulkEntry;

/* The entry: -8501 while the library is not started, -8500 for codes not
 * served; the status is left in the request and returned. */
KT_API StatusCode KTHouse(HouseRequest *ptRequest);

KT_API void KTHcl_ReadIni(HouseRequest *ptRequest);
KT_API void KTHcl_WriteIni(HouseRequest *ptRequest);
KT_API void KTHcl_MatchFiles(HouseRequest *ptRequest);
KT_API void KTHcl_IsCountryValid(HouseRequest *ptRequest);
KT_API void KTHcl_CountryList(HouseRequest *ptRequest);
KT_API void KTHcl_DestroyHouse(HouseRequest *ptRequest);
KT_API void KTHcl_PrepareHouse(HouseRequest *ptRequest);
KT_API void KTHcl_DataSetInfo(HouseRequest *ptRequest);
KT_API void KTHcl_ReadIniEnv(HouseRequest *ptRequest);
KT_API void KTHcl_WriteIniEnv(HouseRequest *ptRequest);
KT_API void KTHcl_ReleaseIniEnv(HouseRequest *ptRequest);
KT_API void KTHcl_DataSetInfoA(HouseRequest *ptRequest);
KT_API void KTHcl_DataSetBulkInfo(HouseRequest *ptRequest);
KT_API void KTHcl_ForceServerIOReset(HouseRequest *ptRequest);
KT_API void KTHCLLD_ResourceDummy(void);

KT_END_DECLS

#endif
