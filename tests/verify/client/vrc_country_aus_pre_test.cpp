// Australian pre-processing of the tokens before the search request: the
// address text tokenised as a search tokenises it (codes 4 and 13 of the
// tokeniser), the element lists the case needs given to the tokens, the
// pre-processing run, and the token rows (text, normalised text, batch
// list, user list) compared; the mid-processing test on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_countrydata.h"
#include "kt_tokeniser.h"
#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrc_aus_pre_fuzz_driver.h"
#include "support/engine/vrc_client_fixture.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/country/vrc_country_aus_pre.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace vrc_country_aus_pre_test {

// A token's list given before the pre-processing: token index, list kind
// (KT_TOK_KIND_ENGINE or _FIXED) and blank-separated element specifiers
// ("L*" for every element of the object).
struct AusListSetup {
    // Zero-based index of the token as it stands after tokenising and before pre-processing.
    // Splits and moves change the positions later, so the rows of a case need not follow these
    // indexes: "NSW, 12 SMITH ST" gives its list to token 0 and finds NSW in the second row.
    uint32_t token;
    uint32_t kind;
    // Words are separated by exactly one blank, as GiveLists steps over a single character between
    // them.
    const char *elements;
};

// Elements per object of the AUS model of the fixtures (P, S, C, B, L).
struct AusObjectCount {
    char letter;
    // Number of elements at which AusListText shortens the object to its letter and "*". It must
    // match the model the fixture opens, or the expected "P*" and the like no longer appear.
    uint32_t count;
};
constexpr AusObjectCount kAusObjects[] = {{'P', 7}, {'S', 1}, {'C', 2}, {'B', 11}, {'L', 5}};

// Levels and tags are stored from zero and written from one: 0 gives '1', 8 gives '9', and 9 goes
// on with 'A'.
char AusDigit(uint32_t v) { return v < 9 ? static_cast<char>('1' + v) : static_cast<char>('A' + v - 9); }

// A list as specifiers in its order; an object whose every element is
// present is written as its letter and "*".
std::string AusListText(const OLT *list, uint32_t count) {
    // The text is grouped by object in the order of kAusObjects, so a list that mixes objects
    // still prints P before S before C. Inside an object the order of the list is kept.
    std::string out;
    for (const AusObjectCount &object : kAusObjects) {
        const std::string letter(1, object.letter);
        const uint32_t code = KTCDF_ParseObjectCode(letter.c_str());
        std::vector<std::string> found;
        for (uint32_t n = 0; n < count; ++n)
            if (list[n].wObjectCode == code)
                found.push_back(letter + AusDigit(list[n].wLevel) + AusDigit(list[n].wTag));
        if (found.empty()) continue;
        // Completeness is judged by the number of entries alone. S has one element, so a lone S11
        // prints as "S*", while L21 on its own stays "L21" because L has five.
        if (found.size() == object.count) found = {letter + "*"};
        for (const std::string &f : found) out += (out.empty() ? "" : " ") + f;
    }
    return out;
}

