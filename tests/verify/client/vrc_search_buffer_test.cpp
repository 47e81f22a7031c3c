// The search request body (2803) as a host makes the client write it: an
// engine opened through KTUFVireonAPI, a Search, and the body the engine
// stand-in received read back with the codec's decoder. Covers the
// candidate elements given by position, what CleaningAction U sends, the
// ForceConversion rewrite (with its length limit), the component order,
// the postcode marks, the PO box format bits of the trailer, the applied
// filters of ScoreUnfiltered, the trace of the components, the kept body,
// and the delivery position request (2804).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_cdf_settings.h"
#include "kt_engine_protocol.h"
#include "kt_lld.h"
#include "kt_verify_client.h"
#include "support/log_capture.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_buffer.h"

namespace vrc_search_buffer_test {

using kt::test::kVrcMsgSearch;
using kt::test::VrcChunkedReply;
using kt::test::VrcReplyHeader;
using kt::test::VrcStubScript;
using kt::vrc::SearchComponent;
using kt::vrc::SearchContext;
using kt::vrc::SearchRecord;

// GBR postcodes of the shapes AN NAA, AAN NAA and AANA NAA (session keys).
constexpr const char *kSbGbrPostcodes =
    "GBRPostcodeFormats=3\n"
    "GBRPostcodeFormat1=PAT:an?naa\n+OLT:C11\n+OUT:AN\\ NAA\n"
    "GBRPostcodeFormat2=PAT:aan?naa\n+OLT:C11\n+OUT:AAN\\ NAA\n"
    "GBRPostcodeFormat3=PAT:aana?naa\n+OLT:C11\n+OUT:AANA\\ NAA\n";

class VrcSearchBufferTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
        stub_.SetDefault(kVrcMsgSearch, VrcStubScript{VrcChunkedReply(VrcReplyHeader("GBR"), 64), KT_OK, KT_OK});
    }
    void TearDown() override {
        gdwTracing = 0;
        VrcClientTest::TearDown();
    }

    VRCInstance *OpenGbr(const std::string &sessionKeys = "", const std::string &countryKeys = "",
                         const char *dataId = "GBR") {
        VRCInstance *instance = nullptr;
        EXPECT_EQ(Open(&instance, dataId, sessionKeys, KT_UF_ENGINE_VERIFY_BATCH, nullptr, countryKeys), KT_OK);
        return instance;
    }

    // Searches and reads back the one body sent; false when none was sent
    // or it does not decode to its length.
    bool SearchBody(VRCInstance *instance, const char *text, SearchRecord &record,
                    const SearchContext &context = {}) {
        stub_.ClearRequests();
        EXPECT_EQ(Search(instance, text), KT_OK);
        EndSearch(instance);
        const auto sent = stub_.Requests(kVrcMsgSearch);
        if (sent.size() != 1) return false;
        const std::string &body = sent[0].body;
        return kt::vrc::DecodeSearchBody(reinterpret_cast<const uint8_t *>(body.data()), body.size(), context,
                                         record);
    }
};

std::vector<std::string> SbTexts(const SearchRecord &record) {
    std::vector<std::string> texts;
    for (const SearchComponent &c : record.components) texts.push_back(c.text);
    return texts;
}

const SearchComponent *SbFind(const SearchRecord &record, const std::string &text) {
    for (const SearchComponent &c : record.components)
        if (c.text == text) return &c;
    return nullptr;
}

// Two parts the tokeniser found nothing for, without a postcode: the first
// may be premise, street, organisation or place; the last only a place
// when the first holds a digit (a premise and street line before the
// town), else it may be the street line of a town typed first. Components
// go from the last token to the first; the header counts them.
TEST_F(VrcSearchBufferTest, PartsWithoutElementsGetCandidatesByPosition) {
    VRCInstance *instance = OpenGbr();
    const struct {
        const char *input, *first, *last;
        uint32_t lastPattern;
    } cases[] = {
        {"12 QQQ, ZZZ", "12 QQQ", "ZZZ", 0x40u},
        {"QQQ, ZZZ", "QQQ", "ZZZ", 0x4Du},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        SearchRecord record;
        ASSERT_TRUE(SearchBody(instance, c.input, record));
        ASSERT_EQ(SbTexts(record), (std::vector<std::string>{c.last, c.first}));
        EXPECT_EQ(record.header.addressCount, 2u);
        EXPECT_EQ(record.header.nameCount, 0u);
        EXPECT_EQ(record.components[0].batchPattern, c.lastPattern);
        EXPECT_EQ(record.components[1].batchPattern, 0x4Du) << "premise, organisation, street, place";
        for (const SearchComponent &component : record.components) {
            EXPECT_EQ(component.postcodeState, 0u);
            EXPECT_EQ(component.postcodeFlag, 0u);
            for (const OLT &e : component.batch)
                EXPECT_NE((component.batchPattern >> e.wObjectCode) & 1u, 0u) << component.text;
        }
    }
}

