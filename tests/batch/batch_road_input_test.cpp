// The batch road as a host reads it through KTBatchGX_*: the small GBR set
// of the engine's batch road (engine_gbr_set.h) installed as a real GBR data
// set is (gbr_installation.h: its country data with two search stages,
// street descriptors and priority rules, its fuzzy dictionary indexes) and
// cleaned with a GBR host's batch keys. Addresses as hosts type them
// (misspelt, on one line, reordered, every postcode shape) find their
// record, a correction never at confidence 9; and two promises to a host:
// no input word is lost silently (each one the match neither uses nor
// corrects is an unused line), and a well-formed input postcode is never
// replaced by another address's postcode at confidence 9. One fixture keeps a minimal
// configuration of its own (see BatchRoadInputMinimalTest).
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_search.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/batch/batch_gbr_road_fixture.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/country_file_writer.h"
#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/engine_gbr_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/engine/input_words.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"
#include "support/datasets/vrc_item_models.h"

namespace kt::test {
namespace {

using RoadInputResult = BatchCleanAnswer;

// The match code's confidence and postcode action (0 none, 1 unchanged,
// 2 added, 3 changed).
char RoadInputConfidence(const RoadInputResult &r) { return r.code.size() > 1 ? r.code[1] : '?'; }
char RoadInputPostcodeAction(const RoadInputResult &r) { return r.code.size() > 2 ? r.code[2] : '?'; }

class BatchRoadInputTest : public BatchGbrRoadTest {
protected:
    // Writes the data set's tree and dictionary and its index words: the
    // small set of engine_gbr_set.h here.
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        records_ = WriteEngineGbrSet(set, words).addresses;
    }

    // Cleans the address; the search handle stays open in *search when
    // asked for (the caller ends it), else it is ended here.
    RoadInputResult Clean(const char *input, int *search = nullptr) {
        RoadInputResult r = CleanOnBatch(handle_, input, search);
        EXPECT_EQ(r.iso, "GBR");
        return r;
    }

    // Every word of the input is in the formatted lines or an unused line as
    // often as it was typed, or is one the match corrected; no word the lines
    // use is also an unused line unless it was typed that often.
    static void ExpectNoWordLost(const std::string &input, const RoadInputResult &r,
                                 const std::vector<std::string> &corrected = {}) {
        ExpectInputWordsAccounted(input, r.lines, r.unused, corrected);
    }

