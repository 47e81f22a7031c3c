// Postcode splitting as a host drives it: code 4, then code 13 (the
// postcode text and the token count), then code 10 (what the split left).
// Formats come from the tokeniser's country-prefixed keys, the partial
// search terms from the country data. Every format that stands for a
// whole postcode has an output template.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "countrydata/scoring/cdf_scoring.h"
#include "kt_engine_countries.h"
#include "kt_engine_log.h"
#include "support/list_lock_fault.h"
#include "support/log_capture.h"
#include "support/hosts/tok_code_calls.h"
#include "tests/tokeniser/tok_core_fixture.h"

namespace tok_postcode_split_test {

using kt::test::IniText;

// What codes 13 and 10 gave, and the tokens afterwards.
struct SplitOutcome {
    std::string buffer;        // code 13's postcode text
    uint32_t tokenCount = 0;   // code 13's token count
    TokParseResultsRequest results{};
    std::string before;        // splitBeforeTokens, blank-separated
    std::string after;
    // Per token: "*" when consumed, the normalised text, "(text)" when the
    // typed text differs, "@" and the engine elements or "#" and the fixed
    // elements as object.level.item joined by "+".
    std::string tokens;
};

std::string SplitElements(const OLT *list, uint32_t count) {
    std::string out;
    for (uint32_t n = 0; n < count; ++n) {
        out += (n ? "+" : "") + std::to_string(list[n].wObjectCode) + "." + std::to_string(list[n].wLevel) + "." +
               std::to_string(list[n].wTag);
    }
    return out;
}

std::string SplitIndexes(const uint32_t *list, uint32_t count) {
    std::string out;
    for (uint32_t n = 0; n < count; ++n) out += (n ? " " : "") + std::to_string(list[n]);
    return out;
}

class TokPostcodeSplit : public kt::test::TokHostTest {
protected:
    void TearDown() override {
        for (void *handle : std::vector<void *>(handles_)) Close(handle);
        splitCountry_.reset();
        TokHostTest::TearDown();
    }

    // Replaces the fixture's country data by one made from the text (its
    // data id TST), for instances opened afterwards.
    void UseCountry(const char *text) {
        splitCountry_ = std::make_unique<IniText>(text);
        ASSERT_TRUE(splitCountry_->ok());
        cd_ = CreateLoaded(*splitCountry_, "TST");
        ASSERT_NE(cd_, nullptr);
    }

    // Loads the lines into the country data's section (its partial search
    // terms), takes the settings keys and opens an instance through code 1.
    void *OpenWith(const std::string &settings, const std::string &countryLines, uint32_t engineCountry,
                   EngineLog *log = nullptr) {
        IniText recognition("[TST]\n" + countryLines);
        EXPECT_TRUE(recognition.ok());
        EXPECT_EQ(kt::cdf::LoadRecognitionSettings(cd_, recognition.get(), ""), KT_OK);
        settings_ = std::make_unique<IniText>("[Settings]\n" + settings);
        EXPECT_TRUE(settings_->ok());
        TokOpenRequest open{};
        kt::test::TokCallOpen(&open, settings_->get(), layout_->get(), cd_, engineCountry, log);
        EXPECT_EQ(open.tHeader.iStatus, KT_OK);
        if (open.tHeader.pvInstance != nullptr) handles_.push_back(open.tHeader.pvInstance);
        return open.tHeader.pvInstance;
    }

    // Code 5: every token's fixed list becomes the one element.
    void FixEveryToken(void *handle, OLT element) {
        const uint32_t count = Arrays(handle).dwTokenCount;
        for (uint32_t n = 0; n < count; ++n) {
            TokSetTokenRequest set{};
            set.tHeader.dwFunction = KT_TOK_SET_TOKEN;
            set.tHeader.pvInstance = handle;
            set.dwIndex = n;
            set.dwKind = KT_TOK_KIND_FIXED;
            set.tSet = ElementSet{1, 1, &element};
            KTTOKAccess(&set.tHeader);
            ASSERT_EQ(set.tHeader.iStatus, KT_OK);
        }
    }

    // Code 4 (with the trace switch), then code 13; the status of code 13.
    StatusCode TokeniseAndSplit(void *handle, const char *address, SplitOutcome *out, uint32_t trace = 0,
                                bool fixPostcodeOnly = false) {
        TokTokeniseRequest tokenise{};
        tokenise.tHeader.dwFunction = KT_TOK_TOKENISE;
        tokenise.tHeader.pvInstance = handle;
        tokenise.psAddress = address;
        tokenise.dwTrace = trace;
        KTTOKAccess(&tokenise.tHeader);
        EXPECT_EQ(tokenise.tHeader.iStatus, KT_OK);
        if (fixPostcodeOnly) FixEveryToken(handle, OLT{KT_OBJ_POSTCODE, 0, 0});
        return SplitOnly(handle, out);
    }

