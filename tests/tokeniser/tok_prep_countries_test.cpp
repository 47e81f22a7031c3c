// Country pre-processing of GBR (code 32), DNK (34), SGP (35) and USA (36)
// through KTTOKAccess: addresses tokenised by code 4, edited by codes 5 and
// 6 where a host would, then the routine; the tokens compared as rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_batch_specials.h"
#include "support/tok_prep_countries.h"
#include "tests/tokeniser/tok_core_fixture.h"
#include "tests/tokeniser/tok_rows_fixture.h"

namespace kt::test {
namespace {

constexpr uint32_t kPrepGbr = 9, kPrepDnk = 4, kPrepSgp = 12, kPrepUsa = 14;

// A host edit before the routine runs.
struct PrepEdit {
    enum Kind { kNone, kSetEngine, kSetFixed, kSplit, kConsume, kPostcode } kind = kNone;
    uint32_t index = 0;
    std::vector<OLT> elements{};
    uint32_t value = 0;  // split position, or postcode reformatted flag
};

struct PrepCase {
    const char *name;
    const char *address;
    std::vector<PrepEdit> edits;
    const char *argument;  // code 32 only
    std::vector<TokRow> rows;
};

void PrintTo(const PrepCase &c, std::ostream *os) { *os << c.name; }

class TokPrepCountries : public TokHostTest {
protected:
    void TearDown() override {
        for (void *handle : std::vector<void *>(handles_)) Close(handle);
        prepCountry_.reset();
        TokHostTest::TearDown();
    }

    // An instance of the EngineCountry over the country text.
    void *OpenPrep(const std::string &text, const char *code, uint32_t engineCountry, uint64_t flags = 0) {
        prepCountry_ = std::make_unique<IniText>(text);
        EXPECT_TRUE(prepCountry_->ok());
        cd_ = CreateLoaded(*prepCountry_, code, nullptr, flags);
        if (cd_ == nullptr) return nullptr;
        // The verification settings (the US resources among them) are read
        // after creation, as the host's loader does.
        if ((flags & KT_CDF_CREATE_VERIFY) != 0) {
            EXPECT_EQ(kt::cdf::LoadBatchSpecials(cd_, prepCountry_->get(), ""), KT_OK);
        }
        return OpenOk(engineCountry);
    }

    void Edit(void *handle, const PrepEdit &e) {
        switch (e.kind) {
        case PrepEdit::kNone: break;
        case PrepEdit::kSetEngine:
        case PrepEdit::kSetFixed: {
            std::vector<OLT> elements = e.elements;
            TokSetTokenRequest set{};
            set.tHeader.dwFunction = KT_TOK_SET_TOKEN;
            set.tHeader.pvInstance = handle;
            set.dwIndex = e.index;
            set.dwKind = e.kind == PrepEdit::kSetEngine ? KT_TOK_KIND_ENGINE : KT_TOK_KIND_FIXED;
            set.tSet = ElementSet{1, static_cast<uint32_t>(elements.size()), elements.data()};
            KTTOKAccess(&set.tHeader);
            EXPECT_EQ(set.tHeader.iStatus, KT_OK);
            break;
        }
        case PrepEdit::kSplit: {
            TokSplitTokenRequest split{};
            split.tHeader.dwFunction = KT_TOK_SPLIT_TOKEN;
            split.tHeader.pvInstance = handle;
            split.dwIndex = e.index;
            split.dwPosition = e.value;
            split.dwKind = KT_TOK_KIND_ENGINE;
            KTTOKAccess(&split.tHeader);
            EXPECT_EQ(split.tHeader.iStatus, KT_OK);
            EXPECT_EQ(split.dwDone, 1u);
            break;
        }
        case PrepEdit::kConsume: Arrays(handle).ptTokens[e.index].iConsumed = 1; break;
        case PrepEdit::kPostcode: {
            // What postcode splitting leaves: the postcode token and whether
            // its text was reformatted.
            TokenisedAddress &a = static_cast<TokeniserInstance *>(handle)->tAddress;
            a.dwPostcodeToken = e.index;
            a.dwPostcodeReformatted = e.value;
            break;
        }
        }
    }

