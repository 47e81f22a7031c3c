// The stop poll of a running single-line search: counts the time limit and
// the progress messages down, sends the empty stop poll 2202 and looks
// whether the client has sent anything (its stop). Runs at most once per
// poll interval, on the thread that serves the search.
#include "dictionary/glue/slg_messages_glue.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"
#include "kt_status_mvs.h"
#include "kt_thread.h"
#include "messaging/comms_calls.h"

namespace kt::slg {

int CheckAbortCallback(void *context) {
    auto *instance = static_cast<MorvaneGlueInstance *>(context);
    if (instance == nullptr) return KT_OK;
    if (instance->timeLimitCountdown != 0 && --instance->timeLimitCountdown == 0) return KT_ERR_MVS_TIME_LIMIT;
    if (instance->progressCountdown != 0 && --instance->progressCountdown == 0) {
        if (SendToClient(instance->connection, KT_SL_MSG_PROGRESS, nullptr, 0) != KT_OK) return KT_ERR_MVS_STOPPED;
        instance->progressCountdown = instance->progressInterval;
    }
    SendToClient(instance->connection, KT_SL_MSG_STOP, nullptr, 0);
    if (kt::comms::TakeStop(instance->connection, KT_SL_MSG_STOP) == KT_OK) return KT_ERR_MVS_STOPPED;
    instance->nextPoll += g_slgPollIntervalMs;
    return KT_OK;
}

StatusCode PollIfDue(MorvaneGlueInstance &instance) {
    if (KTTickCount() < instance.nextPoll) return KT_OK;
    return CheckAbortCallback(&instance);
}

}  // namespace kt::slg
