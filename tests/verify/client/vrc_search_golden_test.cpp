// The search request (message 2803) of eight searches, fixed as golden files
// in golden/: for each, the country data text and the settings text of the
// session, the body (search_<case>.bin) and its field dump (.dump). Each
// body is made the way a host searches (engine opened through
// KTUFVireonAPI, one Search), compared byte for byte and dump line for dump
// line, read back to exactly its length as the engine reads it and written
// again to the same bytes. The bodies are also seeds of the body reader's
// fuzz target.
//
// After a deliberate change of the body, KT_REWRITE_GOLDEN=1 rewrites the
// .bin, .dump and seed files (never set it in CI); read the new dumps
// before keeping them.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kt_engine_protocol.h"
#include "kt_verify_client.h"
#include "support/file_io_support.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace vrc_search_golden_test {

using kt::vrc::SearchComponent;
using kt::vrc::SearchContext;
using kt::vrc::SearchRecord;

// What each search is there to show, checked on the decoded body so that a
// rewrite cannot quietly lose it.
struct SearchGoldenCase {
    const char *name;     // file stem in golden/: search_<name>
    const char *country;  // country data text in golden/: search_<country>.country.ini
    const char *dataId;
    const char *input;
    SearchContext context;
    std::function<void(const SearchRecord &)> check;
};

const SearchComponent *SearchGoldenFind(const SearchRecord &record, const std::string &text) {
    for (const SearchComponent &c : record.components)
        if (c.text == text) return &c;
    return nullptr;
}

const std::vector<SearchGoldenCase> &SearchGoldenCases() {
    static const std::vector<SearchGoldenCase> cases = {
        // Three address parts, the postcode reformatted by its output
        // template: line mark 1 on the postcode component only.
        {"downing_street", "gbr", "GBR", "10 DOWNING STREET, LONDON, SW1A 2AA", {},
         [](const SearchRecord &r) {
             ASSERT_EQ(r.components.size(), 3u);
             EXPECT_EQ(r.components[0].text, "SW1A 2AA");
             EXPECT_EQ(r.components[0].postcodeState, 1u);
             for (size_t i = 1; i < r.components.size(); ++i) EXPECT_EQ(r.components[i].postcodeState, 0u);
         }},
        // A name part between address parts: the address components first,
        // then the names, each from the last part to the first.
        {"name_between", "gbr", "GBR", "SMITH, HIGH STREET, JONES, LONDON", {},
         [](const SearchRecord &r) {
             EXPECT_EQ(r.header.addressCount, 2u);
             EXPECT_EQ(r.header.nameCount, 2u);
             ASSERT_EQ(r.components.size(), 4u);
             EXPECT_EQ(r.components[2].text, "JONES");
             EXPECT_EQ(r.components[3].text, "SMITH");
             EXPECT_EQ(r.components[3].userPattern, kt::vrc::kSearchNameObjectPattern);
         }},
        // The second PO box name: bit 1 of the trailer's PO box format mask.
        {"locked_bag", "gbr", "GBR", "LOCKED BAG 7", {},
         [](const SearchRecord &r) { EXPECT_EQ(r.trailer.poBoxMask, 0x0002u); }},
        // ScoreUnfiltered: the applied filter and the text before it; the
        // postcode found by a marker format carries the postcode flag.
        {"unfiltered_marker", "gbr_unfiltered", "GBR", "10 HIGH RD, LONDON, SW1A XYZ", {true, false, false},
         [](const SearchRecord &r) {
             const SearchComponent *road = SearchGoldenFind(r, "10 HIGH ROAD");
             ASSERT_NE(road, nullptr);
             EXPECT_EQ(road->unfiltered, "10 HIGH RD");
             EXPECT_EQ(road->filters.size(), 1u);
             const SearchComponent *postcode = SearchGoldenFind(r, "SW1A");
             ASSERT_NE(postcode, nullptr);
             EXPECT_EQ(postcode->postcodeFlag, 1u);
         }},
        // A splitting retention rule (UNIT <number>) in a search mode that
        // cleans: the number goes as its own component with the
        // sub-building number element, which the street part no longer
        // offers.
        {"premise_split", "gbr", "GBR", "UNIT 4 HIGH STREET, LONDON", {},
         [](const SearchRecord &r) {
             ASSERT_EQ(r.components.size(), 3u);
             EXPECT_EQ(r.components[1].text, "HIGH STREET");
             const SearchComponent &number = r.components[2];
             EXPECT_EQ(number.text, "4");
             EXPECT_EQ(number.batchPattern, 0x1u);
             ASSERT_EQ(number.batch.size(), 1u);
             EXPECT_EQ(number.batch[0].wObjectCode, 0u);
             EXPECT_EQ(number.batch[0].wLevel, 1u);
             EXPECT_EQ(number.batch[0].wTag, 0u);
             for (const OLT &e : r.components[1].batch)
                 EXPECT_FALSE(e.wObjectCode == 0 && e.wLevel == 1 && e.wTag == 0);
         }},
        // FRX: the uneven range "12-15" split by the French pre-processing,
        // its second number an extra string; the postcode token offers a
        // place too and gets a partial search term, which sets the FRX flag.
        {"frx_ranges", "frx", "FRX", "12-15 RUE DE LA PAIX, 75002 PARIS", {false, true, false},
         [](const SearchRecord &r) {
             EXPECT_NE(SearchGoldenFind(r, "12"), nullptr);
             EXPECT_NE(SearchGoldenFind(r, "15 RUE DE LA PAIX"), nullptr);
             const SearchComponent *postcode = SearchGoldenFind(r, "75002");
             ASSERT_NE(postcode, nullptr);
             EXPECT_EQ(postcode->batchPattern, 0x50u);
             EXPECT_EQ(postcode->postcodeState, 2u);
             EXPECT_NE(SearchGoldenFind(r, "75"), nullptr) << "partial search term";
             EXPECT_EQ(r.trailer.frxFlag, 1u);
             EXPECT_EQ(r.extras, (std::vector<std::string>{"15"}));
         }},
        // USA certified: the lines block after the extra strings. Street,
        // city, state and ZIP without an input specification: the last
        // line from the end, the ZIP text from the postcode.
        {"usa_lines", "usa", "USA", "1 MAIN ST, SPRINGFIELD, IL, 62701", {false, false, true},
         [](const SearchRecord &r) {
             EXPECT_EQ(r.usaLines, (std::array<std::string, kt::vrc::kSearchUsaLines>{
                                       "std/out.txt", "", "", "1 MAIN ST", "", "SPRINGFIELD IL", "62701"}));
         }},
        // With compatibility formatting and two address lines in the
        // specification, a unit designator line joins the street line.
        {"usa_compatibility", "usa", "USA", "12B, MAIN ST, SPRINGFIELD, IL, 62701", {false, false, true},
         [](const SearchRecord &r) {
             EXPECT_EQ(r.usaLines, (std::array<std::string, kt::vrc::kSearchUsaLines>{
                                       "std/out.txt", "", "", "12B MAIN ST", "", "SPRINGFIELD IL", "62701"}));
         }},
    };
    return cases;
}

