// The batch road through KTBatchGX_* on a slice of the realistic SGP set
// (engine_sgp_real_set.h): real Singapore streets, public housing blocks
// with lettered pairs (110A, 110B), numbered buildings with real building
// names, a six-digit postcode for each building; written as a whole SGP
// installation and opened from its ktfarol.ini as a host opens it. Every
// input is made from a building of the writer's records and the answer
// judged against the lines the layout prints of that building.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/engine_sgp_real_set.h"
#include "support/datasets/installation_files.h"
#include "support/datasets/place_table.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// Every fifth street of the list: blocks of Ang Mo Kio, Bedok, Tampines,
// Jurong West... and central streets with named buildings.
EngineSgpRealOptions SliceOptions() {
    EngineSgpRealOptions options;
    options.premises = 1;
    options.streetEvery = 5;
    return options;
}

class BatchRoadSgpRealTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        std::string error;
        ASSERT_TRUE(MakeEngineSgpRealNames(SliceOptions(), PlaceTablesDir() + "/sgp_places", names_, error)) << error;
        ASSERT_NO_THROW(WriteEngineSgpRealInstallation(DataDir(), names_));
        ASSERT_NO_FATAL_FAILURE(StartBatchHost(config_, &savedIni_));
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kInstallationBatchSection, 0, &handle_),
                  KT_OK);
    }
    void TearDown() override {
        StopBatchHost(savedIni_);
        CaptureOpenTest::TearDown();
    }

    // The first building of the set that pick accepts (fatal when none).
    size_t Find(const std::function<bool(const EngineSgpRealPremise &, const EngineSgpRealStreet &)> &pick) const {
        for (size_t p = 0; p < names_.premises.size(); ++p)
            if (pick(names_.premises[p], names_.streets[names_.premises[p].street])) return p;
        ADD_FAILURE() << "no building of the shape in the slice";
        return 0;
    }

    // Cleans the input and expects the lines the layout prints of the
    // building, its postcode, and the match code's confidence and postcode
    // action; returns the answer.
    BatchCleanAnswer Expect(const std::string &input, size_t premise, char confidence, char postcodeAction) {
        SCOPED_TRACE(input);
        const InstalledAddress truth = names_.Installed(premise);
        const std::vector<std::string> expected = PrintedLines(SgpRealLayout(), truth);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        EXPECT_EQ(answer.lines, expected);
        EXPECT_EQ(answer.postcode, truth.postcode);
        EXPECT_GE(answer.code.size(), 3u);
        if (answer.code.size() < 3) return answer;
        EXPECT_EQ(answer.code[0], 'R') << answer.code;
        EXPECT_EQ(answer.code[1], confidence) << answer.code;
        EXPECT_EQ(answer.code[2], postcodeAction) << answer.code;
        return answer;
    }

    // "123 ANG MO KIO AVENUE 3, SINGAPORE 560123", the postcode optional.
    std::string Written(size_t premise, bool postcode = true) const {
        const InstalledAddress a = names_.Installed(premise);
        return a.premise + " " + a.street + ", " + a.place + (postcode ? " " + a.postcode : "");
    }

    EngineSgpRealNames names_;
    TempDir config_;
    std::string savedIni_;
    int handle_ = -1;
};

// "123 ANG MO KIO AVENUE 3": the number and the street.
std::string Line(const InstalledAddress &a) { return a.premise + " " + a.street; }

bool Lettered(const EngineSgpRealPremise &p) { return !std::isdigit(static_cast<unsigned char>(p.number.back())); }

// Buildings written as Singapore addresses print them come back at 9 with
// their postcode unchanged: a housing block, a lettered block and its
// pair, a numbered building on a central street (its building name given
// back though not typed), and a block typed after BLK.
TEST_F(BatchRoadSgpRealTest, ExactBuildingsOfEachShapeAreFoundAtNine) {
    const size_t block = Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &s) {
        return s.blocks && !Lettered(p) && s.name.find("AVENUE") != std::string::npos;
    });
    const size_t lettered = Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &) { return Lettered(p); });
    const size_t named =
        Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &) { return !p.building.empty(); });
    ASSERT_LT(lettered + 1, names_.premises.size());
    for (size_t premise : {block, lettered, lettered + 1, named}) Expect(Written(premise), premise, '9', '1');
    Expect("BLK " + Written(block), block, '9', '1');
}

// A block typed without its postcode: the street names one building of
// that number, so the postcode is completed at 9.
TEST_F(BatchRoadSgpRealTest, BlockWithoutPostcodeIsCompleted) {
    const size_t block = Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &s) {
        return s.blocks && !Lettered(p) && s.name.find("STREET") != std::string::npos;
    });
    const size_t building =
        Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &s) { return !s.blocks && p.building.empty(); });
    for (size_t premise : {block, building}) Expect(Written(premise, false), premise, '9', '2');
}

