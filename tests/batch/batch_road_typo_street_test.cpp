// A street typed with one typo and no postcode, as a host reads the answer
// through KTBatchGX_*: a small set of towns whose streets overlap the way
// real ones do (THE STREET beside THE GREEN and THE CLOSE; LOWER BROAD
// CLOSE beside BROAD CLOSE) installed as a GBR data set and cleaned with a
// GBR host's batch keys. The truth is the writer's own record the input was
// made from: the typo is made from the record's street, and the answer must
// be that record's street, town and postcode, never a street that matches a
// shorter part of what was typed and drops the misspelt word.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/batch/batch_clean_answer.h"
#include "support/batch/batch_gbr_road_fixture.h"
#include "support/datasets/engine_gbr_samename_set.h"

namespace kt::test {
namespace {

// Streets named with a common word and a street type (THE ...), and
// streets named as another street of their town with a word before it.
const std::vector<EngineGbrRow> kTypoRows = {
    {"PEMBROKE DOCK", "", "THE STREET", "1", "SA72 6AG"},
    {"PEMBROKE DOCK", "", "THE GREEN", "1", "SA72 6BX"},
    {"PEMBROKE DOCK", "", "THE CRESCENT", "1", "SA72 6DR"},
    {"PEMBROKE DOCK", "", "THE CLOSE", "1", "SA72 6EW"},
    {"PEMBROKE DOCK", "", "THE AVENUE", "1", "SA72 6HL"},
    {"NELSON", "", "BROAD CLOSE", "2", "BB9 7AA"},
    {"NELSON", "", "LOWER BROAD CLOSE", "2", "BB9 7AB"},
    {"GLASGOW", "", "KINGS MEADOW", "12", "G2 4AA"},
    {"GLASGOW", "", "LOWER KINGS MEADOW", "12", "G2 4AB"},
    {"GLASGOW", "", "KING EDWARD STREET", "5", "G3 5AA"},
    {"GLASGOW", "", "NORTH KING EDWARD STREET", "5", "G3 5AB"},
};

class BatchRoadTypoStreetTest : public BatchGbrRoadTest {
protected:
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        addresses_ = WriteEngineGbrRows(set, kTypoRows, words);
    }

    const EngineGbrSameNameAddress &Address(const std::string &street) const {
        const auto found = std::find_if(addresses_.begin(), addresses_.end(),
                                        [&](const EngineGbrSameNameAddress &a) { return a.street == street; });
        if (found == addresses_.end()) throw std::invalid_argument("no such street: " + street);
        return *found;
    }

    std::vector<EngineGbrSameNameAddress> addresses_;
};

// One typo of the kinds a typist makes, at a letter of the street text.
enum class Typo { kReplaced, kSwapped, kLeftOut, kPutIn };

struct TypoCase {
    const char *street;
    Typo typo;
    size_t at;  // the letter of the street text the typo is made at
    char letter;  // the letter put in or replacing (kReplaced, kPutIn)
};

std::string WithTypo(std::string text, const TypoCase &c) {
    switch (c.typo) {
        case Typo::kReplaced: text[c.at] = c.letter; break;
        case Typo::kSwapped: std::swap(text[c.at], text[c.at + 1]); break;
        case Typo::kLeftOut: text.erase(c.at, 1); break;
        case Typo::kPutIn: text.insert(c.at, 1, c.letter); break;
    }
    return text;
}

// The street's key word misspelt: after THE (where every THE street of the
// town matches THE alone), the first word of a street whose last words name
// another street of the town, and that word swapped in a long name.
const TypoCase kTypoCases[] = {
    {"THE STREET", Typo::kReplaced, 9, 'J'},     // THE STREEJ
    {"THE CRESCENT", Typo::kReplaced, 6, 'Q'},   // THE CRQSCENT
    {"THE CLOSE", Typo::kSwapped, 4, 0},         // THE LCOSE
    {"THE AVENUE", Typo::kLeftOut, 6, 0},        // THE AVNUE
    {"THE GREEN", Typo::kLeftOut, 7, 0},         // THE GREN
    {"THE GREEN", Typo::kSwapped, 4, 0},         // THE RGEEN
    {"LOWER BROAD CLOSE", Typo::kPutIn, 0, 'L'},  // LLOWER BROAD CLOSE
    {"LOWER KINGS MEADOW", Typo::kSwapped, 2, 0},  // LOEWR KINGS MEADOW
    {"NORTH KING EDWARD STREET", Typo::kSwapped, 3, 0},  // NORHT KING EDWARD STREET
};

// Without the postcode, a street misspelt by one typo is the record's
// street: its premise, street and town with the record's postcode added, at
// the guess level (confidence 5, as every corrected street).
TEST_F(BatchRoadTypoStreetTest, AMisspeltStreetIsTheStreetWithinOneEditOfWhatWasTyped) {
    for (const TypoCase &c : kTypoCases) {
        const EngineGbrSameNameAddress &meant = Address(c.street);
        const std::string typed = WithTypo(meant.street, c);
        ASSERT_NE(typed, meant.street);
        const std::string input = meant.premise + " " + typed + ", " + meant.town;
        SCOPED_TRACE(input);
        const BatchCleanAnswer r = CleanOnBatch(handle_, input);
        ASSERT_EQ(r.code.size(), 28u);
        EXPECT_EQ(r.code.substr(0, 2), "R5");
        EXPECT_EQ(r.postcode, meant.postcode);
        EXPECT_EQ(r.lines, (std::vector<std::string>{meant.premise + " " + meant.street, meant.town, meant.postcode}));
    }
}

// Typed exactly, each street is itself at confidence 9, the shorter street
// of a pair included: a longer street that holds it is no better answer.
TEST_F(BatchRoadTypoStreetTest, AStreetTypedExactlyIsItselfEvenBesideALongerOne) {
    for (const EngineGbrSameNameAddress &a : addresses_) {
        const std::string input = a.premise + " " + a.street + ", " + a.town;
        SCOPED_TRACE(input);
        const BatchCleanAnswer r = CleanOnBatch(handle_, input);
        ASSERT_EQ(r.code.size(), 28u);
        EXPECT_EQ(r.code.substr(0, 2), "R9");
        EXPECT_EQ(r.postcode, a.postcode);
        EXPECT_EQ(r.lines, (std::vector<std::string>{a.premise + " " + a.street, a.town, a.postcode}));
        EXPECT_TRUE(r.unused.empty());
    }
}

}  // namespace
}  // namespace kt::test