// Fixture that plays the part of the search up to the pre-processing. A test opens an instance
// with OpenAus, then for a text calls Tokenise, GiveLists and the function under test in this
// order, and reads the outcome with Rows. All of them work on the instance's tSearch, so nothing
// is handed from call to call.
class VrcCountryAusPre : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }

    VRCInstance *OpenAus(const std::string &countryKeys = "", const std::string &sessionKeys = "") {
        VRCInstance *instance = nullptr;
        // The keys of the test come last, so that a key starting on one line and continued with
        // "+" on the next stays in one piece behind the fixed ones.
        const std::string keys = kt::test::VrcItemModelKeys("AUS") + "RangeItems=-\nStreetDesc=P,ST\n" + countryKeys;
        // EXPECT is used because a function that returns a value cannot contain a fatal ASSERT. A
        // failed opening therefore comes back to the test, which has to check the pointer for
        // null.
        EXPECT_EQ(OpenCountry(&instance, "AUS", kt::test::VrcItemCountryText("AUS", keys), "[Session]\n" + sessionKeys),
                  KT_OK)
            << kt::test::NewestErrorTexts();
        return instance;
    }

    static TokRequest Header(VRCInstance *instance, uint32_t function, uint64_t size) {
        TokRequest header{};
        // Size of the whole request and not of this header, which is why callers pass sizeof of
        // their own structure.
        header.qwSize = size;
        header.dwVersion = 1;
        header.dwFunction = function;
        header.pvInstance = instance->ptTokeniser;
        return header;
    }

    // Tokenises the text and splits the postcode as a search does, and
    // leaves the token arrays in the instance's search state.
    void Tokenise(VRCInstance *instance, const char *text) {
        VrcSearchState &search = instance->tSearch;
        TokTokeniseRequest tokenise{};
        tokenise.tHeader = Header(instance, KT_TOK_TOKENISE, sizeof tokenise);
        tokenise.psAddress = text;
        // The output buffers belong to the instance's search state, so that the pre-processing
        // finds the texts where it would after a real search step.
        tokenise.psAddressBuffer = search.sAddress;
        tokenise.dwAddressSize = sizeof search.sAddress;
        tokenise.psBarcodeBuffer = search.sBarcode;
        tokenise.dwBarcodeSize = sizeof search.sBarcode;
        tokenise.psSpecifierBuffer = search.sSpecifier;
        tokenise.dwSpecifierSize = sizeof search.sSpecifier;
        KTTOKAccess(&tokenise.tHeader);
        // The tokeniser reports through the header and not by a return value. A fatal failure here
        // leaves just this helper; the calling test carries on with its next statement.
        ASSERT_EQ(tokenise.tHeader.iStatus, KT_OK);
        search.dwHasRestrictions = tokenise.dwHasRestrictions;
        TokSplitPostcodeRequest postcode{};
        postcode.tHeader = Header(instance, KT_TOK_SPLIT_POSTCODE, sizeof postcode);
        postcode.psBuffer = search.sFoundPostcode;
        postcode.dwSize = sizeof search.sFoundPostcode;
        // The split gets the address of the token count, since taking the postcode out of the text
        // can change the number of tokens.
        postcode.pdwTokenCount = &search.dwTokenCount;
        KTTOKAccess(&postcode.tHeader);
        ASSERT_EQ(postcode.tHeader.iStatus, KT_OK);
        // Fetched last, after the postcode split, so that count and array describe the same final
        // state.
        TokTokenArraysRequest arrays{};
        arrays.tHeader = Header(instance, KT_TOK_TOKEN_ARRAYS, sizeof arrays);
        KTTOKAccess(&arrays.tHeader);
        ASSERT_EQ(arrays.tHeader.iStatus, KT_OK);
        search.dwTokenCount = arrays.dwTokenCount;
        // The pointer is stored, not a copy of the tokens. The next Tokenise call sets it again,
        // so a Token reference should not be held across two cases.
        search.ptTokens = arrays.ptTokens;
    }

    // Gives the tokens the lists of the case (code 5).
    void GiveLists(VRCInstance *instance, const std::vector<AusListSetup> &setups) {
        // Each setup makes one request, so a token can get a batch list and a user list by two
        // setups with the same index.
        for (const AusListSetup &setup : setups) {
            std::vector<OLT> elements;
            std::string text = setup.elements;
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find(' ', at);
                if (end == std::string::npos) end = text.size();
                const std::string word = text.substr(at, end - at);
                // Steps over the blank. For "L21 L22" the words start at 0 and 4; after the last
                // one the position is 8, beyond the size of 7, which ends the loop.
                at = end + 1;
                if (word.size() == 2 && word[1] == '*') {
                    // The parser gets the word with its "*" and is relied on to take the object
                    // from the letter in front.
                    const uint32_t code = KTCDF_ParseObjectCode(word.c_str());
                    OLT all[KT_TOK_MAX_ELEMENTS];
                    uint32_t n = 0;
                    // The object is chosen by a mask with the one bit of its code, shifted as a
                    // 64-bit value; the other two masks have all bits set, so they exclude
                    // nothing. The entries come in the order the instance supplies them.
                    kt::vrc::PopulateElementArray(instance, all, KT_TOK_MAX_ELEMENTS, &n, uint64_t{1} << code,
                                                  ~uint64_t{0}, ~uint64_t{0});
                    elements.insert(elements.end(), all, all + n);
                    continue;
                }
                OLT element{};
                KTCDF_ParseSpecifier(word.c_str(), &element.wObjectCode, &element.wLevel, &element.wTag);
                elements.push_back(element);
            }
            TokSetTokenRequest set{};
            set.tHeader = Header(instance, KT_TOK_SET_TOKEN, sizeof set);
            set.dwIndex = setup.token;
            set.dwKind = setup.kind;
            // The set points into the local vector, which must stay alive and unchanged until the
            // access call below has returned.
            set.tSet = ElementSet{1, static_cast<uint32_t>(elements.size()), elements.data()};
            KTTOKAccess(&set.tHeader);
            ASSERT_EQ(set.tHeader.iStatus, KT_OK);
        }
    }

    // One row per token: "normalised | batch | user" (text when it differs
    // from the normalised text is added as "text=...").
    static std::vector<std::string> Rows(VRCInstance *instance) {
        std::vector<std::string> rows;
        const VrcSearchState &search = instance->tSearch;
        // Rows follow the array order, so a comparison with the expected rows checks the number
        // and the position of the tokens as well as their contents.
        for (uint32_t t = 0; t < search.dwTokenCount; ++t) {
            const Token &token = search.ptTokens[t];
            std::string row = std::string(token.sNormalised) + " | " +
                              AusListText(token.atEngineElements, token.dwEngineCount) + " | " +
                              AusListText(token.atFixedElements, token.dwFixedCount);
            std::string text = token.sText;
            // Blanks in front of the typed text would make it differ from the normalised text
            // without meaning. An empty or all-blank text finds no such position and is erased
            // completely. Blanks at the end are kept.
            text.erase(0, text.find_first_not_of(' '));
            if (text != token.sNormalised) row += " | text=" + text;
            // No expected row in these tests carries this mark, so a token that is unexpectedly
            // set aside makes the comparison fail.
            if (token.iConsumed != 0) row += " | aside";
            rows.push_back(row);
        }
        return rows;
    }
};

