/* The engine protocol between the capture framework and its search engine
 * plugins: the function codes, one request block per code (a RequestBlock
 * header, status before instance, then 8-byte slots), the records the
 * blocks point to, the pick-list item flags and the protocol's statuses.
 *
 * Every block starts with UFEngineRequest; "in" fields are written by the
 * framework, "out" fields by the engine. Codes marked "forwarded" carry the
 * fields of the host's own request of the same name. Offsets are fixed by
 * static_assert in the library (verify/client/vrc_protocol_layout.cpp). */
#ifndef KT_ENGINE_PROTOCOL_H
#define KT_ENGINE_PROTOCOL_H

#include "kt_base.h"
#include "kt_request.h"
#include "kt_status_capture.h"

KT_BEGIN_DECLS

struct AddressRecord;
struct CommsConnection;
struct CountryData;
struct FormatSpec;
struct FormattedAddress;
struct LLD;
struct IniEnv;

/* ---- Engine ids ------------------------------------------------------------ */

#define KT_UF_ENGINE_SIEVE        2u   /* drill-down search */
#define KT_UF_ENGINE_FUZZY        3u   /* single-line fuzzy search */
#define KT_UF_ENGINE_VERIFY_BATCH 4u   /* verification for batch cleaning */
#define KT_UF_ENGINE_VERIFY       5u   /* interactive verification */
#define KT_UF_ENGINE_FRAMEWORK    255u /* a step level held by the framework itself */

/* ---- Function codes (UFEngineFunction) -------------------------------------- */

#define KT_UFE_OPEN_ENGINE          10u
#define KT_UFE_CLOSE_ENGINE         11u
#define KT_UFE_GET_PROMPT           12u
#define KT_UFE_GET_OPTIONS          13u
#define KT_UFE_SEARCH               14u
#define KT_UFE_END_SEARCH           15u
#define KT_UFE_RESULT_COUNT         16u
#define KT_UFE_GET_RESULT           17u
#define KT_UFE_STEP_IN              18u
#define KT_UFE_STEP_OUT             20u
#define KT_UFE_REFINE               21u
#define KT_UFE_GET_RESULT_DATA      22u
#define KT_UFE_SET_OPTION           23u
#define KT_UFE_GET_THRESHOLD        24u
#define KT_UFE_SET_THRESHOLD        25u
#define KT_UFE_GET_FORMATTED_RESULT 26u
#define KT_UFE_ENGINE_INFO          30u
#define KT_UFE_STEP_IN_TO_DATA      31u
#define KT_UFE_GET_MODE             32u
#define KT_UFE_GET_SETTINGS         33u
#define KT_UFE_SET_SETTINGS         34u
#define KT_UFE_SET_LAYOUT           42u

/* Block versions: 6 unless named here. */
#define KT_UFE_VERSION                6u
#define KT_UFE_OPEN_VERSION           10u
#define KT_UFE_FORMATTED_VERSION      10u

/* ---- Statuses of the protocol ----------------------------------------------- */

/* KT_ERR_UF_* of kt_status_capture.h: -4300 the engine leaves the operation
 * to the framework, -4310 no engine, -4311 country not served, -4317
 * nothing to step into, -4319 options unsupported, -4320 unknown function
 * (-4321 to the caller of a forwarded operation). */

/* ---- Pick-list item flags (PicklistItemFlags, GetResult) ----------------------- */

