// Country pre-processing of GBR (code 32), DNK (34), SGP (35) and USA (36)
// through KTTOKAccess: addresses tokenised by code 4, edited by codes 5 and
// 6 where a host would, then the routine; the tokens compared as rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kt_engine_countries.h"
#include "countrydata/settings/cdf_batch_specials.h"
#include "support/list_lock_fault.h"
#include "support/hosts/tok_code_calls.h"
#include "support/datasets/tok_prep_countries.h"
#include "tests/tokeniser/tok_core_fixture.h"
#include "tests/tokeniser/tok_linespec_fixture.h"
#include "tests/tokeniser/tok_rows_fixture.h"

namespace kt::test {
namespace {

// A host edit before the routine runs.
struct PrepEdit {
    // kSplitPostcode: code 13 as the host runs it (the instance's postcode
    // formats located the postcode).
    enum Kind { kNone, kSetEngine, kSetFixed, kSplit, kConsume, kPostcode, kSplitPostcode } kind = kNone;
    // Token number the edit works on, counted in the token array as it stands when the edit runs,
    // after the edits before it. kSplitPostcode does not read it.
    uint32_t index = 0;
    // Read by the two set kinds alone; their element list replaces what the token held.
    std::vector<OLT> elements{};
    uint32_t value = 0;  // split position, or postcode reformatted flag
};

// One row type serves the four countries. RunPrep reads address, edits and argument, while lines
// has to be turned into a layout by the test before the instance is opened, so setting it in a
// table whose test does not do so has no effect.
struct PrepCase {
    const char *name;
    const char *address;
    // Applied in order between tokenising and the routine, so a later edit must count the tokens
    // an earlier one made. GroupOfReformattedPostcode splits token 1 first and can then name token
    // 2 as the postcode.
    std::vector<PrepEdit> edits;
    const char *argument;  // code 32 only
    // The whole token array after the routine, consumed tokens included. A row gives the
    // normalised text, the typed text and the elements; flags and the consumed mark follow where a
    // case needs them.
    std::vector<TokRow> rows;
    std::vector<std::string> lines{};  // input lines; none: every token may be anything
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrepCase. Without it a failing case would be reported as a dump of the struct's bytes instead of
// its name.
void PrintTo(const PrepCase &c, std::ostream *os) { *os << c.name; }

// Shared by the four country suites. A test puts settings_ or layout_ in place if it needs them,
// then calls OpenPrep, then RunPrep; the order matters because OpenPrep already opens the
// instance.
class TokPrepCountries : public TokHostTest {
protected:
    void TearDown() override {
        // The loop runs over a copy, so it stays valid even when Close changes handles_ itself.
        for (void *handle : std::vector<void *>(handles_)) Close(handle);
        // The country text goes only after the instances opened over its data are closed, and
        // before the base class tears down the host.
        prepCountry_.reset();
        TokHostTest::TearDown();
    }

    // An instance of the EngineCountry over the country text.
    void *OpenPrep(const std::string &text, const char *code, uint32_t engineCountry, uint64_t flags = 0) {
        // Kept in a member, not a local, because the text is read by CreateLoaded and again by
        // LoadBatchSpecials, and so stays alive until TearDown. A second call in one test would
        // replace it under the first instance.
        prepCountry_ = std::make_unique<IniText>(text);
        EXPECT_TRUE(prepCountry_->ok());
        // A null result is handed on as a null handle, which the calling test catches with its
        // ASSERT_NE; this method returns a value and so cannot use a fatal assertion itself.
        cd_ = CreateLoaded(*prepCountry_, code, nullptr, flags);
        if (cd_ == nullptr) return nullptr;
        // The verification settings (the US resources among them) are read
        // after creation, as the host's loader does.
        if ((flags & KT_CDF_CREATE_VERIFY) != 0) {
            EXPECT_EQ(kt::cdf::LoadBatchSpecials(cd_, prepCountry_->get(), ""), KT_OK);
        }
        return OpenOk(engineCountry);
    }

