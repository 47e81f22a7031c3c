// Search of the verification engine plugin: tokenise the caller's text,
// send the search request (message 2803) and leave the engine's matches,
// or a placeholder match of a batch search that sent nothing, in the
// instance until EndSearch.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vireon_glue.h"
#include "verify/client/vrc_entry.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/results/vrc_prepare.h"
#include "verify/client/search/vrc_search_buffer.h"
#include "verify/client/vrc_seams.h"

namespace kt::vrc {
namespace {

constexpr size_t kTraceTextSize = 1024;  // at most 1023 characters
constexpr uint8_t kAttrLetterOrDigit = 0x30;

bool HasLetterOrDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (gabyAsciiAttr[gachAsciiCodePage[static_cast<uint8_t>(c)]] & kAttrLetterOrDigit) != 0;
    });
}

void TraceSearchText(VRCInstance &instance, std::string_view text) {
    char line[kTraceTextSize];
    size_t used = 0;
    for (std::string_view piece : {std::string_view("\n\nSearching on: "), text, std::string_view("\n\n")}) {
        const size_t n = std::min(piece.size(), sizeof line - 1 - used);
        std::memcpy(line + used, piece.data(), n);
        used += n;
    }
    line[used] = '\0';
    LogPrintEnc(instance.ptEngineLog, line);
}

// Tokenises the text into the search state and fetches the token arrays.
// *pdwThird receives the tokeniser's third result.
StatusCode Tokenise(VRCInstance &instance, const char *text, uint32_t retain, uint32_t *pdwThird) {
    VrcSearchState &search = instance.tSearch;
    TokTokeniseRequest request{};
    request.tHeader.qwSize = sizeof request;
    request.tHeader.dwVersion = kTokVersion;
    request.tHeader.dwFunction = KT_TOK_TOKENISE;
    request.tHeader.pvInstance = instance.ptTokeniser;
    request.psAddress = text;
    request.dwKeepParts = retain;
    request.dwTrace = (gdwTracing & KT_VRC_TRACE_TOKENISE) != 0 ? 1 : 0;
    request.psAddressBuffer = search.sAddress;
    request.dwAddressSize = sizeof search.sAddress;
    request.psBarcodeBuffer = search.sBarcode;
    request.dwBarcodeSize = sizeof search.sBarcode;
    request.psSpecifierBuffer = search.sSpecifier;
    request.dwSpecifierSize = sizeof search.sSpecifier;
    KTTOKAccess(&request.tHeader);
    if (request.tHeader.iStatus < 0) return static_cast<StatusCode>(request.tHeader.iStatus);
    search.dwLineCountDiffers = request.dwLineCountDiffers;
    search.dwAllRestricted = request.dwAllRestricted;
    search.dwHasRestrictions = request.dwHasRestrictions;
    *pdwThird = request.dwPostcodePartial;

    TokTokenArraysRequest arrays{};
    arrays.tHeader.qwSize = sizeof arrays;
    arrays.tHeader.dwVersion = kTokVersion;
    arrays.tHeader.dwFunction = KT_TOK_TOKEN_ARRAYS;
    arrays.tHeader.pvInstance = instance.ptTokeniser;
    KTTOKAccess(&arrays.tHeader);
    if (arrays.tHeader.iStatus < 0) return static_cast<StatusCode>(arrays.tHeader.iStatus);
    search.dwTokenCount = arrays.dwTokenCount;
    search.ptTokens = arrays.ptTokens;
    search.dwBlankLineCount = arrays.dwBlankLineCount;
    search.ptRuns = arrays.ptRuns;
    search.dwSkippedCount = arrays.dwSkippedCount;
    search.ptSkipped = arrays.ptSkipped;
    search.dwLineCount = arrays.dwLineCount;
    return KT_OK;
}

// Batch engine: the one placeholder match of a search that sent nothing.
StatusCode AddPlaceholder(VRCInstance &instance, uint32_t typeLetter) {
    const StatusCode status = VRCAddMatch(&instance, 1);
    if (status != KT_OK) return status;
    instance.tSearch.ptMatches[0].dwTypeLetter = typeLetter;
    if (typeLetter == kVrcTypeBlank && (gdwTracing & KT_VRC_TRACE_SEARCH) != 0)
        LogPrintEnc(instance.ptEngineLog, "<blank / trivial record>\n");
    return KT_OK;
}

// The placeholder of a search the rules did not send (no street or PO box
// for the engine to look for): the host is shown no address, so each input
// part as typed comes back as unused input, whole, rather than vanishing.
// 0 or -1001.
StatusCode KeepInputAsUnused(VRCInstance &instance) {
    VrcSearchState &search = instance.tSearch;
    if (search.qwMatchCount == 0 || search.ptMatches == nullptr || search.ptTokens == nullptr) return KT_OK;
    VRCMatch &match = search.ptMatches[0];
    const uint32_t count = std::min<uint32_t>(search.dwTokenCount, KT_TOK_MAX_TOKENS);
    for (uint32_t t = 0; t < count; ++t) {
        const Token &token = search.ptTokens[t];
        UnusedComponent unused{};
        KTStrCpyMax(unused.sText, token.sText, sizeof unused.sText);
        KTStrTrim(unused.sText, unused.sText);
        if (!HasLetterOrDigit(std::string_view(unused.sText, strnlen(unused.sText, sizeof unused.sText)))) continue;
        void *grown = _ReAllocFixed(match.ptUnusedComponents, 0,
                                    uint64_t{match.dwUnusedCount + 1} * sizeof(UnusedComponent));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to keep the unsent input", 1);
        match.ptUnusedComponents = static_cast<UnusedComponent *>(grown);
        unused.dwComponent = t;
        unused.dwFlags = kUnusedWhole | kUnusedPosition1 | kUnusedStill;
        match.ptUnusedComponents[match.dwUnusedCount++] = unused;
    }
    return KT_OK;
}