#define KT_UF_ITEM_MATCHED_STREET     0x1ull        /* bits 0-8: set by the drill-down engine */
#define KT_UF_ITEM_MATCHED_ORG        0x2ull
#define KT_UF_ITEM_MATCHED_PO_BOX     0x4ull
#define KT_UF_ITEM_MATCHED_NAME       0x8ull
#define KT_UF_ITEM_NO_STREET_LEAF     0x10ull       /* no street, or a leaf of the data store */
#define KT_UF_ITEM_NO_ORG             0x20ull
#define KT_UF_ITEM_NO_PO_BOX          0x40ull
#define KT_UF_ITEM_NO_NAME            0x80ull
#define KT_UF_ITEM_HIDDEN_STAGE1      0x100ull
#define KT_UF_ITEM_ALTERED_DATA       0x400ull      /* the data was altered by the engine; auto step-in advice */
#define KT_UF_ITEM_DONT_FORMAT        0x800ull      /* the engine formats the entry itself */
#define KT_UF_ITEM_BOTTOM             0x1000ull     /* the entry is a complete address */
#define KT_UF_ITEM_CANT_SEARCH        0x2000ull
#define KT_UF_ITEM_CANT_SELECT        0x4000ull     /* the entry cannot be stepped into */
#define KT_UF_ITEM_FORCED             0x8000ull     /* the entry accepts the typed text as it is */
#define KT_UF_ITEM_RANGE              0x10000ull    /* the entry holds an unresolved range */
#define KT_UF_ITEM_EXP_RANGE          0x20000ull    /* an expanded range member */
#define KT_UF_ITEM_RESOLVED_RANGE     0x40000ull
#define KT_UF_ITEM_ARTIFICIAL_RANGE   0x80000ull
#define KT_UF_ITEM_ALIAS_MATCH        0x100000ull   /* matched through an alias */
#define KT_UF_ITEM_POSTCODE_RECODE    0x200000ull   /* the postcode was recoded */
#define KT_UF_ITEM_NO_STREET          0x400000ull   /* the entry has no street of its own */
#define KT_UF_ITEM_FINAL              0x800000ull   /* the final address of an entry */
#define KT_UF_ITEM_PERSON             0x1000000ull
#define KT_UF_ITEM_BORDERING_LOCALITY 0x2000000ull
#define KT_UF_ITEM_ADDRESS_LEAF       0x4000000ull
#define KT_UF_ITEM_INCLUDES_USER_DATA 0x8000000ull
#define KT_UF_ITEM_DUMMY              0x10000000ull /* stands for data not listed */
#define KT_UF_ITEM_DUMMY_PO_BOX       0x20000000ull /* a dummy PO box entry */
#define KT_UF_ITEM_INFORMATIONAL      0x40000000ull /* a status entry */
#define KT_UF_ITEM_ERROR_MESSAGE      0x80000000ull /* an error status entry */

/* ---- Records ------------------------------------------------------------------- */

/* The header of every block (RequestBlock: size, version, code, status,
 * engine instance). The instance slot holds what the engine stored at
 * OpenEngine; OpenEngine and EngineInfo do not read it. */
typedef RequestBlock UFEngineRequest;

/* A function of the framework handed to the engine at OpenEngine; its
 * arguments are the framework's and the engine calls it only as told. */
typedef void (*UFEngineHostFn)(void);

/* The two functions of the framework behind UFEngineHostFn, with the
 * UFInstance as their context. CallUserCallback passes a code of the
 * caller's callback (KT_UF_CALLBACK_*) on and answers what the callback
 * answers (1 without one: carry on). RelinquishCallback takes the
 * navigation back for the engine: code "TCH" (nothing to do) or "RLQ" with
 * the entry to step into again, or -1; it always answers 0. */
typedef int (*UFCallUserCallbackFn)(void *pvContext, uint32_t dwCode, const char *psText, uint32_t dwValue);
typedef int (*UFRelinquishCallbackFn)(void *pvContext, const char *psCode, int64_t iEntryIndex);

/* The caller's progress function given to VODIZED Open: (caller's data,
 * code, text, value) -> answer. */
typedef int (*UFUserCallback)(void *pvUserData, uint32_t dwCode, const char *psText, uint32_t dwValue);
#define KT_UF_CALLBACK_PROGRESS        1u  /* engine: single-line search progress; 0 cancels */
#define KT_UF_CALLBACK_SERVER_PROGRESS 2u  /* framework messages: server progress; 0 cancels */
#define KT_UF_CALLBACK_ABANDONED       16u /* drill-down engine: the results were abandoned */
#define KT_UF_CALLBACK_OPTIONS_CHANGED 32u /* drill-down engine: its options changed */
#define KT_UF_CALLBACK_RELINQUISHED    64u /* the engine took control back; value: levels stepped out */

/* Matched element of ResultCount: 12 bytes. */
typedef struct UFMatchedElement {
    uint32_t dwObjectCode;
    uint32_t dwLevel;
    uint32_t dwItem;
} UFMatchedElement;

