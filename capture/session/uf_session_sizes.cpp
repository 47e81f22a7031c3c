// The bytes each VODIZED operation needs, taken from the block layouts of
// kt_capture.h: the end of the last field the handler (or the engine the
// block is forwarded to) reads or writes. A field that belongs to a later
// block version counts only from that version on.
#include "capture/session/uf_session_sizes.h"

#include <cstddef>

#include "kt_capture.h"
#include "kt_engine_protocol.h"

namespace kt::capture {
namespace {

// The end of a field of a block type.
#define KT_UF_FIELD_END(type, field) (offsetof(type, field) + sizeof(static_cast<type *>(nullptr)->field))

// The versions from which the later fields are read.
constexpr uint32_t kSizesCountryListsVersion = 5;
// A version 1 block may end at psCountryCode; from version 2 on it must reach aiDataDate.
constexpr uint32_t kSizesCountryDateVersion = 2;
// Compared with >=, so a version 6 block still ends at dwFileDescriptionSize and version 7 is the
// first that has to reach dwCountryCodeSize.
constexpr uint32_t kSizesSetCountryCodeVersion = 7;
constexpr uint32_t kSizesFormatFlagsVersion = 3;
// Equal to kSizesPromptValuesVersion, but it governs another block, so either can be changed
// without the other.
constexpr uint32_t kSizesLayoutCommentVersion = 8;
constexpr uint32_t kSizesPromptValuesVersion = 8;

}  // namespace

// Each answer is a length from the start of the block, header included, and not a count of bytes
// after it. It stops at the end of the last needed field, so it can be less than sizeof the type:
// a last field of 4 bytes at offset 40 gives 44, where 8-byte alignment would make sizeof 48.
// Nothing is read from a block here. When a handler starts using a later field, its case must move
// to that field too.
uint64_t RequiredBlockSize(uint32_t code, uint32_t version) {
    switch (code) {
    case KT_UF_FN_OPEN: return KT_UF_FIELD_END(UFOpenRequest, psSection);
    case KT_UF_FN_COUNTRIES:
        // A version above the highest one known here takes the longer form, as the test is >= and
        // not an exact match. Version 4 stops at ppsCountries, version 5 and later at pdwList3.
        return version >= kSizesCountryListsVersion ? KT_UF_FIELD_END(UFCountriesRequest, pdwList3)
                                                    : KT_UF_FIELD_END(UFCountriesRequest, ppsCountries);
    case KT_UF_FN_COUNTRY:
        return version >= kSizesCountryDateVersion ? KT_UF_FIELD_END(UFCountryRequest, aiDataDate)
                                                   : KT_UF_FIELD_END(UFCountryRequest, psCountryCode);
    case KT_UF_FN_SET_COUNTRY:
        return version >= kSizesSetCountryCodeVersion ? KT_UF_FIELD_END(UFSetCountryRequest, dwCountryCodeSize)
                                                      : KT_UF_FIELD_END(UFSetCountryRequest, dwFileDescriptionSize);
    case KT_UF_FN_ENGINES: return KT_UF_FIELD_END(UFGetEnginesRequest, dwCount);
    case KT_UF_FN_ENGINE: return KT_UF_FIELD_END(UFGetEngineRequest, dwEngineId);
    // UFNop does no work but still writes qwZero, so the header alone would be too short.
    case KT_UF_FN_NOP: return KT_UF_FIELD_END(UFNopRequest, qwZero);
    case KT_UF_FN_FORMAT:
        return version >= kSizesFormatFlagsVersion ? KT_UF_FIELD_END(UFFormatRequest, pqwLineFlags)
                                                   : KT_UF_FIELD_END(UFFormatRequest, ppsLines);
    case KT_UF_FN_SET_ENGINE: return KT_UF_FIELD_END(UFSetEngineRequest, qwValue);
    case KT_UF_FN_PROMPT: return KT_UF_FIELD_END(UFEnginePromptRequest, pqwLineSizes);
    // Only the pointer ptOptions is counted, not the records behind it. UFGetOptions reads it and
    // qwCount after the engine has answered.
    case KT_UF_FN_OPTIONS: return KT_UF_FIELD_END(UFOptionsRequest, ptOptions);
    case KT_UF_FN_SEARCH: return KT_UF_FIELD_END(UFSearchRequest, ptLayout);
    case KT_UF_FN_COUNT: return KT_UF_FIELD_END(UFCountRequest, qwCountFlags);
    // Every version gets the engine's lists at 80 to 120.
    case KT_UF_FN_ITEM: return KT_UF_FIELD_END(UFItemRequest, dwOverlayDetailCount);
    case KT_UF_FN_STEP_IN: return KT_UF_FIELD_END(UFStepInRequest, qwIndex);
    case KT_UF_FN_REFINE: return KT_UF_FIELD_END(UFRefineRequest, psText);
    case KT_UF_FN_ADDRESS: return KT_UF_FIELD_END(UFAddressRequest, dwFinal);
    // UFSetOption itself reads qwValue when the drill-down engine's search mode is being set,
    // before the block goes on to the engine.
    case KT_UF_FN_SET_OPTION: return KT_UF_FIELD_END(UFSetOptionRequest, qwValue);
    // Same block type as KT_UF_FN_HANDLES but a shorter need: UFGetComms writes ptConnection and
    // ptServerIni and leaves the later fields alone. Using pvHouse here would turn away callers
    // whose block ends at ptServerIni.
    case KT_UF_FN_COMMS: return KT_UF_FIELD_END(UFHandlesRequest, ptServerIni);
    case KT_UF_FN_ITEM_TEXT: return KT_UF_FIELD_END(UFItemTextRequest, dwTextSize);
    // UFGetHandles also writes ptCountryData and pvHouse, hence the larger end for the same type.
    case KT_UF_FN_HANDLES: return KT_UF_FIELD_END(UFHandlesRequest, pvHouse);
    case KT_UF_FN_IO_FLAG:
    case KT_UF_FN_ELEMENTS: return KT_UF_FIELD_END(UFValueRequest, dwValue);
    case KT_UF_FN_ELEMENT: return KT_UF_FIELD_END(UFElementRequest, dwValueSize);
    case KT_UF_FN_LAYOUTS: return KT_UF_FIELD_END(UFLayoutsRequest, dwCount);
    case KT_UF_FN_LAYOUT: return KT_UF_FIELD_END(UFLayoutRequest, ptLines);
    case KT_UF_FN_SET_LAYOUT: return KT_UF_FIELD_END(UFSetLayoutRequest, dwIndex);
    case KT_UF_FN_LAYOUT_NAME:
        return version >= kSizesLayoutCommentVersion ? KT_UF_FIELD_END(UFLayoutNameRequest, dwCommentSize)
                                                     : KT_UF_FIELD_END(UFLayoutNameRequest, dwNameSize);
    case KT_UF_FN_EXAMPLES: return KT_UF_FIELD_END(UFExamplesRequest, dwCount);
    case KT_UF_FN_EXAMPLE: return KT_UF_FIELD_END(UFExampleRequest, ptAddress);
    case KT_UF_FN_NAME_LAYOUT: return KT_UF_FIELD_END(UFNameLayoutRequest, qwFlags);
    case KT_UF_FN_SEARCH_PROMPT:
        return version >= kSizesPromptValuesVersion ? KT_UF_FIELD_END(UFSearchPromptRequest, ppsPreProFilters)
                                                    : KT_UF_FIELD_END(UFSearchPromptRequest, pqwLineLengths);
    // Set reads qwThreshold and Get writes it, so both directions need the same bytes.
    case KT_UF_FN_SET_THRESHOLD:
    case KT_UF_FN_THRESHOLD: return KT_UF_FIELD_END(UFThresholdRequest, qwThreshold);
    case KT_UF_FN_CUSTOMER: return KT_UF_FIELD_END(UFCustomerRequest, psCustomerInfo);
    // Both handlers accept a null ptSettings or pqwMask, but they have to read the pointers to
    // find that out, so both fields must lie inside the block.
    case KT_UF_FN_SETTINGS:
    case KT_UF_FN_SET_SETTINGS: return KT_UF_FIELD_END(UFSettingsRequest, pqwMask);
    case KT_UF_FN_DATA_SET: return KT_UF_FIELD_END(UFDataSetRequest, dwFileTypeSize);
    // UFGetUSALists sets both list pointers to null before it looks for country data, so the block
    // must hold them even when no lists can be given.
    case KT_UF_FN_USA_LISTS: return KT_UF_FIELD_END(UFUsaListsRequest, phSubPremDesc);
    case KT_UF_FN_PREPROCESS: return KT_UF_FIELD_END(UFPreprocessRequest, qwFlags);
    case KT_UF_FN_DATA_REF: return KT_UF_FIELD_END(UFDataRefRequest, qwDataRef);
    case KT_UF_FN_IO_RESET: return KT_UF_FIELD_END(UFIOResetRequest, qwLocalOnly);
    // The header is needed in any case, as it carries the function code and the status. An
    // unassigned code gets this size too, so the result does not tell whether a code is served.
    default: return KT_REQUEST_HEADER_SIZE;  // Close, EndSearch, StepOut, 8, 19 and unassigned codes
    }
}

#undef KT_UF_FIELD_END

}  // namespace kt::capture
