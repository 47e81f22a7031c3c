/* Monikers: short printable tokens that name what a capture session showed
 * (a search, a whole pick list, one entry, an informational entry, or only
 * a country), so that a caller can store one and later get the same result
 * back. Text form: check character, type letter (none for a country
 * moniker), three-letter country code, body in six-bit text form.
 *
 * A moniker is outside input: its check character guards against typing
 * errors only. Positions read from it reach data only through the
 * framework's server positioning, which checks them. */
#ifndef KT_MONIKER_H
#define KT_MONIKER_H

#include "kt_base.h"
#include "kt_capture.h"
#include "kt_capture_records.h"
#include "kt_date.h"

KT_BEGIN_DECLS

#define KT_MONIKER_TEXT_SIZE  80u /* search and extra texts: at most 79 characters */
#define KT_MONIKER_RANGE_SIZE 20u /* range text: at most 19 characters */

/* One element whose match number the moniker restores. */
typedef struct MonikerAlias {
    uint32_t dwObjectCode;
    uint32_t dwLevel;
    uint32_t dwTag;
    uint32_t dwMatchNum;
} MonikerAlias;

/* One pick-list entry as a moniker names it. The arrays are allocated by
 * the readers and freed by DestroyMoniker. */
typedef struct MonikerReference {
    uint32_t      dwCount;                          /* data references */
    uint64_t     *pdwDataObjects;
    char          sRangeText[KT_MONIKER_RANGE_SIZE];
    uint32_t      dwAliasCount;
    MonikerAlias *ptAliases;
    uint32_t      dwScore;
} MonikerReference;

/* A moniker read back. cType is 'D' for a country moniker. */
typedef struct DecodedMoniker {
    char         cType;
    char         sCountry[4];
    CalendarDate tDate;          /* year 0: any data date */
    uint64_t     dwEngineID;
    uint8_t      byFlags;        /* 1: the search had KT_UF_SEARCH_NO_PREMISE */
    union {
        struct {                 /* S */
            char     sText[KT_MONIKER_TEXT_SIZE];
            uint64_t dwFlags;
            void    *pvCallerValue; /* copied from the caller's Search by MonikerToAddress */
            void    *pvLayout;      /* likewise: the current layout */
        } tSearch;
        struct {                 /* O */
            MonikerReference tReference;
            char             sExtraText[KT_MONIKER_TEXT_SIZE];
        } tObject;
        struct {                 /* I */
            char             sText[KT_MONIKER_TEXT_SIZE];
            MonikerReference tReference;
        } tInformation;
        struct {                 /* M */
            uint32_t          dwCount;
            MonikerReference *ptReferences;
        } tList;
    } u;
} DecodedMoniker;

/* Writes the moniker of the session's current pick list (iIndex negative)
 * or of its entry iIndex (below the list's entry count) into psBuffer.
 * *pqwLength: in the buffer's size in characters, out the characters
 * written with the NUL. ptSession: the handle Open gave (-4331 once
 * closed). Right after Search the results are first taken from the engine,
 * as Count and Item do, so entry i gets the moniker Item (version 2) gives
 * it. An index past the list and the drill-down engine leave an empty text
 * (length 0). Nothing is written, buffer and *pqwLength left as they were
 * (status 0), for an empty list (iIndex negative), a list whose single
 * entry holds altered data (KT_UF_ITEM_ALTERED_DATA: the verification
 * engine corrected it) or such an entry: empty the buffer first and read
 * an empty text as "no moniker", as Count and Item do. Returns 0,
 * -4337 (too small; an empty text is left when there is room for it),
 * -4338 (warning: a pick-list moniker does not fit and the session forbids
 * the search moniker in its place). */
KT_API StatusCode MonikerFromAddress(char *psBuffer, uint64_t *pqwLength, UFInstance *ptSession, int iIndex);

/* Rebuilds the result a moniker names as the session's current pick list.
 * ptRequest is the session's Search request (UFSearchRequest) whose text
 * is the moniker. Returns 0 or the first failure (-4341/-4342 for a bad
 * text, -4323 to -4326 for a moniker of another type, engine, data set or
 * date). */
KT_API StatusCode MonikerToAddress(UFInstance *ptSession, UFRequest *ptRequest);

/* Reads a moniker text into *ptRecord (cleared first). Free the record with
 * DestroyMoniker, also after a failure. */
KT_API StatusCode MonikerDecode(DecodedMoniker *ptRecord, const char *psText);

/* Checks a moniker text and fills only the type, country, date, engine and
 * flag byte of *ptRecord (cleared first); nothing to free. */
KT_API StatusCode MonikerHeaderInfo(DecodedMoniker *ptRecord, const char *psText);

/* Frees the arrays of a decoded moniker; NULL is ignored. */
KT_API void DestroyMoniker(DecodedMoniker *ptRecord);

KT_END_DECLS

#endif