// A postcode typed alone names one building: a housing block, a lettered
// block, a numbered building of a central street and a named building are
// each found through it, the whole address (the building's name with it)
// given back at 5 (only the postcode confirms it).
TEST_F(BatchRoadSgpRealTest, PostcodeAloneNamesItsBuilding) {
    const size_t block =
        Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &s) { return s.blocks && !Lettered(p); });
    const size_t lettered = Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &) { return Lettered(p); });
    const size_t building =
        Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &s) { return !s.blocks && p.building.empty(); });
    const size_t named =
        Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &) { return !p.building.empty(); });
    for (size_t premise : {block, lettered, building, named})
        Expect(names_.premises[premise].postcode, premise, '5', '1');
}

// A street name without the number that ends it (JURONG WEST STREET 52 ->
// JURONG WEST STREET); the name itself when it ends in none.
std::string WithoutEndNumber(const std::string &name) {
    const size_t blank = name.rfind(' ');
    if (blank == std::string::npos || blank + 1 == name.size()) return name;
    for (size_t c = blank + 1; c < name.size(); ++c)
        if (!std::isdigit(static_cast<unsigned char>(name[c]))) return name;
    return name.substr(0, blank);
}

// The number that ends a street name is part of it: a block typed on
// JURONG WEST STREET 52 that only JURONG WEST STREET 42 has is not that
// block of the other street; the answer is the typed street alone, without
// a block or postcode, never at 9.
TEST_F(BatchRoadSgpRealTest, BlockOfAStreetWithAnotherEndNumberIsNotTaken) {
    const auto hasNumber = [&](size_t street, const std::string &number) {
        for (const EngineSgpRealPremise &p : names_.premises)
            if (p.street == street && p.number == number) return true;
        return false;
    };
    size_t typedStreet = names_.streets.size(), premise = 0;
    for (size_t p = 0; p < names_.premises.size() && typedStreet == names_.streets.size(); ++p) {
        const EngineSgpRealStreet &own = names_.streets[names_.premises[p].street];
        const std::string stem = WithoutEndNumber(own.name);
        if (stem == own.name || Lettered(names_.premises[p])) continue;
        for (size_t s = 0; s < names_.streets.size(); ++s) {
            if (s == names_.premises[p].street || WithoutEndNumber(names_.streets[s].name) != stem ||
                names_.streets[s].name == stem || hasNumber(s, names_.premises[p].number))
                continue;
            typedStreet = s;
            premise = p;
            break;
        }
    }
    ASSERT_LT(typedStreet, names_.streets.size()) << "no two streets of one name but their end number in the slice";
    const std::string street = names_.streets[typedStreet].name;
    const std::string input = names_.premises[premise].number + " " + street + ", " + kSgpRealPlace;
    SCOPED_TRACE(input);
    const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
    EXPECT_EQ(answer.lines, (std::vector<std::string>{street, kSgpRealPlace}));
    EXPECT_EQ(answer.postcode, "");
    ASSERT_GE(answer.code.size(), 2u);
    EXPECT_NE(answer.code[1], '9') << answer.code;
}

