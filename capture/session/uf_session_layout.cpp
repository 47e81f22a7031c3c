// Compile-time checks of the byte layout of the session entry's request
// blocks (kt_capture.h): hosts fill them by offset.
#include <cstddef>

#include "kt_capture.h"

// Each check stops the build when a field moves, because a host that writes by offset would go on
// filling the old place. The ten fields here stand eight bytes apart: psServerAddress at 32,
// directly behind the request header, and psSection at 32 + 9 * 8 = 104. Adjacent pointers eight
// bytes apart also mean that a build with four-byte pointers fails here.
static_assert(offsetof(UFOpenRequest, psServerAddress) == 32 && offsetof(UFOpenRequest, qwStartupFlags) == 40 &&
              offsetof(UFOpenRequest, pfnUserCallback) == 48 && offsetof(UFOpenRequest, pvUserData) == 56 &&
              offsetof(UFOpenRequest, qwOpenValue) == 64 && offsetof(UFOpenRequest, hSettingsIni) == 72 &&
              offsetof(UFOpenRequest, hLayoutIni) == 80 && offsetof(UFOpenRequest, hEngineIni) == 88 &&
              offsetof(UFOpenRequest, psUnmatchedFormat) == 96 && offsetof(UFOpenRequest, psSection) == 104 &&
              sizeof(UFOpenRequest) == KT_UF_OPEN_SIZE);
// From ppsCountries at 40 to pdwList3 at 64 lie 24 bytes, the first pointer and 16 bytes more, so
// a field added between them shows in the second figure.
static_assert(offsetof(UFCountriesRequest, ppsCountries) == 40 && offsetof(UFCountriesRequest, pdwList3) == 64 &&
              sizeof(UFCountriesRequest) == KT_UF_COUNTRIES_SIZE);
static_assert(offsetof(UFCountryRequest, aiDataDate) == 40 && sizeof(UFCountryRequest) == KT_UF_COUNTRY_SIZE);
// dwVersionSize has just four bytes, since aiVersionDate starts at 116; the date has the 12 bytes
// up to psFileType at 128. File type, specification path and file description follow in another
// order than in UFDataSetRequest, so code that fills one block by offset can't serve the other.
static_assert(offsetof(UFSetCountryRequest, qwFlags) == 32 && offsetof(UFSetCountryRequest, psIdentifier) == 40 &&
              offsetof(UFSetCountryRequest, psName) == 48 && offsetof(UFSetCountryRequest, dwNameSize) == 56 &&
              offsetof(UFSetCountryRequest, pdwHasStore) == 64 && offsetof(UFSetCountryRequest, pdwSecondNumber) == 72 &&
              offsetof(UFSetCountryRequest, pdwStatusBit0) == 80 && offsetof(UFSetCountryRequest, psCopyright) == 88 &&
              offsetof(UFSetCountryRequest, dwCopyrightSize) == 96 && offsetof(UFSetCountryRequest, psVersion) == 104 &&
              offsetof(UFSetCountryRequest, dwVersionSize) == 112 && offsetof(UFSetCountryRequest, aiVersionDate) == 116 &&
              offsetof(UFSetCountryRequest, psFileType) == 128 && offsetof(UFSetCountryRequest, dwFileTypeSize) == 136 &&
              offsetof(UFSetCountryRequest, psSpecPath) == 144 && offsetof(UFSetCountryRequest, dwSpecPathSize) == 152 &&
              offsetof(UFSetCountryRequest, psFileDescription) == 160 &&
              offsetof(UFSetCountryRequest, dwFileDescriptionSize) == 168 &&
              offsetof(UFSetCountryRequest, psCountryCode) == 184 &&
              offsetof(UFSetCountryRequest, dwCountryCodeSize) == 192 &&
              sizeof(UFSetCountryRequest) == KT_UF_SET_COUNTRY_SIZE);