// The postcode token carries state 1 when its format rewrote it (an output
// template), else 2, and is the only component CleaningAction U sends;
// without a postcode U sends nothing.
TEST_F(VrcSearchBufferTest, PostcodeMarksAndWhatCleaningActionUSends) {
    const std::string plainFormat =
        "GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aana?naa\n+OLT:C11\n";
    struct Row {
        const char *name;
        std::string sessionKeys;
        const char *text;
        std::vector<std::string> sent;  // empty: nothing sent
        uint16_t postcodeState;
    };
    const Row rows[] = {
        {"all tokens, postcode rewritten", kSbGbrPostcodes, "10 DOWNING STREET, LONDON, SW1A 2AA",
         {"SW1A 2AA", "LONDON", "10 DOWNING STREET"}, 1},
        {"format without output template", plainFormat, "10 DOWNING STREET, LONDON, SW1A 2AA",
         {"SW1A 2AA", "LONDON", "10 DOWNING STREET"}, 2},
        {"U: the postcode alone", std::string("CleaningAction=U\n") + kSbGbrPostcodes,
         "10 DOWNING STREET, LONDON, SW1A 2AA", {"SW1A 2AA"}, 1},
        {"U without a postcode", std::string("CleaningAction=U\n") + kSbGbrPostcodes, "10 DOWNING STREET, LONDON",
         {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VRCInstance *instance = OpenGbr(row.sessionKeys);
        SearchRecord record;
        const bool sent = SearchBody(instance, row.text, record);
        if (row.sent.empty()) {
            EXPECT_FALSE(sent);
            EXPECT_TRUE(stub_.Requests(kVrcMsgSearch).empty());
            continue;
        }
        ASSERT_TRUE(sent);
        EXPECT_EQ(SbTexts(record), row.sent);
        const SearchComponent *postcode = SbFind(record, "SW1A 2AA");
        ASSERT_NE(postcode, nullptr);
        EXPECT_EQ(postcode->postcodeState, row.postcodeState);
        EXPECT_EQ(postcode->postcodeFlag, 0u);
        EXPECT_EQ(postcode->batchPattern, 0x10u);
        for (const SearchComponent &c : record.components) {
            if (&c == postcode) continue;
            EXPECT_EQ(c.postcodeState, 0u) << c.text;
            EXPECT_EQ(c.batchPattern & 0x10u, 0u) << c.text << ": no postcode candidates";
        }
    }
}

TEST_F(VrcSearchBufferTest, CleaningActionUWithoutPostcodeLeavesTheNoSearchPlaceholder) {
    VRCInstance *instance = OpenGbr(std::string("CleaningAction=U\n") + kSbGbrPostcodes);
    stub_.ClearRequests();
    ASSERT_EQ(Search(instance, "10 DOWNING STREET, LONDON"), KT_OK);
    EXPECT_TRUE(stub_.Requests(kVrcMsgSearch).empty());
    ASSERT_EQ(Count(instance).qwCount, 1u);
    EXPECT_EQ(instance->tSearch.ptMatches[0].dwTypeLetter, static_cast<uint32_t>('K'));
}

// Name components (user pattern exactly the person object) follow all
// address components; each kind goes from the last token to the first.
TEST_F(VrcSearchBufferTest, NameComponentsFollowTheAddressComponents) {
    VRCInstance *instance =
        OpenGbr("InputLineCount=4\nInputLine1=N11\nInputLine2=S11\nInputLine3=N11\nInputLine4=L21\n", "", "GBN");
    SearchRecord record;
    ASSERT_TRUE(SearchBody(instance, "SMITH, HIGH STREET, JONES, LONDON", record));
    EXPECT_EQ(SbTexts(record), (std::vector<std::string>{"LONDON", "HIGH STREET", "JONES", "SMITH"}));
    EXPECT_EQ(record.header.addressCount, 2u);
    EXPECT_EQ(record.header.nameCount, 2u);
    ASSERT_EQ(record.components.size(), 4u);
    EXPECT_EQ(record.components[2].userPattern, 0x800u);
    EXPECT_EQ(record.components[3].userPattern, 0x800u);
}

// ForceConversion replaces whole source words, also at the very end, and
// never takes the text past 95 characters.
TEST_F(VrcSearchBufferTest, ForceConversionRewritesWordsWithinTheTextSize) {
    const std::string letters92(92, 'Q');
    const std::string letters90(90, 'Q');
    struct Row {
        const char *name;
        std::string input, expected;
    };
    const Row rows[] = {
        {"source at the end", "QQQ RD", "QQQ ROAD"},
        {"source inside a word stays", "BIRD RDX", "BIRD RDX"},
        {"two sources", "RD QQQ RD", "ROAD QQQ ROAD"},
        {"target would pass 95 characters", letters92 + " RD", letters92 + " RD"},
        {"target ends at 95 characters", letters90 + " RD", letters90 + " ROAD"},
    };
    VRCInstance *instance = OpenGbr("ForceConversion=ROAD,RD\n");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SearchRecord record;
        ASSERT_TRUE(SearchBody(instance, row.input.c_str(), record));
        ASSERT_EQ(record.components.size(), 1u);
        EXPECT_EQ(record.components[0].text, row.expected);
    }
}

// The PO box format named by the word filters sets its bit of the trailer's
// mask ("LOCKED BAG" is the second name: bit 1); an index beyond the 16
// bits sets none.
TEST_F(VrcSearchBufferTest, POBoxFormatSetsItsBitOfTheTrailerMask) {
    std::string names = "POBoxName=PO BOX\n+LOCKED BAG\n";
    for (char c = 'C'; c <= 'P'; ++c) names += std::string("+BAG") + c + "\n";  // indexes 2 to 15
    names += "+BOXQ\n";                                                       // index 16
    struct Row {
        const char *input;
        uint16_t mask;
    };
    const Row rows[] = {
        {"LOCKED BAG 7", 0x0002},
        {"PO BOX 12", 0x0001},
        {"BAGP 3", 0x8000},
        {"BOXQ 3", 0x0000},
        {"QQQ", 0x0000},
    };
    VRCInstance *instance = OpenGbr("", names);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        SearchRecord record;
        ASSERT_TRUE(SearchBody(instance, row.input, record));
        EXPECT_EQ(record.trailer.poBoxMask, row.mask) << "no bits left from the search before";
    }
}