    std::vector<EngineGbrAddress> records_;  // the set's addresses, as written
};

// Addresses that leave words over: a street name the data does not have
// beside the premise and postcode that found 10 DOWNING STREET (its type,
// the data street's own descriptor, is used); a street the data does not
// have beside a premise three streets share (their equally good matches
// merged into the place alone: a premise number without its street is no
// premise of the input's street, so the typed premise and street are
// unused); a
// misspelt street, corrected (the word it replaces is neither used nor
// lost); a locality the data does not have between street and place.
// Consecutive unused words of a component make one unused line, and every
// input word is in the lines or the unused lines, or corrected.
TEST_F(BatchRoadInputTest, TheReadmesSampleTableIsTheSetAsWrittenAndEachRowCleansWhole) {
    // The README's table of the sample set ("### The sample set") holds
    // exactly the writer's records, and each row, typed as an address,
    // comes back whole and sure: a newcomer can build inputs from it.
    std::ifstream file(std::string(KT_TEST_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(file.good());
    std::string line;
    bool inSection = false;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(file, line)) {
        if (line.rfind("### ", 0) == 0 || line.rfind("## ", 0) == 0) inSection = line == "### The sample set";
        if (!inSection || line.rfind("| ", 0) != 0 || line.rfind("| premise ", 0) == 0) continue;
        std::vector<std::string> cells;
        std::string cell;
        for (size_t i = 1; i < line.size(); ++i) {
            if (line[i] != '|') {
                cell += line[i];
                continue;
            }
            const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            cell.clear();
        }
        rows.push_back(cells);
    }
    std::vector<std::vector<std::string>> written;
    for (const EngineGbrAddress &a : records_) written.push_back({a.premise, a.street, a.place, a.postcode});
    std::vector<std::vector<std::string>> listed = rows;
    std::sort(listed.begin(), listed.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(listed, written);
    for (const std::vector<std::string> &row : rows) {
        ASSERT_EQ(row.size(), 4u);
        const std::string input = row[0] + " " + row[1] + ", " + row[2] + ", " + row[3];
        SCOPED_TRACE(input);
        const RoadInputResult r = Clean(input.c_str());
        EXPECT_EQ(r.code.substr(0, 2), "R9");
        EXPECT_EQ(r.postcode, row[3]);
        EXPECT_EQ(r.lines, (std::vector<std::string>{row[0] + " " + row[1], row[2], row[3]}));
        EXPECT_TRUE(r.unused.empty());
    }
}

TEST_F(BatchRoadInputTest, EveryInputWordTheMatchLeavesIsAnUnusedLine) {
    const std::vector<std::string> downing = {"10 DOWNING STREET", "LONDON", "SW1A 2AA"};
    struct Case {
        const char *input;
        std::vector<std::string> lines;
        std::vector<std::string> unused;
        std::vector<std::string> corrected;
    } cases[] = {
        {"10 BAKER STREET, LONDON, SW1A 2AA", downing, {"BAKER"}, {}},
        {"5 BAKER STREET, LONDON", {"LONDON"}, {"5 BAKER STREET"}, {}},
        {"5 DALXTON LANE, LONDON, EC8A 3AH", {"5 DALSTON LANE", "LONDON", "EC8A 3AH"}, {}, {"DALXTON"}},
        // A word the match put another in place of, more than a typo
        // away from every word of the address, is unused as typed; a typo
        // (LONDOM) and words typed joined (DOWNINGSTREET) are not.
        {"5 DALMORTON LANE, LONDON", {"5 DALSTON LANE", "LONDON", "EC8A 3AH"}, {"DALMORTON"}, {}},
        {"5 DALSTON LANE, LONDOM, EC8A 3AH", {"5 DALSTON LANE", "LONDON", "EC8A 3AH"}, {}, {"LONDOM"}},
        {"10 DOWNINGSTREET, LONDON, SW1A 2AA", downing, {}, {"DOWNINGSTREET"}},
        {"10 DOWNING STREET, WESTMINSTER, LONDON, SW1A 2AA", downing, {"WESTMINSTER"}, {}},
        // Nothing twice: the writer's own piece after the street stays alone.
        {"10 DOWNING STREET EXTRA, LONDON, SW1A 2AA", downing, {"EXTRA"}, {}},
        // And nothing where the match uses every word.
        {"10 DOWNING STREET, LONDON, SW1A 2AA", downing, {}, {}},
        {"99 DOWNING STREET, LONDON, SW1A 2AA", {"DOWNING STREET", "LONDON", "SW1A 2AA"}, {"99"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const RoadInputResult r = Clean(c.input);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.unused, c.unused);
        ExpectNoWordLost(c.input, r, c.corrected);
    }
}

// The words the match uses are never unused lines, and the words it does
// not use always are, as often as they were typed: a component after the
// town that the returned address holds (the match's map has no entry for
// it); text before the premise in its component, kept apart from the spent
// input the formatting drops; street types beside the street that the
// data's street already has (a second type, the same one again, one before
// other text). Truth from the set's records (engine_gbr_set.h).
TEST_F(BatchRoadInputTest, UsedWordsAreNeverUnusedAndUnusedOnesAlwaysAre) {
    const std::vector<std::string> downing = {"10 DOWNING STREET", "LONDON", "SW1A 2AA"};
    struct Case {
        const char *input;
        std::vector<std::string> lines;
        std::vector<std::string> unused;
    } cases[] = {
        {"LONDON, 5 DALSTON LANE", {"5 DALSTON LANE", "LONDON", "EC8A 3AH"}, {}},
        {"LONDON, 10 DOWNING STREET", downing, {}},
        {"FLAT 3 10 DOWNING STREET, LONDON, SW1A 2AA", downing, {"FLAT 3"}},
        {"10 DOWNING STREET ROAD, LONDON, SW1A 2AA", downing, {"ROAD"}},
        {"10 DOWNING STREET STREET, LONDON, SW1A 2AA", downing, {"STREET"}},
        {"10 DOWNING STREET LANE FOO, LONDON, SW1A 2AA", downing, {"LANE FOO"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const RoadInputResult r = Clean(c.input);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.unused, c.unused);
        ExpectNoWordLost(c.input, r);
    }
}

// An address of which the set holds nothing (a street and town not in it,
// in every shape a host sends: with commas, on one line, with a postcode
// the set lacks, a place alone) finds no address: no line, no postcode, no
// confidence; and every word typed comes back as an unused line, each
// component whole, in the order typed. Truth: none of these words is in
// the set's records.
TEST_F(BatchRoadInputTest, AnAddressNotFoundListsEveryInputWordAsUnused) {
    struct Case {
        const char *input;
        std::vector<std::string> unused;
    } cases[] = {
        {"QUIXLEY STREET, KELMSTON", {"QUIXLEY STREET", "KELMSTON"}},
        {"7 QUIXLEY STREET, KELMSTON", {"7 QUIXLEY STREET", "KELMSTON"}},
        {"7 QUIXLEY STREET KELMSTON", {"7 QUIXLEY STREET KELMSTON"}},
        {"7 QUIXLEY STREET, KELMSTON, KX9 4QQ", {"7 QUIXLEY STREET", "KELMSTON", "KX9 4QQ"}},
        {"KELMSTON", {"KELMSTON"}},
    };
    std::vector<std::string> setWords;
    for (const EngineGbrAddress &a : records_)
        for (const std::string &word : AddressWords(a.premise + " " + a.street + " " + a.place + " " + a.postcode))
            setWords.push_back(word);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        for (const std::string &word : AddressWords(c.input)) {
            if (word == "STREET") continue;  // the one word the set holds: a street type
            EXPECT_EQ(std::count(setWords.begin(), setWords.end(), word), 0) << word;
        }
        const RoadInputResult r = Clean(c.input);
        EXPECT_EQ(r.code.substr(0, 2), "K0") << r.code;
        EXPECT_TRUE(r.lines.empty());
        EXPECT_EQ(r.postcode, "");
        EXPECT_EQ(r.unused, c.unused);
        ExpectNoWordLost(c.input, r);
    }
}

// A suffix letter joined to a premise number the data holds without it
// (10A for the set's 10 DOWNING STREET) comes back as the premise-suffix
// kind of unused input, the number alone in the address.
TEST_F(BatchRoadInputTest, AJoinedSuffixLetterTheDataLacksIsAnUnusedPremiseSuffix) {
    const char *const input = "10A DOWNING STREET, LONDON, SW1A 2AA";
    int search = -1;
    const RoadInputResult r = Clean(input, &search);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"10 DOWNING STREET", "LONDON", "SW1A 2AA"}));
    ASSERT_EQ(r.unused, (std::vector<std::string>{"A"}));
    // 10A is split into the number and its suffix letter.
    ExpectNoWordLost(input, r, {"10A"});
    char text[32] = "";
    long completeness = 0, kind = 0, position = 0;
    int careOf = -1, premiseSuffix = -1;
    EXPECT_EQ(KTBatchGX_GetUnusedInput(search, 0, text, sizeof text, &completeness, &kind, &position, &careOf,
                                       &premiseSuffix),
              KT_OK);
    EXPECT_STREQ(text, "A");
    EXPECT_EQ(premiseSuffix, 1);
    EXPECT_EQ(careOf, 0);
    EXPECT_EQ(KTBatchGX_EndSearch(search), KT_OK);
}

// The shapes of a premise that the data's premise number alone does not
// confirm, made from each of the set's records (numbered premises only): a
// building name beside the number, a floor, a suffix letter typed apart, a
// flat without its building number. None gives an address at confidence 9,
// no input word is lost, a separated suffix letter is answered as the
// joined one is (the number found, the letter an unused line), and a flat
// number is no building number: the street without a premise, the flat an
// unused line.
TEST_F(BatchRoadInputTest, PremiseShapesTheDataDoesNotConfirmAreNeverConfident) {
    ASSERT_FALSE(records_.empty());
    for (const EngineGbrAddress &a : records_) {
        const std::string street = ", " + a.street + ", " + a.place;
        const std::string building = a.premise + " ROSE HOUSE" + street;
        const std::string floor = a.premise + "TH FLOOR" + street;
        const std::string flat = "FLAT " + a.premise + street;
        // Ordinals whose letters are words of their own elsewhere (ST).
        const std::string first = "1ST FLOOR" + street;
        const std::string third = "3RD FLOOR, " + a.premise + " " + a.street + ", " + a.place;
        for (const std::string &input : {building, floor, flat, first, third}) {
            SCOPED_TRACE(input);
            const RoadInputResult r = Clean(input.c_str());
            EXPECT_NE(RoadInputConfidence(r), '9') << r.code;
            ExpectNoWordLost(input, r);
            if (input != flat) continue;
            EXPECT_EQ(r.code.substr(0, 2), "O5");
            EXPECT_EQ(r.lines, (std::vector<std::string>{a.street, a.place}));
            EXPECT_EQ(r.unused, (std::vector<std::string>{"FLAT " + a.premise}));
        }
        const std::string separated = a.premise + " D" + street + ", " + a.postcode;
        const std::string joined = a.premise + "D" + street + ", " + a.postcode;
        SCOPED_TRACE(separated);
        const RoadInputResult apart = Clean(separated.c_str());
        const RoadInputResult together = Clean(joined.c_str());
        EXPECT_NE(RoadInputConfidence(apart), '9') << apart.code;
        EXPECT_EQ(apart.code, together.code);
        EXPECT_EQ(apart.lines, together.lines);
        EXPECT_EQ(apart.postcode, a.postcode);
        EXPECT_EQ(apart.unused, (std::vector<std::string>{"D"}));
        ASSERT_FALSE(apart.lines.empty());
        EXPECT_EQ(apart.lines[0], a.premise + " " + a.street);
    }
}

// A building name the data lacks, typed without a number before the street
// (DOWNING STREET holds one premise, 10; HAMPSTEAD LANE one, 5; two HIGH
// STREETs one each): the street's only record is not the building typed,
// so no premise of the writer's records comes back, and the name is an
// unused line, with and without the postcode.
TEST_F(BatchRoadInputTest, ABuildingNameTheDataLacksBecomesNoOtherPremise) {
    ASSERT_FALSE(records_.empty());
    for (const EngineGbrAddress &a : records_) {
        const std::string street = "THE OLD RECTORY, " + a.street + ", " + a.place;
        for (const std::string &input : {street, street + ", " + a.postcode}) {
            SCOPED_TRACE(input);
            const RoadInputResult r = Clean(input.c_str());
            for (const EngineGbrAddress &held : records_)
                for (const std::string &line : r.lines) EXPECT_NE(line, held.premise + " " + held.street) << r.code;
            EXPECT_EQ(r.unused, (std::vector<std::string>{"THE OLD RECTORY"}));
            ExpectNoWordLost(input, r);
        }
    }
}

// How a host reads the new unused lines: part of a component, after the
// element before it (a street name the data lacks, beside the premise); the
// whole component (a postcode that contradicts the street and town named
// exactly).
TEST_F(BatchRoadInputTest, UnusedInputTellsPartOrWholeAndItsPlace) {
    struct Case {
        const char *input;
        const char *text;
        long completeness;  // 1 whole, 2 part
    } cases[] = {
        {"10 BAKER STREET, LONDON, SW1A 2AA", "BAKER", 2},
        {"5 HAMPSTEAD LANE, LONDON, SW2A 3DN", "SW2A 3DN", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        int search = -1;
        const RoadInputResult r = Clean(c.input, &search);
        ASSERT_EQ(r.unused, (std::vector<std::string>{c.text}));
        char text[32] = "";
        long completeness = 0, kind = 0, position = 0;
        int careOf = -1, premiseSuffix = -1;
        EXPECT_EQ(KTBatchGX_GetUnusedInput(search, 0, text, sizeof text, &completeness, &kind, &position, &careOf,
                                           &premiseSuffix),
                  KT_OK);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(completeness, c.completeness);
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(position, 2) << "after the element before it";
        EXPECT_EQ(careOf, 0);
        EXPECT_EQ(premiseSuffix, 0);
        EXPECT_EQ(KTBatchGX_EndSearch(search), KT_OK);
    }
}

// The promise itself, whatever address comes back: a match that carries
// another postcode than the input's well-formed one (another street's, or
// none) is never at confidence 9, and the input postcode is an unused line.
void ExpectPostcodeNotReplaced(const RoadInputResult &r, const std::string &inputPostcode) {
    if (r.postcode == inputPostcode) return;
    EXPECT_NE(RoadInputConfidence(r), '9');
    EXPECT_NE(std::find(r.unused.begin(), r.unused.end(), inputPostcode), r.unused.end())
        << "the input's postcode is not an unused line";
}

// A well-formed input postcode chooses the address it belongs to among the
// candidates scored, unchanged, even against a street the data does not
// have (which leaves the match without a street, at confidence 5: no better
// than 5 without the street) or a misspelt one (found by the fuzzy stage and
// corrected, a guess at 5; the street type LANE is a descriptor, so it no
// longer steps into LANERCOST ROAD). A match that carries another postcode
// (another street's, or none of the data's) is never at confidence 9: the
// street and town named exactly win over a mistyped postcode or another
// street's, at 5, the postcode action says changed, and the input postcode
// is an unused line.
TEST_F(BatchRoadInputTest, WellFormedPostcodeIsNeverReplacedAtConfidence9) {
    struct Case {
        const char *input;
        const char *inputPostcode;
        char confidence;
        char postcodeAction;
        const char *postcode;  // the match's
        const char *firstLine;
        std::vector<std::string> corrected;
    } cases[] = {
        {"10 BAKER STREET, LONDON, SW1A 2AA", "SW1A 2AA", '5', '1', "SW1A 2AA", "10 DOWNING STREET", {}},
        {"5 HAMPSTEAD LANE, LONDON, NW3A 7JR", "NW3A 7JR", '9', '1', "NW3A 7JR", "5 HAMPSTEAD LANE", {}},
        {"5 DALXTON LANE, LONDON, EC8A 3AH", "EC8A 3AH", '5', '1', "EC8A 3AH", "5 DALSTON LANE", {"DALXTON"}},
        {"5 HAMPSTEAD LANE, LONDON, SW2A 3DN", "SW2A 3DN", '5', '3', "NW3A 7JR", "5 HAMPSTEAD LANE", {}},
        {"10 DOWNING STREET, LONDON, NW3A 7JR", "NW3A 7JR", '5', '3', "SW1A 2AA", "10 DOWNING STREET", {}},
        // A typo in the inward code: a postcode the data does not hold.
        {"10 DOWNING STREET, LONDON, SW1A 2AB", "SW1A 2AB", '5', '3', "SW1A 2AA", "10 DOWNING STREET", {}},
        // Two HIGH STREETs hold premise 12, neither the postcode: merged,
        // their postcodes set aside (no postcode, no action).
        {"12 HIGH STREET, LONDON, SW9A 9ZZ", "SW9A 9ZZ", '5', '0', "", "12 HIGH STREET", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const RoadInputResult r = Clean(c.input);
        EXPECT_EQ(RoadInputConfidence(r), c.confidence);
        EXPECT_EQ(RoadInputPostcodeAction(r), c.postcodeAction);
        EXPECT_EQ(r.postcode, c.postcode);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines[0], c.firstLine);
        ExpectPostcodeNotReplaced(r, c.inputPostcode);
        ExpectNoWordLost(c.input, r, c.corrected);
    }
}

// Addresses as hosts type them, judged against the set's own records
// (engine_gbr_set.h): the match code's letter, confidence, postcode and
// address actions, the postcode, the lines that are not empty and the
// unused lines. A right address found only by correcting the input is a
// guess, never confidence 9.
TEST_F(BatchRoadInputTest, AddressesAsTypedFindTheirRecord) {
    const std::vector<std::string> downing = {"10 DOWNING STREET", "LONDON", "SW1A 2AA"};
    struct Case {
        const char *input;
        const char *code;
        const char *postcode;
        std::vector<std::string> lines;
        std::vector<std::string> unused;
    } cases[] = {
        {"10 DOWNING STREET, LONDON, SW1A 2AA", "R913", "SW1A 2AA", downing, {}},
        // A misspelt street word: found, at confidence 5.
        {"10 DOWNIGN STREET, LONDON, SW1A 2AA", "R513", "SW1A 2AA", downing, {}},
        {"5 HAMPSTEDA LANE, LONDON, NW3A 7JR", "R513", "NW3A 7JR", {"5 HAMPSTEAD LANE", "LONDON", "NW3A 7JR"}, {}},
        // A letter before the first one of the street or the town.
        {"10 XDOWNING STREET, LONDON, SW1A 2AA", "R513", "SW1A 2AA", downing, {}},
        {"10 DOWNING STREET, XLONDON, SW1A 2AA", "R513", "SW1A 2AA", downing, {}},
        // A misspelt town next to a good postcode.
        {"10 DOWNING STREET, LODNON, SW1A 2AA", "R513", "SW1A 2AA", downing, {}},
        // The whole address on one line without commas; the postcode first.
        {"10 DOWNING STREET LONDON SW1A 2AA", "R913", "SW1A 2AA", downing, {}},
        {"SW1A 2AA, 10 DOWNING STREET, LONDON", "R913", "SW1A 2AA", downing, {}},
        // A postcode of the shape A9 9AA chooses the first of two HIGH STREETs.
        {"12 HIGH STREET, LONDON, E1 1AA", "R913", "E1 1AA", {"12 HIGH STREET", "LONDON", "E1 1AA"}, {}},
        {"FLAT 3, 10 DOWNING STREET, LONDON, SW1A 2AA", "R513", "SW1A 2AA", downing, {"FLAT 3"}},
        {"10 DOWNING STREET, LONDON", "R923", "SW1A 2AA", downing, {}},
        {"XYZZY", "K000", "", {}, {"XYZZY"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const RoadInputResult r = Clean(c.input);
        EXPECT_EQ(r.code.substr(0, 4), c.code);
        EXPECT_EQ(r.code.size(), kt::batch::kMatchCodeLength);
        EXPECT_EQ(r.postcode, c.postcode);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.unused, c.unused);
    }
}

// Every shape of a British postcode (the outward code A9, A99, A9A, AA9, AA99
// or AA9A, then a blank and the inward code 9AA), written with and without
// the blank, is recognised as the input's postcode: the match, 10 DOWNING
// STREET with the data's SW1A 2AA, reports the postcode changed (action 3)
// and keeps the input's, in its standard form, as unused input. Text of no
// postcode shape is not a postcode: the data's is added (action 2).
TEST_F(BatchRoadInputTest, EveryShapeOfABritishPostcodeIsTheInputsPostcode) {
    struct Case {
        const char *postcode;
        char action;
        const char *unused;
    } cases[] = {
        {"M1 1AE", '3', "M1 1AE"},     {"B33 8TH", '3', "B33 8TH"},   {"W1A 0AX", '3', "W1A 0AX"},
        {"CR2 6XH", '3', "CR2 6XH"},   {"DN55 1PT", '3', "DN55 1PT"}, {"EC1A 1BB", '3', "EC1A 1BB"},
        {"M11AE", '3', "M1 1AE"},      {"DN551PT", '3', "DN55 1PT"},  {"EC1A1BB", '3', "EC1A 1BB"},
        {"XX1", '2', "XX1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.postcode);
        const RoadInputResult r = Clean((std::string("10 DOWNING STREET, LONDON, ") + c.postcode).c_str());
        EXPECT_EQ(r.code.substr(0, 1), "R");
        EXPECT_EQ(RoadInputPostcodeAction(r), c.action);
        EXPECT_EQ(r.postcode, "SW1A 2AA");
        EXPECT_EQ(r.unused, (std::vector<std::string>{c.unused}));
    }
}

// The same promise where nothing but the postcode can keep it: the data
// set's country data deliberately minimal, the element model and the
// partial-match rules alone (so the engine's one default drill-down stage,
// no fuzzy stage, no street descriptors, no priority rules). Without
// descriptors "LANE" steps to the prefix of LANERCOST ROAD, and DALSTON
// LANE, whose postcode the input gives, is never scored. The GBR
// configuration hides this (it finds DALSTON LANE, and would hold a street
// reached by a prefix at 5 anyway); here only the input's well-formed
// postcode, which LANERCOST ROAD's data contradicts, keeps LANERCOST ROAD
// below 9: it comes back unsure, the postcode changed, and the input's
// street and postcode are unused lines.
class BatchRoadInputMinimalTest : public BatchRoadInputTest {
protected:
    void AdjustDataSet(const GbrInstallation &install) override {
        DataFileBlock block;
        block.date = install.date;
        block.copyright = {install.copyright};
        block.keys = "CountryName=" + install.countryName +
                     "\nComment=Standard\nDefaultItemOrder=S11 L11\nAddressLineCount=1\n" + VrcItemModelKeys("GBR") +
                     "AveConfTryPartial=S11M.P11N\nPartStopAtStreet=S11M\n[KTDefault]\nDate=" + install.date + "\n";
        ASSERT_EQ(SaveTailBlock(install.dir + "/" + install.base + ".dts", block.Text()), KT_OK);
    }
};

TEST_F(BatchRoadInputMinimalTest, ContradictedPostcodeAloneHoldsAWrongStreetBelow9) {
    const char *const input = "5 DALXTON LANE, LONDON, EC8A 3AH";
    const RoadInputResult r = Clean(input);
    EXPECT_EQ(RoadInputConfidence(r), '5');
    EXPECT_EQ(RoadInputPostcodeAction(r), '3');
    EXPECT_EQ(r.postcode, "SW2A 3DN");
    EXPECT_EQ(r.lines, (std::vector<std::string>{"5 LANERCOST ROAD", "LONDON", "SW2A 3DN"}));
    EXPECT_EQ(r.unused, (std::vector<std::string>{"DALXTON LANE", "EC8A 3AH"}));
    ExpectPostcodeNotReplaced(r, "EC8A 3AH");
    ExpectNoWordLost(input, r);
}

// A street type typed as the abbreviation the country data declares
// equivalent (ST for STREET, RD, LN, AVE) is found as the full word is: the
// same address, written with the data's full word, at the same confidence,
// with and without the postcode. A type left out or contradicted, or a
// misspelt name beside an abbreviation, stays below 9 with the same
// address. Truth from the bulk writer's own records: each street's word,
// type, place and postcodes.
class BatchStreetTypeTest : public BatchRoadInputTest {
protected:
    static EngineGbrBulkOptions Options() {
        EngineGbrBulkOptions options;
        options.places = 2;
        options.streets = 8;  // each of the writer's four types twice
        options.premisesPerStreet = 4;
        options.premisesPerPostcode = 2;
        options.streetsPerOutward = 2;
        return options;
    }
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        WriteEngineGbrBulkSet(set, names_, words);
    }

    const EngineGbrBulkNames names_ = MakeEngineGbrBulkNames(Options());
};

// The abbreviation of each of the bulk writer's street types.
std::string StreetTypeAbbreviation(const std::string &type) {
    static const std::vector<std::pair<std::string, std::string>> abbreviations = {
        {"STREET", "ST"}, {"ROAD", "RD"}, {"LANE", "LN"}, {"AVENUE", "AVE"}};
    for (const auto &[full, abbreviation] : abbreviations)
        if (full == type) return abbreviation;
    ADD_FAILURE() << "no abbreviation for " << type;
    return type;
}

TEST_F(BatchStreetTypeTest, AnAbbreviatedTypeIsFoundAsTheFullWordIs) {
    std::vector<std::string> typesSeen;
    for (uint32_t s = 0; s < names_.streets.size(); ++s) {
        const EngineGbrBulkStreet &street = names_.streets[s];
        const std::string type = street.name.substr(street.word.size() + 1);
        typesSeen.push_back(type);
        const std::string place = names_.places[street.place];
        const std::string postcode = names_.Postcode(s, 3);
        const std::vector<std::string> truth = {"3 " + street.name, place, postcode};
        for (const bool withPostcode : {true, false}) {
            const std::string tail = ", " + place + (withPostcode ? ", " + postcode : "");
            const std::string full = "3 " + street.name + tail;
            const std::string abbreviated = "3 " + street.word + " " + StreetTypeAbbreviation(type) + tail;
            SCOPED_TRACE(abbreviated);
            const RoadInputResult f = Clean(full.c_str());
            const RoadInputResult a = Clean(abbreviated.c_str());
            EXPECT_EQ(f.lines, truth);
            EXPECT_EQ(a.lines, truth);
            EXPECT_EQ(a.postcode, postcode);
            EXPECT_TRUE(a.unused.empty());
            EXPECT_EQ(RoadInputConfidence(f), '9');
            EXPECT_EQ(RoadInputConfidence(a), RoadInputConfidence(f));
            EXPECT_EQ(a.code.substr(0, 4), f.code.substr(0, 4));
        }
    }
    std::sort(typesSeen.begin(), typesSeen.end());
    typesSeen.erase(std::unique(typesSeen.begin(), typesSeen.end()), typesSeen.end());
    EXPECT_EQ(typesSeen.size(), 4u);
}

TEST_F(BatchStreetTypeTest, AMissingOrWrongTypeOrAMisspeltNameStaysBelow9) {
    const EngineGbrBulkStreet &street = names_.streets[0];
    const std::string type = street.name.substr(street.word.size() + 1);
    const std::string other = type == "ROAD" ? "LANE" : "ROAD";
    const std::string place = names_.places[street.place];
    const std::string postcode = names_.Postcode(0, 3);
    const std::vector<std::string> truth = {"3 " + street.name, place, postcode};
    std::string misspelt = street.word;
    std::swap(misspelt[1], misspelt[2]);
    ASSERT_NE(misspelt, street.word);
    for (const std::string &typed : {street.word, street.word + " " + other,
                                     misspelt + " " + StreetTypeAbbreviation(type)}) {
        const std::string input = "3 " + typed + ", " + place + ", " + postcode;
        SCOPED_TRACE(input);
        const RoadInputResult r = Clean(input.c_str());
        EXPECT_EQ(r.lines, truth);
        EXPECT_EQ(RoadInputConfidence(r), '5');
        ExpectNoWordLost(input, r, {misspelt, StreetTypeAbbreviation(type)});
    }
}

// A postcode whose inward letters are a street type's abbreviation (0RD:
// RD for ROAD) is found letter for letter with its address and alone:
// those letters after the digit are the postcode's, no street type. The
// bulk writer numbers inward codes 0AA, 1AA, ..., 0BA, ...; with 40
// postcodes a street, the 24th street's 31st premise has 0RD.
class BatchPostcodeLettersTest : public BatchRoadInputTest {
protected:
    static EngineGbrBulkOptions Options() {
        EngineGbrBulkOptions options;
        options.places = 2;
        options.streets = 24;
        options.premisesPerStreet = 40;
        options.premisesPerPostcode = 1;
        options.streetsPerOutward = 4;
        return options;
    }
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        WriteEngineGbrBulkSet(set, names_, words);
    }

    const EngineGbrBulkNames names_ = MakeEngineGbrBulkNames(Options());
};

TEST_F(BatchPostcodeLettersTest, APostcodeEndingInAStreetTypeIsFound) {
    const uint32_t s = 23;
    const EngineGbrBulkStreet &street = names_.streets[s];
    const std::string place = names_.places[street.place];
    const std::string postcode = names_.Postcode(s, 31);
    ASSERT_EQ(postcode.substr(postcode.size() - 3), "0RD");
    const std::string input = "31 " + street.name + ", " + place + ", " + postcode;
    SCOPED_TRACE(input);
    const RoadInputResult whole = Clean(input.c_str());
    EXPECT_EQ(whole.lines, (std::vector<std::string>{"31 " + street.name, place, postcode}));
    EXPECT_EQ(RoadInputConfidence(whole), '9') << whole.code;
    EXPECT_TRUE(whole.unused.empty());
    const RoadInputResult alone = Clean(postcode.c_str());
    EXPECT_EQ(alone.postcode, postcode) << alone.code;
    EXPECT_TRUE(alone.unused.empty());
}

// The shapes of input that the bulk set's road answers with no address or
// with a street the data lacks: a street word the set cannot hold (it has
// no J, Q or Z) typed after a town of such a word, and in a real town with
// and without the town's postcode. Whatever the answer, no typed word is lost;
// an answer without an address lists every component, whole, as typed.
// Truth from the bulk writer's records (street names, places, postcodes).
TEST_F(BatchStreetTypeTest, NoTypedWordIsLostWhenLittleOrNothingIsFound) {
    size_t notFound = 0;
    for (uint32_t s = 0; s < names_.streets.size(); ++s) {
        const EngineGbrBulkStreet &street = names_.streets[s];
        const std::string type = street.name.substr(street.word.size() + 1);
        const std::string place = names_.places[street.place];
        const std::string postcode = names_.Postcode(s, 3);
        const std::vector<std::vector<std::string>> inputs = {
            {"QUIXJORZ", "3 QUIXJORZ " + type},
            {"3 QUIXJORZ " + type, place},
            {"3 QUIXJORZ " + type, place, postcode},
        };
        for (const std::vector<std::string> &components : inputs) {
            std::string input;
            for (const std::string &component : components) input += (input.empty() ? "" : ", ") + component;
            SCOPED_TRACE(input);
            const RoadInputResult r = Clean(input.c_str());
            ExpectNoWordLost(input, r);
            if (r.code[0] != 'K') continue;
            ++notFound;
            EXPECT_TRUE(r.lines.empty());
            EXPECT_EQ(r.unused, components);
        }
    }
    EXPECT_GT(notFound, 0u) << "no input of these shapes went unfound: the answer without an address is untried";
}

// A street name the data lacks beside a type that streets of the town have
// (the small set's DOWNING STREET and two HIGH STREETs): no street comes
// back as its bare type, nothing at 9, and the typed street (with its
// premise) is an unused line.
TEST_F(BatchRoadInputTest, ATypeMatchedAloneIsNoStreet) {
    for (const char *input : {"BAKER STREET, LONDON", "5 BAKER STREET, LONDON"}) {
        SCOPED_TRACE(input);
        const RoadInputResult r = Clean(input);
        EXPECT_NE(RoadInputConfidence(r), '9');
        for (const std::string &line : r.lines) EXPECT_EQ(line.find("STREET"), std::string::npos) << line;
        const std::string typedStreet = std::string(input).substr(0, std::string(input).find(','));
        EXPECT_EQ(r.unused, (std::vector<std::string>{typedStreet}));
        ExpectNoWordLost(input, r);
    }
}

// Postcodes of both area shapes, on the bulk set's writer: every other
// outward code of a one-letter area (A1, B1, ... as E1 or M1), the others
// of two letters (AA0A); one outward code a street, two postcodes a street
// (premises 1 to 10, 11 to 20), no town typed. Truth from the writer's
// names.
class BatchRoadPostcodeAreaTest : public BatchRoadInputTest {
protected:
    static EngineGbrBulkOptions Options() {
        EngineGbrBulkOptions options;
        options.places = 2;
        options.streets = 8;
        options.premisesPerStreet = 20;
        options.premisesPerPostcode = 10;
        options.streetsPerOutward = 1;
        options.oneLetterAreas = true;
        return options;
    }
    void WriteData(SieveDataSet &set, std::vector<GbrIndexEntry> *words) override {
        WriteEngineGbrBulkSet(set, names_, words);
    }

    // The address of premise p of street s as the layout's lines give it.
    std::vector<std::string> Lines(uint32_t s, uint32_t p) const {
        const EngineGbrBulkStreet &street = names_.streets[s];
        return {std::to_string(p) + " " + street.name, names_.places[street.place], names_.Postcode(s, p)};
    }

    const EngineGbrBulkNames names_ = MakeEngineGbrBulkNames(Options());
};

// A postcode is found the same way whatever its area's shape: alone (its
// street, town and postcode, no premise guessed among its ten), after a
// premise number, and beside a misspelt street word (corrected, at
// confidence 5). A one-letter area's outward code (E1 of E1 1AA) was
// dropped from the fuzzy search as a leading word of one letter.
TEST_F(BatchRoadPostcodeAreaTest, OneLetterAreaPostcodesAreFoundAsTwoLetterOnes) {
    for (uint32_t s = 0; s < 4; ++s) {
        const EngineGbrBulkStreet &street = names_.streets[s];
        const std::string postcode = names_.Postcode(s, 4);
        const bool oneLetter = std::isdigit(static_cast<unsigned char>(postcode[1])) != 0;
        ASSERT_EQ(oneLetter, s % 2 == 1) << postcode;
        std::string typo = street.word;
        typo.erase(1, 1);
        const std::vector<std::string> premise = Lines(s, 4);
        const std::vector<std::string> streetOnly = {street.name, premise[1], postcode};
        struct Case {
            std::string input;
            std::vector<std::string> lines;
        } cases[] = {
            {postcode, streetOnly},
            {"4, " + postcode, premise},
            {"4 " + typo + street.name.substr(street.word.size()) + ", " + postcode, premise},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.input);
            const RoadInputResult r = Clean(c.input.c_str());
            EXPECT_EQ(r.postcode, postcode);
            EXPECT_EQ(r.lines, c.lines);
            EXPECT_EQ(r.unused, std::vector<std::string>{});
        }
    }
}

// A premise number and street with the street's other postcode (one
// character from its own: the inward digit), no town: the premise is found
// under its own postcode, the postcode changed at confidence 5 and the
// typed one an unused line, rather than the street alone with the typed
// postcode, which is not the premise's.
TEST_F(BatchRoadPostcodeAreaTest, TheStreetsOtherPostcodeGivesWayToThePremisesOwn) {
    for (uint32_t s = 0; s < 4; ++s) {
        const std::string typed = names_.Postcode(s, 5);
        const std::string input = "15 " + names_.streets[s].name + ", " + typed;
        SCOPED_TRACE(input);
        ASSERT_NE(typed, names_.Postcode(s, 15));
        const RoadInputResult r = Clean(input.c_str());
        EXPECT_EQ(r.lines, Lines(s, 15));
        EXPECT_EQ(r.postcode, names_.Postcode(s, 15));
        EXPECT_EQ(RoadInputConfidence(r), '5');
        EXPECT_EQ(RoadInputPostcodeAction(r), '3');
        EXPECT_EQ(r.unused, std::vector<std::string>{typed});
        ExpectPostcodeNotReplaced(r, typed);
    }
}

}  // namespace
}  // namespace kt::test
