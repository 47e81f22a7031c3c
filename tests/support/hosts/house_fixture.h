// A fixture for tests of the housekeeping engine: the kernel started, a
// fresh temporary directory as the program directory (where the server
// configuration file "ktxserve.ini" is looked for first), KTXSERVE pointing
// at a second, empty temporary directory unless a test points it
// elsewhere, and the engine started (KTHouseInit) for each test. The
// application section stays the kernel's choice ("KTDefault" without a main
// configuration file) unless a test names another. Helpers
// build HouseRequest blocks, run them through KTHouseAccess and make server
// instances that are freed at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "housekeeping/house_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_ini.h"
#include "kt_memory.h"
#include "kt_status_house.h"
#include "kt_status_kernel.h"
#include "support/writers/datafile_writer.h"
#include "support/hosts/house_requests.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace kt::test {

// HouseRequestBlock with a status no request leaves, so that a test sees
// whether the request set one: for the engine (KTHouseAccess) and the
// client (KTHouse) alike.
inline HouseRequest Request(uint32_t code, uint32_t version, std::initializer_list<uint64_t> fields,
                            void *instance = nullptr) {
    HouseRequest request = HouseRequestBlock(code, version, fields, instance);
    request.iStatus = 12345;
    return request;
}

class HouseTest : public KernelTest {
protected:
    // The result of a request that hands out a list of strings.
    struct ListResult {
        StatusCode status = 0;
        std::vector<std::string> values;
    };

    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(prog_.ok());
        ASSERT_TRUE(elsewhere_.ok());
        savedProgDir_ = gsProgDir;
        savedHomeDir_ = gsHomeDir;
        savedSection_ = gsIniSection;
        SetDir(gsProgDir, prog_.path());
        PointServerAt(elsewhere_.path());
        ASSERT_EQ(KTHouseInit(), KT_OK);
    }

    void TearDown() override {
        for (HouseInstance *instance : instances_) {
            HouseRequest request = Request(KT_HOUSE_DESTROY, 5, {}, instance);
            KTHouseAccess(&request);
        }
        instances_.clear();
        KTHouseDeInit();
        SetDir(gsProgDir, savedProgDir_);
        SetDir(gsHomeDir, savedHomeDir_);
        std::snprintf(gsIniSection, sizeof gsIniSection, "%s", savedSection_.c_str());
        server_.reset();
        KernelTest::TearDown();
    }

    // ---- Directories and the server configuration file -----------------

    static void SetDir(char *field, const std::string &value) {
        std::snprintf(field, KT_PATH_SIZE, "%s", value.c_str());
    }
    // Points KTXSERVE at a directory (nullptr: unset) until the test ends
    // or the next call.
    void PointServerAt(const char *directory) {
        server_.reset();
        server_ = std::make_unique<ScopedEnv>("KTXSERVE", directory);
    }
    void PointServerAt(const std::string &directory) { PointServerAt(directory.c_str()); }

    // Names the application section (gsIniSection) for the test. Without a
    // main configuration file the kernel chooses "KTDefault".
    static void SetApplicationSection(const char *section) {
        std::snprintf(gsIniSection, sizeof gsIniSection, "%s", section);
    }

    // The server configuration file in the program directory.
    std::string ServerIniPath() const { return prog_.Join("ktxserve.ini"); }
    std::string WriteServerIni(std::string_view text) const { return prog_.WriteFile("ktxserve.ini", text); }
    std::string ServerIniText() const { return ReadFileBytes(ServerIniPath()); }

    // ---- Requests ---------------------------------------------------------

    static uint64_t F(const void *pointer) { return reinterpret_cast<uint64_t>(pointer); }
    static uint64_t F(uint64_t value) { return value; }

    static StatusCode Run(HouseRequest &request) { return KTHouseAccess(&request); }

    // Field i of a request as a text, or as an array of texts.
    static const char *TextField(const HouseRequest &request, int i) {
        return reinterpret_cast<const char *>(request.aSlot[i]);
    }
    static std::vector<std::string> TextsField(const HouseRequest &request, int countField, int valuesField) {
        std::vector<std::string> texts;
        const auto count = static_cast<uint32_t>(request.aSlot[countField]);
        const auto *const *values = reinterpret_cast<const char *const *>(request.aSlot[valuesField]);
        for (uint32_t i = 0; i < count && values != nullptr; ++i) texts.emplace_back(values[i]);
        return texts;
    }

    // A server instance (code 6), freed at the end of the test; nullptr
    // when it cannot be made.
    HouseInstance *NewInstance(StatusCode *status = nullptr) {
        HouseInstance *instance = nullptr;
        HouseRequest request = Request(KT_HOUSE_PREPARE, 5, {}, &instance);
        const StatusCode result = Run(request);
        if (status != nullptr) *status = result;
        if (instance != nullptr) instances_.push_back(instance);
        return instance;
    }

    // ---- Operations -------------------------------------------------------

    // Code 0 on an instance.
    ListResult ReadIni(HouseInstance *instance, const char *section, const char *key, uint64_t options = 0,
                       const char *fileName = nullptr, const char *prefix = nullptr) {
        HouseRequest request = Request(KT_HOUSE_READ_INI, 5, {F(fileName), F(section), F(prefix), F(key), options}, instance);
        ListResult result;
        result.status = Run(request);
        result.values = TextsField(request, 5, 6);
        return result;
    }

    // Code 1 on an instance.
    StatusCode WriteIni(HouseInstance *instance, const char *section, const char *key,
                        const std::vector<std::string> &values, uint64_t options = 0, const char *prefix = nullptr) {
        std::vector<const char *> pointers;
        for (const std::string &value : values) pointers.push_back(value.c_str());
        HouseRequest request = Request(KT_HOUSE_WRITE_INI, 5,
                                       {0, F(section), F(prefix), F(key), options, pointers.size(),
                                        F(pointers.empty() ? nullptr : pointers.data())},
                                       instance);
        return Run(request);
    }

    // Code 8 without an instance: the environment (owned by the caller, free
    // it with FreeEnv) or nullptr.
    HINI ReadIniEnv(uint64_t options, StatusCode *status) {
        HouseRequest request = Request(KT_HOUSE_READ_INI_ENV, 5, {0, options, 0x5555});
        *status = Run(request);
        return reinterpret_cast<HINI>(request.aSlot[2]);
    }
    static void FreeEnv(HINI env) {
        if (env == nullptr) return;
        KTIniCloseEx(env);
        KTFreeFixed(env);
    }

    StatusCode SimpleCode(uint32_t code, void *instancePlace = nullptr, std::initializer_list<uint64_t> fields = {}) {
        HouseRequest request = Request(code, 5, fields, instancePlace);
        return Run(request);
    }

    TempDir prog_;       // the program directory
    TempDir elsewhere_;  // KTXSERVE's directory unless a test points it elsewhere
    std::vector<HouseInstance *> instances_;

private:
    std::string savedProgDir_;
    std::string savedHomeDir_;
    std::string savedSection_;
    std::unique_ptr<ScopedEnv> server_;
};

}  // namespace kt::test
