// The batch road through KTBatchGX_* on a slice of the realistic FRX set
// (engine_frx_real_set.h): real communes with their departements and
// postcodes (communes of one name in different departements among them),
// street names repeated across communes, premise numbers with BIS, TER and
// QUATER, written as a whole FRX installation and opened from its
// ktfarol.ini as a host opens it. Every input is made from an address of
// the writer's records and the answer judged against the lines the
// installation's layout prints of that address.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/engine_frx_real_set.h"
#include "support/datasets/frx_installation.h"
#include "support/datasets/frx_place_list.h"
#include "support/datasets/installation_files.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// The list's first communes (PARIS, MARSEILLE, LYON... down to both
// CHATILLON), so that the two SAINT-DENIS, MONTREUIL, VALENCE and
// SAINT-PIERRE are in the slice; two streets of a few premises an area.
EngineFrxRealOptions SliceOptions() {
    EngineFrxRealOptions options;
    options.communes = 61;
    options.premises = 1500;
    options.minStreetPremises = 2;
    options.maxStreetPremises = 12;
    return options;
}

class BatchRoadFrxRealTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        FrxPlaceList list;
        std::string error;
        ASSERT_TRUE(LoadFrxPlaceList(FrxPlacesDir(), list, error)) << error;
        ASSERT_NO_THROW(names_ = MakeEngineFrxRealNames(SliceOptions(), list));
        ASSERT_NO_THROW(WriteEngineFrxRealInstallation(DataDir(), names_));
        ASSERT_NO_FATAL_FAILURE(StartBatchHost(config_, &savedIni_));
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kInstallationBatchSection, 0, &handle_),
                  KT_OK);
    }
    void TearDown() override {
        StopBatchHost(savedIni_);
        CaptureOpenTest::TearDown();
    }

    // The first premise of the set that pick accepts (fatal when none).
    size_t Find(const std::function<bool(const EngineFrxRealPremise &, const EngineFrxRealStreet &)> &pick) const {
        for (size_t p = 0; p < names_.premises.size(); ++p)
            if (pick(names_.premises[p], names_.streets[names_.premises[p].street])) return p;
        ADD_FAILURE() << "no premise of the shape in the slice";
        return 0;
    }

    // Cleans the input and expects the lines the layout prints of the
    // premise's address, its postcode, and the match code's confidence and
    // postcode action.
    void Expect(const std::string &input, size_t premise, char confidence, char postcodeAction) {
        SCOPED_TRACE(input);
        const InstalledAddress truth = names_.Installed(premise);
        const std::vector<std::string> expected = PrintedLines(FrxLayout(), truth);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        EXPECT_EQ(answer.lines, expected);
        EXPECT_EQ(answer.postcode, truth.postcode);
        ASSERT_GE(answer.code.size(), 3u);
        EXPECT_EQ(answer.code[0], 'R') << answer.code;
        EXPECT_EQ(answer.code[1], confidence) << answer.code;
        EXPECT_EQ(answer.code[2], postcodeAction) << answer.code;
    }

    // Cleans the input and expects an answer that is not confirmed: no
    // match, or a match code whose confidence is below 9.
    void ExpectNotConfirmed(const std::string &input) {
        SCOPED_TRACE(input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        ASSERT_GE(answer.code.size(), 2u);
        EXPECT_NE(answer.code[1], '9') << answer.code;
    }

    // The premise numbered as p on its street with the suffix, or -1.
    long WithSuffix(size_t p, uint8_t suffix) const {
        for (size_t q = 0; q < names_.premises.size(); ++q)
            if (names_.premises[q].street == names_.premises[p].street &&
                names_.premises[q].number == names_.premises[p].number && names_.premises[q].suffix == suffix)
                return static_cast<long>(q);
        return -1;
    }

    // The words of the lines, in any order.
    static std::multiset<std::string> Words(const std::vector<std::string> &lines) {
        std::multiset<std::string> words;
        for (const std::string &line : lines) {
            std::istringstream in(line);
            for (std::string word; in >> word;) words.insert(word);
        }
        return words;
    }

    std::string Written(size_t premise, bool postcode = true) const {
        const InstalledAddress a = names_.Installed(premise);
        return a.premise + " " + a.street + ", " + (postcode ? a.postcode + " " : "") + a.place;
    }

    EngineFrxRealNames names_;
    TempDir config_;
    std::string savedIni_;
    int handle_ = -1;
};

