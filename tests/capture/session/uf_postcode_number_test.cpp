// A postcode typed with a house number, on the single-line and the
// interactive verification engines, driven through VODIZED as a host drives
// them: the postcode and the number in either order, with and without a
// comma, with the '*' a type-ahead form puts after a word being typed. The
// host begins the library with the installation's ktfarol.ini as its main
// configuration (where the postcode formats are) and gives Open no settings
// environment. The truth is the data writer's own records: the entry of the
// premise of that number below that postcode, "<number> <street> <place>
// <postcode>", first in the list, and no entry of another postcode.
// Two sets: the GBR sample set (engine_gbr_set.h: one premise a postcode,
// two HIGH STREETs) and a set of real town and street names written with the
// bulk writer (engine_gbr_bulk_set.h) where each street has three postcodes
// of ten premises and two streets share each outward code, so a number
// finds its premise only through the postcode it was typed with.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kt_general.h"
#include "kt_single_line.h"
#include "kt_string.h"
#include "support/capture/capture_host_fixture.h"
#include "support/datasets/engine_gbr_bulk_set.h"

namespace kt::test {
namespace {

// Engine search flags of a type-ahead form on the single-line engine:
// matches expanded to their addresses, best results only.
constexpr uint64_t kTypeAheadFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;

struct EngineCase {
    const char *name;
    uint32_t id;
    uint64_t flags;
};
const EngineCase kEngines[] = {{"single-line", KT_UF_ENGINE_FUZZY, kTypeAheadFlags},
                               {"verification", KT_UF_ENGINE_VERIFY, 0}};

// The shapes a host sends a postcode and a number in ("P" the postcode,
// "N" the number).
const char *const kShapes[] = {"P, N*", "N P*", "P N", "P, N", "N P"};

// Whether the premise must be the first entry: always on the single-line
// engine; on the verification engine only when the number comes first. A
// number after a postcode of several premises is left over there, as on the
// batch road (which answers the postcode's street and the number unused),
// and the list is the postcode's premises, that one among them.
bool PremiseFirst(const EngineCase &engine, const char *shape) {
    return engine.id == KT_UF_ENGINE_FUZZY || shape[0] == 'N';
}

std::string Shaped(const std::string &shape, const std::string &postcode, const std::string &number) {
    std::string text;
    for (const char c : shape) {
        if (c == 'P') text += postcode;
        else if (c == 'N') text += number;
        else text += c;
    }
    return text;
}

// An entry text with the verification engine's tab between its parts read
// as a blank.
std::string Plain(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

class PostcodeNumberTest : public CaptureHostTest {
protected:
    // The host began with the installation's main configuration.
    void BeforeOpen() override {
        savedIni_ = gsIniDefault;
        KTStrCpyMax(gsIniDefault, (DataDir() + "/ktfarol.ini").c_str(), sizeof gsIniDefault);
    }
    void TearDown() override {
        CaptureHostTest::TearDown();
        KTStrCpyMax(gsIniDefault, savedIni_.c_str(), sizeof gsIniDefault);
    }

    // The entry texts of a search (every entry, tabs read as blanks).
    std::vector<std::string> Entries(const EngineCase &engine, const std::string &text) {
        const StatusCode status = Search(text.c_str(), engine.flags);
        EXPECT_EQ(status, KT_OK) << text;
        std::vector<std::string> texts;
        const uint64_t count = Count();
        for (uint64_t i = 0; i < count; ++i) texts.push_back(Plain(Item(i).text));
        EXPECT_EQ(EndSearch(), KT_OK);
        return texts;
    }

    // The text finds the expected entry (first, when asked), and every
    // entry listed is one of that postcode.
    void ExpectPremise(const EngineCase &engine, const std::string &text, const std::string &expected,
                       const std::string &postcode, bool first = true) {
        SCOPED_TRACE(std::string(engine.name) + ": " + text);
        const std::vector<std::string> texts = Entries(engine, text);
        ASSERT_FALSE(texts.empty()) << "nothing found";
        if (first) EXPECT_EQ(texts.front(), expected);
        else EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << "not listed: " << expected;
        for (const std::string &entry : texts) {
            EXPECT_TRUE(entry.size() > postcode.size() && entry.ends_with(" " + postcode))
                << "an entry of another postcode: " << entry;
        }
    }

    std::string savedIni_;
};

// ---- the sample set ---------------------------------------------------------

// Every premise of the set in every shape, on both engines, and the
// postcode alone; the two HIGH STREETs are told apart by their postcodes.
TEST_F(PostcodeNumberTest, SampleSetFindsThePremiseOfThePostcode) {
    ASSERT_FALSE(gbr_.addresses.empty());
    for (const EngineCase &engine : kEngines) {
        ASSERT_NO_FATAL_FAILURE(UseEngine(engine.id));
        for (const EngineGbrAddress &a : gbr_.addresses) {
            const std::string entry = a.premise + " " + a.street + " " + a.place + " " + a.postcode;
            for (const char *shape : kShapes) ExpectPremise(engine, Shaped(shape, a.postcode, a.premise), entry, a.postcode);
            ExpectPremise(engine, a.postcode, entry, a.postcode);
        }
        const EngineGbrAddress &downing = gbr_.addresses.front();
        ExpectPremise(engine, downing.postcode + ", " + downing.premise + " " + downing.street,
                      downing.premise + " " + downing.street + " " + downing.place + " " + downing.postcode,
                      downing.postcode);
    }
}

// ---- streets of several postcodes ---------------------------------------------

// Real towns; each street has three postcodes (premises 1-10, 11-20, 21-30)
// and the streets share outward codes two by two: MILL LANE and STATION
// ROAD in BATH one, CHURCH STREET in YORK and MARKET PLACE in BATH another.
EngineGbrBulkNames SharedDistrictNames() {
    EngineGbrBulkOptions options;
    options.premisesPerStreet = 30;
    options.premisesPerPostcode = 10;
    options.streetsPerOutward = 2;
    enum { kBath, kYork };
    return EngineGbrBulkNamesOf(options, {"BATH", "YORK"},
                                {{"MILL LANE", kBath},
                                 {"STATION ROAD", kBath},
                                 {"CHURCH STREET", kYork},
                                 {"MARKET PLACE", kBath}});
}

class PostcodeNumberStreetsTest : public PostcodeNumberTest {
protected:
    void WriteInstallation() override {
        ASSERT_NO_THROW(names_ = SharedDistrictNames());
        ASSERT_NO_THROW(WriteEngineGbrBulkInstallation(DataDir(), names_));
    }

    // The writer's entry of premise p of street s.
    std::string EntryOf(uint32_t s, uint32_t p) const {
        const EngineGbrBulkStreet &street = names_.streets[s];
        return std::to_string(p) + " " + street.name + " " + names_.places[street.place] + " " +
               names_.Postcode(s, p);
    }

    EngineGbrBulkNames names_;
};

// A premise of each postcode of each street, in every shape, on both
// engines: the premise of that postcode, never one of the street that
// shares its outward code nor of another postcode of its own street; and
// the postcode alone lists its ten premises, each the writer's own.
TEST_F(PostcodeNumberStreetsTest, EachPostcodeFindsItsOwnPremise) {
    ASSERT_EQ(names_.streets.size(), 4u);
    ASSERT_EQ(names_.Outward(0), names_.Outward(1));
    ASSERT_NE(names_.Postcode(0, 8), names_.Postcode(0, 18));
    for (const EngineCase &engine : kEngines) {
        ASSERT_NO_FATAL_FAILURE(UseEngine(engine.id));
        for (uint32_t s = 0; s < names_.streets.size(); ++s) {
            for (const uint32_t p : {8u, 18u, 23u}) {
                const std::string postcode = names_.Postcode(s, p);
                for (const char *shape : kShapes)
                    ExpectPremise(engine, Shaped(shape, postcode, std::to_string(p)), EntryOf(s, p), postcode,
                                  PremiseFirst(engine, shape));
                SCOPED_TRACE(std::string(engine.name) + ": " + postcode);
                const uint32_t firstOfPostcode = (p - 1) / 10 * 10 + 1;
                std::vector<std::string> expected;
                for (uint32_t q = firstOfPostcode; q < firstOfPostcode + 10; ++q) expected.push_back(EntryOf(s, q));
                EXPECT_EQ(Entries(engine, postcode), expected);
            }
        }
    }
}

}  // namespace
}  // namespace kt::test