// Short names for the case tables: the first kind is what Rows prints as the batch list, the
// second what it prints as the user list.
constexpr uint32_t kAusB = KT_TOK_KIND_ENGINE;
constexpr uint32_t kAusU = KT_TOK_KIND_FIXED;

// One text with the lists put on its tokens and the rows wanted afterwards. A token that is named
// in no setup can still end up with a list, as "12 SMITH ST" does in the case with postcode 800.
struct AusPreCase {
    const char *name;
    std::string text;
    std::vector<AusListSetup> lists;
    std::vector<std::string> rows;  // normalised | batch list | user list [| text=...]
};

TEST_F(VrcCountryAusPre, TokensAreReorderedAndSplitByTheirRole) {
    // The first two cases differ only in the trailing ZZ: NSW has index 3 in both, but where it is
    // no longer last, NORTH loses C* and L*. In the postcode cases 800 becomes 0800 while the
    // typed text stays, hence the "text=800"; 99 and 10000 are left alone, and then the street
    // token gets no batch list either. "3/15 SMITH ST" appears twice to show that a batch list and
    // a user list are divided differently: the user list leaves P11 for the flat and P41 P42 for
    // the rest.
    const std::vector<AusPreCase> cases = {
        {"state last at position 3 gives a shift of two",
         "12 SMITH ST, NORTH, SYDNEY, NSW",
         {{0, kAusB, "S11"}, {1, kAusB, "S11"}, {2, kAusB, "S11"}, {3, kAusB, "L*"}},
         {"12 SMITH ST | P* S* B* | ", "NORTH | P* S* C* B* L* | ", "SYDNEY | P* S* C* B* L* | ", "NSW | L11 | "}},
        {"state not last gives a shift of one",
         "12 SMITH ST, NORTH, SYDNEY, NSW, ZZ",
         {{0, kAusB, "S11"}, {1, kAusB, "S11"}, {2, kAusB, "S11"}, {3, kAusB, "L*"}},
         {"12 SMITH ST | P* S* B* | ", "NORTH | P* S* B* | ", "SYDNEY | P* S* C* B* L* | ", "NSW | L11 | ",
          "ZZ |  | "}},
        {"locality, state and postcode in one token",
         "12 SMITH ST, SYDNEY NSW 2000",
         {{0, kAusB, "S11"}, {1, kAusB, "L*"}},
         {"12 SMITH ST | P* S* B* | ", "SYDNEY | C* L21 L22 L23 | ", "NSW | L11 | ", "2000 | C* L21 L22 L23 | "}},
        {"a state code in front is moved to the end",
         "NSW, 12 SMITH ST",
         {{0, kAusB, "L*"}},
         {"12 SMITH ST | P* S* B* | ", "NSW | L11 | "}},
        {"a three-digit postcode gets four digits",
         "12 SMITH ST, 800",
         {{1, kAusU, "C*"}},
         {"12 SMITH ST | P* S* B* | ", "0800 |  | C* | text=800"}},
        {"two digits are no postcode", "12 SMITH ST, 99", {{1, kAusU, "C*"}}, {"12 SMITH ST |  | ", "99 |  | C*"}},
        {"five digits are no postcode",
         "12 SMITH ST, 10000",
         {{1, kAusU, "C*"}},
         {"12 SMITH ST |  | ", "10000 |  | C*"}},
        {"a lot number is split from the street",
         "LOT 12 SMITH ST, SYDNEY, NSW",
         {{0, kAusB, "P*"}, {2, kAusB, "L*"}},
         {"LOT 12 | P13 | ", "SMITH ST | P* S* B* | ", "SYDNEY |  | ", "NSW | L11 | "}},
        {"without a state every token with a batch list takes part",
         "LOT 12 SMITH ST",
         {{0, kAusB, "P*"}},
         {"LOT 12 | P13 | ", "SMITH ST | P* S* B* | "}},
        {"without a state a flat number in a batch list is split",
         "3/15 SMITH ST",
         {{0, kAusB, "P*"}},
         {"3 | P12 P13 P21 P31 P41 P42 | ", "15 SMITH ST | P11 P12 P13 P21 P31 S* B* | "}},
        {"a flat number before a slash", "3/15 SMITH ST", {{0, kAusU, "P*"}},
         {"3 |  | P11", "15 SMITH ST |  | P41 P42"}},
        {"care of is no flat number", "C/0 SMITH", {{0, kAusU, "P*"}}, {"C/0 SMITH |  | P*"}},
        {"a range loses its blanks", "12 - 14 SMITH ST", {{0, kAusU, "P*"}},
         {"12-14 SMITH ST |  | P* | text=12 - 14 SMITH ST"}},
        {"a suffix letter joins its number", "12 A SMITH ST", {{0, kAusU, "P*"}},
         {"12A SMITH ST |  | P* | text=12 A SMITH ST"}},
        {"a letter before a street descriptor stays", "12 A ST", {{0, kAusU, "P*"}}, {"12 A ST |  | P*"}},
    };
    // One instance serves all cases, because Tokenise replaces the tokens and their count before
    // each run.
    VRCInstance *instance = OpenAus();
    ASSERT_NE(instance, nullptr);
    for (const AusPreCase &c : cases) {
        SCOPED_TRACE(c.name);
        Tokenise(instance, c.text.c_str());
        // Must follow Tokenise, as the lists are addressed by token index, and precede the
        // pre-processing, which decides by them.
        GiveLists(instance, c.lists);
        ASSERT_EQ(kt::vrc::PerformAusPreprocessing(instance, instance->tSettings.sFlatUnitItems), KT_OK);
        EXPECT_EQ(Rows(instance), c.rows);
    }
}

