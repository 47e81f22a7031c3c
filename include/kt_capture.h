/* The capture session entry VODIZED: its request convention and the request
 * block of every operation. Every block begins with UFRequest (a
 * RequestBlock: size, version, function code, status written by the
 * framework, then the session in the instance slot), followed by 8-byte
 * slots; "in" fields are the caller's, "out" fields the framework's. Send
 * sizeof of the block (its KT_UF_*_SIZE). Every version is accepted: the
 * version only decides whether the fields marked "(version N)" are read and
 * written. Offsets are fixed by static_assert in the library
 * (capture/records/uf_engine_layout.cpp). A missing block is answered by the
 * return value -4309 alone, a block whose size is below the header's 32
 * bytes by the return value -4330 alone; a block that ends before the last
 * field its operation reads or writes at its version gets -4330 in its
 * status, and nothing is done.
 *
 * Threads: one session is used by one thread at a time. Sessions on
 * different threads may run at the same time and share the library and the
 * ini environments given to Open (hSettingsIni, hLayoutIni, hEngineIni):
 * each session works on its own copy, made at Open. */
#ifndef KT_CAPTURE_H
#define KT_CAPTURE_H

#include "kt_base.h"
#include "kt_engine_protocol.h"
#include "kt_list.h"
#include "kt_request.h"
#include "kt_status_capture.h"

KT_BEGIN_DECLS

/* Threads.
 * One session, one thread at a time: a session (the instance Open writes)
 * takes no lock. Each call on it, and each use of what it hands out (the
 * records of Address and Example, the lines of Format, the lists of Item,
 * Countries, Options, SearchPrompt and USALists, the line information of
 * Layout, the handles of Comms and Handles), ends before another thread
 * calls on it; two threads calling on one session at once corrupt it. A
 * host that passes a session between threads orders the hand-over itself
 * (a mutex, a queue).
 * Sessions on different threads run at the same time and may share:
 *  - the library's start: one KTBeginLibrary serves every thread (threads
 *    that begin it again only count in), and the last KTEndLibrary comes
 *    after the Close of every session;
 *  - the server: the in-process server ("KTLOCAL:"), started by the first
 *    session that opens and stopped by the last that closes, or one server
 *    process reached over TCP;
 *  - the ini environments of Open (hSettingsIni, hLayoutIni, hEngineIni):
 *    Open copies each into the session, which reads only its copy from then
 *    on; so one environment may be given to sessions on any number of
 *    threads. The host leaves it unchanged while an Open given it runs,
 *    and may change or close it afterwards; a change reaches the sessions
 *    opened after it;
 *  - the data sets, their indexes and the language file, which the library
 *    opens once and shares between sessions itself.
 * Nothing else of a session is shared: its country data, connection and
 * records belong to it alone. */

/* The header of every session request; the instance slot holds the session
 * (UFInstance) that Open made. */
typedef RequestBlock UFRequest;

/* Function codes of VODIZED. Codes 8 and 19 do nothing (the status stays as
 * the caller left it); every other code not listed sets -4304. */
