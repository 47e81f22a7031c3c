// The batch road through KTBatchGX_* on a slice of the realistic DEU set
// (engine_deu_real_set.h): real towns under their Laender with their
// postcodes and Ortsteile, street names repeated across towns (HAUPTSTRASSE
// in BERLIN and HAMBURG), house numbers with letters (12A); written as a
// whole DEU installation and opened from its ktfarol.ini as a host opens
// it. Every input is made from an address of the writer's records and the
// answer judged against the lines the layout prints of that address.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "kt_batch.h"
#include "kt_general.h"
#include "support/batch/batch_clean_answer.h"
#include "support/capture/capture_fixture.h"
#include "support/datasets/engine_deu_real_set.h"
#include "support/datasets/installation_files.h"
#include "support/datasets/place_table.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

// The list's first six towns (BERLIN to STUTTGART): several postcodes
// each, Ortsteile, and the commonest street names in most of them.
EngineDeuRealOptions SliceOptions() {
    EngineDeuRealOptions options;
    options.premises = 1;
    options.towns = 6;
    return options;
}

class BatchRoadDeuRealTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        std::string error;
        ASSERT_TRUE(MakeEngineDeuRealNames(SliceOptions(), PlaceTablesDir() + "/deu_places", names_, error)) << error;
        ASSERT_NO_THROW(WriteEngineDeuRealInstallation(DataDir(), names_));
        ASSERT_NO_FATAL_FAILURE(StartBatchHost(config_, &savedIni_));
        ASSERT_EQ(KTBatchGX_Open((DataDir() + "/ktfarol.ini").c_str(), kInstallationBatchSection, 0, &handle_),
                  KT_OK);
    }
    void TearDown() override {
        StopBatchHost(savedIni_);
        CaptureOpenTest::TearDown();
    }

    // The first premise of the set that pick accepts (fatal when none).
    size_t Find(const std::function<bool(const EngineDeuRealPremise &, const EngineDeuRealStreet &)> &pick) const {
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
        const std::vector<std::string> expected = PrintedLines(DeuRealLayout(), truth);
        const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
        EXPECT_EQ(answer.lines, expected);
        EXPECT_EQ(answer.postcode, truth.postcode);
        ASSERT_GE(answer.code.size(), 3u);
        EXPECT_EQ(answer.code[0], 'R') << answer.code;
        EXPECT_EQ(answer.code[1], confidence) << answer.code;
        EXPECT_EQ(answer.code[2], postcodeAction) << answer.code;
    }

    // "HAUPTSTRASSE 12A, 10115 BERLIN" with the number as given, the
    // postcode optional.
    std::string Written(size_t premise, const std::string &number, bool postcode = true) const {
        const InstalledAddress a = names_.Installed(premise);
        return a.street + " " + number + ", " + (postcode ? a.postcode + " " : "") + a.place;
    }
    std::string Written(size_t premise) const { return Written(premise, names_.premises[premise].number); }

    EngineDeuRealNames names_;
    TempDir config_;
    std::string savedIni_;
    int handle_ = -1;
};

bool Lettered(const EngineDeuRealPremise &p) { return !std::isdigit(static_cast<unsigned char>(p.number.back())); }

// Addresses written as German addresses print them come back at 9 with the
// postcode unchanged: a compound street name, a street name of two words,
// a lettered number, a street of an Ortsteil, and one street name in two
// towns, each found in its own.
TEST_F(BatchRoadDeuRealTest, ExactAddressesOfEachShapeAreFoundAtNine) {
    const size_t compound = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
        return s.name.find(' ') == std::string::npos && s.name.size() > 7 &&
               s.name.compare(s.name.size() - 7, 7, "STRASSE") == 0 && !Lettered(p);
    });
    const size_t words = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
        return s.name.find(' ') != std::string::npos && !Lettered(p);
    });
    const size_t lettered = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &) { return Lettered(p); });
    const size_t ortsteil =
        Find([](const EngineDeuRealPremise &, const EngineDeuRealStreet &s) { return s.ortsteil >= 0; });
    for (size_t premise : {compound, words, lettered, ortsteil}) Expect(Written(premise), premise, '9', '1');
    // The same street name in a second town, the same number.
    const EngineDeuRealStreet &first = names_.streets[names_.premises[compound].street];
    const size_t other = Find([&](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
        return s.name == first.name && s.town != first.town && p.number == names_.premises[compound].number;
    });
    Expect(Written(other), other, '9', '1');
}

