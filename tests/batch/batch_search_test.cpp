// The batch search as a host drives it: an instance opened over small data
// sets served in process, the batch engine's engine scripted to give one
// result (or none), and what the host reads back through the exported
// functions: match code, postcode, formatted or retained lines, unused
// input and match information. The pieces a host cannot reach alone (the
// country choice with its fall-backs, the match information by id) are
// driven directly.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_search.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/country_file_writer.h"
#include "support/capture/fake_engine.h"
#include "support/writers/lld_builder.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace {

constexpr const char *kSearchSection = "Batch";
constexpr const char *kSearchPostcode = "SW1A 2AA";
constexpr const char *kSearchUnusedText = "FLAT 3";

// One result of the scripted engine.
struct SearchResult {
    LLDPtr lld;
    std::vector<MatchInfoValue> info;
    std::vector<UnusedLine> unused;
};

MatchInfoValue SearchText(uint64_t id, const char *text) {
    return {id, KT_UF_MATCH_INFO_TEXT, reinterpret_cast<uint64_t>(text)};
}
MatchInfoValue SearchNumber(uint64_t id, uint64_t value) { return {id, KT_UF_MATCH_INFO_NUMBER, value}; }

// A full match: postcode, letter R, generic 0x4, country 0x20, extra 0x300,
// address action 3, postcode action 1, confidence 9.
std::vector<MatchInfoValue> SearchFullMatchInfo() {
    return {SearchText(0, kSearchPostcode), SearchNumber(1, 'R'),   SearchNumber(2, 0x4), SearchNumber(3, 0x20),
            SearchNumber(4, 0x300),         SearchNumber(5, 3),     SearchNumber(6, 1),   SearchNumber(7, 9)};
}

class BatchSearchTest : public CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(config_.ok());
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n+FRX,France,frx\n");
        ASSERT_NO_FATAL_FAILURE(InstallDataSet());
        ASSERT_NO_FATAL_FAILURE(InstallDataSet(CaptureCountryData(), "01/02/2024", "FRX"));
        prog_.WriteFile("country.ini", CountryFileWriter().Country("GBR").Country("FRA", {"FRANCE"}).Text());
        engine_ = std::make_unique<FakeEngine>(KT_UF_ENGINE_VERIFY_BATCH);
        engine_->Describe(1, KT_UF_PROPERTY_VERIFY, "Batch");
        engine_->OnCode(KT_UFE_RESULT_COUNT, [this](UFEngineRequest *request) {
            auto *reply = reinterpret_cast<UFEngineCountReply *>(request);
            reply->qwCount = reply->qwTotal = results_.size();
            reply->dwTakeOver = 1;
            request->iStatus = 0;
        });
        engine_->OnCode(KT_UFE_GET_RESULT, [this](UFEngineRequest *request) {
            auto *reply = reinterpret_cast<UFEngineResultReply *>(request);
            SearchResult &r = results_.at(reply->qwIndex);
            reply->psPicklistText = "HIGH STREET, TOWN";
            reply->dwScore = 100;
            reply->qwItemFlags = KT_UF_ITEM_BOTTOM | KT_UF_ITEM_ALTERED_DATA;
            reply->ptLLD = r.lld.get();
            reply->ptMatchInfo = r.info.data();
            reply->dwMatchInfoCount = static_cast<uint32_t>(r.info.size());
            reply->pvUnmatched = r.unused.empty() ? nullptr : r.unused.data();
            reply->dwUnmatchedCount = static_cast<uint32_t>(r.unused.size());
            request->iStatus = 0;
        });
        savedIni_ = gsIniDefault;
        const std::string main = config_.WriteFile(
            "main.ini", "[" + std::string(gsIniSection) + "]\nServerAddress=KTLOCAL:\n");
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", main.c_str());
        ASSERT_EQ(KTBatchGX_Startup(0), KT_OK);
    }
    void TearDown() override {
        if (search_ != -1) KTBatchGX_EndSearch(search_);
        KTBatchGX_Shutdown();
        std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", savedIni_.c_str());
        results_.clear();
        engine_.reset();
        CaptureOpenTest::TearDown();
    }

    // Opens an instance whose layout has `lines` lines; spotting off.
    void OpenBatch(const std::string &countryBase, int lines = 2) {
        std::string text = "[" + std::string(kSearchSection) + "]\nCountryBase=" + countryBase +
                           "\nCountrySpot=no\nAddressLineCount=" + std::to_string(lines) + "\n";
        const char *elements[] = {"S11", "L11"};
        for (int n = 0; n < lines; ++n) text += "AddressLine" + std::to_string(n + 1) + "=" + elements[n % 2] + "\n";
        const std::string ini = config_.WriteFile("batch.ini", text);
        ASSERT_EQ(KTBatchGX_Open(ini.c_str(), kSearchSection, 0, &handle_), KT_OK);
    }

    // One result: street and town, the match information and unused input.
    void AddResult(std::vector<MatchInfoValue> info, std::vector<UnusedLine> unused = {}) {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET");
        b.Object(KT_OBJ_PLACE).Level(0, 400).Tag(0, "TOWN");
        results_.push_back({b.Build(), std::move(info), std::move(unused)});
    }

    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        int count = -1;
        EXPECT_EQ(KTBatchGX_FormattedLineCount(search_, &count), KT_OK);
        for (int n = 0; n < count; ++n) {
            char line[128] = "x";
            EXPECT_EQ(KTBatchGX_GetFormattedLine(search_, n, line, sizeof line), KT_OK);
            lines.emplace_back(line);
        }
        return lines;
    }

    static bool ErrorLogHas(const std::string &text) {
        for (uint32_t n = 0; n < 16; ++n) {
            char line[512] = {0};
            if (KTErrorLogGetEx(KT_ERRQUERY_ALL, n, line, sizeof line) == 0) break;
            if (std::strstr(line, text.c_str()) != nullptr) return true;
        }
        return false;
    }

    TempDir config_;
    std::unique_ptr<FakeEngine> engine_;
    std::vector<SearchResult> results_;
    std::string savedIni_;
    int handle_ = -1;
    int search_ = -1;
};