#define KT_UF_FN_OPEN           0u
#define KT_UF_FN_CLOSE          1u
#define KT_UF_FN_COUNTRIES      2u
#define KT_UF_FN_COUNTRY        3u
#define KT_UF_FN_SET_COUNTRY    4u
#define KT_UF_FN_ENGINES        5u
#define KT_UF_FN_ENGINE         6u
#define KT_UF_FN_NOP            7u
#define KT_UF_FN_FORMAT         9u
#define KT_UF_FN_SET_ENGINE     10u
#define KT_UF_FN_PROMPT         12u
#define KT_UF_FN_OPTIONS        13u
#define KT_UF_FN_SEARCH         14u
#define KT_UF_FN_END_SEARCH     15u
#define KT_UF_FN_COUNT          16u
#define KT_UF_FN_ITEM           17u
#define KT_UF_FN_STEP_IN        18u
#define KT_UF_FN_STEP_OUT       20u
#define KT_UF_FN_REFINE         21u
#define KT_UF_FN_ADDRESS        22u
#define KT_UF_FN_SET_OPTION     23u
#define KT_UF_FN_COMMS          24u
#define KT_UF_FN_ITEM_TEXT      25u
#define KT_UF_FN_HANDLES        26u
#define KT_UF_FN_IO_FLAG        27u
#define KT_UF_FN_ELEMENTS       30u
#define KT_UF_FN_ELEMENT        31u
#define KT_UF_FN_LAYOUTS        40u
#define KT_UF_FN_LAYOUT         41u
#define KT_UF_FN_SET_LAYOUT     42u
#define KT_UF_FN_LAYOUT_NAME    43u
#define KT_UF_FN_EXAMPLES       44u
#define KT_UF_FN_EXAMPLE        45u
#define KT_UF_FN_NAME_LAYOUT    46u
#define KT_UF_FN_SEARCH_PROMPT  47u
#define KT_UF_FN_SET_THRESHOLD  50u
#define KT_UF_FN_THRESHOLD      51u
#define KT_UF_FN_CUSTOMER       52u
#define KT_UF_FN_SETTINGS       53u
#define KT_UF_FN_SET_SETTINGS   54u
#define KT_UF_FN_DATA_SET       55u
#define KT_UF_FN_USA_LISTS      58u
#define KT_UF_FN_PREPROCESS     59u
#define KT_UF_FN_DATA_REF       64u
#define KT_UF_FN_IO_RESET       65u
#define KT_UF_FN_LAST           65u

/* Start-up flags of Open read by the framework. */
#define KT_UF_STARTUP_NO_MATCH_ENTRIES 2u /* status entries for no match even without information entries */
#define KT_UF_STARTUP_STATUS_TEXTS     4u /* four pick-list status texts from the framework's text module */

/* Search flags of Search. */
#define KT_UF_SEARCH_MONIKER        0x1u   /* the text is a moniker */
#define KT_UF_SEARCH_NO_PREMISE     0x2u   /* no premise text for dummy entries, no grouping */
#define KT_UF_SEARCH_NO_TAB         0x10u  /* no tab before the postcode in pick-list texts */
#define KT_UF_SEARCH_UNMATCHED_TEXT 0x20u  /* an unmatched-input text for bottom entries */
#define KT_UF_SEARCH_LAST_TERM      0x40u  /* that text is chosen by the last search term */
#define KT_UF_SEARCH_INFORMATION    0x80u  /* information entries in pick lists */
#define KT_UF_SEARCH_PARTIAL_ENTRY  0x100u /* the partial-address status entry may be selected */

/* 0 Open (the batch API sends 112 bytes, version 6). The new session is
 * written to the instance slot (none on failure). */
typedef struct UFOpenRequest {
    UFRequest       tHeader;
    const char     *psServerAddress;   /* 32: "KTLOCAL:" (the in-process server) or "KTTCPIP:..." */
    uint64_t        qwStartupFlags;    /* 40: KT_UF_STARTUP_*; handed to every engine */
    UFUserCallback  pfnUserCallback;   /* 48: may be NULL */
    void           *pvUserData;        /* 56: handed to the callback */
    uint64_t        qwOpenValue;       /* 64: handed to every engine at OpenEngine */
    struct IniEnv  *hSettingsIni;      /* 72 */
    struct IniEnv  *hLayoutIni;        /* 80: NULL: the server configuration */
    struct IniEnv  *hEngineIni;        /* 88: handed to engines; may be NULL */
    const char     *psUnmatchedFormat; /* 96: may be NULL */
    const char     *psSection;         /* 104: settings section name; kept, not copied: valid until Close */
} UFOpenRequest;

/* 2 Countries: the data sets the server offers (from version 5 also the
 * three further lists of the answer). The lists belong to the session. */
typedef struct UFCountriesRequest {
    UFRequest  tHeader;
    uint64_t   qwCount;        /* 32 out */
    char     **ppsCountries;   /* 40 out */
    uint32_t  *pdwList1;       /* 48 out (version 5) */
    uint32_t  *pdwList2;       /* 56 out (version 5) */
    uint32_t  *pdwList3;       /* 64 out (version 5) */
} UFCountriesRequest;

/* 3 Country: the session's data set identifier (from version 2 also its
 * data date: day, month, year). */
