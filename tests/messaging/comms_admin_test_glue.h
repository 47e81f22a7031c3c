// Test support for the administration codes: a fixture with an in-process
// server, glues that take part in administration (a service key, a name,
// value descriptors and a function for the service messages 2, 3, 4, 98 and
// 99), an echo glue that makes traffic and tells which server-side
// connection stands for a client, and the request blocks of codes 8 to 11,
// 19 and 21.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kt_accval.h"
#include "kt_comms.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "support/hosts/comms_fixture.h"

namespace kt::test {

// A service message of messages 2 to 4 with the record its body points at
// (nullptr for 98 and 99, which have no body).
using GlueServiceFn = std::function<StatusCode(CommsConnection *server, uint32_t id, void *record)>;

// The result of code 9.
struct GotValues {
    StatusCode iStatus;
    uint64_t qwCount;
    uint64_t qwAllocated;  // field 5 as the request left it
    ACCVal *ptValues;
};

// A client with the server-side connection that stands for it.
struct AdminClient {
    CommsConnection *ptClient = nullptr;
    CommsConnection *ptServerSide = nullptr;
};

// Field 5 before code 9: key 0 leaves it as it is.
inline constexpr uint64_t kUntouched = 0x5a5a5a5au;
// Ids of the echo glue's range.
inline constexpr uint32_t kEchoId = 900;

class CommsAdminTest : public CommsTest {
protected:
    void SetUp() override {
        CommsTest::SetUp();
        ServerOptions options;
        options.dwMaxWorkers = 7;
        options.dwMaxClients = 20;
        options.dwClientCeiling = 100;
        ASSERT_EQ(StartServer("KTLOCAL:adm", &server_, options), KT_OK);
        ASSERT_EQ(Register(server_, kEchoId, kEchoId,
                           [this](CommsConnection *connection, const ReceivedMessage &) {
                               lastServerSide_ = connection;
                               const ReceivedMessage request = ReceiveMessage(connection);
                               if (request.iStatus != KT_OK) return request.iStatus;
                               return SendReply(connection, kEchoId, request.sBody + request.sBody);
                           }),
                  KT_OK);
    }

    // Registers a glue on its own id range; descriptors value descriptors
    // are made for message 1 (key 0: the glue answers message 1 with
    // KT_ERR_COMMS_NOT_SERVED and takes no part in administration).
    StatusCode RegisterGlue(uint64_t key, const char *name, uint64_t descriptors, GlueServiceFn service = nullptr) {
        const uint32_t id = nextGlueId_++;
        return Register(
            server_, id, id, [](CommsConnection *, const ReceivedMessage &) { return KT_ERR_COMMS_NOT_SERVED; },
            [=](CommsConnection *server, const ReceivedMessage &message) -> StatusCode {
                if (message.dwId == KT_COMMS_MSG_DESCRIBE) return Describe(server, key, name, descriptors);
                void *record = nullptr;
                if (message.qwLength == sizeof(record)) {
                    StatusCode status = ReceiveBytes(server, &record, sizeof(record));
                    if (status != KT_OK) return status;
                }
                return service ? service(server, message.dwId, record) : KT_ERR_COMMS_NOT_SERVED;
            });
    }

    // Connects a client and learns its server-side connection through one
    // echo request.
    AdminClient ConnectClient() {
        AdminClient client;
        EXPECT_EQ(Connect("KTLOCAL:adm", &client.ptClient), KT_OK);
        lastServerSide_ = nullptr;
        EXPECT_EQ(Echo(client.ptClient, "hello"), KT_OK);
        client.ptServerSide = lastServerSide_;
        EXPECT_NE(client.ptServerSide, nullptr);
        return client;
    }

    // Sends body to the echo glue, which answers with it twice.
    static StatusCode Echo(CommsConnection *client, const std::string &body) {
        return Transact(client, kEchoId, body, [](CommsConnection *c) { ReceiveMessage(c); });
    }

    static uint64_t ConnectionId(CommsConnection *connection) {
        uint64_t id = 0;
        DescribeHandle(connection, 64, &id);
        return id;
    }

    // Code 8.
    StatusCode DescribeValues(uint64_t key, uint64_t *count, CommsValueDescriptor ***descriptors,
                              CommsConnection *server = nullptr) {
        CommsRequest request = CommsBlock(KT_COMMS_DESCRIBE);
        request.aSlot[0] = AsSlot(server != nullptr ? server : server_);
        request.aSlot[1] = key;
        const StatusCode status = KTComms(&request);
        *count = request.aSlot[2];
        *descriptors = reinterpret_cast<CommsValueDescriptor **>(static_cast<uintptr_t>(request.aSlot[3]));
        return status;
    }