// Interactive engine: drops the matches the validity check rejects, or all
// of them after a time-out or when the maximum was reached. -8711, -8712
// or 0.
StatusCode FilterInteractiveMatches(VRCInstance &instance) {
    VrcSearchState &search = instance.tSearch;
    const bool timedOut =
        search.qwMatchCount == 1 && (search.ptMatches[0].aqwInfo[0] & kVrcInfoSearchTimeout) != 0;
    const bool maximum = search.bMaximumReached != 0;
    DropRejectedMatches(&instance, timedOut || maximum);
    if (search.qwMatchCount == 0) {
        DestroyMatches(&instance);
        search = VrcSearchState{};
        search.bInSearch = 1;
    }
    if (timedOut) return _ErrorSignal(KT_ERR_VRC_TIME_LIMIT, nullptr, 1);
    if (maximum) return _ErrorSignal(KT_ERR_VRC_MAX_MATCHES, nullptr, 1);
    return KT_OK;
}

StatusCode RunSearch(VRCInstance &instance, UFEngineSearchRequest *ptRequest) {
    VerifySettings &settings = instance.tSettings;
    VrcSearchState &search = instance.tSearch;
    const char *text = ptRequest->psText != nullptr ? ptRequest->psText : "";
    settings.iMaxMatches = static_cast<int64_t>(ptRequest->qwMaxMatches);
    // An interactive search's own limit; one beyond 2^32 - 1 ms (49 days,
    // as the single-line engine caps it) is that cap, so that a host's
    // "no limit" of all bits set never reads as a limit already passed.
    if (instance.bInteractive != 0)
        settings.iBatchTimeout = static_cast<int64_t>(std::min<uint64_t>(ptRequest->qwTimeoutMs, UINT32_MAX));
    if ((gdwTracing & (KT_VRC_TRACE_SEARCH | KT_VRC_TRACE_TEXT)) != 0) TraceSearchText(instance, text);

    const bool letterOrDigit = HasLetterOrDigit(text);
    const uint32_t action = settings.dwCleaningAction;
    const uint32_t retain =
        action == KT_VRC_CLEAN_NONE || action == KT_VRC_CLEAN_CORRECT || action == KT_VRC_CLEAN_UPDATE ? 1 : 0;
    uint32_t third = 0;
    StatusCode status = Tokenise(instance, text, retain, &third);
    if (status != KT_OK) return status;

    uint32_t sent = 1;
    bool transacted = false;
    if (letterOrDigit && action != KT_VRC_CLEAN_NONE) {
        // The body is kept with its capacity from search to search.
        SendBuffer *body = nullptr;
        status = GetSearchBody(&instance, &body);
        if (status != KT_OK) return status;
        status = CreateSearchBuffer(&instance, ptRequest, third, *body, &sent);
        if (status != KT_OK) {
            body->Rewind();
            return status;
        }
        if (sent != 0 && body->Position() != 0) {
            search.iCallbackStatus = KT_OK;
            status = TransactWithEngine(&instance, KT_VRG_MSG_SEARCH, body->Data(), body->Position());
            transacted = true;
            if (status < 0) return _ErrorSignal(status, "VRC: Problem at server", 0);
            // The messaging layer does not act on a failing reply callback:
            // its first failure is the search's.
            if (search.iCallbackStatus != KT_OK) return search.iCallbackStatus;
        }
    }
    if (instance.bInteractive == 0) {
        if (!transacted)
            status = AddPlaceholder(instance, sent == 0 ? kVrcTypeNoSearch
                                              : letterOrDigit ? kVrcTypeNotSent
                                                              : kVrcTypeBlank);
        if (status == KT_OK && sent == 0 && letterOrDigit) status = KeepInputAsUnused(instance);
    } else {
        status = FilterInteractiveMatches(instance);
    }
    if (status == KT_OK && ptRequest->ptLayout != nullptr && search.qwMatchCount != 0) {
        instance.ptLayout = ptRequest->ptLayout;
        status = PrepareMatches(&instance);
    }
    return status;
}

}  // namespace

StatusCode Search(VRCInstance *ptInstance, UFEngineSearchRequest *ptRequest) {
    // A search not ended by EndSearch still holds its matches and reply.
    if (ptInstance->tSearch.qwMatchCount != 0 || ptInstance->tSearch.ptMatches != nullptr ||
        ptInstance->qwChunkLength != 0)
        EndSearch(ptInstance);
    ptInstance->tSearch.bInSearch = 1;
    const StatusCode status = RunSearch(*ptInstance, ptRequest);
    ptInstance->tSearch.bInSearch = 0;
    return status;
}

}  // namespace kt::vrc