    // Brings the tokens into the state a host or an earlier routine would have left. Some kinds go
    // through the access codes and some write the instance directly, so a direct edit is not
    // checked for a valid index.
    void Edit(void *handle, const PrepEdit &e) {
        switch (e.kind) {
        case PrepEdit::kNone: break;
        case PrepEdit::kSetEngine:
        case PrepEdit::kSetFixed: {
            // The edit is const but the request needs a writable pointer, hence the copy. It has
            // to live until KTTOKAccess has returned.
            std::vector<OLT> elements = e.elements;
            TokSetTokenRequest set{};
            set.tHeader.dwFunction = KT_TOK_SET_TOKEN;
            set.tHeader.pvInstance = handle;
            set.dwIndex = e.index;
            // The kind decides which of the token's two lists is set: the engine list shows as E:
            // in the rows and the fixed list as F:. In the DNK cases a token with a fixed list
            // shows its engine list as \"-\".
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
            // A character position in the token. In \"SPRINGFIELD IL 62701\" position 14 is the
            // blank after IL (11 letters, a blank, 2 letters), so the split gives \"SPRINGFIELD
            // IL\" and \"62701\".
            split.dwPosition = e.value;
            split.dwKind = KT_TOK_KIND_ENGINE;
            KTTOKAccess(&split.tHeader);
            EXPECT_EQ(split.tHeader.iStatus, KT_OK);
            // Checked beside the status because a split that was not done would leave the
            // following edits pointing at the wrong tokens.
            EXPECT_EQ(split.dwDone, 1u);
            break;
        }
        // Written through the pointer that Arrays returns, so the mark lands on the instance's own
        // token.
        case PrepEdit::kConsume: Arrays(handle).ptTokens[e.index].iConsumed = 1; break;
        case PrepEdit::kPostcode: {
            // What postcode splitting leaves: the postcode token and whether
            // its text was reformatted.
            TokenisedAddress &a = static_cast<TokeniserInstance *>(handle)->tAddress;
            // The postcode fields are set by hand, which lets a case choose the reformatted flag
            // freely without a postcode format that would lead to it. Compare kSplitPostcode,
            // where code 13 sets the state itself.
            a.dwPostcodeToken = e.index;
            a.dwPostcodeReformatted = e.value;
            break;
        }
        case PrepEdit::kSplitPostcode: {
            char postcode[KT_TOK_TEXT_SIZE] = {};
            uint32_t count = 0;
            // Only the effect on the instance matters here; the postcode text and the count are
            // not compared.
            EXPECT_EQ(kt::test::TokCallSplitPostcode(handle, postcode, sizeof postcode, &count), KT_OK);
            break;
        }
        }
    }

    // Tokenises, edits, runs the code; the rows after it.
    std::vector<TokRow> RunPrep(void *handle, uint32_t code, const PrepCase &c, StatusCode *status = nullptr) {
        // Tokenising comes first because the edits name tokens by number. It also starts the
        // address afresh, which lets one instance run several cases in turn.
        EXPECT_EQ(Tokenise(handle, c.address), KT_OK);
        for (const PrepEdit &e : c.edits) Edit(handle, e);
        TokGbrPreProcessRequest request{};  // code 32's block; the others read the header alone
        request.tHeader.dwFunction = code;
        request.tHeader.pvInstance = handle;
        // The cast only drops const for the request's untyped pointer. Outside GBR the argument is
        // null in the tables.
        request.pvArgument = const_cast<char *>(c.argument);
        KTTOKAccess(&request.tHeader);
        // Handed out rather than checked, so that a test can expect a failure. The rows are read
        // whatever the status is, which is how the failing USA cases show that the tokens did not
        // change.
        if (status != nullptr) *status = static_cast<StatusCode>(request.tHeader.iStatus);
        const TokTokenArraysRequest arrays = Arrays(handle);
        return TokRowsOf(arrays.ptTokens, arrays.dwTokenCount);
    }

