// A host's view of the verification engine plugin for tests: the kernel
// started, the engine stand-in serving messages 2802-2804, country data
// whose address model passes the batch client's item-name check, a session
// settings environment, and KTUFVireonAPI request blocks built as the
// capture framework builds them. Instances still open at the end of a test
// are closed through CloseEngine.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "kt_engine_protocol.h"
#include "kt_general.h"
#include "kt_verify_client.h"
#include "support/cdf_fixture.h"
#include "support/writers/country_file_writer.h"
#include "support/file_io_support.h"
#include "support/engine/vrc_engine_stub.h"
#include "support/engine/vrc_request_block.h"
#include "support/datasets/vrc_item_models.h"
#include "support/datasets/vrc_suppression_sets.h"

namespace kt::test {

// The session section of the settings environment.
inline constexpr const char *kVrcSessionSection = "Session";

// A reply body of the engine's search as the client reads its header: the
// set name, the match count, the verify level, the maximum-reached flag and
// the third flag; no matches follow.
inline std::string VrcReplyHeader(std::string_view setName, uint32_t count = 0, uint16_t verifyLevel = 0,
                                  uint16_t maximum = 0, uint16_t third = 0) {
    std::string body(setName);
    body.push_back('\0');
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
    for (uint16_t v : {verifyLevel, maximum, third}) {
        body.push_back(static_cast<char>(v & 0xff));
        body.push_back(static_cast<char>(v >> 8));
    }
    return body;
}

// A file of the client's golden sessions (tests/verify/client/golden).
inline std::filesystem::path ClientGoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "client" / "golden" / file;
}

