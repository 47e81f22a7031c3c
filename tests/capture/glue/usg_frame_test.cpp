// The framework glue's frame as a host drives it: what is answered before
// the data set is open, unknown ids, a connection without a housekeeping
// instance, malformed open bodies, administration ids sent by a client
// (never served), and the I/O reset flag reaching the one-object reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/uf_messages.h"
#include "kt_comms.h"
#include "kt_memory.h"
#include "kt_uf_glue.h"
#include "messaging/tcp/comms_tcp_internal.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "support/hosts/comms_calls.h"
#include "support/hosts/comms_test_handlers.h"
#include "support/capture/uf_glue_fixture.h"

namespace usg_frame_test {

using kt::test::UfGlueTest;

class UsgFrameTest : public UfGlueTest {};

TEST_F(UsgFrameTest, MessagesBeforeTheOpenAreAnsweredWithoutReply) {
    ASSERT_EQ(SelectDataSet(), KT_OK);
    kt::capture::UfRefineSearchBody refine;
    refine.text = "HIGH";
    refine.references = {Pos("street")};
    std::vector<uint8_t> refineBytes;
    ASSERT_EQ(kt::capture::EncodeUfRefineSearch(refine, &refineBytes), KT_OK);
    struct Case {
        const char *name;
        uint32_t id;
        std::string body;
        StatusCode status;
    };
    const Case cases[] = {
        {"data request", KT_USG_MSG_GET_DATA, "", KT_ERR_UF_GLUE_NOT_OPEN},
        {"refine", KT_USG_MSG_REFINE, Bytes(refineBytes), KT_ERR_UF_GLUE_NOT_OPEN},
        {"accepted", KT_USG_MSG_ACCEPTED, "xyz", KT_OK},
        {"unknown", 2099, "abc", KT_ERR_COMMS_NOT_SERVED},
    };
    for (const Case &c : cases) {
        std::string body = c.body;
        if (c.id == KT_USG_MSG_GET_DATA) {
            kt::capture::UfGetDataBody get;
            get.references = {Pos("street")};
            std::vector<uint8_t> bytes;
            ASSERT_EQ(kt::capture::EncodeUfGetData(KT_USG_MSG_GET_DATA, get, &bytes), KT_OK);
            body = Bytes(bytes);
        }
        const Exchange exchange = Send(c.id, body);
        EXPECT_EQ(exchange.status, c.status) << c.name;
        EXPECT_TRUE(exchange.replies.empty()) << c.name;
    }
    // The connection still works: the open and a data request follow.
    EXPECT_EQ(OpenData().status, KT_OK);
    EXPECT_EQ(GetData(kt::capture::kUfKindObjects, {Pos("1")}).replies.size(), 1u);
    // 2004 after the open changes nothing.
    EXPECT_EQ(Send(KT_USG_MSG_ACCEPTED, "").status, KT_OK);
}

TEST_F(UsgFrameTest, AConnectionWithoutHousekeepingInstanceIsRefused) {
    const Exchange exchange = OpenData();
    EXPECT_EQ(exchange.status, KT_ERR_UF_GLUE_NO_SERVER);
    EXPECT_TRUE(exchange.replies.empty());
}

TEST_F(UsgFrameTest, MalformedOpenBodiesAreRefused) {
    ASSERT_EQ(SelectDataSet(), KT_OK);
    // No NUL in the id field; a short body without NUL; a length between
    // the forms.
    const std::string bodies[] = {std::string("GBRX", 4), std::string("GB", 2), std::string("GBR\0\1\0\0\0\0", 9)};
    for (const std::string &body : bodies) {
        EXPECT_EQ(Send(KT_USG_MSG_OPEN_DATA, body).status, KT_ERR_COMMS_BAD_VALUE) << body.size();
    }
    EXPECT_EQ(OpenData().status, KT_OK);
}

TEST_F(UsgFrameTest, MalformedDataRequestIsRefusedAndTheNextOneServed) {
    ASSERT_EQ(SelectDataSet(), KT_OK);
    ASSERT_EQ(OpenData().status, KT_OK);
    // Kind 1, no elements, 5 references announced, one given.
    std::string body("\1\0\0\0\31\0\0\0\0\0\0\0\0\0\0\0\5\0\0\0\1\0\0\0", 24);
    const Exchange bad = Send(KT_USG_MSG_GET_DATA, body);
    EXPECT_EQ(bad.status, KT_ERR_COMMS_BAD_VALUE);
    EXPECT_TRUE(bad.replies.empty());
    EXPECT_EQ(GetData(kt::capture::kUfKindObjects, {Pos("1")}).replies.size(), 1u);
}

// The administration ids carry record addresses: a client that sends one
// must never reach the glue's handler.
TEST_F(UsgFrameTest, AdministrationIdFromAClientNeverRunsTheHandler) {
    ASSERT_EQ(SelectDataSet(), KT_OK);
    ASSERT_EQ(OpenData().status, KT_OK);
    CommsServiceDescriptor descriptor{};
    descriptor.qwKey = 12345;
    const uint64_t address = reinterpret_cast<uintptr_t>(&descriptor);
    std::string body(reinterpret_cast<const char *>(&address), sizeof address);
    const Exchange exchange = Send(KT_COMMS_MSG_DESCRIBE, body);
    EXPECT_NE(exchange.status, KT_OK);
    EXPECT_EQ(descriptor.qwKey, 12345u);
    EXPECT_EQ(descriptor.psName, nullptr);
    EXPECT_EQ(descriptor.pptValues, nullptr);
}

// The same over TCP: a server of its own on a free loopback port with the
// glue alone, served by worker threads.
TEST_F(UsgFrameTest, AdministrationIdOverTcpNeverRunsTheHandler) {
    CommsConnection *tcpServer = nullptr;
    CommsRequest start = kt::test::CommsBlock(KT_COMMS_START_SERVER, 4);
    start.aSlot[0] = kt::test::AsSlot(&tcpServer);
    start.aSlot[1] = kt::test::AsSlot("KTTCPIP:127.0.0.1:0");
    start.aSlot[2] = kt::test::PackU32(4, 10);
    start.aSlot[3] = kt::test::PackU32(10, 0);
    ASSERT_EQ(KTComms(&start), KT_OK);
    ASSERT_EQ(KTUFServerGlue(tcpServer), KT_OK);
    uint32_t port = 0;
    ASSERT_EQ(kt::comms::tcp::TcpServerPort(tcpServer, &port), KT_OK);
    const std::string address = "KTTCPIP:127.0.0.1:" + std::to_string(port);
    CommsConnection *tcpClient = nullptr;
    CommsRequest connect = kt::test::CommsBlock(KT_COMMS_CONNECT, 4);
    connect.aSlot[0] = kt::test::AsSlot(&tcpClient);
    connect.aSlot[1] = kt::test::AsSlot(address.c_str());
    ASSERT_EQ(KTComms(&connect), KT_OK);

    CommsServiceDescriptor descriptor{};
    descriptor.qwKey = 12345;
    const uint64_t addressOfDescriptor = reinterpret_cast<uintptr_t>(&descriptor);
    const std::string body(reinterpret_cast<const char *>(&addressOfDescriptor), sizeof addressOfDescriptor);
    const StatusCode status = kt::test::Transact(tcpClient, KT_COMMS_MSG_DESCRIBE, body, [](CommsConnection *) {});
    EXPECT_NE(status, KT_OK);
    EXPECT_EQ(descriptor.qwKey, 12345u);
    EXPECT_EQ(descriptor.psName, nullptr);
    EXPECT_EQ(kt::test::CloseRaw(tcpClient), KT_OK);
    EXPECT_EQ(kt::test::CloseRaw(tcpServer), KT_OK);
}

// Message 99 reaches the glue through the messaging layer's reset
// broadcast (run from an administration handler while the server handle
// is busy); the next one-object reply carries the flag.
TEST_F(UsgFrameTest, ResetFlagReachesTheOneObjectReply) {
    ASSERT_EQ(SelectDataSet(), KT_OK);
    ASSERT_EQ(OpenData().status, KT_OK);
    kt::capture::UfDataReplyBody before;
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kt::capture::kUfKindSingle, {Pos("1")}), &before));
    EXPECT_EQ(before.ioReset, 0);

    constexpr uint64_t kResetKey = 77;
    const kt::test::RequestFn noRequests = [](CommsConnection *, const kt::test::ReceivedMessage &) {
        return KT_ERR_COMMS_NOT_SERVED;
    };
    const kt::test::ServiceFn admin = [](CommsConnection *server, const kt::test::ReceivedMessage &message) {
        if (message.dwId == KT_COMMS_MSG_DESCRIBE) {
            uint64_t address = 0;
            EXPECT_EQ(kt::test::ReceiveBytes(server, &address, sizeof address), KT_OK);
            auto *descriptor = reinterpret_cast<CommsServiceDescriptor *>(static_cast<uintptr_t>(address));
            descriptor->qwKey = kResetKey;
            descriptor->psName = "reset";
            // The layer serves set-value only for a glue with values; it
            // frees the descriptors with the server.
            auto **values = static_cast<CommsValueDescriptor **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(void *)));
            values[0] = static_cast<CommsValueDescriptor *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsValueDescriptor)));
            descriptor->qwValueCount = 1;
            descriptor->pptValues = values;
            return KT_OK;
        }
        if (message.dwId == KT_COMMS_MSG_SET_VALUE) {
            uint64_t address = 0;
            EXPECT_EQ(kt::test::ReceiveBytes(server, &address, sizeof address), KT_OK);
            CommsRequest reset = kt::test::CommsBlock(KT_COMMS_RESET);
            reset.aSlot[0] = kt::test::AsSlot(server);
            reset.aSlot[1] = 0xffffffffu;
            return KTComms(&reset);
        }
        return KT_ERR_COMMS_NOT_SERVED;
    };
    ASSERT_EQ(kt::test::RegisterHandler(server_, kt::test::HandlerTable::Add(noRequests, admin), 1400, 1500), KT_OK);
    CommsRequest set = kt::test::CommsBlock(KT_COMMS_SET_VALUE);
    set.aSlot[0] = kt::test::AsSlot(server_);
    set.aSlot[2] = kResetKey;
    ASSERT_EQ(KTComms(&set), KT_OK);

    kt::capture::UfDataReplyBody after;
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kt::capture::kUfKindSingle, {Pos("1")}), &after));
    EXPECT_EQ(after.ioReset, 1);
}

}  // namespace usg_frame_test
