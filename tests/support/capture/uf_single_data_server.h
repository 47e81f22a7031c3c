// A scripted framework server for tests of the capture session: a server of
// its own on an in-process address, with one handler for the framework's
// messages (ids 0 and 2000-2054) that records each request and answers it
// through a script. A session is attached by taking its connection over
// (the session's own connection is kept and given back on detach).
//
// The single-data table: AttachSingleDataForTests(session) and
// RegisterSingleDataForTests(session, reference,
// address) attaches the session to the process's scripted server (started
// on first use) and makes 2002 kind 0 for the reference answer a one-object
// reply carrying a copy of the address; a reference never registered is
// answered KT_ERR_LL2_NO_OBJECT with no reply, as the glue answers a
// position that holds nothing. ClearSingleDataForTests() empties the table,
// gives the session its connection back and stops the server; call it
// before the session closes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/uf_instance.h"
#include "capture/uf_messages.h"
#include "kt_comms.h"
#include "kt_status_store.h"
#include "support/hosts/comms_calls.h"
#include "support/thread_wait.h"
#include "support/writers/uf_reply_builder.h"

namespace kt::test {

class UfScriptedServer {
public:
    // Answers one request (replies sent with SendReply); the answer is the
    // request's final status.
    using Script = std::function<StatusCode(CommsConnection *connection, const ReceivedMessage &request)>;

    // serveInline: requests are served in the client's thread; otherwise by
    // the server's worker threads (a script may then wait for a message the
    // client sends inside the transaction, see UfAwaitClientMessage).
    explicit UfScriptedServer(Script script, bool serveInline = true)
        : script_(std::move(script)), serveInline_(serveInline), threadsBefore_(ThreadCount()) {
        static int serial = 0;
        address_ = "KTLOCAL:ufscripted" + std::to_string(++serial);
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = AsSlot(&server_);
        start.aSlot[1] = AsSlot(address_.c_str());
        start.aSlot[2] = PackU32(4, 8);
        start.aSlot[3] = PackU32(8, serveInline ? 1 : 0);
        status_ = KTComms(&start);
        Active() = this;
        if (status_ == KT_OK) status_ = RegisterHandler(server_, &UfScriptedServer::Handle, 0, 0);
        if (status_ == KT_OK) {
            status_ = RegisterHandler(server_, &UfScriptedServer::Handle, capture::kUfMsgOpenData,
                                      capture::kUfMsgRefineReply);
        }
        if (status_ == KT_OK) {
            CommsRequest connect = CommsBlock(KT_COMMS_CONNECT, 4);
            connect.aSlot[0] = AsSlot(&client_);
            connect.aSlot[1] = AsSlot(address_.c_str());
            status_ = KTComms(&connect);
        }
    }
    ~UfScriptedServer() {
        Detach();
        if (client_ != nullptr) CloseRaw(client_);
        if (server_ != nullptr) CloseRaw(server_);
        if (!serveInline_) WaitUntilEquals(&ThreadCount, threadsBefore_);
        if (Active() == this) Active() = nullptr;
    }
    UfScriptedServer(const UfScriptedServer &) = delete;
    UfScriptedServer &operator=(const UfScriptedServer &) = delete;

    StatusCode Status() const { return status_; }
    CommsConnection *Client() const { return client_; }

    // The session talks to this server until Detach.
    void Attach(UFInstance *session) {
        if (session_ == session) return;
        Detach();
        session_ = session;
        saved_ = session->hComms;
        session->hComms = client_;
    }
    void Detach() {
        if (session_ != nullptr) session_->hComms = saved_;
        session_ = nullptr;
        saved_ = nullptr;
    }

    // The requests received, in order.
    const std::vector<ReceivedMessage> &Requests() const { return requests_; }

private:
    static UfScriptedServer *&Active() {
        static UfScriptedServer *active = nullptr;
        return active;
    }

