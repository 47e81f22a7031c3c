// The initialise request (message 2802) of four sessions, fixed as golden
// files in golden/: for each, the country data text and the settings text
// that make it, the body (.bin) and its field dump (.dump). Each body is
// built the way a host opens the engine, compared byte for byte and dump
// line for dump line, read back to exactly its length as the engine reads
// it and written again to the same bytes. The bodies are also the seeds of
// the body reader's fuzz target.
//
// After a deliberate change of the body, KT_REWRITE_GOLDEN=1 rewrites the
// .bin, .dump and seed files (never set it in CI); read the new dumps
// before keeping them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kt_verify_client.h"
#include "support/file_io_support.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace vrc_init_golden_test {

using kt::test::VrcSupprSet;
using kt::vrc::InitialiseRecord;

// What each session is there to show, checked on the decoded body so that
// a rewrite cannot quietly lose it.
struct GoldenCase {
    const char *name;    // file stem in golden/
    const char *dataId;
    std::vector<VrcSupprSet> sets;
    size_t resultRules;  // 14, 19 for FRX
    size_t stages;       // T
    size_t scriptVars;   // V
    const char *firstEngine;
    bool usaBlock;       // section 128 present
    size_t searchedSets;
    size_t secInfoFull;  // section 98: every accepted definition
    size_t streetFilters;
};

const std::vector<GoldenCase> &GoldenCases() {
    static const std::vector<GoldenCase> cases = {
        // Batch without stage keys: the default stage, with the country
        // data's script variable kept; the street filter words (two lines,
        // each a replacement and a word) sent as equivalences.
        {"gbr_default_stage", "GBR", {}, 14, 1, 1, "SVi", false, 0, 0, 4},
        // Certified FRX: two of three stages selected by the search level,
        // the French word lists and thresholds, filters not sent.
        {"frx_certified", "FRX", {}, 19, 2, 2, "MVSi", false, 0, 0, 0},
        // Certified USA: the certified block with cache level R.
        {"usa_certified", "USA", {}, 14, 1, 0, "MVSi", true, 0, 0, 0},
        // AUS: secondary information with one definition the settings skip,
        // one searched suppression set, and overrides from the settings.
        {"aus_secinfo_suppression", "AUS",
         {{"OTHER", {"L21A"}, {{"Elsewhere", "ELSE"}}},
          {"MOVED", {"S11A", "S11A.L21M"}, {{"Gone away", "GONE"}, {"Deceased", "DEAD"}}}},
         14, 1, 0, "SVi", false, 1, 3, 0},
    };
    return cases;
}

std::filesystem::path GoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "client" / "golden" / file;
}

std::filesystem::path GoldenSeedPath(const std::string &stem) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "vrc_init_buffer" /
           ("golden_" + stem + ".bin");
}

bool GoldenRewriteWanted() {
    const char *value = std::getenv("KT_REWRITE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

void GoldenWrite(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

class VrcInitGolden : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }

    // The body the engine received when the case's session opened.
    std::string BuildBody(const GoldenCase &c, uint32_t *searchFlags) {
        const std::string country = kt::test::FileBytes(GoldenPath(std::string(c.name) + ".country.ini").string());
        const std::string settings = kt::test::FileBytes(GoldenPath(std::string(c.name) + ".settings.ini").string());
        EXPECT_FALSE(country.empty());
        EXPECT_FALSE(settings.empty());
        stub_.ClearRequests();
        VRCInstance *instance = nullptr;
        EXPECT_EQ(OpenCountry(&instance, c.dataId, country, settings, c.sets), KT_OK)
            << kt::test::NewestErrorTexts();
        *searchFlags = instance != nullptr ? instance->dwSearchFlags : 0;
        const auto sent = stub_.Requests(kt::test::kVrcMsgInitialise);
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return "";
        EXPECT_EQ(sent[0].version, 0u);
        return sent[0].body;
    }
};

TEST_F(VrcInitGolden, BodiesMatchTheirGoldenFilesAndReadBackExactly) {
    const bool rewrite = GoldenRewriteWanted();
    for (const GoldenCase &c : GoldenCases()) {
        SCOPED_TRACE(c.name);
        uint32_t searchFlags = 0;
        const std::string body = BuildBody(c, &searchFlags);
        ASSERT_FALSE(body.empty());

        InitialiseRecord record;
        uint32_t failed = 0;
        ASSERT_TRUE(kt::vrc::DecodeInitialiseBody(reinterpret_cast<const uint8_t *>(body.data()), body.size(), record,
                                                  &failed))
            << "section " << failed;
        kt::vrc::SendBuffer again;
        ASSERT_EQ(kt::vrc::EncodeInitialiseBody(record, again), KT_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(again.Data()), again.Position()), body)
            << "written again differently";
        const std::string dump = kt::vrc::DumpInitialiseRecord(record);

        // What the session is there to show.
        EXPECT_EQ(record.countryCode, c.dataId);
        EXPECT_EQ(record.searchFlags, searchFlags) << "the instance keeps the flags it sent";
        EXPECT_EQ(record.resultRules.size(), c.resultRules);
        EXPECT_EQ(record.stages.size(), c.stages);
        EXPECT_EQ(record.scriptVars.size(), c.scriptVars);
        if (!record.stages.empty()) {
            EXPECT_EQ(record.stages[0].engine, c.firstEngine);
        }
        EXPECT_EQ(!record.usa.dpvLibName.empty(), c.usaBlock);
        EXPECT_EQ(record.sets.size(), c.searchedSets);
        EXPECT_EQ(record.secInfoFull.size(), c.secInfoFull);
        EXPECT_EQ(record.streetFilters.size(), c.streetFilters);
        EXPECT_FALSE(record.equivalences.empty()) << "the body ends with equivalence texts";

        const std::filesystem::path bin = GoldenPath(std::string(c.name) + ".bin");
        const std::filesystem::path dumpPath = GoldenPath(std::string(c.name) + ".dump");
        const std::filesystem::path seed = GoldenSeedPath(c.name);
        if (rewrite) {
            GoldenWrite(bin, body);
            GoldenWrite(dumpPath, dump);
            GoldenWrite(seed, body);
            continue;
        }
        EXPECT_EQ(kt::test::FileBytes(bin.string()), body) << "body differs from " << bin;
        EXPECT_EQ(kt::test::FileBytes(dumpPath.string()), dump) << "dump differs from " << dumpPath;
        EXPECT_EQ(kt::test::FileBytes(seed.string()), body) << "fuzz seed differs from " << bin;
    }
}

}  // namespace vrc_init_golden_test
