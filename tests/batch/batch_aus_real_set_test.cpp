// The batch road through KTBatchGX_* on a small realistic AUS set
// (engine_aus_real_set.h): real localities under their states, a locality
// name in two states, localities sharing a postcode, street names repeated
// across localities, units, lots and PO boxes, written as a whole
// installation and opened from its ktfarol.ini as a host opens it. Every
// input is made from an address of the writer's records and the answer
// judged against the lines the layout prints of that address.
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
#include "support/datasets/engine_aus_real_set.h"
#include "support/datasets/installation_files.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// RICHMOND in two states, ST KILDA and ST KILDA WEST sharing 3182, a
// territory postcode with its leading zero.
AusPlaceList AusSetList() {
    AusPlaceList list;
    list.localities = {{"ST KILDA", "VIC", "3182"},    {"ST KILDA WEST", "VIC", "3182"}, {"RICHMOND", "VIC", "3121"},
                       {"RICHMOND", "NSW", "2753"},    {"HOBART", "TAS", "7000"},        {"KELVIN GROVE", "QLD", "4059"},
                       {"DARWIN CITY", "NT", "0800"},
                       {"VICTORIA PARK", "WA", "6100"}};
    list.streets = {{"HIGH", "STREET", 30},   {"STATION", "STREET", 25}, {"BARKLY", "STREET", 10},
                    {"FITZROY", "STREET", 10}, {"SMITH", "STREET", 10},  {"BEACH", "ROAD", 10},
                    {"CHURCH", "STREET", 20}, {"WATTLE", "AVENUE", 10}, {"BANKSIA", "CRESCENT", 10},
                    {"SANDY BAY", "ROAD", 5},  {"VICTORIA", "STREET", 10}};
    return list;
}

EngineAusRealOptions AusSetOptions() {
    EngineAusRealOptions options;
    options.premises = 600;
    options.minStreetPremises = 4;
    options.maxStreetPremises = 14;
    options.unitBuildingEvery = 4;
    options.lotStreetEvery = 5;
    options.poBoxEvery = 2;
    return options;
}

class BatchAusRealSetTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        ASSERT_NO_THROW(names_ = MakeEngineAusRealNames(AusSetOptions(), List()));
        ASSERT_NO_FATAL_FAILURE(StartBatchHost(config_, &savedIni_));
        ASSERT_NO_THROW(WriteEngineAusRealInstallation(DataDir(), names_));
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kInstallationBatchSection, 0, &handle_), KT_OK);
    }
    virtual AusPlaceList List() const { return AusSetList(); }

    void TearDown() override {
        StopBatchHost(savedIni_);
        CaptureOpenTest::TearDown();
    }

    std::vector<std::string> Truth(const InstalledAddress &address) const {
        return PrintedLines(AusRealLayout(), address);
    }

    // The first address the test accepts; the test fails when none does.
    size_t Find(const std::function<bool(const EngineAusRealAddress &)> &accept) const {
        for (size_t p = 0; p < names_.premises.size(); ++p)
            if (accept(names_.Address(p))) return p;
        ADD_FAILURE() << "no address of the shape in the set";
        return 0;
    }

    // Cleans the input and expects the address's lines and postcode at
    // confidence 9 (or below 9 when asked), nothing left unused.
    void ExpectFound(const std::string &input, const InstalledAddress &address, bool nine = true) {
        SCOPED_TRACE(input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        EXPECT_EQ(answer.lines, Truth(address)) << answer.code;
        EXPECT_EQ(answer.postcode, address.postcode) << answer.code;
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_EQ(answer.code[0], 'R') << answer.code;
        if (nine) { EXPECT_EQ(answer.code[1], '9') << answer.code; }
        EXPECT_TRUE(answer.unused.empty()) << answer.code;
    }

    EngineAusRealNames names_;
    TempDir config_;
    std::string savedIni_;
    int handle_ = -1;
};

