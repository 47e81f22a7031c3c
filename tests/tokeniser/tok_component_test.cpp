// The tokeniser component as a host drives it through KTTOKAccess: the
// country table and its lookups, refused codes, open and close, tokenising
// with the client's token tail, generic element expansion, extra strings
// and the euro postcode settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "countrydata/scoring/cdf_scoring.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "tests/tokeniser/tok_core_fixture.h"

namespace kt::test {
namespace {

// Checks the tokeniser at two levels: plain lookups in the country table, which need no instance,
// and requests that carry a function code and an instance handle into KTTOKAccess and bring back a
// status. Tests on the TokHostTest fixture open a handle, tokenise a text and then fetch the token
// arrays, which have to be fetched again after a call that changes the tokens. Some tests cast the
// handle to TokeniserInstance to set up or inspect state that the requests do not expose.
struct CountryRowCase {
    const char *name;
    TokCountry row;
    uint32_t dataId;
    const char *code;
    uint32_t engineCountry;
};

class TokCountryRows : public ::testing::TestWithParam<CountryRowCase> {};

TEST_P(TokCountryRows, GiveTheWholeRow) {
    const CountryRowCase &c = GetParam();
    EXPECT_EQ(c.row.dwDataId, c.dataId);
    EXPECT_STREQ(c.row.sCode, c.code);
    EXPECT_EQ(c.row.dwEngineCountry, c.engineCountry);
}

// The rows are looked up while googletest registers the suite, before a test body runs, so these
// lookups must work without a started component. The second argument of TOKCountryVal counts from
// zero among the rows of one engine country: 9 has three rows, so index 2 gives data id 11 and
// index 3 falls back to the none row.
INSTANTIATE_TEST_SUITE_P(Lookups, TokCountryRows,
                         ::testing::Values(CountryRowCase{"IsoLowerCase", TOKIsoVal("gbr"), 9, "GBR", 9},
                                           CountryRowCase{"IsoUnknown", TOKIsoVal("XYZ"), 0, "^_^", 0},
                                           CountryRowCase{"IsoNull", TOKIsoVal(nullptr), 0, "^_^", 0},
                                           CountryRowCase{"ThirdOfNine", TOKCountryVal(9, 2), 11, "GBB", 9},
                                           CountryRowCase{"FourthOfNine", TOKCountryVal(9, 3), 0, "^_^", 0},
                                           CountryRowCase{"Usa", TOKCountryVal(14, 0), 16, "USA", 14},
                                           CountryRowCase{"None", gtTokCountryNone, 0, "^_^", 0}),
                         [](const ::testing::TestParamInfo<CountryRowCase> &info) { return std::string(info.param.name); });

// Engine countries and data ids are separate numberings and must not be mixed: 10 is LUX as an
// engine country but GBN as a data id. Engine countries end at 14 and data ids at 16, so 15 and 17
// are the first numbers to give null.
TEST(TokCountryTable, CodesAndCounts) {
    EXPECT_STREQ(TOKCountryStr(10), "LUX");
    EXPECT_STREQ(TOKCountryStr(9), "GBR");
    EXPECT_EQ(TOKCountryStr(15), nullptr);
    EXPECT_STREQ(TOKDataIdStr(10), "GBN");
    EXPECT_EQ(TOKDataIdStr(17), nullptr);
    EXPECT_EQ(TOKCountryValCount(9), 3u);
    EXPECT_EQ(TOKCountryValCount(0), 1u);
    EXPECT_EQ(TOKCountryValCount(14), 1u);
    EXPECT_EQ(TOKCountryValCount(15), 0u);
    // Each row sits at the index equal to its data id, so a data id can serve directly as an index
    // into the table.
    for (uint32_t n = 0; n < KT_TOK_COUNTRY_ROWS; ++n) EXPECT_EQ(gatTokCountry[n].dwDataId, n);
    EXPECT_EQ(gatDataSetMaps[2].dwVariant, 8u);
    EXPECT_EQ(gatDataSetMaps[2].dwBase, 6u);
}

// The public engine-country names keep the engine's numbering (worked out
// from the country list by hand), and the country table's rows carry them.
TEST(TokCountryTable, EngineCountryNamesKeepTheirNumbers) {
    // The numbers are literals on purpose: taken from the constants, they would follow a
    // renumbering and the test could not notice it. GBR, GBN and GBB share number 9, which is why
    // 17 codes cover 15 countries.
    const struct {
        const char *code;
        uint32_t named;
        uint32_t number;
    } cases[] = {{"^_^", KT_ENGINE_COUNTRY_NONE, 0}, {"NUL", KT_ENGINE_COUNTRY_NUL, 1},
                 {"AUS", KT_ENGINE_COUNTRY_AUS, 2},  {"DEU", KT_ENGINE_COUNTRY_DEU, 3},
                 {"DNK", KT_ENGINE_COUNTRY_DNK, 4},  {"ESP", KT_ENGINE_COUNTRY_ESP, 5},
                 {"FRA", KT_ENGINE_COUNTRY_FRA, 6},  {"FRP", KT_ENGINE_COUNTRY_FRP, 7},
                 {"FRX", KT_ENGINE_COUNTRY_FRX, 8},  {"GBR", KT_ENGINE_COUNTRY_GBR, 9},
                 {"GBN", KT_ENGINE_COUNTRY_GBR, 9},  {"GBB", KT_ENGINE_COUNTRY_GBR, 9},
                 {"LUX", KT_ENGINE_COUNTRY_LUX, 10}, {"NLD", KT_ENGINE_COUNTRY_NLD, 11},
                 {"SGP", KT_ENGINE_COUNTRY_SGP, 12}, {"SGF", KT_ENGINE_COUNTRY_SGF, 13},
                 {"USA", KT_ENGINE_COUNTRY_USA, 14}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.named, c.number);
        EXPECT_EQ(TOKIsoVal(c.code).dwEngineCountry, c.number);
    }
    // Numbers 0 to 14 make 15, the none entry included; a country added to one count but not the
    // other fails on the next line.
    EXPECT_EQ(KT_ENGINE_COUNTRY_COUNT, 15u);
    EXPECT_EQ(KT_TOK_COUNTRY_COUNT, KT_ENGINE_COUNTRY_COUNT);
}

TEST(TokCountryTable, ExtendedBarcodeSpecifier) {
    // Room for four characters and the closing zero, so the copied name is cut to "AUSB"; the
    // lower-case input also shows that matching ignores case and the copy is in capitals.
    char buffer[5] = "xxxx";
    EXPECT_EQ(TOKIsExtBarcodeSpecifier("ausbar.ext52", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "AUSB");
    // The prefix with nothing after the dot is accepted, and a caller who wants only the answer
    // may pass a null buffer of size 0.
    EXPECT_EQ(TOKIsExtBarcodeSpecifier("AUSBAR.", nullptr, 0), 1);
    EXPECT_EQ(TOKIsExtBarcodeSpecifier("AUSBAR.Ext5", buffer, sizeof buffer), 0);
}

// Uses no fixture, because the component must not be running here. Code 3 is unassigned yet gets
// the same status as the real codes, so the started check comes before the check of the function
// code.
TEST(TokNotStarted, EveryCodeIsRefused) {
    for (uint32_t code : {KT_TOK_OPEN, KT_TOK_TOKENISE, KT_TOK_CLOSE, 3u}) {
        TokRequest request{};
        request.dwFunction = code;
        KTTOKAccess(&request);
        EXPECT_EQ(request.iStatus, KT_ERR_TOK_NOT_STARTED) << code;
        EXPECT_EQ(request.pvInstance, nullptr);
    }
}

class TokComponent : public TokHostTest {};

TEST_F(TokComponent, UnassignedCodesChangeNothing) {
    void *handle = OpenOk();
    // The handle is compared after each call, since a refused request must leave the caller's
    // instance pointer as it was.
    for (uint32_t code : {0u, 3u, 12u, 17u, 33u, 39u, 47u, 51u, 63u, 67u, 1000u}) {
        TokRequest request{};
        request.dwFunction = code;
        request.pvInstance = handle;
        KTTOKAccess(&request);
        EXPECT_EQ(request.iStatus, KT_ERR_TOK_BAD_FUNCTION) << code;
        EXPECT_EQ(request.pvInstance, handle) << code;
    }
    // An assigned code without an instance is refused as well.
    TokRequest request{};
    request.dwFunction = KT_TOK_TOKEN_ARRAYS;
    KTTOKAccess(&request);
    EXPECT_EQ(request.iStatus, KT_ERR_TOK_BAD_FUNCTION);
}

TEST_F(TokComponent, ErrorTextsComeFromTheResourceModule) {
    OpenOk();
    // Walks the status codes by number, so a code added between these two is covered at once and
    // needs a text of its own without "Error " in it.
    for (StatusCode code = KT_ERR_TOK_POSTCODE; code <= KT_ERR_TOK_BAD_FUNCTION; ++code) {
        const std::string text = KTErrMsg(code);
        EXPECT_EQ(text.find("Error "), std::string::npos) << code << " " << text;
    }
}

TEST_F(TokComponent, TokeniseFillsBuffersAndArrays) {
    void *handle = OpenOk();
    // The buffers start as "x" so that the empty barcode and specifier texts below prove they were
    // written and not merely left alone.
    char address[64] = "x";
    char barcode[64] = "x";
    char specifier[64] = "x";
    TokTokeniseRequest request{};
    request.tHeader.dwFunction = KT_TOK_TOKENISE;
    request.tHeader.pvInstance = handle;
    request.psAddress = "12,,34";
    request.psAddressBuffer = address;
    request.dwAddressSize = sizeof address;
    request.psBarcodeBuffer = barcode;
    request.dwBarcodeSize = sizeof barcode;
    request.psSpecifierBuffer = specifier;
    request.dwSpecifierSize = sizeof specifier;
    KTTOKAccess(&request.tHeader);
    ASSERT_EQ(request.tHeader.iStatus, KT_OK);
    EXPECT_STREQ(address, "12,,34");
    EXPECT_STREQ(barcode, "");
    EXPECT_STREQ(specifier, "");
    EXPECT_EQ(request.dwHasRestrictions, 0u);
    const TokTokenArraysRequest arrays = Arrays(handle);
    // "12,,34" splits at the commas into three parts: "12" and "34" become tokens, and the empty
    // part between them is counted as skipped and as a blank line, leaving two lines. The run in
    // front of "34" records this through its flag.
    EXPECT_EQ(arrays.dwTokenCount, 2u);
    EXPECT_EQ(arrays.dwSkippedCount, 1u);
    EXPECT_EQ(arrays.dwBlankLineCount, 1u);
    EXPECT_EQ(arrays.dwLineCount, 2u);
    EXPECT_STREQ(arrays.ptTokens[1].sText, "34");
    EXPECT_EQ(arrays.ptRuns[1].dwFlags, KT_TOK_RUN_BEFORE);

    // Buffers of size 1: empty texts, the full token array.
    request.psAddress = "1 HIGH ST,TOWN,AB1 2CD";
    // Size 1 leaves room only for the closing zero. Three tokens still come out, so the tokens do
    // not depend on how much of the address fits the caller's buffer.
    request.dwAddressSize = request.dwBarcodeSize = request.dwSpecifierSize = 1;
    KTTOKAccess(&request.tHeader);
    ASSERT_EQ(request.tHeader.iStatus, KT_OK);
    EXPECT_STREQ(address, "");
    EXPECT_EQ(Arrays(handle).dwTokenCount, 3u);
}

// The verification client's tail of each token: written through the
// code 8 pointer after the PO box split of code 16, kept by codes 5 and 7,
// zeroed by the next tokenising.
TEST_F(TokComponent, ClientTailLivesUntilTheNextTokenising) {
    {
        // The inner block ends the ini text before the handle is opened, so the loaded settings
        // have to live on in cd_ without it.
        IniText recognition("[TST]\nPOBoxFormats=1\nPOBoxFormat1=DES:PO?BOX\n+PAT:+d\n+OLT:B12\n");
        ASSERT_EQ(kt::cdf::LoadRecognitionSettings(cd_, recognition.get(), ""), KT_OK);
    }
    void *handle = OpenOk();
    ASSERT_EQ(Tokenise(handle, "PO BOX 12, HIGH ST"), KT_OK);
    TokSplitPOBoxRequest poBox{};
    poBox.tHeader.dwFunction = KT_TOK_SPLIT_PO_BOX;
    poBox.tHeader.pvInstance = handle;
    KTTOKAccess(&poBox.tHeader);
    ASSERT_EQ(poBox.tHeader.iStatus, KT_OK);
    EXPECT_EQ(poBox.dwTokenCount, 2u);
    EXPECT_EQ(poBox.dwPoBoxTypes, 2u);
    TokTokenArraysRequest arrays = Arrays(handle);
    ASSERT_EQ(arrays.dwTokenCount, 2u);
    EXPECT_STREQ(arrays.ptTokens[0].sNormalised, "12");
    EXPECT_EQ(arrays.ptTokens[0].iPoBoxFlag, 1);
    // The mask looks at bit 0 and bits 12 to 15 only. Of these, bits 0 and 12 must be set and 13
    // to 15 clear; other flags are left unchecked.
    EXPECT_EQ(arrays.ptTokens[0].dwPreFlags & 0xf001u, 0x1001u);
    EXPECT_EQ(arrays.ptTokens[1].iPoBoxFlag, 0);
    for (uint32_t n = 0; n < 2; ++n) {
        // A reference into the instance's own array, not a copy, so the values written here are
        // what the later calls work on.
        Token &t = arrays.ptTokens[n];
        std::snprintf(t.sWordRule1, sizeof t.sWordRule1, "RULE%u", n);
        std::strcpy(t.sWordRule2, "TWO");
        std::strcpy(t.sUnfiltered, "RAW");
        // Differs per token (10 and 11), as does the rule text, so each tail can be recognised
        // after the tokens change places.
        t.dwUnfilteredValue = 10 + n;
        t.dwSetAside2 = t.dwPreProcessed = t.dwPostcodeState = t.dwPostcodeFlag = t.dwSendFlag = 1;
    }
    OLT street{3, 0, 0};
    TokSetTokenRequest set{};
    set.tHeader.dwFunction = KT_TOK_SET_TOKEN;
    set.tHeader.pvInstance = handle;
    set.dwIndex = 1;
    set.dwKind = KT_TOK_KIND_ENGINE;
    // The set only points at street, which must therefore stay alive until the call has returned.
    set.tSet = ElementSet{1, 1, &street};
    KTTOKAccess(&set.tHeader);
    ASSERT_EQ(set.tHeader.iStatus, KT_OK);
    TokMoveTokenRequest move{};
    move.tHeader.dwFunction = KT_TOK_MOVE_TOKEN_TO_END;
    move.tHeader.pvInstance = handle;
    // Moving token 0 of two to the end swaps them, so old token 1 is expected at index 0 below,
    // with its tail and the element just set.
    move.dwIndex = 0;
    KTTOKAccess(&move.tHeader);
    ASSERT_EQ(move.tHeader.iStatus, KT_OK);

    // Fetched again because the order has changed. The text " HIGH ST" keeps the blank that
    // followed the comma.
    arrays = Arrays(handle);
    EXPECT_STREQ(arrays.ptTokens[0].sText, " HIGH ST");
    EXPECT_STREQ(arrays.ptTokens[0].sWordRule1, "RULE1");
    EXPECT_EQ(arrays.ptTokens[0].dwEngineCount, 1u);
    EXPECT_STREQ(arrays.ptTokens[1].sWordRule1, "RULE0");
    EXPECT_EQ(arrays.ptTokens[1].dwUnfilteredValue, 10u);
    EXPECT_EQ(arrays.ptTokens[1].dwSendFlag, 1u);

    ASSERT_EQ(Tokenise(handle, "PO BOX 12, HIGH ST"), KT_OK);
    arrays = Arrays(handle);
    for (uint32_t n = 0; n < 2; ++n) {
        const Token &t = arrays.ptTokens[n];
        EXPECT_STREQ(t.sWordRule1, "") << n;
        EXPECT_STREQ(t.sWordRule2, "") << n;
        EXPECT_STREQ(t.sUnfiltered, "") << n;
        // One sum checks six fields. Uncleared tokens would give 15 and 16, from 10 or 11 plus
        // five ones, and a single field left over would also make it nonzero.
        EXPECT_EQ(t.dwUnfilteredValue + t.dwSetAside2 + t.dwPreProcessed + t.dwPostcodeState + t.dwPostcodeFlag +
                      t.dwSendFlag,
                  0u)
            << n;
    }
}

// Moving a token shifts those behind it down by one, and stored token indexes must follow.
// A1,B2,C3 becomes B2,C3,A1: the postcode index goes from 0 to 2 with A1, and the split index goes
// from 2 to 1 with C3.
TEST_F(TokComponent, MoveToEndKeepsThePostcodeToken) {
    void *handle = OpenOk();
    ASSERT_EQ(Tokenise(handle, "A1,B2,C3"), KT_OK);
    auto *inst = static_cast<TokeniserInstance *>(handle);
    // The indexes are set by hand so that the test depends on the move alone, not on how postcodes
    // or splits are recognised.
    inst->tAddress.dwPostcodeToken = 0;
    inst->tAddress.adwSplitBeforeTokens[0] = 2;
    inst->tAddress.dwSplitBeforeCount = 1;
    SwapToken(inst, 0);
    EXPECT_STREQ(inst->tAddress.atTokens[2].sText, "A1");
    EXPECT_STREQ(inst->tAddress.atTokens[0].sText, "B2");
    EXPECT_EQ(inst->tAddress.dwPostcodeToken, 2u);
    EXPECT_EQ(inst->tAddress.adwSplitBeforeTokens[0], 1u);
    SwapToken(inst, 2);  // the last token stays
    EXPECT_STREQ(inst->tAddress.atTokens[2].sText, "A1");
}

struct ExpandCase {
    const char *name;
    OLT generic;
    std::string expanded;
};

// The fixture is already a googletest class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class TokExpand : public TokHostTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(TokExpand, GenericElementsBecomeConcreteOnes) {
    void *handle = OpenOk();
    ASSERT_EQ(Tokenise(handle, "HIGH ST"), KT_OK);
    auto *inst = static_cast<TokeniserInstance *>(handle);
    Token &t = inst->tAddress.atTokens[0];
    // The concrete element 6.0.0 is put first although the expected texts end with it: the result
    // is ordered by object code and not by the order given.
    const OLT list[] = {{6, 0, 0}, GetParam().generic};
    // The cast only satisfies the pointer type of ElementSet. The list is const, so SetToken may
    // read it but must not write through it.
    const ElementSet set{1, 2, const_cast<OLT *>(list)};
    SetToken(&t, KT_TOK_KIND_ENGINE, &set);
    ExpandGenericEngineElements(inst);
    std::string out;
    // Elements are written as object.level.tag with a blank between them, so one string comparison
    // covers their values, count and order.
    for (uint32_t n = 0; n < t.dwEngineCount; ++n) {
        out += (n ? " " : "") + std::to_string(t.atEngineElements[n].wObjectCode) + "." +
               std::to_string(t.atEngineElements[n].wLevel) + "." + std::to_string(t.atEngineElements[n].wTag);
    }
    EXPECT_EQ(out, GetParam().expanded);
}

// 0xffff stands for any level or item. Object 3 has levels 0 to 2 with items 0 and 1, so the first
// case gives 3 x 2 = 6 elements plus the untouched 6.0.0. A fixed part narrows this: item 0 alone
// leaves three, level 1 alone two, and a concrete element passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Street, TokExpand,
    ::testing::Values(ExpandCase{"AnyLevelAnyItem", {3, 0xffff, 0xffff}, "3.0.0 3.0.1 3.1.0 3.1.1 3.2.0 3.2.1 6.0.0"},
                      ExpandCase{"AnyLevelFirstItem", {3, 0xffff, 0}, "3.0.0 3.1.0 3.2.0 6.0.0"},
                      ExpandCase{"SecondLevelAnyItem", {3, 1, 0xffff}, "3.1.0 3.1.1 6.0.0"},
                      ExpandCase{"Concrete", {3, 2, 1}, "3.2.1 6.0.0"}),
    [](const ::testing::TestParamInfo<ExpandCase> &info) { return std::string(info.param.name); });

