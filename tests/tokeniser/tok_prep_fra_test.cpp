// French pre-processing (code 37) as a host drives it: an FRX instance
// opened with an engine log, tokens made by code 4 (and code 13 where the
// postcode matters), then code 37. Tables of addresses in and token rows
// out for the CEDEX merge, the premise range (its extra strings and the
// offset of the text after the range) and the departement number; the
// trace lines and the warning of a full token table; every token marked
// pre-processed after success and none after a failure.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "countrydata/settings/cdf_batch_specials.h"
#include "kt_engine_countries.h"
#include "kt_engine_log.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/log_capture.h"
#include "support/plain_memory_fixture.h"
#include "support/hosts/tok_code_calls.h"
#include "support/datasets/tok_fra_country_text.h"
#include "tests/tokeniser/tok_core_fixture.h"
#include "tests/tokeniser/tok_linespec_fixture.h"
#include "tests/tokeniser/tok_rows_fixture.h"

namespace tok_prep_fra_test {

using kt::test::IniText;
using kt::test::TokRow;


// One address through codes 4, (13,) 37.
struct PrepFraCase {
    const char *name;
    std::vector<std::string> layout;   // input lines; none: every token may be anything
    const char *address;
    bool locatePostcode;               // run code 13 before code 37
    std::vector<TokRow> rows;
    std::vector<std::string> extras;
    std::vector<uint32_t> rangeSkips;
};

// A row whose typed text equals its normalised text.
TokRow PrepFraRow(const char *normalised, const char *elements, int32_t consumed = 0) {
    return TokRow{normalised, normalised, elements, 0, consumed};
}

class TokPrepFra : public kt::test::TokHostTest {
protected:
    void SetUp() override {
        TokHostTest::SetUp();
        fraCountry_ = std::make_unique<IniText>(kt::test::TokFraCountryText());
        ASSERT_TRUE(fraCountry_->ok());
        cd_ = CreateLoaded(*fraCountry_, "FRX", nullptr, KT_CDF_CREATE_VERIFY);
        ASSERT_NE(cd_, nullptr);
        ASSERT_EQ(kt::cdf::LoadBatchSpecials(cd_, fraCountry_->get(), ""), KT_OK);
        log_.hFile = -1;
    }
    void TearDown() override {
        for (void *handle : std::vector<void *>(handles_)) Close(handle);
        fraCountry_.reset();
        TokHostTest::TearDown();
    }

    // An FRX instance writing to the test's engine log, its input lines
    // those given (none: every token may be anything).
    void *OpenFra(const std::vector<std::string> &lines = {}) {
        layout_ = std::make_unique<IniText>(lines.empty() ? std::string("[Layout]\n")
                                                          : kt::test::LinespecLayout(lines));
        TokOpenRequest open{};
        kt::test::TokCallOpen(&open, settings_->get(), layout_->get(), cd_, KT_ENGINE_COUNTRY_FRX, &log_);
        EXPECT_EQ(open.tHeader.iStatus, KT_OK) << kt::test::NewestErrorTexts(2);
        if (open.tHeader.pvInstance != nullptr) handles_.push_back(open.tHeader.pvInstance);
        return open.tHeader.pvInstance;
    }
    StatusCode TokeniseTraced(void *handle, const char *text, uint32_t trace) {
        TokTokeniseRequest request{};
        request.tHeader.dwFunction = KT_TOK_TOKENISE;
        request.tHeader.pvInstance = handle;
        request.psAddress = text;
        request.dwTrace = trace;
        KTTOKAccess(&request.tHeader);
        return static_cast<StatusCode>(request.tHeader.iStatus);
    }
    StatusCode SplitPostcodeCode(void *handle) {
        char postcode[KT_TOK_TEXT_SIZE] = {};
        uint32_t count = 0;
        return kt::test::TokCallSplitPostcode(handle, postcode, sizeof postcode, &count);
    }
    StatusCode FraCode(void *handle) {
        TokRequest request{};
        request.dwFunction = KT_TOK_FRA_PREPROCESS;
        request.pvInstance = handle;
        KTTOKAccess(&request);
        return static_cast<StatusCode>(request.iStatus);
    }
    std::vector<std::string> Extras(void *handle) {
        char **strings = nullptr;
        uint32_t count = 0;
        EXPECT_EQ(kt::test::TokCallExtraStrings(handle, &strings, &count), KT_OK);
        std::vector<std::string> out;
        for (uint32_t n = 0; n < count; ++n) out.emplace_back(strings[n]);
        return out;
    }
    // The tokens' rangeSkip and preProcessed values.
    std::vector<uint32_t> RangeSkips(void *handle) {
        const TokTokenArraysRequest arrays = Arrays(handle);
        std::vector<uint32_t> out;
        for (uint32_t n = 0; n < arrays.dwTokenCount; ++n) out.push_back(arrays.ptTokens[n].dwRangeSkip);
        return out;
    }
    std::vector<uint32_t> PreProcessed(void *handle) {
        const TokTokenArraysRequest arrays = Arrays(handle);
        std::vector<uint32_t> out;
        for (uint32_t n = 0; n < arrays.dwTokenCount; ++n) out.push_back(arrays.ptTokens[n].dwPreProcessed);
        return out;
    }