    std::unique_ptr<IniText> prepCountry_;
};

// ---- GBR -------------------------------------------------------------------

std::vector<PrepCase> GbrCases() {
    // Leaves the token with a street element and no premise. The routine then passes it over
    // completely: even the double blanks in \"12  -  14\" stay.
    const PrepEdit street{PrepEdit::kSetEngine, 0, {{KT_OBJ_STREET, 0, 0}}};
    // The argument lists the separator characters. Blanks are collapsed first, in both texts;
    // then, in the normalised text alone, the blank before a separator goes when a number such as
    // 12 or 12A precedes it, and the blank after it goes when a digit follows. So \"12 - 14\"
    // gives \"12-14\", \"A - 12\" gives \"A -12\" and \"12 - A\" gives \"12- A\". The characters
    // may come in either order: \"/-\" handles \"1 - 2 / 3\".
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

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one the fixture already has.
class TokPrepGbr : public TokPrepCountries, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(TokPrepGbr, JoinsAroundSeparators) {
    void *handle = OpenPrep(TokPrepGbrCountryText(), "GBR", KT_ENGINE_COUNTRY_GBR);
    ASSERT_NE(handle, nullptr);
    StatusCode status = -1;
    const std::vector<TokRow> rows = RunPrep(handle, KT_TOK_GBR_PREPROCESS, GetParam(), &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_TRUE(TokRowsMatch(rows, GetParam().rows));
}

// The case name becomes part of the test name, so it must be unique in its table and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cases, TokPrepGbr, ::testing::ValuesIn(GbrCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- DNK -------------------------------------------------------------------

// Premise, street and PO box of the DNK text; less the premise level 1 or 2.
constexpr const char kDnkAll[] = "E:0.0.0 0.1.0 0.2.0 3.0.0 5.0.0";
constexpr const char kDnkLess1[] = "E:0.0.0 0.2.0 3.0.0 5.0.0";
constexpr const char kDnkLess2[] = "E:0.0.0 0.1.0 3.0.0 5.0.0";

std::vector<PrepCase> DnkCases() {
    // An explicit list in place of \"any\", used where no split takes place, so that the loss of
    // 0.1.0 from the first token ending in a number can be seen alone.
    const std::vector<OLT> premise{{0, 0, 0}, {0, 1, 0}, {3, 0, 0}};
    // A split takes a level from the piece in front. \"VESTERGADE 12 2 3\" becomes three tokens:
    // the first loses 0.1.0, the second loses 0.2.0 and the last keeps all. A number that opens
    // the token needs two more after it: \"12 2\" stays whole while \"12 2 3\" is cut twice. With
    // a fixed list the element is taken out only if another remains, so a list of just 0.1.0
    // survives. The last token is never examined, which is why the other cases end with a place
    // token.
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

// Each case gets a fresh instance, so no postcode or consumed state carries over from another
// case.
TEST_P(TokPrepDnk, SeparatesPremiseNumbers) {
    void *handle = OpenPrep(TokPrepDnkCountryText(), "DNK", KT_ENGINE_COUNTRY_DNK);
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
    // The search runs from the last token backwards and passes over consumed tokens, the
    // reformatted postcode and tokens that can only be a postcode. The first token left is the
    // only one considered: if it may be anything it gets the wide list, unless it is SINGAPORE. A
    // token already fixed on 6.0.0 ends the search, and the token before it is not tried instead.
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
        // Code 13 locates and rewrites the postcode; its token (postcode and
        // place, so not a postcode-only token) is passed over.
        {"PostcodeSplitByCode13PassedOver", "1 MAIN ROAD,123456", {{PrepEdit::kSplitPostcode}}, nullptr,
         {{"1 MAIN ROAD", "1 MAIN ROAD", kSgpWide}, {"123456", "123456", "E:4.0.0 6.0.0"}}},
    };
}

class TokPrepSgp : public TokPrepCountries, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(TokPrepSgp, WidensTheLastToken) {
    // A whole six-digit postcode with an output template, for code 13.
    settings_ = std::make_unique<IniText>(
        "[Settings]\nSGPPostcodeFormats=1\nSGPPostcodeFormat1=PAT:nnnnnn\n+OLT:C11 L11\n+OUT:NNNNNN\n");
    // The settings must be ready before OpenPrep, since the instance is opened there. Every case
    // runs with them, but only the kSplitPostcode case calls code 13 and depends on the format.
    ASSERT_TRUE(settings_->ok());
    void *handle = OpenPrep(TokPrepSgpCountryText(), "SGP", KT_ENGINE_COUNTRY_SGP);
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
// The complement of kUsaPlace: after a split only the state piece may be 6.0.0, and the pieces
// around it may be any place element but that one.
constexpr const char kUsaState[] = "E:6.0.0";

std::vector<PrepCase> UsaCases() {
    // The state is looked for as a whole word in the last usable token. \"SPRINGFIELD IL 62701\"
    // is cut into three, IL taking the state list and both neighbours the place list. Once a
    // postcode token is named, digits in the last token stop this: with token 0 named the same
    // text stays whole. A reformatted postcode at the end is passed over and the token before it
    // is tested. A token that is just \"IL\" is narrowed without a split, and an address of one
    // token is not tested at all. Fixed lists are divided the same way: 6.0.0 for the state, the
    // rest for the place.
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
        // Restricted input lines: the tokens of a city line are tested
        // first, digits not allowed, and a state found there ends the search.
        {"RestrictedCityLineFirst", "1 MAIN ST,SPRINGFIELD IL,ALBANY NY", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD", "SPRINGFIELD", "E:- F:6.0.1"},
          {"IL", "IL", "E:- F:6.0.0"},
          {"ALBANY NY", "ALBANY NY", "E:any"}},
         {"", "L11,L12"}},
        {"RestrictedFirstStateEnds", "1 MAIN ST,SPRINGFIELD IL,ALBANY NY", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD", "SPRINGFIELD", "E:- F:6.0.1"},
          {"IL", "IL", "E:- F:6.0.0"},
          {"ALBANY NY", "ALBANY NY", "E:- F:6.0.0 6.0.1"}},
         {"", "L11,L12", "L11,L12"}},
        {"RestrictedAliasTested", "1 MAIN ST,SPRINGFIELD IL,ALBANY NY", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD", "SPRINGFIELD", "E:- F:6.0.1"},
          {"IL", "IL", "E:- F:6.0.0"},
          {"ALBANY NY", "ALBANY NY", "E:any"}},
         {"", "L12"}},
        {"RestrictedDigitsLeftAlone", "1 MAIN ST,SPRINGFIELD IL 62701,CHICAGO", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD IL 62701", "SPRINGFIELD IL 62701", "E:- F:6.0.0 6.0.1"},
          {"CHICAGO", "CHICAGO", "E:any"}},
         {"", "L11,L12"}},
        {"RestrictedCountyNotTested", "1 MAIN ST,COOK IL,CHICAGO", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"COOK IL", "COOK IL", "E:- F:6.1.0"}, {"CHICAGO", "CHICAGO", "E:any"}},
         {"", "L21"}},
        {"RestrictedConsumedPassedOver", "1 MAIN ST,SPRINGFIELD IL,CHICAGO", {{PrepEdit::kConsume, 1}}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD IL", "SPRINGFIELD IL", "E:- F:6.0.0 6.0.1", 0, 1},
          {"CHICAGO", "CHICAGO", "E:any"}},
         {"", "L11,L12"}},
        {"RestrictedWithoutStateLastTested", "1 MAIN ST,SPRINGFIELD,CHICAGO IL", {}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD", "SPRINGFIELD", "E:- F:6.0.0 6.0.1"},
          {"CHICAGO", "CHICAGO", kUsaPlace},
          {"IL", "IL", kUsaState}},
         {"", "L11,L12"}},
        // Without restricted lines a fixed city token is not looked at first.
        {"FixedCityWithoutRestrictedLines", "1 MAIN ST,SPRINGFIELD IL,ALBANY NY",
         {{PrepEdit::kSetFixed, 1, {{6, 0, 0}, {6, 0, 1}}}}, nullptr,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"},
          {"SPRINGFIELD IL", "SPRINGFIELD IL", "E:- F:6.0.0 6.0.1"},
          {"ALBANY", "ALBANY", kUsaPlace},
          {"NY", "NY", kUsaState}}},
    };
}

