// Addresses typed on one line through KTBatchGX_*, on a GBR set of real
// town names whose streets are of one word (BROADWAY, KINGSWAY, ...) and of
// several (STATION ROAD, THE AVENUE, ...): written with the bulk writer from
// given names (engine_gbr_bulk_set.h) as a whole installation, and cleaned
// with its own batch keys. Towns overlap (NEWPORT, NEWPORT PAGNELL) and a
// town begins with a street's word (WESTGATE ON SEA, the street WESTGATE).
// Each street's address is cleaned in the shapes hosts send it (lines
// apart or on one line without commas, with and without the postcode) and
// judged against the writer's own record: found whole at confidence 9 in
// every shape, found whole with the town typed first, and to the street
// when no premise is typed. A street typed
// in a town that lacks it, or misspelt, is never a confident answer.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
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

using OneLineAnswer = BatchCleanAnswer;

class BatchRoadOneLineTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        ASSERT_NO_THROW(names_ = OneLineNames());
        ASSERT_NO_THROW(WriteEngineGbrBulkInstallation(DataDir(), names_));
        ASSERT_NO_FATAL_FAILURE(StartBatchHost(config_, &savedIni_));
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kInstallationBatchSection, 0, &handle_),
                  KT_OK);
    }
    void TearDown() override {
        StopBatchHost(savedIni_);
        CaptureOpenTest::TearDown();
    }

    OneLineAnswer Clean(const std::string &input) { return CleanOnBatch(handle_, input); }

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

// The town typed first, without a postcode (as hosts whose records hold
// the town before the street send it): every street's premise 12 is the
// writer's record, found whole with its postcode added; NEWPORT's streets
// are not taken for NEWPORT PAGNELL's, nor the town WESTGATE ON SEA for the
// street WESTGATE.
TEST_F(BatchRoadOneLineTest, ATownTypedFirstIsFoundWithoutAPostcode) {
    constexpr uint32_t kPremise = 12;
    for (uint32_t s = 0; s < names_.streets.size(); ++s) {
        const EngineGbrBulkStreet &street = names_.streets[s];
        const std::string premise = std::to_string(kPremise) + " " + street.name;
        const std::string &town = names_.places[street.place];
        const std::string input = town + ", " + premise;
        SCOPED_TRACE(input);
        const OneLineAnswer answer = Clean(input);
        ASSERT_GE(answer.code.size(), 3u);
        EXPECT_EQ(answer.code[0], 'R') << answer.code;
        EXPECT_EQ(answer.code[2], '2') << answer.code;
        EXPECT_EQ(answer.lines, (std::vector<std::string>{premise, town, names_.Postcode(s, kPremise)}));
        EXPECT_EQ(answer.postcode, names_.Postcode(s, kPremise));
    }
}

// A street and its town without a premise, on one line and with a comma:
// the street is the answer, known to the street (match type O) at
// confidence 9, as the writer's record names it.
TEST_F(BatchRoadOneLineTest, AStreetWithoutAPremiseIsFoundToTheStreet) {
    for (const EngineGbrBulkStreet &street : names_.streets) {
        const std::string &town = names_.places[street.place];
        const std::vector<std::string> truth = {street.name, town};
        for (const std::string &input : {street.name + " " + town, street.name + ", " + town}) {
            SCOPED_TRACE(input);
            const OneLineAnswer answer = Clean(input);
            EXPECT_EQ(answer.code.substr(0, 2), "O9");
            EXPECT_EQ(answer.lines, truth);
        }
    }
}

// Inputs the data names no address for, on one line and with commas: a
// street typed with a town that lacks it (RIVERSIDE is in NEWPORT, not in
// NEWPORT PAGNELL nor in KINGSBRIDGE, whose PARKSIDE differs from it by a
// few letters), with and without a premise; a street word misspelt. An
// answer may guess (a street of the town, the street in its own town, the
// spelling corrected), never at confidence 9.
TEST_F(BatchRoadOneLineTest, AnAddressTheDataLacksIsNeverConfident) {
    const char *const inputs[] = {
        "12 BROADWAY DERBY",          "12 BROADWAY, DERBY",          "12 KINGSWAY KINGSBRIDGE",
        "12 KINGSWAY, KINGSBRIDGE",   "12 RIVERSIDE NEWPORT PAGNELL", "12 RIVERSIDE, NEWPORT PAGNELL",
        "RIVERSIDE NEWPORT PAGNELL",  "RIVERSIDE, NEWPORT PAGNELL",  "RIVERSIDE KINGSBRIDGE",
        "RIVERSIDE, KINGSBRIDGE",     "12 WESTGATE WESTGATE ON SEA", "12 ESPLANADE HARROGATE",
        "12 STATION ROAD DERBY",      "12 THE AVENUE NEWPORT",       "COMMERCIAL ROAD NEWPORT PAGNELL",
        "12 BRAODWAY BATH",           "BRAODWAY BATH",               "BRAODWAY, BATH",
        "DERBY, 12 BROADWAY",         "NEWPORT PAGNELL, 12 RIVERSIDE", "KINGSBRIDGE, 12 KINGSWAY",
        "BATH, 12 BRAODWAY"};
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        const OneLineAnswer answer = Clean(input);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_NE(answer.code[1], '9') << answer.code;
    }
}

}  // namespace
}  // namespace kt::test
