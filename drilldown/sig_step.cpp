// The drill-down glue's step (1204): steps into a result of the
// connection's last search and answers 1254, written by the step
// post-processing (the entries of the reader's step, or the PO boxes found
// in the data store). A reply that would pass the messaging layer's body
// limit, or one stopped by the client, goes out as its 18-byte head with
// every field 0 but the options.
#include <algorithm>
#include <new>

#include "drilldown/sig_flows.h"
#include "drilldown/sig_messages.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_sieve_glue.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_sieve.h"

namespace kt::sig {
namespace {

constexpr uint32_t kSigStepRequestVersion = 1;
constexpr StatusCode kSigStepHeadOnly = -1;  // HandlePOBoxSearch: head only, a success

uint32_t SigStepU32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

// The 1254 head: entries, total, step flags, options, consumed characters.
StatusCode SigStepWriteHead(SigReply &reply, uint64_t count, uint64_t total, uint64_t flags, uint64_t options,
                            uint32_t consumed) {
    reply.used = 0;
    StatusCode status = PutU32(reply, SigStepU32(count));
    if (status == KT_OK) status = PutU32(reply, SigStepU32(total));
    if (status == KT_OK) status = PutU32(reply, static_cast<uint32_t>(flags & 0xffffffffu));
    if (status == KT_OK) status = PutU32(reply, static_cast<uint32_t>(options & 0xffffffffu));
    if (status == KT_OK) status = PutU16(reply, static_cast<uint16_t>(std::min<uint32_t>(consumed, UINT16_MAX)));
    return status;
}

// The step index of the message as the reader takes it: 0xFFFFFFFE asks for
// the first result without bitmaps; every other value is an index.
int64_t SigStepIndex(uint32_t index) {
    return index == KT_SIG_STEP_FIRST_INDEX ? int64_t{KT_SVI_PREVIOUS_BITMAPS} : int64_t{index};
}

// Runs the step and its post-processing into the reply; the status ends
// the flow.
StatusCode SigStepRun(SieveGlueInstance &instance, const StepBody &body, SviStepRequest &step, SigReply &reply) {
    SigParents parents;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        parents.positions.reserve(body.parents.size());
        parents.words.reserve(body.parents.size());
    }, "Failed to allocate parents");
    if (allocated != KT_OK) return allocated;
    for (const auto &[position, word] : body.parents) {
        parents.positions.push_back(position);
        parents.words.push_back(word);
    }

    StatusCode status = CheckAbort(instance);
    if (status != KT_OK) return status;
    status = KTSVIAccess(&step);
    const StatusCode abort = CheckAbort(instance);
    if (abort != KT_OK) return abort;
    const char *text = step.pszText != nullptr ? step.pszText : "";
    const bool poBoxInStore = (step.qwStepFlags & KT_SVI_KIND_MASK) == KT_SVI_KIND_POBOX &&
                              (instance.capabilities & KT_SVI_CAP_POBOXES_IN_STORE) != 0;
    if (poBoxInStore) {
        if (status != KT_OK) return status;
        status = HandlePOBoxSearch(instance, step, reply, text, parents);
        return status == kSigStepHeadOnly ? KT_OK : status;
    }
    if (status != KT_OK && status != KT_ERR_SIEVE_NO_BITMAP) return status;
    return HandleBitmapSearch(instance, reply, step, parents, text);
}

}  // namespace

StatusCode StepMessage(CommsConnection *connection, const uint8_t *bytes, size_t size) {
    SieveGlueInstance *instance = FindInstance(connection);
    if (instance == nullptr) return KT_ERR_SIEVE_NO_GLUE_INSTANCE;
    if (instance->reader == nullptr || instance->store == nullptr) return KT_ERR_SIEVE_NO_DATABASE;

    StepBody body;
    StatusCode status = DecodeStep(bytes, size, &body);
    if (status != KT_OK) return status;
    if (body.parents.size() > kSigMaxParents) {
        return _ErrorSignal(KT_ERR_COMMS_BAD_VALUE, "SIG : more than 32 parent pairs", 1);
    }
    instance->progressTime = SigNow();

    SviStepRequest step{};
    step.qwSize = sizeof step;
    step.dwVersion = kSigStepRequestVersion;
    step.dwFunction = KT_SVI_STEP;
    step.ptReader = instance->reader;
    step.dwRestart = body.restart;
    step.iIndex = SigStepIndex(body.index);
    step.pszText = body.text.c_str();
    step.dwMaxResults = body.maxResults;
    step.qwStepFlags = body.flags;
    step.qwOptions = body.options;

    SigReply reply;
    status = CheckCommsBuffer(reply, kStepReplyHeadSize);
    if (status != KT_OK) return status;

    status = SigStepRun(*instance, body, step, reply);
    if (status != KT_OK && status != KT_ERR_SIEVE_STOPPED) return status;
    if (reply.used > kSigReplyLimit || status == KT_ERR_SIEVE_STOPPED) {
        const StatusCode written = SigStepWriteHead(reply, 0, 0, 0, step.qwOptions, 0);
        if (written != KT_OK) return written;
    } else if (reply.used < kStepReplyHeadSize) {
        // Nothing written by the post-processing: the head of the step alone.
        const StatusCode written =
            SigStepWriteHead(reply, 0, step.qwTotal, step.qwStepFlags, step.qwOptions, step.dwConsumed);
        if (written != KT_OK) return written;
    }
    const StatusCode sent = SendToClient(connection, KT_SIG_MSG_STEP_REPLY, reply.bytes, reply.used);
    return sent != KT_OK ? sent : status;
}

}  // namespace kt::sig