    StatusCode SplitOnly(void *handle, SplitOutcome *out) {
        char buffer[KT_TOK_TEXT_SIZE] = "unset";
        const StatusCode status = kt::test::TokCallSplitPostcode(handle, buffer, sizeof buffer, &out->tokenCount);
        out->buffer = buffer;

        TokParseResultsRequest &results = out->results;
        results = TokParseResultsRequest{};
        results.tHeader.dwFunction = KT_TOK_PARSE_RESULTS;
        results.tHeader.pvInstance = handle;
        KTTOKAccess(&results.tHeader);
        EXPECT_EQ(results.tHeader.iStatus, KT_OK);
        out->before = SplitIndexes(results.pdwSplitBeforeTokens, results.dwSplitBeforeCount);
        out->after = SplitIndexes(results.pdwSplitAfterTokens, results.dwSplitAfterCount);

        const TokTokenArraysRequest arrays = Arrays(handle);
        out->tokens.clear();
        for (uint32_t n = 0; n < arrays.dwTokenCount; ++n) {
            const Token &t = arrays.ptTokens[n];
            out->tokens += n ? "|" : "";
            out->tokens += t.iConsumed ? "*" : "";
            out->tokens += t.sNormalised;
            if (std::string(t.sText) != t.sNormalised) out->tokens += "(" + std::string(t.sText) + ")";
            if (t.dwEngineCount != 0) out->tokens += "@" + SplitElements(t.atEngineElements, t.dwEngineCount);
            if (t.dwFixedCount != 0) out->tokens += "#" + SplitElements(t.atFixedElements, t.dwFixedCount);
        }
        return status;
    }