// The locality line as Australian addresses write it: the state code
// between the locality and the postcode, or the state with the locality and
// no postcode. One-word and two-word localities alike.
TEST_F(BatchAusRealSetTest, StateOnTheLocalityLine) {
    for (const char *locality : {"HOBART", "KELVIN GROVE", "RICHMOND"}) {
        const size_t p = Find([&](const EngineAusRealAddress &a) {
            return a.locality == locality && a.unitKind.empty() && a.premise.find("LOT") == std::string::npos;
        });
        const EngineAusRealAddress a = names_.Address(p);
        const InstalledAddress truth = names_.Installed(p);
        const std::string line1 = a.premise + " " + a.street;
        ExpectFound(line1 + ", " + a.locality + ", " + a.postcode, truth);
        ExpectFound(line1 + ", " + a.locality + " " + a.state + " " + a.postcode, truth);
        ExpectFound(line1 + ", " + a.locality + " " + a.state, truth);
        ExpectFound(line1 + ", " + a.locality + ", " + a.state + ", " + a.postcode, truth);
    }
}

// Units as Australian hosts write them, each form naming one unit of a
// building with several: its kind and number on a line of their own, and
// the "3/12" form. The unit's kind and number come back on their line.
TEST_F(BatchAusRealSetTest, UnitsAsHostsWriteThem) {
    const size_t p = Find([](const EngineAusRealAddress &a) { return a.unitKind == "UNIT" && a.unit == "2"; });
    const EngineAusRealAddress a = names_.Address(p);
    const InstalledAddress truth = names_.Installed(p);
    const std::string street = a.premise + " " + a.street;
    ExpectFound("UNIT 2, " + street + ", " + a.locality + ", " + a.postcode, truth);
    ExpectFound("2/" + street + ", " + a.locality + ", " + a.postcode, truth, false);
    ExpectFound("2/" + street + ", " + a.locality + " " + a.state + " " + a.postcode, truth, false);
}

// A postcode left out is added, a postcode with one digit wrong is
// corrected, and a misspelt street is found below confidence 9, the
// locality and state (RICHMOND is in two states) telling which address is
// meant.
TEST_F(BatchAusRealSetTest, PostcodeCompletedAndStreetCorrected) {
    for (const char *state : {"VIC", "NSW"}) {
        const size_t p = Find([&](const EngineAusRealAddress &a) {
            return a.locality == "RICHMOND" && a.state == state && a.unitKind.empty() &&
                   a.premise.find("LOT") == std::string::npos && a.streetName.size() >= 6;
        });
        const EngineAusRealAddress a = names_.Address(p);
        const std::vector<std::string> truth = Truth(names_.Installed(p));
        const std::string place = a.locality + " " + a.state;
        SCOPED_TRACE(place);
        std::string wrong = a.postcode;
        wrong[3] = wrong[3] == '9' ? '8' : static_cast<char>(wrong[3] + 1);
        std::string misspelt = a.streetName;
        std::swap(misspelt[2], misspelt[3]);
        if (misspelt == a.streetName) misspelt[2] = misspelt[2] == 'X' ? 'Y' : 'X';
        const struct {
            std::string input;
            char postcodeAction;  // 2 added, 3 changed, 0 not asked
            bool belowNine;
        } cases[] = {
            {a.premise + " " + a.street + ", " + place, '2', false},
            {a.premise + " " + a.street + ", " + place + " " + wrong, '3', false},
            {a.premise + " " + misspelt + " " + a.streetType + ", " + place + " " + a.postcode, 0, true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.input);
            const BatchCleanAnswer answer = CleanOnBatch(handle_, c.input);
            EXPECT_EQ(answer.lines, truth) << answer.code;
            EXPECT_EQ(answer.postcode, a.postcode) << answer.code;
            ASSERT_GE(answer.code.size(), 3u);
            if (c.postcodeAction != 0) { EXPECT_EQ(answer.code[2], c.postcodeAction) << answer.code; }
            if (c.belowNine) { EXPECT_LT(answer.code[1], '9') << answer.code; }
        }
    }
}

