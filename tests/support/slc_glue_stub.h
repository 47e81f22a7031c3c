// A stand-in for the single-line search server glue, for tests of the
// engine-3 client: a "KTLOCAL:" server whose handler serves the ids 2200 to
// 2300, records each request (id, version, body) and answers with scripted
// replies (2251 matches, 2252 progress, any other id) before returning a
// scripted status. A reply can be followed by a bounded wait for the
// client's stop message ("X" and a NUL, id 2202); when it comes the request
// ends with the script's stopped status. One client is connected: the
// connection a test hands to OpenEngine. Needs the kernel started.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kt_base.h"
#include "kt_comms.h"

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
    StatusCode stoppedStatus = -8752;  // returned when an awaited stop came
};

struct SlcStubRequest {
    uint32_t id = 0;
    uint32_t version = 0;
    std::string body;
};

class SlcGlueStub {
public:
    SlcGlueStub() = default;
    ~SlcGlueStub() { Stop(); }
    SlcGlueStub(const SlcGlueStub &) = delete;
    SlcGlueStub &operator=(const SlcGlueStub &) = delete;

    // Starts the server (requests served in the client's thread, or in the
    // server's worker threads), registers the handler and connects the
    // client. 0 or the first failing messaging status.
    StatusCode Start(bool serveInline = false);
    // Closes the client and the server; waits (bounded) for the threads.
    void Stop();
    CommsConnection *Connection() const { return client_; }

    // Queues a script for the next request with that id (used once, in order);
    // without one a request gets no replies and status 0.
    void Script(uint32_t id, SlcStubScript script);
    std::vector<SlcStubRequest> Requests(uint32_t id) const;
    uint32_t StopsSeen() const;

private:
    static StatusCode Handle(CommsConnection *connection);
    StatusCode Serve(CommsConnection *connection);

    mutable std::mutex mutex_;
    std::map<uint32_t, std::deque<SlcStubScript>> queued_;
    std::vector<SlcStubRequest> requests_;
    uint32_t stops_ = 0;
    bool serveInline_ = false;
    std::string address_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
};

}  // namespace kt::test
