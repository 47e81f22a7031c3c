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

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/engine_gbr_real_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/installation_files.h"
#include "support/engine/input_words.h"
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

using RealAnswer = BatchCleanAnswer;

class BatchRealSetTest : public CaptureOpenTest {
protected:
    virtual GbrPlaceList List() const { return RealSetList(); }

    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        ASSERT_NO_THROW(names_ = MakeEngineGbrRealNames(RealSetOptions(), List()));
        ASSERT_NO_THROW(WriteEngineGbrRealInstallation(DataDir(), names_));
        ASSERT_NO_FATAL_FAILURE(StartBatchHost(config_, &savedIni_));
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kGbrBatchSection, 0, &handle_), KT_OK);
    }
    void TearDown() override {
        StopBatchHost(savedIni_);
        CaptureOpenTest::TearDown();
    }

    RealAnswer Clean(const std::string &input) { return CleanOnBatch(handle_, input); }

    // The lines the layout prints of the address (the empty ones left out).
    std::vector<std::string> Truth(size_t premise) const {
        return PrintedLines(GbrRealLayout(), names_.Installed(premise));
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
        EXPECT_TRUE(answer.unused.empty()) << answer.code;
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

// A flat the data holds, typed with a form the country data declares its
// equivalent (FLT, APARTMENT; any case), is found to the flat at confidence
// 9 and printed with the data's own text (FLAT 3), in a numbered building
// and in a named one. A flat number the building does not hold, and a
// flat typed before a building that has no flats, are never confident,
// and the flat is kept among the unused input.
TEST_F(BatchRealSetTest, AFlatIsFoundByEveryFormOfItsKind) {
    using A = const EngineGbrRealAddress &;
    using P = const EngineGbrRealPremise &;
    const size_t inNumbered = Find([](A a, P) { return a.subKind == "FLAT" && a.buildingName.empty(); });
    const size_t inNamed = Find([](A a, P) { return a.subKind == "FLAT" && a.buildingNumber.empty(); });
    for (const size_t premise : {inNumbered, inNamed}) {
        const EngineGbrRealAddress flat = names_.Address(premise);
        std::vector<std::string> lines = Truth(premise);
        ASSERT_EQ(lines.front(), flat.subBuilding);
        for (const std::string kind : {"FLT", "APARTMENT", "flat"}) {
            lines.front() = kind + " " + flat.subNumber;
            ExpectFound(Written(lines), premise);
            ExpectFound(Written(lines, false), premise);
        }
        // One above the building's highest flat number.
        uint32_t highest = 0;
        for (const EngineGbrRealPremise &p : names_.premises)
            if (p.building == names_.premises[premise].building) highest = std::max<uint32_t>(highest, p.subNumber);
        const std::string lacking = "FLAT " + std::to_string(highest + 1);
        lines.front() = lacking;
        const std::string input = Written(lines);
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_NE(answer.code[1], '9') << answer.code;
        EXPECT_NE(std::find(answer.unused.begin(), answer.unused.end(), lacking), answer.unused.end());
        std::vector<std::string> received = answer.lines;
        received.insert(received.end(), answer.unused.begin(), answer.unused.end());
        ExpectNoInputWordLost(input, received);
    }
    // A numbered building without flats.
    const size_t plain = Find([](A, P p) { return ShapeOf(p) == EngineGbrRealShape::Numbered; });
    const std::string input = "FLAT 1, " + Written(Truth(plain));
    SCOPED_TRACE(input);
    const RealAnswer answer = Clean(input);
    EXPECT_EQ(answer.lines, Truth(plain));
    ASSERT_GE(answer.code.size(), 2u);
    EXPECT_NE(answer.code[1], '9') << answer.code;
    EXPECT_EQ(answer.unused, (std::vector<std::string>{"FLAT 1"}));
}

// A part of the premise the input leaves out or contradicts is never added
// at confidence 9: a flat typed with its street but not its building's
// number, or not its building's name; a building's name typed without its
// number; a flat typed as a unit. The answer may complete the premise (a
// guess: below 9) or stop at the street (a partial answer, which may be
// sure of the street); every line is the address's own (or its street
// without the number), and no typed word is lost. With and without the
// postcode.
TEST_F(BatchRealSetTest, APremisePartTheInputLeavesOutIsNeverAddedAtNine) {
    using A = const EngineGbrRealAddress &;
    using P = const EngineGbrRealPremise &;
    const size_t inNumbered = Find([](A a, P) { return a.subKind == "FLAT" && a.buildingName.empty(); });
    const size_t inNamed = Find([](A a, P) { return a.subKind == "FLAT" && a.buildingNumber.empty(); });
    const size_t named = Find([](A, P p) { return ShapeOf(p) == EngineGbrRealShape::NumberAndName; });
    const auto flatTyped = [&](size_t p) { return std::vector<std::string>{names_.Address(p).subBuilding}; };
    const auto asUnit = [&](size_t p) {
        const EngineGbrRealAddress a = names_.Address(p);
        return std::vector<std::string>{"UNIT " + a.subNumber, a.buildingNumber + " " + a.street};
    };
    const struct {
        const char *what;
        size_t premise;
        std::vector<std::string> typed;  // the premise's lines as typed, before the street
        bool streetTyped;                // typed's last line already holds the street
    } cases[] = {
        {"flat without its building's number", inNumbered, flatTyped(inNumbered), false},
        {"flat without its building's name", inNamed, flatTyped(inNamed), false},
        {"building name without its number", named, {names_.Address(named).buildingName}, false},
        {"flat typed as a unit", inNumbered, asUnit(inNumbered), true},
    };
    for (const auto &c : cases) {
        const EngineGbrRealAddress a = names_.Address(c.premise);
        std::vector<std::string> lines = c.typed;
        if (!c.streetTyped) lines.push_back(a.street);
        if (!a.locality.empty()) lines.push_back(a.locality);
        lines.push_back(a.postTown);
        for (const bool withPostcode : {true, false}) {
            std::string input = Written(lines, true);
            if (withPostcode) input += ", " + a.postcode;
            SCOPED_TRACE(std::string(c.what) + ": " + input);
            const RealAnswer answer = Clean(input);
            ASSERT_GE(answer.code.size(), 2u);
            const std::vector<std::string> truth = Truth(c.premise);
            const bool added = std::any_of(answer.lines.begin(), answer.lines.end(), [&](const std::string &line) {
                return line != a.postcode && input.find(line) == std::string::npos;
            });
            if (added) {
                EXPECT_NE(answer.code[1], '9') << answer.code;
            }
            for (const std::string &line : answer.lines) {
                const bool own = std::any_of(truth.begin(), truth.end(), [&](const std::string &t) {
                    return t == line || (t.size() > line.size() && t.compare(t.size() - line.size(), line.size(), line) == 0);
                });
                EXPECT_TRUE(own) << line << " " << answer.code;
            }
            std::vector<std::string> received = answer.lines;
            received.insert(received.end(), answer.unused.begin(), answer.unused.end());
            ExpectNoInputWordLost(input, received);
        }
    }
}

// A misspelt street whose first word carries an extra letter before it
// ("2 APARK AVENUE") on a street that holds both the premise number and
// the number with that letter as its suffix (2 and 2A): the letter joined
// to the street word is no suffix typed, so the answer is never the
// suffixed premise at confidence 9 (the premise number typed is 2). The
// suffix typed as one (2A, 2 A) still finds 2A at 9. Every such pair of
// the writer's records, with and without the postcode.
TEST_F(BatchRealSetTest, ALetterJoinedToTheStreetWordIsNoSuffixOfThePremise) {
    int checked = 0;
    for (size_t suffixed = 0; suffixed < names_.premises.size(); ++suffixed) {
        const EngineGbrRealPremise &p = names_.premises[suffixed];
        if (ShapeOf(p) != EngineGbrRealShape::Suffixed) continue;
        bool plainToo = false;
        for (const EngineGbrRealPremise &q : names_.premises)
            plainToo = plainToo || (q.street == p.street && q.number == p.number &&
                                    ShapeOf(q) == EngineGbrRealShape::Numbered);
        if (!plainToo) continue;
        const EngineGbrRealAddress a = names_.Address(suffixed);
        const std::string number = std::to_string(p.number), place = a.locality.empty() ? "" : ", " + a.locality;
        for (const bool withPostcode : {true, false}) {
            const std::string input = number + " " + p.suffix + a.street + place + ", " + a.postTown +
                                      (withPostcode ? ", " + a.postcode : "");
            SCOPED_TRACE(input);
            const RealAnswer answer = Clean(input);
            ASSERT_GE(answer.code.size(), 2u);
            EXPECT_NE(answer.code[1], '9') << answer.code;
            EXPECT_NE(answer.lines, Truth(suffixed)) << answer.code;
        }
        ExpectFound(a.buildingNumber + " " + a.street + place + ", " + a.postTown, suffixed);
        ExpectFound(number + " " + p.suffix + " " + a.street + place + ", " + a.postTown + ", " + a.postcode,
                    suffixed);
        if (++checked == 8) break;
    }
    EXPECT_EQ(checked, 8);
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

// The postcode typed twice, on its own line or on two: the address is
// found whole, and the repeat, which the answer holds once, comes back as
// unused input, never dropped.
TEST_F(BatchRealSetTest, APostcodeTypedTwiceComesBackOnceAsUnused) {
    const size_t premise = Find([](const EngineGbrRealAddress &, const EngineGbrRealPremise &p) {
        return ShapeOf(p) == EngineGbrRealShape::Numbered;
    });
    const std::string postcode = names_.Address(premise).postcode;
    const std::string written = Written(Truth(premise));
    for (const std::string &input : {written + " " + postcode, written + ", " + postcode}) {
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        EXPECT_EQ(answer.lines, Truth(premise)) << answer.code;
        EXPECT_EQ(answer.unused, std::vector<std::string>{postcode}) << answer.code;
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

// The largest town (more streets than a step lists) holds streets named
// like other streets of the town after a first word (EAST NEW STREET
// beside NEW STREET). Typed with its town and exact postcode, an address
// there is found as in a smaller town: exactly at 9; with its first word
// misspelt (a side word, or a word of three letters) below 9, the street
// the postcode confirms; with an invented first word never at 9, the
// invented word kept as unused input. Each input is made from a numbered
// premise of the writer's records.
TEST_F(BatchRealSetTest, AnAddressOfTheLargestTownIsFoundThroughItsPostcodeWhateverItsFirstWord) {
    std::map<std::string, uint32_t> townStreets;  // name -> street of the largest town
    for (uint32_t s = 0; s < names_.streets.size(); ++s)
        if (names_.streets[s].town == names_.largeTown) townStreets.emplace(names_.streets[s].name, s);
    auto firstWord = [](const std::string &name) { return name.substr(0, name.find(' ')); };
    auto rest = [](const std::string &name) { return name.substr(name.find(' ') + 1); };
    // A numbered premise of the first street of the town that accept takes.
    auto premiseOf = [&](const std::function<bool(const std::string &)> &accept) {
        for (const auto &[name, s] : townStreets)
            if (name.find(' ') != std::string::npos && accept(name))
                return Find([&, s = s](const EngineGbrRealAddress &, const EngineGbrRealPremise &p) {
                    return p.street == s && ShapeOf(p) == EngineGbrRealShape::Numbered;
                });
        ADD_FAILURE() << "no such street in the largest town";
        return size_t{0};
    };
    const size_t sideWord = premiseOf([&](const std::string &name) {
        return firstWord(name).size() >= 4 && townStreets.count(rest(name)) != 0;
    });
    const size_t shortWord =
        premiseOf([&](const std::string &name) { return firstWord(name).size() == 3 && firstWord(name) != "THE"; });
    // The street with its first word's second and third letters swapped
    // (EAST -> ESAT, NEW -> NWE), or the first word replaced.
    auto swapped = [](std::string street) {
        std::swap(street[1], street[2]);
        return street;
    };
    auto invented = [&](const std::string &street) { return "QUIXBY " + rest(street); };
    enum class Expect { kExact, kCorrected, kNotNine };
    const struct {
        const char *what;
        size_t premise;
        std::function<std::string(const std::string &)> street;
        Expect expect;
    } cases[] = {
        {"exact", sideWord, [](const std::string &street) { return street; }, Expect::kExact},
        {"side word misspelt", sideWord, swapped, Expect::kCorrected},
        {"three-letter word misspelt", shortWord, swapped, Expect::kCorrected},
        {"invented first word", sideWord, invented, Expect::kNotNine},
    };
    for (const auto &c : cases) {
        const EngineGbrRealAddress a = names_.Address(c.premise);
        const std::string input = a.buildingNumber + " " + c.street(a.street) + ", " + a.postTown + ", " + a.postcode;
        SCOPED_TRACE(std::string(c.what) + ": " + input);
        const RealAnswer answer = Clean(input);
        ASSERT_GE(answer.code.size(), 2u);
        if (c.expect == Expect::kNotNine) {
            EXPECT_NE(answer.code[1], '9') << answer.code;
            bool kept = false;
            for (const std::string &line : answer.unused) kept = kept || line.find("QUIXBY") != std::string::npos;
            EXPECT_TRUE(kept) << answer.code;
            continue;
        }
        EXPECT_EQ(answer.lines, Truth(c.premise)) << answer.code;
        EXPECT_EQ(answer.postcode, a.postcode);
        if (c.expect == Expect::kExact) {
            EXPECT_EQ(answer.code[1], '9') << answer.code;
        } else {
            EXPECT_LT(answer.code[1], '9') << answer.code;
        }
    }
}

// The set with UPPER HIGH STREET beside HIGH STREET in every town: the
// later words of one street name another street of the same town.
class BatchRealSetLongerStreetTest : public BatchRealSetTest {
protected:
    GbrPlaceList List() const override {
        GbrPlaceList list = RealSetList();
        list.streets.push_back({"UPPER HIGH STREET", 100000});
        return list;
    }
};

// A typo in the first word of a street whose other words are another
// street of the same town, typed with the town and the postcode: the
// street the typed town and postcode confirm is found (below 9, its
// spelling corrected), not the shorter street with another postcode and
// the misspelt word left over.
TEST_F(BatchRealSetLongerStreetTest, ATypoInTheFirstWordKeepsTheStreetTheTownAndPostcodeConfirm) {
    const size_t premise = Find([](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
        return a.street == "UPPER HIGH STREET" && a.locality.empty() && ShapeOf(p) == EngineGbrRealShape::Numbered;
    });
    const EngineGbrRealAddress truth = names_.Address(premise);
    // The shorter street holds the same number in the same town.
    Find([&](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
        return a.street == "HIGH STREET" && a.postTown == truth.postTown && a.buildingNumber == truth.buildingNumber &&
               a.postcode != truth.postcode && ShapeOf(p) == EngineGbrRealShape::Numbered;
    });
    const struct {
        const char *typo;
        const char *street;
    } cases[] = {
        {"substitution", "UPPRR HIGH STREET"}, {"swap", "UPEPR HIGH STREET"},      {"deletion", "UPER HIGH STREET"},
        {"insertion", "UPPEER HIGH STREET"},   {"first letter", "OPPER HIGH STREET"}, {"descriptor left out", "UPPRR HIGH"},
    };
    for (const auto &c : cases) {
        const std::string input = truth.buildingNumber + " " + c.street + ", " + truth.postTown + ", " + truth.postcode;
        SCOPED_TRACE(std::string(c.typo) + ": " + input);
        const RealAnswer answer = Clean(input);
        EXPECT_EQ(answer.lines, Truth(premise)) << answer.code;
        EXPECT_EQ(answer.postcode, truth.postcode);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_LT(answer.code[1], '9') << answer.code;
    }
}

// The set with GREAT KINGS MEADOW beside MEADOW GROVE in every town: the
// first letters of GREAT are GR, the abbreviation of GROVE.
class BatchRealSetDescriptorInWordTest : public BatchRealSetTest {
protected:
    GbrPlaceList List() const override {
        GbrPlaceList list = RealSetList();
        list.streets.push_back({"GREAT KINGS MEADOW", 100000});
        list.streets.push_back({"MEADOW GROVE", 100000});
        return list;
    }
};

// A street named exactly, without its postcode, is found whole at 9: a
// street descriptor's abbreviation at the start of a longer word of the
// input (the GR of GREAT) is no descriptor, so the other street whose name
// is the input's last word (MEADOW GROVE, same number, same town) does
// not match exactly with the rest of the input left over.
TEST_F(BatchRealSetDescriptorInWordTest, AnAbbreviationStartingALongerWordIsNoDescriptor) {
    size_t shorter = 0;
    const size_t premise = Find([&](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
        if (a.street != "GREAT KINGS MEADOW" || !a.locality.empty() || ShapeOf(p) != EngineGbrRealShape::Numbered)
            return false;
        for (size_t q = 0; q < names_.premises.size(); ++q) {
            const EngineGbrRealAddress b = names_.Address(q);
            if (b.street == "MEADOW GROVE" && b.postTown == a.postTown && b.buildingNumber == a.buildingNumber &&
                ShapeOf(names_.premises[q]) == EngineGbrRealShape::Numbered) {
                shorter = q;
                return true;
            }
        }
        return false;
    });
    const EngineGbrRealAddress truth = names_.Address(premise);
    ASSERT_EQ(names_.Address(shorter).street, "MEADOW GROVE");
    ExpectFound(truth.buildingNumber + " " + truth.street + ", " + truth.postTown, premise);
}

// The set with streets whose names overlap in every town: a one-word street
// and the same word with a street type (KINGSWOOD, KINGSWOOD CLOSE), two
// names that differ in an apostrophe only (QUEENS ROAD, QUEEN'S ROAD), two
// streets named like buildings (OAK COURT, ELM COURT), and a town named
// STREET holding a QUEEN STREET.
class BatchRealSetOverlapTest : public BatchRealSetTest {
protected:
    GbrPlaceList List() const override {
        GbrPlaceList list = RealSetList();
        list.towns.push_back({"STREET", "SOMERSET", "BA"});
        list.towns.push_back({"STOKE-ON-TRENT", "STAFFORDSHIRE", "ST"});
        for (const char *street : {"KINGSWOOD", "KINGSWOOD CLOSE", "QUEEN'S ROAD", "OAK COURT", "ELM COURT",
                                   "QUEEN STREET"})
            list.streets.push_back({street, 100000});
        return list;
    }

    // A numbered address on street whose town has no other street of that
    // very name; with other, also a numbered premise of the same number on
    // the street named other in the same town.
    size_t FindPair(const std::string &street, const std::string &other) {
        return Find([&](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
            if (a.street != street || !a.locality.empty() || ShapeOf(p) != EngineGbrRealShape::Numbered) return false;
            uint32_t same = 0;
            bool paired = other.empty();
            for (size_t q = 0; q < names_.premises.size(); ++q) {
                const EngineGbrRealAddress b = names_.Address(q);
                if (b.postTown != a.postTown || b.buildingNumber != a.buildingNumber) continue;
                same += b.street == street ? 1 : 0;
                paired = paired || (b.street == other && ShapeOf(names_.premises[q]) == EngineGbrRealShape::Numbered);
            }
            return same == 1 && paired;
        });
    }
};

// Without a postcode, a street named letter for letter is found whole at 9
// beside a street whose name differs from it by a street type the input
// would have left out, or by an apostrophe: the data's exact text is the
// street meant; the longer street is found when typed, its type also
// abbreviated.
TEST_F(BatchRealSetOverlapTest, AStreetNamedExactlyIsFoundBesideOneItsTextCouldStandFor) {
    const struct {
        const char *street, *other, *typed;
    } cases[] = {
        {"KINGSWOOD", "KINGSWOOD CLOSE", "KINGSWOOD"},
        {"KINGSWOOD CLOSE", "KINGSWOOD", "KINGSWOOD CLOSE"},
        {"KINGSWOOD CLOSE", "KINGSWOOD", "KINGSWOOD CL"},
        {"QUEEN'S ROAD", "QUEENS ROAD", "QUEEN'S ROAD"},
        {"QUEENS ROAD", "QUEEN'S ROAD", "QUEENS ROAD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t premise = FindPair(c.street, c.other);
        const EngineGbrRealAddress a = names_.Address(premise);
        ExpectFound(a.buildingNumber + " " + c.typed + ", " + a.postTown, premise);
    }
}

// Without a postcode, a street whose short first word (four or five
// letters, one typo allowed) has two neighbouring letters swapped is found
// as with any other single typo: the address of the writer's record, its
// postcode added, below 9.
TEST_F(BatchRealSetOverlapTest, ASwapInAShortStreetWordIsOneTypo) {
    const struct {
        const char *street, *typed;
    } cases[] = {
        {"PARK ROAD", "PRAK ROAD"},
        {"MILL LANE", "MLIL LANE"},
        {"GREEN LANE", "GRENE LANE"},
    };
    for (const auto &c : cases) {
        const size_t premise = FindPair(c.street, "");
        const EngineGbrRealAddress a = names_.Address(premise);
        const std::string input = a.buildingNumber + " " + c.typed + ", " + a.postTown;
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        EXPECT_EQ(answer.lines, Truth(premise)) << answer.code;
        EXPECT_EQ(answer.postcode, a.postcode);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_LT(answer.code[1], '9') << answer.code;
    }
}

// The town typed first and no postcode, as a host that keeps the town in
// its first field sends an address: the town is the place and the lines
// after it, the last one the street line, are the premise and street, for
// every premise shape; the postcode is added. The same address typed in
// the usual order is still found at 9.
TEST_F(BatchRealSetOverlapTest, TheTownTypedFirstWithoutAPostcodeIsThePlace) {
    using A = const EngineGbrRealAddress &;
    using P = const EngineGbrRealPremise &;
    using S = EngineGbrRealShape;
    const struct {
        const char *what;
        std::function<bool(A, P)> accept;
    } shapes[] = {
        {"numbered", [](A a, P p) { return ShapeOf(p) == S::Numbered && a.locality.empty(); }},
        {"building name only", [](A a, P p) { return ShapeOf(p) == S::NameOnly && a.locality.empty(); }},
        {"building number and name", [](A a, P p) { return ShapeOf(p) == S::NumberAndName && a.locality.empty(); }},
        {"flat in a named building", [](A a, P) { return a.subKind == "FLAT" && a.buildingNumber.empty(); }},
        {"flat in a numbered building", [](A a, P) { return a.subKind == "FLAT" && a.buildingName.empty(); }},
        {"organisation", [](A a, P p) { return ShapeOf(p) == S::Organisation && a.locality.empty(); }},
        {"dependent locality", [](A a, P p) { return !a.locality.empty() && ShapeOf(p) == S::Numbered; }},
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.what);
        const size_t premise = Find(shape.accept);
        const EngineGbrRealAddress a = names_.Address(premise);
        const std::vector<std::string> truth = Truth(premise);
        std::string input = a.postTown;
        for (const std::string &line : truth)
            if (line != a.postTown && line != a.postcode) input += ", " + line;
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        EXPECT_EQ(answer.lines, truth) << answer.code;
        EXPECT_EQ(answer.postcode, a.postcode);
        EXPECT_TRUE(answer.unused.empty()) << answer.unused.front();
        ExpectFound(Written(truth, false), premise);
    }
}

// A flat typed before its building's number and street, a word of whose
// name is a town of the set (HIGH STREET, the town STREET): the street
// line's words are no town, so the flat is found in its own town whole at
// 9, with and without its postcode, and with the town on the street's line,
// where the line is the last before the postcode and so may still name the
// place.
TEST_F(BatchRealSetOverlapTest, AFlatBeforeAStreetNamedWithATownIsFoundInItsOwnTown) {
    const size_t premise = Find([](const EngineGbrRealAddress &a, const EngineGbrRealPremise &) {
        return a.subKind == "FLAT" && a.buildingName.empty() && a.street.find("STREET") != std::string::npos &&
               a.postTown != "STREET" && a.locality.empty();
    });
    const EngineGbrRealAddress a = names_.Address(premise);
    const std::vector<std::string> truth = Truth(premise);
    ExpectFound(Written(truth), premise);
    ExpectFound(Written(truth, false), premise);
    ExpectFound(a.subBuilding + ", " + a.buildingNumber + " " + a.street + " " + a.postTown + ", " + a.postcode,
                premise);
}

// A town typed with blanks where the data has hyphens (STOKE ON TRENT) is
// the data's name: found whole at 9, none of its words listed as unused.
TEST_F(BatchRealSetOverlapTest, ATownTypedWithBlanksForItsHyphensIsItsName) {
    const size_t premise = Find([](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
        return a.postTown == "STOKE-ON-TRENT" && a.locality.empty() && ShapeOf(p) == EngineGbrRealShape::Numbered &&
               a.street.find('\'') == std::string::npos;
    });
    const EngineGbrRealAddress a = names_.Address(premise);
    ExpectFound(a.buildingNumber + " " + a.street + ", STOKE ON TRENT", premise);
    ExpectFound(a.buildingNumber + " " + a.street + ", STOKE-ON-TRENT", premise);
}

// Inputs that read a wrong address out of real words are never sure, and
// no typed word is dropped: the number of a building named like a street
// of the town, typed before another street of it (the typed street line
// left unmatched between the street found and the town), and a floor whose
// ordinal's letters are a street type (1ST: ST is STREET) or whose street
// is named after the town (QUEEN STREET, STREET).
TEST_F(BatchRealSetOverlapTest, ALineOrAnOrdinalTheAnswerCannotPlaceIsNeverSure) {
    const EngineGbrRealAddress oak = names_.Address(FindPair("OAK COURT", "ELM COURT"));
    const EngineGbrRealAddress queen = names_.Address(Find([](const EngineGbrRealAddress &a, const EngineGbrRealPremise &) {
        return a.street == "QUEEN STREET" && a.postTown != "STREET" && a.locality.empty();
    }));
    const EngineGbrRealAddress high = names_.Address(Find([](const EngineGbrRealAddress &a, const EngineGbrRealPremise &) {
        return a.street == "HIGH STREET" && a.locality.empty();
    }));
    const std::string inputs[] = {
        oak.buildingNumber + " OAK COURT, ELM COURT, " + oak.postTown,
        "1ST FLOOR, QUEEN STREET, " + queen.postTown,
        "1ST FLOOR, " + high.street + ", " + high.postTown,
        "3RD FLOOR, QUEEN STREET, " + queen.postTown,
        "21ST FLOOR, KINGSWOOD, " + high.postTown,
    };
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_NE(answer.code[1], '9') << answer.code;
        std::vector<std::string> received = answer.lines;
        received.insert(received.end(), answer.unused.begin(), answer.unused.end());
        ExpectNoInputWordLost(input, received);
    }
}

// A typed word that the answer put another word in place of is listed as
// unused, never dropped: the ST of a town the set lacks, a short word one
// letter from another that no postcode typed confirms as a typo (HILL for
// MILL), a flat's kind that is not the data's (FLAT typed, UNIT held), and
// words typed after a town in its line, which are no part of it (NEWPORT
// UPON USK, NEWPORT PAGNELL HALL). None is sure but the flat's: its kind is
// no test of the flat.
TEST_F(BatchRealSetOverlapTest, AWordTheAnswerReplacedIsListedAsUnused) {
    using A = const EngineGbrRealAddress &;
    using P = const EngineGbrRealPremise &;
    const EngineGbrRealAddress queen = names_.Address(Find([](A a, P) {
        return a.street == "QUEEN STREET" && a.locality.empty() && !a.buildingNumber.empty();
    }));
    const EngineGbrRealAddress mill = names_.Address(Find([](A a, P p) {
        return a.street == "MILL LANE" && a.locality.empty() && ShapeOf(p) == EngineGbrRealShape::Numbered;
    }));
    const EngineGbrRealAddress unit = names_.Address(Find([](A a, P) {
        return a.subKind == "UNIT" && !a.buildingName.empty() && a.buildingNumber.empty() && a.locality.empty();
    }));
    const EngineGbrRealAddress newport = names_.Address(Find([](A a, P p) {
        return a.postTown == "NEWPORT" && a.locality.empty() && ShapeOf(p) == EngineGbrRealShape::Numbered;
    }));
    const struct {
        std::string input, unused;  // words the answer must list as unused
        bool maySure;
    } cases[] = {
        {queen.buildingNumber + " QUEEN STREET, ST HELENS", "HELENS", false},
        {mill.buildingNumber + " HILL LANE, " + mill.postTown, "HILL", false},
        {"FLAT " + unit.subNumber + ", " + unit.buildingName + ", " + unit.street + ", " + unit.postTown, "FLAT", true},
        {newport.buildingNumber + " " + newport.street + " NEWPORT UPON USK", "UPON USK", false},
        {newport.buildingNumber + " " + newport.street + ", NEWPORT PAGNELL HALL", "HALL", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const RealAnswer answer = Clean(c.input);
        ASSERT_GE(answer.code.size(), 2u);
        if (!c.maySure) {
            EXPECT_NE(answer.code[1], '9') << answer.code;
        }
        std::vector<std::string> unusedWords;
        for (const std::string &text : answer.unused)
            for (const std::string &word : AddressWords(text)) unusedWords.push_back(word);
        for (const std::string &word : AddressWords(c.unused))
            EXPECT_NE(std::find(unusedWords.begin(), unusedWords.end(), word), unusedWords.end()) << word;
        std::vector<std::string> received = answer.lines;
        received.insert(received.end(), answer.unused.begin(), answer.unused.end());
        ExpectNoInputWordLost(c.input, received);
    }
}

// A street type the country declares with an abbreviation, typed
// abbreviated as the last word of a building's name (NELSON CT for NELSON
// COURT), is that word: the address is found whole at 9 and nothing is
// listed as unused.
TEST_F(BatchRealSetTest, ABuildingNameTypedWithAnAbbreviationIsFoundWhole) {
    const std::string suffix = " COURT";
    const size_t premise = Find([&](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
        return ShapeOf(p) == EngineGbrRealShape::NumberAndName && a.locality.empty() &&
               a.buildingName.size() > suffix.size() &&
               a.buildingName.compare(a.buildingName.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
    const EngineGbrRealAddress a = names_.Address(premise);
    const std::string building = a.buildingName.substr(0, a.buildingName.size() - suffix.size()) + " CT";
    ExpectFound(building + ", " + a.buildingNumber + " " + a.street + ", " + a.postTown + ", " + a.postcode, premise);
}

// Towns whose names run on from the first word of another's after a blank
// (NEW MILTON and NEWENT, SOUTH SHIELDS and SOUTHAMPTON, HIGH WYCOMBE and
// HIGHWORTH), so that a blank would sort one before the other while their
// letters sort the other way.
class BatchRealSetBlankInTownTest : public BatchRealSetTest {
protected:
    GbrPlaceList List() const override {
        GbrPlaceList list = RealSetList();
        list.towns = {{"NEW MILTON", "HAMPSHIRE", "BH"},          {"NEWENT", "GLOUCESTERSHIRE", "GL"},
                      {"SOUTH SHIELDS", "TYNE AND WEAR", "NE"},   {"SOUTHAMPTON", "HAMPSHIRE", "SO"},
                      {"HIGH WYCOMBE", "BUCKINGHAMSHIRE", "HP"}, {"HIGHWORTH", "WILTSHIRE", "SN"}};
        list.localities.clear();
        return list;
    }
};

// An address of every town on a one-word street (one of its name in the
// town), typed in one line without commas or postcode, is found whole at 9:
// the town is found as the key the drill-down index holds for it, whichever
// way its letters and blanks sort.
TEST_F(BatchRealSetBlankInTownTest, EveryTownIsFoundFromOneLineWithAOneWordStreet) {
    for (const GbrTown &town : List().towns) {
        SCOPED_TRACE(town.postTown);
        const size_t premise = Find([&](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
            if (a.postTown != town.postTown || a.street.find(' ') != std::string::npos ||
                ShapeOf(p) != EngineGbrRealShape::Numbered)
                return false;
            // A street the town holds once: without a postcode, two of one
            // name leave the address open.
            uint32_t named = 0;
            for (const EngineGbrRealStreet &street : names_.streets)
                named += street.name == a.street && names_.towns[street.town].name == town.postTown ? 1 : 0;
            return named == 1;
        });
        const EngineGbrRealAddress a = names_.Address(premise);
        ExpectFound(a.buildingNumber + " " + a.street + " " + a.postTown, premise);
    }
}

// The set with QUEEN'S ROAD beside QUEENS ROAD and QUEEN STREET in every
// town: names that differ by an apostrophe or one word.
class BatchRealSetApostropheTest : public BatchRealSetTest {
protected:
    GbrPlaceList List() const override {
        GbrPlaceList list = RealSetList();
        list.streets.push_back({"QUEEN'S ROAD", 100000});
        list.streets.push_back({"QUEEN STREET", 100000});
        return list;
    }

    // A numbered premise of street (no locality) whose number the town's
    // other two QUEEN streets hold as well.
    size_t FindBesideOthers(const std::string &street) {
        return Find([&](const EngineGbrRealAddress &a, const EngineGbrRealPremise &p) {
            if (a.street != street || !a.locality.empty() || ShapeOf(p) != EngineGbrRealShape::Numbered) return false;
            int others = 0;
            for (const char *other : {"QUEEN'S ROAD", "QUEENS ROAD", "QUEEN STREET"}) {
                if (other == street) continue;
                for (size_t q = 0; q < names_.premises.size(); ++q) {
                    const EngineGbrRealAddress b = names_.Address(q);
                    if (b.street == other && b.postTown == a.postTown && b.buildingNumber == a.buildingNumber) {
                        ++others;
                        break;
                    }
                }
            }
            return others == 2;
        });
    }
};

// A misspelt street typed with its apostrophe and its town but no postcode
// is the street one edit away (QUEEN'S ROAD for QEEN'S ROAD), not QUEEN
// STREET with the rest of the typed street left over; typed without the
// apostrophe it is QUEENS ROAD. Every word of the input is used.
TEST_F(BatchRealSetApostropheTest, AMisspeltStreetWithAnApostropheIsTheStreetOneEditAway) {
    const size_t apostrophe = FindBesideOthers("QUEEN'S ROAD");
    const size_t plain = FindBesideOthers("QUEENS ROAD");
    const struct {
        const char *street;
        size_t premise;
    } cases[] = {
        {"QEEN'S ROAD", apostrophe}, {"UEEN'S ROAD", apostrophe}, {"QUEEM'S ROAD", apostrophe},
        {"QEENS ROAD", plain},       {"UEENS ROAD", plain},
    };
    for (const auto &c : cases) {
        const EngineGbrRealAddress truth = names_.Address(c.premise);
        const std::string input = truth.buildingNumber + " " + c.street + ", " + truth.postTown;
        SCOPED_TRACE(input);
        const RealAnswer answer = Clean(input);
        EXPECT_EQ(answer.lines, Truth(c.premise)) << answer.code;
        EXPECT_EQ(answer.postcode, truth.postcode);
        EXPECT_TRUE(answer.unused.empty()) << answer.code;
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_EQ(answer.code[0], 'R') << answer.code;
        EXPECT_LT(answer.code[1], '9') << answer.code;
    }
    // Typed exactly, each is itself at 9.
    for (size_t premise : {apostrophe, plain}) {
        const EngineGbrRealAddress truth = names_.Address(premise);
        ExpectFound(truth.buildingNumber + " " + truth.street + ", " + truth.postTown, premise);
    }
}

}  // namespace
}  // namespace kt::test