/* Match-information entry of GetResult: 24 bytes. Readers go by the id,
 * never by the entry's position in the list. */
#define KT_UF_MATCH_INFO_TEXT   0u  /* qwValue points to a NUL-terminated text held by the engine */
#define KT_UF_MATCH_INFO_NUMBER 1u  /* qwValue is the number */
typedef struct MatchInfoValue {
    uint64_t qwId;
    uint64_t qwKind;                  /* KT_UF_MATCH_INFO_TEXT or _NUMBER */
    uint64_t qwValue;
} MatchInfoValue;

/* One part of the input that a match did not use, as GetResult hands it
 * out: 56 bytes. The texts belong to the engine. */
typedef struct UnusedLine {
    uint64_t    qwPartFlag;       /*  0: 1 when only part of the input component is unused */
    uint64_t    qwCompleteness;   /*  8: 1 whole, 2 partial, 0 unknown */
    uint64_t    qwType;           /* 16: 1 or 2 */
    uint64_t    qwPosition;       /* 24: 1 or 2 (where it stood beside the matched element), 0 none */
    uint32_t    dwCareOf;         /* 32: 1 for a care-of form */
    uint32_t    dwPremiseSuffix;  /* 36: 1 for a premise suffix */
    const char *psKindText;       /* 40: NULL unless the engine names the kind */
    const char *psText;           /* 48: the unused text */
} UnusedLine;

/* One option of GetOptions: 72 bytes. */
typedef struct UFEngineOption {
    uint32_t     tType;
    const char  *psGroup;      /* the option name */
    uint64_t     dwCount;      /* number of labels */
    const char **ppsLabel;
    uint64_t     dwAvailable;
    uint64_t     dwLower;
    uint64_t     dwUpper;
    uint64_t     dwValue;
    uint32_t     wID;
} UFEngineOption;

/* Settings record of GetSettings and SetSettings: four u64. */
typedef struct UFEngineSettings {
    uint64_t qwThreshold;  /* the first value field */
    uint64_t qwTimeout;
    uint64_t qwFuzziness;
    uint64_t qwMode;
} UFEngineSettings;

/* ---- Request blocks ------------------------------------------------------------- */

/* 10 OpenEngine, 200 bytes, version 10. */
typedef struct UFEngineOpenRequest {
    UFEngineRequest          tHeader;
    void                   **ppvInstance;         /* 32 in: where the engine stores its instance */
    struct CommsConnection  *ptConnection;        /* 40 in: messaging connection of the session */
    struct CountryData      *ptCountryData;       /* 48 in */
    uint64_t                 qwStartupFlags;      /* 56 in */
    const char              *psCountryCode;       /* 64 in: the session's country code */
    UFEngineHostFn           pfnCallUserCallback; /* 72 in */
    UFEngineHostFn           pfnRelinquishCallback; /* 80 in */
    void                    *pvCallbackContext;   /* 88 in: context of both callbacks */
    const char *const       *ppsPOBoxes;          /* 96 in: the data set's PO box texts */
    uint32_t                 dwPOBoxCount;        /* 104 in */
    uint64_t                 qwOpenValue;         /* 112 in */
    uint32_t                 dwSV1NoShowCount;    /* 120 in */
    const void              *pvSV1NoShowLevels;   /* 128 in */
    uint32_t                 dwExpandableRanges;  /* 136 in */
    struct IniEnv           *hIni;                /* 144 in: settings ini environment */
    struct IniEnv           *hEngineIni;          /* 152 in: further ini environment, may be NULL */
    const char              *psSection;           /* 160 in: settings section name */
    void                    *pvStepLevelHead;     /* 168 in: shared with the engine */
    uint64_t                 qwSetEngineValue;    /* 176 in */
    const char              *psLayoutName;        /* 184 in: name of the current layout */
    uint64_t                 qwEngineId;          /* 192 in */
} UFEngineOpenRequest;

/* 11 CloseEngine (32), 15 EndSearch (32), 20 StepOut (32): the header alone. */

