// Test support for the messaging layer: the KTComms calls of comms_calls.h,
// handles queried, handlers and reply callbacks written as std::functions,
// bounded waits for tests with threads, and a fixture that starts the
// kernel, keeps track of the servers and clients a test opens and closes
// what is left (waiting for the server threads to end) before the kernel
// stops.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kt_comms.h"
#include "kt_status_comms.h"
#include "support/hosts/comms_calls.h"
#include "support/kernel_fixture.h"
#include "support/thread_wait.h"

namespace kt::test {

// ---- Handles ------------------------------------------------------------------

struct HandleState {
    StatusCode iStatus;
    uint64_t qwFlags;
    int64_t iLastStatus;
};

// Code 2.
inline HandleState QueryHandle(CommsConnection *handle) {
    CommsRequest request = CommsBlock(KT_COMMS_QUERY);
    request.aSlot[2] = AsSlot(handle);
    const StatusCode status = KTComms(&request);
    return HandleState{status, request.aSlot[0], static_cast<int64_t>(request.aSlot[1])};
}

// Code 12: the handle's prefixed address (cut to size) and connection id.
inline std::string DescribeHandle(CommsConnection *handle, size_t size = 64, uint64_t *connectionId = nullptr) {
    std::string buffer(size, '\xff');
    CommsRequest request = CommsBlock(KT_COMMS_DESCRIBE_HANDLE);
    request.aSlot[0] = AsSlot(handle);
    request.aSlot[1] = AsSlot(buffer.data());
    request.aSlot[2] = size;
    EXPECT_EQ(KTComms(&request), KT_OK);
    if (connectionId != nullptr) *connectionId = request.aSlot[3];
    return std::string(buffer.c_str());
}

// Code 6: sets (value) or reads (nullptr) an attached value; gives the status
// and, in *result, the value the slot holds afterwards.
inline StatusCode AttachValue(CommsConnection *handle, CommsDestroyFn key, void *value, void **result = nullptr) {
    CommsRequest request = CommsBlock(KT_COMMS_ATTACHED_VALUE, 1);
    request.aSlot[0] = AsSlot(handle);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(key);
    request.aSlot[2] = AsSlot(value);
    const StatusCode status = KTComms(&request);
    if (result != nullptr) *result = reinterpret_cast<void *>(static_cast<uintptr_t>(request.aSlot[2]));
    return status;
}

inline void *AttachedValue(CommsConnection *handle, CommsDestroyFn key) {
    void *value = nullptr;
    EXPECT_EQ(AttachValue(handle, key, nullptr, &value), KT_OK);
    return value;
}

// ---- Handlers and reply callbacks as std::functions ---------------------------------

// A request reaching a handler: the connection and the request's opened
// header (the body is still to be read).
using RequestFn = std::function<StatusCode(CommsConnection *connection, const ReceivedMessage &request)>;
// A service message on the server handle (message 1 at registration, ...).
using ServiceFn = std::function<StatusCode(CommsConnection *server, const ReceivedMessage &message)>;
// One reply of a transaction (nullptr: a tick before a wait step).
using ReplyFn = std::function<void(CommsConnection *client)>;

// A fixed set of handler functions, each calling the std::function stored in
// its slot. Service messages go to the slot's service function, and are
// answered KT_ERR_COMMS_NOT_SERVED without one; requests on connections go
// to its request function.
class HandlerTable {
public:
    static constexpr size_t kSlots = 8;

    static CommsHandler Add(RequestFn request, ServiceFn service = nullptr) {
        auto &entries = Entries();
        for (size_t i = 0; i < kSlots; ++i) {
            if (!entries[i].fnRequest) {
                entries[i] = Entry{std::move(request), std::move(service)};
                return Trampolines()[i];
            }
        }
        ADD_FAILURE() << "no free handler slot";
        return nullptr;
    }

    static void Clear() { Entries() = {}; }

private:
    struct Entry {
        RequestFn fnRequest;
        ServiceFn fnService;
    };

    static std::array<Entry, kSlots> &Entries() {
        static std::array<Entry, kSlots> entries;
        return entries;
    }

    template <size_t N>
    static StatusCode Trampoline(CommsConnection *connection) {
        const Entry &entry = Entries()[N];
        const ReceivedMessage message = PeekMessage(connection);
        if (IsServerHandle(connection)) {
            return entry.fnService ? entry.fnService(connection, message) : KT_ERR_COMMS_NOT_SERVED;
        }
        return entry.fnRequest(connection, message);
    }

    template <size_t... I>
    static constexpr std::array<CommsHandler, kSlots> MakeTrampolines(std::index_sequence<I...>) {
        return {&Trampoline<I>...};
    }