    // Each case on a fresh instance: codes 4, (13,) 37, then its rows,
    // extra strings, range offsets, and every token marked pre-processed.
    void RunCases(const std::vector<PrepFraCase> &cases) {
        for (const PrepFraCase &c : cases) {
            SCOPED_TRACE(c.name);
            void *handle = OpenFra(c.layout);
            ASSERT_NE(handle, nullptr);
            ASSERT_EQ(TokeniseTraced(handle, c.address, 0), KT_OK);
            if (c.locatePostcode) {
                ASSERT_EQ(SplitPostcodeCode(handle), KT_OK);
            }
            ASSERT_EQ(FraCode(handle), KT_OK);
            const TokTokenArraysRequest arrays = Arrays(handle);
            EXPECT_TRUE(kt::test::TokRowsMatch(arrays.ptTokens, arrays.dwTokenCount, c.rows));
            EXPECT_EQ(Extras(handle), c.extras);
            EXPECT_EQ(RangeSkips(handle), c.rangeSkips);
            EXPECT_EQ(PreProcessed(handle), std::vector<uint32_t>(arrays.dwTokenCount, 1u));
            Close(handle);
        }
    }

    std::unique_ptr<IniText> fraCountry_;
    EngineLog log_{};
};


TEST_F(TokPrepFra, CedexMergeAsOneTable) {
    const std::vector<PrepFraCase> cases = {
        // CEDEX is a non-departement word: the 01 after it is no departement.
        {"JoinsTheTokenBefore", {}, "75001 PARIS,CEDEX 01", false,
         {TokRow{"75001 PARIS CEDEX 01", "75001 PARIS", "E:any", 0, 0}, PrepFraRow("CEDEX 01", "E:any", 1)},
         {}, {0, 0}},
        {"SeveralJoinTheSameToken", {}, "LYON,CEDEX 3,cedex", false,
         {TokRow{"LYON CEDEX 3 cedex", "LYON", "E:any", 0, 0}, PrepFraRow("CEDEX 3", "E:any", 1),
          PrepFraRow("cedex", "E:any", 1)},
         {}, {0, 0, 0}},
        {"NothingBeforeIsLeftAlone", {}, "CEDEX 5,PARIS", false,
         {PrepFraRow("CEDEX 5", "E:any"), PrepFraRow("PARIS", "E:any")}, {}, {0, 0}},
    };
    RunCases(cases);
}

TEST_F(TokPrepFra, PremiseRangeAsOneTable) {
    const std::vector<PrepFraCase> cases = {
        {"SameSideNoExtraString", {}, "12-16 RUE DE LA PAIX", false,
         {TokRow{"12", "12-", "E:-", 0, 0}, PrepFraRow("16 RUE DE LA PAIX", "E:-")}, {}, {0, 3}},
        {"ParityDiffers", {}, "12-15 RUE X", false,
         {TokRow{"12", "12-", "E:-", 0, 0}, PrepFraRow("15 RUE X", "E:-")}, {"15"}, {0, 3}},
        {"Descending", {}, "16-12 RUE X", false,
         {TokRow{"16", "16-", "E:-", 0, 0}, PrepFraRow("12 RUE X", "E:-")}, {"12"}, {0, 3}},
        {"EightApartIsARange", {}, "2-10 RUE X", false,
         {TokRow{"2", "2-", "E:-", 0, 0}, PrepFraRow("10 RUE X", "E:-")}, {}, {0, 3}},
        {"TenApartIsNot", {}, "2-12 RUE X", false,
         {TokRow{"2", "2-", "E:-", 0, 0}, PrepFraRow("12 RUE X", "E:-")}, {"12"}, {0, 3}},
        {"SecondWithLetterSetsNothingAside", {}, "12-15B RUE X", false,
         {TokRow{"12", "12-", "E:-", 0, 0}, PrepFraRow("15B RUE X", "E:-")}, {}, {0, 4}},
        {"SecondWithPremiseSuffix", {}, "12-15BIS RUE X", false,
         {TokRow{"12", "12-", "E:-", 0, 0}, PrepFraRow("15BIS RUE X", "E:-")}, {}, {0, 6}},
        {"BlanksAroundTheSeparator", {}, "12 - 16 RUE X", false,
         {TokRow{"12 -", "12 -", "E:-", 0, 0}, PrepFraRow("16 RUE X", "E:-")}, {}, {0, 3}},
        {"SlashInsideTheText", {}, "RUE 12/14 XY", false,
         {TokRow{"RUE 12", "RUE 12/", "E:-", 0, 0}, PrepFraRow("14 XY", "E:-")}, {}, {0, 3}},
        // A lone letter after the second number is its suffix: the range
        // then ends the text and is not accepted inside it.
        {"LoneLetterEndsTheRange", {}, "RUE 12/14 X", false, {PrepFraRow("RUE 12/14 X", "E:any")}, {}, {0}},
        {"AloneBeginningTheText", {}, "12-14", false,
         {TokRow{"12", "12-", "E:-", 0, 0}, PrepFraRow("14", "E:-")}, {}, {0, 2}},
        {"FirstWithLetterIsNoRange", {}, "12B-14 RUE X", false, {PrepFraRow("12B-14 RUE X", "E:any")}, {}, {0}},
        {"LoneEIsNoSuffix", {}, "12-15E RUE X", false, {PrepFraRow("12-15E RUE X", "E:any")}, {}, {0}},
        {"AtTheEndNotAtTheStart", {}, "RUE X 12-14", false, {PrepFraRow("RUE X 12-14", "E:any")}, {}, {0}},
        {"BlankIsNoSeparatorInsideTheText", {}, "RUE 12 14 X", false, {PrepFraRow("RUE 12 14 X", "E:any")}, {},
         {0}},
        // A token standing for a premise alone takes the range; the others
        // are passed over.
        {"PremiseOnlyTokenFirst", {"P11", ""}, "5-7,12-16 RUE X", false,
         {TokRow{"5", "5-", "E:- F:0.0.0", 0, 0}, PrepFraRow("7", "E:-"), PrepFraRow("12-16 RUE X", "E:any")},
         {}, {0, 1, 0}},
        // A token restricted to a street is passed over; the last range of
        // the others is split.
        {"StreetOnlyPassedOver", {"", "S11"}, "12-16 RUE X,12-16 RUE Y", false,
         {TokRow{"12", "12-", "E:-", 0, 0}, PrepFraRow("16 RUE X", "E:-"), PrepFraRow("12-16 RUE Y", "E:- F:3.0.0")},
         {}, {0, 3, 0}},
    };
    RunCases(cases);
}

TEST_F(TokPrepFra, DepartementAsOneTable) {
    const std::vector<PrepFraCase> cases = {
        {"LastWordOfTheTown", {}, "3 RUE X,PARIS 75", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("PARIS", "E:any"), PrepFraRow("75", "E:6.0.0")}, {}, {0, 0, 0}},
        {"OneDigitGetsAZero", {}, "3 RUE X,PARIS 5", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("PARIS", "E:any"), TokRow{"05", "5", "E:6.0.0", 0, 0}}, {},
         {0, 0, 0}},
        {"TokenAfterTheTown", {}, "3 RUE X,PARIS,5", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("PARIS", "E:any"), TokRow{"05", "5", "E:6.0.0", 0, 0}}, {},
         {0, 0, 0}},
        {"FirstWordOfTheTown", {}, "3 RUE X,75 PARIS", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("75", "E:6.0.0"), PrepFraRow("PARIS", "E:any")}, {}, {0, 0, 0}},
        {"TokenBeforeTheTown", {}, "3 RUE X,75,PARIS", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("75", "E:6.0.0"), PrepFraRow("PARIS", "E:any")}, {}, {0, 0, 0}},
        {"OverseasThreeDigits", {}, "3 RUE X,SAINT DENIS 974", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("SAINT DENIS", "E:any"), PrepFraRow("974", "E:6.0.0")}, {},
         {0, 0, 0}},
        {"OtherThreeDigits", {}, "3 RUE X,MONACO 980", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("MONACO 980", "E:any")}, {}, {0, 0}},
        {"OneNumberOnly", {}, "RUE X,PARIS 75", false, {PrepFraRow("RUE X", "E:any"), PrepFraRow("PARIS 75", "E:any")},
         {}, {0, 0}},
        {"AfterANonDepartementWord", {}, "3 RUE X,LYON CEDEX 12", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("LYON CEDEX 12", "E:any")}, {}, {0, 0}},
        {"NonDepartementWordsOverBlankRuns", {}, "3 RUE X,ZA   NORD 12", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("ZA   NORD 12", "E:any")}, {}, {0, 0}},
        {"NonDepartementWordInsideAWord", {}, "3 RUE X,LYON XCEDEX 12", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("LYON XCEDEX", "E:any"), PrepFraRow("12", "E:6.0.0")}, {},
         {0, 0, 0}},
        {"DepartementAlreadyGiven", {"", "L11"}, "3 RUE X,PARIS 75", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("PARIS 75", "E:- F:6.0.0")}, {}, {0, 0}},
        {"TownThatIsNoPlace", {"", "S11"}, "3 RUE X,PARIS 75", false,
         {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("PARIS 75", "E:- F:3.0.0")}, {}, {0, 0}},
        // The located postcode is no number of the address: one number left.
        {"PostcodeLocated", {}, "RUE X,75001 PARIS 5", true,
         {PrepFraRow("RUE X", "E:any"), PrepFraRow("75001", "E:4.0.0"), PrepFraRow("PARIS 5", "E:any")}, {},
         {0, 0, 0}},
        {"PostcodeNotLocated", {}, "RUE X,75001 PARIS 5", false,
         {PrepFraRow("RUE X", "E:any"), PrepFraRow("75001 PARIS", "E:any"), TokRow{"05", "5", "E:6.0.0", 0, 0}}, {},
         {0, 0, 0}},
    };
    RunCases(cases);
}

