// The drill-down client's requests to the glue: the search (1201) and the
// step (1204) sent as one transaction, and the reply handler that reads
// each message of it (progress 1253, the replies 1250 and 1254 into a new
// result entry).
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "capture/sieve/usv_results.h"
#include "drilldown/sig_messages.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_calls.h"
#include "messaging/glue_calls.h"

namespace kt::capture::sieve {
namespace {

constexpr uint32_t kUsvSendStopId = 0;
constexpr char kUsvSendStopBody[] = "X";  // sent with its NUL: 2 bytes
constexpr uint32_t kUsvSendProgressCode = KT_UF_CALLBACK_SERVER_PROGRESS;

// Tells the glue to stop the request it works on.
void UsvSendStop(CommsConnection *connection) {
    CommsRequest request = comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = comms::Slot(connection);
    request.aSlot[3] = kUsvSendStopId;
    request.aSlot[4] = sizeof kUsvSendStopBody;
    request.aSlot[5] = comms::Slot(kUsvSendStopBody);
    request.aSlot[7] = KT_SIG_MSG_VERSION;
    KTComms(&request);
}

StatusCode UsvSendProgress(SieveClientInstance &instance, CommsConnection *connection,
                            const kt::Vector<uint8_t> &body) {
    const uint32_t value = ProgressValue(body.data(), body.size());
    if (instance.pfnCallUserCallback != nullptr &&
        instance.pfnCallUserCallback(instance.pvCallbackContext, kUsvSendProgressCode, "", value) == 0)
        UsvSendStop(connection);
    return KT_OK;
}

// Reads the message the transaction delivered, whole (a body no message
// could carry is refused), and acts on it.
StatusCode UsvSendTakeReply(SieveClientInstance &instance, CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    StatusCode status = comms::ReceiveBody(connection, nullptr, 0, &length, &id);
    if (status != KT_OK) return status;
    kt::Vector<uint8_t> body;
    status = comms::GlueReadBody(connection, length, &body, "Couldn't allocate return buffer");
    if (status != KT_OK) return status;
    switch (id) {
    case KT_SIG_MSG_PROGRESS: return UsvSendProgress(instance, connection, body);
    case KT_SIG_MSG_SEARCH_REPLY: return ReadSearchReply(instance, body.data(), body.size());
    case KT_SIG_MSG_STEP_REPLY: return ReadStepReply(instance, body.data(), body.size());
    default: return KT_OK;
    }
}

void UsvSendOnReply(CommsConnection *connection, void *datum) {
    auto *instance = static_cast<SieveClientInstance *>(datum);
    if (connection == nullptr || instance == nullptr) return;
    // No exception leaves it (one unwinding through the messaging layer
    // would leave the connection busy): any ends the reply as memory does.
    const StatusCode status = kt::NoExceptionStatus([&] { return UsvSendTakeReply(*instance, connection); },
                                                    "Couldn't allocate return buffer");
    // The first failure of the transaction is kept.
    if (instance->eCode == KT_OK) instance->eCode = status;
}

uint16_t UsvSendThreshold(uint64_t threshold) {
    return static_cast<uint16_t>(std::min<uint64_t>(threshold, UINT16_MAX));
}

}  // namespace

StatusCode SendSieveRequest(SieveClientInstance &instance, const char *text, const SieveMatchBlock *block, bool step,
                            uint64_t index, uint64_t mode, bool newSearch) {
    if (step && block != nullptr && (block->dwFlags & KT_UF_ITEM_HIDDEN_STAGE1) != 0) return Abandon(instance);
    // A step needs a block to step from; without one the request is a new
    // search, whose reply is read as stage one.
    if (step && (index == kUsvNoOffset || block == nullptr)) {
        step = false;
        instance.wStage = kUsvStageOne;
    }
    const std::string_view request = text != nullptr ? text : "";
    kt::WireString body;
    StatusCode status = kt::NoMemoryStatus([&]() -> StatusCode {
        if (step) {
            sig::StepBody message;
            message.maxResults = UsvSendThreshold(instance.dwThreshold);
            message.flags = static_cast<uint32_t>(mode);
            message.options = static_cast<uint32_t>(instance.dwStage2Exists);
            message.restart = newSearch ? 1 : 0;
            message.index = static_cast<uint32_t>(index);
            message.parents.reserve(static_cast<size_t>(std::min<uint64_t>(block->dwDataPointers, UINT16_MAX)));
            for (uint64_t n = 0; n < block->dwDataPointers && n < UINT16_MAX; ++n) {
                const uint64_t second = block->pdwDataSecond != nullptr ? block->pdwDataSecond[n] : 0;
                message.parents.emplace_back(static_cast<uint32_t>(block->pdwDataObject[n]),
                                             static_cast<uint32_t>(second));
            }
            message.text = request;
            return sig::EncodeStep(message, &body);
        } else {
            sig::SearchBody message;
            message.maxResults = UsvSendThreshold(instance.dwThreshold);
            message.flags = static_cast<uint32_t>(mode);
            message.options = static_cast<uint32_t>(instance.dwStage2Exists);
            message.restart = newSearch ? 1 : 0;
            message.text = request;
            return sig::EncodeSearch(message, &body);
        }
    }, "Couldn't allocate client search buffer");
    if (status != KT_OK) return status;
    instance.eCode = KT_OK;
    CommsRequest transact = comms::CommsBlock(KT_COMMS_TRANSACT);
    transact.aSlot[0] = comms::Slot(instance.hComms);
    transact.aSlot[1] = reinterpret_cast<uintptr_t>(&UsvSendOnReply);
    transact.aSlot[2] = comms::Slot(&instance);
    transact.aSlot[3] = step ? KT_SIG_MSG_STEP : KT_SIG_MSG_SEARCH;
    transact.aSlot[4] = body.size();
    transact.aSlot[5] = comms::Slot(body.data());
    transact.aSlot[7] = KT_SIG_MSG_VERSION;
    status = KTComms(&transact);
    return status != KT_OK ? status : instance.eCode;
}

}  // namespace kt::capture::sieve
