// Search pre-processing on an engine opened as a host opens it: the
// tokeniser's tokens of one search reworked by premise retention and
// splitting (the last matching token only, the mismatch and split-refused
// warnings, the joined sub-token overflow), the USA input values, and the
// element arrays by object, level and item masks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_status_kernel.h"
#include "kt_tokeniser.h"
#include "kt_verify_client.h"
#include "support/log_capture.h"
#include "support/engine/vrc_client_fixture.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace vrc_search_preprocess_test {

using kt::test::kVrcMsgSearch;
using kt::test::VrcChunkedReply;
using kt::test::VrcItemCountryText;
using kt::test::VrcItemModelKeys;
using kt::test::VrcReplyHeader;
using kt::test::VrcStubScript;

// GBR rules: a simple one that keeps the flat number, a splitting one that
// makes the number after "UNIT" a sub-building number (P21).
constexpr const char *kPrepFlatRule = "PAT:/F/L/A/T!<D>\n+OUT:#1\n";
// The one `SPL` field pairs with the one `CAP` destination. For "UNIT 4 HIGH STREET" the field is
// "4" and goes to P21; the word UNIT is in no field and disappears from the tokens.
constexpr const char *kPrepUnitSplitRule = "PAT:/U/N/I/T!<D>\n+SPL:#1\n+CAP:P21\n";

// Writes the count first and then one key per rule, numbered from 1. No line end is added after a
// rule, so each rule text must bring its own, or the next key would run into it.
std::string PrepRules(const std::vector<std::string> &rules) {
    std::string keys = "PremiseRetentionCount=" + std::to_string(rules.size()) + "\n";
    for (size_t n = 0; n < rules.size(); ++n) keys += "PremiseRetention" + std::to_string(n + 1) + "=" + rules[n];
    return keys;
}

// The three codes of an `OLT` as a comparable value. The defaulted equality lets whole vectors be
// compared in one expectation.
struct PrepElement {
    uint32_t o, l, i;
    bool operator==(const PrepElement &) const = default;
};

