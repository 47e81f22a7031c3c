// Addresses typed on one line through KTBatchGX_*, on a GBR set of real
// town names whose streets are of one word (BROADWAY, KINGSWAY, ...) and of
// several (STATION ROAD, THE AVENUE, ...): written with the bulk writer from
// given names (engine_gbr_bulk_set.h) as a whole installation, and cleaned
// with its own batch keys. Towns overlap (NEWPORT, NEWPORT PAGNELL) and a
// town begins with a street's word (WESTGATE ON SEA, the street WESTGATE).
// Each street's address is cleaned in the shapes hosts send it (lines
// apart or on one line without commas, with and without the postcode) and
// judged against the writer's own record: found whole at confidence 9 in
// every shape. A street typed in a town that lacks it is never a confident
// answer.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/installation_files.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// The set: real towns, each street in one of them.
EngineGbrBulkNames OneLineNames() {
    EngineGbrBulkOptions options;
    options.premisesPerStreet = 12;
    options.premisesPerPostcode = 10;
    options.streetsPerOutward = 1;
    const std::vector<std::string> towns = {"BATH",    "DERBY",           "HARROGATE",      "NEWPORT",
                                            "NEWPORT PAGNELL", "WESTGATE ON SEA", "KINGSBRIDGE"};
    enum { kBath, kDerby, kHarrogate, kNewport, kPagnell, kWestgate, kKingsbridge };
    const std::vector<std::pair<std::string, uint32_t>> streets = {
        {"BROADWAY", kBath},          {"KINGSWAY", kDerby},        {"RIVERSIDE", kNewport},
        {"WESTGATE", kHarrogate},     {"ESPLANADE", kWestgate},    {"PARKSIDE", kKingsbridge},
        {"STATION ROAD", kBath},      {"MILL LANE", kDerby},       {"CHURCH STREET", kHarrogate},
        {"THE AVENUE", kPagnell},     {"MARKET PLACE", kPagnell},  {"HIGH STREET", kWestgate},
        {"FORE STREET", kKingsbridge}, {"COMMERCIAL ROAD", kNewport}};
    return EngineGbrBulkNamesOf(options, towns, streets);
}

struct OneLineAnswer {
    std::string code, postcode;
    std::vector<std::string> lines;  // the formatted lines that are not empty
};

class BatchRoadOneLineTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        savedIni_ = gsIniDefault;
        const std::string main =
            config_.WriteFile("main.ini", "[" + std::string(gsIniSection) + "]\nServerAddress=KTLOCAL:\n");
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", main.c_str());
        ASSERT_NO_THROW(names_ = OneLineNames());
        ASSERT_NO_THROW(WriteEngineGbrBulkInstallation(DataDir(), names_));
        ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kInstallationBatchSection, 0, &handle_),
                  KT_OK);
    }
    void TearDown() override {
        KTBatchGX_Shutdown();
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", savedIni_.c_str());
        CaptureOpenTest::TearDown();
    }

    OneLineAnswer Clean(const std::string &input) {
        OneLineAnswer answer;
        int search = -1;
        char postcode[16] = "x", iso[4] = "x", code[32] = "x";
        EXPECT_EQ(KTBatchGX_Clean(handle_, input.c_str(), &search, postcode, sizeof postcode, iso, code, sizeof code),
                  KT_OK);
        answer.code = code;
        answer.postcode = postcode;
        int count = 0;
        EXPECT_EQ(KTBatchGX_FormattedLineCount(search, &count), KT_OK);
        for (int n = 0; n < count; ++n) {
            char line[128] = "";
            EXPECT_EQ(KTBatchGX_GetFormattedLine(search, n, line, sizeof line), KT_OK);
            if (line[0] != '\0') answer.lines.emplace_back(line);
        }
        EXPECT_EQ(KTBatchGX_EndSearch(search), KT_OK);
        return answer;
    }

    TempDir config_;
    std::string savedIni_;
    EngineGbrBulkNames names_;
    int handle_ = -1;
};

// Every street's premise 12 in four shapes: lines apart or on one line
// without commas, each with and without its postcode. The answer is the
// writer's record (premise and street, town, postcode) at confidence 9, the
// postcode kept (1) or added (2).
TEST_F(BatchRoadOneLineTest, EveryStreetIsFoundOnOneLineAsWithCommas) {
    constexpr uint32_t kPremise = 12;
    for (uint32_t s = 0; s < names_.streets.size(); ++s) {
        const EngineGbrBulkStreet &street = names_.streets[s];
        const std::string premise = std::to_string(kPremise) + " " + street.name;
        const std::string &town = names_.places[street.place];
        const std::string postcode = names_.Postcode(s, kPremise);
        const std::vector<std::string> truth = {premise, town, postcode};
        const struct {
            std::string input;
            char postcodeAction;
        } shapes[] = {{premise + ", " + town + ", " + postcode, '1'},
                      {premise + ", " + town, '2'},
                      {premise + " " + town + " " + postcode, '1'},
                      {premise + " " + town, '2'}};
        for (const auto &shape : shapes) {
            SCOPED_TRACE(shape.input);
            const OneLineAnswer answer = Clean(shape.input);
            ASSERT_GE(answer.code.size(), 3u);
            EXPECT_EQ(answer.code.substr(0, 2), "R9");
            EXPECT_EQ(answer.code[2], shape.postcodeAction);
            EXPECT_EQ(answer.lines, truth);
            EXPECT_EQ(answer.postcode, postcode);
        }
    }
}

// A street typed with a town that has no street of that name, on one line
// and with commas, without a postcode: whatever comes back is not at
// confidence 9 (the data names no such address).
TEST_F(BatchRoadOneLineTest, AStreetInATownThatLacksItIsNeverConfident) {
    const char *const inputs[] = {"12 BROADWAY DERBY",         "12 BROADWAY, DERBY",
                                  "12 KINGSWAY KINGSBRIDGE",   "12 KINGSWAY, KINGSBRIDGE",
                                  "12 RIVERSIDE NEWPORT PAGNELL", "12 RIVERSIDE, NEWPORT PAGNELL",
                                  "12 WESTGATE WESTGATE ON SEA", "12 ESPLANADE HARROGATE",
                                  "12 STATION ROAD DERBY",     "12 THE AVENUE NEWPORT"};
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        const OneLineAnswer answer = Clean(input);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_NE(answer.code[1], '9') << answer.code;
    }
}

}  // namespace
}  // namespace kt::test