    std::unique_ptr<IniText> splitCountry_;
};

// A full format for "SW1A 1AA", its form written through the template.
const std::string kSplitFull =
    "GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aana!naa\n+OLT:C11\n+OUT:AANA\\ NAA\n";
const std::string kSplitFullOneMistake =
    "GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aana!naa\n+MIS:1\n+OLT:C11\n+OUT:AANA\\ NAA\n";
// The full format and a partial one for the first word (one mistake allowed).
const std::string kSplitFullAndPartial =
    "GBRPostcodeFormats=2\nGBRPostcodeFormat1=PAT:aana!naa\n+OLT:C11\n+OUT:AANA\\ NAA\n"
    "GBRPostcodeFormat2=PAT:aana\n+LEN:Partial\n+MIS:1\n+OLT:C11\n";
const std::string kSplitMarker =
    "GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aana!naa\n+LOC:2\n+OLT:C11\n+OUT:AANA\\ NAA\n";
// Blanks optional, the form written without them.
const std::string kSplitShortForm =
    "GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aana?naa\n+OLT:C11\n+OUT:AANANAA\n";
const std::string kSplitFrxFormat = "FRXPostcodeFormats=1\nFRXPostcodeFormat1=PAT:nnnnn\n+OLT:C11\n+OUT:NNNNN\n";
const std::string kSplitFrxFormatTwoElements =
    "FRXPostcodeFormats=1\nFRXPostcodeFormat1=PAT:nnnnn\n+OLT:C11 L11\n+OUT:NNNNN\n";
const std::string kSplitTerms = "SearchPartialPostcodes=C11:1:4\n+L11:1:2\n";
// A country whose postcode level has a second item and whose second place
// level has seven, and a five-digit format of the given country prefix
// that hands out both of the elements a French postcode token may lose.
constexpr const char kSplitFrenchCountry[] =
    "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
    "AddressLineCount=1\nAddressLine1=S11\nStreetLevels=1,1\n+Name\n"
    "PostcodeLevels=1,2\n+Postcode,Cedex\nPlaceLevels=2,1,7\n+Town\n+A,B,C,D,E,F,Special\n";
std::string SplitFrenchFormat(const char *prefix) {
    const std::string p(prefix);
    return p + "PostcodeFormats=1\n" + p + "PostcodeFormat1=PAT:nnnnn\n+OLT:C11 C12 L27\n+OUT:NNNNN\n";
}
const std::string kSplitFrxTerms = "SearchPartialPostcodes=C11:1:2\n+L11:1:4\n";

// The issue's contract: one token, a full format for its first two words.
TEST_F(TokPostcodeSplit, ContractOneTokenPostcodeThenPlace) {
    void *handle = OpenWith(kSplitFull, "", KT_ENGINE_COUNTRY_GBR);
    SplitOutcome out;
    ASSERT_EQ(TokeniseAndSplit(handle, "SW1A 1AA LONDON", &out), KT_OK);
    EXPECT_EQ(out.results.dwPostcodeToken, 0u);
    EXPECT_EQ(out.results.dwPostcodeReformatted, 1u);
    EXPECT_EQ(out.results.dwPostcodeSplit, 1u);
    EXPECT_EQ(out.results.dwPostcodeFlags, 1u);
    EXPECT_EQ(out.results.dwPostcodePartial, 0u);
    EXPECT_EQ(out.results.dwSplitBeforeCount, 0u);
    ASSERT_EQ(out.results.dwSplitAfterCount, 1u);
    EXPECT_EQ(out.results.pdwSplitAfterTokens[0], 1u);
    EXPECT_EQ(out.buffer, "SW1A 1AA");
    EXPECT_EQ(out.tokenCount, 2u);
    EXPECT_EQ(out.tokens, "SW1A 1AA@4.0.0|LONDON");
}

// One split: the input (settings keys, the country data's partial search
// terms, the address, the engine country, the country data), then what
// codes 4 and 13 leave: the tokens as SplitOutcome writes them, the
// postcode text and the parse results. Written with designated
// initialisers, each field by name.
struct SplitCase {
    const char *name = nullptr;
    std::string settings;
    std::string countryLines;  // the country data's lines (partial search terms)
    const char *address = nullptr;
    uint32_t engineCountry = 0;
    bool fixPostcodeOnly = false;  // code 5 gives every token the fixed element C11 alone
    const char *country = nullptr;  // the country data's text; none: the fixture's
    std::string tokens;
    const char *postcodeText = nullptr;  // code 13's postcode text
    uint32_t postcodeToken = 0;
    uint32_t partial = 0;
    uint32_t reformatted = 0;
    uint32_t split = 0;
    uint32_t flags = 0;
    const char *before = nullptr;  // splitBeforeTokens, blank-separated
    const char *after = nullptr;
};

void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class TokPostcodeSplitCases : public TokPostcodeSplit, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(TokPostcodeSplitCases, TokensAndResults) {
    const SplitCase &c = GetParam();
    if (c.country != nullptr) UseCountry(c.country);
    void *handle = OpenWith(c.settings, c.countryLines, c.engineCountry);
    SplitOutcome out;
    ASSERT_EQ(TokeniseAndSplit(handle, c.address, &out, 0, c.fixPostcodeOnly), KT_OK);
    EXPECT_EQ(out.tokens, c.tokens);
    EXPECT_EQ(out.buffer, c.postcodeText);
    EXPECT_EQ(out.tokenCount, Arrays(handle).dwTokenCount);
    EXPECT_EQ(out.results.dwPostcodeToken, c.postcodeToken);
    EXPECT_EQ(out.results.dwPostcodePartial, c.partial);
    EXPECT_EQ(out.results.dwPostcodeReformatted, c.reformatted);
    EXPECT_EQ(out.results.dwPostcodeSplit, c.split);
    EXPECT_EQ(out.results.dwPostcodeFlags, c.flags);
    EXPECT_EQ(out.before, c.before);
    EXPECT_EQ(out.after, c.after);
}

constexpr uint32_t kNone = KT_TOK_NO_TOKEN;

INSTANTIATE_TEST_SUITE_P(
    Search, TokPostcodeSplitCases,
    ::testing::Values(
        // With scanning, consecutive candidates are matched together and merged into the first.
        SplitCase{.name = "ScanningJoinsTwoTokens",
                  .settings = kSplitFull + "GBRPostcodeScanning=yes\n", .countryLines = "",
                  .address = "HIGH ST,SW1A,1AA",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|SW1A 1AA(SW1A1AA)@4.0.0|*",
                  .postcodeText = "SW1A1AA", .postcodeToken = 1, .partial = 0, .reformatted = 1, .split = 0,
                  .flags = 0, .before = "", .after = ""},
        SplitCase{.name = "WithoutScanningEachTokenAlone",
                  .settings = kSplitFull, .countryLines = "",
                  .address = "HIGH ST,SW1A,1AA", .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|SW1A|1AA",
                  .postcodeText = "", .postcodeToken = kNone, .partial = 0, .reformatted = 0, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        // Two tokens: a match in the first token must be whole.
        SplitCase{.name = "TwoTokensMistakeInFirstRejected",
                  .settings = kSplitFullOneMistake, .countryLines = "", .address = "SW1A 1AAX,LONDON",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "SW1A 1AAX|LONDON",
                  .postcodeText = "", .postcodeToken = kNone, .partial = 0, .reformatted = 0, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "TwoTokensWholeMatchInFirstAccepted",
                  .settings = kSplitFullOneMistake, .countryLines = "", .address = "SW1A 1AA,LONDON",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "SW1A 1AA@4.0.0|LONDON",
                  .postcodeText = "SW1A 1AA", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0,
                  .flags = 0, .before = "", .after = ""},
        // A partial best stays while the search goes on; a whole match replaces it.
        SplitCase{.name = "PartialThenWholeReplaces",
                  .settings = kSplitFullAndPartial + "GBRPostcodeScanAllTokensExact=yes\n", .countryLines = "",
                  .address = "SW1A 1AA,SW1A", .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "SW1A 1AA@4.0.0|SW1A",
                  .postcodeText = "SW1A 1AA", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0,
                  .flags = 0, .before = "", .after = ""},
        SplitCase{.name = "PartialAloneIsLocated",
                  .settings = kSplitFullAndPartial, .countryLines = "", .address = "HIGH ST,X1,SW1A",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|X1|SW1A@4.0.0",
                  .postcodeText = "SW1A", .postcodeToken = 2, .partial = 1, .reformatted = 0, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "SecondPartialWithFewerMistakesReplaces",
                  .settings = kSplitFullAndPartial, .countryLines = "", .address = "HIGH ST,SW1A,SW1AX",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|SW1A@4.0.0|SW1AX",
                  .postcodeText = "SW1A", .postcodeToken = 1, .partial = 1, .reformatted = 0, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "SecondPartialWithEqualMistakesKept",
                  .settings = kSplitFullAndPartial, .countryLines = "", .address = "HIGH ST,SW1B,SW1A",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|SW1B|SW1A@4.0.0",
                  .postcodeText = "SW1A", .postcodeToken = 2, .partial = 1, .reformatted = 0, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        // Three tokens, none with a street, a PO box or letters without fixed elements: no search.
        SplitCase{.name = "NoQualifyingTokenNoSearch",
                  .settings = kSplitFull, .countryLines = "",
                  .address = "SW1A 1AA,X1,SW1A 1AA", .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .fixPostcodeOnly = true,
                  .tokens = "SW1A 1AA#4.0.0|X1#4.0.0|SW1A 1AA#4.0.0",
                  .postcodeText = "", .postcodeToken = kNone, .partial = 0, .reformatted = 0, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "ScanAllTokensSearchesThemAll",
                  .settings = kSplitFull + "GBRPostcodeScanAllTokensExact=yes\n", .countryLines = "",
                  .address = "SW1A 1AA,X1,SW1A 1AA",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR, .fixPostcodeOnly = true,
                  .tokens = "SW1A 1AA#4.0.0|X1#4.0.0|SW1A 1AA#4.0.0",
                  .postcodeText = "SW1A 1AA", .postcodeToken = 2, .partial = 0, .reformatted = 1, .split = 0,
                  .flags = 0, .before = "", .after = ""},
        // Text before and after the postcode inside one token is split off.
        SplitCase{.name = "TextBeforeAndAfterSplitOff",
                  .settings = kSplitFull, .countryLines = "", .address = "HIGH ST,NEAR SW1A 1AA LONDON,UK",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|NEAR|SW1A 1AA@4.0.0|LONDON|UK",
                  .postcodeText = "SW1A 1AA", .postcodeToken = 2, .partial = 0, .reformatted = 1, .split = 1,
                  .flags = 1, .before = "1", .after = "3"},
        // A marker match is partial, keeps its elements and is not rewritten.
        SplitCase{.name = "MarkerNotRewritten",
                  .settings = kSplitMarker, .countryLines = "",
                  .address = "HIGH ST,SWX,12", .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|SW|X|12",
                  .postcodeText = "SW", .postcodeToken = 1, .partial = 1, .reformatted = 0, .split = 1, .flags = 3,
                  .before = "", .after = "2"}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// The French countries' postcode token loses one engine element when the
// text before the postcode was split off: postcode item 1 for FRA and FRP,
// place level 2 item 7 for FRX; other countries and an unsplit token keep
// the format's elements.
INSTANTIATE_TEST_SUITE_P(
    FrenchSplitBefore, TokPostcodeSplitCases,
    ::testing::Values(
        SplitCase{.name = "FraLosesPostcodeItem1",
                  .settings = SplitFrenchFormat("FRA"), .countryLines = "", .address = "1 RUE X,PARIS 75001",
                  .engineCountry = 6, .country = kSplitFrenchCountry,
                  .tokens = "1 RUE X|PARIS|75001@4.0.0+6.1.6",
                  .postcodeText = "75001", .postcodeToken = 2, .partial = 0, .reformatted = 1, .split = 1, .flags = 0,
                  .before = "1", .after = ""},
        SplitCase{.name = "FrpLosesPostcodeItem1",
                  .settings = SplitFrenchFormat("FRP"), .countryLines = "", .address = "1 RUE X,PARIS 75001",
                  .engineCountry = 7, .country = kSplitFrenchCountry,
                  .tokens = "1 RUE X|PARIS|75001@4.0.0+6.1.6",
                  .postcodeText = "75001", .postcodeToken = 2, .partial = 0, .reformatted = 1, .split = 1, .flags = 0,
                  .before = "1", .after = ""},
        SplitCase{.name = "FrxLosesPlaceItem",
                  .settings = SplitFrenchFormat("FRX"), .countryLines = "", .address = "1 RUE X,PARIS 75001",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX, .country = kSplitFrenchCountry,
                  .tokens = "1 RUE X|PARIS|75001@4.0.0+4.0.1",
                  .postcodeText = "75001", .postcodeToken = 2, .partial = 0, .reformatted = 1, .split = 1, .flags = 0,
                  .before = "1", .after = ""},
        SplitCase{.name = "OtherCountryKeepsAll",
                  .settings = SplitFrenchFormat("GBR"), .countryLines = "", .address = "1 RUE X,PARIS 75001",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR, .country = kSplitFrenchCountry,
                  .tokens = "1 RUE X|PARIS|75001@4.0.0+4.0.1+6.1.6",
                  .postcodeText = "75001", .postcodeToken = 2, .partial = 0, .reformatted = 1, .split = 1, .flags = 0,
                  .before = "1", .after = ""},
        SplitCase{.name = "FraNoSplitBeforeKeepsAll",
                  .settings = SplitFrenchFormat("FRA"), .countryLines = "", .address = "1 RUE X,75001",
                  .engineCountry = 6, .country = kSplitFrenchCountry,
                  .tokens = "1 RUE X|75001@4.0.0+4.0.1+6.1.6",
                  .postcodeText = "75001", .postcodeToken = 1, .partial = 0, .reformatted = 1, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "FrxNoSplitBeforeKeepsAll",
                  .settings = SplitFrenchFormat("FRX"), .countryLines = "", .address = "1 RUE X,75001",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX, .country = kSplitFrenchCountry,
                  .tokens = "1 RUE X|75001@4.0.0+4.0.1+6.1.6",
                  .postcodeText = "75001", .postcodeToken = 1, .partial = 0, .reformatted = 1, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        // Only the text after the postcode split off: no element lost.
        SplitCase{.name = "FraSplitAfterOnlyKeepsAll",
                  .settings = SplitFrenchFormat("FRA"), .countryLines = "", .address = "1 RUE X,75001 PARIS",
                  .engineCountry = 6, .country = kSplitFrenchCountry,
                  .tokens = "1 RUE X|75001@4.0.0+4.0.1+6.1.6|PARIS",
                  .postcodeText = "75001", .postcodeToken = 1, .partial = 0, .reformatted = 1, .split = 1, .flags = 1,
                  .before = "", .after = "2"}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Multiples, TokPostcodeSplitCases,
    ::testing::Values(
        // A further postcode that fills its token is split off at offset 0
        // too: the first half stays behind empty.
        SplitCase{.name = "EqualTextKeptDespiteMistakes",
                  .settings = kSplitFullOneMistake + "GBRPostcodeFindMultiples=yes\n", .countryLines = "",
                  .address = "HIGH ST,SW1A 1AAX,X1,sw1a 1aax", .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST||SW1A 1AAX@4.0.0|X1|sw1a 1aax@4.0.0",
                  .postcodeText = "sw1a 1aax", .postcodeToken = 4, .partial = 0, .reformatted = 0, .split = 0,
                  .flags = 0, .before = "", .after = ""},
        SplitCase{.name = "OtherTextWithMistakesLeft",
                  .settings = kSplitFullOneMistake + "GBRPostcodeFindMultiples=yes\n", .countryLines = "",
                  .address = "HIGH ST,SW1A 1AAY,X1,SW1A 1AAX", .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|SW1A 1AAY|X1|SW1A 1AAX@4.0.0",
                  .postcodeText = "SW1A 1AAX", .postcodeToken = 3, .partial = 0, .reformatted = 0, .split = 0,
                  .flags = 0, .before = "", .after = ""},
        SplitCase{.name = "CleanPostcodeSplitOutOfItsToken",
                  .settings = kSplitFull + "GBRPostcodeFindMultiples=yes\n", .countryLines = "",
                  .address = "HIGH ST,AT SW2A 2AA NOW,X1,SW1A 1AA", .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|AT|SW2A 2AA@4.0.0|NOW|X1|SW1A 1AA@4.0.0",
                  .postcodeText = "SW1A 1AA", .postcodeToken = 5, .partial = 0, .reformatted = 1, .split = 0,
                  .flags = 0, .before = "", .after = ""},
        SplitCase{.name = "SwitchOffLeavesThem",
                  .settings = kSplitFull, .countryLines = "", .address = "HIGH ST,AT SW2A 2AA NOW,X1,SW1A 1AA",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "HIGH ST|AT SW2A 2AA NOW|X1|SW1A 1AA@4.0.0",
                  .postcodeText = "SW1A 1AA", .postcodeToken = 3, .partial = 0, .reformatted = 1, .split = 0,
                  .flags = 0, .before = "", .after = ""}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Terms, TokPostcodeSplitCases,
    ::testing::Values(
        // The last entry's term comes first after the postcode; terms have no typed text.
        // The postcode token keeps its whole typed text though its rewritten form is shorter.
        SplitCase{.name = "TermsFollowThePostcode",
                  .settings = kSplitShortForm, .countryLines = kSplitTerms, .address = "sw1a 1aa LONDON",
                  .engineCountry = KT_ENGINE_COUNTRY_GBR,
                  .tokens = "sw1a1aa(sw1a 1aa)@4.0.0|sw()@6.0.0|sw1a()@4.0.0|LONDON",
                  .postcodeText = "sw1a 1aa", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 1,
                  .flags = 1, .before = "", .after = "3"},
        SplitCase{.name = "FrxParis",
                  .settings = kSplitFrxFormat, .countryLines = kSplitFrxTerms, .address = "75001",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX,
                  .tokens = "75001@4.0.0|7500()@6.0.0|75()@4.0.0",
                  .postcodeText = "75001", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "Frx97EndsAtThree",
                  .settings = kSplitFrxFormat, .countryLines = kSplitFrxTerms, .address = "97110",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX,
                  .tokens = "97110@4.0.0|971()@6.0.0|971()@4.0.0",
                  .postcodeText = "97110", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "Frx98Then0KeepsPositions",
                  .settings = kSplitFrxFormat, .countryLines = kSplitFrxTerms, .address = "98000",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX,
                  .tokens = "98000@4.0.0|9800()@6.0.0|98()@4.0.0",
                  .postcodeText = "98000", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "Frx98ThenOtherEndsAtThree",
                  .settings = kSplitFrxFormat, .countryLines = kSplitFrxTerms, .address = "98100",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX,
                  .tokens = "98100@4.0.0|981()@6.0.0|981()@4.0.0",
                  .postcodeText = "98100", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "Frx00GivesNone",
                  .settings = kSplitFrxFormat, .countryLines = kSplitFrxTerms, .address = "00100",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX,
                  .tokens = "00100@4.0.0",
                  .postcodeText = "00100", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "Frx99GivesNone",
                  .settings = kSplitFrxFormat, .countryLines = kSplitFrxTerms, .address = "99100",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX,
                  .tokens = "99100@4.0.0",
                  .postcodeText = "99100", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0, .flags = 0,
                  .before = "", .after = ""},
        SplitCase{.name = "FrxMaskBeyondPostcodeSetsBit4",
                  .settings = kSplitFrxFormatTwoElements, .countryLines = kSplitFrxTerms, .address = "75001",
                  .engineCountry = KT_ENGINE_COUNTRY_FRX,
                  .tokens = "75001@4.0.0+6.0.0|7500()@6.0.0|75()@4.0.0",
                  .postcodeText = "75001", .postcodeToken = 0, .partial = 0, .reformatted = 1, .split = 0, .flags = 4,
                  .before = "", .after = ""}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// The trace lines of a located postcode, rewritten or not.
TEST_F(TokPostcodeSplit, TraceLinesExact) {
    struct TraceCase {
        const char *address;
        const char *trace;
    };
    const TraceCase cases[] = {
        {"HIGH ST,sw1a1aa LONDON,UK",
         "Matched full postcode 'sw1a1aa' [Mistakes: 1, Can reformat: No]\n"
         "\nPostcode located: sw1a1aa\n\n"},
        {"sw1a 1aa LONDON",
         "Matched full postcode 'sw1a 1aa' [Mistakes: 0, Can reformat: Yes]\n"
         "\nPostcode located: sw1a 1aa\n"
         "\nPostcode reformatted: sw1a 1aa\n\n"},
    };
    for (const TraceCase &c : cases) {
        EngineLog log{};
        log.hFile = -1;
        void *handle = OpenWith(kSplitFullOneMistake, "", KT_ENGINE_COUNTRY_GBR, &log);
        TokTokeniseRequest tokenise{};
        tokenise.tHeader.dwFunction = KT_TOK_TOKENISE;
        tokenise.tHeader.pvInstance = handle;
        tokenise.psAddress = c.address;
        tokenise.dwTrace = 1;
        KTTOKAccess(&tokenise.tHeader);
        ASSERT_EQ(tokenise.tHeader.iStatus, KT_OK);
        kt::test::LogCapture capture;
        SplitOutcome out;
        ASSERT_EQ(SplitOnly(handle, &out), KT_OK);
        EXPECT_EQ(capture.Joined(), c.trace) << c.address;
        Close(handle);
    }
}

// A bad template character fails code 13 with -12007; the tokens keep
// what was done and no postcode token is recorded.
TEST_F(TokPostcodeSplit, BadTemplateFailsTheSplit) {
    void *handle = OpenWith("GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aana!naa\n+OLT:C11\n+OUT:AANA?NAA\n", "",
                            KT_ENGINE_COUNTRY_GBR);
    SplitOutcome out;
    EXPECT_EQ(TokeniseAndSplit(handle, "SW1A 1AA LONDON", &out), KT_ERR_TOK_POSTCODE);
    EXPECT_EQ(out.results.dwPostcodeToken, KT_TOK_NO_TOKEN);
    EXPECT_EQ(out.tokens, "SW1A1AA(SW1A 1AA)@4.0.0|LONDON");
    // The caller sees the tokens as the failure left them.
    EXPECT_EQ(out.tokenCount, 2u);
    EXPECT_EQ(out.buffer, "SW1A 1AA");
}

// A format without a pattern matches no characters anywhere: it locates
// nothing and does not stop the later formats from being tried.
TEST_F(TokPostcodeSplit, FormatWithoutPatternLocatesNothing) {
    void *handle = OpenWith("GBRPostcodeFormats=2\nGBRPostcodeFormat1=LEN:Full\n+OLT:C11\n+OUT:N\n"
                            "GBRPostcodeFormat2=PAT:aana!naa\n+OLT:C11\n+OUT:AANA\\ NAA\n",
                            "", KT_ENGINE_COUNTRY_GBR);
    SplitOutcome out;
    ASSERT_EQ(TokeniseAndSplit(handle, "HIGH ST,(SW1A 1AA,XY", &out), KT_OK);
    EXPECT_EQ(out.results.dwPostcodeToken, 2u);  // after the "(" split off before it
    EXPECT_EQ(out.buffer, "SW1A 1AA");
}

// Fixed lists: a postcode spread over two tokens keeps the format's share
// of the first token's fixed elements and gains those of the merged one.
TEST_F(TokPostcodeSplit, MergedTokensGiveTheirFixedElements) {
    void *handle = OpenWith(kSplitFull + "GBRPostcodeScanning=yes\n", "", KT_ENGINE_COUNTRY_GBR);
    TokTokeniseRequest tokenise{};
    tokenise.tHeader.dwFunction = KT_TOK_TOKENISE;
    tokenise.tHeader.pvInstance = handle;
    tokenise.psAddress = "HIGH ST,SW1A,1AA";
    KTTOKAccess(&tokenise.tHeader);
    ASSERT_EQ(tokenise.tHeader.iStatus, KT_OK);
    OLT street[] = {{KT_OBJ_STREET, 0, 0}};
    OLT first[] = {{KT_OBJ_POSTCODE, 0, 0}, {KT_OBJ_PLACE, 0, 0}};
    OLT second[] = {{KT_OBJ_POSTCODE, 0, 0}, {KT_OBJ_STREET, 1, 0}};
    const ElementSet sets[] = {{1, 1, street}, {1, 2, first}, {1, 2, second}};
    for (uint32_t n = 0; n < 3; ++n) {
        TokSetTokenRequest set{};
        set.tHeader.dwFunction = KT_TOK_SET_TOKEN;
        set.tHeader.pvInstance = handle;
        set.dwIndex = n;
        set.dwKind = KT_TOK_KIND_FIXED;
        set.tSet = sets[n];
        KTTOKAccess(&set.tHeader);
        ASSERT_EQ(set.tHeader.iStatus, KT_OK);
    }
    SplitOutcome out;
    ASSERT_EQ(SplitOnly(handle, &out), KT_OK);
    EXPECT_EQ(out.results.dwPostcodeToken, 1u);
    EXPECT_EQ(out.tokens, "HIGH ST#3.0.0|SW1A 1AA(SW1A1AA)#3.1.0+4.0.0|*#3.1.0+4.0.0");
}

// A token with fixed elements is split on its fixed list: the postcode half
// keeps every element the format shares with it, French or not.
TEST_F(TokPostcodeSplit, FrenchFixedListLosesNothing) {
    UseCountry(kSplitFrenchCountry);
    struct FixedCase {
        const char *prefix;
        uint32_t engineCountry;
    };
    const FixedCase cases[] = {{"FRA", 6}, {"FRX", KT_ENGINE_COUNTRY_FRX}};
    for (const FixedCase &c : cases) {
        SCOPED_TRACE(c.prefix);
        void *handle = OpenWith(SplitFrenchFormat(c.prefix), "", c.engineCountry);
        ASSERT_EQ(Tokenise(handle, "1 RUE X,PARIS 75001"), KT_OK);
        OLT fixed[] = {{KT_OBJ_POSTCODE, 0, 0}, {KT_OBJ_POSTCODE, 0, 1}, {KT_OBJ_PLACE, 1, 6}};
        TokSetTokenRequest set{};
        set.tHeader.dwFunction = KT_TOK_SET_TOKEN;
        set.tHeader.pvInstance = handle;
        set.dwIndex = 1;
        set.dwKind = KT_TOK_KIND_FIXED;
        set.tSet = ElementSet{1, 3, fixed};
        KTTOKAccess(&set.tHeader);
        ASSERT_EQ(set.tHeader.iStatus, KT_OK);
        SplitOutcome out;
        ASSERT_EQ(SplitOnly(handle, &out), KT_OK);
        EXPECT_EQ(out.results.dwPostcodeToken, 2u);
        EXPECT_EQ(out.before, "1");
        EXPECT_EQ(out.tokens, "1 RUE X|PARIS#4.0.0+4.0.1+6.1.6|75001#4.0.0+4.0.1+6.1.6");
        Close(handle);
    }
}

// The postcode formats read in place fail at each read in turn: code 13
// answers -1001 with its text wherever the read is. A failure in the search
// locates nothing; one at the located postcode's format leaves the located
// text but no split and no postcode token; one in the search for further
// postcodes comes after the postcode was recorded.
TEST_F(TokPostcodeSplit, UnreadableFormatFailsWhereItHappens) {
    struct FormatLockCase {
        const char *name;
        std::string settings;
        const char *address;
        const char *unsplit;        // the tokens as tokenised
        uint32_t furtherToken;      // the postcode token when further postcodes are looked for
    };
    const FormatLockCase cases[] = {
        {"OneToken", kSplitFull, "SW1A 1AA LONDON", "SW1A 1AA LONDON", kNone},
        {"FurtherPostcodes", kSplitFull + "GBRPostcodeFindMultiples=yes\n", "HIGH ST,AT SW2A 2AA NOW,X1,SW1A 1AA",
         "HIGH ST|AT SW2A 2AA NOW|X1|SW1A 1AA", 3},
    };
    for (const FormatLockCase &c : cases) {
        SCOPED_TRACE(c.name);
        void *handle = OpenWith(c.settings, "", KT_ENGINE_COUNTRY_GBR);
        auto *instance = static_cast<TokeniserInstance *>(handle);
        PostcodeSetting &setting = instance->atSettings[KT_ENGINE_COUNTRY_GBR];
        int inSearch = 0, atLocated = 0, inFurther = 0;
        for (uint64_t failAt = 0;; ++failAt) {
            ASSERT_LT(failAt, 64u) << "code 13 never succeeded";
            ASSERT_EQ(Tokenise(handle, c.address), KT_OK);
            ASSERT_EQ(setting.dwMade, 1u);
            SplitOutcome out;
            StatusCode status = KT_OK;
            bool failed = false;
            {
                kt::test::ListLockFault fault(setting.hFormats, failAt);
                status = SplitOnly(handle, &out);
                failed = fault.failed();
            }
            if (!failed) {
                EXPECT_EQ(status, KT_OK);
                break;
            }
            EXPECT_EQ(status, KT_ERR_NO_MEMORY) << failAt;
            EXPECT_NE(kt::test::NewestErrorTexts(1).find("TOK: Unable to lock postcode format list"),
                      std::string::npos)
                << failAt;
            const TokenisedAddress &a = instance->tAddress;
            if (a.sPostcodeText[0] == '\0') {
                ++inSearch;
                EXPECT_EQ(out.results.dwPostcodeToken, kNone) << failAt;
                EXPECT_EQ(out.tokens, c.unsplit) << failAt;
            } else if (a.dwPostcodeToken == kNone) {
                ++atLocated;
                EXPECT_EQ(out.tokens, c.unsplit) << failAt;
                EXPECT_EQ(out.results.dwPostcodeSplit, 0u) << failAt;
            } else {
                ++inFurther;
                EXPECT_EQ(a.dwPostcodeToken, c.furtherToken) << failAt;
            }
        }
        EXPECT_GT(inSearch, 0);
        EXPECT_EQ(atLocated, 1);
        EXPECT_EQ(inFurther > 0, c.furtherToken != kNone);
        Close(handle);
    }
}

// A substitute in the postcode (I for 1) is replaced through the
// substitution list when the template is written; when that list cannot
// be read, code 13 answers -1001 with its text and records no postcode.
TEST_F(TokPostcodeSplit, UnreadableSubstitutionFailsTheRewrite) {
    const std::string settings =
        "GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aaNa!naa\n+SUB:1\n+MIS:1\n+OLT:C11\n+OUT:AANA\\ NAA\n"
        "GBRPostcodeNumericSubs=I,1\n";
    struct SubsLockCase {
        uint64_t failAt;
        StatusCode status;
        uint32_t postcodeToken;
    };
    const SubsLockCase cases[] = {
        {kt::test::ListLockFault::kNever, KT_OK, 1},
        {0, KT_ERR_NO_MEMORY, kNone},
    };
    void *handle = OpenWith(settings, "", KT_ENGINE_COUNTRY_GBR);
    auto *instance = static_cast<TokeniserInstance *>(handle);
    for (const SubsLockCase &c : cases) {
        SCOPED_TRACE(c.failAt);
        ASSERT_EQ(Tokenise(handle, "HIGH ST,SWIA 1AA"), KT_OK);
        SplitOutcome out;
        StatusCode status = KT_OK;
        {
            kt::test::ListLockFault fault(instance->atSettings[KT_ENGINE_COUNTRY_GBR].hSubstitutions, c.failAt);
            status = SplitOnly(handle, &out);
            EXPECT_EQ(fault.failed(), c.status != KT_OK);
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.results.dwPostcodeToken, c.postcodeToken);
        if (c.status == KT_OK) {
            EXPECT_EQ(out.tokens, "HIGH ST|SW1A 1AA(SWIA 1AA)@4.0.0");
        } else {
            EXPECT_NE(kt::test::NewestErrorTexts(1).find("TOK: Unable to lock substitution list"), std::string::npos);
            // The elements given before the rewrite stay.
            const Token &postcode = instance->tAddress.atTokens[1];
            EXPECT_STREQ(postcode.sText, "SWIA 1AA");
            // The unfinished rewrite leaves the postcode's text whole.
            EXPECT_STREQ(postcode.sNormalised, "SWIA 1AA");
            EXPECT_EQ(out.results.dwPostcodeReformatted, 0u);
            EXPECT_EQ(SplitElements(postcode.atEngineElements, postcode.dwEngineCount), "4.0.0");
        }
    }
}

// ---- The limits -----------------------------------------------------------

std::string SplitThirtyOneWords() {
    std::string address;
    for (int n = 1; n <= 31; ++n) address += "X" + std::to_string(n) + ",";
    return address;
}

struct SplitLimitCase {
    const char *name;
    const char *last;          // the 32nd token
    const char *lastTokens;    // what the last tokens become
    uint32_t reformatted;
};

// With 32 tokens no split can be made: a partial term is skipped and the
// postcode keeps its text; a postcode that shares its token with other
// words is not rewritten, so no word is lost.
TEST_F(TokPostcodeSplit, FullTokenTableLosesNoText) {
    const SplitLimitCase cases[] = {
        {"TermsSkipped", "sw1a 1aa", "sw1a 1aa@4.0.0", 1},
        {"WordsAfterKept", "SW1A 1AA LONDON", "SW1A 1AA LONDON@4.0.0", 0},
        {"WordsBeforeKept", "NEAR SW1A 1AA", "NEAR SW1A 1AA@4.0.0", 0},
    };
    for (const SplitLimitCase &c : cases) {
        void *handle = OpenWith(kSplitFull, kSplitTerms, KT_ENGINE_COUNTRY_GBR);
        const std::string address = SplitThirtyOneWords() + c.last;
        SplitOutcome out;
        ASSERT_EQ(TokeniseAndSplit(handle, address.c_str(), &out), KT_OK) << c.name;
        EXPECT_EQ(out.tokenCount, KT_TOK_MAX_TOKENS) << c.name;
        EXPECT_EQ(out.results.dwPostcodeToken, 31u) << c.name;
        EXPECT_EQ(out.results.dwPostcodeSplit, 0u) << c.name;
        EXPECT_EQ(out.results.dwPostcodeReformatted, c.reformatted) << c.name;
        EXPECT_EQ(out.tokens.substr(out.tokens.rfind('|') + 1), c.lastTokens) << c.name;
        Close(handle);
    }
}

// A term that would take the postcode token past 95 characters is cut.
TEST_F(TokPostcodeSplit, TermCutAtNinetyFiveCharacters) {
    const std::string digits(93, '1');
    const std::string pattern(93, 'n');
    void *handle = OpenWith("GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:" + pattern + "\n+OLT:C11\n+OUT:" +
                                std::string(93, 'N') + "\n",
                            "SearchPartialPostcodes=C11:1:5\n", KT_ENGINE_COUNTRY_GBR);
    SplitOutcome out;
    ASSERT_EQ(TokeniseAndSplit(handle, digits.c_str(), &out), KT_OK);
    EXPECT_EQ(out.tokens, digits + "@4.0.0|11()@4.0.0");
}

}  // namespace tok_postcode_split_test
