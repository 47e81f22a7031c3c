// The initialise request (2802): makes or reuses the connection's engine
// instance, decodes the settings into it and opens its data sources; and
// the lookup of the instance by the other requests.
//
// A connection is served only when its housekeeping instance has a current
// data set; otherwise nothing is allocated or attached (-8503). A failing
// request leaves the instance attached but released and marked
// uninitialised, so that no search runs on half-built settings.
#include <cstdio>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kt_tokeniser.h"
#include "kt_verify_client.h"
#include "kt_vireon_glue.h"
#include "messaging/glue_calls.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/engine_sources.h"

namespace kt::engine {
namespace {

constexpr uint64_t kInitReturnBlockSize = 2048;
constexpr uint32_t kInitTraceFlow = 0x1;

EngineInstance *InitAttached(CommsConnection *connection, StatusCode *status) {
    void *found = nullptr;
    *status = kt::comms::GlueAttachedValue(connection, &DestroyEngineInstance, nullptr, &found);
    return static_cast<EngineInstance *>(found);
}

// The attached instance, released for reuse, or a new zeroed one attached.
StatusCode InitTakeInstance(CommsConnection *connection, EngineInstance **out) {
    StatusCode status = KT_OK;
    EngineInstance *instance = InitAttached(connection, &status);
    if (status != KT_OK) return _ErrorSignal(status, nullptr, 0);
    if (instance != nullptr) {
        ReleaseEngineInstance(instance);
    } else {
        instance = static_cast<EngineInstance *>(_AllocFixed(1, sizeof(EngineInstance)));
        if (instance == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate new instance", 1);
        status = kt::comms::GlueAttachedValue(connection, &DestroyEngineInstance, instance, nullptr);
        if (status != KT_OK) {
            // Not attached: nothing else would free it.
            KTFreeFixed(instance);
            return _ErrorSignal(status, nullptr, 0);
        }
    }
    instance->connection = connection;
    instance->recordBlocks.bActive = true;
    *out = instance;
    return KT_OK;
}

// The engine log and the ReturnBlock of a new instance. The token arrays
// start empty: a token record is tens of kilobytes, and the search request
// grows them to the components it carries (ReadSearchBuffer), so that an
// idle connection does not hold three dozen of them.
StatusCode InitAllocate(EngineInstance *instance) {
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(1, sizeof(RemoteLogBuffer)));
    if (instance->log == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Unable to allocate server side encrypted logging instance", 1);
    }
    instance->log->ptConnection = instance->connection;
    instance->log->dwMessageId = KT_VRG_MSG_LOG;
    instance->reply.data = static_cast<uint8_t *>(_AllocFixed(0, kInitReturnBlockSize));
    if (instance->reply.data == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Return data block", 1);
    instance->reply.capacity = kInitReturnBlockSize;
    instance->reply.used = 0;
    return KT_OK;
}

// Whether the request's country may be served on the connection's data
// set: the same country, or a variant data set and the country whose
// knowledge it uses (either way round). A data id the country table does
// not know is not judged here.
bool InitCountryFits(uint32_t requested, const char *dataId) {
    const uint32_t data = TOKIsoVal(dataId).dwEngineCountry;
    if (data == KT_ENGINE_COUNTRY_NONE || data == requested) return true;
    for (const DataSetMap &map : gatDataSetMaps) {
        if ((map.dwVariant == data && map.dwBase == requested) || (map.dwVariant == requested && map.dwBase == data)) {
            return true;
        }
    }
    return false;
}

// A request written for another country than the connection's data set
// (its rules, word lists and scripts are that country's) is refused.
StatusCode InitCheckCountry(const EngineInstance *instance) {
    if (InitCountryFits(instance->settings.country, instance->dataId)) return KT_OK;
    char detail[96];
    std::snprintf(detail, sizeof detail, "VOV: Initialise request for %s on a %s data set",
                  instance->settings.countryCode, instance->dataId);
    return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, detail, 1);
}

// A refused request also ends what an earlier one set up: searches answer
// -8704 until an initialise request succeeds.
void InitReleaseAttached(CommsConnection *connection) {
    StatusCode status = KT_OK;
    EngineInstance *instance = InitAttached(connection, &status);
    if (instance != nullptr) ReleaseEngineInstance(instance);
}

StatusCode InitRun(CommsConnection *connection, uint64_t length) {
    StatusCode status = CheckDataSetSelected(connection);
    if (status != KT_OK) {
        ReceiveMessageBody(connection, nullptr, length);
        InitReleaseAttached(connection);
        return status;
    }
    // The body is taken whole first, so that none of it is left behind
    // whatever fails later.
    kt::Vector<uint8_t> body;
    status = kt::comms::GlueReadBody(connection, length, &body, "VOV: Failed to allocate receive buffer");
    if (status != KT_OK) {
        InitReleaseAttached(connection);
        return _ErrorSignal(status, nullptr, 0);
    }

    EngineInstance *instance = nullptr;
    status = InitTakeInstance(connection, &instance);
    if (status != KT_OK) return status;
    status = InitAllocate(instance);
    if (status == KT_OK) status = ReadInitialiseBuffer(instance, body.data(), body.size());
    if (status == KT_OK) status = OpenDataSources(instance);
    if (status == KT_OK) status = InitCheckCountry(instance);
    if (status == KT_OK) status = InitialiseScoringSettings(instance);
    if (status != KT_OK) {
        // Nothing half-built stays for a search to use.
        ReleaseEngineInstance(instance);
        return status;
    }
    instance->initialised = 1;
    if ((gdwTracing & kInitTraceFlow) != 0) {
        SendLogging(instance->log);
        instance->log->sText[0] = '\0';
    }
    return KT_OK;
}

}  // namespace

StatusCode HandleInitialise(CommsConnection *connection, uint64_t length) {
    return InitRun(connection, length);
}

StatusCode GetEngineInstance(CommsConnection *connection, EngineInstance **instance) {
    StatusCode status = KT_OK;
    EngineInstance *found = InitAttached(connection, &status);
    *instance = nullptr;
    if (status != KT_OK || found == nullptr || found->initialised == 0) {
        return _ErrorSignal(KT_ERR_VOV_NO_INSTANCE, "VOV: Instance not created", 1);
    }
    *instance = found;
    return KT_OK;
}

}  // namespace kt::engine