typedef struct UFCountryRequest {
    UFRequest   tHeader;
    const char *psCountryCode; /* 32 out */
    int32_t     aiDataDate[3]; /* 40 out (version 2) */
} UFCountryRequest;

/* 4 SetCountry (200 bytes, version 7). Texts are copied into the caller's
 * buffers, cut to the given sizes. Closes the engine and ends the search:
 * the engine calls answer -4310 until SetEngine (after a new Engines, as the
 * engines serving the new data set may differ); the data set's own layout,
 * or the layout configuration's KTDefault, is current again. */
#define KT_UF_SET_COUNTRY_DESCRIBE 1u /* describe the data set only: nothing of the session changes */
#define KT_UF_SET_COUNTRY_CREATE   2u /* handed to the country data's creation as its flag 1 */
#define KT_UF_SET_COUNTRY_FULLER   4u /* with 1: the fuller description */
typedef struct UFSetCountryRequest {
    UFRequest   tHeader;
    uint64_t    qwFlags;           /* 32: KT_UF_SET_COUNTRY_* */
    const char *psIdentifier;      /* 40: data set identifier (at most 7 characters) */
    char       *psName;            /* 48 */
    uint32_t    dwNameSize;        /* 56 */
    uint32_t   *pdwHasStore;       /* 64 out: the data set has address data store files */
    uint32_t   *pdwSecondNumber;   /* 72 out: the description's second number */
    uint32_t   *pdwStatusBit0;     /* 80 out: bit 0 of the description's status word */
    char       *psCopyright;       /* 88 */
    uint32_t    dwCopyrightSize;   /* 96 */
    char       *psVersion;         /* 104 */
    uint32_t    dwVersionSize;     /* 112 */
    int32_t     aiVersionDate[3];  /* 116 out: day, month, year */
    char       *psFileType;        /* 128 */
    uint32_t    dwFileTypeSize;    /* 136 */
    char       *psSpecPath;        /* 144 */
    uint32_t    dwSpecPathSize;    /* 152 */
    char       *psFileDescription; /* 160: the version text when the description has none */
    uint32_t    dwFileDescriptionSize; /* 168 */
    uint64_t    qwReserved;        /* 176 */
    char       *psCountryCode;     /* 184 (version 7) */
    uint32_t    dwCountryCodeSize; /* 192 */
} UFSetCountryRequest;

/* 7 Nop. */
typedef struct UFNopRequest {
    UFRequest tHeader;
    uint64_t  qwZero;          /* 32 out: 0 */
} UFNopRequest;

/* 5 Engines: lists the engines that serve the session's data set; the list
 * stays in the session and Engine and SetEngine index it. */
typedef struct UFGetEnginesRequest {
    UFRequest tHeader;
    uint32_t  dwCount;        /* 32 out: number of engines listed */
} UFGetEnginesRequest;

/* 6 Engine: describes entry dwIndex of the last list of Engines. */
typedef struct UFGetEngineRequest {
    UFRequest tHeader;
    uint32_t  dwIndex;        /* 32 in: index in the engine list */
    char     *psNameBuffer;   /* 40 in: receives the engine's name; may be NULL */
    uint32_t  dwNameSize;     /* 48 in: size of that buffer */
    uint32_t  dwProperty;     /* 52 out: the engine's property word (KT_UF_PROPERTY_*) */
    uint32_t  dwEngineId;     /* 56 out: the engine id */
} UFGetEngineRequest;

/* 10 SetEngine: closes the current engine and opens entry qwIndex of the
 * last list of Engines. */
typedef struct UFSetEngineRequest {
    UFRequest tHeader;
    uint64_t  qwUnused;       /* 32: not read */
    uint64_t  qwIndex;        /* 40 in: index in the engine list */
    uint64_t  qwValue;        /* 48 in: handed to the engine when it opens */
} UFSetEngineRequest;

#define KT_UF_ENGINES_SIZE    40u
#define KT_UF_ENGINE_SIZE     64u
#define KT_UF_SET_ENGINE_SIZE 56u

/* 13 Options (forwarded to the engine). */
typedef struct UFOptionsRequest {
    UFRequest        tHeader;
    uint64_t         qwCount;      /* 32 out */
    UFEngineOption  *ptOptions;    /* 40 out: the engine's */
} UFOptionsRequest;

