// The match code a host reads through KTBatchGX_Clean, letter by letter and
// postcode action by postcode action, against what the data writer holds:
// the sample set (engine_gbr_set.h, as ktsample installs it) and a small
// Windsor set written from rows (two streets of one name that share a
// postcode, two that do not, a premise without a postcode). The expected
// letter of each input follows from the writer's records alone: a whole
// record found is R (Q when the record has no postcode); part of one is P
// or O, and its generic bit says down to what (premise 0x2, street 0x4,
// place 0x8); records that fit equally well and differ in a street's
// descriptor are N or M; no record is K. The formatted lines are the
// record's own texts (or what the records share), never an element the
// input did not give that the data does not confirm.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/batch/batch_gbr_road_fixture.h"
#include "support/datasets/engine_gbr_samename_set.h"
#include "support/datasets/engine_gbr_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {
namespace {

using Lines = std::vector<std::string>;

// Generic information bits of a partial match: known down to the premise,
// the street, the place.
constexpr uint32_t kPartialPremise = 0x2, kPartialStreet = 0x4, kPartialPlace = 0x8;
constexpr uint32_t kPartialBits = kPartialPremise | kPartialStreet | kPartialPlace;

// One input and what the code must say about it. confidence '?' takes any.
struct MatchCodeCase {
    std::string input;
    char letter, confidence, postcodeAction;
    Lines lines, unused;
    uint32_t partial;  // the one partial bit a P or O answer carries; 0 otherwise
};

uint32_t GenericWord(const std::string &code) {
    return static_cast<uint32_t>(std::strtoul(code.substr(4, 8).c_str(), nullptr, 16));
}

void ExpectCase(int handle, const MatchCodeCase &c) {
    SCOPED_TRACE(c.input);
    const BatchCleanAnswer r = CleanOnBatch(handle, c.input);
    ASSERT_EQ(r.code.size(), 28u) << r.code;
    EXPECT_EQ(r.code[0], c.letter) << r.code;
    if (c.confidence != '?') {
        EXPECT_EQ(r.code[1], c.confidence) << r.code;
    }
    EXPECT_EQ(r.code[2], c.postcodeAction) << r.code;
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.unused, c.unused);
    EXPECT_EQ(GenericWord(r.code) & kPartialBits, c.partial) << r.code;
    // The postcode returned is the one the lines hold; action 0 returns none.
    const bool postcodeLine = !c.lines.empty() && c.postcodeAction != '0';
    EXPECT_EQ(r.postcode, postcodeLine ? c.lines.back() : "") << r.code;
}

// ---- The sample set ---------------------------------------------------------

class BatchMatchCodeSampleTest : public BatchGbrRoadTest {
protected:
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        records_ = WriteEngineGbrSet(set, words).addresses;
    }

    // The writer's record of the street (the first of that name) and its
    // lines as the sample's layout prints them.
    const EngineGbrAddress &Record(const std::string &street) const {
        for (const EngineGbrAddress &a : records_)
            if (a.street == street) return a;
        ADD_FAILURE() << "the writer wrote no " << street;
        return records_.front();
    }
    Lines Whole(const std::string &street) const {
        const EngineGbrAddress &a = Record(street);
        return {a.premise + " " + a.street, a.place, a.postcode};
    }

    // Opens the same set on another section of its own keys.
    int OpenSection(const std::string &name, const std::string &keys) {
        const std::string ini = config_.WriteFile(name + ".ini", "[" + name + "]\n" + keys);
        int handle = -1;
        EXPECT_EQ(KTBatchGX_Open(ini.c_str(), name.c_str(), 0, &handle), KT_OK);
        return handle;
    }

    std::vector<EngineGbrAddress> records_;
};

