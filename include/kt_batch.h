/* The batch API: a host opens a batch configuration (an ini file, a layout
 * section and the countries of its key CountryBase), cleans one address per
 * call and reads the match code, the formatted lines and the unused input of
 * each search until it ends the search.
 *
 * Two families:
 *  - KTBatchGX_*: what hosts call. Each traces its call and arguments,
 *    answers -8606 before KTBatchGX_Startup, checks handle ranges, lengths
 *    and indexes (-8620), and cuts texts to the caller's buffers (-8621, a
 *    warning, is signalled, never returned). Results are 0, -1 or empty on
 *    any failure.
 *  - BatchGX_*: the engine behind them, callable directly without tracing,
 *    started test or range checks: an instance handle must be 0 to 31 and a
 *    search handle -1 or 0 to 255.
 *
 * Handles: an instance handle 0 to 31; a search handle is instance * 8 +
 * slot (0 to 255); -1 stands for none. Status codes in kt_status_batch.h. */
#ifndef KT_BATCH_H
#define KT_BATCH_H

#include "kt_base.h"
#include "kt_status_batch.h"

KT_BEGIN_DECLS

#define KT_BATCH_INSTANCES        32  /* instance handles 0 to 31 */
#define KT_BATCH_SLOTS            8   /* searches of one instance at once */
#define KT_BATCH_SEARCH_HANDLES   256 /* search handles 0 to 255 */
#define KT_BATCH_NO_HANDLE        (-1)

/* Open flags. */
#define KT_BATCH_OPEN_SESSION     0x10000000u /* the ini file is a session file; "ktfarol" is the main file */
#define KT_BATCH_OPEN_FORCED_USA  0x1000000u  /* with session mode: an empty USA configuration */

/* ---- Host family ---------------------------------------------------------- */

KT_API int KTBatchGX_Startup(long lFlags);
KT_API int KTBatchGX_Shutdown(void);
/* An empty ini file name is the main configuration file, an empty section
 * "KTDefault". *piHandle is -1 on any failure. */
KT_API int KTBatchGX_Open(const char *psIniFile, const char *psLayout, long lFlags, int *piHandle);
/* Handle -1: nothing, 0. */
KT_API int KTBatchGX_Close(int iHandle);
/* The whole match code (28 characters) needs a buffer of 29; the ISO code
 * buffer holds 4 bytes. */
KT_API int KTBatchGX_Clean(int iHandle, const char *psSearch, int *piSearchHandle, char *psPostcode,
                           int iPostcodeLength, char *psIsoCode, char *psReturnCode, int iReturnLength);
/* As KTBatchGX_Clean, giving at most the first 12 characters of the match
 * code. */
KT_API int KTBatchGX_Search(int iHandle, const char *psSearch, int *piSearchHandle, char *psPostcode,
                            int iPostcodeLength, char *psIsoCode, char *psReturnCode, int iReturnLength);
/* Search handle -1: nothing, 0. */
KT_API int KTBatchGX_EndSearch(int iSearchHandle);
KT_API int KTBatchGX_LayoutLineCount(int iHandle, const char *psCountry, int *piCount);
KT_API int KTBatchGX_FormattedLineCount(int iSearchHandle, int *piCount);
KT_API int KTBatchGX_GetLayoutLine(int iSearchHandle, int iLine, char *psBuffer, int iBuffLen);
KT_API int KTBatchGX_GetFormattedLine(int iSearchHandle, int iLine, char *psBuffer, int iBuffLen);
KT_API int KTBatchGX_LayoutCount(const char *psIniFile, int *piCount);
KT_API int KTBatchGX_GetLayout(const char *psIniFile, int iIndex, char *psName, int iLength);
KT_API int KTBatchGX_CountryCount(int iHandle, int *piCount);
/* The data set's version text and copyright text. */
KT_API int KTBatchGX_DataInfo(int iHandle, const char *psIsoCode, char *psVersion, int iVerLength,
                              char *psCopyright, int iCopyrightLength);
KT_API int KTBatchGX_DataSetInfo(int iHandle, const char *psIsoCode, char *psVersion, int iVerLength,
                                 char *psCopyright, int iCopyrightLength);
/* The ISO code (4 bytes) and the version text of the iIndex-th country. */
KT_API int KTBatchGX_GetCountry(int iHandle, int iIndex, char *psIsoCode, char *psCountry, int iLength);
/* ISO code buffer of 4 bytes, match type buffer of 2. */
KT_API int KTBatchGX_GetMatchInfo(int iSearchHandle, char *psIsoCode, char *psMatchType, int *piConfidence,
                                  int *piPostcodeAction, int *piAddressAction, long *plGenericInfo,
                                  long *plCountryInfo, long *plCountryInfo2);
