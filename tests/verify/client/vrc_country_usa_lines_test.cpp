// The USA lines of a certified search (the block at the end of the 2803
// body), made as a host makes them: a USA data set opened with
// Certification through KTUFVireonAPI, one Search, the body the engine
// stand-in received read back with the codec's decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_engine_protocol.h"
#include "kt_verify_client.h"
#include "support/engine/vrc_client_fixture.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/vrc_instance.h"

namespace vrc_country_usa_lines_test {

using kt::test::kVrcMsgSearch;
using kt::test::VrcChunkedReply;
using kt::test::VrcItemCountryText;
using kt::test::VrcItemModelKeys;
using kt::test::VrcReplyHeader;
using kt::test::VrcStubScript;
using kt::vrc::SearchContext;
using kt::vrc::SearchRecord;

constexpr SearchContext kUslCertified{false, false, true};
constexpr const char *kUslZipFormat =
    "USAPostcodeFormats=1\nUSAPostcodeFormat1=PAT:nnnnn\n+OLT:C11\n+OUT:NNNNN\n";

class VrcCountryUsaLines : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
        stub_.SetDefault(kVrcMsgSearch, VrcStubScript{VrcChunkedReply(VrcReplyHeader("USA"), 64), KT_OK, KT_OK});
    }

    VRCInstance *OpenUsa(const std::string &sessionKeys) {
        VRCInstance *instance = nullptr;
        const std::string country = VrcItemCountryText("USA", VrcItemModelKeys("USA"));
        EXPECT_EQ(OpenCountry(&instance, "USA", country, "[Session]\nUSAStandardizedOutputFile=std/out.txt\n" + sessionKeys), KT_OK)
            << kt::test::NewestErrorTexts();
        return instance;
    }

    // Searches, keeps the seven input-specification values as the search
    // left them, and reads back the one body sent; false when none was sent
    // or it does not decode to exactly its length.
    bool SearchLines(VRCInstance *instance, const std::string &text, SearchRecord &record) {
        stub_.ClearRequests();
        EXPECT_EQ(Search(instance, text.c_str()), KT_OK) << kt::test::NewestErrorTexts();
        const uint32_t *values = instance->tSearch.adwUsaInputSpec;
        spec_.assign(values, values + 7);
        EndSearch(instance);
        const auto sent = stub_.Requests(kVrcMsgSearch);
        if (sent.size() != 1) return false;
        record = SearchRecord{};
        return kt::vrc::DecodeSearchBody(reinterpret_cast<const uint8_t *>(sent[0].body.data()), sent[0].body.size(),
                                         kUslCertified, record);
    }

    std::vector<uint32_t> spec_;
};