    static StatusCode Handle(CommsConnection *connection) {
        UfScriptedServer *self = Active();
        // Service messages of the layer (registration, values) are not the
        // framework's.
        if (IsServerHandle(connection)) return KT_ERR_COMMS_NOT_SERVED;
        const ReceivedMessage request = ReceiveMessage(connection);
        if (self == nullptr || request.iStatus != KT_OK) return request.iStatus;
        self->requests_.push_back(request);
        return self->script_ ? self->script_(connection, request) : KT_OK;
    }

    Script script_;
    bool serveInline_ = true;
    uint32_t threadsBefore_ = 0;
    std::string address_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
    StatusCode status_ = KT_OK;
    UFInstance *session_ = nullptr;
    CommsConnection *saved_ = nullptr;
    std::vector<ReceivedMessage> requests_;
};

// Inside a script served by a worker thread: waits (bounded, about ten
// seconds) for the next message the client sends within the transaction
// and reads it whole.
inline ReceivedMessage UfAwaitClientMessage(CommsConnection *connection) {
    ReceivedMessage message{};
    for (int i = 0; i < 2000; ++i) {
        message = PeekMessage(connection);
        if (message.iStatus != KT_ERR_COMMS_NO_MESSAGE) break;
        _ThreadSleep(5);
    }
    return message.iStatus == KT_OK ? ReceiveMessage(connection) : message;
}

inline StatusCode SendUfReply(CommsConnection *connection, uint32_t id, const std::vector<uint8_t> &body) {
    return SendReply(connection, id, std::string_view(reinterpret_cast<const char *>(body.data()), body.size()),
                     capture::kUfMessageVersion);
}

namespace uf_single_data_detail {

struct State {
    std::map<uint64_t, std::vector<uint8_t>> replies;  // one-object reply bodies by reference
    std::unique_ptr<UfScriptedServer> server;
};

inline State &Get() {
    static State state;
    return state;
}

inline StatusCode Answer(CommsConnection *connection, const ReceivedMessage &request) {
    if (request.dwId != capture::kUfMsgGetData) return KT_OK;
    capture::UfGetDataBody body;
    const auto *bytes = reinterpret_cast<const uint8_t *>(request.sBody.data());
    StatusCode status = capture::DecodeUfGetData(capture::kUfMsgGetData, bytes, request.sBody.size(), &body);
    if (status != KT_OK) return status;
    if (body.kind != capture::kUfKindSingle || body.references.size() != 1) return KT_ERR_COMMS_BAD_VALUE;
    const auto found = Get().replies.find(body.references[0]);
    if (found == Get().replies.end()) return KT_ERR_LL2_NO_OBJECT;
    return SendUfReply(connection, capture::kUfMsgDataReply, found->second);
}

}  // namespace uf_single_data_detail

// The session's framework messages go to the single-data server from now on
// (nothing registered yet: every reference answers KT_ERR_LL2_NO_OBJECT).
inline StatusCode AttachSingleDataForTests(UFInstance *session) {
    auto &state = uf_single_data_detail::Get();
    if (!state.server) state.server = std::make_unique<UfScriptedServer>(&uf_single_data_detail::Answer);
    if (state.server->Status() != KT_OK) return state.server->Status();
    state.server->Attach(session);
    return KT_OK;
}

// The address (copied now) that the session's 2002 kind 0 for the reference
// gives, replacing an earlier one; attaches the session.
inline StatusCode RegisterSingleDataForTests(UFInstance *session, uint64_t reference, const LLD *data) {
    auto &state = uf_single_data_detail::Get();
    const StatusCode status = AttachSingleDataForTests(session);
    if (status != KT_OK) return status;
    std::vector<uint8_t> reply = UfSingleReplyBytes(data);
    if (reply.empty()) return KT_ERR_COMMS_BAD_VALUE;
    state.replies[reference & capture::kUfReferenceMask] = std::move(reply);
    return KT_OK;
}

// The 2002 requests the single-data server has received.
inline size_t SingleDataRequestsForTests() {
    auto &state = uf_single_data_detail::Get();
    return state.server ? state.server->Requests().size() : 0;
}

inline void ClearSingleDataForTests() {
    auto &state = uf_single_data_detail::Get();
    state.replies.clear();
    state.server.reset();
}

}  // namespace kt::test