TEST_F(TokComponent, SecondOpenSharesTheCountryList) {
    void *first = OpenOk();
    // With the file gone, the second open can succeed only from the list the first one loaded.
    countryFile_->Remove();
    void *second = OpenOk();
    EXPECT_NE(second, nullptr);
    // Closing the first instance must not take the list from the second; it is released when the
    // last one closes, which the failing third open shows.
    EXPECT_EQ(Close(first), KT_OK);
    EXPECT_EQ(Close(second), KT_OK);
    // Every instance closed: the file is read again, and it is gone now.
    void *third = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(Open(&third), KT_ERR_TOK_COUNTRY_LIST);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(Close(nullptr), KT_OK);
}

TEST_F(TokComponent, OpenRefusesACountryOutsideTheTable) {
    // Starts as a non-null dummy so that the null check proves a failed open clears the caller's
    // pointer. 15 is the first number past the engine countries.
    void *handle = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(Open(&handle, 15), KT_ERR_TOK_BAD_FUNCTION);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(TokComponent, ExtraStringsAreReusedAfterTheyAreForgotten) {
    void *handle = OpenOk();
    auto *inst = static_cast<TokeniserInstance *>(handle);
    ASSERT_EQ(TOKAddExtraString(inst, "FIRST"), KT_OK);
    // Longer than an extra string may be: 120 characters go in and 95 are kept, without an error
    // status.
    ASSERT_EQ(TOKAddExtraString(inst, std::string(120, 'B').c_str()), KT_OK);
    char **strings = nullptr;
    uint32_t count = 0;
    kt::test::TokCallExtraStrings(handle, &strings, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(strings[0], "FIRST");
    EXPECT_EQ(std::strlen(strings[1]), 95u);
    // Kept to compare addresses later. Forgetting resets the count but not the storage, so "AGAIN"
    // lands in the same memory as "FIRST", and whoever still holds the old pointer sees the new
    // text.
    char *first = strings[0];

    TokRequest forget{};
    forget.dwFunction = KT_TOK_FORGET_EXTRA_STRINGS;
    forget.pvInstance = handle;
    KTTOKAccess(&forget);
    ASSERT_EQ(TOKAddExtraString(inst, "AGAIN"), KT_OK);
    kt::test::TokCallExtraStrings(handle, &strings, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(strings[0], first);
    EXPECT_STREQ(strings[0], "AGAIN");
    // Still 2 from the first two strings: forgetting gives no room back, and a single new string
    // needs no growth.
    EXPECT_EQ(inst->dwExtraCapacity, 2u);

    TokPremiseLinesRequest premise{};
    premise.tHeader.dwFunction = KT_TOK_FRENCH_PREMISE_LINES;
    premise.tHeader.pvInstance = handle;
    KTTOKAccess(&premise.tHeader);
    // The caller gets a pointer to the instance's own array, not a copy, so it is valid only as
    // long as the instance.
    EXPECT_EQ(premise.pdwPremiseLines, inst->adwPremiseLines);
}

TEST_F(TokComponent, EuroPostcodeSettings) {
    // The key names must be spelt exactly as the reader looks them up; a key it does not find
    // would give the default and fail the "-/" check.
    IniText ini("[Mine]\nEuroPostcodeSeperators=-/.\nEuroPostcodeRestrict=No\n");
    // Room for two separators and the closing zero, so the third one in "-/." is cut off. Like the
    // 9 in restrict, the "xx" makes an untouched output visible.
    char separators[3] = "xx";
    uint32_t restrict = 9;
    TokEuroSettingsRequest request{};
    request.tHeader.dwFunction = KT_TOK_EURO_SETTINGS;
    request.hIni = ini.get();
    request.psSection = "Mine";
    request.pdwRestrict = &restrict;
    request.psSeparators = separators;
    request.dwSize = sizeof separators;
    KTTOKAccess(&request.tHeader);
    ASSERT_EQ(request.tHeader.iStatus, KT_OK);
    EXPECT_STREQ(separators, "-/");
    EXPECT_EQ(restrict, 0u);

    // The ini has no such section, so both values fall back to their defaults: separators "- " and
    // restriction on. They also replace the results of the first call.
    request.psSection = "Other";
    request.dwSize = 3;
    KTTOKAccess(&request.tHeader);
    EXPECT_STREQ(separators, "- ");
    EXPECT_EQ(restrict, 1u);

    // A new instance starts from the same defaults; the settings read above went only to the
    // caller's variables.
    auto *inst = static_cast<TokeniserInstance *>(OpenOk());
    EXPECT_STREQ(inst->sEuroSeparators, "- ");
    EXPECT_EQ(inst->dwEuroRestrict, 1u);
}

}  // namespace
}  // namespace kt::test