// Addresses written as the data holds them come back at 9 with their
// postcode unchanged: a premise of a town of several postcodes, one with
// each suffix, a street name of several words.
TEST_F(BatchRoadFrxRealTest, ExactAddressesOfEachShapeAreFoundAtNine) {
    const size_t paris = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return names_.CommuneName(s.area) == "PARIS" && names_.areas[s.area].postcode == "75011" && p.suffix == 0;
    });
    const size_t words = Find([](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return s.key.find(' ') != std::string::npos && p.suffix == 0 && p.number > 1;
    });
    for (size_t premise : {paris, words}) Expect(Written(premise), premise, '9', '1');
    for (uint8_t suffix : {1, 2, 3}) {
        const size_t suffixed =
            Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &) { return p.suffix == suffix; });
        Expect(Written(suffixed), suffixed, '9', '1');
    }
}

// A commune whose name another departement's commune carries, typed without
// postcode: the street tells them apart and the postcode is completed.
TEST_F(BatchRoadFrxRealTest, SameNamedCommuneWithoutPostcodeIsCompleted) {
    for (const char *name : {"SAINT-DENIS", "MONTREUIL"}) {
        const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
            if (names_.CommuneName(s.area) != name || p.suffix != 0 || s.lieuDit) return false;
            for (const EngineFrxRealStreet &other : names_.streets)
                if (other.name == s.name && names_.CommuneName(other.area) == name &&
                    names_.communes[names_.areas[other.area].commune].departementCode !=
                        names_.communes[names_.areas[s.area].commune].departementCode)
                    return false;
            return names_.communes[names_.areas[s.area].commune].departementCode != "93";
        });
        Expect(Written(premise, false), premise, '9', '2');
    }
}

// A commune of a name two departements share, typed without postcode after
// a departement number: its own departement's number completes the
// address as without it; the other departement's number names a place the
// answer is not in, so the answer is never confirmed.
TEST_F(BatchRoadFrxRealTest, DepartementNumberBeforeTheCommune) {
    const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        if (names_.CommuneName(s.area) != "VALENCE" || p.suffix != 0 || s.lieuDit) return false;
        for (const EngineFrxRealStreet &other : names_.streets)
            if (other.name == s.name && other.area != s.area && names_.CommuneName(other.area) == "VALENCE")
                return false;
        return true;
    });
    const InstalledAddress a = names_.Installed(premise);
    const std::string own = names_.communes[names_.areas[names_.streets[names_.premises[premise].street].area].commune]
                                .departementCode;
    const std::string other = own == "26" ? "82" : "26";
    Expect(a.premise + " " + a.street + ", " + own + " VALENCE", premise, '9', '2');
    ExpectNotConfirmed(a.premise + " " + a.street + ", " + other + " VALENCE");
}

// The answer to an input does not depend on the inputs cleaned before it
// on the handle: a suffixed address on a street of several words, then the
// same address without its suffix, then suffixed addresses of other
// streets.
TEST_F(BatchRoadFrxRealTest, SuffixedAddressesAfterTheSameNumberWithoutSuffix) {
    const size_t bis = Find([](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return p.suffix == 1 && s.key.find(' ') != std::string::npos;
    });
    ASSERT_GT(bis, 0u);
    ASSERT_EQ(names_.premises[bis - 1].suffix, 0);  // the same number without suffix
    Expect(Written(bis), bis, '9', '1');
    Expect(Written(bis - 1), bis - 1, '9', '1');
    for (uint8_t suffix : {1, 2}) {
        const size_t other = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &) {
            return p.suffix == suffix && p.street != names_.premises[bis].street;
        });
        Expect(Written(other), other, '9', '1');
    }
}

// A suffix typed after a number whose premise has none (17 TER where the
// street has 17 alone) names a premise the data lacks: the neighbouring
// premise 17 may be offered, never confirmed at 9, and the suffix is
// unused input.
TEST_F(BatchRoadFrxRealTest, SuffixThePremiseLacksIsNeverConfirmed) {
    for (const char *suffix : {"BIS", "TER", "QUATER"}) {
        const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
            const size_t index = static_cast<size_t>(&p - names_.premises.data());
            return !s.lieuDit && p.suffix == 0 && p.number > 1 && WithSuffix(index, 1) < 0;
        });
        const InstalledAddress a = names_.Installed(premise);
        const std::string input = a.premise + " " + suffix + " " + a.street + ", " + a.postcode + " " + a.place;
        ExpectNotConfirmed(input);
        // The typed suffix names nothing of the data: it is unused input.
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        EXPECT_NE(std::find(answer.unused.begin(), answer.unused.end(), suffix), answer.unused.end()) << input;
    }
}