// KT_REWRITE_GOLDEN=1 asks golden tests to rewrite their files.
inline bool RewriteGoldens() {
    const char *value = std::getenv("KT_REWRITE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

// Writes a golden file whole (its folder made when missing).
inline void WriteGoldenFile(const std::filesystem::path &path, const std::string &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

class VrcClientTest : public CountryDataTest {
protected:
    // serveInline false: the stand-in serves in its worker threads (needed
    // where the client's "ABORT" is awaited).
    void StartStub(bool serveInline = true) { ASSERT_EQ(stub_.Start(serveInline), KT_OK); }

    void SetUp() override {
        CountryDataTest::SetUp();
        // The tokeniser reads the country file from the program directory.
        programDir_ = std::make_unique<CountryFileDir>();
        ASSERT_TRUE(programDir_->ok());
        programDir_->Write(CountryFileWriter().Country("GBR").Country("USA").Country("AUS").Country("FRX"));
    }

    void TearDown() override {
        for (VRCInstance *&instance : open_) CloseInstance(instance);
        open_.clear();
        stub_.Stop();
        settings_.clear();
        for (CountryData *cd : countryData_) KTCDF_Delete(cd);
        countryData_.clear();
        countryTexts_.clear();
        programDir_.reset();
        CountryDataTest::TearDown();
    }

    // OpenEngine for the data id (country data of a well-formed model plus
    // the extra country keys) with the session keys in the settings
    // environment. *ppInstance receives what OpenEngine stored (kept for
    // closing at the end of the test). The status is the call's; the block's
    // status must equal it.
    StatusCode Open(VRCInstance **ppInstance, const char *dataId, const std::string &sessionKeys = "",
                    uint64_t engineId = KT_UF_ENGINE_VERIFY_BATCH, const char *sessionCountry = nullptr,
                    const std::string &countryKeys = "") {
        auto cdf = std::make_unique<IniText>(VrcItemCountryText(dataId, VrcItemModelKeys(dataId) + countryKeys));
        EXPECT_TRUE(cdf->ok());
        CountryData *cd = nullptr;
        EXPECT_EQ(kt::cdf::CreateCountryData(&cd, cdf->get(), dataId, nullptr, 0, nullptr), KT_OK);
        if (cd != nullptr) countryData_.push_back(cd);
        auto ini = std::make_unique<IniText>("[" + std::string(kVrcSessionSection) + "]\n" + sessionKeys);
        EXPECT_TRUE(ini->ok());
        void *stored = reinterpret_cast<void *>(uintptr_t{1});  // must be overwritten
        auto open = VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
        open.ppvInstance = &stored;
        open.ptConnection = stub_.Connection();
        open.ptCountryData = cd;
        open.psCountryCode = sessionCountry != nullptr ? sessionCountry : dataId;
        open.hIni = ini->get();
        open.psSection = kVrcSessionSection;
        open.qwEngineId = engineId;
        const StatusCode status = KTUFVireonAPI(&open.tHeader);
        EXPECT_EQ(open.tHeader.iStatus, status);
        *ppInstance = static_cast<VRCInstance *>(stored);
        if (*ppInstance != nullptr) open_.push_back(*ppInstance);
        countryTexts_.push_back(std::move(cdf));
        settings_.push_back(std::move(ini));
        return status;
    }

    // OpenEngine as a host opens a verification session: country data made
    // from the whole country text with the verification settings loaded,
    // the suppression sets handed over as the Overlay client hands them,
    // and settingsText (a whole ini text whose section "Session" holds the
    // session keys) as the settings environment. As Open otherwise.
    StatusCode OpenCountry(VRCInstance **ppInstance, const char *dataId, const std::string &countryText,
                           const std::string &settingsText, const std::vector<VrcSupprSet> &sets = {},
                           uint64_t engineId = KT_UF_ENGINE_VERIFY_BATCH) {
        *ppInstance = nullptr;
        auto cdf = std::make_unique<IniText>(countryText);
        EXPECT_TRUE(cdf->ok());
        CountryData *cd = nullptr;
        StatusCode status = kt::cdf::CreateCountryData(&cd, cdf->get(), dataId, nullptr, KT_CDF_CREATE_VERIFY, nullptr);
        // Creation from an environment leaves the verification settings to
        // the caller, as the data set's loader reads them.
        if (status == KT_OK) {
            countryData_.push_back(cd);
            status = kt::cdf::LoadBatchSpecials(cd, cdf->get(), "");
        }
        countryTexts_.push_back(std::move(cdf));
        if (status != KT_OK) return status;
        if (!sets.empty() && (status = StoreVrcSupprSets(cd, sets)) != KT_OK) return status;
        auto ini = std::make_unique<IniText>(settingsText);
        EXPECT_TRUE(ini->ok());
        void *stored = nullptr;
        auto open = VrcBlock<UFEngineOpenRequest>(KT_UFE_OPEN_ENGINE, nullptr, KT_UFE_OPEN_VERSION);
        open.ppvInstance = &stored;
        open.ptConnection = stub_.Connection();
        open.ptCountryData = cd;
        open.psCountryCode = dataId;
        open.hIni = ini->get();
        open.psSection = kVrcSessionSection;
        open.qwEngineId = engineId;
        status = KTUFVireonAPI(&open.tHeader);
        EXPECT_EQ(open.tHeader.iStatus, status);
        *ppInstance = static_cast<VRCInstance *>(stored);
        if (*ppInstance != nullptr) open_.push_back(*ppInstance);
        settings_.push_back(std::move(ini));
        return status;
    }

    StatusCode Close(VRCInstance *instance) {
        for (VRCInstance *&kept : open_)
            if (kept == instance) kept = nullptr;
        auto close = VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, instance);
        return KTUFVireonAPI(&close);
    }

    StatusCode Search(VRCInstance *instance, const char *text, uint64_t timeoutMs = 0, uint64_t maximum = 100,
                      FormatSpec *layout = nullptr, uint64_t flags = 0) {
        auto search = VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance);
        search.qwSearchFlags = flags;
        search.psText = text;
        search.qwTimeoutMs = timeoutMs;
        search.qwMaxMatches = maximum;
        search.ptLayout = layout;
        const StatusCode status = KTUFVireonAPI(&search.tHeader);
        EXPECT_EQ(search.tHeader.iStatus, status);
        return status;
    }

    StatusCode EndSearch(VRCInstance *instance) {
        auto end = VrcBlock<UFEngineRequest>(KT_UFE_END_SEARCH, instance);
        return KTUFVireonAPI(&end);
    }

    UFEngineCountReply Count(VRCInstance *instance) {
        auto count = VrcBlock<UFEngineCountReply>(KT_UFE_RESULT_COUNT, instance);
        EXPECT_EQ(KTUFVireonAPI(&count.tHeader), KT_OK);
        return count;
    }

    UFEngineResultReply Result(VRCInstance *instance, uint64_t index, StatusCode expected = KT_OK) {
        auto result = VrcBlock<UFEngineResultReply>(KT_UFE_GET_RESULT, instance);
        result.qwIndex = index;
        EXPECT_EQ(KTUFVireonAPI(&result.tHeader), expected);
        return result;
    }

    VrcEngineStub stub_;

private:
protected:
    // The verification session of a golden case: a plain one for the data
    // id when session is empty, else the country and settings texts of the
    // client's golden session files <session>.country.ini and
    // <session>.settings.ini, with the two suppression sets the golden
    // sessions search when searchedSets is set.
    VRCInstance *OpenGoldenSession(const char *dataId, const char *session, bool searchedSets) {
        VRCInstance *instance = nullptr;
        if (session == nullptr || session[0] == '\0') {
            EXPECT_EQ(Open(&instance, dataId), KT_OK);
            return instance;
        }
        const std::string stem = session;
        const std::string country = FileBytes(ClientGoldenPath(stem + ".country.ini").string());
        const std::string settings = FileBytes(ClientGoldenPath(stem + ".settings.ini").string());
        std::vector<VrcSupprSet> sets;
        if (searchedSets) {
            sets = {{"OTHER", {"L21A"}, {{"Elsewhere", "ELSE"}}},
                    {"MOVED", {"S11A", "S11A.L21M"}, {{"Gone away", "GONE"}, {"Deceased", "DEAD"}}}};
        }
        EXPECT_EQ(OpenCountry(&instance, dataId, country, settings, sets), KT_OK);
        return instance;
    }

private:

    void CloseInstance(VRCInstance *&instance) {
        if (instance == nullptr) return;
        auto close = VrcBlock<UFEngineRequest>(KT_UFE_CLOSE_ENGINE, instance);
        KTUFVireonAPI(&close);
        instance = nullptr;
    }

    std::unique_ptr<CountryFileDir> programDir_;
    std::vector<VRCInstance *> open_;
    std::vector<CountryData *> countryData_;
    std::vector<std::unique_ptr<IniText>> countryTexts_;
    std::vector<std::unique_ptr<IniText>> settings_;
};

}  // namespace kt::test