// Copies the first `count` elements in their order. A count of 0 gives an empty vector without
// reading the pointer.
std::vector<PrepElement> PrepElements(const OLT *elements, uint32_t count) {
    std::vector<PrepElement> out;
    for (uint32_t n = 0; n < count; ++n) out.push_back({elements[n].wObjectCode, elements[n].wLevel, elements[n].wTag});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `PrepElement`. A failed comparison then shows {3:1:0} instead of raw bytes.
void PrintTo(const PrepElement &e, std::ostream *os) { *os << "{" << e.o << ":" << e.l << ":" << e.i << "}"; }

// Counts occurrences that do not overlap by moving on by the length of the part after each hit.
// The part must not be empty, or the search would stand still and never end.
size_t PrepOccurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Restores the process-wide trace mask that an opened engine's BatchTrace set.
class PrepTraceMask {
public:
    // The mask is saved at construction, so the guard has to be declared before the engine is
    // opened; later it would save the engine's value instead.
    PrepTraceMask() : saved_(gdwTracing) {}
    ~PrepTraceMask() { gdwTracing = saved_; }
    // A copy would write the saved mask back a second time, at the end of its own scope.
    PrepTraceMask(const PrepTraceMask &) = delete;
    PrepTraceMask &operator=(const PrepTraceMask &) = delete;

private:
    uint32_t saved_;
};

// Copies of a token's two texts, which stay as they were when the engine's token array changes
// later.
struct PrepToken {
    std::string text;
    std::string normalised;
};

// Tests open an engine with `OpenWith`, run `Preprocess` (or `Tokenise` and then a single step),
// read the results from the instance's search and settings state, and close it. The pre-processing
// is called directly, so its results can be read without a reply from the stub.
class VrcSearchPreprocessTest : public kt::test::VrcClientTest {
protected:
    // The base set-up has to come first, as the stub is started on top of it. The default reply
    // answers a search message from any test that gets as far as sending one.
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
        stub_.SetDefault(kVrcMsgSearch, VrcStubScript{VrcChunkedReply(VrcReplyHeader("GBR"), 64), KT_OK, KT_OK});
    }

    // An engine of the data id whose country data holds the keys.
    VRCInstance *OpenWith(const char *dataId, const std::string &countryKeys, const std::string &sessionKeys = "") {
        // Stays null if the opening fails. The expectation below does not end the test, so callers
        // assert on the returned pointer before using it.
        VRCInstance *instance = nullptr;
        // The test's own keys follow the model keys directly, so they join whatever section the
        // model keys end in. Key texts must end in a newline if more is to follow.
        const std::string country = VrcItemCountryText(dataId, VrcItemModelKeys(dataId) + countryKeys);
        EXPECT_EQ(OpenCountry(&instance, dataId, country, "[Session]\n" + sessionKeys), KT_OK);
        return instance;
    }

    // Tokenises the text as a search does and leaves the token arrays in
    // the search state, ready for the pre-processing.
    StatusCode Tokenise(VRCInstance *instance, const char *text) {
        VrcSearchState &search = instance->tSearch;
        // Zero-initialised, so that fields not set below reach the tokeniser as 0 or null.
        TokTokeniseRequest request{};
        request.tHeader.qwSize = sizeof request;
        request.tHeader.dwVersion = 1;
        request.tHeader.dwFunction = KT_TOK_TOKENISE;
        request.tHeader.pvInstance = instance->ptTokeniser;
        request.psAddress = text;
        // The output buffers are those of the search state itself, each passed with its full size,
        // so the pre-processing later finds the texts where it reads them.
        request.psAddressBuffer = search.sAddress;
        request.dwAddressSize = sizeof search.sAddress;
        request.psBarcodeBuffer = search.sBarcode;
        request.dwBarcodeSize = sizeof search.sBarcode;
        request.psSpecifierBuffer = search.sSpecifier;
        request.dwSpecifierSize = sizeof search.sSpecifier;
        KTTOKAccess(&request.tHeader);
        // The call reports through the header's status. After a failure the arrays are not asked
        // for, and the count and pointer in the search state keep their earlier values.
        if (request.tHeader.iStatus != KT_OK) return static_cast<StatusCode>(request.tHeader.iStatus);
        TokTokenArraysRequest arrays{};
        arrays.tHeader.qwSize = sizeof arrays;
        arrays.tHeader.dwVersion = 1;
        arrays.tHeader.dwFunction = KT_TOK_TOKEN_ARRAYS;
        arrays.tHeader.pvInstance = instance->ptTokeniser;
        KTTOKAccess(&arrays.tHeader);
        search.dwTokenCount = arrays.dwTokenCount;
        // Only the pointer is stored; the tokens are not copied here. A test that needs the state
        // before pre-processing must take its own copy first.
        search.ptTokens = arrays.ptTokens;
        return static_cast<StatusCode>(arrays.tHeader.iStatus);
    }

    // An error returned here can come from either step; if the tokeniser fails, the pre-processing
    // does not run.
    StatusCode Preprocess(VRCInstance *instance, const char *text) {
        const StatusCode status = Tokenise(instance, text);
        if (status != KT_OK) return status;
        return kt::vrc::SearchPreprocess(instance);
    }

    // Reads the count and the array at the time of the call, so tokens added by a split are
    // included.
    static std::vector<PrepToken> Tokens(VRCInstance *instance) {
        std::vector<PrepToken> tokens;
        const VrcSearchState &search = instance->tSearch;
        for (uint32_t n = 0; n < search.dwTokenCount; ++n)
            tokens.push_back({search.ptTokens[n].sText, search.ptTokens[n].sNormalised});
        return tokens;
    }

    static std::vector<std::string> Normalised(VRCInstance *instance) {
        std::vector<std::string> texts;
        for (const PrepToken &token : Tokens(instance)) texts.push_back(token.normalised);
        return texts;
    }

    // A reference into the live instance: a later run changes what it shows, and it must not be
    // used after `Close`.
    static const PremiseRetentionState &Retention(VRCInstance *instance) {
        return instance->tSettings.tRetentionState;
    }
};