// A suffix written as its first letter (12 B, 12 T, 12 Q) names that
// suffix: the premise of the data with it is found at 9, printed with the
// data's suffix.
TEST_F(BatchRoadFrxRealTest, SuffixWrittenAsItsLetterFindsThatPremise) {
    for (uint8_t suffix : {1, 2, 3}) {
        const size_t premise =
            Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) { return !s.lieuDit && p.suffix == suffix; });
        const InstalledAddress a = names_.Installed(premise);
        const std::string letter(1, FrxSuffixText(suffix)[0]);
        Expect(a.elements.at("P11") + " " + letter + " " + a.street + ", " + a.postcode + " " + a.place, premise, '9',
               '1');
    }
}

// A commune typed without postcode whose name a commune of another
// departement carries, when both have a street of the typed name: nothing
// typed tells them apart, so whichever is returned is not confirmed.
TEST_F(BatchRoadFrxRealTest, SameNamedCommunesWithTheSameStreetAreNotConfirmed) {
    // commune name, street name and number -> the departements holding it
    std::map<std::string, std::set<std::string>> departements;
    const auto key = [&](const EngineFrxRealPremise &p) {
        const EngineFrxRealStreet &s = names_.streets[p.street];
        return names_.CommuneName(s.area) + "|" + s.name + "|" + std::to_string(p.number);
    };
    for (const EngineFrxRealPremise &p : names_.premises)
        if (p.suffix == 0 && !names_.streets[p.street].lieuDit)
            departements[key(p)].insert(
                names_.communes[names_.areas[names_.streets[p.street].area].commune].departementCode);
    const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return !s.lieuDit && p.suffix == 0 && departements[key(p)].size() > 1;
    });
    ExpectNotConfirmed(Written(premise, false));
}

// CEDEX after the commune of a town of several postcodes marks its
// delivery office: the address is found at 9 with its postcode.
TEST_F(BatchRoadFrxRealTest, CedexAfterTheCommuneFindsTheAddress) {
    for (const char *town : {"PARIS", "MARSEILLE", "LYON"}) {
        const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
            return names_.CommuneName(s.area) == town && names_.areas[s.area].cedex && !s.lieuDit && p.suffix == 0;
        });
        Expect(Written(premise) + " CEDEX", premise, '9', '1');
    }
}

// A building and staircase line above the street: its words are never
// lost (in the answer or its unused input), and the staircase number is
// never taken for the premise at 9, also where the street has a premise of
// that number with the typed suffix.
TEST_F(BatchRoadFrxRealTest, BuildingAndStaircaseLineIsKeptAndNeverTheNumber) {
    // A premise with BIS whose street has another number with BIS.
    long other = -1;
    const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        if (s.lieuDit || p.suffix != 1) return false;
        for (size_t q = 0; q < names_.premises.size(); ++q)
            if (names_.premises[q].street == p.street && names_.premises[q].suffix == 1 &&
                names_.premises[q].number != p.number) {
                other = names_.premises[q].number;
                return true;
            }
        return false;
    });
    ASSERT_GT(other, 0);
    const InstalledAddress truth = names_.Installed(premise);
    const std::vector<std::string> expected = PrintedLines(FrxLayout(), truth);
    for (const std::string &building : {std::string("BATIMENT E ESCALIER ") + std::to_string(other),
                                        std::string("RESIDENCE LES TILLEULS BATIMENT C")}) {
        const std::string input = building + ", " + Written(premise);
        SCOPED_TRACE(input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        ASSERT_GE(answer.code.size(), 2u);
        if (answer.code[1] == '9') {
            EXPECT_EQ(answer.lines, expected) << answer.code;
        }
        std::set<std::string> unused;
        for (const std::string &line : answer.unused) {
            std::istringstream words(line);
            for (std::string word; words >> word;) unused.insert(word);
        }
        std::istringstream typed(building);
        for (std::string word; typed >> word;) {
            if (word != std::to_string(other)) {
                EXPECT_EQ(unused.count(word), 1u) << word << " is lost";
            }
        }
    }
}


// The postcode and commune line typed before the premise and street line,
// the premise number with a suffix (written apart or joined to the
// number): the address is found at 9, as in the usual order.
TEST_F(BatchRoadFrxRealTest, PlaceLineFirstWithSuffixedPremiseIsFound) {
    for (uint8_t suffix : {1, 2, 3}) {
        const size_t premise =
            Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) { return !s.lieuDit && p.suffix == suffix; });
        const InstalledAddress a = names_.Installed(premise);
        const std::string number = a.elements.at("P11");
        const std::string text = FrxSuffixText(suffix);
        for (const std::string &line1 : {number + " " + text + " " + a.street, number + text + " " + a.street})
            Expect(a.postcode + " " + a.place + ", " + line1, premise, '9', '1');
    }
}

