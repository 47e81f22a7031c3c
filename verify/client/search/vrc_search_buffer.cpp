// The search request body (2803) around its components: header, the
// pre-processing and tokeniser steps, the extra strings and the country
// blocks; the delivery position request (2804); and the buffers the
// instance keeps between searches.
#include "kernel/memory/kt_allocator.h"
#include "verify/client/search/vrc_search_buffer.h"
#include "verify/client/vrc_codes.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <vector>

#include "kt_cdf_words.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_tokeniser.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/country/vrc_country_usa_lines.h"
#include "verify/client/country/vrc_country_aus_pre.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_preprocess.h"
#include "verify/client/vrc_seams.h"

namespace kt::vrc {
namespace {

constexpr int64_t kRestrictedCloseSupp = 0x18000000;
// Longest text LastTagZero hands to the match request; a tag of 300 characters goes out as its
// first 255.
constexpr size_t kMatchToDTSTextMax = 255;
// Extra strings written without allocating; more go through a vector.
constexpr uint32_t kExtraViews = 32;

// Request blocks of the tokeniser share one header. Value initialisation zeroes the remaining
// fields, so a caller sets just the inputs its function needs before passing the header to
// KTTOKAccess.
template <typename Request>
Request TokBlock(VRCInstance &instance, uint32_t function) {
    Request request{};
    request.tHeader.qwSize = sizeof request;
    request.tHeader.dwVersion = kTokVersion;
    request.tHeader.dwFunction = function;
    request.tHeader.pvInstance = instance.ptTokeniser;
    return request;
}

// Keeps the low 32 bits: -1 becomes 4294967295, and 2^32 + 5 becomes 5. RunSearch has already
// capped an interactive time limit at 2^32 - 1, so that one passes through unchanged.
uint32_t LowU32(int64_t value) { return static_cast<uint32_t>(static_cast<uint64_t>(value)); }

// Step 1: the header with both counts 0, and the per-search suppression
// copies.
StatusCode BeginSearchBody(VRCInstance &instance, const UFEngineSearchRequest *ptRequest, SendBuffer &buffer) {
    const VerifySettings &settings = instance.tSettings;
    VrcSearchState &search = instance.tSearch;
    SearchHeader header;
    header.timeLimit = LowU32(settings.iBatchTimeout);
    header.maxMatches = LowU32(settings.iMaxMatches);
    // Bit 1 of the search flags becomes 0 or 1: flags 6 (binary 110) give 1, flags 5 (binary 101)
    // give 0. Without a request the field is 0.
    header.flatten = static_cast<uint16_t>(ptRequest != nullptr ? (ptRequest->qwSearchFlags >> 1) & 1u : 0u);
    // The header has to go in before any component, when the counts are not yet known;
    // CreateSearchBuffer patches them in once the components are written.
    const StatusCode status = EncodeSearchHeader(buffer, header);
    if (status != KT_OK) return status;
    // The search works on its own copies, so bits added for one input do not stay in the settings
    // and affect the next search.
    search.aiCloseSupp[0] = settings.iCloseSupp;
    search.aiCloseSupp[1] = settings.iExtCloseSupp;
    search.aiCloseSupp[2] = settings.iExt2CloseSupp;
    search.aiCloseSupp[3] = settings.iPremPartCloseSupp;
    search.aiCloseSupp[4] = settings.iStreetPartCloseSupp;
    search.aiCloseSupp[5] = settings.iPlacePartCloseSupp;
    // The flag comes from the tokenise call that RunSearch makes before the body is built. The
    // extra bits go into the first word only.
    if (search.dwAllRestricted != 0) search.aiCloseSupp[0] |= kRestrictedCloseSupp;
    // The format bits are gathered afresh for each search.
    search.qwPOBoxFormatMask = 0;
    return KT_OK;
}

// Step 2: pre-processing, and for FRX the premise split with its token count.
StatusCode Preprocess(VRCInstance &instance) {
    StatusCode status = SearchPreprocess(&instance);
    if (status != KT_OK) return status;
    if (instance.dwEngineCountry != KT_ENGINE_COUNTRY_FRX) return KT_OK;
    auto split = TokBlock<TokPremiseSplitRequest>(instance, KT_TOK_FRENCH_PREMISE_SPLIT);
    KTTOKAccess(&split.tHeader);
    // Only a negative status is a failure here; a positive one lets the search go on.
    if (split.tHeader.iStatus < 0) return static_cast<StatusCode>(split.tHeader.iStatus);
    // The split can change the number of tokens, so the count from the first tokenise call is
    // replaced before the components are built from it. The cap keeps it within the tokeniser's
    // maximum.
    instance.tSearch.dwTokenCount = std::min(split.dwTokenCount, KT_TOK_MAX_TOKENS);
    return KT_OK;
}

// Step 3.
StatusCode FetchParseResults(VRCInstance &instance, SearchParseResults &parse) {
    auto results = TokBlock<TokParseResultsRequest>(instance, KT_TOK_PARSE_RESULTS);
    KTTOKAccess(&results.tHeader);
    if (results.tHeader.iStatus < 0) return static_cast<StatusCode>(results.tHeader.iStatus);
    parse.dwPostcodeToken = results.dwPostcodeToken;
    parse.dwPostcodeSplit = results.dwPostcodeReformatted;
    parse.dwFurtherCount = results.dwPostcodeSplit;
    parse.dwParseFlags = results.dwPostcodeFlags;
    return KT_OK;
}

// Step 5: the tokeniser's extra strings.
StatusCode WriteExtraStrings(VRCInstance &instance, SendBuffer &buffer) {
    // The tokeniser fills these two locals through the pointers set below; the strings themselves
    // are not copied here, the views just point at them.
    char **strings = nullptr;
    uint32_t count = 0;
    auto extras = TokBlock<TokExtraStringsRequest>(instance, KT_TOK_EXTRA_STRINGS);
    extras.pppsStrings = &strings;
    extras.pdwCount = &count;
    KTTOKAccess(&extras.tHeader);
    if (extras.tHeader.iStatus < 0) return static_cast<StatusCode>(extras.tHeader.iStatus);
    // A count without an array is treated as no strings, so the lambda below never indexes a null
    // array.
    if (strings == nullptr) count = 0;
    // A null entry becomes an empty string rather than being skipped, which keeps the count and
    // the positions of the others. Building a view from a null pointer would be undefined.
    auto view = [&](uint32_t i) { return strings[i] != nullptr ? std::string_view(strings[i]) : std::string_view(); };
    // 32 strings still fit the local array; 33 take the vector path. Both encode the same
    // sequence.
    if (count <= kExtraViews) {
        std::string_view views[kExtraViews];
        for (uint32_t i = 0; i < count; ++i) views[i] = view(i);
        return EncodeSearchExtras(buffer, std::span<const std::string_view>(views, count));
    }
    kt::Vector<std::string_view> views;
    views.reserve(count);
    for (uint32_t i = 0; i < count; ++i) views.push_back(view(i));
    return EncodeSearchExtras(buffer, views);
}

// The last tag numbered 0 of the level of the object; empty when none.
std::string_view LastTagZero(const LLD *data, uint32_t object, uint32_t level) {
    std::string_view text;
    if (data == nullptr || data->pptObj == nullptr) return text;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        const LLDObject *obj = data->pptObj[o];
        if (obj == nullptr || obj->wObjectCode != object || obj->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            const LLDLevel *lvl = obj->pptLevel[l];
            if (lvl == nullptr || lvl->wLevelNum != level || lvl->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < lvl->wTagCount; ++t)
                if (lvl->ptTag[t].wTagNum == 0)
                    text = lvl->ptTag[t].sTagData != nullptr ? std::string_view(lvl->ptTag[t].sTagData)
                                                             : std::string_view();
        }
    }
    return text.substr(0, std::min(text.size(), kMatchToDTSTextMax));
}

}  // namespace

