// Streets of one name in one town, told apart by the postcode typed, as a
// host reads the answer through KTBatchGX_*: the set of engine_gbr_samename_set.h
// installed as a GBR data set (gbr_installation.h) and cleaned with a GBR
// host's batch keys. The inputs and the truth come from the writer's own
// records: for each pair of same-named streets of a town, the postcode of
// either typed exactly, with a last character that neither has (one
// character from one postcode, two from the other), with the character in
// which the two differ replaced by a third (one from each), or left out.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/batch/batch_gbr_road_fixture.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/engine_gbr_samename_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/country_file_writer.h"

namespace kt::test {
namespace {

using SameNameResult = BatchCleanAnswer;

class BatchRoadSameNameTest : public BatchGbrRoadTest {
protected:
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        addresses_ = WriteEngineGbrSameNameSet(set, words);
    }

    SameNameResult Clean(const std::string &input) { return CleanOnBatch(handle_, input); }

    // The pairs of addresses on streets of one name in one town.
    std::vector<std::pair<EngineGbrSameNameAddress, EngineGbrSameNameAddress>> Pairs() const {
        std::vector<std::pair<EngineGbrSameNameAddress, EngineGbrSameNameAddress>> pairs;
        for (size_t a = 0; a < addresses_.size(); ++a)
            for (size_t b = a + 1; b < addresses_.size(); ++b)
                if (addresses_[a].street == addresses_[b].street && addresses_[a].town == addresses_[b].town)
                    pairs.emplace_back(addresses_[a], addresses_[b]);
        return pairs;
    }

    std::vector<EngineGbrSameNameAddress> addresses_;
};

// The lines of an address in the layout: premise and street, district,
// town, postcode (empty ones left out).
std::vector<std::string> SameNameLines(const EngineGbrSameNameAddress &a, bool withPostcode = true) {
    std::vector<std::string> lines{a.premise + " " + a.street};
    if (!a.district.empty()) lines.push_back(a.district);
    lines.push_back(a.town);
    if (withPostcode) lines.push_back(a.postcode);
    return lines;
}

// The input of an address with the postcode given (none when empty).
std::string SameNameInput(const EngineGbrSameNameAddress &a, const std::string &postcode) {
    return a.premise + " " + a.street + ", " + a.town + (postcode.empty() ? "" : ", " + postcode);
}

// Character differences of two texts of one length.
size_t SameNameDifferences(const std::string &x, const std::string &y) {
    size_t n = x.size() > y.size() ? x.size() - y.size() : y.size() - x.size();
    for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) n += x[i] != y[i] ? 1 : 0;
    return n;
}

// The postcode with its last letter replaced by the next one.
std::string SameNameLastChanged(std::string postcode) {
    postcode.back() = postcode.back() == 'Z' ? 'A' : static_cast<char>(postcode.back() + 1);
    return postcode;
}

// Exact postcode: that street, at confidence 9, the postcode kept.
// One character from one street's postcode and two from the other's: the
// nearer street, at confidence 5 (a corrected postcode is a guess), the
// postcode changed and the typed one an unused line.
TEST_F(BatchRoadSameNameTest, TheNearerPostcodeChoosesTheStreet) {
    const auto pairs = Pairs();
    ASSERT_EQ(pairs.size(), 3u);
    for (const auto &[first, second] : pairs) {
        for (const EngineGbrSameNameAddress *meant : {&first, &second}) {
            const EngineGbrSameNameAddress &other = meant == &first ? second : first;
            {
                SCOPED_TRACE(SameNameInput(*meant, meant->postcode));
                const SameNameResult r = Clean(SameNameInput(*meant, meant->postcode));
                EXPECT_EQ(r.code.substr(0, 4), "R913");
                EXPECT_EQ(r.postcode, meant->postcode);
                EXPECT_EQ(r.lines, SameNameLines(*meant));
                EXPECT_TRUE(r.unused.empty());
            }
            const std::string typed = SameNameLastChanged(meant->postcode);
            ASSERT_EQ(SameNameDifferences(typed, meant->postcode), 1u);
            ASSERT_GE(SameNameDifferences(typed, other.postcode), 2u);
            SCOPED_TRACE(SameNameInput(*meant, typed));
            const SameNameResult r = Clean(SameNameInput(*meant, typed));
            EXPECT_EQ(r.code.substr(0, 4), "R533");
            EXPECT_EQ(r.postcode, meant->postcode);
            EXPECT_EQ(r.lines, SameNameLines(*meant));
            EXPECT_EQ(r.unused, std::vector<std::string>{typed});
        }
    }
}

