// A scripted stand-in for an engine's server glue, the part that the test
// stubs of the engine clients share (VrcEngineStub, SlcGlueStub): an
// in-process "KTLOCAL:" server whose handler serves one range of message
// ids, records each request (id, version, body) and answers with scripted
// replies before returning a scripted status. A reply can be followed by a
// bounded wait for the client's stop message; when it comes the request
// ends with the script's stopped status. One client is connected; it is the
// connection a test hands to OpenEngine. Needs the kernel started; no test
// framework is used, so benchmarks can use it as well.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kt_base.h"
#include "kt_comms.h"

namespace kt::test {

// One reply the stub sends.
struct ScriptedGlueReply {
    uint32_t id = 0;
    std::string body;
    uint32_t version = 0;     // the reply message's version
    uint32_t delayMs = 0;     // pause before sending
    bool awaitStop = false;   // after sending, wait (bounded) for the client's stop message;
                              // when it comes the request ends there (worker-thread servers only)
};

// The answer to one request: the replies in order, then the handler's status.
struct ScriptedGlueScript {
    std::vector<ScriptedGlueReply> replies;
    StatusCode status = KT_OK;
    StatusCode stoppedStatus = KT_OK;  // returned instead when an awaited stop came
};

// A request the stub received.
struct ScriptedGlueRequest {
    uint32_t id = 0;
    uint32_t version = 0;
    std::string body;
};

// What makes one glue's stand-in: the ids its handler serves, the start of
// its server address and how the client's stop message is told.
struct ScriptedGlueConfig {
    uint32_t firstId = 0;               // the handler serves firstId to lastId
    uint32_t lastId = 0;
    std::string addressPrefix;          // "KTLOCAL:..."; each Start appends a new serial number
    std::string stopBody;               // the stop message's exact body, not empty (with its NUL, if any)
    std::optional<uint32_t> stopId;     // the stop message's id, when the handler is told it;
                                        // without one the body alone tells the stop
};

class ScriptedGlueStub {
public:
    explicit ScriptedGlueStub(ScriptedGlueConfig config) : config_(std::move(config)) {}
    ~ScriptedGlueStub() { Stop(); }
    ScriptedGlueStub(const ScriptedGlueStub &) = delete;
    ScriptedGlueStub &operator=(const ScriptedGlueStub &) = delete;

    // Starts the server (a new address; requests served in the client's
    // thread, or in the server's worker threads), registers the handler for
    // the configured ids and connects the client. 0 or the first failing
    // messaging status (everything opened is closed again).
    StatusCode Start(bool serveInline);
    // Closes the client and the server and waits (bounded) for the server's
    // threads to end. Called by the destructor; must run before the kernel
    // stops.
    void Stop();

    // The client connection, for the OpenEngine request.
    CommsConnection *Connection() const { return client_; }

    // Queues a script for the next request with that id (used once, in order).
    void Script(uint32_t id, ScriptedGlueScript script);
    // The script used for requests with that id when none is queued
    // (without one: no replies, status 0).
    void SetDefault(uint32_t id, ScriptedGlueScript script);

    // Every request received so far, oldest first; of one id.
    std::vector<ScriptedGlueRequest> Requests() const;
    std::vector<ScriptedGlueRequest> Requests(uint32_t id) const;
    // The number of stop messages seen while awaiting one.
    uint32_t StopsSeen() const;
    // Forgets the requests and the stops seen.
    void ClearRequests();

private:
    static StatusCode Handle(CommsConnection *connection);
    StatusCode Serve(CommsConnection *connection);
    // The queued script for the id, else its default; mutex_ held.
    ScriptedGlueScript TakeScriptLocked(uint32_t id);
    bool AwaitStop(CommsConnection *connection) const;

    const ScriptedGlueConfig config_;
    mutable std::mutex mutex_;
    std::map<uint32_t, std::deque<ScriptedGlueScript>> queued_;
    std::map<uint32_t, ScriptedGlueScript> defaults_;
    std::vector<ScriptedGlueRequest> requests_;
    uint32_t stops_ = 0;
    bool serveInline_ = true;
    std::string address_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
};

}  // namespace kt::test