// ---- Premise retention --------------------------------------------------------

TEST_F(VrcSearchPreprocessTest, SimpleRuleReworksOnlyTheLastMatchingTokenOnce) {
    // In the first row the commas give three tokens, the last being "FLAT 3 FLAT 4" at index 2.
    // One pass takes "FLAT 3" out, keeps "3" and leaves " FLAT 4" with its leading blank; the
    // second match in that token and the two earlier tokens stay untouched.
    struct Case {
        const char *name;
        const char *sessionKeys;
        const char *address;
        std::vector<std::string> normalised;  // after pre-processing
        const char *retained;
        uint32_t firstToken;
    } cases[] = {
        {"three matching tokens", "", "FLAT 1, FLAT 2, FLAT 3 FLAT 4", {"FLAT 1", "FLAT 2", " FLAT 4"}, "3", 2},
        {"match inside the token", "", "HIGH STREET, LONDON FLAT 9", {"HIGH STREET", "LONDON "}, "9", 1},
        {"whole word only", "", "FLAT 12B, LONDON", {"FLAT 12B", "LONDON"}, "", 0},
        {"search mode C retains nothing", "CleaningAction=C\n", "FLAT 1", {"FLAT 1"}, "", 0},
        {"RetainPremises off", "RetainPremises=N\n", "FLAT 1", {"FLAT 1"}, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = OpenWith("GBR", PrepRules({kPrepFlatRule}), c.sessionKeys);
        ASSERT_NE(instance, nullptr);
        // Planted so that a run without a match can be told from no run: the former must empty the
        // text, the latter must leave it.
        std::strcpy(instance->tSettings.tRetentionState.sRetainedPremise, "left over");
        ASSERT_EQ(Preprocess(instance, c.address), KT_OK);
        EXPECT_EQ(Normalised(instance), c.normalised);
        // Taken from the setting the engine actually holds, not from the row's key text, so the
        // expectation follows what the opening made of the keys.
        const bool retentionRan = instance->tSettings.bRetainPremises != 0;
        EXPECT_STREQ(Retention(instance).sRetainedPremise, retentionRan ? c.retained : "left over");
        // Rows without a retained premise carry 0 as a filler, so the token index is compared only
        // where a rule matched.
        if (c.retained[0] != '\0') {
            EXPECT_EQ(Retention(instance).dwFirstToken, c.firstToken);
        }
        // A rule with `OUT` retains text but does not split, so it must leave no sub-tokens
        // behind.
        EXPECT_EQ(Retention(instance).dwSubTokenCount, 0u);
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

// The comma first gives two tokens. The rule cuts the first into "ACME HOUSE", "4" and "HIGH
// STREET", and LONDON moves from index 1 to index 3.
TEST_F(VrcSearchPreprocessTest, SplitRuleCutsTheTokenAndGivesTheSubTokenItsElement) {
    VRCInstance *instance = OpenWith("GBR", PrepRules({kPrepUnitSplitRule}));
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(Tokenise(instance, "ACME HOUSE UNIT 4 HIGH STREET, LONDON"), KT_OK);
    // A copy by value, since the split writes new contents into this same slot.
    const Token before = instance->tSearch.ptTokens[0];
    ASSERT_EQ(kt::vrc::SearchPreprocess(instance), KT_OK);
    const std::vector<std::string> expected = {"ACME HOUSE", "4", "HIGH STREET", "LONDON"};
    EXPECT_EQ(Normalised(instance), expected);
    // The texts of the tokens made by the split are their normalised texts.
    const std::vector<PrepToken> tokens = Tokens(instance);
    // Stops before index 3, because LONDON did not come out of the split.
    for (size_t n = 0; n < 3; ++n) EXPECT_EQ(tokens[n].text, tokens[n].normalised) << n;

    const PremiseRetentionState &state = Retention(instance);
    ASSERT_EQ(state.dwSubTokenCount, 3u);
    EXPECT_EQ(state.dwFirstToken, 0u);
    // Kind 1 marks the texts around the match, which keep the old elements; kind 0 marks the
    // captured number, which gets its element from `CAP`.
    EXPECT_EQ(std::vector<uint32_t>(state.pdwSubTokenKinds, state.pdwSubTokenKinds + 3),
              (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_STREQ(state.ppsSubTokenTexts[1], "4");
    const Token &number = instance->tSearch.ptTokens[1];
    ASSERT_EQ(number.dwEngineCount, 1u);
    // P21 has its level and item counted from 1, while the codes count from 0: level 2, item 1
    // becomes level 1, tag 0. The object code 0 sets bit 0 of the mask, hence 0x1 below.
    EXPECT_EQ(number.atEngineElements[0].wObjectCode, 0u);
    EXPECT_EQ(number.atEngineElements[0].wLevel, 1u);
    EXPECT_EQ(number.atEngineElements[0].wTag, 0u);
    EXPECT_EQ(number.qwEngineMask, 0x1u);
    // The unchanged texts keep the elements the token had.
    for (uint32_t n : {0u, 2u}) {
        const Token &part = instance->tSearch.ptTokens[n];
        EXPECT_EQ(part.qwEngineMask, before.qwEngineMask) << n;
        EXPECT_EQ(PrepElements(part.atEngineElements, part.dwEngineCount),
                  PrepElements(before.atEngineElements, before.dwEngineCount))
            << n;
    }
    // No destination in this rule is `RET`, so nothing is retained although the rule matched.
    EXPECT_STREQ(state.sRetainedPremise, "");
    EXPECT_EQ(Close(instance), KT_OK);
}

// Output fields without a destination, and destinations that are not
// elements, are traced warnings; "RET" goes to the retained premise.
TEST_F(VrcSearchPreprocessTest, SplitFieldsAgainstDestinationsAreTraced) {
    struct Case {
        const char *name;
        const char *rule;
        std::vector<std::string> normalised;
        const char *retained;
        std::vector<std::string> logLines;  // each must appear
        // Counts fields that met a destination, valid or not. Two fields against P21 give one
        // line, as the second has no partner. Q99 also gives one line, before or after its own
        // warning, but its number is lost from the tokens.
        size_t fieldLines;                  // "Premise retention/splitting in token" lines
        bool mismatch;                      // the field count warning
    } cases[] = {
        {"two fields, one destination", "PAT:/U/N/I/T!<D>\n+SPL:#1,#1\n+CAP:P21\n", {"4", "HIGH STREET"}, "",
         {"Premise retention: token <UNIT 4> matched pattern 1\n",
          "Premise retention/splitting in token 0: OLT 'P21', output string <4>\n"},
         1, true},
        {"one field, two destinations", "PAT:/U/N/I/T!<D>\n+SPL:#1\n+CAP:P21,P22\n", {"4", "HIGH STREET"}, "", {},
         1, true},
        {"invalid element dropped", "PAT:/U/N/I/T!<D>\n+SPL:#1\n+CAP:Q99\n", {" HIGH STREET"}, "",
         {"WARNING: Premise retention/splitting: OLT 'Q99' is invalid. Ignoring. \n"}, 1, false},
        {"retained field", "PAT:/U/N/I/T!<D>\n+SPL:\\U\\N#1,#1\n+CAP:RET,P21\n", {"4", "HIGH STREET"}, "UN4",
         {"Premise retention/splitting in token 0: OLT 'RET', output string <UN4>\n"}, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PrepTraceMask restore;
        VRCInstance *instance = OpenWith("GBR", PrepRules({c.rule}), "BatchTrace=2\n");
        ASSERT_NE(instance, nullptr);
        // Set after the opening, which may have changed the mask, so that just the tokenise trace
        // is on during the run.
        gdwTracing = KT_VRC_TRACE_TOKENISE;
        // Started after the opening, so lines written while the engine opens do not enter the
        // counts below.
        kt::test::LogCapture capture;
        ASSERT_EQ(Preprocess(instance, "UNIT 4 HIGH STREET"), KT_OK);
        // Read before `Close`, so anything logged while closing stays out.
        const std::string log = capture.Joined();
        EXPECT_EQ(Normalised(instance), c.normalised);
        EXPECT_STREQ(Retention(instance).sRetainedPremise, c.retained);
        for (const std::string &line : c.logLines) EXPECT_NE(log.find(line), std::string::npos) << line << log;
        // An exact count, since a search for single lines would not notice an additional one for
        // an unpaired field or destination.
        EXPECT_EQ(PrepOccurrences(log, "Premise retention/splitting in token"), c.fieldLines) << log;
        EXPECT_EQ(PrepOccurrences(log, "WARNING: Premise retention pattern 1 has different numbers of fields for "
                                       "SPL and CAP\n"),
                  c.mismatch ? 1u : 0u)
            << log;
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

// The sub-token texts joined must leave room for the terminator of a
// token text: 95 characters fit, 96 fail and leave the text as it was.
TEST_F(VrcSearchPreprocessTest, JoinedSubTokensMustFitATokenText) {
    // The pattern matches the 45 digits and `SPL` gives them twice. With " ROAD" the joined text
    // is 45 + 45 + 5 = 95 characters; with " ROADS" it is 96.
    const std::string digits(45, '7');
    struct Case {
        const char *name;
        std::string address;
        StatusCode status;
        uint32_t tokens;
    } cases[] = {
        {"95 characters", digits + " ROAD", KT_OK, 3},
        {"96 characters", digits + " ROADS", KT_ERR_NO_MEMORY, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = OpenWith("GBR", PrepRules({"PAT:<D>\n+SPL:#1,#1\n+CAP:P11,P21\n"}));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(Preprocess(instance, c.address.c_str()), c.status);
        // A successful split gives the two numbers and ROAD, three tokens; the failure must leave
        // the single token it started with.
        EXPECT_EQ(instance->tSearch.dwTokenCount, c.tokens);
        if (c.status != KT_OK) {
            EXPECT_EQ(instance->tSearch.ptTokens[0].sNormalised, c.address);
            // A host's search ends with the same status.
            EXPECT_EQ(Search(instance, c.address.c_str()), c.status);
        } else {
            EXPECT_EQ(Normalised(instance), (std::vector<std::string>{digits, digits, "ROAD"}));
        }
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

// With 32 tokens the tokeniser cannot split: the warning is written
// whatever the trace bits, and the joined text stays on the token.
TEST_F(VrcSearchPreprocessTest, RefusedSplitIsWarnedWithoutTrace) {
    std::string address;
    // Each part ends in a comma and becomes a token of its own: 31 here, and the unit text below
    // is the 32nd. The letter wraps after 26 parts, so the first five texts repeat.
    for (int n = 0; n < 31; ++n) address += "AB" + std::string(1, static_cast<char>('A' + n % 26)) + ",";
    address += "UNIT 4 HIGH STREET";
    PrepTraceMask restore;
    VRCInstance *instance = OpenWith("GBR", PrepRules({kPrepUnitSplitRule}), "BatchTrace=0\n");
    ASSERT_NE(instance, nullptr);
    // Clears the bits after the opening, so the warning expected below cannot depend on a trace
    // setting.
    gdwTracing = 0;
    kt::test::LogCapture capture;
    ASSERT_EQ(Tokenise(instance, address.c_str()), KT_OK);
    // The case rests on a full token array; with one token fewer, the refusal would not be
    // assured.
    ASSERT_EQ(instance->tSearch.dwTokenCount, KT_TOK_MAX_TOKENS);
    // Just the retention step runs, so the whole log can be compared with the one warning. The
    // refused split is not an error: the status is still `KT_OK`.
    ASSERT_EQ(kt::vrc::RetainPremises(instance), KT_OK);
    EXPECT_EQ(capture.Joined(), "WARNING: Token splitting failed during sub-premise spotting\n\n");
    EXPECT_EQ(instance->tSearch.dwTokenCount, KT_TOK_MAX_TOKENS);
    // Index 31 is the last token. UNIT is gone and the number is joined to the street text again
    // instead of standing alone.
    EXPECT_STREQ(instance->tSearch.ptTokens[31].sNormalised, "4 HIGH STREET");
    EXPECT_EQ(Close(instance), KT_OK);
}

// ---- Country steps -------------------------------------------------------------

// The postcode split runs for every country and leaves the found text and
// the new token count in the search state.
TEST_F(VrcSearchPreprocessTest, PostcodeSplitLeavesTheFoundPostcodeAndTokenCount) {
    // These formats go in as session keys, not country keys. "SW1A 2AA" fits the pattern: letter,
    // letter, digit, letter, then digit, letter, letter.
    constexpr const char *kFormats = "GBRPostcodeFormats=1\nGBRPostcodeFormat1=PAT:aana!naa\n+OLT:C11\n+OUT:AANA\\ NAA\n";
    struct Case {
        const char *name;
        const char *address;
        const char *found;
        std::vector<std::string> normalised;
    } cases[] = {
        {"split out of the town", "10 DOWNING STREET, LONDON SW1A 2AA", "SW1A 2AA",
         {"10 DOWNING STREET", "LONDON", "SW1A 2AA"}},
        {"no postcode", "10 DOWNING STREET, LONDON", "", {"10 DOWNING STREET", "LONDON"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = OpenWith("GBR", "", kFormats);
        ASSERT_NE(instance, nullptr);
        // The row without a postcode expects an empty text, so the step must clear the old value
        // and not just write when it finds one.
        std::strcpy(instance->tSearch.sFoundPostcode, "AB1 2CD");  // a previous search's
        ASSERT_EQ(Preprocess(instance, c.address), KT_OK);
        EXPECT_STREQ(instance->tSearch.sFoundPostcode, c.found);
        EXPECT_EQ(Normalised(instance), c.normalised);
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

// FRX splits PO boxes before the postcode: the new token count and the
// PO box format mask (a bit per item of the formats found) stay in the
// search state.
TEST_F(VrcSearchPreprocessTest, FrxPOBoxSplitStoresTokenCountAndFormatMask) {
    // The mask bit comes from the item in `OLT`, not from the format's number. "CS 12" matches
    // format 1, but its B12 is item 2 and gives 0x2; "BP 4" matches format 2, but its B11 is item
    // 1 and gives 0x1.
    constexpr const char *kBoxes =
        "POBoxLevels=1,2\n+Boite postale,Cedex\n"
        "POBoxFormats=2\nPOBoxFormat1=DES:CS\n+PAT:+d\n+OLT:B12\nPOBoxFormat2=DES:BP\n+PAT:+d\n+OLT:B11\n";
    struct Case {
        const char *name;
        const char *address;
        uint64_t mask;
        // "CS 12" is already a token of its own, so the count stays 2, while "RUE X BP 4" is cut
        // in two and makes 3 with PARIS.
        uint32_t tokens;
    } cases[] = {
        {"box of item 2", "CS 12, PARIS", 0x2, 2},
        {"box of item 1 after a street", "RUE X BP 4, PARIS", 0x1, 3},
        {"no PO box", "RUE X, PARIS", 0x0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = OpenWith("FRX", kBoxes);
        ASSERT_NE(instance, nullptr);
        // A bit that neither format can set. It must be gone afterwards, also in the row without a
        // PO box, which expects 0.
        instance->tSearch.qwPOBoxFormatMask = 0x80;  // a previous search's
        ASSERT_EQ(Preprocess(instance, c.address), KT_OK);
        EXPECT_EQ(instance->tSearch.qwPOBoxFormatMask, c.mask);
        EXPECT_EQ(instance->tSearch.dwTokenCount, c.tokens);
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

TEST_F(VrcSearchPreprocessTest, UsaCertifiedStoresTheSevenInputValues) {
    VRCInstance *instance = OpenWith("USA", "");
    ASSERT_NE(instance, nullptr);
    // The test gives no certification key itself, so it first makes sure that the setting is on.
    ASSERT_NE(instance->tSettings.bCertification, 0u);
    // 7 is neither of the expected values, 0 and 255, so an entry that the step does not write
    // shows up.
    for (uint32_t &value : instance->tSearch.adwUsaInputSpec) value = 7;  // a previous search's
    ASSERT_EQ(Preprocess(instance, "1 MAIN ST, SPRINGFIELD"), KT_OK);
    const VrcSearchState &search = instance->tSearch;
    EXPECT_EQ(std::vector<uint32_t>(search.adwUsaInputSpec, search.adwUsaInputSpec + 7),
              (std::vector<uint32_t>{0, 0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(Close(instance), KT_OK);
}

// ---- Element arrays by mask ----------------------------------------------------

// GBR model: premise 2 levels of 2 items, street 2 levels of 1, postcode 1
// of 1, place levels of 2, 1, 2 and 1 items; no PO box.
TEST_F(VrcSearchPreprocessTest, PopulateElementArrayWalksObjectsLevelsAndItemsByMask) {
    // Bit n of a mask selects code n, counted from 0. Objects 0x29 are bits 0, 3 and 5; the PO box
    // adds nothing because the model has none. Levels 0x2 with items 0x1 give level code 1, item
    // code 0. The capacity row would offer six elements and keeps the first three in walking
    // order.
    struct Case {
        const char *name;
        uint64_t objects, levels, items;
        uint32_t capacity;
        std::vector<PrepElement> elements;
    } cases[] = {
        {"premise, street and PO box", 0x29, ~0ull, ~0ull, 624,
         {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {3, 0, 0}, {3, 1, 0}}},
        {"level 2 item 1 of the premise", 0x1, 0x2, 0x1, 624, {{0, 1, 0}}},
        {"place level 3", 0x40, 0x8, ~0ull, 624, {{6, 3, 0}}},
        {"capacity", 0x29, ~0ull, ~0ull, 3, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {"objects above 11 are not walked", 0xf000, ~0ull, ~0ull, 624, {}},
    };
    VRCInstance *instance = OpenWith("GBR", "");
    ASSERT_NE(instance, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One entry more than the capacity passed in, all filled with 99, so a write past the end
        // changes the last entry.
        std::vector<OLT> array(c.capacity + 1, OLT{99, 99, 99});
        uint32_t count = 0;
        kt::vrc::PopulateElementArray(instance, array.data(), c.capacity, &count, c.objects, c.levels, c.items);
        EXPECT_EQ(PrepElements(array.data(), count), c.elements);
        EXPECT_EQ(array[c.capacity].wObjectCode, 99u);  // nothing past the capacity
    }
    EXPECT_EQ(Close(instance), KT_OK);
}

// Pattern 0xffff with an empty list stands for any element: the first real offer replaces it, but
// an offer with no elements in the model, such as the PO box (0x20), leaves it. In the merge row
// {3, 1, 0} is both present and offered and appears once, and the result is ordered by object,
// level and item.
TEST_F(VrcSearchPreprocessTest, AddEngineBitmaskToTokenMergesIntoTheBatchList) {
    struct Case {
        const char *name;
        uint64_t mask;                     // the token's batch pattern before
        std::vector<PrepElement> before;
        uint64_t objects;
        uint64_t maskAfter;
        std::vector<PrepElement> after;
    } cases[] = {
        {"any element is replaced", 0xffff, {}, 0x18, 0x18, {{3, 0, 0}, {3, 1, 0}, {4, 0, 0}}},
        {"nothing offered keeps any element", 0xffff, {}, 0x20, 0xffff, {}},
        {"merged in order without duplicates", 0x8, {{3, 1, 0}}, 0x9, 0x9,
         {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {3, 0, 0}, {3, 1, 0}}},
    };
    VRCInstance *instance = OpenWith("GBR", "");
    ASSERT_NE(instance, nullptr);
    auto token = std::make_unique<Token>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *token = Token{};
        token->qwEngineMask = c.mask;
        // The count is also the next free index, so it must start at 0; the reset above sees to
        // that for each row.
        for (const PrepElement &e : c.before) token->atEngineElements[token->dwEngineCount++] = OLT{e.o, e.l, e.i};
        kt::vrc::AddEngineBitmaskToToken(instance, token.get(), c.objects, ~0ull, ~0ull);
        EXPECT_EQ(token->qwEngineMask, c.maskAfter);
        EXPECT_EQ(PrepElements(token->atEngineElements, token->dwEngineCount), c.after);
    }

    // A list one short of full takes one more element only.
    *token = Token{};
    // Bit 11, matching the object code of the filler elements, so list and pattern agree before
    // the call.
    token->qwEngineMask = 0x800;
    // Distinct elements in ascending order: n = 10 gives level 1, item 2. None counts as a
    // duplicate of another.
    for (uint32_t n = 0; n < KT_TOK_MAX_ELEMENTS - 1; ++n) token->atEngineElements[n] = OLT{11, n / 8, n % 8};
    token->dwEngineCount = KT_TOK_MAX_ELEMENTS - 1;
    // Object 3 offers two elements, {3, 0, 0} and {3, 1, 0}, but there is one free place.
    kt::vrc::AddEngineBitmaskToToken(instance, token.get(), 0x8, ~0ull, ~0ull);
    EXPECT_EQ(token->dwEngineCount, KT_TOK_MAX_ELEMENTS);
    // The old bit 0x800 joined with the street's 0x8, although just one of the two street elements
    // went in.
    EXPECT_EQ(token->qwEngineMask, 0x808u);
    // The new element goes to the front, since its object code 3 sorts before 11.
    EXPECT_EQ(PrepElements(token->atEngineElements, 1), (std::vector<PrepElement>{{3, 0, 0}}));
    EXPECT_EQ(Close(instance), KT_OK);
}

// An element stays if its bit is set in all three masks. In the first row {0, 1, 1} fails on the
// level, as 0x1 admits level code 0 alone. The PO box type 3 has item code 2, hence items 0x4.
TEST(VrcFilterElementArray, KeepsElementsWhoseObjectLevelAndItemBitsAreSet) {
    const std::vector<PrepElement> input = {{0, 0, 0}, {0, 1, 1}, {3, 0, 0}, {5, 0, 2}, {6, 2, 1}};
    struct Case {
        const char *name;
        uint64_t objects, levels, items;
        std::vector<PrepElement> kept;
        uint64_t mask;
    } cases[] = {
        {"premise and street, level 1, items 1 and 2", 0x9, 0x1, 0x3, {{0, 0, 0}, {3, 0, 0}}, 0x9},
        {"PO box level 1 type 3", 0x20, 0x1, 0x4, {{5, 0, 2}}, 0x20},
        {"all", ~0ull, ~0ull, ~0ull, input, 0x69},
        {"none", 0x0, ~0ull, ~0ull, {}, 0x0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OLT> array;
        for (const PrepElement &e : input) array.push_back(OLT{e.o, e.l, e.i});
        uint32_t count = static_cast<uint32_t>(array.size());
        // A leftover value that must be overwritten, not added to: the row that keeps nothing
        // expects 0.
        uint64_t mask = 0xdead;
        // The kept elements move to the front of the same array in their old order, and the new
        // count is both returned and stored. The mask is rebuilt from the kept objects: codes 0,
        // 3, 5 and 6 give 0x69.
        EXPECT_EQ(kt::vrc::FilterElementArray(array.data(), &count, &mask, c.objects, c.levels, c.items),
                  c.kept.size());
        EXPECT_EQ(count, c.kept.size());
        EXPECT_EQ(PrepElements(array.data(), count), c.kept);
        EXPECT_EQ(mask, c.mask);
    }
}

}  // namespace vrc_search_preprocess_test