// Under cleaning action C the typed text keeps its separator once.
TEST_F(VrcCountryAusPre, FlatSplitKeepsTheTypedSeparatorOnce) {
    // The cleaning action is a session key, so it goes into the second argument and the country
    // keys stay as in the other tests.
    VRCInstance *instance = OpenAus("", "CleaningAction=C\n");
    ASSERT_NE(instance, nullptr);
    Tokenise(instance, "3/15 SMITH ST, SYDNEY, NSW");
    GiveLists(instance, {{0, kAusB, "P*"}, {1, kAusB, "L*"}, {2, kAusB, "L*"}});
    ASSERT_EQ(kt::vrc::PerformAusPreprocessing(instance, instance->tSettings.sFlatUnitItems), KT_OK);
    // Stops before the array is read if the tokens are missing.
    ASSERT_GE(instance->tSearch.dwTokenCount, 2u);
    // The typed text is examined because the separator shows there. The expected "3/" fails both
    // when the slash is lost and when it is written twice.
    std::string first = instance->tSearch.ptTokens[0].sText;
    first.erase(0, first.find_first_not_of(' '));
    EXPECT_EQ(first, "3/");
}

TEST_F(VrcCountryAusPre, CertifiedLocalityIsCutAfterVia) {
    VRCInstance *instance = OpenAus();
    ASSERT_NE(instance, nullptr);
    // Set directly in the opened instance and left on for all three cases below.
    instance->tSettings.bCertification = 1;
    // In the first case the normalised text is cut behind the blank after VIA. This is why the row
    // has two blanks before the bar: one ends the text, one belongs to the separator. The typed
    // text keeps PARRAMATTA and so shows up as "text=". In the last case the second VIA starts at
    // offset 4 and a letter follows, yet nothing is cut.
    const std::vector<AusPreCase> cases = {
        {"cut", "12 SMITH ST, NORTH SYDNEY VIA PARRAMATTA", {{1, kAusU, "L21"}},
         {"12 SMITH ST | P* S* B* | ", "NORTH SYDNEY VIA  |  | L21 | text=NORTH SYDNEY VIA PARRAMATTA"}},
        {"no letter after via", "12 SMITH ST, NORTH VIA 2", {{1, kAusU, "L21"}},
         {"12 SMITH ST | P* S* B* | ", "NORTH VIA 2 |  | L21"}},
        {"via right after the first three letters", "12 SMITH ST, VIA VIA X", {{1, kAusU, "L21"}},
         {"12 SMITH ST | P* S* B* | ", "VIA VIA X |  | L21"}},
    };
    for (const AusPreCase &c : cases) {
        SCOPED_TRACE(c.name);
        Tokenise(instance, c.text.c_str());
        GiveLists(instance, c.lists);
        ASSERT_EQ(kt::vrc::PerformAusPreprocessing(instance, instance->tSettings.sFlatUnitItems), KT_OK);
        EXPECT_EQ(Rows(instance), c.rows);
    }
}

