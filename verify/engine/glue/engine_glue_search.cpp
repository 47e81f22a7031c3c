// The search request (2803) and the ZIP-to-DTS request (2804): each body is
// received into the instance's ReturnBlock, decoded, served, and the reply
// the step left in the block is sent back.
#include <cstring>

#include "kt_comms.h"
#include "kt_engine_log.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_thread.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "verify/engine/engine_country_state_hooks.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_seams.h"

namespace kt::engine {
namespace {

// The ZIP and plus-four texts of a ZIP-to-DTS request.
constexpr size_t kSearchZipTextSize = 256;
// Token records (about 55 KB each) a connection keeps between searches:
// room for an address of up to eight components (organisation, flat,
// building, number and street, locality, town, postcode and one more).
constexpr uint32_t kSearchKeptTokens = 8;

// Receives the open request's body into the start of the ReturnBlock; the
// used length stays 0, so the reply is written over the body. *bodyLength
// is the number of body bytes (0 for an empty body).
StatusCode SearchReceiveIntoBlock(CommsConnection *connection, EngineInstance *instance, uint64_t length,
                                  uint64_t *bodyLength) {
    *bodyLength = 0;
    instance->reply.used = 0;
    if (length == KT_COMMS_EMPTY_BODY) return ReceiveMessageBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
    // A refused body is still taken, so that nothing of it is left for the
    // next message on the connection.
    if (length >= KT_COMMS_MAX_BODY) {
        ReceiveMessageBody(connection, nullptr, length);
        return _ErrorSignal(KT_ERR_COMMS_TOO_LARGE, "VOV: Request too large", 1);
    }
    StatusCode status = CheckReturnBlock(instance, length);
    if (status != KT_OK) {
        ReceiveMessageBody(connection, nullptr, length);
        return status;
    }
    if (length == 0) return KT_OK;
    status = ReceiveMessageBody(connection, instance->reply.data, length);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Failed to receive request", 0);
    *bodyLength = length;
    return KT_OK;
}

// With the search-flow trace on, sends the engine log text and empties it.
void SearchSendTrace(EngineInstance *instance) {
    if ((gdwTracing & 0x1u) == 0 || instance->log == nullptr) return;
    SendLogging(instance->log);
    instance->log->sText[0] = '\0';
}

// The search request on the instance, once found.
StatusCode SearchRun(CommsConnection *connection, EngineInstance *instance, uint64_t length) {
    ResetSearchState(&instance->search);
    ResetCountryRuleSearch(instance);
    instance->settings.identifiedCount = 0;
    instance->placeLookupState.borderingConfirmed = 0;
    uint64_t bodyLength = 0;
    StatusCode status = SearchReceiveIntoBlock(connection, instance, length, &bodyLength);
    if (status != KT_OK) return status;
    status = ReadSearchBuffer(instance, instance->reply.data, bodyLength);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Failed to read search request", 0);

    status = ReportProgress(instance, "START", KT_VRG_MSG_START);
    if (status != KT_OK) return status;
    instance->search.startTick = static_cast<int64_t>(KTTickCount());
    status = VireonSearch(instance);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Search failed", 0);

    // A search the client stopped gets no reply; one that ran out of time
    // sends what it found.
    const SearchState &state = instance->search;
    if ((state.terminated == 0 || state.timedOut != 0) && instance->reply.used > 0) {
        status = SendReturnBlock(connection, instance);
        if (status != KT_OK) return status;
    }
    SearchSendTrace(instance);
    return KT_OK;
}

}  // namespace

StatusCode HandleSearch(CommsConnection *connection, uint64_t length) {
    EngineInstance *instance = nullptr;
    StatusCode status = GetEngineInstance(connection, &instance);
    if (status != KT_OK) return status;
    status = SearchRun(connection, instance, length);
    // Its reply is sent: the tokens the request was read into (tens of
    // kilobytes each) are kept for the next request only as far as an
    // address's usual components need them.
    ReleaseInputTokens(instance, kSearchKeptTokens);
    return status;
}

StatusCode HandleZipToDTS(CommsConnection *connection, uint64_t length) {
    EngineInstance *instance = nullptr;
    StatusCode status = GetEngineInstance(connection, &instance);
    if (status != KT_OK) return status;
    // A stop of an earlier search belongs to that search alone.
    instance->search.terminated = 0;
    instance->search.timedOut = 0;
    uint64_t bodyLength = 0;
    status = SearchReceiveIntoBlock(connection, instance, length, &bodyLength);
    if (status != KT_OK) return status;
    char zip[kSearchZipTextSize] = {};
    char plusFour[kSearchZipTextSize] = {};
    status = ReadZipMatchToDTSBuffer(instance, instance->reply.data, bodyLength, zip, sizeof zip, plusFour,
                                     sizeof plusFour);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Failed to read ZIP request", 0);
    status = USAZipCodeLookup(instance, zip, plusFour);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: ZIP lookup failed", 0);
    const SearchState &state = instance->search;
    if (state.terminated != 0 && state.timedOut == 0) return KT_OK;
    status = CommsTransaction(connection, KT_VRG_MSG_ZIP_REPLY, instance->reply.data, instance->reply.used,
                              KT_COMMS_SEND_ONLY);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Failed to send ZIP reply", 0);
    return KT_OK;
}

}  // namespace kt::engine