class TokPrepUsa : public TokPrepCountries, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(TokPrepUsa, SplitsOffTheState) {
    // Cases without lines run with no layout of their own. Where there are lines, the layout must
    // exist before OpenPrep, because the restrictions belong to the instance opened there.
    if (!GetParam().lines.empty()) {
        layout_ = std::make_unique<IniText>(LinespecLayout(GetParam().lines));
        ASSERT_TRUE(layout_->ok());
    }
    // The verify flag makes OpenPrep load the batch specials too, and with them the US state list
    // this routine searches. The GBR, DNK and SGP suites do without it.
    void *handle = OpenPrep(TokPrepUsaCountryText(), "USA", KT_ENGINE_COUNTRY_USA, KT_CDF_CREATE_VERIFY);
    ASSERT_NE(handle, nullptr);
    StatusCode status = -1;
    const std::vector<TokRow> rows = RunPrep(handle, KT_TOK_USA_PREPROCESS, GetParam(), &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_TRUE(TokRowsMatch(rows, GetParam().rows));
}

INSTANTIATE_TEST_SUITE_P(Cases, TokPrepUsa, ::testing::ValuesIn(UsaCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A state entry that cannot be read fails the routine with -1001 and
// leaves the tokens as they were; an entry after the one that matched is
// never read.
TEST_F(TokPrepCountries, UsaUnreadableStateEntry) {
    struct UsaLockCase {
        const char *address;
        uint64_t failAt;  // the state list lock that fails, from 0
        StatusCode status;
        std::vector<TokRow> rows;
    };
    // The first lock reads the entry that matches IL and the second the one that matches NY. So a
    // fault at 0 breaks the IL address, a fault at 1 breaks the NY address, and the same fault at
    // 1 is never reached for IL, which then splits normally.
    const UsaLockCase cases[] = {
        {"1 MAIN ST,SPRINGFIELD IL", 0, KT_ERR_NO_MEMORY,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"SPRINGFIELD IL", "SPRINGFIELD IL", "E:any"}}},
        {"1 MAIN ST,NEW YORK NY", 1, KT_ERR_NO_MEMORY,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"NEW YORK NY", "NEW YORK NY", "E:any"}}},
        {"1 MAIN ST,SPRINGFIELD IL", 1, KT_OK,
         {{"1 MAIN ST", "1 MAIN ST", "E:any"}, {"SPRINGFIELD", "SPRINGFIELD", kUsaPlace}, {"IL", "IL", kUsaState}}},
    };
    void *handle = OpenPrep(TokPrepUsaCountryText(), "USA", KT_ENGINE_COUNTRY_USA, KT_CDF_CREATE_VERIFY);
    ASSERT_NE(handle, nullptr);
    // Taken from the instance, so that the fault is put on the very list the routine will lock.
    KTCDFResources *resources = static_cast<TokeniserInstance *>(handle)->ptWordResources;
    ASSERT_NE(resources, nullptr);
    for (const UsaLockCase &c : cases) {
        SCOPED_TRACE(c.address);
        StatusCode status = 1;
        std::vector<TokRow> rows;
        {
            // The fault lives only in this block and each case starts counting anew. RunPrep also
            // tokenises while it is set, so the numbers in failAt hold only as long as tokenising
            // does not lock this list.
            ListLockFault fault(resources->hUSStates, c.failAt);
            // Only the address of this temporary case is used. The expected rows are compared
            // further down, once the fault is gone.
            rows = RunPrep(handle, KT_TOK_USA_PREPROCESS, PrepCase{"", c.address, {}, nullptr, {}}, &status);
            // Shows that the fault really struck in the failing cases, and that in the last case
            // the lock was never asked for.
            EXPECT_EQ(fault.failed(), c.status != KT_OK);
        }
        EXPECT_EQ(status, c.status);
        if (c.status != KT_OK) {
            // The status alone could come from some other memory failure; the text ties it to the
            // state list.
            EXPECT_NE(NewestErrorTexts(1).find("TOK: Unable to lock US State list"), std::string::npos);
        }
        EXPECT_TRUE(TokRowsMatch(rows, c.rows));
    }
}