    // Tokenises, edits, runs the code; the rows after it.
    std::vector<TokRow> RunPrep(void *handle, uint32_t code, const PrepCase &c, StatusCode *status = nullptr) {
        EXPECT_EQ(Tokenise(handle, c.address), KT_OK);
        for (const PrepEdit &e : c.edits) Edit(handle, e);
        TokGbrPreProcessRequest request{};  // code 32's block; the others read the header alone
        request.tHeader.dwFunction = code;
        request.tHeader.pvInstance = handle;
        request.pvArgument = const_cast<char *>(c.argument);
        KTTOKAccess(&request.tHeader);
        if (status != nullptr) *status = static_cast<StatusCode>(request.tHeader.iStatus);
        const TokTokenArraysRequest arrays = Arrays(handle);
        return TokRowsOf(arrays.ptTokens, arrays.dwTokenCount);
    }

    std::unique_ptr<IniText> prepCountry_;
};

// ---- GBR -------------------------------------------------------------------

std::vector<PrepCase> GbrCases() {
    const PrepEdit street{PrepEdit::kSetEngine, 0, {{KT_OBJ_STREET, 0, 0}}};
    return {
        {"DigitsJoined", "12 - 14,HIGH STREET", {}, "-",
         {{"12-14", "12 - 14", "E:any"}, {"HIGH STREET", "HIGH STREET", "E:any"}}},
        {"DigitLetterJoined", "12A - 14", {}, "-", {{"12A-14", "12A - 14", "E:any"}}},
        {"WordKeepsBlankBefore", "FLAT - 2", {}, "-", {{"FLAT -2", "FLAT - 2", "E:any"}}},
        {"LetterKeepsBlankBefore", "A - 12", {}, "-", {{"A -12", "A - 12", "E:any"}}},
        {"NoBlankAfter", "10 -12", {}, "-", {{"10-12", "10 -12", "E:any"}}},
        {"NoDigitAfter", "12 - A", {}, "-", {{"12- A", "12 - A", "E:any"}}},
        {"SeparatorFirst", "- 12", {}, "-", {{"-12", "- 12", "E:any"}}},
        {"BlanksCollapsedFirst", "12   /   14", {}, "-/", {{"12/14", "12 / 14", "E:any"}}},
        {"EverySeparator", "1 - 2 / 3", {}, "/-", {{"1-2/3", "1 - 2 / 3", "E:any"}}},
        {"OtherCharacterLeft", "12 - 14", {}, "/", {{"12 - 14", "12 - 14", "E:any"}}},
        {"NoPremiseUntouched", "12  -  14", {street}, "-", {{"12  -  14", "12  -  14", "E:3.0.0"}}},
        {"ConsumedUntouched", "12  -  14,XY", {{PrepEdit::kConsume, 0}}, "-",
         {{"12  -  14", "12  -  14", "E:any", 0, 1}, {"XY", "XY", "E:any"}}},
        {"NullArgumentChangesNothing", "12  -  14", {}, nullptr, {{"12  -  14", "12  -  14", "E:any"}}},
        {"EmptyArgumentChangesNothing", "12  -  14", {}, "", {{"12  -  14", "12  -  14", "E:any"}}},
    };
}

class TokPrepGbr : public TokPrepCountries, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(TokPrepGbr, JoinsAroundSeparators) {
    void *handle = OpenPrep(TokPrepGbrCountryText(), "GBR", kPrepGbr);
    ASSERT_NE(handle, nullptr);
    StatusCode status = -1;
    const std::vector<TokRow> rows = RunPrep(handle, KT_TOK_GBR_PREPROCESS, GetParam(), &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_TRUE(TokRowsMatch(rows, GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(Cases, TokPrepGbr, ::testing::ValuesIn(GbrCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- DNK -------------------------------------------------------------------

// Premise, street and PO box of the DNK text; less the premise level 1 or 2.
constexpr const char kDnkAll[] = "E:0.0.0 0.1.0 0.2.0 3.0.0 5.0.0";
constexpr const char kDnkLess1[] = "E:0.0.0 0.2.0 3.0.0 5.0.0";
constexpr const char kDnkLess2[] = "E:0.0.0 0.1.0 3.0.0 5.0.0";

std::vector<PrepCase> DnkCases() {
    const std::vector<OLT> premise{{0, 0, 0}, {0, 1, 0}, {3, 0, 0}};
    return {
        {"NumberAfterNumber", "VESTERGADE 12 2,8000 AARHUS", {}, nullptr,
         {{"VESTERGADE 12", "VESTERGADE 12", kDnkLess1}, {"2", "2", kDnkAll}, {"8000 AARHUS", "8000 AARHUS", "E:any"}}},
        {"FloorThenDoor", "VESTERGADE 12 2 3,AARHUS", {}, nullptr,
         {{"VESTERGADE 12", "VESTERGADE 12", kDnkLess1},
          {"2", "2", kDnkLess2},
          {"3", "3", kDnkAll},
          {"AARHUS", "AARHUS", "E:any"}}},
        {"LetterAfterNumber", "VESTERGADE 12A 2,AARHUS", {}, nullptr,
         {{"VESTERGADE 12A", "VESTERGADE 12A", kDnkLess1}, {"2", "2", kDnkAll}, {"AARHUS", "AARHUS", "E:any"}}},
        {"SplitBeforeSecondNumber", "12 2 3,AARHUS", {}, nullptr,
         {{"12", "12", kDnkLess1}, {"2", "2", kDnkLess2}, {"3", "3", kDnkAll}, {"AARHUS", "AARHUS", "E:any"}}},
        {"LeadingNumberNotSplit", "12 2,AARHUS", {}, nullptr,
         {{"12 2", "12 2", "E:any"}, {"AARHUS", "AARHUS", "E:any"}}},
        {"BlanksCollapsed", "VESTERGADE  12   2,AARHUS", {}, nullptr,
         {{"VESTERGADE 12", "VESTERGADE 12", kDnkLess1}, {"2", "2", kDnkAll}, {"AARHUS", "AARHUS", "E:any"}}},
        {"LastTokenNeverExamined", "AARHUS, VESTERGADE 12  2", {}, nullptr,
         {{"AARHUS", "AARHUS", "E:any"}, {"VESTERGADE 12  2", " VESTERGADE 12  2", "E:any"}}},
        {"NoPremiseOnlyCollapsed", "VESTERGADE  12 2,AARHUS", {{PrepEdit::kSetEngine, 0, {{3, 0, 0}}}}, nullptr,
         {{"VESTERGADE 12 2", "VESTERGADE 12 2", "E:3.0.0"}, {"AARHUS", "AARHUS", "E:any"}}},
        {"FixedFirstHalfLoses", "VESTERGADE 12 2,AARHUS", {{PrepEdit::kSetFixed, 0, {{0, 0, 0}, {0, 1, 0}}}}, nullptr,
         {{"VESTERGADE 12", "VESTERGADE 12", "E:- F:0.0.0"},
          {"2", "2", "E:- F:0.0.0 0.1.0"},
          {"AARHUS", "AARHUS", "E:any"}}},
        {"OneFixedBothKeep", "VESTERGADE 12 2,AARHUS", {{PrepEdit::kSetFixed, 0, {{0, 1, 0}}}}, nullptr,
         {{"VESTERGADE 12", "VESTERGADE 12", "E:- F:0.1.0"}, {"2", "2", "E:- F:0.1.0"}, {"AARHUS", "AARHUS", "E:any"}}},
        {"FirstDigitTokenLosesLevel1", "12,14,AARHUS",
         {{PrepEdit::kSetEngine, 0, premise}, {PrepEdit::kSetEngine, 1, premise}}, nullptr,
         {{"12", "12", "E:0.0.0 3.0.0"}, {"14", "14", "E:0.0.0 0.1.0 3.0.0"}, {"AARHUS", "AARHUS", "E:any"}}},
        {"FirstDigitNumberWithLetter", "VESTERGADE 12B,AARHUS", {{PrepEdit::kSetEngine, 0, premise}}, nullptr,
         {{"VESTERGADE 12B", "VESTERGADE 12B", "E:0.0.0 3.0.0"}, {"AARHUS", "AARHUS", "E:any"}}},
        {"FirstDigitNotAtEnd", "12 VESTERGADE,AARHUS", {{PrepEdit::kSetEngine, 0, premise}}, nullptr,
         {{"12 VESTERGADE", "12 VESTERGADE", "E:0.0.0 0.1.0 3.0.0"}, {"AARHUS", "AARHUS", "E:any"}}},
        {"FirstDigitFixedMoreThanOne", "12,AARHUS", {{PrepEdit::kSetFixed, 0, {{0, 0, 0}, {0, 1, 0}}}}, nullptr,
         {{"12", "12", "E:- F:0.0.0"}, {"AARHUS", "AARHUS", "E:any"}}},
        {"FirstDigitFixedOnlyOne", "12,AARHUS", {{PrepEdit::kSetFixed, 0, {{0, 1, 0}}}}, nullptr,
         {{"12", "12", "E:- F:0.1.0"}, {"AARHUS", "AARHUS", "E:any"}}},
    };
}

class TokPrepDnk : public TokPrepCountries, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(TokPrepDnk, SeparatesPremiseNumbers) {
    void *handle = OpenPrep(TokPrepDnkCountryText(), "DNK", kPrepDnk);
    ASSERT_NE(handle, nullptr);
    StatusCode status = -1;
    const std::vector<TokRow> rows = RunPrep(handle, KT_TOK_DNK_PREPROCESS, GetParam(), &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_TRUE(TokRowsMatch(rows, GetParam().rows));
    // The client's tail is not this routine's: every token keeps preProcessed 0.
    const TokTokenArraysRequest arrays = Arrays(handle);
    for (uint32_t n = 0; n < arrays.dwTokenCount; ++n) EXPECT_EQ(arrays.ptTokens[n].dwPreProcessed, 0u) << n;
}

INSTANTIATE_TEST_SUITE_P(Cases, TokPrepDnk, ::testing::ValuesIn(DnkCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- SGP -------------------------------------------------------------------

constexpr const char kSgpWide[] = "E:0.0.0 3.0.0 5.0.0 6.0.0";

std::vector<PrepCase> SgpCases() {
    return {
        {"LastTokenWidened", "1 MAIN ROAD,BUKIT TIMAH", {}, nullptr,
         {{"1 MAIN ROAD", "1 MAIN ROAD", "E:any"}, {"BUKIT TIMAH", "BUKIT TIMAH", kSgpWide}}},
        {"SingaporeLeftAlone", "1 MAIN ROAD,SINGAPORE", {}, nullptr,
         {{"1 MAIN ROAD", "1 MAIN ROAD", "E:any"}, {"SINGAPORE", "SINGAPORE", "E:any"}}},
        {"ReformattedPostcodePassedOver", "1 MAIN ROAD,123456", {{PrepEdit::kPostcode, 1, {}, 1}}, nullptr,
         {{"1 MAIN ROAD", "1 MAIN ROAD", kSgpWide}, {"123456", "123456", "E:any"}}},
        {"PostcodeNotReformattedTaken", "1 MAIN ROAD,123456", {{PrepEdit::kPostcode, 1, {}, 0}}, nullptr,
         {{"1 MAIN ROAD", "1 MAIN ROAD", "E:any"}, {"123456", "123456", kSgpWide}}},
        {"PostcodeOnlyTokenPassedOver", "1 MAIN ROAD,123456", {{PrepEdit::kSetEngine, 1, {{4, 0, 0}}}}, nullptr,
         {{"1 MAIN ROAD", "1 MAIN ROAD", kSgpWide}, {"123456", "123456", "E:4.0.0"}}},
        {"ConsumedPassedOver", "1 MAIN ROAD,MALAYSIA", {{PrepEdit::kConsume, 1}}, nullptr,
         {{"1 MAIN ROAD", "1 MAIN ROAD", kSgpWide}, {"MALAYSIA", "MALAYSIA", "E:any", 0, 1}}},
        {"OnlyTheLastInPlayLooked", "1 MAIN ROAD,BUKIT", {{PrepEdit::kSetEngine, 1, {{6, 0, 0}}}}, nullptr,
         {{"1 MAIN ROAD", "1 MAIN ROAD", "E:any"}, {"BUKIT", "BUKIT", "E:6.0.0"}}},
    };
}

class TokPrepSgp : public TokPrepCountries, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(TokPrepSgp, WidensTheLastToken) {
    void *handle = OpenPrep(TokPrepSgpCountryText(), "SGP", kPrepSgp);
    ASSERT_NE(handle, nullptr);
    StatusCode status = -1;
    const std::vector<TokRow> rows = RunPrep(handle, KT_TOK_SGP_PREPROCESS, GetParam(), &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_TRUE(TokRowsMatch(rows, GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(Cases, TokPrepSgp, ::testing::ValuesIn(SgpCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- USA -------------------------------------------------------------------

constexpr const char kUsaPlace[] = "E:6.0.1 6.1.0 6.2.0 6.2.1";
constexpr const char kUsaState[] = "E:6.0.0";

std::vector<PrepCase> UsaCases() {
    return {
        {"StateSplitOff", "1 MAIN ST,SPRINGFIELD IL", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"SPRINGFIELD", "SPRINGFIELD", kUsaPlace}, {"IL", "IL", kUsaState}}},
        {"DigitsAllowedThreeWays", "1 MAIN ST,SPRINGFIELD IL 62701", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD", "SPRINGFIELD", kUsaPlace},
          {"IL", "IL", kUsaState},
          {"62701", "62701", kUsaPlace}}},
        {"LastStateEntryFound", "1 MAIN ST,NEW YORK NY", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"NEW YORK", "NEW YORK", kUsaPlace}, {"NY", "NY", kUsaState}}},
        {"WordLongerThanState", "1 MAIN ST,SPRINGFIELD ILLINOIS", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"SPRINGFIELD ILLINOIS", "SPRINGFIELD ILLINOIS", "E:any"}}},
        {"StateTokenNotEmptied", "1 MAIN ST,SPRINGFIELD,IL", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"SPRINGFIELD", "SPRINGFIELD", "E:any"}, {"IL", "IL", kUsaState}}},
        {"OneTokenNotTested", "SPRINGFIELD IL", {}, nullptr, {{"SPRINGFIELD IL", "SPRINGFIELD IL", "E:any"}}},
        {"PostcodeDigitsInLast", "1 MAIN ST,SPRINGFIELD IL 62701", {{PrepEdit::kPostcode, 0, {}, 0}}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"SPRINGFIELD IL 62701", "SPRINGFIELD IL 62701", "E:any"}}},
        {"BeforeReformattedPostcode", "1 MAIN ST,SPRINGFIELD IL,62701", {{PrepEdit::kPostcode, 2, {}, 1}}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD", "SPRINGFIELD", kUsaPlace},
          {"IL", "IL", kUsaState},
          {"62701", "62701", "E:any"}}},
        {"GroupOfReformattedPostcode", "1 MAIN ST,SPRINGFIELD IL 62701",
         {{PrepEdit::kSplit, 1, {}, 14}, {PrepEdit::kPostcode, 2, {}, 1}}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD", "SPRINGFIELD", kUsaPlace},
          {"IL", "IL", kUsaState},
          {"62701", "62701", "E:any"}}},
        {"FixedPlaceLosesState", "1 MAIN ST,SPRINGFIELD IL",
         {{PrepEdit::kSetFixed, 1, {{6, 0, 0}, {6, 0, 1}}}}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD", "SPRINGFIELD", "E:- F:6.0.1"},
          {"IL", "IL", "E:- F:6.0.0"}}},
    };
}

class TokPrepUsa : public TokPrepCountries, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(TokPrepUsa, SplitsOffTheState) {
    void *handle = OpenPrep(TokPrepUsaCountryText(), "USA", kPrepUsa, KT_CDF_CREATE_VERIFY);
    ASSERT_NE(handle, nullptr);
    StatusCode status = -1;
    const std::vector<TokRow> rows = RunPrep(handle, KT_TOK_USA_PREPROCESS, GetParam(), &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_TRUE(TokRowsMatch(rows, GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(Cases, TokPrepUsa, ::testing::ValuesIn(UsaCases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kt::test
