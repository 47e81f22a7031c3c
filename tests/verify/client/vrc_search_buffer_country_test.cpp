// The search request body (2803) for token shapes that only some country
// data or settings produce, made as a host makes it (engine opened through
// KTUFVireonAPI, one Search, the body the engine stand-in received read
// back with the codec's decoder): a premise split by a retention rule, the
// FRX flag and extra strings of the trailer, PO box word-rule texts (the
// number mark of a lone PO box name, the cut of a long PO box text), the
// USA certified block, and a failed growth of the applied-filter array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_engine_protocol.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"
#include "support/engine/vrc_client_fixture.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/vrc_instance.h"

namespace vrc_search_buffer_country_test {

using kt::test::kVrcMsgSearch;
using kt::test::VrcChunkedReply;
using kt::test::VrcItemCountryText;
using kt::test::VrcItemModelKeys;
using kt::test::VrcReplyHeader;
using kt::test::VrcStubScript;
using kt::vrc::SearchComponent;
using kt::vrc::SearchContext;
using kt::vrc::SearchRecord;

constexpr SearchContext kSbcPlain{};
constexpr SearchContext kSbcUnfiltered{true, false, false};
constexpr SearchContext kSbcFrx{false, true, false};
constexpr SearchContext kSbcUsaCertified{false, false, true};

class VrcSearchBufferCountry : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
        stub_.SetDefault(kVrcMsgSearch, VrcStubScript{VrcChunkedReply(VrcReplyHeader("GBR"), 64), KT_OK, KT_OK});
    }

    // An engine of the data id whose country data (the data id's model
    // plus countryKeys) is loaded as a verification session loads it.
    VRCInstance *OpenSession(const char *dataId, const std::string &countryKeys, const std::string &sessionKeys) {
        VRCInstance *instance = nullptr;
        const std::string country = VrcItemCountryText(dataId, VrcItemModelKeys(dataId) + countryKeys);
        EXPECT_EQ(OpenCountry(&instance, dataId, country, "[Session]\n" + sessionKeys), KT_OK)
            << kt::test::NewestErrorTexts();
        return instance;
    }

    // Searches and reads back the one body sent; false when none was sent
    // or it does not decode to exactly its length.
    bool SearchBody(VRCInstance *instance, const std::string &text, const SearchContext &context,
                    SearchRecord &record) {
        stub_.ClearRequests();
        EXPECT_EQ(Search(instance, text.c_str()), KT_OK) << kt::test::NewestErrorTexts();
        EndSearch(instance);
        const auto sent = stub_.Requests(kVrcMsgSearch);
        if (sent.size() != 1) return false;
        const std::string &body = sent[0].body;
        record = SearchRecord{};
        return kt::vrc::DecodeSearchBody(reinterpret_cast<const uint8_t *>(body.data()), body.size(), context,
                                         record);
    }
};

const SearchComponent *SbcFind(const SearchRecord &record, const std::string &text) {
    for (const SearchComponent &c : record.components)
        if (c.text == text) return &c;
    return nullptr;
}

bool SbcSameElement(const OLT &a, const OLT &b) {
    return a.wObjectCode == b.wObjectCode && a.wLevel == b.wLevel && a.wTag == b.wTag;
}

std::vector<std::string> SbcTexts(const SearchRecord &record) {
    std::vector<std::string> texts;
    for (const SearchComponent &c : record.components) texts.push_back(c.text);
    return texts;
}