// The two halves of a range split lose the elements the other half
// stands for: the first its street and place bits (its list kept), the
// second the premise bit and element.
TEST_F(TokPrepFra, RangeHalvesLoseTheirOtherObjects) {
    void *handle = OpenFra({"P11,S11"});
    ASSERT_EQ(TokeniseTraced(handle, "12-16 RUE X", 0), KT_OK);
    ASSERT_EQ(FraCode(handle), KT_OK);
    const TokTokenArraysRequest arrays = Arrays(handle);
    EXPECT_TRUE(kt::test::TokRowsMatch(arrays.ptTokens, arrays.dwTokenCount,
                                       {TokRow{"12", "12-", "E:- F:0.0.0 3.0.0", 0, 0},
                                        PrepFraRow("16 RUE X", "E:- F:3.0.0")}));
    EXPECT_EQ(arrays.ptTokens[0].qwFixedMask, 0x1u);
    EXPECT_EQ(arrays.ptTokens[1].qwFixedMask, 0x8u);
    EXPECT_EQ(arrays.ptTokens[1].dwRangeSkip, 3u);
}

struct PrepFraTraceCase {
    const char *name;
    const char *address;
    uint32_t trace;
    const char *log;
};

TEST_F(TokPrepFra, TraceLinesGoToTheEngineLog) {
    const PrepFraTraceCase cases[] = {
        {"RangeAndDepartement", "12-15 RUE X,PARIS 75", 1,
         "Identified premise range '12-15', replacing with '12-'\n\nIdentified departement number '75'\n\n"},
        {"BlanksAroundTheSeparator", "12 - 16 RUE X", 1, "Identified premise range '12 - 16', replacing with '12 - '\n\n"},
        {"OneDigitDepartement", "3 RUE X,PARIS 5", 1, "Identified departement number '05'\n\n"},
        {"TraceOff", "12-15 RUE X,PARIS 75", 0, ""},
    };
    for (const PrepFraTraceCase &c : cases) {
        SCOPED_TRACE(c.name);
        void *handle = OpenFra();
        ASSERT_EQ(TokeniseTraced(handle, c.address, c.trace), KT_OK);
        kt::test::LogCapture capture;
        ASSERT_EQ(FraCode(handle), KT_OK);
        EXPECT_EQ(capture.Joined(), c.log);
        Close(handle);
    }
}