// Whole addresses: every postcode action a whole record can give. The
// input's postcode kept as typed is 1, none typed is 2 (the record's
// added). 3 is any other text than the one typed: a case or blank change of
// the same postcode at confidence 9, a correction at 5 with the typed
// postcode left over as unused input; a postcode the set lacks is a
// correction too.
TEST_F(BatchMatchCodeSampleTest, AWholeRecordIsRAndItsPostcodeActionSaysWhatBecameOfTheTypedPostcode) {
    const Lines downing = Whole("DOWNING STREET");
    const EngineGbrAddress &d = Record("DOWNING STREET");
    const std::string street = d.premise + " " + d.street + ", " + d.place;
    const MatchCodeCase cases[] = {
        {street + ", " + d.postcode, 'R', '9', '1', downing, {}, 0},
        {street, 'R', '9', '2', downing, {}, 0},
        {"10 downing street, london, sw1a 2aa", 'R', '9', '3', downing, {}, 0},
        {street + ", SW1A2AA", 'R', '9', '3', downing, {}, 0},
        {street + ", SW1A 2AB", 'R', '5', '3', downing, {"SW1A 2AB"}, 0},
        {street + ", NW1 6XE", 'R', '5', '3', downing, {"NW1 6XE"}, 0},
        // A town the set lacks: the street and its postcode are the record's.
        {d.premise + " " + d.street + ", MANCHESTER, " + d.postcode, 'R', '5', '1', downing, {"MANCHESTER"}, 0},
        // Two HIGH STREETs: the typed postcode one character from the first
        // chooses it.
        {"12 HIGH STREET, LONDON, E1 1AB", 'R', '5', '3', Whole("HIGH STREET"), {"E1 1AB"}, 0},
    };
    for (const MatchCodeCase &c : cases) ExpectCase(handle_, c);
}

// Part of an address: P with the postcode, O without, the partial bit
// naming the level the data confirms. A premise the street lacks leaves the
// street (its postcode hangs on the premise, so none without one typed);
// two HIGH STREETs of one premise number keep premise and street without
// either postcode; a street the town lacks leaves the town alone, whether
// or not a premise number of other streets was typed, and every word of
// the typed street unused.
TEST_F(BatchMatchCodeSampleTest, PartOfARecordIsPOrOWithTheLevelItReaches) {
    const EngineGbrAddress &d = Record("DOWNING STREET");
    const EngineGbrAddress &h = Record("HIGH STREET");
    const MatchCodeCase cases[] = {
        {"99 DOWNING STREET, LONDON, SW1A 2AA", 'P', '5', '1', {d.street, d.place, d.postcode}, {"99"}, kPartialStreet},
        {"99 DOWNING STREET, LONDON", 'O', '5', '0', {d.street, d.place}, {"99"}, kPartialStreet},
        {"12 HIGH STREET, LONDON", 'O', '9', '0', {h.premise + " " + h.street, h.place}, {}, kPartialPremise},
        {"221B BAKER STREET, LONDON, NW1 6XE", 'O', '5', '0', {"LONDON"}, {"221B BAKER STREET", "NW1 6XE"}, kPartialPlace},
        {"5 BAKER STREET, LONDON", 'O', '5', '0', {"LONDON"}, {"5 BAKER STREET"}, kPartialPlace},
        {"BAKER STREET, LONDON", 'O', '5', '0', {"LONDON"}, {"BAKER STREET"}, kPartialPlace},
    };
    for (const MatchCodeCase &c : cases) ExpectCase(handle_, c);
}