std::filesystem::path SearchGoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "verify" / "client" / "golden" / file;
}

std::filesystem::path SearchGoldenSeedPath(const std::string &stem) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "vrc_search_buffer" /
           ("golden_" + stem + ".bin");
}

bool SearchGoldenRewriteWanted() {
    const char *value = std::getenv("KT_REWRITE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

void SearchGoldenWrite(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

class VrcSearchGolden : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
        stub_.SetDefault(kt::test::kVrcMsgSearch,
                         kt::test::VrcStubScript{
                             kt::test::VrcChunkedReply(kt::test::VrcReplyHeader("GBR"), 64), KT_OK, KT_OK});
    }

    // The body the engine received for the case's search.
    std::string BuildBody(const SearchGoldenCase &c) {
        const std::string country =
            kt::test::FileBytes(SearchGoldenPath("search_" + std::string(c.country) + ".country.ini").string());
        const std::string settings =
            kt::test::FileBytes(SearchGoldenPath("search_" + std::string(c.name) + ".settings.ini").string());
        EXPECT_FALSE(country.empty());
        EXPECT_FALSE(settings.empty());
        VRCInstance *instance = nullptr;
        EXPECT_EQ(OpenCountry(&instance, c.dataId, country, settings), KT_OK) << kt::test::NewestErrorTexts();
        if (instance == nullptr) return "";
        stub_.ClearRequests();
        EXPECT_EQ(Search(instance, c.input), KT_OK) << kt::test::NewestErrorTexts();
        EndSearch(instance);
        const auto sent = stub_.Requests(kt::test::kVrcMsgSearch);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? "" : sent[0].body;
    }
};

TEST_F(VrcSearchGolden, BodiesMatchTheirGoldenFilesAndReadBackExactly) {
    const bool rewrite = SearchGoldenRewriteWanted();
    for (const SearchGoldenCase &c : SearchGoldenCases()) {
        SCOPED_TRACE(c.name);
        const std::string body = BuildBody(c);
        ASSERT_FALSE(body.empty());

        SearchRecord record;
        ASSERT_TRUE(
            kt::vrc::DecodeSearchBody(reinterpret_cast<const uint8_t *>(body.data()), body.size(), c.context, record));
        kt::vrc::SendBuffer again;
        ASSERT_EQ(kt::vrc::EncodeSearchRecord(again, record, c.context), KT_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(again.Data()), again.Position()), body)
            << "written again differently";
        const std::string dump = kt::vrc::DumpSearchRecord(record, c.context);
        c.check(record);

        const std::string stem = "search_" + std::string(c.name);
        const std::filesystem::path bin = SearchGoldenPath(stem + ".bin");
        const std::filesystem::path dumpPath = SearchGoldenPath(stem + ".dump");
        const std::filesystem::path seed = SearchGoldenSeedPath(c.name);
        if (rewrite) {
            SearchGoldenWrite(bin, body);
            SearchGoldenWrite(dumpPath, dump);
            SearchGoldenWrite(seed, body);
            continue;
        }
        EXPECT_EQ(kt::test::FileBytes(bin.string()), body) << "body differs from " << bin;
        EXPECT_EQ(kt::test::FileBytes(dumpPath.string()), dump) << "dump differs from " << dumpPath;
        EXPECT_EQ(kt::test::FileBytes(seed.string()), body) << "fuzz seed differs from " << bin;
    }
}

}  // namespace vrc_search_golden_test