/* 14 Search (forwarded to the engine). The drill-down engine reads the
 * flags only; its text comes through Refine. */
typedef struct UFSearchRequest {
    UFRequest          tHeader;
    uint64_t           qwFlags;      /* 32: KT_UF_SEARCH_*; other bits go to the engine only */
    const char        *psText;       /* 40 */
    uint64_t           qwValue1;     /* 48: time limit in ms, 0: none (the single-line engine counts
                                              whole seconds, at least one) */
    uint64_t           qwValue2;     /* 56: the most matches, 0: no limit */
    uint64_t           qwValue3;     /* 64: passed through */
    struct FormatSpec *ptLayout;     /* 72: set by the framework: the current layout */
} UFSearchRequest;

/* 16 Count (80 bytes): the counts of the current list, the auto step-in
 * advice and, when a buffer is given, the moniker of the current position. */
typedef struct UFCountRequest {
    UFRequest tHeader;
    uint64_t  qwResultCount;   /* 32 out: entries held */
    uint64_t  qwTotal;         /* 40 out: matches at the source */
    uint32_t  dwGrowing;       /* 48 out: still growing */
    char     *psMoniker;       /* 56 in: moniker buffer, may be NULL */
    uint32_t  dwMonikerSize;   /* 64 in: the buffer's size; out: the moniker's length */
    int32_t   iWarningStatus;  /* 68 out */
    uint64_t  qwCountFlags;    /* 72 out: the auto step-in advice and further flags */
} UFCountRequest;

/* 18 StepIn. */
typedef struct UFStepInRequest {
    UFRequest tHeader;
    uint64_t  qwIndex;         /* 32: entry index */
} UFStepInRequest;

/* 21 Refine. */
typedef struct UFRefineRequest {
    UFRequest   tHeader;
    const char *psText;        /* 32 */
} UFRefineRequest;

/* 22 Address. The record is the session's: valid until the session's next
 * Address or Close (Search, EndSearch, Refine, steps, SetEngine, SetCountry
 * and ItemText leave it as it was). The session keeps one record: after the
 * next Address the same pointer holds the newer pick. After Close the
 * record reads as zeros; Format or Element of it, or of another session's
 * record, answers -4315 and reads nothing of it. */
typedef struct UFAddressRequest {
    UFRequest           tHeader;
    int64_t             iIndex;        /* 32: negative: the entry stepped into */
    struct AddressRecord *ptAddress;   /* 40 out */
    uint32_t            dwFinal;       /* 48: 1: the final address */
} UFAddressRequest;

/* 23 SetOption (forwarded to the engine). */
typedef struct UFSetOptionRequest {
    UFRequest tHeader;
    uint64_t  qwIndex;         /* 32 */
    uint64_t  qwValue;         /* 40 */
} UFSetOptionRequest;

/* 24 Comms and 26 Handles. */
typedef struct UFHandlesRequest {
    UFRequest               tHeader;
    struct CommsConnection *ptConnection;   /* 32 out */
    struct IniEnv          *ptServerIni;    /* 40 out: the server configuration */
    struct CountryData     *ptCountryData;  /* 48 out (Handles only) */
    void                   *pvHouse;        /* 56 out (Handles only): the housekeeping client */
} UFHandlesRequest;

/* 27 IOFlag, 30 Elements: one u32 out. */
typedef struct UFValueRequest {
    UFRequest tHeader;
    uint32_t  dwValue;         /* 32 out */
} UFValueRequest;

/* 31 Element. */
typedef struct UFElementRequest {
    UFRequest             tHeader;
    struct AddressRecord *ptAddress;   /* 32: the record whose LLD is read */
    uint32_t              dwElement;   /* 40: numbered as Elements counts them */
    char                 *psName;      /* 48: may be NULL */
    uint32_t              dwNameSize;  /* 56 */
    char                 *psValue;     /* 64: may be NULL */
    uint32_t              dwValueSize; /* 72 */
} UFElementRequest;

