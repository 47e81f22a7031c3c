/* The capture framework's own records: the pick list and its entry, the
 * step-level stack that the framework shares with the drill-down engine
 * client, and the exported operations on them and on address data (LLD).
 * The entry flags are KT_UF_ITEM_* of kt_engine_protocol.h. */
#ifndef KT_CAPTURE_RECORDS_H
#define KT_CAPTURE_RECORDS_H

#include <stddef.h>

#include "kt_base.h"
#include "kt_engine_protocol.h"
#include "kt_list.h"
#include "kt_lld.h"

KT_BEGIN_DECLS

struct CountryData;
struct FormattedAddress;

/* One capture session (VODIZED); its fields are the framework's own. */
typedef struct UFInstance UFInstance;

#define KT_UF_TEXT_SIZE        160u /* sSearch, sPicklist, sExtraText, sRefineText */
#define KT_UF_RANGE_MATCH_SIZE 16u  /* at most 15 characters */
#define KT_UF_MERGED_POSTCODE_SIZE 40u

struct PicklistItem;

/* One list of results. The session's root list is embedded in the session;
 * every entry embeds the list of its children. */
typedef struct Picklist {
    char                 sSearch[KT_UF_TEXT_SIZE];           /* search or refine text that made the list */
    char                 sRangeMatch[KT_UF_RANGE_MATCH_SIZE];
    uint64_t             dwMatches;        /* matches at the source */
    uint64_t             dwExactMatches;   /* entries held in ptItems */
    uint32_t             bDataAtClient;    /* the entries hold their data */
    uint32_t             bMoreAtServer;    /* the source has more than the list holds */
    uint32_t             bShowAll;
    uint32_t             bFakedStepIn;     /* made by a show-all step-in of the framework */
    uint32_t             dwMatchedElem;
    UFMatchedElement    *ptMatchedElem;    /* owned */
    struct PicklistItem *ptStepFrom;       /* the entry stepped into that made this list */
    uint64_t             dwStepFromOffset; /* its index in its own list */
    struct PicklistItem *ptItems;          /* owned array, PicklistCapacity(dwExactMatches) entries */
    struct Picklist     *ptParent;
    struct Picklist     *ptCrude;          /* the list this one refines */
    struct Picklist     *ptRefine;         /* owned: the refinement of this list */
} Picklist;

#define KT_UF_OVERLAY_REFS 20u /* adwOVRef: at most 19 positions and a closing 0 */

/* One entry of a pick list. */
typedef struct PicklistItem {
    uint64_t              dwFlags;                  /* KT_UF_ITEM_* */
    char                  sPicklist[KT_UF_TEXT_SIZE];
    uint64_t              dwDataObjects;
    uint64_t             *pdwDataObject;            /* owned: data references */
    uint64_t              adwOVRef[KT_UF_OVERLAY_REFS];
    LLD                  *ptData;                   /* owned */
    char                  sExtraText[KT_UF_TEXT_SIZE];
    uint32_t              wScore;
    uint32_t              wUnadjustedScore;
    uint32_t              bAllowRangeSuffix;
    Picklist              tChild;                   /* the entry's children */
    Picklist             *ptHead;                   /* the list that holds the entry */
    struct FormattedAddress *pvFormattedAddress;    /* owned */
    uint32_t              dwUnmatched;
    const UnusedLine     *ptUnmatched;              /* the engine's */
    uint32_t              dwMatchInfo;
    const MatchInfoValue *ptMatchInfo;              /* the engine's */
    uint32_t              dwOverlayDetails;
    const void           *ptOverlayDetails;         /* the engine's */
    uint64_t              dwEnginePosition;         /* the engine's result position */
    char                  sMergedPostcodeExactMatch[KT_UF_MERGED_POSTCODE_SIZE];
    OverlayRef            tOverlayRef;              /* filled at Address */
} PicklistItem;

/* The session's address record, handed out by VODIZED Address and read by
 * Format: six machine words, cleared before each use. An engine that answers
 * GetResultData hands out a record of this type too; Address passes it to
 * the host as it stands. */
typedef struct AddressRecord {
    const char *psText;          /* the empty text */
    uint64_t    dwValue;         /* 0 */
    LLD        *ptData;          /* the address, owned by the session */
    uint64_t    dwRangeOffset;   /* 0 */
    const char *psUnknownPremise; /* text pushed in as unknown premise, or none */
    OverlayRef *ptOverlayRef;    /* the entry's */
} AddressRecord;

#ifdef __cplusplus
/* Hosts (the batch API among them) read the record by these offsets. */
static_assert(offsetof(AddressRecord, psText) == 0 && offsetof(AddressRecord, dwValue) == 8 &&
                  offsetof(AddressRecord, ptData) == 16 && offsetof(AddressRecord, dwRangeOffset) == 24 &&
                  offsetof(AddressRecord, psUnknownPremise) == 32 && offsetof(AddressRecord, ptOverlayRef) == 40 &&
                  sizeof(AddressRecord) == 48,
              "AddressRecord is six machine words");