// The size comparison covers what the offsets don't: a field appended behind the last one moves
// nothing in front of it, but can make the block longer than its size constant.
static_assert(offsetof(UFNopRequest, qwZero) == 32 && sizeof(UFNopRequest) == KT_UF_NOP_SIZE);
static_assert(offsetof(UFOptionsRequest, ptOptions) == 40 && sizeof(UFOptionsRequest) == KT_UF_OPTIONS_SIZE);
// qwValue1 at 48 and qwValue3 at 64 leave eight bytes between them beyond qwValue1 itself;
// dropping that slot would pull qwValue3 and ptLayout forward.
static_assert(offsetof(UFSearchRequest, qwFlags) == 32 && offsetof(UFSearchRequest, psText) == 40 &&
              offsetof(UFSearchRequest, qwValue1) == 48 && offsetof(UFSearchRequest, qwValue3) == 64 &&
              offsetof(UFSearchRequest, ptLayout) == 72 && sizeof(UFSearchRequest) == KT_UF_SEARCH_SIZE);
// RelinquishStepIn builds this block inside the framework too and puts KT_UF_STEP_IN_SIZE in its
// header, so struct and constant have to change together.
static_assert(offsetof(UFStepInRequest, qwIndex) == 32 && sizeof(UFStepInRequest) == KT_UF_STEP_IN_SIZE);
static_assert(offsetof(UFRefineRequest, psText) == 32 && sizeof(UFRefineRequest) == KT_UF_REFINE_SIZE);
// ptAddress carries the answer back: UFAddress leaves a pointer to the session's own record there,
// or null when keeping an engine's record fails, and the host picks it up at offset 40.
static_assert(offsetof(UFAddressRequest, iIndex) == 32 && offsetof(UFAddressRequest, ptAddress) == 40 &&
              offsetof(UFAddressRequest, dwFinal) == 48 && sizeof(UFAddressRequest) == KT_UF_ADDRESS_SIZE);
static_assert(offsetof(UFSetOptionRequest, qwValue) == 40 && sizeof(UFSetOptionRequest) == KT_UF_SET_OPTION_SIZE);
static_assert(offsetof(UFHandlesRequest, ptServerIni) == 40 && offsetof(UFHandlesRequest, ptCountryData) == 48 &&
              offsetof(UFHandlesRequest, pvHouse) == 56 && sizeof(UFHandlesRequest) == KT_UF_HANDLES_SIZE);
static_assert(offsetof(UFValueRequest, dwValue) == 32 && sizeof(UFValueRequest) == KT_UF_VALUE_SIZE);
// Name and value are each a pointer with its size eight bytes behind it, so the second pair
// repeats the first 16 bytes later: 48 and 56, then 64 and 72.
static_assert(offsetof(UFElementRequest, dwElement) == 40 && offsetof(UFElementRequest, psName) == 48 &&
              offsetof(UFElementRequest, dwNameSize) == 56 && offsetof(UFElementRequest, psValue) == 64 &&
              offsetof(UFElementRequest, dwValueSize) == 72 && sizeof(UFElementRequest) == KT_UF_ELEMENT_SIZE);
// The three pointers at the end stand eight bytes apart, at 72, 80 and 88. Between qwLineCount and
// the first of them lie 24 bytes that must keep their total length.
static_assert(offsetof(UFSearchPromptRequest, qwLineCount) == 40 &&
              offsetof(UFSearchPromptRequest, pqwLineLengths) == 72 &&
              offsetof(UFSearchPromptRequest, piLineValues) == 80 &&
              offsetof(UFSearchPromptRequest, ppsPreProFilters) == 88 &&
              sizeof(UFSearchPromptRequest) == KT_UF_SEARCH_PROMPT_SIZE);
