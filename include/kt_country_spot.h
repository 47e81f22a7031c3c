/* Country spotting KTCSPAccess: which data set an input address belongs to,
 * from a country code on a country line, a euro postcode, a country name or
 * other descriptor, or a foreign city. A spotter is opened with the euro
 * postcode settings and the input line specification of its caller, and
 * then spots any number of addresses for a home country. Status codes in
 * kt_status_tokeniser.h (-12201, -12200 and the tokeniser's).
 *
 * Request blocks: the RequestBlockIS header (instance before status; size
 * and version are not read), then the code's fields in order. The inline
 * builders below fill a whole block. */
#ifndef KT_COUNTRY_SPOT_H
#define KT_COUNTRY_SPOT_H

#include <string.h>

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_request.h"
#include "kt_status_tokeniser.h"
#include "kt_tokeniser.h"

KT_BEGIN_DECLS

/* The instance of KTCSPAccess (opaque). */
typedef struct CountrySpotter CountrySpotter;

#define KT_CSP_OPEN     1u
#define KT_CSP_CLOSE    2u
#define KT_CSP_SPOT     3u

#define KT_CSP_VERSION  1u   /* the layout version the builders pass */

/* Code 1: open. The new spotter is left in the header; a failed open frees
 * what it made and leaves the slot NULL. */
typedef struct CspOpenRequest {
    TokRequest  tHeader;
    HINI        hSettingsIni;        /* EuroPostcodeSeperators, EuroPostcodeRestrict */
    HINI        hLineSpecIni;        /* the input line specification */
    const char *psSettingsSection;
    const char *psLineSpecSection;
} CspOpenRequest;

/* Code 2: close. The header alone; the slot is NULL afterwards (a NULL
 * slot gives 0). */
typedef RequestBlockIS CspCloseRequest;

/* Code 3: spot. tCountry holds the home country's row on the way in and
 * the spotted row on the way out (row 0 with an empty code when nothing was
 * spotted). With dwSpotCity set, an address without a country clue is
 * searched for a foreign city of the home country. */
typedef struct CspSpotRequest {
    TokRequest  tHeader;
    const char *psAddress;
    TokCountry  tCountry;
    uint32_t    dwSpotCity;
} CspSpotRequest;

/* Runs the function code of the block; the status is left in the block.
 * -12201 while the library is not started, -12200 for an unassigned code. */
KT_API void KTCSPAccess(TokRequest *ptRequest);

/* ---- Builders --------------------------------------------------------------- */

static inline void KTCSPHeader(TokRequest *ptHeader, uint64_t qwSize, uint32_t dwFunction, void *pvInstance) {
    ptHeader->qwSize = qwSize;
    ptHeader->dwVersion = KT_CSP_VERSION;
    ptHeader->dwFunction = dwFunction;
    ptHeader->pvInstance = pvInstance;
    ptHeader->iStatus = 0;
}

static inline void KTCSPBuildOpen(CspOpenRequest *ptRequest, HINI hSettingsIni, const char *psSettingsSection,
                                  HINI hLineSpecIni, const char *psLineSpecSection) {
    memset(ptRequest, 0, sizeof *ptRequest);
    KTCSPHeader(&ptRequest->tHeader, sizeof *ptRequest, KT_CSP_OPEN, NULL);
    ptRequest->hSettingsIni = hSettingsIni;
    ptRequest->hLineSpecIni = hLineSpecIni;
    ptRequest->psSettingsSection = psSettingsSection;
    ptRequest->psLineSpecSection = psLineSpecSection;
}

static inline void KTCSPBuildClose(CspCloseRequest *ptRequest, CountrySpotter *ptSpotter) {
    memset(ptRequest, 0, sizeof *ptRequest);
    KTCSPHeader(ptRequest, sizeof *ptRequest, KT_CSP_CLOSE, ptSpotter);
}

static inline void KTCSPBuildSpot(CspSpotRequest *ptRequest, CountrySpotter *ptSpotter, const char *psAddress,
                                  TokCountry tHome, uint32_t dwSpotCity) {
    memset(ptRequest, 0, sizeof *ptRequest);
    KTCSPHeader(&ptRequest->tHeader, sizeof *ptRequest, KT_CSP_SPOT, ptSpotter);
    ptRequest->psAddress = psAddress;
    ptRequest->tCountry = tHome;
    ptRequest->dwSpotCity = dwSpotCity;
}

KT_END_DECLS

#endif