// What the host receives through each cleaning function and buffer size:
// Search gives the first 12 characters of the match code, Clean all 28; a
// postcode buffer too small gives what fits, signals the truncation and
// still succeeds.
TEST_F(BatchSearchTest, MatchCodeAndPostcodeAsTheBuffersAllow) {
    OpenBatch("GBR");
    AddResult(SearchFullMatchInfo());
    const std::string whole = "R913000000040000002000000300";
    struct Case {
        bool clean;
        int postcodeLength;
        int codeLength;
        std::string code;
        std::string postcode;
        bool truncated;
    } cases[] = {
        {true, 32, 29, whole, kSearchPostcode, false},
        {false, 32, 13, whole.substr(0, 12), kSearchPostcode, false},
        {true, 3, 29, whole, "SW", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clean ? "Clean" : "Search");
        char postcode[32] = "x", iso[4] = "x", code[32] = "x";
        const int status = (c.clean ? KTBatchGX_Clean : KTBatchGX_Search)(
            handle_, "HIGH STREET, TOWN", &search_, postcode, c.postcodeLength, iso, code, c.codeLength);
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(search_, handle_ * KT_BATCH_SLOTS);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(postcode, c.postcode);
        EXPECT_STREQ(iso, "GBR");
        EXPECT_EQ(ErrorLogHas("rsPostcode: Buffer too small, truncation occurred"), c.truncated);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"HIGH STREET", "TOWN"}));
        EXPECT_EQ(KTBatchGX_EndSearch(search_), KT_OK);
        search_ = -1;
    }
}

