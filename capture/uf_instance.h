// One capture session (UFInstance), made by VODIZED Open and freed by
// Close, and the session records that only the framework reads: the
// initial pick-list records of the first two step levels and the cached
// search prompt set. The fields keep the order in which the framework's
// parts were laid out; every part of the framework reads them by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_capture.h"
#include "kt_capture_records.h"
#include "kt_countrydata.h"
#include "kt_engine_protocol.h"
#include "kt_format.h"
#include "kt_ini.h"
#include "kt_ini_cache.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "kt_locale.h"

struct CommsConnection;
struct UFLayout;

namespace kt::capture {

inline constexpr uint32_t kInitialPicklistText = 100;
inline constexpr size_t kOpenEnvironments = 3;  // settings, layout and engine ini environments of Open

// One entry of an initial pick-list record.
struct InitialPicklistEntry {
    uint64_t dwFlags;
    char psPicklist[kInitialPicklistText];
    uint32_t wScore;
};

// What the first two step levels showed: record 0 belongs to level -1 (the
// search itself), record 1 to level 0.
struct InitialPicklist {
    uint64_t dwCount;
    uint64_t dwFlags;
    InitialPicklistEntry *ptEntries;  // owned, dwCount entries
    int32_t iStepInOffset;            // -1: nothing stepped into
    char sSearch[kInitialPicklistText];
};

// The session's search prompt set: per line, in arrays of dwLineCount.
struct SearchPrompt {
    uint32_t dwLineCount;
    char **ppsDesc;        // owned texts, each may be absent
    char **ppsFilter;
    char **ppsExample;
    uint64_t *pdwLineLen;
    int32_t *piLineValue;  // bit 0: US pre-processing of the line
    char **ppsPreProFilters;
};

inline constexpr uint32_t kLayoutNameSize = 80;
inline constexpr uint32_t kLayoutCommentSize = 256;

}  // namespace kt::capture

// One entry of the session's layout list; entry 0 is the data set's own
// layout, the others the sections of the layout configuration.
struct UFLayout {
    FormatSpec *ptSpec;               // owned
    char sName[kt::capture::kLayoutNameSize];
    uint32_t bEditable;
    uint32_t bAllowPartialAddress;
    uint32_t bInvalidateAncillary;
    char cPaddingCharacter;
    char sComment[kt::capture::kLayoutCommentSize];
};

namespace kt::capture {

inline constexpr uint32_t kCountryCodeSize = 8;
inline constexpr uint32_t kPathSize = 256;
inline constexpr uint32_t kPromptSize = 104;
// Emptied entry arrays a session keeps for its next searches' lists.
inline constexpr uint32_t kSpareItemArrays = 4;

}  // namespace kt::capture

