// The single-line search glue stand-in: the scripted glue stub set up with
// the glue's ids and stop message.
#include "support/capture/slc_glue_stub.h"

#include <utility>

namespace kt::test {
namespace {

constexpr uint32_t kSlcStubFirst = 2200;
constexpr uint32_t kSlcStubLast = 2300;
constexpr char kSlcStubStopBody[] = "X";  // with its NUL: 2 bytes

ScriptedGlueConfig SlcStubConfig() {
    ScriptedGlueConfig config;
    config.firstId = kSlcStubFirst;
    config.lastId = kSlcStubLast;
    config.addressPrefix = "KTLOCAL:slcstub";
    config.stopBody.assign(kSlcStubStopBody, sizeof kSlcStubStopBody);
    // A message that arrives inside a running request does not carry its id
    // to the handler: the body tells the stop (no stopId).
    return config;
}

}  // namespace

SlcGlueStub::SlcGlueStub() : ScriptedGlueStub(SlcStubConfig()) {}

void SlcGlueStub::Script(uint32_t id, const SlcStubScript &script) {
    ScriptedGlueScript scripted{{}, script.status, script.stoppedStatus};
    scripted.replies.reserve(script.replies.size());
    for (const SlcStubReply &reply : script.replies) {
        scripted.replies.push_back({reply.id, reply.body, reply.version, 0, reply.awaitStop});
    }
    ScriptedGlueStub::Script(id, std::move(scripted));
}

}  // namespace kt::test