// A splitting retention rule reaches the body only in the search modes
// that clean (not N, C or P): the premise number goes as a component of its
// own with the rule's element, which the rest of the token no longer offers.
TEST_F(VrcSearchBufferCountry, RetentionSplitReachesTheBodyInCleaningModes) {
    const std::string rule = "PremiseRetentionCount=1\nPremiseRetention1=PAT:/U/N/I/T!<D>\n+SPL:#1\n+CAP:P21\n";
    const OLT subBuildingNumber{0, 1, 0};
    struct Row {
        const char *name;
        const char *sessionKeys;
        std::vector<std::string> texts;
    } rows[] = {
        {"search mode A splits", "CleaningAction=A\n", {"LONDON", "HIGH STREET", "4"}},
        {"search mode C leaves the token", "CleaningAction=C\n", {"LONDON", "UNIT 4 HIGH STREET"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VRCInstance *instance = OpenSession("GBR", rule, row.sessionKeys);
        ASSERT_NE(instance, nullptr);
        SearchRecord record;
        ASSERT_TRUE(SearchBody(instance, "UNIT 4 HIGH STREET, LONDON", kSbcPlain, record));
        EXPECT_EQ(SbcTexts(record), row.texts);
        EXPECT_EQ(record.header.addressCount, row.texts.size());
        const SearchComponent *number = SbcFind(record, "4");
        if (number == nullptr) continue;
        EXPECT_EQ(number->batchPattern, 0x1u);
        ASSERT_EQ(number->batch.size(), 1u);
        EXPECT_TRUE(SbcSameElement(number->batch[0], subBuildingNumber));
        const SearchComponent *street = SbcFind(record, "HIGH STREET");
        ASSERT_NE(street, nullptr);
        for (const OLT &e : street->batch) EXPECT_FALSE(SbcSameElement(e, subBuildingNumber)) << "kept by the street part";
    }
}

// The trailer's FRX flag follows the tokeniser's parse flag: set when a
// postcode token that offers more than the postcode object gets partial
// search terms. The extra strings are the uneven premise ranges of this
// search only.
TEST_F(VrcSearchBufferCountry, FrxTrailerFlagAndExtraStringsFollowTheTokeniser) {
    const std::string terms = "SearchPartialPostcodes=C11:1:2\n";
    const std::string withPlace = "FRXPostcodeFormats=1\nFRXPostcodeFormat1=PAT:nnnnn\n+OLT:C11 L11\n";
    const std::string postcodeOnly = "FRXPostcodeFormats=1\nFRXPostcodeFormat1=PAT:nnnnn\n+OLT:C11\n";
    struct Row {
        const char *name;
        std::string countryKeys, sessionKeys;
        const char *input;
        uint16_t flag;
        std::vector<std::string> extras;
    } rows[] = {
        {"postcode and place, partial terms, uneven range", terms, withPlace, "12-15 RUE DE LA PAIX, 75002 PARIS", 1,
         {"15"}},
        {"postcode only", terms, postcodeOnly, "12-15 RUE DE LA PAIX, 75002 PARIS", 0, {"15"}},
        {"no partial terms", "", withPlace, "12-15 RUE DE LA PAIX, 75002 PARIS", 0, {"15"}},
        {"even range", terms, withPlace, "12-14 RUE DE LA PAIX, 75002 PARIS", 1, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VRCInstance *instance = OpenSession("FRX", row.countryKeys, row.sessionKeys);
        ASSERT_NE(instance, nullptr);
        SearchRecord record;
        ASSERT_TRUE(SearchBody(instance, row.input, kSbcFrx, record));
        EXPECT_EQ(record.trailer.frxFlag, row.flag);
        EXPECT_EQ(record.extras, row.extras);
        EXPECT_NE(SbcFind(record, "12"), nullptr);
        // The next search sends none of this search's strings.
        ASSERT_TRUE(SearchBody(instance, "RUE DE LA PAIX, 75002 PARIS", kSbcFrx, record));
        EXPECT_TRUE(record.extras.empty());
    }
}

// PO box texts: a PO box name alone that is not plain marks its number as
// the previous component's ("-#"); a plain one keeps its words. A PO box
// the tokeniser split out (FRX) sends its type's name and its number as the
// first text, cut at 95 characters.
TEST_F(VrcSearchBufferCountry, POBoxWordRuleTexts) {
    const std::string digits(100, '7');
    const std::string frxBoxes =
        "POBoxLevels=1,2\n+Boite postale,Cedex\nPOBoxFormats=1\nPOBoxFormat1=DES:BP\n+PAT:+d\n+OLT:B11\n"
        "POBoxName=BOITE POSTALE\n";
    struct Row {
        const char *name;
        const char *dataId;
        std::string countryKeys;
        std::string input;
        SearchContext context;
        const char *boxText;  // the component's text
        std::string wordRule1, wordRule2;
        uint16_t mask;
    } rows[] = {
        {"name alone, not plain", "GBR", "POBoxName=PO BOX\n+LOCKED BAG@\n", "HIGH STREET, LOCKED BAG, LONDON",
         kSbcPlain, "", "LOCKED BAG", "-#", 0x2},
        {"name alone, plain", "GBR", "POBoxName=PO BOX\n+LOCKED BAG\n", "HIGH STREET, LOCKED BAG, LONDON", kSbcPlain,
         "", "LOCKED BAG", "LOCKED BAG", 0x2},
        {"split PO box with a long number", "FRX", frxBoxes, "RUE X BP " + digits + ", PARIS", kSbcFrx,
         nullptr, "BOITE POSTALE " + digits.substr(0, 95 - 14), digits.substr(0, 86), 0x1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VRCInstance *instance = OpenSession(row.dataId, row.countryKeys, "");
        ASSERT_NE(instance, nullptr);
        SearchRecord record;
        ASSERT_TRUE(SearchBody(instance, row.input, row.context, record));
        ASSERT_EQ(record.components.size(), 3u);
        const SearchComponent &box = record.components[1];
        if (row.boxText != nullptr) {
            EXPECT_EQ(box.text, row.boxText);
        }
        EXPECT_EQ(box.wordRule1, row.wordRule1);
        EXPECT_EQ(box.wordRule2, row.wordRule2);
        EXPECT_EQ(record.trailer.poBoxMask, row.mask);
    }
}

// USA with Certification: the block after the extra strings carries the
// prefixed StandardizedOutputFile setting, six empty lines and the
// MatchToDTSWanted setting.
TEST_F(VrcSearchBufferCountry, UsaCertifiedBlockFollowsTheExtraStrings) {
    VRCInstance *instance = OpenSession("USA", "", "USAStandardizedOutputFile=std/out.txt\n");
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(instance->tSettings.bCertification, 0u);
    SearchRecord record;
    ASSERT_TRUE(SearchBody(instance, "1 MAIN ST, SPRINGFIELD", kSbcUsaCertified, record));
    EXPECT_EQ(record.usaLines[0], "std/out.txt");
    for (size_t n = 1; n < record.usaLines.size(); ++n) EXPECT_EQ(record.usaLines[n], "") << n;
    EXPECT_EQ(record.matchToDTSWanted, 0u);
    // Without the block the body does not read to its length as certified.
    SearchRecord plain;
    const auto sent = stub_.Requests(kVrcMsgSearch);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(kt::vrc::DecodeSearchBody(reinterpret_cast<const uint8_t *>(sent[0].body.data()),
                                           sent[0].body.size(), kSbcPlain, plain));
}

// With ScoreUnfiltered the applied-filter array grows to the token count;
// when it cannot, the search fails with the memory status and its text,
// the array keeps its records, and a later search with room succeeds.
// The library begun with the counting allocator, so that a heap limit set
// at run time holds.
class VrcSearchBufferCountryLimited : public VrcSearchBufferCountry {
protected:
    void SetUp() override {
        allocator_.Set("MemAllocator", "Plain");
        VrcSearchBufferCountry::SetUp();
    }

private:
    kt::test::MapSettings allocator_;
};

TEST_F(VrcSearchBufferCountryLimited, AppliedFilterArrayThatCannotGrowFailsTheSearch) {
    VRCInstance *instance = OpenSession("GBR", "Filters=S,E,ROAD,RD\nScoreUnfiltered=Y\n", "");
    ASSERT_NE(instance, nullptr);
    SearchRecord record;
    ASSERT_TRUE(SearchBody(instance, "QQQ RD", kSbcUnfiltered, record));
    ASSERT_EQ(instance->qwAppliedFilterCount, 1u);
    const std::string wide = "QQQ RD, RRR, SSS, TTT, UUU, VVV, WWW, XXX";
    const uint64_t saved = gdwMaxMemBytes;
    bool failedAtTheArray = false;
    for (uint64_t room = 0; room < 4096 && !failedAtTheArray; room += 8) {
        kt::test::SetHeapLimit(gdwUsedMemBytes + room);
        stub_.ClearRequests();
        auto search = kt::test::VrcBlock<UFEngineSearchRequest>(KT_UFE_SEARCH, instance);
        search.psText = wide.c_str();
        search.qwMaxMatches = 100;
        const StatusCode status = KTUFVireonAPI(&search.tHeader);
        kt::test::SetHeapLimit(saved);
        EndSearch(instance);
        if (status == KT_OK) break;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY);
        if (kt::test::NewestErrorTexts().find("VRC: Unable to resize the applied filter array") == std::string::npos)
            continue;
        failedAtTheArray = true;
        EXPECT_EQ(instance->qwAppliedFilterCount, 1u);
        EXPECT_TRUE(stub_.Requests(kVrcMsgSearch).empty());
    }
    EXPECT_TRUE(failedAtTheArray);
    ASSERT_TRUE(SearchBody(instance, wide, kSbcUnfiltered, record));
    EXPECT_EQ(instance->qwAppliedFilterCount, 8u);
    const SearchComponent *road = SbcFind(record, "QQQ ROAD");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->filters.size(), 1u);
}

}  // namespace vrc_search_buffer_country_test