// With 32 tokens the town cannot be split: the warning is written whatever
// the trace setting and nothing changes.
TEST_F(TokPrepFra, FullTokenTableWarnsAndChangesNothing) {
    std::string address;
    for (int n = 0; n < 30; ++n) address += "AB,";
    address += "3 RUE X,PARIS 75";
    void *handle = OpenFra();
    ASSERT_EQ(TokeniseTraced(handle, address.c_str(), 0), KT_OK);
    ASSERT_EQ(Arrays(handle).dwTokenCount, KT_TOK_MAX_TOKENS);
    kt::test::LogCapture capture;
    ASSERT_EQ(FraCode(handle), KT_OK);
    EXPECT_EQ(capture.Joined(), "WARNING: Departement number spotting: token splitting failed\n\n");
    const TokTokenArraysRequest arrays = Arrays(handle);
    ASSERT_EQ(arrays.dwTokenCount, KT_TOK_MAX_TOKENS);
    EXPECT_TRUE(kt::test::TokRowsMatch(&arrays.ptTokens[30], 2,
                                       {PrepFraRow("3 RUE X", "E:any"), PrepFraRow("PARIS 75", "E:any")}));
    EXPECT_EQ(PreProcessed(handle), std::vector<uint32_t>(KT_TOK_MAX_TOKENS, 1u));
}

// A failure (the extra string cannot be stored) is passed on and no token
// is marked pre-processed.
class TokPrepFraMemory : public kt::test::PlainAllocatorTest<TokPrepFra> {};

TEST_F(TokPrepFraMemory, FailedExtraStringIsPassedOnUnmarked) {
    void *handle = OpenFra();
    ASSERT_EQ(TokeniseTraced(handle, "12-15 RUE X,PARIS 75", 0), KT_OK);
    gdwMaxMemBytes = gdwUsedMemBytes;
    const StatusCode status = FraCode(handle);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_EQ(Extras(handle), std::vector<std::string>{});
    EXPECT_EQ(PreProcessed(handle), std::vector<uint32_t>(2, 0u));
    // Once memory is there again the same address goes through.
    ASSERT_EQ(TokeniseTraced(handle, "12-15 RUE X,PARIS 75", 0), KT_OK);
    ASSERT_EQ(FraCode(handle), KT_OK);
    EXPECT_EQ(Extras(handle), std::vector<std::string>{"15"});
    EXPECT_EQ(PreProcessed(handle), std::vector<uint32_t>(4, 1u));
}

}  // namespace tok_prep_fra_test