/* 47 SearchPrompt: the arrays are lent by the session. */
typedef struct UFSearchPromptRequest {
    UFRequest  tHeader;
    uint64_t   qwPromptSet;        /* 32 */
    uint64_t   qwLineCount;        /* 40 out */
    char     **ppsDescriptions;    /* 48 out */
    char     **ppsFilters;         /* 56 out */
    char     **ppsExamples;        /* 64 out */
    uint64_t  *pqwLineLengths;     /* 72 out */
    int32_t   *piLineValues;       /* 80 out (version 8) */
    char     **ppsPreProFilters;   /* 88 out (version 8) */
} UFSearchPromptRequest;

/* 50 SetThreshold and 51 Threshold. */
typedef struct UFThresholdRequest {
    UFRequest tHeader;
    uint64_t  qwThreshold;     /* 32 */
} UFThresholdRequest;

/* 53 Settings and 54 SetSettings. */
typedef struct UFSettingsRequest {
    UFRequest         tHeader;
    UFEngineSettings *ptSettings;   /* 32 */
    uint64_t         *pqwMask;      /* 40 */
} UFSettingsRequest;

/* 55 DataSet (176 bytes, any version): describes the session's data set. */
typedef struct UFDataSetRequest {
    UFRequest tHeader;
    uint64_t  qwStatus;            /* 32 out: the description's status word, low three bits */
    uint32_t  dwNumber1;           /* 40 out */
    uint32_t  dwNumber2;           /* 44 out */
    uint32_t  dwNumber3;           /* 48 out */
    char     *psName;              /* 56 */
    uint32_t  dwNameSize;          /* 64 */
    char     *psCountryCode;       /* 72 */
    uint32_t  dwCountryCodeSize;   /* 80 */
    char     *psCopyright;         /* 88 */
    uint32_t  dwCopyrightSize;     /* 96 */
    char     *psVersion;           /* 104 */
    uint32_t  dwVersionSize;       /* 112 */
    int32_t   aiVersionDate[3];    /* 116 out */
    char     *psSpecPath;          /* 128 */
    uint32_t  dwSpecPathSize;      /* 136 */
    char     *psFileDescription;   /* 144 */
    uint32_t  dwFileDescriptionSize; /* 152 */
    char     *psFileType;          /* 160 */
    uint32_t  dwFileTypeSize;      /* 168 */
} UFDataSetRequest;

/* 58 USALists: the US pre-processor's street and sub-premise descriptor lists. */
typedef struct UFUsaListsRequest {
    UFRequest tHeader;
    HLIST    *phStreetDesc;    /* 32 out */
    HLIST    *phSubPremDesc;   /* 40 out */
} UFUsaListsRequest;

/* 59 Preprocess: prompt lines joined into one search text. The input is
 * never written. */
#define KT_UF_PREPRO_PROMPT_LINES 4u    /* the input was handled as prompt lines */
#define KT_UF_PREPRO_SUB_PREMISE  0x40u /* sub-premise text was appended */
typedef struct UFPreprocessRequest {
    UFRequest   tHeader;
    const char *psInput;       /* 32: the prompt lines joined by the separator */
    char        cSeparator;    /* 40 */
    uint32_t    dwPromptSet;   /* 44: 0 to 6 */
    char       *psOutput;      /* 48 */
    uint32_t    dwOutputSize;  /* 56: characters, terminator included */
    uint64_t    qwFlags;       /* 64 out: KT_UF_PREPRO_* */
} UFPreprocessRequest;

/* 64 DataRef. */
typedef struct UFDataRefRequest {
    UFRequest tHeader;
    int64_t   iIndex;          /* 32: negative: the entry stepped into; set to 0 for an entry without one */
    uint64_t  qwDataRef;       /* 40 out */
} UFDataRefRequest;

/* 65 IOReset. */
typedef struct UFIOResetRequest {
    UFRequest tHeader;
    uint64_t  qwLocalOnly;     /* 32: non-zero: only the session's flag */
} UFIOResetRequest;

