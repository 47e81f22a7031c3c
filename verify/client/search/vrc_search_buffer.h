// The writer of the search request (message 2803) and of the delivery
// position request (2804): from the tokens of the input address it chooses
// the components to send, gives each its candidate elements and word-rule
// texts, and writes them with the codec of search_buffer_codec.h. The body
// and the per-token filter records are kept in the instance between
// searches, so that a search allocates nothing once they have grown.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_engine_protocol.h"
#include "verify/client/init/vrc_send_buffer.h"

struct VRCInstance;

namespace kt::vrc {

// What the tokeniser's parse results (code 10) tell the component writer.
struct SearchParseResults {
    uint32_t dwPostcodeToken = 0xffff;  // 0xffff: none
    uint32_t dwPostcodeSplit = 0;       // the postcode was split out of a token
    uint32_t dwFurtherCount = 0;
    uint32_t dwParseFlags = 0;          // bit 0, bit 1 postcode flag, bit 2 FRX flag
};

// Writes the body of message 2803 for the tokenised search into the buffer
// (emptied first). dwTokenResult is the tokeniser's third result (not
// read). When there is nothing to send the buffer is left empty and *pbSent
// cleared. 0, or the first failing status: -1001 (send buffer, applied
// filter array), -8619 from the codec, the statuses of the tokeniser, of
// the pre-processing and of the country data; the caller drops the body.
StatusCode CreateSearchBuffer(VRCInstance *ptInstance, const UFEngineSearchRequest *ptRequest,
                              uint32_t dwTokenResult, SendBuffer &buffer, uint32_t *pbSent);

// Selects and prepares the instance's tokens and appends one component per
// token sent (the address components from the last token to the first, then
// the name components likewise) and, when one was, the trailer.
// *pdwComponents counts the components, *pdwNames those whose user pattern
// is exactly the person object; *pbSent is 1 when one was written.
// 0 or the first failing status (as CreateSearchBuffer).
StatusCode ParseInputAddressComponent(VRCInstance *ptInstance, const SearchParseResults &parse,
                                      SendBuffer &buffer, uint32_t *pdwComponents, uint32_t *pdwNames,
                                      uint32_t *pbSent);

// Writes the body of message 2804 into the buffer (emptied first): the
// texts of tag 0 of levels 0 and 1 of the postcode object of the first
// match (the last such tag when several; empty when none), each cut at 255
// characters. 0 or the send buffer's -1001.
StatusCode CreateUSAMatchToDTSBuffer(VRCInstance *ptInstance, SendBuffer &buffer);

// The instance's kept 2803 body, made at the first search. 0, or -1001
// "VRC: Couldn't extend send buffer" when it cannot be allocated.
StatusCode GetSearchBody(VRCInstance *ptInstance, SendBuffer **ppBuffer);

// Grows the applied-filter records to dwCount (new ones zeroed). 0, or
// -1001 "VRC: Unable to resize the applied filter array" with the records
// unchanged.
StatusCode ResizeAppliedFilters(VRCInstance *ptInstance, uint64_t qwCount);

// Frees the kept body and the applied-filter records (CloseEngine).
void DestroySearchKeeps(VRCInstance *ptInstance);

}  // namespace kt::vrc
