// Compile-time checks of the engine protocol's request blocks and records:
// the capture framework and every engine plugin rely on these offsets.
#include <cstddef>

#include "kt_engine_protocol.h"

// Nothing here runs: each assertion stops the build when a block's layout moves away from the
// agreed offsets. The figures need 8-byte pointers, so a 32-bit build fails. In the request and
// reply blocks the first field checked is at 32, directly behind the header, whose pvInstance
// starts at 24 and takes 8 bytes. A field inserted in the middle of a block shifts those behind
// it, unless it fits into padding.
static_assert(sizeof(UFEngineRequest) == KT_REQUEST_HEADER_SIZE && offsetof(UFEngineRequest, iStatus) == 16 &&
              offsetof(UFEngineRequest, pvInstance) == 24);

// The size is the stride of an array: at 12 bytes each, the fourth element starts at byte 36.
static_assert(sizeof(UFMatchedElement) == 12);
// Three 8-byte slots fill the 24 bytes, with no padding at the end.
static_assert(sizeof(MatchInfoValue) == 24 && offsetof(MatchInfoValue, qwKind) == 8 &&
              offsetof(MatchInfoValue, qwValue) == 16);
// The two dw fields share the slot from 32 to 40, which keeps the pointers behind them aligned
// without a gap. psText at 48 plus 8 bytes gives the 56.
static_assert(sizeof(UnusedLine) == 56 && offsetof(UnusedLine, qwCompleteness) == 8 &&
              offsetof(UnusedLine, qwType) == 16 && offsetof(UnusedLine, qwPosition) == 24 &&
              offsetof(UnusedLine, dwCareOf) == 32 && offsetof(UnusedLine, dwPremiseSuffix) == 36 &&
              offsetof(UnusedLine, psKindText) == 40 && offsetof(UnusedLine, psText) == 48);
// A 32-bit dwCount ends at 20, and the pointer behind it needs a multiple of 8, hence 24. The dw
// fields from 32 to 56 stand 8 bytes apart, so packing them together would break the layout. The
// size is rounded up behind wID to 72, which keeps the next array element aligned.
static_assert(sizeof(UFEngineOption) == 72 && offsetof(UFEngineOption, psGroup) == 8 &&
              offsetof(UFEngineOption, dwCount) == 16 && offsetof(UFEngineOption, ppsLabel) == 24 &&
              offsetof(UFEngineOption, dwAvailable) == 32 && offsetof(UFEngineOption, dwLower) == 40 &&
              offsetof(UFEngineOption, dwUpper) == 48 && offsetof(UFEngineOption, dwValue) == 56 &&
              offsetof(UFEngineOption, wID) == 64);
// qwMode is the last slot: 24 plus 8 gives 32.
static_assert(sizeof(UFEngineSettings) == 32 && offsetof(UFEngineSettings, qwMode) == 24);

// OpenEngine reads the connection, country data, configuration handles and engine id from this
// block and returns the instance through ppvInstance. Each lone dw field, such as dwPOBoxCount at
// 104, is followed by padding up to the next multiple of 8, here 112.
static_assert(offsetof(UFEngineOpenRequest, ppvInstance) == 32 && offsetof(UFEngineOpenRequest, ptConnection) == 40 &&
              offsetof(UFEngineOpenRequest, ptCountryData) == 48 &&
              offsetof(UFEngineOpenRequest, qwStartupFlags) == 56 &&
              offsetof(UFEngineOpenRequest, psCountryCode) == 64 &&
              offsetof(UFEngineOpenRequest, pfnCallUserCallback) == 72 &&
              offsetof(UFEngineOpenRequest, pfnRelinquishCallback) == 80 &&
              offsetof(UFEngineOpenRequest, pvCallbackContext) == 88 &&
              offsetof(UFEngineOpenRequest, ppsPOBoxes) == 96 && offsetof(UFEngineOpenRequest, dwPOBoxCount) == 104 &&
              offsetof(UFEngineOpenRequest, qwOpenValue) == 112 &&
              offsetof(UFEngineOpenRequest, dwSV1NoShowCount) == 120 &&
              offsetof(UFEngineOpenRequest, pvSV1NoShowLevels) == 128 &&
              offsetof(UFEngineOpenRequest, dwExpandableRanges) == 136 && offsetof(UFEngineOpenRequest, hIni) == 144 &&
              offsetof(UFEngineOpenRequest, hEngineIni) == 152 && offsetof(UFEngineOpenRequest, psSection) == 160 &&
              offsetof(UFEngineOpenRequest, pvStepLevelHead) == 168 &&
              offsetof(UFEngineOpenRequest, qwSetEngineValue) == 176 &&
              offsetof(UFEngineOpenRequest, psLayoutName) == 184 && offsetof(UFEngineOpenRequest, qwEngineId) == 192 &&
              sizeof(UFEngineOpenRequest) == KT_UFE_OPEN_SIZE);
// Only offsets are checked here, so a field appended at the end would pass unnoticed.
static_assert(offsetof(UFEnginePromptRequest, qwLineCount) == 32 && offsetof(UFEnginePromptRequest, ppsLines) == 40 &&
              offsetof(UFEnginePromptRequest, pqwLineSizes) == 48);
static_assert(offsetof(UFEngineOptionsRequest, qwOptionCount) == 32 &&
              offsetof(UFEngineOptionsRequest, ptOptions) == 40);
static_assert(offsetof(UFEngineSearchRequest, qwSearchFlags) == 32 && offsetof(UFEngineSearchRequest, psText) == 40 &&
              offsetof(UFEngineSearchRequest, qwTimeoutMs) == 48 &&
              offsetof(UFEngineSearchRequest, qwMaxMatches) == 56 &&
              offsetof(UFEngineSearchRequest, qwCallerValue) == 64 && offsetof(UFEngineSearchRequest, ptLayout) == 72 &&
              sizeof(UFEngineSearchRequest) == KT_UFE_SEARCH_SIZE);