struct UFInstance {
    CommsConnection *hComms;
    void *hHouse;                            // housekeeping client instance
    uint64_t dwCurrentEngineID;
    void *pvEngineInstance;
    char sCountryCode[kt::capture::kCountryCodeSize];  // empty when none is chosen
    uint64_t dwCountryKey;                   // c0 << 16 | c1 << 8 | c2
    char sLanguage[8];                       // "%03d"
    Locale *hLocale;
    uint64_t dwStartupFlags;
    CountryData *hCDF;
    FormatSpec *ptSingleLineNoPostcodeSpec;  // one line of 160, without the postcode
    FormatSpec *ptSingleLineSpec;            // one line of 160, every element
    UFLayout *ptLayouts;                     // entry 0: the data set's own layout
    uint32_t dwCurrentLayout;
    uint32_t dwLayoutCount;
    char sSearch[KT_UF_TEXT_SIZE];
    uint64_t dwSearchFlags;
    uint64_t dwNumSearchTerms;
    uint64_t dwUFAllocCount;                 // the formatted lines handed out by Format
    char **ppsUFAlloc;
    uint64_t *pdwUFAlloc;
    uint64_t dwEngineRoom;                   // the engine list of Engines
    uint64_t *pdwEngines;
    uint32_t bHandling;                      // the framework holds the results
    Picklist tBase;                          // the root pick list
    Picklist *ptCrude;
    Picklist *ptCurrent;
    Picklist *ptSavedPicklist;
    uint32_t bSavedHandling;
    StepLevelHead tStepLevelHead;
    uint64_t dwThreshold;                    // the session's UFEngineSettings
    uint64_t dwTimeout;
    uint64_t dwFuzzyness;
    uint64_t dwSVMode;
    uint64_t dwSettingsMask;
    UFUserCallback pfnUserCallback;
    void *pvUserData;
    uint64_t dwOpenValue;
    LLD *ptData;                             // the last address
    char sPath[kt::capture::kPathSize];
    AddressRecord tAddress;
    int64_t dwAddressIndex;
    uint32_t bEngineFormats;
    const char *psExtraText;
    // What the record Address handed out reads, owned by the session until
    // the next Address or Close (uf_records_address.cpp): the address, the
    // texts and the Overlay reference, copied out of the pick lists and the
    // engine's results, which a new search frees.
    LLD *ptAddressData;
    FormattedAddress *ptAddressFormatted;    // the engine's lines, kept once its search ended
    uint32_t bAddressStale;                  // the engine's lines were lost: Format refuses
    OverlayRef tAddressOverlayRef;
    char sAddressPremise[KT_UF_TEXT_SIZE];
    char sAddressExtraText[KT_UF_TEXT_SIZE];
    char sTopStepText[KT_UF_TEXT_SIZE];
    IniCacheInfo tServerIniCache;            // the server configuration
    HINI hLayoutIni;
    HINI hSettingsIni;
    HINI hEngineIni;
    // The session's copies of the environments Open was given (settings,
    // layout, engine; NULL where none was given or a handle was given
    // twice), which the three above point to (session/uf_session_environments.h).
    IniEnv *aptOpenIni[kt::capture::kOpenEnvironments];
    const char *sSettingsSection;
    char sUnmatchedTextFormat[KT_UF_TEXT_SIZE];
    uint32_t dwReplyStatus;
    uint32_t bGrowing;
    uint32_t bExpandRanges;
    uint32_t bDataIncomplete;
    LLD *ptSingleData;
    int32_t tDataDate[3];
    kt::capture::SearchPrompt tSearchPrompt;
    HLIST hUSAStreetDesc;
    HLIST hUSASubPremDesc;
    uint32_t wPicklistConfig;
    uint32_t bInfoInPicklists;
    uint32_t bMultiElementLabels;
    char cForceAccept;
    char **ppsPOBoxes;
    uint32_t dwPOBoxCount;
    uint32_t bCancelled;
    uint32_t bTooManyMatches;
    uint32_t bTimeLimit;                     // the search stopped at its time limit
    uint32_t bShowAll;
    UFMatchedElement *ptMatchedByEngine;
    uint32_t dwMatchedByEngine;
    uint32_t bSortSubPremsToTop;             // never set; the dump prints it
    char sNoMatchesMessage[KT_UF_TEXT_SIZE];
    char *psCustomerInfo;
    char *psCompareText1;
    char *psCompareText2;
    uint64_t dwCompareTextSize;
    ElementSortOrder *const *ptElementSortRules;
    uint32_t dwElementSortRules;
    char sPrompt[kt::capture::kPromptSize];
    uint32_t dwPromptLen;
    int32_t dwIOFlag;
    uint32_t dwLastNavigation;               // 14 Search, 21 Refine, 18 StepIn, 0 StepOut
    uint32_t bAutoStepIn;
    uint32_t bDataIdDiffers;
    kt::capture::InitialPicklist atInitialPicklist[2];
    uint32_t bRestrictInitialPicklist;
    // The layout operations' own records: the entries the layout array has
    // room for, the line information the last Layout handed out, and the
    // example address record of Example.
    uint32_t dwLayoutRoom;
    UFLayoutLineInfo *ptLayoutLines;
    AddressRecord tExampleAddress;
    // Entry arrays of ended searches, emptied and kept for the next
    // searches' lists (uf_takeover_spare.cpp), each with the entries it has
    // room for at least; a slot without an array holds null and 0.
    PicklistItem *aptSpareItems[kt::capture::kSpareItemArrays];
    uint64_t adwSpareRoom[kt::capture::kSpareItemArrays];
};

namespace kt::capture {

// The format specification of the session's current layout, or none.
inline FormatSpec *CurrentLayoutSpec(const UFInstance *session) {
    if (session == nullptr || session->ptLayouts == nullptr || session->dwCurrentLayout >= session->dwLayoutCount)
        return nullptr;
    return session->ptLayouts[session->dwCurrentLayout].ptSpec;
}

}  // namespace kt::capture