// Writes header, components, extra strings and country block in that order, then decides whether
// the body is sent. An unsent search is not an error: it returns KT_OK with an empty buffer and
// *pbSent 0. For a body to be sent, *pbSent is left as the caller set it, so it must start
// non-zero, as RunSearch does with 1.
StatusCode CreateSearchBuffer(VRCInstance *ptInstance, const UFEngineSearchRequest *ptRequest, uint32_t,
                              SendBuffer &buffer, uint32_t *pbSent) {
    VRCInstance &instance = *ptInstance;
    buffer.Rewind();
    uint32_t components = 0, names = 0, sent = 0;
    StatusCode status = KT_OK;
    // With no tokens nothing is written and sent stays 0, which leads to the unsent result at the
    // end.
    if (instance.tSearch.dwTokenCount != 0) {
        status = BeginSearchBody(instance, ptRequest, buffer);
        if (status == KT_OK) status = Preprocess(instance);
        SearchParseResults parse;
        if (status == KT_OK) status = FetchParseResults(instance, parse);
        if (status == KT_OK)
            status = ParseInputAddressComponent(ptInstance, parse, buffer, &components, &names, &sent);
        if (status == KT_OK) status = WriteExtraStrings(instance, buffer);
        if (status == KT_OK && instance.dwEngineCountry == KT_ENGINE_COUNTRY_USA &&
            instance.tSettings.bCertification != 0)
            status = AddUSPSBuffer(ptInstance, buffer);
        // Each step runs only while the status is KT_OK, so the first failure arrives here
        // unchanged, and the half-built body is dropped.
        if (status != KT_OK) {
            buffer.Rewind();
            return status;
        }
    }
    // The Australian step runs only when there is something to send, and after the body is
    // complete; a false result from it withdraws the whole search.
    const bool kept =
        sent != 0 && (instance.dwEngineCountry != KT_ENGINE_COUNTRY_AUS || PerformAusMidprocessing(ptInstance));
    if (kept) {
        // The component total includes the names, so they are taken out of the first count: 5
        // components with 2 names are patched in as 3 and 2.
        PatchSearchCounts(buffer, 0, components - names, names);
        return KT_OK;
    }
    // RunSearch also checks the buffer position before sending, so the rewind and the zero flag
    // agree. A batch search then gets a placeholder match.
    buffer.Rewind();
    *pbSent = 0;
    return KT_OK;
}

