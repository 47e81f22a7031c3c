// Addresses whose exact match is found before other streets that could tie
// with it or beat it, as a host reads the answer through KTBatchGX_*: a
// small set of KING streets written from rows (engine_gbr_samename_set.h)
// and installed as a GBR data set. Once the best match explains the whole
// input, the search scans on only the streets that could still rival it;
// these inputs put such a rival after the exact record: the same street
// object written twice in one town under one postcode, the same street and
// premise number in three towns, a street whose name the input joins or
// splits (KINGSWAY and KINGS WAY under one postcode), and among them many
// KING streets of other towns that cannot rival it. The truth is the
// writer's rows alone: the record whose texts the input repeats, its lines
// in the layout (premise and street, town, postcode), at confidence 9 with
// the postcode kept or added; the twice-written record is one address.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/batch/batch_gbr_road_fixture.h"
#include "support/datasets/engine_gbr_samename_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {
namespace {

// Town, district, street, premise, postcode. The first row is written
// twice: two street objects of one text, town and postcode.
const std::vector<EngineGbrRow> kKingRows = {
    {"GLASGOW", "", "KING EDWARD LANE", "2", "G42 0AJ"},
    {"GLASGOW", "", "KING EDWARD LANE", "2", "G42 0AJ"},
    {"GLASGOW", "", "KING STREET", "14", "G1 5QT"},
    {"GLASGOW", "", "KINGSWAY", "12", "G14 9HJ"},
    {"GLASGOW", "", "KINGS WAY", "12", "G14 9HJ"},
    {"GLASGOW", "", "KING GEORGE V BRIDGE", "1", "G5 9RB"},
    {"STIRLING", "", "KING STREET", "14", "FK8 1DN"},
    {"STIRLING", "", "KINGS PARK ROAD", "2", "FK8 2JE"},
    {"PAISLEY", "", "KING STREET", "14", "PA1 2PR"},
    {"PAISLEY", "", "KING EDWARD ROAD", "2", "PA3 4DE"},
    {"PERTH", "", "KING STREET", "2", "PH2 8JA"},
    {"PERTH", "", "KING JAMES PLACE", "2", "PH2 8AE"},
    {"ABERDEEN", "", "KING STREET", "14", "AB24 5AA"},
    {"DUNDEE", "", "KING STREET", "2", "DD1 2JB"},
};

class BatchRoadCompleteBestTest : public BatchGbrRoadTest {
protected:
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        records_ = WriteEngineGbrRows(set, kKingRows, words);
    }

    std::vector<EngineGbrSameNameAddress> records_;
};

std::string Typed(const EngineGbrSameNameAddress &a, bool withPostcode) {
    return a.premise + " " + a.street + ", " + a.town + (withPostcode ? ", " + a.postcode : "");
}

// Every record typed as written, with its postcode and without: the record
// itself, sure, its postcode kept (or added), nothing left over, whichever
// rival streets the set holds after it.
TEST_F(BatchRoadCompleteBestTest, AnExactAddressIsItsOwnRecordWhateverRivalsFollowIt) {
    ASSERT_EQ(records_.size(), kKingRows.size());
    for (const EngineGbrSameNameAddress &a : records_) {
        for (const bool withPostcode : {true, false}) {
            const std::string input = Typed(a, withPostcode);
            SCOPED_TRACE(input);
            const BatchCleanAnswer r = CleanOnBatch(handle_, input);
            ASSERT_EQ(r.code.size(), 28u);
            EXPECT_EQ(r.code.substr(0, 3), withPostcode ? "R91" : "R92") << r.code;
            EXPECT_EQ(r.postcode, a.postcode);
            EXPECT_EQ(r.lines, (std::vector<std::string>{a.premise + " " + a.street, a.town, a.postcode}));
            EXPECT_TRUE(r.unused.empty());
        }
    }
}

}  // namespace
}  // namespace kt::test