KT_API int KTBatchGX_UnusedLineCount(int iSearchHandle, int *piCount);
KT_API int KTBatchGX_GetUnusedLine(int iSearchHandle, int iLine, char *psBuffer, int iLength);
KT_API int KTBatchGX_GetUnusedInput(int iSearchHandle, int iLine, char *psBuffer, int iLength,
                                    long *plCompleteness, long *plType, long *plPosition, int *piCareOf,
                                    int *piPremSuffix);
KT_API int KTBatchGX_LayoutLineElements(int iHandle, const char *psCountry, int iLine, char *psBuffer,
                                        int iLength, long *plLineType);

/* ---- Engine family -------------------------------------------------------- */

KT_API StatusCode BatchGX_Startup(uint64_t qwFlags);
KT_API StatusCode BatchGX_Shutdown(void);
/* *piHandle is -1 unless an instance was taken; an instance taken by a
 * failed Open stays open until BatchGX_Close. */
KT_API StatusCode BatchGX_Open(const char *psIniFile, const char *psLayout, uint64_t qwFlags, int *piHandle);
KT_API StatusCode BatchGX_Close(int iHandle);
/* A failed search keeps its slot until BatchGX_EndSearch. */
KT_API StatusCode BatchGX_Clean(int iHandle, const char *psSearch, int *piSearchHandle, char *psPostcode,
                                int iPostcodeLength, char *psIsoCode, char *psReturnCode, int iReturnLength);
KT_API StatusCode BatchGX_EndSearch(int iSearchHandle);
KT_API StatusCode BatchGX_FormattedLineCount(int iSearchHandle, int *piCount);
KT_API StatusCode BatchGX_GetFormattedLine(int iSearchHandle, int iLine, char *psBuffer, int iLength);
KT_API StatusCode BatchGX_GetLayoutLine(int iSearchHandle, int iLine, char *psBuffer, int iLength);
KT_API StatusCode BatchGX_GetMatchInfo(int iSearchHandle, char *psIsoCode, char *psMatchType, int *piConfidence,
                                       int *piPostcodeAction, int *piAddressAction, uint64_t *pqwGenericInfo,
                                       uint64_t *pqwCountryInfo, uint64_t *pqwCountryInfo2);
KT_API StatusCode BatchGX_UnusedLineCount(int iSearchHandle, int *piCount);
KT_API StatusCode BatchGX_GetUnusedLine(int iSearchHandle, int iLine, char *psBuffer, int iLength);
KT_API StatusCode BatchGX_GetUnusedInput(int iSearchHandle, int iLine, char *psBuffer, int iLength,
                                         uint64_t *pqwCompleteness, uint64_t *pqwType, uint64_t *pqwPosition,
                                         int *piCareOf, int *piPremSuffix);
KT_API StatusCode BatchGX_GetUSPS(int iSearchHandle, char *psBuffer, int iLength);
KT_API StatusCode BatchGX_GetDPBC(int iSearchHandle, char *psBuffer, int iLength);
KT_API StatusCode BatchGX_GetDataPosition(int iSearchHandle, uint64_t *pqwPosition, char *psBuffer, int iLength);
/* Buffers: code 5 bytes, the four single codes 2 each, text 41, the further
 * text 4. */
KT_API StatusCode BatchGX_GetCASSInfo(int iSearchHandle, int *pbFlag, char *psCode, char *psCode1, char *psCode2,
                                      char *psCode3, char *psCode4, char *psText, char *psFurtherText,
                                      int *piFurtherValue);
KT_API StatusCode BatchGX_GetOVFormatCount(int iSearchHandle, int *piCount);
KT_API StatusCode BatchGX_GetOVFormatDetails(int iSearchHandle, int iIndex, char *psBuffer, int iLength,
                                             uint32_t *pdwValue);
KT_API StatusCode BatchGX_LayoutLineCount(int iHandle, const char *psCountry, int *piCount);
KT_API StatusCode BatchGX_LayoutLineElements(int iHandle, const char *psCountry, int iLine, char *psBuffer,
                                             int iLength, uint64_t *pqwLineType);
KT_API StatusCode BatchGX_CountryCount(int iHandle, int *piCount);
KT_API StatusCode BatchGX_GetCountry(int iHandle, int iIndex, char *psIsoCode, char *psText, int iLength);
KT_API StatusCode BatchGX_DataInfo(int iHandle, const char *psCountry, char *psText, int iTextLength,
                                   char *psCopyright, int iCopyrightLength);
KT_API StatusCode BatchGX_DataSetInfo(int iHandle, const char *psCountry, char *psText, int iTextLength,
                                      char *psCopyright, int iCopyrightLength);
KT_API StatusCode BatchGX_LayoutCount(const char *psIniFile, int *piCount);
KT_API StatusCode BatchGX_GetLayout(const char *psIniFile, int iIndex, char *psBuffer, int iLength);

KT_END_DECLS

#endif
