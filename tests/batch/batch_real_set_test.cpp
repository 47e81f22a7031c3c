// The batch road through KTBatchGX_* on a small realistic GBR set
// (engine_gbr_real_set.h): real town, locality and street names, street
// names repeated across towns, towns sharing words with each other and
// with streets, premises with numbers, suffix letters, building names,
// flats and organisations, written as a whole installation with its own
// layout and opened from its ktfarol.ini as a host opens it. Every input
// is made from an address of the writer's records and the answer judged
// against the lines the layout prints of that address.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/engine_gbr_real_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/installation_files.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// Real names: NEWPORT and NEWPORT PAGNELL share a word, BROADWAY is a town
// and (drawn by every town, its weight being the largest) a street too.
GbrPlaceList RealSetList() {
    GbrPlaceList list;
    list.towns = {{"NEWPORT", "GWENT", "NP"},           {"NEWPORT PAGNELL", "BUCKINGHAMSHIRE", "MK"},
                  {"BROADWAY", "WORCESTERSHIRE", "WR"}, {"MANCHESTER", "LANCASHIRE", "M"},
                  {"LEEDS", "WEST YORKSHIRE", "LS"},    {"BATH", "AVON", "BA"}};
    list.localities = {{"DIDSBURY", "MANCHESTER", "M"}, {"CHORLTON", "MANCHESTER", "M"}, {"HEADINGLEY", "LEEDS", "LS"}};
    list.streets = {{"HIGH STREET", 100000}, {"BROADWAY", 100000},  {"STATION ROAD", 900},  {"CHURCH ROAD", 700},
                    {"PARK ROAD", 600},      {"LONDON ROAD", 500},  {"VICTORIA ROAD", 450}, {"MILL LANE", 400},
                    {"CHURCH LANE", 380},    {"MAIN STREET", 350},  {"KINGSWAY", 300},      {"THE AVENUE", 280},
                    {"GREEN LANE", 260},     {"MANOR ROAD", 240},   {"CHURCH STREET", 220}, {"PARK AVENUE", 200},
                    {"QUEENS ROAD", 190},    {"NEW ROAD", 180},     {"GROVE ROAD", 170},    {"ALEXANDRA ROAD", 160},
                    {"YORK ROAD", 150},      {"THE CRESCENT", 140}, {"RIVERSIDE", 130},     {"WEST STREET", 120}};
    return list;
}

EngineGbrRealOptions RealSetOptions() {
    EngineGbrRealOptions options;
    options.towns = 6;
    options.premises = 4000;
    options.largeTownStreets = 260;
    options.minStreetPremises = 4;
    options.maxStreetPremises = 12;
    options.minDistrictPremises = 30;
    options.maxDistrictPremises = 90;
    return options;
}

// What the host receives for one address.
struct RealAnswer {
    std::string code, postcode;
    std::vector<std::string> lines;  // the formatted lines that are not empty
};

class BatchRealSetTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        ASSERT_NO_THROW(names_ = MakeEngineGbrRealNames(RealSetOptions(), RealSetList()));
        ASSERT_NO_THROW(WriteEngineGbrRealInstallation(DataDir(), names_));
        savedIni_ = gsIniDefault;
        const std::string main =
            config_.WriteFile("main.ini", "[" + std::string(gsIniSection) + "]\nServerAddress=KTLOCAL:\n");
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", main.c_str());
        ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kGbrBatchSection, 0, &handle_), KT_OK);
    }
    void TearDown() override {
        KTBatchGX_Shutdown();
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", savedIni_.c_str());
        CaptureOpenTest::TearDown();
    }

    RealAnswer Clean(const std::string &input) {
        RealAnswer answer;
        int search = -1;
        char postcode[16] = "", iso[4] = "", code[32] = "";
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

    // The lines the layout prints of the address (the empty ones left out).
    std::vector<std::string> Truth(size_t premise) const {
        std::vector<std::string> lines;
        for (const std::string &line : InstalledLines(GbrRealLayout(), names_.Installed(premise)))
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    // The first address the test accepts; the test fails when none does.
    size_t Find(const std::function<bool(const EngineGbrRealAddress &, const EngineGbrRealPremise &)> &accept) const {
        for (size_t p = 0; p < names_.premises.size(); ++p)
            if (accept(names_.Address(p), names_.premises[p])) return p;
        ADD_FAILURE() << "no address of the shape in the set";
        return 0;
    }

    // Cleans the input and expects the address's lines and postcode at
    // confidence 9.
    void ExpectFound(const std::string &input, size_t premise) {
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        EXPECT_EQ(answer.lines, Truth(premise)) << answer.code;
        EXPECT_EQ(answer.postcode, names_.Address(premise).postcode);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_EQ(answer.code[1], '9') << answer.code;
    }

    EngineGbrRealNames names_;
    TempDir config_;
    std::string savedIni_;
    int handle_ = -1;
};

// The input of an address as a host writes it: its layout lines joined by
// commas, the postcode left out when asked.
std::string Written(const std::vector<std::string> &lines, bool withPostcode = true) {
    std::string input;
    for (size_t n = 0; n + (withPostcode ? 0 : 1) < lines.size(); ++n) input += (n == 0 ? "" : ", ") + lines[n];
    return input;
}

// An address of every premise shape the set holds, written as its layout
// prints it, with and without its postcode: found whole at confidence 9,
// its postcode given (added when missing).
TEST_F(BatchRealSetTest, EveryPremiseShapeIsFoundWhole) {
    using A = const EngineGbrRealAddress &;
    using P = const EngineGbrRealPremise &;
    using S = EngineGbrRealShape;
    const struct {
        const char *what;
        std::function<bool(A, P)> accept;
    } shapes[] = {
        {"numbered", [](A, P p) { return ShapeOf(p) == S::Numbered; }},
        {"number with a suffix letter", [](A, P p) { return ShapeOf(p) == S::Suffixed; }},
        {"building name only", [](A, P p) { return ShapeOf(p) == S::NameOnly; }},
        {"building number and name", [](A, P p) { return ShapeOf(p) == S::NumberAndName; }},
        {"flat in a numbered building", [](A a, P) { return a.subKind == "FLAT" && a.buildingName.empty(); }},
        {"flat in a named building", [](A a, P) { return a.subKind == "FLAT" && a.buildingNumber.empty(); }},
        {"flat with a letter", [](A a, P) { return a.subNumber.size() > 1 && a.subNumber.back() >= 'A'; }},
        {"unit", [](A a, P) { return a.subKind == "UNIT"; }},
        {"organisation", [](A, P p) { return ShapeOf(p) == S::Organisation; }},
        {"dependent locality", [](A a, P p) { return !a.locality.empty() && ShapeOf(p) == S::Numbered; }},
        {"one-letter postcode area", [](A a, P p) { return a.postcode[1] <= '9' && ShapeOf(p) == S::Numbered; }},
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.what);
        const size_t premise = Find(shape.accept);
        ExpectFound(Written(Truth(premise)), premise);
        ExpectFound(Written(Truth(premise), false), premise);
    }
}

// Every shape of a GBR postcode is written (AN, ANN, AAN, AANN, ANA and
// AANA outward codes), and an address of each is found through it.
TEST_F(BatchRealSetTest, EveryPostcodeShapeIsWrittenAndFound) {
    auto shapeOf = [](const std::string &postcode) {
        std::string shape;
        for (char c : postcode.substr(0, postcode.find(' '))) shape += c >= 'A' && c <= 'Z' ? 'A' : 'N';
        return shape;
    };
    for (const char *shape : {"AN", "ANN", "AAN", "AANN", "ANA", "AANA"}) {
        SCOPED_TRACE(shape);
        const size_t premise = Find([&](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
            return shapeOf(a.postcode) == shape && ShapeOf(p) == EngineGbrRealShape::Numbered;
        });
        ExpectFound(Written(Truth(premise)), premise);
    }
}

// A street name that several towns hold, one town holding a name twice:
// the town (or the postcode) tells which is meant, NEWPORT never taken
// for NEWPORT PAGNELL nor the other way round; on one line too.
TEST_F(BatchRealSetTest, ARepeatedStreetIsToldApartByTownAndPostcode) {
    // The numbered premises of the street name in the town, when the town
    // holds the name once (else none).
    auto numbers = [&](const std::string &town, const std::string &street) {
        std::map<std::string, size_t> found;
        uint32_t streets = 0;
        for (const EngineGbrRealStreet &s : names_.streets)
            streets += s.name == street && names_.towns[s.town].name == town;
        for (size_t p = 0; streets == 1 && p < names_.premises.size(); ++p) {
            const EngineGbrRealAddress a = names_.Address(p);
            if (a.postTown == town && a.street == street && ShapeOf(names_.premises[p]) == EngineGbrRealShape::Numbered)
                found[a.buildingNumber] = p;
        }
        return found;
    };
    // Two towns holding HIGH STREET once, on a number both hold.
    std::vector<std::map<std::string, size_t>> holding;
    for (const EngineGbrRealTown &town : names_.towns)
        if (const auto found = numbers(town.name, "HIGH STREET"); !found.empty()) holding.push_back(found);
    ASSERT_GE(holding.size(), 2u);
    int checked = 0;
    for (const auto &[number, premise] : holding[0]) {
        const auto other = holding[1].find(number);
        if (other == holding[1].end()) continue;
        for (size_t p : {premise, other->second}) {
            const EngineGbrRealAddress a = names_.Address(p);
            ExpectFound(number + " HIGH STREET, " + a.postTown, p);
            ExpectFound(number + " HIGH STREET " + a.postTown, p);
        }
        ++checked;
        break;
    }
    EXPECT_EQ(checked, 1);

    // The towns sharing a word, on a street both hold.
    checked = 0;
    for (const EngineGbrRealStreet &street : names_.streets) {
        if (names_.towns[street.town].name != "NEWPORT" || checked == 2) continue;
        const auto inNewport = numbers("NEWPORT", street.name), inPagnell = numbers("NEWPORT PAGNELL", street.name);
        for (const auto &[number, premise] : inNewport) {
            const auto other = inPagnell.find(number);
            if (other == inPagnell.end()) continue;
            ExpectFound(number + " " + street.name + ", NEWPORT", premise);
            ExpectFound(number + " " + street.name + ", NEWPORT PAGNELL", other->second);
            ++checked;
            break;
        }
    }
    EXPECT_EQ(checked, 2);

    // The name twice in one town: the postcode tells them apart.
    std::map<std::pair<uint32_t, std::string>, std::vector<uint32_t>> named;
    for (uint32_t s = 0; s < names_.streets.size(); ++s)
        named[{names_.streets[s].town, names_.streets[s].name}].push_back(s);
    std::vector<size_t> twice;
    for (const auto &[key, streets] : named) {
        if (streets.size() != 2) continue;
        for (uint32_t s : streets)
            for (size_t p = 0; p < names_.premises.size(); ++p)
                if (names_.premises[p].street == s && ShapeOf(names_.premises[p]) == EngineGbrRealShape::Numbered) {
                    twice.push_back(p);
                    break;
                }
        break;
    }
    ASSERT_EQ(twice.size(), 2u);
    for (size_t p : twice) ExpectFound(Written(Truth(p)), p);
}