// A short commune misspelt, with its postcode and street right: two
// neighbouring letters the other way round (one edit, as in street words)
// or a four-letter commune typed with three letters. The address is found,
// and as the commune is corrected it is a guess (5), not confirmed.
TEST_F(BatchRoadFrxRealTest, ShortCommuneMisspeltWithPostcodeAndStreetIsFound) {
    const struct {
        const char *commune;
        const char *typed;
    } cases[] = {{"PARIS", "PRAIS"}, {"PARIS", "PARSI"}, {"LYON", "LOYN"}, {"LYON", "LYN"}, {"NICE", "NCE"}};
    for (const auto &c : cases) {
        const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
            return names_.CommuneName(s.area) == c.commune && !s.lieuDit && p.suffix == 0;
        });
        const InstalledAddress a = names_.Installed(premise);
        Expect(a.premise + " " + a.street + ", " + a.postcode + " " + c.typed, premise, '5', '1');
    }
}

// CEDEX typed after the commune, alone or with its office number, is never
// lost: each word is in the answer's lines or in its unused input.
TEST_F(BatchRoadFrxRealTest, CedexAfterTheCommuneIsNeverLost) {
    const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return names_.CommuneName(s.area) == "PARIS" && names_.areas[s.area].cedex && !s.lieuDit && p.suffix == 0;
    });
    for (const std::string cedex : {"CEDEX", "CEDEX 01"}) {
        const std::string input = Written(premise) + " " + cedex;
        SCOPED_TRACE(input);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        std::set<std::string> kept;
        for (const std::vector<std::string> *lines : {&answer.lines, &answer.unused})
            for (const std::string &line : *lines) {
                std::istringstream words(line);
                for (std::string word; words >> word;) kept.insert(word);
            }
        std::istringstream typed(cedex);
        for (std::string word; typed >> word;) EXPECT_EQ(kept.count(word), 1u) << word << " is lost, " << answer.code;
    }
}

// A staircase whose number is the premise's own number: the address is
// found as with any other staircase number, and both typed numbers stay
// in the answer (the premise's in its line, the staircase's in the unused
// input with the rest of its line, cut at its building and staircase
// words).
TEST_F(BatchRoadFrxRealTest, StaircaseNumberedAsThePremiseKeepsBothNumbers) {
    const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return !s.lieuDit && p.suffix == 0 && p.number > 1 && p.number < 10;
    });
    const InstalledAddress truth = names_.Installed(premise);
    const std::vector<std::string> expected = PrintedLines(FrxLayout(), truth);
    const std::string building = "BATIMENT D ESCALIER " + truth.premise;
    const std::string input = building + ", " + Written(premise);
    SCOPED_TRACE(input);
    const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
    EXPECT_EQ(answer.lines, expected) << answer.code;
    ASSERT_GE(answer.code.size(), 2u);
    EXPECT_EQ(answer.code[1], '9') << answer.code;
    EXPECT_EQ(Words(answer.unused), Words({building})) << answer.code;
}

// Building, staircase and floor words written after the street on its own
// line are cut off the street: the address is found at 9 as without them,
// and their words come back as unused input.
TEST_F(BatchRoadFrxRealTest, BuildingWordsOnTheStreetLineAreCutOff) {
    const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return !s.lieuDit && p.suffix == 0 && p.number > 5;
    });
    const InstalledAddress a = names_.Installed(premise);
    for (const std::string building : {"BAT A ESC 2", "BATIMENT C", "ESCALIER 3 ETAGE 4"}) {
        const std::string input = a.premise + " " + a.street + " " + building + ", " + a.postcode + " " + a.place;
        Expect(input, premise, '9', '1');
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        EXPECT_EQ(Words(answer.unused), Words({building})) << input << ", " << answer.code;
    }
}

// Every word typed is in the answer's lines or its unused input as many
// times as it was typed: a premise suffix typed twice (19 BIS BIS).
TEST_F(BatchRoadFrxRealTest, WordTypedTwiceIsNeverLost) {
    const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return !s.lieuDit && p.suffix == 1;
    });
    const InstalledAddress truth = names_.Installed(premise);
    const std::string input = truth.premise + " BIS " + truth.street + ", " + truth.postcode + " " + truth.place;
    SCOPED_TRACE(input);
    const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
    std::multiset<std::string> kept;
    for (const std::vector<std::string> *lines : {&answer.lines, &answer.unused})
        for (const std::string &line : *lines) {
            std::istringstream words(line);
            for (std::string word; words >> word;) kept.insert(word);
        }
    std::multiset<std::string> typed;
    std::istringstream words(input);
    for (std::string word; words >> word;) typed.insert(word.back() == ',' ? word.substr(0, word.size() - 1) : word);
    for (const std::string &word : typed)
        EXPECT_GE(kept.count(word), typed.count(word)) << word << " is lost, " << answer.code;
}

