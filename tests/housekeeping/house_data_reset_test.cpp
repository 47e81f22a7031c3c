// Installing data from inside the administration handler of a messaging
// server: after the switch every registered handler receives the reset of
// data (message 99) once for each connection of the server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_memory.h"
#include "support/hosts/comms_fixture.h"
#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

using namespace kt::house;

// Describe announces this key and the test puts it into slot 2 of its set-value request; the two
// must agree.
constexpr uint64_t kAdminKey = 1;

// The set-value request leads to the admin handler, which calls DoInstallData from inside its
// message. The resets that follow are counted in members, which the test reads after KTComms has
// returned.
class HouseDataReset : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        // Files are written for gbr2 alone. The entries for gbr1 and fra exist just in the list,
        // which is enough because the install concerns gbr2.
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n+FRA,x,fra\n");
        DataFileBlock block;
        block.keys = "CountryName=Britain\n";
        WriteDataSet(prog_.path(), "gbr2", block);
        uint64_t key = 0;
        // This lookup also puts the entry into the data-set cache. DoInstallData is given nothing
        // but the key, and an unknown key installs nothing.
        ASSERT_EQ(GetDataSetInfo(NewInstance(), "GBR,b,gbr2", nullptr, 0, &key, 0, nullptr), KT_OK);
        installKey_ = key;
    }

    // The handlers capture this fixture, so the table is cleared only after the connections are
    // closed and the thread count has reached 0. The checks before that are not fatal, so a failed
    // close does not skip the remaining steps.
    void TearDown() override {
        for (CommsConnection *client : clients_) EXPECT_EQ(CloseRaw(client), KT_OK);
        // TearDown also runs after a failed StartServer, when there may be no server to close.
        if (server_ != nullptr) {
            EXPECT_EQ(CloseRaw(server_), KT_OK);
        }
        EXPECT_TRUE(WaitUntilEquals(&ThreadCount, 0));
        HandlerTable::Clear();
        DataSetTest::TearDown();
    }

    StatusCode StartServer(const char *address) {
        CommsRequest request = CommsBlock(KT_COMMS_START_SERVER, 4);
        request.aSlot[0] = AsSlot(&server_);
        request.aSlot[1] = AsSlot(address);
        request.aSlot[2] = PackU32(50, 100);
        request.aSlot[3] = PackU32(100, 1);  // requests served inline
        return KTComms(&request);
    }
    StatusCode Connect(const char *address) {
        CommsConnection *client = nullptr;
        CommsRequest request = CommsBlock(KT_COMMS_CONNECT, 4);
        request.aSlot[0] = AsSlot(&client);
        request.aSlot[1] = AsSlot(address);
        const StatusCode status = KTComms(&request);
        // The client is kept whenever a handle came back, whatever the status, so that TearDown
        // closes it.
        if (client != nullptr) clients_.push_back(client);
        return status;
    }

    // Message 1: the glue takes part in administration with one value.
    static StatusCode Describe(CommsConnection *server) {
        CommsServiceDescriptor *descriptor = nullptr;
        // The message body is the address of the descriptor, not the descriptor itself, so a
        // pointer's size is received and the record is filled in place.
        EXPECT_EQ(ReceiveBytes(server, &descriptor, sizeof descriptor), KT_OK);
        // The array has room for one pointer and must grow together with qwValueCount. Both blocks
        // have to outlive this call because the descriptor refers to them.
        auto **values = static_cast<CommsValueDescriptor **>(_AllocFixed(KT_ALLOC_ZERO, sizeof(void *)));
        values[0] = static_cast<CommsValueDescriptor *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(CommsValueDescriptor)));
        std::strcpy(values[0]->sName, "Install data");
        values[0]->dwAttributes = KT_ACCVAL_SETTABLE;
        values[0]->dwType = KT_ACCVAL_NUMBER;
        descriptor->qwKey = kAdminKey;
        descriptor->psName = "Housekeeping test";
        descriptor->qwValueCount = 1;
        descriptor->pptValues = values;
        return KT_OK;
    }

    CommsConnection *server_ = nullptr;
    std::vector<CommsConnection *> clients_;
    uint64_t installKey_ = 0;
    int adminResets_ = 0;
    int otherResets_ = 0;
    // Starts at a value other than KT_OK, so a handler that never ran is noticed. The message
    // alone could not show that, since it is empty in both cases.
    StatusCode installStatus_ = 12345;
    std::string installMessage_;
};