// The postcode and town line typed before the street line ("10115 BERLIN,
// HAUPTSTRASSE 12") is the same address: each shape is found, with its
// postcode, as a reordered address is (confidence 5).
TEST_F(BatchRoadDeuRealTest, PlaceLineBeforeTheStreetLineIsFound) {
    const size_t compound = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
        return s.name.find(' ') == std::string::npos && !Lettered(p);
    });
    const size_t words = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
        return s.name.find(' ') != std::string::npos && !Lettered(p);
    });
    const size_t lettered = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &) { return Lettered(p); });
    const size_t ortsteil =
        Find([](const EngineDeuRealPremise &, const EngineDeuRealStreet &s) { return s.ortsteil >= 0; });
    for (size_t premise : {compound, words, lettered, ortsteil}) {
        const InstalledAddress a = names_.Installed(premise);
        Expect(a.postcode + " " + a.place + ", " + a.street + " " + names_.premises[premise].number, premise, '5',
               '1');
    }
}

// Without its postcode, an address of a town of several postcodes is
// completed with its street's postcode at 9.
TEST_F(BatchRoadDeuRealTest, AddressWithoutPostcodeIsCompleted) {
    const size_t premise = Find([&](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
        return names_.towns[s.town].postcodes.size() > 4 && !Lettered(p);
    });
    Expect(Written(premise, names_.premises[premise].number, false), premise, '9', '2');
}

// A lettered number typed apart from its letter or in lower case is the
// data's number (12A) at 9.
TEST_F(BatchRoadDeuRealTest, LetteredNumberApartOrLowerCaseIsTheNumber) {
    const size_t lettered = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &) { return Lettered(p); });
    const std::string number = names_.premises[lettered].number;
    const std::string apart = number.substr(0, number.size() - 1) + " " + number.back();
    std::string lower = number;
    lower.back() = static_cast<char>(std::tolower(static_cast<unsigned char>(lower.back())));
    for (const std::string &typed : {apart, lower}) Expect(Written(lettered, typed), lettered, '9', '1');
}

// A house number above every number of its street is not in the data: the
// answer gives the street, town and postcode without a number, never a
// premise at 9.
TEST_F(BatchRoadDeuRealTest, NumberTheStreetLacksGivesTheStreetWithoutNumber) {
    const size_t premise = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
        return s.name.find(' ') == std::string::npos && !Lettered(p);
    });
    const InstalledAddress a = names_.Installed(premise);
    const std::string input = Written(premise, "150");
    SCOPED_TRACE(input);
    const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
    EXPECT_EQ(answer.lines, (std::vector<std::string>{a.street, a.postcode + " " + a.place}));
    EXPECT_EQ(answer.postcode, a.postcode);
    ASSERT_GE(answer.code.size(), 2u);
    EXPECT_EQ(answer.code[0], 'P') << answer.code;
    EXPECT_NE(answer.code[1], '9') << answer.code;
}