// The words of a street name.
std::vector<std::string> NameWords(const std::string &name) {
    std::istringstream in(name);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A block typed on a street that lacks it is not in the data: the answer
// is the typed street alone, without a block or postcode, never at 9, and
// the block comes back unused. Shapes: a street one word apart from the
// typed one has the block (NORTH BRIDGE ROAD typed, the block on SOUTH
// BRIDGE ROAD), and the typed street's name ends in a number that is a
// block of another street sharing a word with it (BEDOK NORTH STREET 3
// typed, block 3 of NORTH BRIDGE ROAD).
TEST_F(BatchRoadSgpRealTest, BlockTheStreetLacksGivesTheTypedStreetAlone) {
    std::vector<std::set<std::string>> numbers(names_.streets.size());
    for (const EngineSgpRealPremise &p : names_.premises) numbers[p.street].insert(p.number);
    // The first plain block number of street b that street a lacks, other
    // than other; empty when none.
    const auto lacked = [&](size_t a, size_t b, const std::string &other = "") {
        for (const std::string &n : numbers[b])
            if (std::isdigit(static_cast<unsigned char>(n.back())) && numbers[a].count(n) == 0 && n != other) return n;
        return std::string();
    };
    // The words two names differ in (a number counted twice: the end
    // numbers alone are weighed by the numeric check).
    const auto apart = [](const std::vector<std::string> &a, const std::vector<std::string> &b) {
        if (a.size() != b.size()) return a.size();
        size_t differ = 0;
        for (size_t w = 0; w < a.size(); ++w)
            if (a[w] != b[w]) differ += std::isdigit(static_cast<unsigned char>(a[w][0])) ? 2 : 1;
        return differ;
    };
    const auto sharesWord = [](const std::vector<std::string> &a, const std::vector<std::string> &b) {
        for (const std::string &w : a)
            if (w.size() > 2 && std::find(b.begin(), b.end(), w) != b.end()) return true;
        return false;
    };
    std::vector<std::pair<size_t, std::string>> cases;  // typed street, block
    // Three blocks of each street one word apart from a longer typed one.
    for (size_t a = 0; a < names_.streets.size(); ++a)
        for (size_t b = 0; b < names_.streets.size(); ++b) {
            if (NameWords(names_.streets[a].name).size() < 3 ||
                apart(NameWords(names_.streets[a].name), NameWords(names_.streets[b].name)) != 1)
                continue;
            size_t taken = 0;
            for (const std::string &n : numbers[b])
                if (std::isdigit(static_cast<unsigned char>(n.back())) && numbers[a].count(n) == 0 && taken++ < 3)
                    cases.push_back({a, n});
        }
    const size_t apartCases = cases.size();
    ASSERT_GT(apartCases, 0u) << "no two streets one word apart in the slice";
    // One block of another street for each street whose end number is a
    // block of a street sharing a word with it.
    for (size_t a = 0; a < names_.streets.size(); ++a) {
        const std::string &name = names_.streets[a].name;
        if (WithoutEndNumber(name) == name) continue;
        const std::string end = name.substr(name.rfind(' ') + 1);
        for (size_t b = 0; b < names_.streets.size() && (cases.empty() || cases.back().first != a); ++b)
            if (b != a && numbers[b].count(end) != 0 && sharesWord(NameWords(name), NameWords(names_.streets[b].name)) &&
                !lacked(a, b, end).empty())
                cases.push_back({a, lacked(a, b, end)});
    }
    ASSERT_GT(cases.size(), apartCases) << "no street whose end number is a block of another in the slice";
    for (const auto &[street, block] : cases) {
        const std::string name = names_.streets[street].name;
        const std::string input = block + " " + name + ", " + kSgpRealPlace;
        SCOPED_TRACE(input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        EXPECT_EQ(answer.lines, (std::vector<std::string>{name, kSgpRealPlace}));
        EXPECT_EQ(answer.postcode, "");
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_NE(answer.code[1], '9') << answer.code;
        EXPECT_EQ(answer.unused, std::vector<std::string>{block}) << answer.code;
    }
}

// A building name the data does not give the building, typed on the
// street's line before the number or after the street: the building is
// found all the same (at 5, not all the input confirmed) and the name
// comes back unused.
TEST_F(BatchRoadSgpRealTest, OtherBuildingNameOnTheStreetLineKeepsTheBuilding) {
    const size_t named =
        Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &) { return !p.building.empty(); });
    const size_t building = Find([&](const EngineSgpRealPremise &p, const EngineSgpRealStreet &s) {
        return !s.blocks && p.building.empty() && p.street != names_.premises[named].street;
    });
    const std::string other = names_.premises[named].building;
    const InstalledAddress a = names_.Installed(building);
    for (const std::string &line : {other + " " + Line(a), Line(a) + " " + other}) {
        const BatchCleanAnswer answer = Expect(line + ", " + a.place + " " + a.postcode, building, '5', '1');
        EXPECT_EQ(answer.unused, std::vector<std::string>{other}) << answer.code;
    }
}

// A floor-unit number (#12-34) on a line of its own: the building is found
// and the floor-unit number is kept among the unused input, not lost.
TEST_F(BatchRoadSgpRealTest, FloorUnitLineIsKeptBesideTheBuilding) {
    const size_t block =
        Find([](const EngineSgpRealPremise &p, const EngineSgpRealStreet &s) { return s.blocks && !Lettered(p); });
    const InstalledAddress a = names_.Installed(block);
    const BatchCleanAnswer answer =
        Expect(a.premise + " " + a.street + ", #12-34, " + a.place + " " + a.postcode, block, '5', '1');
    EXPECT_TRUE(std::any_of(answer.unused.begin(), answer.unused.end(),
                            [](const std::string &line) { return line.find("12-34") != std::string::npos; }))
        << "the floor-unit number is lost";
}

}  // namespace
}  // namespace kt::test