// With ScoreUnfiltered the component carries the filters applied to its
// text and its text before them; the records are kept per token.
TEST_F(VrcSearchBufferTest, ScoreUnfilteredSendsAppliedFiltersAndTheUnfilteredText) {
    VRCInstance *instance = OpenGbr("", "Filters=S,E,ROAD,RD\n");
    ASSERT_NE(instance, nullptr);
    KTCDF_SetScoreUnfiltered(instance->ptCountryData, 1);
    SearchContext context;
    context.scoreUnfiltered = true;
    SearchRecord record;
    ASSERT_TRUE(SearchBody(instance, "QQQ RD, ZZZ", record, context));
    const SearchComponent *road = SbFind(record, "QQQ ROAD");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->unfiltered, "QQQ RD");
    ASSERT_EQ(road->filters.size(), 1u);
    EXPECT_EQ(road->filters[0].text, "RD");
    EXPECT_EQ(road->filters[0].start, 4u);
    EXPECT_EQ(road->filters[0].length, 4u);
    const SearchComponent *plain = SbFind(record, "ZZZ");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->filters.empty());
    EXPECT_GE(instance->qwAppliedFilterCount, 2u);

    // The next search starts each record empty.
    ASSERT_TRUE(SearchBody(instance, "ZZZ, QQQ", record, context));
    for (const SearchComponent &c : record.components) EXPECT_TRUE(c.filters.empty()) << c.text;
}

// A part that premise retention empties is still sent, and never with the
// filter entries of the address before.
TEST_F(VrcSearchBufferTest, APartEmptiedByRetentionCarriesNoEarlierFilters) {
    // Retention rules come with the verification settings of the data set.
    const std::string country = kt::test::VrcItemCountryText(
        "GBR", kt::test::VrcItemModelKeys("GBR") +
                   "Filters=S,E,ROAD,RD\nPremiseRetentionCount=1\nPremiseRetention1=PAT:/F/L/A/T!<D>\n+OUT:#1\n");
    VRCInstance *instance = nullptr;
    ASSERT_EQ(OpenCountry(&instance, "GBR", country, "[Session]\nRetainPremises=Y\n"), KT_OK);
    KTCDF_SetScoreUnfiltered(instance->ptCountryData, 1);
    SearchContext context;
    context.scoreUnfiltered = true;
    SearchRecord record;
    ASSERT_TRUE(SearchBody(instance, "QQQ RD, ZZZ", record, context));
    ASSERT_NE(SbFind(record, "QQQ ROAD"), nullptr);
    ASSERT_TRUE(SearchBody(instance, "FLAT 3, ZZZ", record, context));
    const SearchComponent *emptied = SbFind(record, "");
    ASSERT_NE(emptied, nullptr) << "the flat number was not retained: " << ::testing::PrintToString(SbTexts(record));
    EXPECT_TRUE(emptied->filters.empty());
}