    static const std::array<CommsHandler, kSlots> &Trampolines() {
        static constexpr std::array<CommsHandler, kSlots> trampolines =
            MakeTrampolines(std::make_index_sequence<kSlots>{});
        return trampolines;
    }
};

inline void ReplyTrampoline(CommsConnection *client, void *datum) { (*static_cast<ReplyFn *>(datum))(client); }

// ---- Waiting for other threads, bounded ---------------------------------------------

inline constexpr std::chrono::seconds kWaitLimit{20};

// Opens once; Wait gives false when it is not opened within the limit. A
// gate (like a Counter) must outlive every thread that waits on it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A counter that others can wait on until it reaches a value.
class Counter {
public:
    void Add(int n = 1) {
        std::lock_guard<std::mutex> guard(mutex_);
        value_ += n;
        changed_.notify_all();
    }
    int Value() {
        std::lock_guard<std::mutex> guard(mutex_);
        return value_;
    }
    bool WaitFor(int value) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [&] { return value_ >= value; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int value_ = 0;
};

// ---- Servers and clients -----------------------------------------------------------

// A client transaction (code 5) whose replies go to onReply.
inline StatusCode Transact(CommsConnection *client, uint32_t id, std::string_view body,
                           ReplyFn onReply = nullptr, uint32_t flags = 0, uint32_t version = 0) {
    if (!onReply) onReply = [](CommsConnection *) {};
    return SendMessage(client, id, body.data(), body.size(), flags, &ReplyTrampoline, &onReply, version);
}

// ---- The fixture ---------------------------------------------------------------------

struct ServerOptions {
    uint32_t dwMaxWorkers = 50;
    uint32_t dwMaxClients = 30000;
    uint32_t dwClientCeiling = 30000;
    bool bServeInline = true;
    uint64_t qwIdleTimeoutMs = 0;
    uint32_t dwVersion = 4;
};

class CommsTest : public KernelTest {
protected:
    void TearDown() override {
        std::vector<CommsConnection *> left;
        {
            std::lock_guard<std::mutex> guard(handlesMutex_);
            left.swap(handles_);
        }
        // Clients first (newest first), then the servers.
        std::reverse(left.begin(), left.end());
        std::stable_partition(left.begin(), left.end(), [](CommsConnection *h) { return !IsServerHandle(h); });
        for (CommsConnection *handle : left) EXPECT_EQ(CloseRaw(handle), KT_OK);
        EXPECT_TRUE(WaitUntilEquals(&ThreadCount, 0)) << "server threads still running";
        HandlerTable::Clear();
        KernelTest::TearDown();
    }

    // Code 0; the server is closed at the end of the test unless closed before.
    StatusCode StartServer(const char *address, CommsConnection **server, const ServerOptions &options = {}) {
        CommsRequest request = CommsBlock(KT_COMMS_START_SERVER, options.dwVersion);
        *server = nullptr;
        request.aSlot[0] = AsSlot(server);
        request.aSlot[1] = AsSlot(address);
        request.aSlot[2] = PackU32(options.dwMaxWorkers, options.dwMaxClients);
        request.aSlot[3] = PackU32(options.dwClientCeiling, options.bServeInline ? 1 : 0);
        request.aSlot[4] = options.qwIdleTimeoutMs;
        const StatusCode status = KTComms(&request);
        EXPECT_EQ(request.iStatus, status);
        if (*server != nullptr) Track(*server);
        return status;
    }

    // Code 1; the client is closed at the end of the test unless closed before.
    StatusCode Connect(const char *address, CommsConnection **client, uint64_t replyTimeoutMs = 0,
                       uint64_t connectTimeoutMs = 0) {
        CommsRequest request = CommsBlock(KT_COMMS_CONNECT, 4);
        *client = nullptr;
        request.aSlot[0] = AsSlot(client);
        request.aSlot[1] = AsSlot(address);
        request.aSlot[3] = replyTimeoutMs;
        request.aSlot[4] = connectTimeoutMs;
        const StatusCode status = KTComms(&request);
        if (*client != nullptr) Track(*client);
        return status;
    }

    // Code 7 with a handler of the table.
    StatusCode Register(CommsConnection *server, uint64_t lowest, uint64_t highest, RequestFn request,
                        ServiceFn service = nullptr, CommsHandler *handler = nullptr) {
        CommsHandler added = HandlerTable::Add(std::move(request), std::move(service));
        if (handler != nullptr) *handler = added;
        return RegisterHandler(server, added, lowest, highest);
    }

    // Code 3; a handle that the close frees is no longer closed at the end.
    StatusCode Close(CommsConnection *handle) {
        const StatusCode status = CloseRaw(handle);
        if (status != KT_ERR_COMMS_BUSY_CLOSE) {
            std::lock_guard<std::mutex> guard(handlesMutex_);
            handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
        }
        return status;
    }

private:
    void Track(CommsConnection *handle) {
        std::lock_guard<std::mutex> guard(handlesMutex_);
        handles_.push_back(handle);
    }

    std::mutex handlesMutex_;
    std::vector<CommsConnection *> handles_;
};

}  // namespace kt::test