#endif

/* One level of the step-level stack. */
typedef struct StepLevel {
    uint32_t wLibraryControl;        /* owner: 255 the framework, an engine id, 1 the drill-down client */
    uint64_t dwFlags;
    uint64_t dwRefineLevelCount;
    uint64_t dwInformationalsPresent; /* KT_UF_LEVEL_HAS_* */
    uint64_t dwInternalMode;
    uint64_t dwStage2Exists;
    uint64_t dwStepInType;
    uint32_t bRetainLevelEngine;
    char     sRefineText[KT_UF_TEXT_SIZE];
} StepLevel;

#define KT_UF_LEVEL_HAS_STATUS       2u /* dwInformationalsPresent: status entries present */
#define KT_UF_LEVEL_HAS_DUMMY_PO_BOX 4u /* a dummy PO box entry present */

/* The stack, embedded in the session and shared with the engines. */
typedef struct StepLevelHead {
    int32_t    swLevel;       /* index of the current level, -1 when empty */
    int32_t    wAllocLevels;  /* levels allocated */
    int32_t    wErrorLevels;  /* pushes that failed and still count as levels to pop */
    StepLevel *ptStepLevels;  /* owned */
    HLIST      hPreferredPOBoxTypes; /* PO box type numbers left by a dummy PO box step-in */
} StepLevelHead;

/* Items of GetStepLevelInformation and UpdateStepLevelInformation. */
typedef enum StepLevelItem {
    KT_UF_LEVEL_FLAGS = 0,
    KT_UF_LEVEL_INFORMATIONALS = 1,
    KT_UF_LEVEL_INTERNAL_MODE = 2,
    KT_UF_LEVEL_STAGE2_EXISTS = 3,
    KT_UF_LEVEL_STEP_IN_TYPE = 4,
    KT_UF_LEVEL_REFINE_COUNT = 5,
    KT_UF_LEVEL_LIBRARY_CONTROL = 6
} StepLevelItem;

/* Update actions of UpdateStepLevelInformation. */
#define KT_UF_UPDATE_SET      0u
#define KT_UF_UPDATE_ADD      1u
#define KT_UF_UPDATE_SUBTRACT 2u
#define KT_UF_UPDATE_AND      3u
#define KT_UF_UPDATE_OR       4u
#define KT_UF_UPDATE_CLEAR    5u /* clears the given bits */

/* ---- Step levels ---------------------------------------------------------------- */

KT_API int AddStepLevel(StepLevelHead *ptHead, uint32_t wLibraryControl, uint64_t dwStepInType);
KT_API int RemoveStepLevel(StepLevelHead *ptHead);
KT_API void ResetStepLevels(StepLevelHead *ptHead);
KT_API StepLevel *GetCurrentStepLevel(StepLevelHead *ptHead);
KT_API void CopyPreviousLevelRefineText(StepLevelHead *ptHead);
/* The stack must not be empty. */
KT_API uint64_t UpdateStepLevelInformation(StepLevelHead *ptHead, uint32_t dwItem, uint32_t dwAction, uint64_t dwValue);
KT_API uint64_t GetStepLevelInformation(StepLevelHead *ptHead, uint32_t dwItem, uint64_t *pdwValue);
/* True for the owners 2 (drill-down) and 255 (the framework). */
KT_API int StepLevelEnabledEngine(uint64_t dwEngineId);

/* ---- Pick lists ----------------------------------------------------------------- */

KT_API void ClearMatchItem(PicklistItem *ptItem);
KT_API void ClearMatchHead(Picklist *ptList);
KT_API void ClearRangeMatcher(LLD *ptLLD, int bFree);

/* ---- Address data ----------------------------------------------------------------- */

KT_API int AddItemToObject(LLD *ptLLD, uint32_t wObjectCode, uint32_t wLevelNum, uint32_t wItem, uint32_t wMatchNum,
                           char *psText, int bCopy, uint64_t dwPos, uint64_t dwAncLength, uint8_t *pbyAncillary,
                           uint32_t wLevelFlags, uint64_t dwMergedOvlPos, uint64_t dwMergedRangeOffset,
                           uint64_t dwMergedOvlPos2);
KT_API int AddLevelToObject(LLD *ptLLD, const LLDLevel *ptSource, uint32_t wObjectCode, int bCopy);
KT_API int PropagateDummyPOBoxString(struct CountryData *ptCountry, const char *psRefine, char *psOut, uint32_t dwOutSize,
                                     int bExact, HLIST *phTypes, int *pbMade);

KT_END_DECLS

#endif