// dwBusy and dwTakeOver fill one 8-byte slot, 48 to 56, and dwMatchedElementCount and
// iWarningStatus fill another, 64 to 72. Widening one of the first three to 64 bits would move its
// neighbour and fail the build.
static_assert(offsetof(UFEngineCountReply, qwCount) == 32 && offsetof(UFEngineCountReply, qwTotal) == 40 &&
              offsetof(UFEngineCountReply, dwBusy) == 48 && offsetof(UFEngineCountReply, dwTakeOver) == 52 &&
              offsetof(UFEngineCountReply, ptMatchedElements) == 56 &&
              offsetof(UFEngineCountReply, dwMatchedElementCount) == 64 &&
              offsetof(UFEngineCountReply, iWarningStatus) == 68 && sizeof(UFEngineCountReply) == KT_UFE_COUNT_SIZE);
// dwScore and dwUnmatchedCount share the slot at 88, while dwMatchInfoCount stands alone at 104
// and is padded so that its pointer lands on 112.
static_assert(offsetof(UFEngineResultReply, qwIndex) == 32 && offsetof(UFEngineResultReply, qwItemFlags) == 40 &&
              offsetof(UFEngineResultReply, qwDataRefCount) == 48 &&
              offsetof(UFEngineResultReply, pqwDataRefs) == 56 && offsetof(UFEngineResultReply, ptLLD) == 64 &&
              offsetof(UFEngineResultReply, psPicklistText) == 72 &&
              offsetof(UFEngineResultReply, psRangeText) == 80 && offsetof(UFEngineResultReply, dwScore) == 88 &&
              offsetof(UFEngineResultReply, dwUnmatchedCount) == 92 &&
              offsetof(UFEngineResultReply, pvUnmatched) == 96 &&
              offsetof(UFEngineResultReply, dwMatchInfoCount) == 104 &&
              offsetof(UFEngineResultReply, ptMatchInfo) == 112 &&
              offsetof(UFEngineResultReply, pvOverlayDetails) == 120 &&
              offsetof(UFEngineResultReply, dwOverlayDetailCount) == 128 &&
              sizeof(UFEngineResultReply) == KT_UFE_RESULT_SIZE);
static_assert(offsetof(UFEngineStepInRequest, qwIndex) == 32 && offsetof(UFEngineStepInRequest, dwShowAll) == 40 &&
              sizeof(UFEngineStepInRequest) == KT_UFE_STEP_IN_SIZE);
static_assert(offsetof(UFEngineRefineRequest, psText) == 32);
// iIndex has the whole slot from 32 to 40, because the pointer behind it must be 8-byte aligned.
static_assert(offsetof(UFEngineResultDataRequest, iIndex) == 32 &&
              offsetof(UFEngineResultDataRequest, ptAddressRecord) == 40 &&
              offsetof(UFEngineResultDataRequest, dwFinal) == 48 &&
              sizeof(UFEngineResultDataRequest) == KT_UFE_RESULT_DATA_SIZE);
static_assert(offsetof(UFEngineSetOptionRequest, qwOptionIndex) == 32 &&
              offsetof(UFEngineSetOptionRequest, qwValue) == 40);
static_assert(offsetof(UFEngineThresholdRequest, qwThreshold) == 32 &&
              sizeof(UFEngineThresholdRequest) == KT_UFE_THRESHOLD_SIZE);
static_assert(offsetof(UFEngineFormattedRequest, qwIndex) == 32 && offsetof(UFEngineFormattedRequest, ptAddress) == 40 &&
              sizeof(UFEngineFormattedRequest) == KT_UFE_FORMATTED_SIZE);
// dwAvailable is padded up to qwExtra at 48, but dwNameSize and dwProperty sit side by side at 64
// and 68.
static_assert(offsetof(UFEngineInfoRequest, psCountryCode) == 32 && offsetof(UFEngineInfoRequest, dwAvailable) == 40 &&
              offsetof(UFEngineInfoRequest, qwExtra) == 48 && offsetof(UFEngineInfoRequest, psNameBuffer) == 56 &&
              offsetof(UFEngineInfoRequest, dwNameSize) == 64 && offsetof(UFEngineInfoRequest, dwProperty) == 68 &&
              sizeof(UFEngineInfoRequest) == KT_UFE_INFO_SIZE);
static_assert(offsetof(UFEngineStepInToDataRequest, qwMode) == 32 &&
              offsetof(UFEngineStepInToDataRequest, qwStepInType) == 40 &&
              offsetof(UFEngineStepInToDataRequest, dwKeepText) == 48 &&
              sizeof(UFEngineStepInToDataRequest) == KT_UFE_STEP_TO_DATA_SIZE);
static_assert(offsetof(UFEngineModeRequest, qwInternalMode) == 32 &&
              offsetof(UFEngineModeRequest, qwStage2Flags) == 40 && sizeof(UFEngineModeRequest) == KT_UFE_MODE_SIZE);
// The settings are reached through a pointer, so a change in their own size does not alter this
// block; the assertion on UFEngineSettings covers that.
static_assert(offsetof(UFEngineSettingsRequest, ptSettings) == 32 &&
              offsetof(UFEngineSettingsRequest, pqwSupportedMask) == 40 &&
              sizeof(UFEngineSettingsRequest) == KT_UFE_SETTINGS_SIZE);
static_assert(offsetof(UFEngineLayoutRequest, ptLayout) == 32 && sizeof(UFEngineLayoutRequest) == KT_UFE_LAYOUT_SIZE);
