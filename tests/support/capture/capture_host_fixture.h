// A capture session driven as a host drives it: the GBR sample set
// (engine_gbr_set.h) installed with its configuration files
// (gbr_installation.h) in the program and data directory, and every
// operation a call of the exported VODIZED: Open on "KTLOCAL:" (or a server
// address a test sets in BeforeOpen), SetCountry "GBR", the engine chosen
// by its id from Engines and Engine, then Search, Count, Item, ItemText,
// StepIn, EndSearch; Close at the end of the test.
// Each helper gives the status the request carries back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_capture.h"
#include "kt_capture_records.h"
#include "support/dataset_fixture.h"
#include "support/datasets/engine_gbr_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {

class CaptureHostTest : public DataSetTest {
protected:
    // One entry of a pick list as Item gives it.
    struct HostItem {
        StatusCode status = 0;
        uint64_t flags = 0;
        std::string text;
        const MatchInfoValue *matchInfo = nullptr;  // the engine's
        uint32_t matchInfoCount = 0;
    };

    void SetUp() override {
        DataSetTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(WriteInstallation());
        ASSERT_NO_FATAL_FAILURE(BeforeOpen());

        ASSERT_NO_FATAL_FAILURE(OpenSession(&session_));
    }

    // Opens a session on serverAddress_ with the data set "GBR" chosen into
    // *handle (none on failure).
    void OpenSession(void **handle) {
        *handle = nullptr;
        UFOpenRequest open = Block<UFOpenRequest>(KT_UF_FN_OPEN, KT_UF_OPEN_SIZE, 6);
        open.tHeader.pvInstance = nullptr;
        open.psServerAddress = serverAddress_.c_str();
        open.qwOpenValue = 1000;
        ASSERT_EQ(VODIZED(&open.tHeader), KT_OK);
        ASSERT_EQ(open.tHeader.iStatus, KT_OK);
        ASSERT_NE(open.tHeader.pvInstance, nullptr);
        *handle = open.tHeader.pvInstance;

        char name[64] = "";
        UFSetCountryRequest country = Block<UFSetCountryRequest>(KT_UF_FN_SET_COUNTRY, KT_UF_SET_COUNTRY_SIZE, 7);
        country.tHeader.pvInstance = *handle;
        country.psIdentifier = "GBR";
        country.psName = name;
        country.dwNameSize = sizeof name;
        ASSERT_EQ(Call(country), KT_OK);
    }

    // The session the helpers call; a test that switches to another puts
    // the first one back before it ends (TearDown closes it).
    void *CurrentSession() const { return session_; }
    void UseSession(void *handle) { session_ = handle; }

    void TearDown() override {
        if (session_ != nullptr) {
            UFRequest close = Block<UFRequest>(KT_UF_FN_CLOSE, sizeof(UFRequest));
            EXPECT_EQ(Call(close), KT_OK);
            session_ = nullptr;
        }
        DataSetTest::TearDown();
    }

    // A zeroed block of the code and size for the session.
    template <typename T>
    T Block(uint32_t code, uint64_t size, uint32_t version = 1) const {
        T request{};
        auto *header = reinterpret_cast<UFRequest *>(&request);
        header->qwSize = size;
        header->dwVersion = version;
        header->dwFunction = code;
        header->pvInstance = session_;
        return request;
    }

    // VODIZED on the block; the status it leaves there.
    template <typename T>
    static StatusCode Call(T &request) {
        auto *header = reinterpret_cast<UFRequest *>(&request);
        VODIZED(header);
        return static_cast<StatusCode>(header->iStatus);
    }

    // Lists the engines and opens the one of the id; the test fails when no
    // engine of that id serves the data set.
    void UseEngine(uint32_t engineId) {
        UFGetEnginesRequest engines = Block<UFGetEnginesRequest>(KT_UF_FN_ENGINES, KT_UF_ENGINES_SIZE);
        ASSERT_EQ(Call(engines), KT_OK);
        for (uint32_t n = 0; n < engines.dwCount; ++n) {
            UFGetEngineRequest engine = Block<UFGetEngineRequest>(KT_UF_FN_ENGINE, KT_UF_ENGINE_SIZE);
            engine.dwIndex = n;
            ASSERT_EQ(Call(engine), KT_OK);
            if (engine.dwEngineId != engineId) continue;
            UFSetEngineRequest set = Block<UFSetEngineRequest>(KT_UF_FN_SET_ENGINE, KT_UF_SET_ENGINE_SIZE);
            set.qwIndex = n;
            ASSERT_EQ(Call(set), KT_OK);
            return;
        }
        FAIL() << "no engine " << engineId << " among " << engines.dwCount;
    }