// BROADWAY is a town and a street of other towns: one word of the fuzzy
// dictionary index names both, and each is found through it, written
// exactly or misspelt (found by the dictionary stage, below 9).
TEST_F(BatchRealSetTest, AWordThatIsATownAndAStreetIsFoundAsEach) {
    auto first = [&](bool broadwayTown, const std::string &street) {
        return Find([&](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
            return (a.postTown == "BROADWAY") == broadwayTown && a.street == street && a.locality.empty() &&
                   ShapeOf(p) == EngineGbrRealShape::Numbered;
        });
    };
    const size_t street = first(false, "BROADWAY"), town = first(true, "HIGH STREET");
    for (size_t p : {street, town}) {
        const EngineGbrRealAddress a = names_.Address(p);
        ExpectFound(a.buildingNumber + " " + a.street + ", " + a.postTown, p);
        std::string misspelt = a.buildingNumber + " " + a.street + ", " + a.postTown;
        ASSERT_NE(misspelt.find("BROADWAY"), std::string::npos);
        misspelt.replace(misspelt.find("BROADWAY"), 8, "BRAODWAY");
        SCOPED_TRACE(misspelt);
        const RealAnswer answer = Clean(misspelt);
        EXPECT_EQ(answer.lines, Truth(p));
        EXPECT_EQ(answer.postcode, a.postcode);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_LT(answer.code[1], '9') << answer.code;
    }
}

// A PO box written with its town and postcode is found whole. Its
// confidence is not asked: the country data rates a match without a
// street no better than 5 (Preferred=S11M).
TEST_F(BatchRealSetTest, APoBoxIsFoundThroughItsPostcode) {
    ASSERT_GE(names_.poBoxes.size(), 2u);
    for (size_t box = 0; box < 2; ++box) {
        const InstalledAddress truth = names_.InstalledPoBox(box);
        const std::string input = truth.elements.at("B11") + ", " + truth.place + ", " + truth.postcode;
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        EXPECT_EQ(answer.lines, (std::vector<std::string>{truth.elements.at("B11"), truth.place, truth.postcode}));
        EXPECT_EQ(answer.postcode, truth.postcode);
        ASSERT_GE(answer.code.size(), 1u);
        EXPECT_EQ(answer.code[0], 'R') << answer.code;
    }
}

// The largest town holds more streets than a step into its street table
// lists (250): its addresses are found by street and town alone, the
// town's first, middle and last streets alike (those of its localities
// first).
TEST_F(BatchRealSetTest, AddressesOfATownOfMoreStreetsThanAStepHoldsAreFound) {
    std::vector<uint32_t> streets;
    for (uint32_t s = 0; s < names_.streets.size(); ++s)
        if (names_.streets[s].town == names_.largeTown) streets.push_back(s);
    ASSERT_GT(streets.size(), 250u);
    for (uint32_t s : {streets.front(), streets[streets.size() / 2], streets.back()}) {
        const size_t premise = Find([&](const EngineGbrRealAddress &, const EngineGbrRealPremise &p) {
            return p.street == s && ShapeOf(p) == EngineGbrRealShape::Numbered;
        });
        const EngineGbrRealAddress a = names_.Address(premise);
        ExpectFound(a.buildingNumber + " " + a.street + ", " + a.postTown, premise);
    }
}

}  // namespace
}  // namespace kt::test