// The match information and unused input of the search, as the engine
// gave them, until the search ends; then the handle is refused.
TEST_F(BatchSearchTest, MatchInformationAndUnusedInputUntilTheSearchEnds) {
    OpenBatch("GBR");
    AddResult(SearchFullMatchInfo(), {UnusedLine{1, 2, 1, 2, 1, 0, nullptr, kSearchUnusedText}});
    char postcode[16], iso[4], code[32];
    ASSERT_EQ(KTBatchGX_Clean(handle_, "FLAT 3, HIGH STREET, TOWN", &search_, postcode, sizeof postcode, iso, code,
                              sizeof code),
              KT_OK);
    char isoInfo[4] = "x", type[2] = "x";
    int confidence = -1, postcodeAction = -1, addressAction = -1;
    long generic = -1, country = -1, extra = -1;
    ASSERT_EQ(KTBatchGX_GetMatchInfo(search_, isoInfo, type, &confidence, &postcodeAction, &addressAction, &generic,
                                     &country, &extra),
              KT_OK);
    EXPECT_STREQ(isoInfo, "GBR");
    EXPECT_STREQ(type, "R");
    EXPECT_EQ(confidence, 9);
    EXPECT_EQ(postcodeAction, 1);
    EXPECT_EQ(addressAction, 3);
    EXPECT_EQ(generic, 0x4);
    EXPECT_EQ(country, 0x20);
    EXPECT_EQ(extra, 0x300);

    int unusedCount = 0;
    ASSERT_EQ(KTBatchGX_UnusedLineCount(search_, &unusedCount), KT_OK);
    ASSERT_EQ(unusedCount, 1);
    char text[32] = "";
    long completeness = 0, kind = 0, position = 0;
    int careOf = 0, premiseSuffix = -1;
    ASSERT_EQ(KTBatchGX_GetUnusedInput(search_, 0, text, sizeof text, &completeness, &kind, &position, &careOf,
                                       &premiseSuffix),
              KT_OK);
    EXPECT_STREQ(text, kSearchUnusedText);
    EXPECT_EQ(completeness, 2);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(careOf, 1);
    EXPECT_EQ(premiseSuffix, 0);
    EXPECT_EQ(KTBatchGX_GetUnusedLine(search_, 1, text, sizeof text), KT_ERR_BATCH_LINE_RANGE);
    // The CASS results belong to the USA, which this instance does not use.
    int flag = -1;
    EXPECT_EQ(BatchGX_GetCASSInfo(search_, &flag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr),
              KT_ERR_BATCH_BAD_COUNTRY);

    ASSERT_EQ(KTBatchGX_EndSearch(search_), KT_OK);
    EXPECT_EQ(KTBatchGX_GetUnusedLine(search_, 0, text, sizeof text), KT_ERR_BATCH_BAD_HANDLE);
    EXPECT_EQ(KTBatchGX_EndSearch(search_), KT_ERR_BATCH_BAD_HANDLE);
    search_ = -1;
}

// A search without any result: searched ('A'), every value 0, no postcode
// and no lines.
TEST_F(BatchSearchTest, NoResultGivesTypeAAndZeros) {
    OpenBatch("GBR");
    char postcode[16] = "x", iso[4] = "x", code[32] = "x";
    ASSERT_EQ(KTBatchGX_Clean(handle_, "NOWHERE", &search_, postcode, sizeof postcode, iso, code, sizeof code), KT_OK);
    EXPECT_EQ(std::string(code), "A" + std::string(27, '0'));
    EXPECT_STREQ(postcode, "");
    int count = -1;
    EXPECT_EQ(KTBatchGX_FormattedLineCount(search_, &count), KT_OK);
    EXPECT_EQ(count, 0);
    char line[32];
    EXPECT_EQ(KTBatchGX_GetFormattedLine(search_, 0, line, sizeof line), KT_ERR_BATCH_LINE_RANGE);
}

