// One opened verification engine (VRCInstance): the session's connection,
// country data, configuration environments and tokeniser, the verification
// settings, the reply buffers and the state of the current search with its
// match list. OpenEngine allocates it zeroed; CloseEngine frees it.
#pragma once

#include <cstdint>

#include "datastore/store_block_recycler.h"
#include "kt_cdf_words.h"
#include "kt_comms.h"
#include "kt_countrydata.h"
#include "kt_engine_log.h"
#include "kt_format.h"
#include "kt_ini.h"
#include "kt_tokeniser.h"
#include "kt_verify_client.h"
#include "verify/client/results/vrc_match.h"
#include "verify/client/init/vrc_send_buffer.h"
#include "verify/client/settings/vrc_settings.h"

constexpr uint32_t kVrcPromptSize = 256;
constexpr uint32_t kVrcReplyHeaderSize = 256;
constexpr uint32_t kVrcCloseSuppMasks = 6;
constexpr uint32_t kVrcUsaInputSpecValues = 7;
constexpr uint32_t kVrcFoundPostcodeSize = 20;  // the postcode split's text, at most 19 characters

// The state of the current search; EndSearch clears it as a whole.
struct VrcSearchState {
    uint32_t bInSearch;                  // 1 while Search runs
    uint32_t dwAllRestricted;            // tokenise result 2
    uint32_t dwHasRestrictions;          // tokenise result 4
    uint32_t dwLineCountDiffers;         // tokenise result 1
    // Token arrays of the tokeniser (owned by it).
    uint32_t dwTokenCount;
    Token *ptTokens;
    uint32_t dwBlankLineCount;
    SkippedRun *ptRuns;
    uint32_t dwSkippedCount;
    SkippedPart *ptSkipped;
    uint32_t dwLineCount;
    uint64_t qwPOBoxFormatMask;
    char sFoundPostcode[kVrcFoundPostcodeSize];  // text of the postcode split out by pre-processing
    uint64_t qwStartTick;                // when the engine began searching (message 2853)
    char sBarcode[KT_TOK_TEXT_SIZE];
    char sSpecifier[KT_TOK_SPECIFIER_SIZE];
    char sAddress[KT_TOK_ADDRESS_SIZE];
    int64_t aiCloseSupp[kVrcCloseSuppMasks];
    VRCMatch *ptMatches;                 // owned array
    uint64_t qwMatchCount;
    uint64_t qwMatchCapacity;
    SuppressionMatch *ptSuppressionMatches;  // owned array, one per searched set
    uint64_t qwSuppressionMatchCount;
    char sReplyHeader[kVrcReplyHeaderSize];
    uint32_t adwUsaInputSpec[kVrcUsaInputSpecValues];
    uint32_t bPicklistMode;              // engine 5: results shown as a pick list
    uint32_t dwVerifyLevel;
    uint32_t bMaximumReached;
    uint32_t dwReplyFlag3;
    // The first failing status of the reply callback in this search
    // (the messaging layer does not pass it on); 0 when none.
    StatusCode iCallbackStatus;
};

struct VRCInstance {
    CommsConnection *ptConnection;
    CountryData *ptCountryData;
    FormatSpec *ptLayout;                // not owned
    TokeniserInstance *ptTokeniser;      // owned
    HINI hIni;                           // not owned
    const char *psSection;               // not owned
    HINI hSettingsIni;                   // separate layout environment, or NULL; not owned
    uint8_t *pbyReceive;                 // owned; one message body
    uint64_t qwReceiveSize;              // grown geometrically, kept between searches
    const char *psCountryCode;           // not owned
    uint32_t dwEngineCountry;
    uint64_t qwStartupFlags;
    uint32_t dwSearchFlags;              // startup flags and the country's search bits (message 2802)
    char **ppsPrompts;                   // owned
    uint64_t qwPromptCount;
    uint64_t qwPromptSize;
    uint32_t bInteractive;               // 1 for engine 5
    VerifySettings tSettings;
    VrcSearchState tSearch;
    uint8_t *pbyChunks;                  // owned; the joined reply of the current search
    uint64_t qwChunkLength;
    uint64_t qwChunkCapacity;            // grown geometrically, kept between searches
    uint64_t aqwDataPositions[kVrcDataPositions];
    // Per token, the word filters applied to its text (ScoreUnfiltered);
    // grown to the token count, kept with their entries between searches.
    KTCDFSubstitutionList *ptAppliedFilters;  // owned, each ptEntries owned
    uint64_t qwAppliedFilterCount;
    kt::vrc::SendBuffer *ptSearchBody;   // owned; the 2803 body, kept between searches
    EngineLog *ptEngineLog;              // owned
    char sDataId[4];                     // base data id of the data set
    uint32_t *pdwFrenchPremiseLines;     // FRX: the tokeniser's three premise line numbers
    // The blocks of the matches' records (their data as read from the reply
    // and as resolved for the layout), given back when a match is freed and
    // taken by the next reply's records; active from the open on, drained
    // on close.
    kt::store::BlockRecycler tRecordBlocks;
    // The main configuration, read for an engine opened without a
    // configuration environment (a capture host that gives none); hIni and
    // psSection then name these. Closed on close (a zeroed one is closed).
    IniEnv tOwnIni;
    char sOwnSection[KT_INI_SECTION_SIZE];
};