TEST_F(HouseDataReset, InstallFromAnAdministrationMessageResetsEveryHandlerOnEveryConnection) {
    // Ordinary requests are refused by both handlers, because the test uses administration
    // messages alone.
    const RequestFn noRequests = [](CommsConnection *, const ReceivedMessage &) { return KT_ERR_COMMS_NOT_SERVED; };
    const ServiceFn admin = [this](CommsConnection *server, const ReceivedMessage &message) -> StatusCode {
        switch (message.dwId) {
        case KT_COMMS_MSG_DESCRIBE: return Describe(server);
        case KT_COMMS_MSG_SET_VALUE: {
            // The body is the address of the record of the value to set.
            CommsSetValueRecord *record = nullptr;
            EXPECT_EQ(ReceiveBytes(server, &record, sizeof record), KT_OK);
            char text[128] = "";
            // The value received is not looked at; setting it is the trigger. Passing the server's
            // connection is what lets the reset go out: with a null connection the switch is made
            // but KT_ERR_COMMS_NEED_SERVER comes back.
            installStatus_ = DoInstallData(server, installKey_, text, sizeof text, nullptr);
            installMessage_ = text;
            return installStatus_;
        }
        case KT_COMMS_MSG_RESET: ++adminResets_; return KT_OK;
        default: return KT_ERR_COMMS_NOT_SERVED;
        }
    };
    const ServiceFn other = [this](CommsConnection *, const ReceivedMessage &message) -> StatusCode {
        if (message.dwId == KT_COMMS_MSG_RESET) ++otherResets_;
        return message.dwId == KT_COMMS_MSG_RESET ? KT_OK : KT_ERR_COMMS_NOT_SERVED;
    };
    ASSERT_EQ(StartServer("KTLOCAL:hsvreset"), KT_OK);
    ASSERT_EQ(RegisterHandler(server_, HandlerTable::Add(noRequests, admin), 1400, 1500), KT_OK);
    ASSERT_EQ(RegisterHandler(server_, HandlerTable::Add(noRequests, other), 1600, 1700), KT_OK);
    // Two connections and two handlers make four resets, two for each handler. With a single
    // connection, one reset per handler and one per connection would look the same.
    ASSERT_EQ(Connect("KTLOCAL:hsvreset"), KT_OK);
    ASSERT_EQ(Connect("KTLOCAL:hsvreset"), KT_OK);

    CommsRequest set = CommsBlock(KT_COMMS_SET_VALUE);
    set.aSlot[0] = AsSlot(server_);
    set.aSlot[2] = kAdminKey;
    ACCVal value{};
    ACCVal_SetNumber(&value, 1, 0, 0, 0);
    // The request carries the value itself, not its address, so its bytes are copied over the
    // slots from 5 on.
    std::memcpy(&set.aSlot[5], &value, sizeof value);
    EXPECT_EQ(KTComms(&set), KT_OK);

    EXPECT_EQ(installStatus_, KT_OK);
    EXPECT_EQ(installMessage_, "");
    EXPECT_EQ(adminResets_, 2);
    EXPECT_EQ(otherResets_, 2);
    EXPECT_EQ(ReadIni(NewInstance(), "", "InstalledCountries").values,
              (std::vector<std::string>{"GBR,b,gbr2", "FRA,x,fra"}));
}

}  // namespace
}  // namespace kt::test