#define KT_UF_OPEN_SIZE          112u
#define KT_UF_COUNTRIES_SIZE     72u
#define KT_UF_COUNTRY_SIZE       56u
#define KT_UF_SET_COUNTRY_SIZE   200u
#define KT_UF_NOP_SIZE           40u
#define KT_UF_OPTIONS_SIZE       48u
#define KT_UF_SEARCH_SIZE        80u
#define KT_UF_COUNT_SIZE         80u
#define KT_UF_STEP_IN_SIZE       40u
#define KT_UF_REFINE_SIZE        40u
#define KT_UF_ADDRESS_SIZE       56u
#define KT_UF_SET_OPTION_SIZE    48u
#define KT_UF_HANDLES_SIZE       64u
#define KT_UF_VALUE_SIZE         40u
#define KT_UF_ELEMENT_SIZE       80u
#define KT_UF_SEARCH_PROMPT_SIZE 96u
#define KT_UF_THRESHOLD_SIZE     40u
#define KT_UF_SETTINGS_SIZE      48u
#define KT_UF_DATA_SET_SIZE      176u
#define KT_UF_USA_LISTS_SIZE     48u
#define KT_UF_PREPROCESS_SIZE    72u
#define KT_UF_DATA_REF_SIZE      48u
#define KT_UF_IO_RESET_SIZE      40u


/* 17 Item (128 bytes, version 6 in the batch API): the answer for one entry
 * of the current list. The three engine lists are the engine's (they stay
 * valid until the search ends) and pass through unchanged. */
typedef struct UFItemRequest {
    UFRequest             tHeader;
    uint64_t              qwIndex;           /* 32: entry index */
    uint64_t              qwFlags;           /* 40 out: KT_UF_ITEM_* of the entry */
    char                 *psText;            /* 48: text buffer */
    uint32_t              dwTextSize;        /* 56: its size */
    uint32_t              dwScore;           /* 60 out */
    char                 *psMoniker;         /* 64 (version 2): moniker buffer; NULL: no moniker */
    uint64_t              qwMonikerSize;     /* 72 (version 2): in the buffer's size (0: no moniker); out (low 32 bits) the moniker's length */
    const MatchInfoValue *ptMatchInfo;       /* 80 out: 24 bytes each */
    uint32_t              dwMatchInfoCount;  /* 88 out */
    const void           *pvUnmatched;       /* 96 out: the engine's unmatched-input entries */
    uint32_t              dwUnmatchedCount;  /* 104 out */
    const void           *pvOverlayDetails;  /* 112 out: the engine's Overlay formatting details */
    uint32_t              dwOverlayDetailCount; /* 120 out */
} UFItemRequest;

/* 9 Format (80 bytes, version 6): the lines of an address. The arrays
 * belong to the session and stay valid until the next Format (ItemText
 * formats too) or Close. */
#define KT_UF_FORMAT_ONE_LINE 1u /* one line through the single-line spec */
#define KT_UF_FORMAT_LAYOUT   2u /* the current layout (other values too) */
typedef struct UFFormatRequest {
    UFRequest             tHeader;
    struct AddressRecord *ptAddress;   /* 32: the record this session's Address or Example
                                        * gave; may be NULL. Another session's, or a closed
                                        * one's: -4315, no lines */
    uint32_t              dwMode;      /* 40: KT_UF_FORMAT_* */
    const char           *psPremise;   /* 48: pushed into the address as unknown premise; may be NULL */
    uint32_t              dwLineCount; /* 56 out */
    char                **ppsLines;    /* 64 out */
    uint64_t             *pqwLineFlags; /* 72 out (version 3) */
} UFFormatRequest;

/* 25 ItemText (56 bytes): the single-line text of an entry. */
typedef struct UFItemTextRequest {
    UFRequest tHeader;
    int64_t   iIndex;          /* 32: negative: the entry stepped into */
    char     *psText;          /* 40: text buffer */
    uint32_t  dwTextSize;      /* 48: its size */
} UFItemTextRequest;

#define KT_UF_ITEM_SIZE      128u
#define KT_UF_FORMAT_SIZE    80u
#define KT_UF_ITEM_TEXT_SIZE 56u


/* 40 Layouts (40 bytes): the number of layouts; the layouts are read from
 * the layout configuration first when none is current. */
typedef struct UFLayoutsRequest {
    UFRequest tHeader;
    uint32_t  dwCount;            /* 32 out */
} UFLayoutsRequest;