/* 12 GetPrompt (forwarded). */
typedef struct UFEnginePromptRequest {
    UFEngineRequest tHeader;
    uint64_t        qwLineCount;     /* 32 out */
    char          **ppsLines;        /* 40 out: the line texts, owned by the engine */
    uint64_t       *pqwLineSizes;    /* 48 out: the line sizes, owned by the engine */
} UFEnginePromptRequest;

/* 13 GetOptions (forwarded). */
typedef struct UFEngineOptionsRequest {
    UFEngineRequest tHeader;
    uint64_t        qwOptionCount;   /* 32 out */
    UFEngineOption *ptOptions;       /* 40 out */
} UFEngineOptionsRequest;

/* 14 Search (forwarded), 80 bytes. */
typedef struct UFEngineSearchRequest {
    UFEngineRequest    tHeader;
    uint64_t           qwSearchFlags; /* 32 in */
    const char        *psText;        /* 40 in */
    uint64_t           qwTimeoutMs;   /* 48 in: time limit of an interactive search */
    uint64_t           qwMaxMatches;  /* 56 in: most matches wanted */
    uint64_t           qwCallerValue; /* 64 in: passed through */
    struct FormatSpec *ptLayout;      /* 72 in: put in by the framework */
} UFEngineSearchRequest;

/* 16 ResultCount, 72 bytes; all out. */
typedef struct UFEngineCountReply {
    UFEngineRequest   tHeader;
    uint64_t          qwCount;              /* 32 results the engine holds */
    uint64_t          qwTotal;              /* 40 matches at the source */
    uint32_t          dwBusy;               /* 48 */
    uint32_t          dwTakeOver;           /* 52: the framework fetches every result itself */
    UFMatchedElement *ptMatchedElements;    /* 56 */
    uint32_t          dwMatchedElementCount; /* 64 */
    int32_t           iWarningStatus;       /* 68: passed on to the caller */
} UFEngineCountReply;

/* 17 GetResult, 136 bytes. The three list pointers stay the engine's until
 * EndSearch or CloseEngine. */
typedef struct UFEngineResultReply {
    UFEngineRequest tHeader;
    uint64_t        qwIndex;             /* 32 in */
    uint64_t        qwItemFlags;         /* 40 out: KT_UF_ITEM_* */
    uint64_t        qwDataRefCount;      /* 48 out */
    uint64_t       *pqwDataRefs;         /* 56 out */
    struct LLD     *ptLLD;               /* 64 out */
    const char     *psPicklistText;      /* 72 out */
    const char     *psRangeText;         /* 80 out: at most 15 characters */
    uint32_t        dwScore;             /* 88 out */
    uint32_t        dwUnmatchedCount;    /* 92 out */
    const void     *pvUnmatched;         /* 96 out: the engine's unmatched-input entries */
    uint32_t        dwMatchInfoCount;    /* 104 out */
    const MatchInfoValue *ptMatchInfo;   /* 112 out */
    const void     *pvOverlayDetails;    /* 120 out: the engine's Overlay formatting details */
    uint32_t        dwOverlayDetailCount; /* 128 out */
} UFEngineResultReply;

/* 18 StepIn, 48 bytes. */
#define KT_UFE_STEP_IN_SHOW_ALL 0xFFFFFFFFull
typedef struct UFEngineStepInRequest {
    UFEngineRequest tHeader;
    uint64_t        qwIndex;     /* 32 in: entry, or KT_UFE_STEP_IN_SHOW_ALL */
    uint32_t        dwShowAll;   /* 40 out */
} UFEngineStepInRequest;

/* 21 Refine (forwarded). */
typedef struct UFEngineRefineRequest {
    UFEngineRequest tHeader;
    const char     *psText;      /* 32 in */
} UFEngineRefineRequest;

/* 22 GetResultData, 56 bytes. The engine answers with a record of its own
 * of the framework's type (kt_capture_records.h): the framework and the
 * host read and write all six words of it, as of the framework's own. */
typedef struct UFEngineResultDataRequest {
    UFEngineRequest       tHeader;
    int64_t               iIndex;          /* 32 in: negative = the entry last stepped into */
    struct AddressRecord *ptAddressRecord; /* 40 out: owned by the engine */
    uint32_t              dwFinal;         /* 48 in */
} UFEngineResultDataRequest;