// A street typed with a town the slice lacks and that town's own postcode
// (ESSEN, one letter from HESSEN, the Land of FRANKFURT AM MAIN's
// addresses; HARBURG in Bavaria and HOECHST IM ODENWALD, named as
// Ortsteile of HAMBURG and FRANKFURT AM MAIN; the layout prints neither
// Land nor Ortsteil): whatever the answer, it is never at 9, and every
// typed word is in its lines or postcode or comes back unused.
TEST_F(BatchRoadDeuRealTest, TownTheDataLacksIsNeverLost) {
    const auto split = [](const std::string &text) {
        std::vector<std::string> words;
        std::string word;
        for (const char c : text + " ") {
            if (c != ' ' && c != ',') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        return words;
    };
    for (const char *town : {"FRANKFURT AM MAIN", "BERLIN", "HAMBURG"}) {
        const size_t premise = Find([&](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
            return names_.towns[s.town].name == town && s.name.find(' ') == std::string::npos && !Lettered(p);
        });
        const EngineDeuRealStreet &street = names_.streets[names_.premises[premise].street];
        for (const std::string place : {"45127 ESSEN", "45128 ESSEN", "86655 HARBURG", "64739 HOECHST IM ODENWALD"}) {
            const std::string input = street.name + " " + names_.premises[premise].number + ", " + place;
            SCOPED_TRACE(input);
            const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
            ASSERT_GE(answer.code.size(), 2u);
            EXPECT_NE(answer.code[1], '9') << answer.code;
            std::vector<std::string> given{answer.postcode};
            for (const auto *part : {&answer.lines, &answer.unused})
                for (const std::string &line : *part)
                    for (const std::string &word : split(line)) given.push_back(word);
            for (const std::string &word : split(input))
                EXPECT_NE(std::find(given.begin(), given.end(), word), given.end()) << word << " " << answer.code;
        }
    }
}

// STRASSE typed with the sharp s (STRASSE as STRA\xDFE, in Windows-1252),
// in capitals or in lower case, is the same street: the address is found
// with the data's spelling, and the typed street counts as used input, as
// a word typed with any other accented letter does.
TEST_F(BatchRoadDeuRealTest, SharpSInTheStreetNameIsTheStreetAndUsed) {
    const size_t premise = Find([](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
        return s.name.find(' ') == std::string::npos && s.name.size() > 7 &&
               s.name.compare(s.name.size() - 7, 7, "STRASSE") == 0 && !Lettered(p);
    });
    const InstalledAddress a = names_.Installed(premise);
    const std::string stem = a.street.substr(0, a.street.size() - 7);
    std::string lower = stem;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string &street : {stem + "STRA\xDF" "E", lower + "stra\xDF" "e"}) {
        for (bool postcode : {true, false}) {
            const std::string input =
                street + " " + names_.premises[premise].number + ", " + (postcode ? a.postcode + " " : "") + a.place;
            SCOPED_TRACE(input);
            const std::vector<std::string> expected = PrintedLines(DeuRealLayout(), a);
            const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
            EXPECT_EQ(answer.lines, expected) << answer.code;
            EXPECT_EQ(answer.postcode, a.postcode);
            EXPECT_TRUE(answer.unused.empty()) << answer.code << " " << (answer.unused.empty() ? "" : answer.unused[0]);
            ASSERT_GE(answer.code.size(), 1u);
            EXPECT_EQ(answer.code[0], 'R') << answer.code;
        }
    }
}

// A town typed twice, on the postcode's line or on a line of its own
// (22081 HAMBURG HAMBURG, 22081 HAMBURG, HAMBURG), is the same address,
// and the repeat comes back as unused input: never held by the Land of the
// town's own name (HAMBURG, BERLIN), as it is not for a town of another
// Land (MUENCHEN in BAYERN).
TEST_F(BatchRoadDeuRealTest, TownTypedTwiceComesBackUnused) {
    for (const char *town : {"HAMBURG", "BERLIN", "MUENCHEN"}) {
        const size_t premise = Find([&](const EngineDeuRealPremise &p, const EngineDeuRealStreet &s) {
            return names_.towns[s.town].name == town && s.name.find(' ') == std::string::npos && !Lettered(p);
        });
        const InstalledAddress a = names_.Installed(premise);
        for (const char *between : {" ", ", "}) {
            const std::string input = Written(premise) + between + a.place;
            SCOPED_TRACE(input);
            const BatchCleanAnswer answer = CleanOnBatch(handle_, input);
            EXPECT_EQ(answer.lines, PrintedLines(DeuRealLayout(), a)) << answer.code;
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

}  // namespace
}  // namespace kt::test