// A commune typed twice, on the postcode's line or on a line of its own
// (26000 VALENCE VALENCE, 26000 VALENCE, VALENCE), is the same address
// with the repeat as unused input: a commune of one postcode whose name is
// in two departements (VALENCE) and one of several postcodes (LYON).
TEST_F(BatchRoadFrxRealTest, CommuneTypedTwiceComesBackUnused) {
    for (const char *commune : {"VALENCE", "LYON"}) {
        const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
            return names_.CommuneName(s.area) == commune && p.suffix == 0 && !s.lieuDit;
        });
        const InstalledAddress a = names_.Installed(premise);
        for (const char *between : {" ", ", "}) {
            const std::string input = Written(premise) + between + a.place;
            SCOPED_TRACE(input);
            const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
            EXPECT_EQ(answer.lines, PrintedLines(FrxLayout(), a)) << answer.code;
            EXPECT_EQ(answer.postcode, a.postcode);
            EXPECT_EQ(answer.unused, std::vector<std::string>{a.place}) << answer.code;
            ASSERT_GE(answer.code.size(), 3u);
            // On a line of its own the repeat leaves the address exact; on
            // the name's own line it is text beside the matched name, which
            // lowers the confidence but never loses the address.
            EXPECT_EQ(answer.code[0], 'R') << answer.code;
            if (std::string(between) == ", ") {
                EXPECT_EQ(answer.code.substr(1, 2), "91") << answer.code;
            }
        }
    }
}

// A stray word or two before or after the commune on the postcode's line
// (26000 VALENCE XYZ, 26000 XYZ VALENCE, 26000 VALENCE CHEZ MOI) leaves
// the address found with the words as unused input: communes of one postcode (VALENCE, whose name is in
// two departements, and the slice's first other one) and one of several
// postcodes (LYON).
TEST_F(BatchRoadFrxRealTest, StrayWordBesideTheCommuneComesBackUnused) {
    std::map<uint32_t, uint32_t> postcodesOfCommune;
    for (const EngineFrxRealArea &area : names_.areas) ++postcodesOfCommune[area.commune];
    std::vector<std::string> communes{"VALENCE", "LYON"};
    for (const auto &[commune, postcodes] : postcodesOfCommune)
        if (postcodes == 1 && names_.communes[commune].name.find(' ') == std::string::npos &&
            names_.communes[commune].name != "VALENCE") {
            communes.push_back(names_.communes[commune].name);
            break;
        }
    ASSERT_EQ(communes.size(), 3u);
    for (const std::string &commune : communes) {
        const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
            return names_.CommuneName(s.area) == commune && p.suffix == 0 && !s.lieuDit;
        });
        const InstalledAddress a = names_.Installed(premise);
        const std::string street = a.premise + " " + a.street + ", " + a.postcode + " ";
        for (const std::string stray : {"XYZ", "CHEZ MOI"}) {
            for (const std::string &input :
                 {street + a.place + " " + stray, street + stray + " " + a.place}) {
                SCOPED_TRACE(input);
                const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
                EXPECT_EQ(answer.lines, PrintedLines(FrxLayout(), a)) << answer.code;
                EXPECT_EQ(answer.postcode, a.postcode);
                EXPECT_EQ(answer.unused, std::vector<std::string>{stray}) << answer.code;
                ASSERT_GE(answer.code.size(), 3u);
                EXPECT_EQ(answer.code[0], 'R') << answer.code;
                EXPECT_GE(answer.code[1], '5') << answer.code;
            }
        }
    }
}

// A street word typed with its accent (L'\xC9GLISE in Latin-1) is the word
// the data holds without it: the address is found as typed without.
TEST_F(BatchRoadFrxRealTest, AccentedLetterIsItsBaseLetter) {
    const size_t premise = Find([&](const EngineFrxRealPremise &p, const EngineFrxRealStreet &s) {
        return !s.lieuDit && p.suffix == 0 && s.name.find(" EGLISE") != std::string::npos;
    });
    std::string input = Written(premise);
    input.replace(input.find(" EGLISE") + 1, 1, "\xC9");
    Expect(input, premise, '9', '1');
}

}  // namespace
}  // namespace kt::test
