// The glue skeleton served through the in-process messaging layer: a glue
// of three ids (a body read by the skeleton, a body the function takes
// itself, a function that needs the connection's instance) answering a
// stream of requests on one connection, each left with nothing unread, and
// its describe message answered at registration. A route that throws
// something other than a failed allocation is answered as one that runs out
// of memory (-1001, which the transport gives the client as its status for a
// handler out of memory): no exception leaves a messaging handler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/comms_admin_test_glue.h"
#include "messaging/glue_skeleton.h"

namespace kt::test {
namespace {

using kt::comms::GlueBodyRead;
using kt::comms::GlueMessage;

constexpr uint32_t kSkeletonFirstId = 700;
constexpr uint32_t kSkeletonReadId = 701;      // body read by the skeleton
constexpr uint32_t kSkeletonTakenId = 702;     // body taken by the function
constexpr uint32_t kSkeletonInstanceId = 703;  // needs an instance, which no connection has
constexpr uint32_t kSkeletonThrowsId = 704;    // its function throws
constexpr uint32_t kSkeletonUnknownId = 705;   // in the range, served by no route
constexpr uint32_t kSkeletonLastId = 710;
constexpr uint32_t kSkeletonNewestVersion = 2;
constexpr uint64_t kSkeletonGroup = 42;
constexpr const char *kSkeletonName = "Skeleton test";

// What the handler found on the connection after the skeleton served a
// message: opening another must find none.
StatusCode g_skeletonLeftOver = KT_OK;

// Each route answers with its id and the body it got.
StatusCode SkeletonAnswer(CommsConnection *connection, uint32_t id, const std::string &body) {
    return SendReply(connection, id, std::to_string(id) + ":" + body);
}

StatusCode SkeletonReadRoute(CommsConnection *connection, const GlueMessage &message) {
    return SkeletonAnswer(connection, message.id, std::string(message.body.begin(), message.body.end()));
}

StatusCode SkeletonTakenRoute(CommsConnection *connection, const GlueMessage &message) {
    if (!message.body.empty()) return KT_ERR_COMMS_BAD_VALUE;
    std::string body;
    if (message.length == KT_COMMS_EMPTY_BODY) {
        const StatusCode status = ReceiveBytes(connection, nullptr, KT_COMMS_EMPTY_BODY);
        if (status != KT_OK) return status;
    } else {
        body.assign(message.length, '\0');
        const StatusCode status = ReceiveBytes(connection, body.data(), message.length);
        if (status != KT_OK) return status;
    }
    return SkeletonAnswer(connection, message.id, body);
}

StatusCode SkeletonThrowingRoute(CommsConnection *, const GlueMessage &) {
    throw std::runtime_error("not an allocation");
}

StatusCode SkeletonNoInstance(CommsConnection *, void **instance) {
    *instance = nullptr;
    return KT_ERR_COMMS_NO_HANDLER;
}

constexpr kt::comms::GlueRoute kSkeletonRoutes[] = {
    {kSkeletonReadId, &SkeletonReadRoute},
    {kSkeletonTakenId, &SkeletonTakenRoute, GlueBodyRead::kByFunction},
    {kSkeletonInstanceId, &SkeletonTakenRoute, GlueBodyRead::kByFunction, true},
    {kSkeletonThrowsId, &SkeletonThrowingRoute},
};

constexpr kt::comms::GlueTable kSkeletonTable{
    .firstId = kSkeletonFirstId,
    .lastId = kSkeletonLastId,
    .serviceGroup = kSkeletonGroup,
    .serviceName = kSkeletonName,
    .newestVersion = kSkeletonNewestVersion,
    .memoryText = "test glue body",
    .failureText = "test glue",
    .refusedBody = GlueBodyRead::kByFunction,
    .routes = kSkeletonRoutes,
    .findInstance = &SkeletonNoInstance,
};

StatusCode SkeletonHandler(CommsConnection *connection) {
    const StatusCode status = kt::comms::GlueServe(connection, kSkeletonTable);
    g_skeletonLeftOver = PeekMessage(connection).iStatus;
    return status;
}

class GlueSkeletonTest : public CommsAdminTest {
protected:
    void SetUp() override {
        CommsAdminTest::SetUp();
        ASSERT_EQ(kt::comms::GlueRegister(server_, kSkeletonTable, &SkeletonHandler), KT_OK);
    }
};

TEST_F(GlueSkeletonTest, ServesEachRequestOfAStreamAndLeavesNothingOfIt) {
    struct Case {
        uint32_t id;
        uint32_t version;
        std::string body;
        StatusCode status;
        std::string reply;  // empty: none
    };
    // Refused requests stand between served ones: each served request must
    // see its own body whole.
    const Case cases[] = {
        {kSkeletonReadId, 0, "first", KT_OK, "701:first"},
        {kSkeletonUnknownId, 0, "unknown id", KT_ERR_COMMS_NOT_SERVED, ""},
        {kSkeletonTakenId, kSkeletonNewestVersion, "second", KT_OK, "702:second"},
        {kSkeletonReadId, kSkeletonNewestVersion + 1, "too new, read", KT_ERR_COMMS_BAD_VERSION, ""},
        {kSkeletonReadId, 1, "", KT_OK, "701:"},
        {kSkeletonTakenId, kSkeletonNewestVersion + 1, "too new, taken", KT_ERR_COMMS_BAD_VERSION, ""},
        {kSkeletonInstanceId, 0, "no instance", KT_ERR_COMMS_NO_HANDLER, ""},
        {kSkeletonTakenId, 0, "third", KT_OK, "702:third"},
        {kSkeletonUnknownId, kSkeletonNewestVersion + 1, "both", KT_ERR_COMMS_BAD_VERSION, ""},
        {kSkeletonTakenId, 0, "", KT_OK, "702:"},
        {kSkeletonThrowsId, 0, "throws", KT_ERR_COMMS_HANDLER_MEMORY, ""},
        {kSkeletonReadId, 0, "after the throw", KT_OK, "701:after the throw"},
    };
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:adm", &client), KT_OK);
    for (const Case &c : cases) {
        std::vector<std::string> replies;
        g_skeletonLeftOver = KT_OK;
        const StatusCode status = Transact(
            client, c.id, c.body, [&](CommsConnection *from) { replies.push_back(ReceiveMessage(from).sBody); }, 0,
            c.version);
        EXPECT_EQ(status, c.status) << c.id << " " << c.body;
        EXPECT_EQ(replies, c.reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reply})
            << c.id << " " << c.body;
        EXPECT_EQ(g_skeletonLeftOver, KT_ERR_COMMS_NO_MESSAGE) << c.id << " " << c.body;
    }
}

TEST_F(GlueSkeletonTest, AnswersTheDescribeMessageWithItsGroupAndName) {
    const AdminClient admin = ConnectClient();
    const GotValues got = GetValues(admin.ptServerSide, 0, 1);
    ASSERT_EQ(got.iStatus, KT_OK);
    ASSERT_EQ(got.qwCount, 2u);  // the layer and this glue (the echo glue takes no part)
    EXPECT_EQ(Text(got.ptValues[1]), kSkeletonName);
    EXPECT_EQ(got.ptValues[1].qwId, kSkeletonGroup);
}

}  // namespace
}  // namespace kt::test