// A certified configuration on the French certified data set keeps the
// input's comma-separated fields as its lines (a quoted field with its
// comma on one line) without the blanks around them, as many as the
// layout has; more text than lines sets bit 0x100 of the generic
// information, trailing empty fields do not.
TEST_F(BatchSearchTest, CertifiedFrenchConfigurationKeepsTheInputLines) {
    struct Case {
        int layoutLines;
        const char *input;
        std::vector<std::string> lines;
        long cutBit;
    } cases[] = {
        {4, "A,\"B,C\",D", {"A", "B,C", "D", ""}, 0},
        {2, "A,\"B,C\",D", {"A", "B,C"}, static_cast<long>(kt::batch::kGenericInputCut)},
        {2, "A,B,", {"A", "B"}, 0},
        {2, "A,B, ,", {"A", "B"}, 0},
        {3, "1 RUE DE LA PAIX, 03200 VICHY ", {"1 RUE DE LA PAIX", "03200 VICHY", ""}, 0},
        {2, " A, \" B, C \"", {"A", "B, C"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layoutLines);
        OpenBatch("FRX", c.layoutLines);
        char postcode[16], iso[4] = "x", code[32];
        ASSERT_EQ(KTBatchGX_Clean(handle_, c.input, &search_, postcode, sizeof postcode, iso, code, sizeof code),
                  KT_OK);
        EXPECT_STREQ(iso, "FRX");
        EXPECT_EQ(Lines(), c.lines);
        long generic = -1;
        ASSERT_EQ(KTBatchGX_GetMatchInfo(search_, nullptr, nullptr, nullptr, nullptr, nullptr, &generic, nullptr,
                                         nullptr),
                  KT_OK);
        EXPECT_EQ(generic & static_cast<long>(kt::batch::kGenericInputCut), c.cutBit);
        EXPECT_EQ(KTBatchGX_EndSearch(search_), KT_OK);
        search_ = -1;
        EXPECT_EQ(KTBatchGX_Close(handle_), KT_OK);
    }
}

// A layout in section KTDefault opens, named with its section or with no
// names at all (the main configuration file and section KTDefault), and
// formats the match with its lines.
TEST_F(BatchSearchTest, KTDefaultLayoutSectionOpens) {
    const std::string keys = "CountryBase=GBR\nCountrySpot=no\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n";
    const std::string own = config_.WriteFile("default.ini", "[KTDefault]\n" + keys);
    std::string mainText = "[KTDefault]\nServerAddress=KTLOCAL:\n" + keys;
    if (std::strcmp(gsIniSection, "KTDefault") != 0)
        mainText += "[" + std::string(gsIniSection) + "]\nServerAddress=KTLOCAL:\n";
    const std::string main = config_.WriteFile("main.ini", mainText);
    std::snprintf(gsIniDefault, sizeof gsIniDefault, "%s", main.c_str());
    struct Case {
        const char *what, *ini, *section;
    } cases[] = {{"section named", own.c_str(), "KTDefault"}, {"no names", "", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KTBatchGX_Open(c.ini, c.section, 0, &handle_), KT_OK);
        AddResult(SearchFullMatchInfo());
        char postcode[16], iso[4] = "x", code[32];
        ASSERT_EQ(KTBatchGX_Clean(handle_, "HIGH STREET, TOWN", &search_, postcode, sizeof postcode, iso, code,
                                  sizeof code),
                  KT_OK);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"HIGH STREET", "TOWN"}));
        EXPECT_EQ(KTBatchGX_EndSearch(search_), KT_OK);
        search_ = -1;
        EXPECT_EQ(KTBatchGX_Close(handle_), KT_OK);
        results_.clear();
    }
}

// A configuration whose base country is NUL marks a text without a country
// 'D' and runs no search; the match information then reports the code this
// search gave (none), not the one of the slot's search before.
TEST_F(BatchSearchTest, NoCountryMarksDAndReportsItsOwnCode) {
    OpenBatch("NUL GBR");
    char postcode[16] = "x", iso[4] = "x", code[32] = "x";
    ASSERT_EQ(KTBatchGX_Clean(handle_, "HIGH STREET", &search_, postcode, sizeof postcode, iso, code, sizeof code),
              KT_OK);
    EXPECT_EQ(std::string(code), "D" + std::string(27, '0'));
    EXPECT_STREQ(iso, "");
    char isoInfo[4] = "x", type[2] = "x";
    ASSERT_EQ(KTBatchGX_GetMatchInfo(search_, isoInfo, type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KT_OK);
    EXPECT_STREQ(isoInfo, "");
    EXPECT_STREQ(type, "D");
    const std::vector<uint32_t> codes = engine_->Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), static_cast<uint32_t>(KT_UFE_SEARCH)), 0);
}