// Under trace bit 2 each component is traced with its elements, five to a
// line.
TEST_F(VrcSearchBufferTest, TraceShowsEachComponentWithItsElements) {
    VRCInstance *instance = OpenGbr();
    gdwTracing = KT_VRC_TRACE_TOKENISE;
    std::string log;
    {
        kt::test::LogCapture captured;
        SearchRecord record;
        ASSERT_TRUE(SearchBody(instance, "12 QQQ, ZZZ", record));
        for (const std::string &t : captured.Texts()) log += t;
    }
    gdwTracing = 0;
    const std::string zzz =
        "Sending <ZZZ> as...\n"
        "    Batch determined objects bit pattern 40; 6 address items:-\n"
        "        {6:0:0}, {6:0:1}, {6:1:0}, {6:2:0}, {6:2:1}\n"
        "        {6:3:0}\n"
        "    User specified objects bit pattern 0; 0 address items:-\n";
    EXPECT_NE(log.find(zzz), std::string::npos) << log;
    EXPECT_NE(log.find("Sending <12 QQQ> as...\n    Batch determined objects bit pattern 4d;"), std::string::npos)
        << log;
    EXPECT_LT(log.find("Sending <ZZZ>"), log.find("Sending <12 QQQ>"));
}

// The body is kept by the instance: a second search of the same size
// neither grows nor moves it.
TEST_F(VrcSearchBufferTest, BodyIsKeptBetweenSearches) {
    VRCInstance *instance = OpenGbr();
    SearchRecord record;
    ASSERT_TRUE(SearchBody(instance, "QQQ, ZZZ", record));
    ASSERT_NE(instance->ptSearchBody, nullptr);
    const uint8_t *data = instance->ptSearchBody->Data();
    const size_t capacity = instance->ptSearchBody->Capacity();
    ASSERT_TRUE(SearchBody(instance, "ZZZ, QQQ", record));
    EXPECT_EQ(instance->ptSearchBody->Data(), data);
    EXPECT_EQ(instance->ptSearchBody->Capacity(), capacity);
}

// 2804: tag 0 of the postcode object's levels 0 and 1 in the first match;
// two empty texts when it has no postcode.
TEST_F(VrcSearchBufferTest, MatchToDTSBodyTakesZipAndAddOnOfTheFirstMatch) {
    VRCInstance *instance = OpenGbr();
    kt::vrc::SendBuffer buffer;
    auto decode = [&](kt::vrc::MatchToDTSRecord &out) {
        return kt::vrc::DecodeMatchToDTSBody(buffer.Data(), buffer.Position(), out);
    };
    kt::vrc::MatchToDTSRecord out;
    ASSERT_EQ(kt::vrc::CreateUSAMatchToDTSBuffer(instance, buffer), KT_OK);
    ASSERT_TRUE(decode(out));
    EXPECT_EQ(out.zip, "");
    EXPECT_EQ(out.addOn, "");

    // One match whose postcode object holds level 0 tags 0 ("12345") and 1,
    // and level 1 tag 0 twice (the last counts).
    char zip[] = "12345", other[] = "99999", first[] = "0000", last[] = "6789";
    LLDTag level0Tags[] = {{0, 0xffff, zip}, {1, 0xffff, other}};
    LLDTag level1Tags[] = {{0, 0xffff, first}, {0, 0xffff, last}};
    LLDLevel level0{};
    level0.wLevelNum = 0;
    level0.wTagCount = 2;
    level0.ptTag = level0Tags;
    LLDLevel level1{};
    level1.wLevelNum = 1;
    level1.wTagCount = 2;
    level1.ptTag = level1Tags;
    LLDLevel *levels[] = {&level0, &level1};
    LLDObject postcode{};
    postcode.wObjectCode = 4;
    postcode.wLevelCount = 2;
    postcode.pptLevel = levels;
    LLDObject *objects[] = {&postcode};
    LLD data{};
    data.wObjCount = 1;
    data.pptObj = objects;
    VRCMatch match{};
    match.ptData = &data;
    VrcSearchState saved = instance->tSearch;
    instance->tSearch.ptMatches = &match;
    instance->tSearch.qwMatchCount = 1;
    const StatusCode status = kt::vrc::CreateUSAMatchToDTSBuffer(instance, buffer);
    instance->tSearch = saved;
    ASSERT_EQ(status, KT_OK);
    ASSERT_TRUE(decode(out));
    EXPECT_EQ(out.zip, "12345");
    EXPECT_EQ(out.addOn, "6789");
}

}  // namespace vrc_search_buffer_test
