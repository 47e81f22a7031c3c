// Support for the tests of the housekeeping glue: request bodies written
// field by field as literal bytes (little-endian), and a fixture with the
// glue started on the in-process server of support/hosts/glue_server_fixture.h
// (one client connected, program and data directory with "ktxserve.ini").
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "housekeeping/glue/house_glue.h"
#include "kt_accval.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_house_glue.h"
#include "kt_memory.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/glue_server_fixture.h"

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

class HouseGlueTest : public GlueServerTest<3> {
protected:
    void StartGlues(CommsConnection *server) override { ASSERT_EQ(KTHousekeepingServerGlue(server), KT_OK); }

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
};

}  // namespace kt::test