// A country spotted that the instance did not open is marked 'C' without a
// search; the match information then reports that country's code, not the
// one of the slot's search before. The instance's country reports the data
// set's version text under the "version" label of both accessors.
TEST_F(BatchSearchTest, CountryNotOpenMarksCAndReportsItsOwnCode) {
    const std::string ini = config_.WriteFile(
        "spot.ini", "[Batch]\nCountryBase=GBR\nAddressLineCount=2\nAddressLine1=S11\nAddressLine2=L11\n");
    ASSERT_EQ(KTBatchGX_Open(ini.c_str(), kSearchSection, 0, &handle_), KT_OK);
    char postcode[16], iso[4] = "x", code[32] = "x";
    ASSERT_EQ(KTBatchGX_Clean(handle_, "HIGH STREET, TOWN", &search_, postcode, sizeof postcode, iso, code, sizeof code),
              KT_OK);
    EXPECT_STREQ(iso, "GBR");
    ASSERT_EQ(KTBatchGX_EndSearch(search_), KT_OK);
    ASSERT_EQ(KTBatchGX_Clean(handle_, "1 RUE DE LA PAIX, PARIS, FRANCE", &search_, postcode, sizeof postcode, iso,
                              code, sizeof code),
              KT_OK);
    EXPECT_STREQ(iso, "FRA");
    EXPECT_EQ(std::string(code), "C" + std::string(27, '0'));
    char isoInfo[4] = "x", type[2] = "x";
    ASSERT_EQ(KTBatchGX_GetMatchInfo(search_, isoInfo, type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              KT_OK);
    EXPECT_STREQ(isoInfo, "FRA");
    EXPECT_STREQ(type, "C");

    char version[64] = "x", copyright[64] = "x", name[64] = "x";
    EXPECT_EQ(KTBatchGX_GetCountry(handle_, 0, iso, version, sizeof version), KT_OK);
    EXPECT_EQ(KTBatchGX_DataInfo(handle_, "GBR", name, sizeof name, copyright, sizeof copyright), KT_OK);
    EXPECT_STREQ(iso, "GBR");
    // The version text of the data set's description, made from its Date.
    EXPECT_STREQ(version, "01 February 2024");
    EXPECT_STREQ(name, version);
    EXPECT_STREQ(copyright, "(c) Mapping One");
}


// ---- Pieces driven directly ------------------------------------------------

// Entries are taken by their id: the list reversed, with an unknown id
// among them, fills every result the same; ids 19 and 20 fill the last two
// CASS outputs.
TEST(BatchSearchResults, MatchInformationIsReadById) {
    static const char *const texts[] = {"PC", "U1", "BC", "DP", "C0", "C1", "C2", "C3", "T1", "T2", "F19"};
    std::vector<MatchInfoValue> forward = {
        SearchText(0, texts[0]),  SearchNumber(1, 'K'),     SearchNumber(2, 2),        SearchNumber(3, 3),
        SearchNumber(4, 4),       SearchNumber(5, 5),       SearchNumber(6, 6),        SearchNumber(7, 7),
        SearchText(8, texts[1]),  SearchText(9, texts[2]),  SearchText(10, texts[3]),  SearchNumber(11, 11),
        SearchText(12, texts[4]), SearchText(13, texts[5]), SearchText(14, texts[6]),  SearchText(15, texts[7]),
        SearchNumber(16, 16),     SearchText(17, texts[8]), SearchText(18, texts[9]),  SearchText(19, texts[10]),
        SearchNumber(20, 20)};
    std::vector<MatchInfoValue> reversed(forward.rbegin(), forward.rend());
    reversed.insert(reversed.begin() + 3, SearchNumber(25, 99));

    kt::batch::SlotResults a, b;
    kt::batch::StoreMatchInfo(a, forward.data(), forward.size());
    kt::batch::StoreMatchInfo(b, reversed.data(), reversed.size());
    for (const kt::batch::SlotResults *r : {&a, &b}) {
        EXPECT_STREQ(r->postcode, "PC");
        EXPECT_EQ(r->matchType, 'K');
        EXPECT_EQ(r->confidence, 7);
        EXPECT_EQ(r->dataPosition, 11u);
        EXPECT_STREQ(r->cassCodes[0], "C0");
        EXPECT_STREQ(r->cassCodes[3], "C3");
        EXPECT_EQ(r->cassFlag, 16);
        EXPECT_STREQ(r->cassTexts[1], "T2");
        EXPECT_STREQ(r->cassFurtherText, "F19");
        EXPECT_EQ(r->cassFurtherValue, 20);
    }
    char codeA[32], codeB[32];
    kt::batch::FormatMatchCode(a, codeA, sizeof codeA);
    kt::batch::FormatMatchCode(b, codeB, sizeof codeB);
    EXPECT_STREQ(codeA, "K765000000020000000300000004");
    EXPECT_STREQ(codeA, codeB);
}

// The match code: the type letter, three signed decimal numbers (the two
// actions read as 32-bit values) and three words in lower-case hex of at
// least 8 digits; a buffer shorter than the code gets its start.
TEST(BatchSearchResults, MatchCodeWritesEveryNumberForm) {
    struct Case {
        const char *name;
        char type;
        int32_t confidence;
        uint64_t postcodeAction, addressAction, generic, country, extra;
        size_t size;
        const char *code;
    } cases[] = {
        {"all zero", 'R', 0, 0, 0, 0, 0, 0, 32, "R000000000000000000000000000"},
        {"several digits", 'Q', 123, 45, 6789, 0xABCDEF, 0x10, 0xFFFFFFFF, 64,
         "Q12345678900abcdef00000010ffffffff"},
        {"negative numbers", 'K', -7, 0xFFFFFFFFu, static_cast<uint64_t>(INT32_MIN) & 0xFFFFFFFFu, 1, 2, 3, 64,
         "K-7-1-2147483648000000010000000200000003"},
        {"largest numbers", 'P', INT32_MAX, 0x1FFFFFFFFull, 0, 0x123456789ull, 0xFFFFFFFFFFFFFFFFull,
         0x0000000100000000ull, 96, "P2147483647-10123456789ffffffffffffffff100000000"},
        {"short buffer", 'R', 5, 1, 3, 0, 0, 0, 6, "R5130"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::batch::SlotResults r;
        r.matchType = c.type;
        r.confidence = c.confidence;
        r.postcodeAction = c.postcodeAction;
        r.addressAction = c.addressAction;
        r.genericInfo = c.generic;
        r.countryInfo = c.country;
        r.extraCountryInfo = c.extra;
        char code[96];
        std::memset(code, 'x', sizeof code);
        kt::batch::FormatMatchCode(r, code, c.size);
        EXPECT_STREQ(code, c.code);
    }
}


// The country a search runs against, from the spotted row and the
// instance's open countries, base country and revert option.
TEST(BatchSearchCountry, ChoiceFallsBackAsConfigured) {
    struct Case {
        const char *name;
        std::vector<const char *> open;
        const char *base;
        bool revert;
        const char *spotted;  // nullptr: no spotting
        const char *chosen;
        char mark;
    } cases[] = {
        {"spotted and open", {"GBR", "FRA"}, "GBR", false, "FRA", "FRA", 0},
        {"another row of the country", {"GBN"}, "GBN", false, "GBR", "GBN", 0},
        {"a variant data set", {"FRX"}, "FRX", false, "FRA", "FRX", 0},
        {"not open, no revert", {"GBR"}, "GBR", false, "DEU", "DEU", 'C'},
        {"not open, revert", {"GBR"}, "GBR", true, "DEU", "GBR", 0},
        {"nothing spotted", {"DEU"}, "DEU", false, "", "DEU", 0},
        {"no spotting", {"DEU"}, "DEU", false, nullptr, "DEU", 0},
        {"nothing spotted, base NUL", {"DEU"}, "NUL", false, "", "", 'D'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = std::make_unique<kt::batch::BatchInstance>();
        for (const char *code : c.open) instance->countries[TOKIsoVal(code).dwDataId].initialised = true;
        instance->baseCountry = TOKIsoVal(c.base);
        instance->countryRevert = c.revert;
        TokCountry spotted{0, "", 0};
        if (c.spotted != nullptr && c.spotted[0] != '\0') spotted = TOKIsoVal(c.spotted);
        char mark = 'x';
        const TokCountry choice =
            kt::batch::ChooseSearchCountry(*instance, c.spotted != nullptr ? &spotted : nullptr, &mark);
        EXPECT_STREQ(choice.sCode, c.chosen);
        EXPECT_EQ(mark, c.mark);
        EXPECT_EQ(choice.dwEngineCountry == 1, c.mark != 0);
    }
}

}  // namespace
}  // namespace kt::test
