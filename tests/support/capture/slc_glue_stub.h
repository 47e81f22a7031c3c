// A stand-in for the single-line search server glue, for tests of the
// engine-3 client: a "KTLOCAL:" server whose handler serves the ids 2200 to
// 2300, records each request (id, version, body) and answers with scripted
// replies (2251 matches, 2252 progress, any other id) before returning a
// scripted status. A reply can be followed by a bounded wait for the
// client's stop message ("X" and a NUL, id 2202); when it comes the request
// ends with the script's stopped status. One client is connected: the
// connection a test hands to OpenEngine. Needs the kernel started. The
// server, the recording and the playing are ScriptedGlueStub's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kt_base.h"
#include "kt_status_mvs.h"
#include "support/hosts/scripted_glue_stub.h"

namespace kt::test {

struct SlcStubReply {
    uint32_t id = 0;
    std::string body;
    uint32_t version = 2;
    bool awaitStop = false;  // worker-thread servers only
};

struct SlcStubScript {
    std::vector<SlcStubReply> replies;
    StatusCode status = KT_OK;
    StatusCode stoppedStatus = KT_ERR_MVS_STOPPED;  // returned when an awaited stop came
};

using SlcStubRequest = ScriptedGlueRequest;

class SlcGlueStub : private ScriptedGlueStub {
public:
    SlcGlueStub();

    // Starts the server (requests served in the client's thread, or in the
    // server's worker threads), registers the handler and connects the
    // client. 0 or the first failing messaging status.
    StatusCode Start(bool serveInline = false) { return ScriptedGlueStub::Start(serveInline); }
    // Closes the client and the server; waits (bounded) for the threads.
    using ScriptedGlueStub::Stop;
    using ScriptedGlueStub::Connection;

    // Queues a script for the next request with that id (used once, in order);
    // without one a request gets no replies and status 0.
    void Script(uint32_t id, const SlcStubScript &script);
    using ScriptedGlueStub::Requests;
    using ScriptedGlueStub::StopsSeen;
};

}  // namespace kt::test