// A lot on a street numbered by lots, written as hosts write it: found at
// confidence 9 with its allotment.
TEST_F(BatchAusRealSetTest, LotFound) {
    const size_t p = Find([](const EngineAusRealAddress &a) { return a.premise.rfind("LOT ", 0) == 0; });
    const EngineAusRealAddress a = names_.Address(p);
    ExpectFound(a.premise + " " + a.street + ", " + a.locality + ", " + a.postcode, names_.Installed(p));
    ExpectFound(a.premise + " " + a.street + ", " + a.locality + " " + a.state + " " + a.postcode, names_.Installed(p));
}

// A unit the data lacks is never answered at confidence 9 with another
// address: "UNIT 6, 1 SMITH STREET" where building 6 has a unit 1 and
// building 1 has no units names neither of them.
TEST_F(BatchAusRealSetTest, UnitTheDataLacksIsNotAnotherUnit) {
    int asked = 0;
    for (size_t p = 0; p < names_.premises.size() && asked < 3; ++p) {
        const EngineAusRealAddress a = names_.Address(p);
        if (a.unitKind != "UNIT" || a.premise.find("LOT") != std::string::npos || a.premise == a.unit) continue;
        bool plainBuilding = false;
        for (const EngineAusRealPremise &other : names_.premises)
            if (other.street == names_.premises[p].street && other.unitKind == 0 &&
                std::to_string(other.number) == a.unit)
                plainBuilding = true;
        if (!plainBuilding) continue;
        ++asked;
        const std::string input =
            "UNIT " + a.premise + ", " + a.unit + " " + a.street + ", " + a.locality + " " + a.state + " " + a.postcode;
        SCOPED_TRACE(input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_NE(answer.code[1], '9') << answer.code;
    }
    EXPECT_EQ(asked, 3);
}

// A whole address typed on one line without commas, with or without a
// unit in front and with or without the state: the unit, its building,
// the street and the locality are all found, also where the locality
// begins with a word that reads as a street type (ST KILDA).
TEST_F(BatchAusRealSetTest, OneLineWithoutCommas) {
    for (const char *kind : {"UNIT", "FLAT"}) {
        const size_t p = Find([&](const EngineAusRealAddress &a) { return a.unitKind == kind && a.unit == "2"; });
        const EngineAusRealAddress a = names_.Address(p);
        const InstalledAddress truth = names_.Installed(p);
        const std::string street = a.premise + " " + a.street + " " + a.locality;
        for (const std::string &input : {a.unitKind + " 2 " + street + " " + a.state + " " + a.postcode,
                                         a.unitKind + " 2 " + street + " " + a.postcode,
                                         "2/" + street + " " + a.state + " " + a.postcode,
                                         "2/" + street + " " + a.postcode})
            ExpectFound(input, truth);
    }
    const size_t p = Find([](const EngineAusRealAddress &a) {
        return a.locality == "ST KILDA" && a.unitKind.empty() && a.premise.find("LOT") == std::string::npos &&
               !a.streetType.empty();
    });
    const EngineAusRealAddress a = names_.Address(p);
    const std::string line = a.premise + " " + a.street + " " + a.locality;
    ExpectFound(line + " " + a.state + " " + a.postcode, names_.Installed(p));
    ExpectFound(line + " " + a.postcode, names_.Installed(p));
}

// A premise number the street does not have is never lost: the street and
// locality come back without it, below confidence 9, and the number typed
// is unused input. The same for the number of a unit the building lacks
// written in the 3/12 form.
TEST_F(BatchAusRealSetTest, NumberTheDataLacksComesBackUnused) {
    const size_t p = Find([](const EngineAusRealAddress &a) {
        return a.unitKind.empty() && a.premise.find("LOT") == std::string::npos && a.locality == "HOBART";
    });
    const EngineAusRealAddress a = names_.Address(p);
    InstalledAddress truth = names_.Installed(p);
    truth.elements.erase("P11");
    const std::string place = a.locality + " " + a.state + " " + a.postcode;
    const struct {
        std::string input, number;
    } cases[] = {
        {"97 " + a.street + ", " + place, "97"},
        {"97 " + a.street + ", " + a.locality + ", " + a.postcode, "97"},
        {"97 " + a.street + " " + place, "97"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, c.input);
        EXPECT_EQ(answer.lines, Truth(truth)) << answer.code;
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_EQ(answer.code[0], 'P') << answer.code;
        EXPECT_LT(answer.code[1], '9') << answer.code;
        EXPECT_EQ(answer.unused, std::vector<std::string>{c.number}) << answer.code;
    }
}

// An exact address typed with a standard abbreviation of its street type,
// in lower case or with full stops is an exact match at confidence 9; a
// misspelt street type is a correction, below 9.
TEST_F(BatchAusRealSetTest, StandardFormsOfAnExactAddressKeepNine) {
    const size_t p = Find([](const EngineAusRealAddress &a) {
        return a.streetType == "STREET" && a.unitKind.empty() && a.premise.find("LOT") == std::string::npos &&
               a.locality == "ST KILDA";
    });
    const EngineAusRealAddress a = names_.Address(p);
    const InstalledAddress truth = names_.Installed(p);
    const std::string place = a.locality + " " + a.state + " " + a.postcode;
    std::string lower = a.premise + " " + a.street + ", " + a.locality + ", " + a.postcode;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ExpectFound(a.premise + " " + a.streetName + " ST, " + place, truth);
    ExpectFound(a.premise + " " + a.streetName + " ST., " + a.locality + ". " + a.state + " " + a.postcode, truth);
    ExpectFound(lower, truth);
    SCOPED_TRACE("misspelt type");
    const BatchCleanAnswer answer = CleanOnBatch(handle_, a.premise + " " + a.streetName + " STRET, " + place);
    EXPECT_EQ(answer.lines, Truth(truth)) << answer.code;
    ASSERT_GE(answer.code.size(), 2u);
    EXPECT_LT(answer.code[1], '9') << answer.code;
}

// A PO box of a one-word and of a two-word locality, with the state and
// postcode on the locality line or the locality alone, or the whole box
// address on one line without commas: the box comes back on its line at
// confidence 9.
TEST_F(BatchAusRealSetTest, PoBoxFound) {
    for (const bool twoWords : {false, true}) {
        size_t b = names_.poBoxes.size();
        for (size_t i = 0; i < names_.poBoxes.size() && b == names_.poBoxes.size(); ++i)
            if ((names_.localities[names_.poBoxes[i].locality].name.find(' ') != std::string::npos) == twoWords) b = i;
        ASSERT_LT(b, names_.poBoxes.size()) << twoWords;
        const InstalledAddress truth = names_.InstalledPoBox(b);
        const std::string state = truth.elements.at("L11");
        ExpectFound(truth.premise + ", " + truth.place + " " + state + " " + truth.postcode, truth);
        ExpectFound(truth.premise + ", " + truth.place + ", " + truth.postcode, truth);
        ExpectFound(truth.premise + " " + truth.place + " " + state + " " + truth.postcode, truth);
        ExpectFound(truth.premise + " " + truth.place + " " + truth.postcode, truth);
    }
}

// The locality line typed first, before the premise and street lines, as
// some hosts hold their fields: found as when the locality follows the
// street, also where the postcode is shared with another locality that has
// the same street and number (ST KILDA and ST KILDA WEST, 3182), which only
// the typed locality tells apart, and with the unit on a line of its own.
TEST_F(BatchAusRealSetTest, LocalityTypedFirst) {
    // An address without unit or lot whose street and number another
    // locality of its postcode also has.
    const auto twinned = [&](const EngineAusRealAddress &a) {
        if (!a.unitKind.empty() || a.premise.find("LOT") != std::string::npos) return false;
        for (size_t q = 0; q < names_.premises.size(); ++q) {
            const EngineAusRealAddress b = names_.Address(q);
            if (b.locality != a.locality && b.postcode == a.postcode && b.street == a.street &&
                b.premise == a.premise && b.unitKind.empty())
                return true;
        }
        return false;
    };
    for (const char *locality : {"ST KILDA", "ST KILDA WEST"}) {
        const size_t p = Find([&](const EngineAusRealAddress &a) { return a.locality == locality && twinned(a); });
        const EngineAusRealAddress a = names_.Address(p);
        const InstalledAddress truth = names_.Installed(p);
        ExpectFound(a.locality + ", " + a.premise + " " + a.street + ", " + a.postcode, truth);
        ExpectFound(a.locality + " " + a.state + ", " + a.premise + " " + a.street + ", " + a.postcode, truth);
    }
    const size_t p = Find([](const EngineAusRealAddress &a) { return a.unitKind == "UNIT" && a.unit == "2"; });
    const EngineAusRealAddress a = names_.Address(p);
    ExpectFound(a.locality + ", UNIT 2, " + a.premise + " " + a.street + ", " + a.postcode, names_.Installed(p));
}

// Typed words of an answer: every word of its lines and unused lines.
std::multiset<std::string> AnswerWords(const BatchCleanAnswer &answer) {
    std::multiset<std::string> words;
    for (const std::vector<std::string> *lines : {&answer.lines, &answer.unused})
        for (const std::string &line : *lines) {
            std::istringstream in(line);
            for (std::string word; in >> word;) words.insert(word);
        }
    return words;
}

// A street named as a place (VICTORIA STREET: VICTORIA is a state's name
// and begins VICTORIA PARK) with its type written ST, on one line without
// commas or state: the premise is found, not left unused, in localities of
// two states, also with a unit in the 3/12 form.
TEST_F(BatchAusRealSetTest, StreetNamedAsALocalityOnOneLine) {
    std::set<std::string> states;
    for (size_t p = 0; p < names_.premises.size() && states.size() < 2; ++p) {
        const EngineAusRealAddress a = names_.Address(p);
        if (a.streetName != "VICTORIA" || !a.unitKind.empty() || a.premise.find("LOT") != std::string::npos ||
            !states.insert(a.state).second)
            continue;
        ExpectFound(a.premise + " VICTORIA ST " + a.locality + " " + a.postcode, names_.Installed(p));
    }
    EXPECT_EQ(states.size(), 2u);
    const size_t p = Find([&](const EngineAusRealAddress &a) {
        return a.streetName == "VICTORIA" && a.unitKind == "UNIT" && a.premise.find("LOT") == std::string::npos;
    });
    const EngineAusRealAddress a = names_.Address(p);
    ExpectFound(a.unit + "/" + a.premise + " VICTORIA ST " + a.locality + " " + a.postcode, names_.Installed(p));
}

// A PO box typed on one line without commas is found as with commas.
TEST_F(BatchAusRealSetTest, PoBoxOnOneLineWithoutCommas) {
    ASSERT_FALSE(names_.poBoxes.empty());
    const InstalledAddress truth = names_.InstalledPoBox(0);
    ExpectFound(truth.premise + " " + truth.place + " " + truth.elements.at("L11") + " " + truth.postcode, truth);
}

// Input that names no address is handed back whole as unused input: no
// typed word disappears, also where it holds a postcode or PO BOX.
TEST_F(BatchAusRealSetTest, NoMatchLosesNoTypedWord) {
    const EngineAusRealAddress a = names_.Address(0);
    const std::string postcode = a.postcode;
    for (const std::string &input : {std::string("PO BOX"), "PO BOX, " + postcode, postcode,
                                     std::string("ST ST ST ST ") + postcode,
                                     a.locality + " " + a.state + " " + postcode}) {
        SCOPED_TRACE(input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        const std::multiset<std::string> words = AnswerWords(answer);
        std::string typed = input;
        std::replace(typed.begin(), typed.end(), ',', ' ');
        std::istringstream in(typed);
        for (std::string word; in >> word;) {
            EXPECT_GE(words.count(word), 1u) << word << " is lost, code " << answer.code;
        }
    }
}

// The answer's words, each with how often it appears, against the typed
// words that the address does not hold: the address is the writer's, and
// each extra word comes back unused as often as it was typed beyond it.
// SAINT typed for the data's ST is the locality's word, not an extra one;
// on one line, the type ST before the locality's ST ends the street.
TEST_F(BatchAusRealSetTest, LocalityWordInFullAndRepeatedStreetWords) {
    const size_t p = Find([](const EngineAusRealAddress &a) {
        return a.locality == "ST KILDA" && a.streetName == "VICTORIA" && a.unitKind.empty() &&
               a.premise.find("LOT") == std::string::npos;
    });
    const EngineAusRealAddress a = names_.Address(p);
    const InstalledAddress truth = names_.Installed(p);
    const std::string street = a.premise + " " + a.streetName;
    struct Case {
        std::string input;
        std::vector<std::string> extra;  // the typed words beyond the address
    };
    for (const Case &c : std::vector<Case>{
             {street + " STREET, SAINT KILDA, " + a.postcode, {}},
             {street + " STREET, SAINT KILDA VIC " + a.postcode, {}},
             {street + " STREET STREET, ST KILDA " + a.postcode, {"STREET"}},
             {street + " ST ST ST, ST KILDA " + a.postcode, {"ST", "ST"}},
             {street + " ST ST KILDA " + a.postcode, {}}}) {
        SCOPED_TRACE(c.input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, c.input);
        EXPECT_EQ(answer.lines, Truth(truth)) << answer.code;
        EXPECT_EQ(answer.postcode, a.postcode) << answer.code;
        ASSERT_GE(answer.code.size(), 1u);
        EXPECT_EQ(answer.code[0], 'R') << answer.code;
        std::multiset<std::string> unused;
        for (const std::string &line : answer.unused) {
            std::istringstream in(line);
            for (std::string word; in >> word;) unused.insert(word);
        }
        EXPECT_EQ(unused, std::multiset<std::string>(c.extra.begin(), c.extra.end())) << answer.code;
    }
}

// A unit the data lacks, above a building's units or in a building
// without units, typed as hosts write it: the answer is the building, a
// part of the address below confidence 9, no unit line printed, and the
// unit comes back unused as typed, its kind and number together. The
// plain building is number 1 of a street where another building has a
// unit 1, and the last building's number is a unit's number in another
// building of its street: the building number typed is not taken for that
// unit's number.
TEST_F(BatchAusRealSetTest, UnitTheDataLacksComesBackWhole) {
    const size_t withUnits = Find([](const EngineAusRealAddress &a) {
        return a.unitKind == "UNIT" && a.unit == "1" && a.premise.find("LOT") == std::string::npos;
    });
    const size_t plain = Find([](const EngineAusRealAddress &a) {
        return a.unitKind.empty() && a.premise.find("LOT") == std::string::npos;
    });
    // A building with units whose number is a unit's number in another
    // building of its street.
    const size_t numberedAsAUnit = Find([&](const EngineAusRealAddress &a) {
        if (a.unitKind != "UNIT" || a.unit != "1" || a.premise.find("LOT") != std::string::npos) return false;
        for (size_t q = 0; q < names_.premises.size(); ++q) {
            const EngineAusRealAddress b = names_.Address(q);
            if (b.street == a.street && b.locality == a.locality && b.state == a.state && b.premise != a.premise &&
                b.unit == a.premise)
                return true;
        }
        return false;
    });
    const struct {
        size_t premise;
        std::string unitForm;  // "%" stands for the building's premise and street
        std::string unused;
    } cases[] = {
        {withUnits, "UNIT 33, %", "UNIT 33"},
        {withUnits, "FLAT 33, %", "FLAT 33"},
        {withUnits, "33/%", "33"},
        {plain, "33/%", "33"},
        {plain, "UNIT 33, %", "UNIT 33"},
        {numberedAsAUnit, "UNIT 33, %", "UNIT 33"},
    };
    for (const auto &c : cases) {
        const EngineAusRealAddress a = names_.Address(c.premise);
        InstalledAddress building = names_.Installed(c.premise);
        building.elements.erase("P41");
        building.elements.erase("P42");
        std::string input = c.unitForm;
        input.replace(input.find('%'), 1, a.premise + " " + a.street);
        input += ", " + a.locality + " " + a.state + " " + a.postcode;
        SCOPED_TRACE(input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        EXPECT_EQ(answer.lines, Truth(building)) << answer.code;
        EXPECT_EQ(answer.unused, std::vector<std::string>{c.unused}) << answer.code;
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_EQ(answer.code[0], 'P') << answer.code;
        EXPECT_LT(answer.code[1], '9') << answer.code;
    }
}

// The set with localities whose words hosts abbreviate or spell out:
// MOUNT PLEASANT in two states, PORT ADELAIDE, CARLTON NORTH beside
// CARLTON, ST KILDA.
class BatchAusLocalityFormsTest : public BatchAusRealSetTest {
protected:
    AusPlaceList List() const override {
        AusPlaceList list = AusSetList();
        list.localities = {{"ST KILDA", "VIC", "3182"},      {"MOUNT PLEASANT", "VIC", "3350"},
                           {"MOUNT PLEASANT", "NSW", "2519"}, {"PORT ADELAIDE", "SA", "5015"},
                           {"CARLTON", "VIC", "3053"},        {"CARLTON NORTH", "VIC", "3054"}};
        return list;
    }
};

// A locality word typed in the other common form (SAINT for ST, MT for
// MOUNT, PT for PORT, NTH for NORTH) is the locality's own word: an exact
// address at confidence 9 with the postcode, its postcode added without it,
// nothing unused, on separate lines and on one line.
TEST_F(BatchAusLocalityFormsTest, LocalityWordsInTheirOtherForm) {
    const struct {
        const char *locality, *state, *typed;
    } forms[] = {{"ST KILDA", "VIC", "SAINT KILDA"},
                 {"MOUNT PLEASANT", "NSW", "MT PLEASANT"},
                 {"PORT ADELAIDE", "SA", "PT ADELAIDE"},
                 {"CARLTON NORTH", "VIC", "CARLTON NTH"}};
    for (const auto &form : forms) {
        const size_t p = Find([&](const EngineAusRealAddress &a) {
            return a.locality == form.locality && a.state == form.state && a.unitKind.empty() &&
                   a.premise.find("LOT") == std::string::npos;
        });
        const EngineAusRealAddress a = names_.Address(p);
        const InstalledAddress truth = names_.Installed(p);
        const std::string line1 = a.premise + " " + a.street;
        ExpectFound(line1 + ", " + form.typed + ", " + a.postcode, truth);
        ExpectFound(line1 + ", " + form.typed + " " + a.state + " " + a.postcode, truth);
        ExpectFound(line1 + " " + form.typed + " " + a.postcode, truth);
        SCOPED_TRACE("no postcode");
        const BatchCleanAnswer answer = CleanOnBatch(handle_, line1 + ", " + form.typed + " " + a.state);
        EXPECT_EQ(answer.lines, Truth(truth)) << answer.code;
        EXPECT_EQ(answer.postcode, a.postcode) << answer.code;
        EXPECT_TRUE(answer.unused.empty()) << answer.code;
        ASSERT_GE(answer.code.size(), 3u);
        EXPECT_EQ(answer.code.substr(0, 3), "R92") << answer.code;
    }
}

// The postcode typed twice: the address is found, and the second postcode,
// which is in no line of the answer, comes back as unused input.
TEST_F(BatchAusRealSetTest, PostcodeTypedTwiceIsNeverLost) {
    const size_t p = Find([](const EngineAusRealAddress &a) {
        return a.unitKind.empty() && a.premise.find("LOT") == std::string::npos;
    });
    const EngineAusRealAddress a = names_.Address(p);
    const std::string input =
        a.premise + " " + a.street + ", " + a.locality + ", " + a.postcode + " " + a.postcode;
    SCOPED_TRACE(input);
    const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
    EXPECT_EQ(answer.lines, Truth(names_.Installed(p))) << answer.code;
    std::multiset<std::string> unused;
    for (const std::string &line : answer.unused) {
        std::istringstream in(line);
        for (std::string word; in >> word;) unused.insert(word);
    }
    EXPECT_EQ(unused, std::multiset<std::string>{a.postcode}) << answer.code;
}

}  // namespace
}  // namespace kt::test