static_assert(sizeof(UFThresholdRequest) == KT_UF_THRESHOLD_SIZE);
static_assert(offsetof(UFSettingsRequest, pqwMask) == 40 && sizeof(UFSettingsRequest) == KT_UF_SETTINGS_SIZE);
// The three numbers stand four bytes apart and the last ends at 52, which alignment rounds up to
// 56 for psName. From there the buffers repeat every 16 bytes (56, 72, 88, 104), and after the
// date at 116 again from 128 (128, 144, 160).
static_assert(offsetof(UFDataSetRequest, qwStatus) == 32 && offsetof(UFDataSetRequest, dwNumber1) == 40 &&
              offsetof(UFDataSetRequest, dwNumber2) == 44 && offsetof(UFDataSetRequest, dwNumber3) == 48 &&
              offsetof(UFDataSetRequest, psName) == 56 && offsetof(UFDataSetRequest, dwNameSize) == 64 &&
              offsetof(UFDataSetRequest, psCountryCode) == 72 && offsetof(UFDataSetRequest, psCopyright) == 88 &&
              offsetof(UFDataSetRequest, psVersion) == 104 && offsetof(UFDataSetRequest, aiVersionDate) == 116 &&
              offsetof(UFDataSetRequest, psSpecPath) == 128 && offsetof(UFDataSetRequest, psFileDescription) == 144 &&
              offsetof(UFDataSetRequest, psFileType) == 160 && offsetof(UFDataSetRequest, dwFileTypeSize) == 168 &&
              sizeof(UFDataSetRequest) == KT_UF_DATA_SET_SIZE);
static_assert(offsetof(UFUsaListsRequest, phSubPremDesc) == 40 && sizeof(UFUsaListsRequest) == KT_UF_USA_LISTS_SIZE);
// dwPromptSet at 44 holds only while cSeparator takes at most four bytes; a wider separator would
// push it to 48 and psOutput behind it to 56.
static_assert(offsetof(UFPreprocessRequest, psInput) == 32 && offsetof(UFPreprocessRequest, cSeparator) == 40 &&
              offsetof(UFPreprocessRequest, dwPromptSet) == 44 && offsetof(UFPreprocessRequest, psOutput) == 48 &&
              offsetof(UFPreprocessRequest, dwOutputSize) == 56 && offsetof(UFPreprocessRequest, qwFlags) == 64 &&
              sizeof(UFPreprocessRequest) == KT_UF_PREPROCESS_SIZE);
// UFDataRef writes its answer to offset 40, and sets iIndex to 0 when the entry has no data
// reference.
static_assert(offsetof(UFDataRefRequest, qwDataRef) == 40 && sizeof(UFDataRefRequest) == KT_UF_DATA_REF_SIZE);
static_assert(sizeof(UFIOResetRequest) == KT_UF_IO_RESET_SIZE);
// dwTextSize and dwScore share one eight-byte slot, 56 and 60, which keeps psMoniker at 64.
// Widening dwTextSize to eight bytes would move dwScore to 64, psMoniker to 72 and the fields
// after them by eight as well.
static_assert(offsetof(UFItemRequest, qwIndex) == 32 && offsetof(UFItemRequest, qwFlags) == 40 &&
              offsetof(UFItemRequest, psText) == 48 && offsetof(UFItemRequest, dwTextSize) == 56 &&
              offsetof(UFItemRequest, dwScore) == 60 && offsetof(UFItemRequest, psMoniker) == 64 &&
              offsetof(UFItemRequest, qwMonikerSize) == 72 && offsetof(UFItemRequest, ptMatchInfo) == 80 &&
              offsetof(UFItemRequest, dwMatchInfoCount) == 88 && offsetof(UFItemRequest, pvUnmatched) == 96 &&
              offsetof(UFItemRequest, dwUnmatchedCount) == 104 && offsetof(UFItemRequest, pvOverlayDetails) == 112 &&
              offsetof(UFItemRequest, dwOverlayDetailCount) == 120 && sizeof(UFItemRequest) == KT_UF_ITEM_SIZE);
static_assert(offsetof(UFFormatRequest, ptAddress) == 32 && offsetof(UFFormatRequest, dwMode) == 40 &&
              offsetof(UFFormatRequest, psPremise) == 48 && offsetof(UFFormatRequest, dwLineCount) == 56 &&
              offsetof(UFFormatRequest, ppsLines) == 64 && offsetof(UFFormatRequest, pqwLineFlags) == 72 &&
              sizeof(UFFormatRequest) == KT_UF_FORMAT_SIZE);