/* 23 SetOption (forwarded). */
typedef struct UFEngineSetOptionRequest {
    UFEngineRequest tHeader;
    uint64_t        qwOptionIndex;   /* 32 in */
    uint64_t        qwValue;         /* 40 in */
} UFEngineSetOptionRequest;

/* 24 GetThreshold (out) and 25 SetThreshold (in), 40 bytes. */
typedef struct UFEngineThresholdRequest {
    UFEngineRequest tHeader;
    uint64_t        qwThreshold;     /* 32 */
} UFEngineThresholdRequest;

/* 26 GetFormattedResult, 48 bytes, version 10. */
typedef struct UFEngineFormattedRequest {
    UFEngineRequest          tHeader;
    uint64_t                 qwIndex;    /* 32 in: the engine's result position */
    struct FormattedAddress *ptAddress;  /* 40 out */
} UFEngineFormattedRequest;

/* 30 EngineInfo, 72 bytes; no engine instance. */
typedef struct UFEngineInfoRequest {
    UFEngineRequest tHeader;
    const char     *psCountryCode;   /* 32 in */
    uint32_t        dwAvailable;     /* 40 out: non-zero when the engine serves the country */
    uint64_t        qwExtra;         /* 48 out */
    char           *psNameBuffer;    /* 56 in: may be NULL */
    uint32_t        dwNameSize;      /* 64 in */
    uint32_t        dwProperty;      /* 68 out: the engine's property word */
} UFEngineInfoRequest;

/* 31 StepInToData, 56 bytes. */
typedef struct UFEngineStepInToDataRequest {
    UFEngineRequest tHeader;
    uint64_t        qwMode;          /* 32 in */
    uint64_t        qwStepInType;    /* 40 in */
    uint32_t        dwKeepText;      /* 48 in */
} UFEngineStepInToDataRequest;

/* 32 GetMode, 48 bytes. */
typedef struct UFEngineModeRequest {
    UFEngineRequest tHeader;
    uint64_t        qwInternalMode;  /* 32 out */
    uint64_t        qwStage2Flags;   /* 40 out */
} UFEngineModeRequest;

/* 33 GetSettings and 34 SetSettings, 48 bytes. */
typedef struct UFEngineSettingsRequest {
    UFEngineRequest   tHeader;
    UFEngineSettings *ptSettings;        /* 32: written by 33, read by 34 */
    uint64_t         *pqwSupportedMask;  /* 40: the engine writes the mask of its settings */
} UFEngineSettingsRequest;

/* 42 SetLayout, 40 bytes. */
typedef struct UFEngineLayoutRequest {
    UFEngineRequest    tHeader;
    struct FormatSpec *ptLayout;     /* 32 in */
} UFEngineLayoutRequest;

/* Sizes of the blocks. */
#define KT_UFE_OPEN_SIZE        200u
#define KT_UFE_SEARCH_SIZE      80u
#define KT_UFE_COUNT_SIZE       72u
#define KT_UFE_RESULT_SIZE      136u
#define KT_UFE_STEP_IN_SIZE     48u
#define KT_UFE_RESULT_DATA_SIZE 56u
#define KT_UFE_THRESHOLD_SIZE   40u
#define KT_UFE_FORMATTED_SIZE   48u
#define KT_UFE_INFO_SIZE        72u
#define KT_UFE_STEP_TO_DATA_SIZE 56u
#define KT_UFE_MODE_SIZE        48u
#define KT_UFE_SETTINGS_SIZE    48u
#define KT_UFE_LAYOUT_SIZE      40u

/* Engine property word of EngineInfo. */
#define KT_UF_PROPERTY_SIEVE  1u
#define KT_UF_PROPERTY_FUZZY  2u
#define KT_UF_PROPERTY_VERIFY 4u

/* ---- The engine switch ------------------------------------------------------------ */

/* Hands the request to the entry of engine qwEngineId (2 drill-down, 3
 * single-line fuzzy search, 4 and 5 verification). Any other id reaches no
 * engine: the request is left untouched and keeps the status the sender
 * put in it. The answer is the request's status. */
KT_API void KTUFTemplateAPI(UFEngineRequest *ptRequest, uint64_t qwEngineId);

KT_END_DECLS

#endif