/* One line of the current layout as Layout (41) describes it (184 bytes). */
typedef struct UFLayoutLineInfo {
    char     sLabel[128];         /* 0: the line's label */
    char     sLabelTag[40];       /* 128: the label's tag */
    int32_t  bFixedElement;       /* 168: 1 when some element is confined to exactly this line */
    int32_t  bInvalidate;         /* 172: 1 when the layout invalidates ancillary data and the type is 2 or 3 */
    uint32_t dwWidth;             /* 176 */
    uint32_t dwType;              /* 180 */
} UFLayoutLineInfo;

/* 41 Layout (80 bytes): the current layout. The line array belongs to the
 * session until the next Layout, the next layout rebuild or Close. */
typedef struct UFLayoutRequest {
    UFRequest         tHeader;
    char             *psName;              /* 32: name buffer */
    uint32_t          dwNameSize;          /* 40: its size */
    uint32_t          dwSeparator;         /* 44 out: default element separator */
    uint32_t          dwTerminator;        /* 48 out: default line terminator */
    uint32_t          bEditable;           /* 52 out */
    uint32_t          bAllowPartialAddress; /* 56 out */
    char              cPaddingCharacter;   /* 60 out */
    uint32_t          dwLineCount;         /* 64 out */
    UFLayoutLineInfo *ptLines;             /* 72 out */
} UFLayoutRequest;

/* 42 SetLayout (40 bytes). */
typedef struct UFSetLayoutRequest {
    UFRequest tHeader;
    uint32_t  dwIndex;            /* 32 */
} UFSetLayoutRequest;

/* 43 LayoutName (72 bytes; the comment from block version 8, before that
 * 56 bytes). */
typedef struct UFLayoutNameRequest {
    UFRequest tHeader;
    uint32_t  dwIndex;            /* 32 */
    char     *psName;             /* 40: name buffer */
    uint32_t  dwNameSize;         /* 48: its size */
    char     *psComment;          /* 56: comment buffer (version 8) */
    uint32_t  dwCommentSize;      /* 64: its size */
} UFLayoutNameRequest;

/* 44 Examples (40 bytes): the number of example addresses. */
typedef struct UFExamplesRequest {
    UFRequest tHeader;
    uint32_t  dwCount;            /* 32 out */
} UFExamplesRequest;

/* 45 Example (64 bytes): one example address. The record is the session's,
 * valid until the next Example, SetCountry or Close. */
typedef struct UFExampleRequest {
    UFRequest             tHeader;
    char                 *psDescription;     /* 32: description buffer */
    uint32_t              dwDescriptionSize; /* 40: its size */
    uint32_t              dwReserved;        /* 44 */
    uint32_t              dwIndex;           /* 48 */
    struct AddressRecord *ptAddress;         /* 56 out */
} UFExampleRequest;

/* 46 NameLayout (48 bytes): chooses the layout by name. */
#define KT_UF_NAME_LAYOUT_EXACT 1u /* an exact name counts first */
typedef struct UFNameLayoutRequest {
    UFRequest   tHeader;
    const char *psName;           /* 32: a name, a '*'/'?' pattern of names, a default name or caption */
    uint64_t    qwFlags;          /* 40: KT_UF_NAME_LAYOUT_* */
} UFNameLayoutRequest;

/* 52 Customer (40 bytes): the customer information that formatted
 * addresses carry. */
typedef struct UFCustomerRequest {
    UFRequest   tHeader;
    const char *psCustomerInfo;   /* 32 */
} UFCustomerRequest;

#define KT_UF_LAYOUTS_SIZE          40u
#define KT_UF_LAYOUT_LINE_SIZE      184u
#define KT_UF_LAYOUT_SIZE           80u
#define KT_UF_SET_LAYOUT_SIZE       40u
#define KT_UF_LAYOUT_NAME_SIZE      72u
#define KT_UF_LAYOUT_NAME_SIZE_V7   56u
#define KT_UF_EXAMPLES_SIZE         40u
#define KT_UF_EXAMPLE_SIZE          64u
#define KT_UF_NAME_LAYOUT_SIZE      48u
#define KT_UF_CUSTOMER_SIZE         40u


/* The capture session entry: runs one operation. The answer is the status
 * in the block; a NULL block returns -4309 and nothing else happens. */
KT_API StatusCode VODIZED(UFRequest *ptRequest);

KT_END_DECLS

#endif