// No usable match (K: a street and town the set lacks, each component
// unused), nothing to search with (B), no search asked for (A under
// CleaningAction=N), no country (D: base country NUL, spotting off): after
// A, B and D the other 27 characters are 0, after K the three digits.
TEST_F(BatchMatchCodeSampleTest, NoMatchAndNoSearchAreKABAndD) {
    ExpectCase(handle_, {"5 KINGS ROAD, MANCHESTER, M1 1AA", 'K', '0', '0', {}, {"5 KINGS ROAD", "MANCHESTER", "M1 1AA"}, 0});
    const BatchCleanAnswer k = CleanOnBatch(handle_, "5 KINGS ROAD, MANCHESTER, M1 1AA");
    EXPECT_EQ(k.code.substr(0, 4), "K000");

    EXPECT_EQ(CleanOnBatch(handle_, "--- / ---").code, "B" + std::string(27, '0'));
    const int notSearched = OpenSection("NotSearched", GbrBatchKeys() + "CleaningAction=N\n");
    const BatchCleanAnswer a = CleanOnBatch(notSearched, "10 DOWNING STREET, LONDON, SW1A 2AA");
    EXPECT_EQ(a.code, "A" + std::string(27, '0'));
    const int noCountry = OpenSection("NoCountry", "CountryBase=NUL GBR\nCountrySpot=no\nAddressLineCount=1\nAddressLine1=S11\n");
    const BatchCleanAnswer none = CleanOnBatch(noCountry, "10 DOWNING STREET, LONDON, SW1A 2AA");
    EXPECT_EQ(none.code, "D" + std::string(27, '0'));
}

// ---- Streets of one name that differ in their descriptor -------------------

// WINDSOR: KINGS ROAD and KINGS AVENUE, premise 7 each, one postcode
// between them; QUEENS ROAD and QUEENS LANE, premise 9 each, a postcode
// each; PEASCOD STREET, premise 3, no postcode.
const std::vector<EngineGbrRow> kWindsorRows = {
    {"WINDSOR", "", "KINGS ROAD", "7", "SL4 2AD"},   {"WINDSOR", "", "KINGS AVENUE", "7", "SL4 2AD"},
    {"WINDSOR", "", "QUEENS ROAD", "9", "SL4 3BA"},  {"WINDSOR", "", "QUEENS LANE", "9", "SL4 3BQ"},
    {"WINDSOR", "", "PEASCOD STREET", "3", ""},
};

class BatchMatchCodeWindsorTest : public BatchGbrRoadTest {
protected:
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        WriteEngineGbrRows(set, kWindsorRows, words);
    }
};

// A street name typed without its descriptor fits both streets of that
// name: N when they share their postcode (kept as typed, or added), M when
// they do not (the postcodes left out); no partial bit, the premise and
// street name they share in the lines. A whole record without a postcode
// is Q, with postcode action 0 whether or not one was typed: a typed one
// is unused input, and as the record holds none to contradict it, the
// confidence stays 9.
TEST_F(BatchMatchCodeWindsorTest, EquallyGoodStreetsAreNOrMAndARecordWithoutPostcodeIsQ) {
    const MatchCodeCase cases[] = {
        {"7 KINGS, WINDSOR, SL4 2AD", 'N', '5', '1', {"7 KINGS", "WINDSOR", "SL4 2AD"}, {}, 0},
        {"7 KINGS, WINDSOR", 'N', '5', '2', {"7 KINGS", "WINDSOR", "SL4 2AD"}, {}, 0},
        {"9 QUEENS, WINDSOR", 'M', '5', '0', {"9 QUEENS", "WINDSOR"}, {}, 0},
        // A street the town lacks beside a premise number only PEASCOD
        // STREET has: the town's streets tie, two of them differing only in
        // their descriptor; once the street is gone, whichever tied first,
        // the answer is the town alone, not one of several addresses
        // differing in a detail.
        {"3 BAKER STREET, WINDSOR", 'O', '5', '0', {"WINDSOR"}, {"3 BAKER STREET"}, kPartialPlace},
        {"3 PEASCOD STREET, WINDSOR", 'Q', '9', '0', {"3 PEASCOD STREET", "WINDSOR"}, {}, 0},
        {"3 PEASCOD STREET, WINDSOR, SL4 1PE", 'Q', '9', '0', {"3 PEASCOD STREET", "WINDSOR"}, {"SL4 1PE"}, 0},
    };
    for (const MatchCodeCase &c : cases) ExpectCase(handle_, c);
}

}  // namespace
}  // namespace kt::test