// Takes levels 0 and 1 of the postcode object from the first match only. Without a match both
// texts are empty and the request is still encoded.
StatusCode CreateUSAMatchToDTSBuffer(VRCInstance *ptInstance, SendBuffer &buffer) {
    buffer.Rewind();
    const VrcSearchState &search = ptInstance->tSearch;
    const LLD *data = search.qwMatchCount != 0 && search.ptMatches != nullptr ? search.ptMatches[0].ptData : nullptr;
    return EncodeMatchToDTS(buffer, LastTagZero(data, kPostcodeObject, 0), LastTagZero(data, kPostcodeObject, 1));
}

// Creates the body on first use and returns the same one afterwards. The instance owns it; callers
// rewind it but must not free it.
StatusCode GetSearchBody(VRCInstance *ptInstance, SendBuffer **ppBuffer) {
    if (ptInstance->ptSearchBody == nullptr) {
        void *block = _AllocFixed(0, sizeof(SendBuffer));
        if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Couldn't extend send buffer", 1);
        // The object is constructed in memory from the kernel allocator, so plain delete must not
        // be used on it; DestroySearchKeeps runs the destructor and then frees the block.
        ptInstance->ptSearchBody = new (block) SendBuffer();
    }
    *ppBuffer = ptInstance->ptSearchBody;
    return KT_OK;
}

// Grows the array and never shrinks it, so entries keep their lists from search to search. Growing
// may move the array, so pointers to its entries must not be held across this call.
StatusCode ResizeAppliedFilters(VRCInstance *ptInstance, uint64_t qwCount) {
    if (qwCount <= ptInstance->qwAppliedFilterCount) return KT_OK;
    void *grown = _ReAllocFixed(ptInstance->ptAppliedFilters, 0, qwCount * sizeof(KTCDFSubstitutionList));
    if (grown == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to resize the applied filter array", 1);
    ptInstance->ptAppliedFilters = static_cast<KTCDFSubstitutionList *>(grown);
    // Added memory has to be cleared because DestroySearchKeeps frees the ptEntries of each
    // counted element. Growing from 2 to 5 clears entries 2, 3 and 4 and leaves 0 and 1 alone.
    for (uint64_t i = ptInstance->qwAppliedFilterCount; i < qwCount; ++i)
        ptInstance->ptAppliedFilters[i] = KTCDFSubstitutionList{};
    ptInstance->qwAppliedFilterCount = qwCount;
    return KT_OK;
}

// The entry lists go before the array that holds their pointers. Pointers and count are reset, so
// a second call finds nothing left to release and GetSearchBody can create a new body.
void DestroySearchKeeps(VRCInstance *ptInstance) {
    if (ptInstance->ptAppliedFilters != nullptr)
        for (uint64_t i = 0; i < ptInstance->qwAppliedFilterCount; ++i)
            KTFreeFixed(ptInstance->ptAppliedFilters[i].ptEntries);
    KTFreeFixed(ptInstance->ptAppliedFilters);
    ptInstance->ptAppliedFilters = nullptr;
    ptInstance->qwAppliedFilterCount = 0;
    if (ptInstance->ptSearchBody != nullptr) {
        ptInstance->ptSearchBody->~SendBuffer();
        KTFreeFixed(ptInstance->ptSearchBody);
        ptInstance->ptSearchBody = nullptr;
    }
}

}  // namespace kt::vrc