// NavigateItemTextRequest in uf_session_navigate.cpp declares the same offsets 32, 40 and 48 for
// the block it passes to UFItemText; a change here has to be made there too.
static_assert(offsetof(UFItemTextRequest, iIndex) == 32 && offsetof(UFItemTextRequest, psText) == 40 &&
              offsetof(UFItemTextRequest, dwTextSize) == 48 && sizeof(UFItemTextRequest) == KT_UF_ITEM_TEXT_SIZE);
static_assert(offsetof(UFLayoutsRequest, dwCount) == 32 && sizeof(UFLayoutsRequest) == KT_UF_LAYOUTS_SIZE);
// sLabelTag has the 40 bytes from 128 to 168, and four fields of four bytes follow without padding
// up to 184. A tag four bytes longer would shift all four of them.
static_assert(offsetof(UFLayoutLineInfo, sLabelTag) == 128 && offsetof(UFLayoutLineInfo, bFixedElement) == 168 &&
              offsetof(UFLayoutLineInfo, bInvalidate) == 172 && offsetof(UFLayoutLineInfo, dwWidth) == 176 &&
              offsetof(UFLayoutLineInfo, dwType) == 180 && sizeof(UFLayoutLineInfo) == KT_UF_LAYOUT_LINE_SIZE);
// Seven fields four bytes apart run from dwNameSize at 40 to dwLineCount at 64. The last ends at
// 68, so alignment puts ptLines at 72.
static_assert(offsetof(UFLayoutRequest, psName) == 32 && offsetof(UFLayoutRequest, dwNameSize) == 40 &&
              offsetof(UFLayoutRequest, dwSeparator) == 44 && offsetof(UFLayoutRequest, dwTerminator) == 48 &&
              offsetof(UFLayoutRequest, bEditable) == 52 && offsetof(UFLayoutRequest, bAllowPartialAddress) == 56 &&
              offsetof(UFLayoutRequest, cPaddingCharacter) == 60 && offsetof(UFLayoutRequest, dwLineCount) == 64 &&
              offsetof(UFLayoutRequest, ptLines) == 72 && sizeof(UFLayoutRequest) == KT_UF_LAYOUT_SIZE);
static_assert(offsetof(UFSetLayoutRequest, dwIndex) == 32 && sizeof(UFSetLayoutRequest) == KT_UF_SET_LAYOUT_SIZE);
// A block of the V7 size ends exactly where psComment begins. The fields in front of it therefore
// can't grow or move, and additions belong behind them.
static_assert(offsetof(UFLayoutNameRequest, dwIndex) == 32 && offsetof(UFLayoutNameRequest, psName) == 40 &&
              offsetof(UFLayoutNameRequest, dwNameSize) == 48 &&
              offsetof(UFLayoutNameRequest, psComment) == KT_UF_LAYOUT_NAME_SIZE_V7 &&
              offsetof(UFLayoutNameRequest, dwCommentSize) == 64 &&
              sizeof(UFLayoutNameRequest) == KT_UF_LAYOUT_NAME_SIZE);
static_assert(offsetof(UFExamplesRequest, dwCount) == 32 && sizeof(UFExamplesRequest) == KT_UF_EXAMPLES_SIZE);
// Here dwIndex stands behind the description buffer, at 48, whereas UFLayoutNameRequest has its
// index first, at 32.
static_assert(offsetof(UFExampleRequest, psDescription) == 32 && offsetof(UFExampleRequest, dwDescriptionSize) == 40 &&
              offsetof(UFExampleRequest, dwIndex) == 48 && offsetof(UFExampleRequest, ptAddress) == 56 &&
              sizeof(UFExampleRequest) == KT_UF_EXAMPLE_SIZE);
static_assert(offsetof(UFNameLayoutRequest, psName) == 32 && offsetof(UFNameLayoutRequest, qwFlags) == 40 &&
              sizeof(UFNameLayoutRequest) == KT_UF_NAME_LAYOUT_SIZE);
static_assert(offsetof(UFCustomerRequest, psCustomerInfo) == 32 && sizeof(UFCustomerRequest) == KT_UF_CUSTOMER_SIZE);
