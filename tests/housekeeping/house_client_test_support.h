// Test support for the housekeeping client: request blocks for KTHouse,
// client instances, bytes of hand-made bodies, ini cache infos closed at
// the end of a scope, and a fixture with a fake housekeeping server on the
// in-process transport that records every request and answers with
// scripted replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kt_house.h"
#include "kt_house_client.h"
#include "kt_ini.h"
#include "kt_ini_cache.h"
#include "support/hosts/comms_fixture.h"
#include "support/hosts/house_fixture.h"

namespace kt::test::hcl {

// ---- Bytes of bodies ------------------------------------------------------------

inline std::string U16(uint16_t value) { return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)}; }
inline std::string U32(uint32_t value) {
    return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
            static_cast<char>((value >> 16) & 0xff), static_cast<char>(value >> 24)};
}
// A text and its NUL.
inline std::string T(std::string_view text) { return std::string(text) + '\0'; }

// The nine fields of a data set description (reply 1461).
struct Description {
    std::string version = "1.00 Feb 2024";
    std::string countryCode = "GB";
    std::string copyright = "(c) Mapping One";
    std::string name = "Britain";
    std::string date = "20240201";
    std::string specFile = "/data/gbr.dts";
    std::string fileDescription = "Streets";
    std::string fileType = "Full";
    uint32_t flags = 1;

    std::string Bytes() const {
        return T(version) + T(countryCode) + T(copyright) + T(name) + T(date) + T(specFile) + T(fileDescription) +
               T(fileType) + U32(flags);
    }
};

// ---- Requests ----------------------------------------------------------------------

template <typename P>
uint64_t F(P *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}
inline uint64_t F(uint64_t value) { return value; }

// Request (a request block of a code, version and fields) comes from
// support/hosts/house_fixture.h.

// The texts of a request's count and strings fields.
inline std::vector<std::string> Texts(const HouseRequest &request, int countField, int stringsField) {
    std::vector<std::string> texts;
    const auto count = static_cast<uint32_t>(request.aSlot[countField]);
    const auto *strings = reinterpret_cast<const char *const *>(request.aSlot[stringsField]);
    for (uint32_t i = 0; i < count && strings != nullptr; ++i) {
        texts.emplace_back(strings[i] != nullptr ? strings[i] : "<null>");
    }
    return texts;
}

// Code 6 on the connection: the new instance (nullptr when none was made).
inline HouseInstance *PrepareClient(CommsConnection *connection, StatusCode *status = nullptr) {
    HouseInstance *instance = nullptr;
    HouseRequest request = Request(KT_HOUSE_PREPARE_HOUSE, 1, {F(connection)}, &instance);
    const StatusCode result = KTHouse(&request);
    if (status != nullptr) *status = result;
    return instance;
}

inline void DestroyClient(HouseInstance *instance) {
    HouseRequest request = Request(KT_HOUSE_DESTROY, 1, {}, instance);
    KTHouse(&request);
}

// An ini cache info of a kind and group, opened empty (kind 2: with the
// server address), closed at the end of its scope.
class CacheInfo {
public:
    CacheInfo(uint32_t kind, const char *group) {
        ClientHouseInitServerCacheInfo(&info_, kind);
        if (kind == KT_INICACHE_SERVER) {
            EXPECT_EQ(ClientHouseCreateServerCacheKey(&info_, group), KT_OK);
        } else {
            std::snprintf(info_.sDataId, sizeof info_.sDataId, "%s", group);
        }
        EXPECT_EQ(KTIniCacheOpen(&info_, nullptr), KT_OK);
    }
    ~CacheInfo() { KTIniCacheClose(&info_); }
    CacheInfo(const CacheInfo &) = delete;
    CacheInfo &operator=(const CacheInfo &) = delete;

    IniCacheInfo *get() { return &info_; }
    IniCacheInfo *operator->() { return &info_; }
    // A value of the info's environment ("" when missing).
    std::string Value(const char *section, const char *key) {
        char value[256] = "";
        KTIniGetStrEx(&info_.tEnv, section, key, "", value, sizeof value);
        return value;
    }
    // The environment's section names in order.
    std::vector<std::string> Sections() {
        std::vector<std::string> names;
        char name[KT_INI_SECTION_SIZE];
        for (int restart = 1; KTIniGetSectionEx(&info_.tEnv, restart, name, sizeof name) != 0; restart = 0) {
            names.emplace_back(name);
        }
        return names;
    }

private:
    IniCacheInfo info_{};
};

// ---- A fake housekeeping server ---------------------------------------------------

struct CapturedRequest {
    uint32_t id = 0;
    uint32_t version = 0;
    uint64_t length = 0;  // as code 4 reported it
    std::string body;
};

struct ScriptedReply {
    uint32_t id;
    std::string body;
};

// What the fake server does with the next requests: the replies it sends
// (version 3) and the final status it returns.
struct Answer {
    std::vector<ScriptedReply> replies;
    StatusCode status = KT_OK;
};

class HouseClientFakeTest : public CommsTest {
protected:
    static constexpr const char *kAddress = "KTLOCAL:hclfake";

    void SetUp() override {
        CommsTest::SetUp();
        CommsConnection *server = nullptr;
        ASSERT_EQ(StartServer(kAddress, &server), KT_OK);
        ASSERT_EQ(Register(server, 1400, 1500,
                           [this](CommsConnection *connection, const ReceivedMessage &) { return Serve(connection); }),
                  KT_OK);
        ASSERT_EQ(Connect(kAddress, &client_), KT_OK);
        StatusCode status = -1;
        instance_ = PrepareClient(client_, &status);
        ASSERT_EQ(status, KT_OK);
        ASSERT_NE(instance_, nullptr);
    }

    void TearDown() override {
        if (instance_ != nullptr) DestroyClient(instance_);
        instance_ = nullptr;
        CommsTest::TearDown();
    }

    // The answer to every following request.
    void Answer(hcl::Answer answer) {
        std::lock_guard<std::mutex> guard(mutex_);
        answer_ = std::move(answer);
    }
    void AnswerWith(uint32_t id, std::string body, StatusCode status = KT_OK) {
        Answer(hcl::Answer{{ScriptedReply{id, std::move(body)}}, status});
    }

    std::vector<CapturedRequest> Captured() {
        std::lock_guard<std::mutex> guard(mutex_);
        return captured_;
    }
    // The only request captured so far.
    CapturedRequest OnlyRequest() {
        const std::vector<CapturedRequest> captured = Captured();
        EXPECT_EQ(captured.size(), 1u);
        return captured.empty() ? CapturedRequest{} : captured.back();
    }
    void ForgetCaptured() {
        std::lock_guard<std::mutex> guard(mutex_);
        captured_.clear();
    }

    StatusCode Run(HouseRequest &request) { return KTHouse(&request); }

    CommsConnection *client_ = nullptr;
    HouseInstance *instance_ = nullptr;

private:
    StatusCode Serve(CommsConnection *connection) {
        const ReceivedMessage message = ReceiveMessage(connection);
        hcl::Answer answer;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            captured_.push_back(CapturedRequest{message.dwId, message.dwVersion, message.qwLength, message.sBody});
            answer = answer_;
        }
        for (const ScriptedReply &reply : answer.replies) {
            const StatusCode status = SendReply(connection, reply.id, reply.body, 3);
            if (status != KT_OK) return status;
        }
        return answer.status;
    }

    std::mutex mutex_;
    hcl::Answer answer_;
    std::vector<CapturedRequest> captured_;
};

}  // namespace kt::test::hcl