// The lines of the block, by input and input line specification.
// Without a specification the last line is found from the end (two tokens
// before a postcode, the postcode itself going to the ZIP text), and a
// blank part after the postcode counts as one more part of it; a PO box
// part goes in front of the primary line; with compatibility formatting a
// first address line holding only a unit designator is joined to the
// street line.
TEST_F(VrcCountryUsaLines, LinesFollowTheInputAndItsSpecification) {
    constexpr const char *kSpecBox =
        "InputLineCount=5\nInputLine1=B11\nInputLine2=P11,S11\nInputLine3=L31\nInputLine4=L11\nInputLine5=C11\n";
    constexpr const char *kSpecTwoLines =
        "InputLineCount=5\nInputLine1=P11\nInputLine2=S11\nInputLine3=L31\nInputLine4=L11\nInputLine5=C11\n";
    struct Row {
        const char *name;
        std::string keys;
        const char *input;
        // firm, urbanization, primary, secondary, last line, ZIP
        std::vector<std::string> lines;
    } rows[] = {
        {"street, city, state, ZIP", "", "1 MAIN ST, SPRINGFIELD, IL, 62701",
         {"", "", "1 MAIN ST", "", "SPRINGFIELD IL", "62701"}},
        {"blank part after the ZIP counts", "", "1 MAIN ST, APT 4, SPRINGFIELD, IL, 62701, ",
         {"", "", "1 MAIN ST", "", "APT 4 SPRINGFIELD IL", "62701"}},
        {"no postcode, no last line", "", "1 MAIN ST, SPRINGFIELD", {"", "", "", "", "", ""}},
        {"PO box before the primary line", kSpecBox, "PO BOX 5, 1 MAIN ST, SPRINGFIELD, IL, 62701",
         {"", "", "PO BOX 5 1 MAIN ST", "", "SPRINGFIELD IL", "62701"}},
        {"unit line joined with compatibility", std::string("CompatibilityFormatting=Y\n") + kSpecTwoLines,
         "12B, MAIN ST, SPRINGFIELD, IL, 62701", {"", "", "12B MAIN ST", "", "SPRINGFIELD IL", "62701"}},
        {"unit line kept apart without it", kSpecTwoLines, "12B, MAIN ST, SPRINGFIELD, IL, 62701",
         {"", "", "12B", "MAIN ST", "SPRINGFIELD IL", "62701"}},
        {"street word not a unit designator", std::string("CompatibilityFormatting=Y\n") + kSpecTwoLines,
         "12 NORTH, MAIN ST, SPRINGFIELD, IL, 62701",
         {"", "", "12 NORTH", "MAIN ST", "SPRINGFIELD IL", "62701"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VRCInstance *instance = OpenUsa(std::string(kUslZipFormat) + row.keys);
        ASSERT_NE(instance, nullptr);
        SearchRecord record;
        ASSERT_TRUE(SearchLines(instance, row.input, record));
        EXPECT_EQ(record.usaLines[0], "std/out.txt");
        EXPECT_EQ(std::vector<std::string>(record.usaLines.begin() + 1, record.usaLines.end()), row.lines);
        EXPECT_EQ(record.matchToDTSWanted, 0u);
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

// An unknown last-line start becomes the token before the postcode and
// stays in the search state with the last-line flag.
TEST_F(VrcCountryUsaLines, UnknownLastLineStartBecomesTheTokenBeforeThePostcode) {
    VRCInstance *instance = OpenUsa(kUslZipFormat);
    ASSERT_NE(instance, nullptr);
    SearchRecord record;
    ASSERT_TRUE(SearchLines(instance, "1 MAIN ST, APT 4, 62701", record));
    EXPECT_EQ(record.usaLines[3], "1 MAIN ST");
    EXPECT_EQ(record.usaLines[5], "APT 4");
    EXPECT_EQ(spec_, (std::vector<uint32_t>{0, 0, 0, 1, 255, 255, 0}));
    ASSERT_TRUE(SearchLines(instance, "1 MAIN ST, 62701", record));
    EXPECT_EQ(record.usaLines[3], "1 MAIN ST");
    EXPECT_EQ(record.usaLines[5], "");
    EXPECT_EQ(spec_, (std::vector<uint32_t>{0, 0, 0, 1, 255, 255, 0})) << "last-line start 255 before";
    EXPECT_EQ(Close(instance), KT_OK);
}

// Lines of many long parts are cut at 1024 characters; the body still
// reads back to its length.
TEST_F(VrcCountryUsaLines, LongLinesAreCutAt1024Characters) {
    VRCInstance *instance = OpenUsa(kUslZipFormat);
    ASSERT_NE(instance, nullptr);
    std::string input;
    for (char c = 'A'; c < 'A' + 20; ++c) input += std::string(90, c) + ", ";
    input += "62701";
    SearchRecord record;
    ASSERT_TRUE(SearchLines(instance, input, record));
    EXPECT_EQ(record.usaLines[3], std::string(90, 'A'));
    EXPECT_EQ(record.usaLines[4].size(), 1024u);
    EXPECT_EQ(record.usaLines[4].substr(0, 91), std::string(90, 'B') + " ");
    EXPECT_EQ(Close(instance), KT_OK);
}

}  // namespace vrc_country_usa_lines_test