TEST_F(VrcCountryAusPre, SecondaryInformationIsSplitFromTheStreet) {
    // The line with "+" continues the key before it, so both groups of words belong to one
    // SecondaryInfo value. The case texts start with LEVEL and UNIT from these groups.
    VRCInstance *instance = OpenAus("SecondaryInfo=F,N,FLAT,UNIT\n+L,N,LEVEL,LVL\n");
    ASSERT_NE(instance, nullptr);
    // A user list of P* is divided by the split: "LEVEL 2" takes P11 and the street P31 P41 P42.
    // With "UNIT 3 12 SMITH ST" the rest is left without a list. A list of the single element P11
    // has nothing to divide, so the token stays whole.
    const std::vector<AusPreCase> cases = {
        {"a level before the street", "LEVEL 2 SMITH ST", {{0, kAusU, "P*"}},
         {"LEVEL 2 |  | P11", "SMITH ST |  | P31 P41 P42"}},
        {"a flat before the premise number is split off at the blank", "UNIT 3 12 SMITH ST", {{0, kAusU, "P*"}},
         {"UNIT 3 |  | P11", "12 SMITH ST |  | "}},
        {"one user element is not split", "LEVEL 2 SMITH ST", {{0, kAusU, "P11"}}, {"LEVEL 2 SMITH ST |  | P11"}},
    };
    for (const AusPreCase &c : cases) {
        SCOPED_TRACE(c.name);
        Tokenise(instance, c.text.c_str());
        GiveLists(instance, c.lists);
        ASSERT_EQ(kt::vrc::PerformAusPreprocessing(instance, instance->tSettings.sFlatUnitItems), KT_OK);
        EXPECT_EQ(Rows(instance), c.rows);
    }
}

