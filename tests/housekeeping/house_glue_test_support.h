// Support for the tests of the housekeeping glue: request bodies written
// field by field as literal bytes (little-endian), and a fixture that runs
// an in-process server (requests served inline in the client's thread
// unless a test asks for worker threads) with the glue started on it and one client connected, on top of the data
// set fixture (program and data directory with "ktxserve.ini").
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "housekeeping/house_glue.h"
#include "kt_accval.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_house_glue.h"
#include "kt_memory.h"
#include "support/comms_fixture.h"
#include "support/dataset_fixture.h"

namespace kt::test {

// ---- Bytes of a body ----------------------------------------------------------

// A text and its NUL.
inline std::string T(std::string_view text) { return std::string(text) + '\0'; }
inline std::string U16(uint16_t value) {
    return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}
inline std::string U32(uint32_t value) {
    return U16(static_cast<uint16_t>(value & 0xffff)) + U16(static_cast<uint16_t>(value >> 16));
}

// ---- Values of the administration codes ----------------------------------------

struct ListedValue {
    uint64_t id;
    uint32_t attributes;
    std::string text;
};

// Copies and frees a value array that a glue handed out.
inline std::vector<ListedValue> TakeValues(ACCVal *values, uint64_t count) {
    std::vector<ListedValue> listed;
    for (uint64_t i = 0; i < count && values != nullptr; ++i) {
        char *text = nullptr;
        ACCVal_GetStringAnsi(&values[i], &text);
        listed.push_back({values[i].qwId, values[i].dwAttributes, text != nullptr ? text : ""});
        ACCVal_Clear(&values[i]);
    }
    KTFreeFixed(values);
    return listed;
}

// The version text that the kernel gives a data set of that Date.
inline std::string VersionOfDate(const std::string &date) {
    DataSetRecord *record = _DataSetCreate(2);
    IniEnv env{};
    KTIniOpenEx(&env, nullptr);
    KTIniAddSectionEx(&env, "X", ("Date=" + date + "\n").c_str());
    KTDataSetValidate(&env, record, KT_FILE_CHECK_SAME_DATE);
    char text[80] = "";
    KTDataSetVer(record, text, sizeof text);
    KTIniCloseEx(&env);
    KTDataSetDelete(record);
    return text;
}

// ---- The fixture --------------------------------------------------------------------

class HouseGlueTest : public DataSetTest {
protected:
    // The result of one request: its final status and the replies.
    struct Exchange {
        StatusCode status = 12345;
        std::vector<ReceivedMessage> replies;
        // The body of the only reply, or "<n replies>".
        std::string Body() const {
            if (replies.size() != 1) return "<" + std::to_string(replies.size()) + " replies>";
            return replies[0].sBody;
        }
    };

    void SetUp() override {
        DataSetTest::SetUp();
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
        static int serial = 0;
        address_ = "KTLOCAL:hsglue" + std::to_string(++serial);
        CommsRequest start = CommsBlock(KT_COMMS_START_SERVER, 4);
        start.aSlot[0] = AsSlot(&server_);
        start.aSlot[1] = AsSlot(address_.c_str());
        start.aSlot[2] = PackU32(50, 100);
        start.aSlot[3] = PackU32(100, ServeInline() ? 1 : 0);
        ASSERT_EQ(KTComms(&start), KT_OK);
        ASSERT_EQ(KTHousekeepingServerGlue(server_), KT_OK);
        client_ = Connect();
        ASSERT_NE(client_, nullptr);
    }

    void TearDown() override {
        for (CommsConnection *client : clients_) EXPECT_EQ(CloseRaw(client), KT_OK);
        if (server_ != nullptr) {
            EXPECT_EQ(CloseRaw(server_), KT_OK);
        }
        EXPECT_TRUE(WaitUntilEquals(&ThreadCount, 0));
        HandlerTable::Clear();
        DataSetTest::TearDown();
    }

    // Whether the server serves requests in the client's thread; otherwise
    // its worker threads do.
    virtual bool ServeInline() const { return true; }

    CommsConnection *Connect() {
        CommsConnection *client = nullptr;
        CommsRequest request = CommsBlock(KT_COMMS_CONNECT, 4);
        request.aSlot[0] = AsSlot(&client);
        request.aSlot[1] = AsSlot(address_.c_str());
        EXPECT_EQ(KTComms(&request), KT_OK);
        if (client != nullptr) clients_.push_back(client);
        return client;
    }

    // Sends one request and collects every reply.
    Exchange Send(uint32_t id, std::string_view body, uint32_t version = 3, CommsConnection *client = nullptr) {
        Exchange exchange;
        exchange.status = Transact(client != nullptr ? client : client_, id, body,
                                   [&exchange](CommsConnection *connection) {
                                       if (connection != nullptr) exchange.replies.push_back(ReceiveMessage(connection));
                                   },
                                   0, version);
        return exchange;
    }

    // Registers a further handler for the range; its service messages go
    // to service (message 99 among them).
    void RegisterOther(uint64_t lowest, uint64_t highest, RequestFn request, ServiceFn service = nullptr) {
        ASSERT_EQ(RegisterHandler(server_, HandlerTable::Add(std::move(request), std::move(service)), lowest, highest),
                  KT_OK);
    }

    // Code 9 with the glue's key: the values of a selector.
    std::vector<ListedValue> GetValues(uint64_t selector, StatusCode *status = nullptr, uint32_t *allocated = nullptr) {
        CommsRequest request = CommsBlock(KT_COMMS_GET_VALUES);
        request.aSlot[0] = AsSlot(server_);
        request.aSlot[2] = kt::house::glue::kGlueServiceKey;
        request.aSlot[3] = selector;
        const StatusCode result = KTComms(&request);
        if (status != nullptr) *status = result;
        if (allocated != nullptr) *allocated = static_cast<uint32_t>(request.aSlot[5]);
        return TakeValues(reinterpret_cast<ACCVal *>(request.aSlot[6]), request.aSlot[4]);
    }

    // Code 10 with the glue's key; a value that is not blank is the string
    // "yes". *words gets words 1, 4 and 5 back.
    struct SetWords {
        uint32_t dwWord1 = 0;
        uint32_t dwWord4 = 0;
        uint64_t qwWord5 = 0;
    };
    StatusCode SetValue(uint64_t selector, uint64_t entryId, bool blank, SetWords *words = nullptr,
                        CommsConnection *requester = nullptr) {
        CommsRequest request = CommsBlock(KT_COMMS_SET_VALUE);
        request.aSlot[0] = AsSlot(server_);
        request.aSlot[1] = AsSlot(requester);
        request.aSlot[2] = kt::house::glue::kGlueServiceKey;
        request.aSlot[3] = selector;
        request.aSlot[4] = entryId;
        ACCVal value{};
        if (blank) {
            ACCVal_SetBlank(&value, 0);
        } else {
            ACCVal_SetStringAnsi(&value, "yes", 0, 0, 0);
        }
        std::memcpy(&request.aSlot[5], &value, sizeof value);
        if (words != nullptr) request.aSlot[10] = PackU32(0, words->dwWord4);
        const StatusCode status = KTComms(&request);
        ACCVal_Clear(&value);
        if (words != nullptr) {
            words->dwWord1 = static_cast<uint32_t>(request.aSlot[9]);
            words->dwWord4 = static_cast<uint32_t>(request.aSlot[10] >> 32);
            words->qwWord5 = request.aSlot[11];
        }
        return status;
    }

    std::string address_;
    CommsConnection *server_ = nullptr;
    CommsConnection *client_ = nullptr;
    std::vector<CommsConnection *> clients_;
};

}  // namespace kt::test