// A premise number the data lacks with the exact postcode of one of the
// streets: the answer is that street (match type P: known down to the
// street), with its postcode kept and the number left over, at confidence 5.
TEST_F(BatchRoadSameNameTest, APremiseTheDataLacksKeepsTheStreetOfTheExactPostcode) {
    for (const auto &[first, second] : Pairs()) {
        for (const EngineGbrSameNameAddress *meant : {&first, &second}) {
            EngineGbrSameNameAddress missing = *meant;
            missing.premise = "99";
            ASSERT_TRUE(std::none_of(addresses_.begin(), addresses_.end(),
                                     [&](const EngineGbrSameNameAddress &a) { return a.premise == missing.premise; }));
            const std::string input = SameNameInput(missing, meant->postcode);
            SCOPED_TRACE(input);
            const SameNameResult r = Clean(input);
            EXPECT_EQ(r.code.substr(0, 4), "P513");
            EXPECT_EQ(r.postcode, meant->postcode);
            std::vector<std::string> lines = SameNameLines(*meant);
            lines.front() = meant->street;
            EXPECT_EQ(r.lines, lines);
            EXPECT_EQ(r.unused, std::vector<std::string>{missing.premise});
        }
    }
}

// A postcode as near to one street's as to the other's, or none: neither
// street is chosen; the answer is the part both share (premise, street,
// town; match type O, or M where the streets lie in two districts and the
// district is left out too), without a postcode. With a postcode typed that
// neither has, the answer is below confidence 9 (the input's postcode is
// left over); without one the shared part is sure.
TEST_F(BatchRoadSameNameTest, APostcodeEquallyNearOrAbsentChoosesNeither) {
    for (const auto &[first, second] : Pairs()) {
        // The one character in which the pair's postcodes differ (in the
        // districts' pair they differ in more, so only the absent postcode
        // is tried there).
        std::vector<std::string> postcodes{""};
        if (SameNameDifferences(first.postcode, second.postcode) == 1) {
            std::string between = first.postcode;
            for (size_t i = 0; i < between.size(); ++i) {
                if (first.postcode[i] == second.postcode[i]) continue;
                between[i] = static_cast<char>(std::max(first.postcode[i], second.postcode[i]) + 1);
            }
            ASSERT_EQ(SameNameDifferences(between, first.postcode), 1u);
            ASSERT_EQ(SameNameDifferences(between, second.postcode), 1u);
            postcodes.push_back(between);
        }
        for (const std::string &postcode : postcodes) {
            const std::string input = SameNameInput(first, postcode);
            SCOPED_TRACE(input);
            const SameNameResult r = Clean(input);
            ASSERT_EQ(r.code.size(), 28u);
            // Streets in two districts also differ in the district, which
            // the answer leaves out (match type M: partly reduced).
            const char type = first.district != second.district ? 'M' : 'O';
            EXPECT_EQ(r.code.substr(0, 4), type + std::string(postcode.empty() ? "903" : "503"));
            if (!postcode.empty()) {
                EXPECT_EQ(r.unused, std::vector<std::string>{postcode});
            }
            EXPECT_EQ(r.postcode, "");
            ASSERT_FALSE(r.lines.empty());
            EXPECT_EQ(r.lines.front(), first.premise + " " + first.street);
            EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), first.town), r.lines.end());
            if (first.district != second.district) {
                EXPECT_EQ(std::find(r.lines.begin(), r.lines.end(), first.district), r.lines.end());
                EXPECT_EQ(std::find(r.lines.begin(), r.lines.end(), second.district), r.lines.end());
            }
        }
    }
}

}  // namespace
}  // namespace kt::test
