// The drill-down glue's progress check while it searches or steps: at most
// every 2000 ms it sends the progress message 1253 and looks whether the
// client has sent anything meanwhile (its stop).
#include "drilldown/sig_flows.h"
#include "kt_sieve_glue.h"
#include "kt_status_sieve.h"
#include "kt_thread.h"
#include "messaging/comms_calls.h"

namespace kt::sig {
namespace {

constexpr uint64_t kSigProgressIntervalMs = 2000;
constexpr uint8_t kSigProgressBody[1] = {0};

}  // namespace

SigTickSource g_sigTickSource = nullptr;

uint64_t SigNow() { return g_sigTickSource != nullptr ? g_sigTickSource() : KTTickCount(); }

StatusCode CheckAbort(SieveGlueInstance &instance) {
    const uint64_t now = SigNow();
    if (now - instance.progressTime <= kSigProgressIntervalMs) return KT_OK;
    instance.progressTime = now;
    SendToClient(instance.connection, KT_SIG_MSG_PROGRESS, kSigProgressBody, sizeof kSigProgressBody);
    if (kt::comms::TakeStop(instance.connection) == KT_OK) return KT_ERR_SIEVE_STOPPED;
    return KT_OK;
}

}  // namespace kt::sig