// A host may write a token's texts through code 8's pointers and leave
// them unterminated: every routine reads them cut at their last byte.
TEST_F(TokPrepCountries, UnterminatedHostTextsAreCut) {
    void *handle = OpenPrep(TokPrepUsaCountryText(), "USA", KT_ENGINE_COUNTRY_USA, KT_CDF_CREATE_VERIFY);
    ASSERT_NE(handle, nullptr);
    auto *instance = static_cast<TokeniserInstance *>(handle);
    // All six routines run on the one USA instance, whatever country they are meant for, since
    // only their handling of the texts is tested. No rows are compared.
    for (const uint32_t code : {KT_TOK_GBR_PREPROCESS, KT_TOK_DNK_PREPROCESS, KT_TOK_SGP_PREPROCESS,
                                KT_TOK_USA_PREPROCESS, KT_TOK_FRA_PREPROCESS, KT_TOK_FRENCH_PREMISE_SPLIT}) {
        SCOPED_TRACE(code);
        // Done again for each code, as the routine before may have split or changed the tokens.
        ASSERT_EQ(Tokenise(handle, "1 MAIN ST,SPRINGFIELD IL"), KT_OK);
        Token &token = instance->tAddress.atTokens[1];
        // Fills the arrays to their last byte, so neither text holds a terminator. A routine that
        // used a plain string function on them would read on into the fields behind.
        std::memset(token.sNormalised, 'A', sizeof token.sNormalised);
        std::memset(token.sText, 'A', sizeof token.sText);
        // One block large enough for either request: the premise split writes a token count behind
        // the header, so a bare header would be too small. The empty braces initialise the first
        // member, which leaves the argument of code 32 null.
        union {
            TokGbrPreProcessRequest gbr;  // without a text
            TokPremiseSplitRequest premises;
        } request{};
        TokRequest &header = code == KT_TOK_GBR_PREPROCESS ? request.gbr.tHeader : request.premises.tHeader;
        header.dwFunction = code;
        header.pvInstance = handle;
        KTTOKAccess(&header);
        EXPECT_EQ(header.iStatus, KT_OK);
        // The count is read after the call, so tokens the routine added are checked as well as the
        // filled one.
        for (uint32_t n = 0; n < instance->tAddress.dwTokenCount; ++n) {
            // strnlen returns the full size when it finds no terminator, so a smaller result
            // proves there is one inside the array. strlen could not be used, as it would run past
            // the end in the very case being tested.
            EXPECT_LT(strnlen(instance->tAddress.atTokens[n].sNormalised, KT_TOK_TEXT_SIZE), size_t{KT_TOK_TEXT_SIZE});
            EXPECT_LT(strnlen(instance->tAddress.atTokens[n].sText, KT_TOK_TEXT_SIZE), size_t{KT_TOK_TEXT_SIZE});
        }
    }
}

}  // namespace
}  // namespace kt::test