    StatusCode Search(const char *text, uint64_t flags = 0) {
        UFSearchRequest search = Block<UFSearchRequest>(KT_UF_FN_SEARCH, KT_UF_SEARCH_SIZE, 6);
        search.qwFlags = flags;
        search.psText = text;
        return Call(search);
    }

    StatusCode Refine(const char *text) {
        UFRefineRequest refine = Block<UFRefineRequest>(KT_UF_FN_REFINE, KT_UF_REFINE_SIZE);
        refine.psText = text;
        return Call(refine);
    }

    // The entries held; *status (when given) gets Count's status, *warning
    // (when given) its warning (iWarningStatus).
    uint64_t Count(StatusCode *status = nullptr, int32_t *warning = nullptr) {
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        const StatusCode answer = Call(count);
        if (status != nullptr) *status = answer;
        if (warning != nullptr) *warning = count.iWarningStatus;
        return count.qwResultCount;
    }

    HostItem Item(uint64_t index) {
        HostItem item;
        char text[KT_UF_TEXT_SIZE] = "";
        UFItemRequest request = Block<UFItemRequest>(KT_UF_FN_ITEM, KT_UF_ITEM_SIZE, 6);
        request.qwIndex = index;
        request.psText = text;
        request.dwTextSize = sizeof text;
        item.status = Call(request);
        item.flags = request.qwFlags;
        item.text = text;
        item.matchInfo = request.ptMatchInfo;
        item.matchInfoCount = request.dwMatchInfoCount;
        return item;
    }

    // ItemText of the entry (negative: the entry stepped into); *status
    // (when given) gets the status.
    std::string ItemText(int64_t index, StatusCode *status = nullptr) {
        char text[KT_UF_TEXT_SIZE] = "";
        UFItemTextRequest request = Block<UFItemTextRequest>(KT_UF_FN_ITEM_TEXT, KT_UF_ITEM_TEXT_SIZE);
        request.iIndex = index;
        request.psText = text;
        request.dwTextSize = sizeof text;
        const StatusCode answer = Call(request);
        if (status != nullptr) *status = answer;
        return text;
    }

    // The address of entry index (negative: the entry stepped into), final
    // or not, formatted by the session's layout, line by line.
    std::vector<std::string> FinalLines(int64_t index = 0, uint32_t final = 1) {
        UFAddressRequest address = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
        address.iIndex = index;
        address.dwFinal = final;
        EXPECT_EQ(Call(address), KT_OK);
        UFFormatRequest format = Block<UFFormatRequest>(KT_UF_FN_FORMAT, KT_UF_FORMAT_SIZE, 6);
        format.ptAddress = address.ptAddress;
        format.dwMode = KT_UF_FORMAT_LAYOUT;
        EXPECT_EQ(Call(format), KT_OK);
        std::vector<std::string> lines;
        for (uint32_t n = 0; n < format.dwLineCount; ++n) lines.emplace_back(format.ppsLines[n]);
        return lines;
    }

    StatusCode StepIn(uint64_t index) {
        UFStepInRequest step = Block<UFStepInRequest>(KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
        step.qwIndex = index;
        return Call(step);
    }

    StatusCode EndSearch() {
        UFRequest end = Block<UFRequest>(KT_UF_FN_END_SEARCH, sizeof(UFRequest));
        return Call(end);
    }

    // Writes the installation the session opens into DataDir(): the GBR
    // sample set (gbr_ holds its positions) unless a test writes another.
    virtual void WriteInstallation() {
        GbrInstallation install;
        install.dir = DataDir();
        SieveDataSet set(DataDir(), install.base);
        gbr_ = WriteEngineGbrSet(set, &install.index);
        WriteGbrInstallation(install);
    }

    // Runs once the installation is written, before Open: a test that
    // serves the session from elsewhere starts its server here and sets
    // serverAddress_.
    virtual void BeforeOpen() {}

    EngineGbrSet gbr_;                       // positions of the written set
    std::string serverAddress_ = "KTLOCAL:";  // Open's server address

private:
    void *session_ = nullptr;
};

}  // namespace kt::test