TEST_F(VrcCountryAusPre, MidprocessingWantsAStreetOrAPOBox) {
    struct MidCase {
        const char *text;
        std::vector<AusListSetup> lists;
        bool wanted;
    };
    // The answer depends on the lists and not on how the text looks: SMITH ST counts with S11 in
    // either list, but not with P* alone.
    const std::vector<MidCase> cases = {
        {"SMITH ST, SYDNEY", {{0, kAusB, "S11"}, {1, kAusB, "L*"}}, true},
        {"SMITH ST, SYDNEY", {{0, kAusU, "S11"}, {1, kAusB, "L*"}}, true},
        {"SMITH ST, SYDNEY", {{0, kAusB, "P*"}, {1, kAusB, "L*"}}, false},
        {"PO BOX 12, SYDNEY", {{0, kAusB, "B11"}, {1, kAusB, "L*"}}, true},
    };
    VRCInstance *instance = OpenAus();
    ASSERT_NE(instance, nullptr);
    for (const MidCase &c : cases) {
        SCOPED_TRACE(c.text);
        Tokenise(instance, c.text);
        GiveLists(instance, c.lists);
        // Called without the pre-processing, so the lists are exactly those given above.
        EXPECT_EQ(kt::vrc::PerformAusMidprocessing(instance), c.wanted);
    }
    // A street token that is set aside does not count; a PO box element of
    // its own counts without a text.
    Tokenise(instance, "SMITH ST, SYDNEY");
    GiveLists(instance, {{0, kAusB, "S11"}, {1, kAusB, "B13"}});
    // With the street token out of play, the true result below can come just from the B13 of token
    // 1.
    instance->tSearch.ptTokens[0].iConsumed = 1;
    instance->tSearch.ptTokens[1].sNormalised[0] = '\0';
    EXPECT_TRUE(kt::vrc::PerformAusMidprocessing(instance));
    // Replaces B13 by B11 while the text of token 1 is still empty and token 0 still set aside.
    // B11 counted in the table above, where its token had the text PO BOX 12; without a text it
    // does not.
    GiveLists(instance, {{1, kAusB, "B11"}});
    EXPECT_FALSE(kt::vrc::PerformAusMidprocessing(instance));
}

// The fuzz target's seeds, their prefixes and damaged forms: whatever the
// text, the tokens keep the tokeniser's limits.
class VrcCountryAusPreSeeds : public kt::test::KernelTest {};

TEST_F(VrcCountryAusPreSeeds, SeedsAndTheirDamagedFormsKeepTheTokenLimits) {
    // Built once and shared by all replayed inputs; the check of ok() keeps the replay from
    // running on a host that did not open.
    const kt::test::VrcAusPreFuzzHost host;
    ASSERT_TRUE(host.ok());
    const auto drive = [&host](const uint8_t *data, size_t size) { return kt::test::DriveVrcAusPre(host, data, size); };
    // The lower bound makes the test fail when the corpus is not found or has shrunk, where a
    // replay of nothing would otherwise pass.
    EXPECT_GE(kt::test::ReplaySeedCorpus("vrc_country_aus", drive, 3, 2), 5u);
}

}  // namespace vrc_country_aus_pre_test