    // Code 9.
    GotValues GetValues(CommsConnection *requester, uint64_t key, uint64_t selector) {
        CommsRequest request = CommsBlock(KT_COMMS_GET_VALUES);
        request.aSlot[0] = AsSlot(server_);
        request.aSlot[1] = AsSlot(requester);
        request.aSlot[2] = key;
        request.aSlot[3] = selector;
        request.aSlot[5] = kUntouched;
        const StatusCode status = KTComms(&request);
        return GotValues{status, request.aSlot[4], request.aSlot[5],
                         reinterpret_cast<ACCVal *>(static_cast<uintptr_t>(request.aSlot[6]))};
    }

    // The request of code 10 (or 21) with the value and the words 1 to 5.
    CommsRequest SetBlock(uint32_t function, CommsConnection *requester, uint64_t key, uint64_t selector,
                          uint64_t entryId, const ACCVal &value) {
        CommsRequest request = CommsBlock(function);
        request.aSlot[0] = AsSlot(server_);
        request.aSlot[1] = AsSlot(requester);
        request.aSlot[2] = key;
        request.aSlot[3] = selector;
        request.aSlot[4] = entryId;
        static_assert(sizeof(ACCVal) == 4 * sizeof(uint64_t));
        std::memcpy(&request.aSlot[5], &value, sizeof(value));
        return request;
    }

    static ACCVal Number(uint64_t number) {
        ACCVal value{};
        ACCVal_SetNumber(&value, number, 0, 0, 0);
        return value;
    }

    static ACCVal Blank(uint64_t id = 0) {
        ACCVal value{};
        ACCVal_SetBlank(&value, id);
        return value;
    }

    StatusCode SetLayerValue(CommsConnection *requester, uint64_t selector, uint64_t entryId, const ACCVal &value) {
        CommsRequest request = SetBlock(KT_COMMS_SET_VALUE, requester, 0, selector, entryId, value);
        return KTComms(&request);
    }

    // Code 11.
    StatusCode Reset(uint64_t key) {
        CommsRequest request = CommsBlock(KT_COMMS_RESET);
        request.aSlot[0] = AsSlot(server_);
        request.aSlot[1] = key;
        return KTComms(&request);
    }

    // Code 19; the request as the code left it.
    CommsRequest Limits(uint32_t workers, uint32_t clients, uint32_t ceiling) {
        CommsRequest request = CommsBlock(KT_COMMS_LIMITS);
        request.aSlot[0] = AsSlot(server_);
        request.aSlot[1] = PackU32(workers, clients);
        request.aSlot[2] = ceiling;
        EXPECT_EQ(KTComms(&request), KT_OK);
        return request;
    }

    static std::string Text(const ACCVal &value) {
        char *text = nullptr;
        ACCVal_GetStringAnsi(&value, &text);
        return text != nullptr ? text : "<not a string>";
    }

    CommsConnection *server_ = nullptr;
    CommsConnection *lastServerSide_ = nullptr;

private:
    // Message 1: the key, the name and descriptors made with the kernel
    // allocator (the layer frees them with the server).
    static StatusCode Describe(CommsConnection *server, uint64_t key, const char *name, uint64_t descriptors) {
        CommsServiceDescriptor *service = nullptr;
        StatusCode status = ReceiveBytes(server, &service, sizeof(service));
        if (status != KT_OK) return status;
        if (key == 0) return KT_ERR_COMMS_NOT_SERVED;
        service->qwKey = key;
        service->psName = name;
        service->qwValueCount = descriptors;
        if (descriptors == 0) return KT_OK;
        service->pptValues = static_cast<CommsValueDescriptor **>(
            _AllocFixed(KT_ALLOC_ZERO, descriptors * sizeof(CommsValueDescriptor *)));
        for (uint64_t i = 0; i < descriptors; ++i) {
            auto *descriptor =
                static_cast<CommsValueDescriptor *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsValueDescriptor)));
            descriptor->qwIndex = i;
            std::snprintf(descriptor->sName, sizeof(descriptor->sName), "%s value %lu", name,
                          static_cast<unsigned long>(i));
            service->pptValues[i] = descriptor;
        }
        return KT_OK;
    }

    uint32_t nextGlueId_ = 1000;
};

}  // namespace kt::test
