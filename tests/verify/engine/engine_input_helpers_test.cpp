// Input text helpers: the word cutters, the dictionary search texts of the
// per-search reset, a stage's token selection, the care-of prefixes, the
// clean street and place texts of the countries, the interim builders with
// their map entries, and the insertion of a text into an element's tag.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_vrh_lld.h"
#include "support/engine/engine_tokens.h"
#include "support/datasets/engine_word_list.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_map.h"
#include "verify/engine/settings/engine_script.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::MapEntry;
using kt::test::EngineTokenSpec;
using kt::test::MakeResourceWordList;
using kt::test::WordListOrder;

// An instance with small street descriptor, premise form, care-of,
// preposition and clean street lists.
class EngineInputHelpers : public kt::test::KernelTest {
protected:
    // The base set-up runs first, before the instance and its word lists are made. Each list holds
    // just the few words the tests use, so a word such as LANE is not a descriptor here.
    void SetUp() override {
        KernelTest::SetUp();
        instance_ = std::make_unique<EngineInstance>();
        auto &settings = instance_->settings;
        settings.streetDescSearch = MakeResourceWordList({"ROAD", "STREET", "STRASSE", "ST"}, WordListOrder::Sorted);
        settings.premSearchForms = MakeResourceWordList({"FLAT", "APT"}, WordListOrder::Sorted);
        auto &words = instance_->words;
        // AEBLE is in the list for the care-of case that matches only after accents are replaced.
        words.careOfPrefixes = MakeResourceWordList({"C/O", "CARE OF", "AEBLE"}, WordListOrder::Sorted);
        words.streetPrepositions = MakeResourceWordList({"AM", "IM"}, WordListOrder::Sorted);
        words.cleanStreet = MakeResourceWordList({"APT", "STE", "#"}, WordListOrder::Sorted);
        // Stops before any test runs if the lists were not built, since an empty list would make
        // many "nothing found" cases pass for the wrong reason.
        ASSERT_EQ(words.cleanStreet.count, 3u);
    }
    void TearDown() override {
        // Releases what the instance holds while the kernel fixture is still up. The instance
        // object itself is freed later by the unique_ptr.
        kt::engine::ReleaseEngineInstance(instance_.get());
        KernelTest::TearDown();
    }
    // Replaces the token array of the instance, so a test can call it once per case.
    void SetTokens(std::initializer_list<EngineTokenSpec> tokens) {
        ASSERT_EQ(kt::test::SetEngineTokens(instance_.get(), tokens), 0);
    }
    // Finds the record at the time of the call and does not check the index. After SetTokens, call
    // it again instead of keeping an earlier reference.
    EngineToken &Token(uint32_t i) { return instance_->input.address.records[i]; }
    uint32_t TokenCount() const { return instance_->input.address.count; }
    // Parses a term script and hands the tree to the given stage. The instance owns it from then
    // on.
    void SetStageTerms(uint32_t stage, const char *text) {
        kt::engine::ExprNode *root = nullptr;
        ASSERT_EQ(kt::engine::ParseTermSpec(instance_.get(), &root, text, stage), 0) << text;
        // The old tree is destroyed once the new text has parsed, so a parse failure leaves the
        // stage with a valid tree. Without this call the earlier tree would leak.
        kt::engine::DestroyExprTree(instance_->settings.stages.stages[stage].terms);
        instance_->settings.stages.stages[stage].terms = root;
    }
    // Runs the street cleaning of one country on a copy, because the call changes its text in
    // place. The country stays set in the instance afterwards.
    std::string CleanCountry(uint32_t country, const char *text) {
        instance_->settings.country = country;
        char buffer[kt::engine::kEngineTextSize];
        std::strcpy(buffer, text);
        kt::engine::CleanCountryStreet(instance_.get(), buffer);
        return buffer;
    }

    std::unique_ptr<EngineInstance> instance_;
};

// StoreLastWord goes back from the end past words with a number and premise forms and returns the
// word it reaches. "BAKER STREET 12A" loses 12A and gives STREET.
TEST_F(EngineInputHelpers, StoreLastWordCutsNumbersAndPremiseForms) {
    struct Case {
        const char *text;
        bool atPunctuation;
        const char *word;
        // Expected return value: true when something was cut off, false when the whole text is
        // returned. "HIGH 12" gives true although HIGH is also the first word.
        bool separated;
    };
    // The two HIGH-STREET rows differ just in the punctuation flag: without it the hyphen is part
    // of the word. A premise form that is the whole text is kept, so FLAT stays and " FLAT" even
    // keeps its leading blank.
    const Case cases[] = {
        {"BAKER STREET 12A", false, "STREET", true},
        {"HIGH STREET 12", false, "STREET", true},
        {"HIGH STREET FLAT", false, "STREET", true},  // a premise form is passed over
        {"FLAT", false, "FLAT", false},
        {" FLAT", false, " FLAT", false},
        {"HIGH 12", false, "HIGH", true},             // cut back to the start
        {"HIGH-STREET", false, "HIGH-STREET", false},
        {"HIGH-STREET", true, "STREET", true},
        {"MAIN ST,12", true, "ST", true},
        {"", false, "", false},
    };
    for (const Case &c : cases) {
        char out[kt::engine::kEngineTextSize];
        EXPECT_EQ(kt::engine::StoreLastWord(instance_.get(), c.text, out, sizeof out, c.atPunctuation), c.separated)
            << c.text;
        EXPECT_STREQ(out, c.word) << c.text;
    }
    // The output may be the text itself, and is cut to its size.
    char same[kt::engine::kEngineTextSize] = "BAKER STREET 12A";
    EXPECT_TRUE(kt::engine::StoreLastWord(instance_.get(), same, same, sizeof same, false));
    EXPECT_STREQ(same, "STREET");
    // Four bytes hold three letters and the NUL, so STREET is cut to STR and nothing is written
    // past the buffer.
    char small[4];
    kt::engine::StoreLastWord(instance_.get(), "BAKER STREET", small, sizeof small, false);
    EXPECT_STREQ(small, "STR");
}

// The first word is what stands before the first blank. The right part begins directly after the
// first word with a number, blank included, so "FLAT 3A REAR" gives " REAR".
TEST_F(EngineInputHelpers, FirstWordAndRightOfNumeric) {
    struct Case {
        const char *text;
        const char *first;
        const char *right;
    };
    // "HIGH 12" has nothing after its number and "HIGH STREET" has no number; in both the whole
    // text is returned, not an empty one.
    const Case cases[] = {
        {"12 HIGH STREET", "12", " HIGH STREET"},
        {"HIGH STREET", "HIGH", "HIGH STREET"},
        {"HIGH 12", "HIGH", "HIGH 12"},
        {"FLAT 3A REAR", "FLAT", " REAR"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        char out[kt::engine::kEngineTextSize];
        kt::engine::StoreFirstWord(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.first) << c.text;
        kt::engine::StoreRightOfNumeric(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.right) << c.text;
        std::strcpy(out, c.text);
        // Source and target are the same buffer here, so the move to the front must cope with
        // overlap.
        kt::engine::StoreRightOfNumeric(out, out, sizeof out);
        EXPECT_STREQ(out, c.right) << c.text << " in place";
    }
}

TEST_F(EngineInputHelpers, DictionarySearchTextsOfTheResets) {
    // batchBits has one bit per object code: 0x8 is 1 << 3 for a street, and 0x21 joins 1 << 0 for
    // a premise with 1 << 5 for a PO box.
    SetTokens({
        {.search = "12 HIGH ST", .batchBits = 0x8},
        {.search = "12 HIGH ST", .batchBits = 0x10},     // a postcode keeps its number
        {.search = "12 HIGH ST", .batchBits = 0x1},      // premise only
        {.search = "12 HIGH ST", .batchBits = 0x21},     // premise and PO box
        {.search = "C/O 7 S*M?I@TH", .batchBits = 0x1},  // care-of, number, wildcards
        {.search = "12A HIGH", .batchBits = 0x8},        // not digits followed by a blank
        {.search = "*@?", .batchBits = 0x8},
    });
    for (uint32_t i = 0; i < TokenCount(); ++i) {
        // Every mark is set before the reset, so the zeros checked afterwards must come from the
        // reset.
        Token(i).wordUse = 0x3f;
        Token(i).stageIn = Token(i).stageLastWord = Token(i).stageLastWordPunct = 0x4;
        Token(i).placeLookup.flags = 0x10;
    }
    EXPECT_EQ(kt::engine::GenericPreProcess(instance_.get(), instance_->input.address.records, TokenCount()), 0);
    // The generic reset drops a leading number that is followed by a blank, unless the token can
    // be a postcode or a PO box. Wildcards go in each case, so "*@?" ends up empty.
    const char *generic[] = {"HIGH ST", "12 HIGH ST", "HIGH ST", "12 HIGH ST", "SMITH", "12A HIGH", ""};
    for (uint32_t i = 0; i < TokenCount(); ++i) {
        EXPECT_STREQ(Token(i).dictSearchText, generic[i]) << i;
        EXPECT_EQ(Token(i).wordUse, 0u);
        EXPECT_EQ(Token(i).stageIn | Token(i).stageLastWord | Token(i).stageLastWordPunct, 0u);
        EXPECT_EQ(Token(i).placeLookup.flags, 0u);
    }
    // This reset runs on tokens the generic one has already shortened, and token 0 must get its 12
    // back. The search text is therefore built again from the token's own text, not from the
    // previous result.
    EXPECT_EQ(kt::engine::ResetMorvaneSearch(instance_.get(), instance_->input.address.records, TokenCount()), 0);
    // Differs from the generic list in token 0 alone: the street keeps its number here, while the
    // premise-only token still loses it.
    const char *morvane[] = {"12 HIGH ST", "12 HIGH ST", "HIGH ST", "12 HIGH ST", "SMITH", "12A HIGH", ""};
    for (uint32_t i = 0; i < TokenCount(); ++i) EXPECT_STREQ(Token(i).dictSearchText, morvane[i]) << i;
}

TEST_F(EngineInputHelpers, PreProcessStageTakesOneCutByPrecedence) {
    SetTokens({
        {.search = "HIGH STREET", .batchBits = 0x8},
        {.search = "LONDON", .batchBits = 0x40},
        {.search = "UNKNOWN"},  // no pattern: never in a stage
    });
    // Each script asks for two cuts, and the checks below show which one wins. One cut is recorded
    // per token and stage, with clean street as an extra that can stand beside it.
    SetStageTerms(3, "AND(LW(A),FW(A))");    // last word beats first word
    SetStageTerms(4, "AND(FW(A),CS(A))");    // clean street is taken besides
    SetStageTerms(5, "AND(LWP(A),FW(A))");   // last word at punctuation beats first word
    SetStageTerms(6, "AND(RN(A),FW(A))");
    SetStageTerms(7, "LW(T)");
    for (uint32_t stage = 3; stage <= 7; ++stage) EXPECT_EQ(kt::engine::PreProcessStage(instance_.get(), stage), 0);
    const EngineToken &a = Token(0);
    // Stage n is bit n of each mask. Stages 3 and 7 take the last word, which gives 0x88.
    EXPECT_EQ(a.stageLastWord, (1u << 3) | (1u << 7));
    // Stages 4 and 6 take the first word. In stage 6 it beats the part right of the number, so
    // stageRightOfNumber stays 0.
    EXPECT_EQ(a.stageFirstWord, (1u << 4) | (1u << 6));
    EXPECT_EQ(a.stageCleanStreet, 1u << 4);
    EXPECT_EQ(a.stageLastWordPunct, 1u << 5);
    EXPECT_EQ(a.stageRightOfNumber, 0u);
    // Bits 3 to 7, one for each stage the token is in: 0x08 + 0x10 + 0x20 + 0x40 + 0x80 is 0xf8.
    EXPECT_EQ(a.stageIn, 0xf8u);
    // For a token that is taken, the working flags are cleared once they have been turned into
    // stage bits.
    EXPECT_EQ(a.wordUse, 0u);
    EXPECT_EQ(Token(1).stageIn, 0xf8u);
    EXPECT_EQ(Token(1).stageLastWord, (1u << 3) | (1u << 7));
    const EngineToken &none = Token(2);
    EXPECT_EQ(none.stageIn | none.stageLastWord | none.stageFirstWord, 0u);
    EXPECT_NE(none.wordUse, 0u);  // the flags stay as the evaluation left them

    // Stages past the masks' 32 bits and past the stage table set nothing.
    for (const uint32_t stage : {20u, 31u, 32u, 40u, 0xffffffffu}) {
        // Such a stage number must be turned away before the shift, because shifting a 32-bit
        // value by 32 or more is undefined. The call still returns 0, so this is not an error for
        // the caller.
        EXPECT_EQ(kt::engine::PreProcessStage(instance_.get(), stage), 0);
        EXPECT_EQ(a.stageIn, 0xf8u) << stage;
    }
}

// SkipCareOf moves a pointer within the original text, while StripCareOf removes the prefix from
// the text itself. They differ when the prefix matches only without accents.
TEST_F(EngineInputHelpers, CareOfPrefixes) {
    struct Case {
        const char *text;
        const char *skipped;
        const char *stripped;
    };
    // An entry must be followed by a blank or a digit to count, so "C/OX" is left alone. The
    // literals after \xC6 are split because B is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    const Case cases[] = {
        {"C/O SMITH", "SMITH", "SMITH"},
        {"c/o   Jones 12", "Jones 12", "Jones 12"},
        {"C/O12 HIGH ST", "12 HIGH ST", "12 HIGH ST"},  // a digit ends the entry
        {"C/OX SMITH", "C/OX SMITH", "C/OX SMITH"},     // no entry ends there
        {"CARE OF BROWN", "BROWN", "BROWN"},
        {"\xC6" "BLE HANSEN", "\xC6" "BLE HANSEN", "HANSEN"},  // only the accent-free copy holds AEBLE
        {"SMITH C/O", "SMITH C/O", "SMITH C/O"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        // Set to null first, so the assertion shows that the call writes the pointer even when
        // there is no prefix.
        const char *position = nullptr;
        kt::engine::SkipCareOf(instance_.get(), c.text, &position);
        ASSERT_NE(position, nullptr);
        EXPECT_STREQ(position, c.skipped) << c.text;
        char text[kt::engine::kEngineTextSize];
        std::strcpy(text, c.text);
        // The return value must say whether the text was changed, so it is worked out from the two
        // texts of the case.
        EXPECT_EQ(kt::engine::StripCareOf(instance_.get(), text), std::strcmp(c.text, c.stripped) != 0) << c.text;
        EXPECT_STREQ(text, c.stripped) << c.text;
    }

    // position and significant start with values other than the expected ones, so the call must
    // write both. For "C/O JONES LTD" the position is 3, just after the prefix.
    SetTokens({{.search = "C/O JONES LTD"}, {.search = "JONES"}});
    uint32_t position = 0;
    bool significant = true;
    EXPECT_TRUE(kt::engine::UnusedCareOf(instance_.get(), 0, 0, &position, &significant));
    EXPECT_EQ(position, 3u);
    EXPECT_FALSE(significant);
    EXPECT_FALSE(kt::engine::UnusedCareOf(instance_.get(), 0, 2, &position, &significant));  // entries over the limit
    EXPECT_FALSE(kt::engine::UnusedCareOf(instance_.get(), 1, 0, &position, &significant));
    EXPECT_FALSE(kt::engine::UnusedCareOf(instance_.get(), 9, 0, &position, &significant));  // no such token
}

TEST_F(EngineInputHelpers, ContainsPremForm) {
    struct Case {
        uint32_t country;
        const char *text;
        bool result;
    };
    // A premise form is a listed word or a number with at most one letter: "12A" counts, "12AB"
    // does not. Ranges with - or / count in GBR, but + is accepted just in DEU. "HIGH12" fails
    // because its digits do not start the word.
    const Case cases[] = {
        {kt::engine::kCountryGbr, "12 HIGH ST", true},  {kt::engine::kCountryGbr, "HIGH ST 12A", true},
        {kt::engine::kCountryGbr, "12-14 HIGH", true},  {kt::engine::kCountryGbr, "3/4", true},
        {kt::engine::kCountryGbr, "12FLAT", true},      {kt::engine::kCountryGbr, "FLAT ONE", true},
        {kt::engine::kCountryGbr, "12AB HIGH", false},  {kt::engine::kCountryGbr, "HIGH12", false},
        {kt::engine::kCountryGbr, "12+14", false},      {kt::engine::kCountryDeu, "12+14", true},
        {kt::engine::kCountryGbr, "", false},
    };
    for (const Case &c : cases) {
        instance_->settings.country = c.country;
        EXPECT_EQ(kt::engine::ContainsPremForm(instance_.get(), c.text), c.result) << c.text;
    }
}

TEST_F(EngineInputHelpers, CountryStreetCleaning) {
    using namespace kt::engine;
    struct Case {
        uint32_t country;
        const char *text;
        const char *clean;
    };
    // GBR drops a leading NO, numbers and single letters; DEU cuts descriptors and prepositions;
    // FRX cuts from CEDEX on; USA cuts a unit word with its number or single letter. "HAUPTSTRASSE
    // 12" loses 12 first and then STRASSE, leaving HAUPT. In "RUE STE MARIE" the word after STE is
    // not a unit number, so nothing is cut.
    const Case cases[] = {
        {kCountryGbr, "NO 12 HIGH ST", "HIGH ST"},
        {kCountryGbr, "no  A HIGH ST", "HIGH ST"},
        {kCountryGbr, "NOTTING HILL", "NOTTING HILL"},
        {kCountryGbr, "A B", "B"},                        // the last word stays
        {kCountryDeu, "HAUPTSTRASSE 12", "HAUPT"},
        {kCountryDeu, "HAUPT-STRASSE", "HAUPT"},
        {kCountryDeu, "LANGE  STRASSE", "LANGE"},
        {kCountryDeu, "STRASSE", "STRASSE"},              // a descriptor that starts the text stays
        {kCountryDeu, "AM MARKT", "MARKT"},
        {kCountryDeu, "MARKT  AM", "MARKT"},
        {kCountryDeu, "AM", ""},
        {kCountryDeu, "12 A", "12"},                      // the first word stays
        {kCountryFrx, "PARIS CEDEX 07", "PARIS"},
        {kCountryFrx, "LYON cedex", "LYON"},
        {kCountryFrx, "CEDE", "CEDE"},
        {kCountryUsa, "MAIN ST APT 5", "MAIN ST"},
        {kCountryUsa, "MAIN ST #5", "MAIN ST"},
        {kCountryUsa, "MAIN ST APT5", "MAIN ST"},
        {kCountryUsa, "MAIN ST APT B", "MAIN ST"},
        {kCountryUsa, "MAIN ST APT REAR", "MAIN ST APT REAR"},
        {kCountryUsa, "APT 5 MAIN ST", "APT 5 MAIN ST"},  // never cut before the first word
        {kCountryUsa, "RUE STE MARIE", "RUE STE MARIE"},
        {kCountryNld, "NO 12 HIGH ST", "NO 12 HIGH ST"},
    };
    // The last row has the GBR text with country NLD and expects it back unchanged: the rules
    // belong to a country and are not applied to others.
    for (const Case &c : cases) EXPECT_EQ(CleanCountry(c.country, c.text), c.clean) << c.country << " " << c.text;
}

TEST_F(EngineInputHelpers, CleanStreetTexts) {
    struct Case {
        uint32_t country;
        const char *previous;
        uint64_t bits;
        const char *dict;
        const char *cleanStreet;  // null: none made
        // The search text of the token after the call. Cleaning can shorten it as well, as in "NO
        // 5 HIGH LANE", so it is checked apart from the clean street text.
        const char *dictAfter;
    };
    // "HIGH STREET EAST END" is cut after the descriptor and gives "HIGH STREET". When the
    // descriptor is already last there is nothing to cut, so no clean text is made. The DEU row
    // changes the search text to HAUPT but makes no clean street.
    const Case cases[] = {
        {kt::engine::kCountryGbr, "HIGH", 0x2, "ROAD", "HIGH ROAD", "ROAD"},         // joined
        {kt::engine::kCountryGbr, "12", 0x2, "ROAD", nullptr, "ROAD"},               // a number is not joined
        {kt::engine::kCountryGbr, "HIGH", 0x8, "ROAD", nullptr, "ROAD"},             // nor a street component
        {kt::engine::kCountryGbr, "X", 0x8, "HIGH STREET EAST END", "HIGH STREET", "HIGH STREET EAST END"},
        {kt::engine::kCountryGbr, "X", 0x8, "HIGH STREET", nullptr, "HIGH STREET"},  // descriptor last
        {kt::engine::kCountrySgp, "X", 0x8, "FLAT 3 ORCHARD RD", "ORCHARD RD", "FLAT 3 ORCHARD RD"},
        {kt::engine::kCountrySgp, "X", 0x8, "FLAT 3", nullptr, "FLAT 3"},
        {kt::engine::kCountryGbr, "X", 0x8, "NO 5 HIGH LANE", "HIGH LANE", "HIGH LANE"},
        {kt::engine::kCountryDeu, "X", 0x8, "HAUPTSTRASSE 12", nullptr, "HAUPT"},
    };
    for (const Case &c : cases) {
        instance_->settings.country = c.country;
        // Token 0 is the neighbour in front and token 1 the one being cleaned. A token that is not
        // a street, here 0x2, can take the word before it, so "HIGH" and "ROAD" give "HIGH ROAD".
        SetTokens({{.search = c.previous, .batchBits = 0x8}, {.search = c.dict, .batchBits = c.bits}});
        // Counts the clean texts made. It starts at 0 for each case, so it must end as 1 or 0 in
        // step with cleanStreetMade.
        uint32_t counter = 0;
        kt::engine::CleanStreet(instance_.get(), instance_->input.address.records, 1, &counter);
        const EngineToken &token = Token(1);
        EXPECT_EQ(token.cleanStreetMade != 0, c.cleanStreet != nullptr) << c.dict;
        EXPECT_EQ(counter, c.cleanStreet != nullptr ? 1u : 0u) << c.dict;
        if (c.cleanStreet != nullptr) {
            EXPECT_STREQ(token.cleanStreet, c.cleanStreet) << c.dict;
        }
        EXPECT_STREQ(token.dictSearchText, c.dictAfter) << c.dict;
    }
}

TEST_F(EngineInputHelpers, CleanPlace) {
    struct Case {
        uint32_t country;
        const char *text;
        const char *clean;
    };
    // FRX removes hyphens without leaving a blank and drops the parentheses. GBR removes a leading
    // NR with the blanks after it, but only as a whole word, so NRX stays. DEU leaves the same
    // signs in place.
    const Case cases[] = {
        {kt::engine::kCountryFrx, "ST-\xC9TIENNE (42)", "ST\xC9TIENNE 42"},
        {kt::engine::kCountryGbr, "NR  OXFORD", "OXFORD"},
        {kt::engine::kCountryGbr, "NRX OXFORD", "NRX OXFORD"},
        {kt::engine::kCountryDeu, "NR (X)", "NR (X)"},
    };
    for (const Case &c : cases) {
        char text[kt::engine::kEngineTextSize];
        std::strcpy(text, c.text);
        kt::engine::CleanPlace(c.country, text);
        EXPECT_STREQ(text, c.clean) << c.text;
    }
}

TEST_F(EngineInputHelpers, StreetInterimWritesASortedMapEntryInSearchMode3) {
    instance_->settings.searchMode = 3;
    // Room for three entries with two already in the map, so the first successful call fills it
    // and the next one finds no space.
    instance_->settings.maxMapEntries = 3;
    SetTokens({{.search = "12 HIGH STREET", .batchBits = 0x8}, {.search = "LONDON", .batchBits = 0x40}});
    // The two entries are out of order on purpose: token 1 comes first, then token 0 by
    // zero-initialisation. The new entry belongs between them, so appending it without sorting
    // would fail the checks.
    MapEntry map[3] = {};
    map[0].token = 1;
    map[0].last = 7;
    map[0].objectCode = 6;
    map[0].instance = 255;
    map[1].last = 3;
    map[1].instance = 255;
    uint32_t count = 2;
    char street[32];
    char descriptor[16];
    ASSERT_TRUE(kt::engine::StreetInterim(instance_.get(), map, &count, street, sizeof street, descriptor,
                                          sizeof descriptor, 0, 1, 0, 6, false, false));
    EXPECT_STREQ(street, "HIGH");
    EXPECT_STREQ(descriptor, "STREET");
    ASSERT_EQ(count, 3u);
    // By token, then first character.
    EXPECT_EQ(map[0].token, 0u);
    EXPECT_EQ(map[0].first, 0);
    EXPECT_EQ(map[1].token, 0u);
    // The new entry starts at 3, where HIGH begins in "12 HIGH STREET", because the house number
    // is not part of the street.
    EXPECT_EQ(map[1].first, 3);
    EXPECT_EQ(map[1].last, 15);
    EXPECT_EQ(map[1].objectCode, 3u);
    EXPECT_EQ(map[1].instance, 255u);
    EXPECT_EQ(map[2].token, 1u);

    // A full map takes no more; the answer stands.
    EXPECT_TRUE(kt::engine::StreetInterim(instance_.get(), map, &count, street, sizeof street, descriptor,
                                          sizeof descriptor, 0, 1, 0, 6, true, false));
    // The call above still returns true with a full map, so its result alone does not tell whether
    // an entry was written; the count does.
    EXPECT_EQ(count, 3u);
    // Without a street text the descriptor's offset is the position.
    uint32_t offset = 0;
    ASSERT_TRUE(kt::engine::FindStreetDescriptor(instance_.get(), "12 HIGH STREET", nullptr, 0, descriptor,
                                                 sizeof descriptor, &offset, true, false));
    // Counted from 0, the S of STREET in "12 HIGH STREET" is at 8. When a street buffer is given,
    // the offset is that of the street text instead.
    EXPECT_EQ(offset, 8u);
    // A span that starts after the descriptor's word, or a street too long
    // for the buffer, finds nothing; nor does another search mode write.
    count = 0;
    EXPECT_FALSE(kt::engine::StreetInterim(instance_.get(), map, &count, street, sizeof street, descriptor,
                                           sizeof descriptor, 0, 0, 8, 14, false, false));
    // A buffer of four cannot hold HIGH and its NUL. The call fails here instead of cutting the
    // text, unlike StoreLastWord.
    EXPECT_FALSE(kt::engine::StreetInterim(instance_.get(), map, &count, street, 4, descriptor, sizeof descriptor, 0,
                                           1, 0, 6, false, false));
    // The texts are still found in mode 0 and the call returns true, but count stays 0: entries
    // are written for search mode 3.
    instance_->settings.searchMode = 0;
    EXPECT_TRUE(kt::engine::StreetInterim(instance_.get(), map, &count, street, sizeof street, descriptor,
                                          sizeof descriptor, 0, 1, 0, 6, false, false));
    EXPECT_EQ(count, 0u);
}

TEST_F(EngineInputHelpers, FindStreetDescriptorStopsAtTheEndOnlyWhenAsked) {
    char street[32];
    char descriptor[16];
    uint32_t offset = 0;
    // Without the end flag the first descriptor with a word in front wins, so ROAD is found and
    // the street is X.
    ASSERT_TRUE(kt::engine::FindStreetDescriptor(instance_.get(), "X ROAD 5 MILL STREET", street, sizeof street,
                                                 descriptor, sizeof descriptor, &offset, false, false));
    EXPECT_STREQ(street, "X");
    EXPECT_STREQ(descriptor, "ROAD");
    ASSERT_TRUE(kt::engine::FindStreetDescriptor(instance_.get(), "X ROAD 5 MILL STREET", street, sizeof street,
                                                 descriptor, sizeof descriptor, &offset, false, true));
    EXPECT_STREQ(street, "MILL");  // after the house number
    // In "X ROAD 5 MILL STREET" the M of MILL is at 9. The street begins after the number 5, so
    // the earlier X ROAD is left out.
    EXPECT_EQ(offset, 9u);
    EXPECT_STREQ(descriptor, "STREET");
    // With no word in front of the descriptor there is no street name to return, so the search
    // fails.
    EXPECT_FALSE(kt::engine::FindStreetDescriptor(instance_.get(), "STREET", street, sizeof street, descriptor,
                                                  sizeof descriptor, &offset, false, false));  // not the first word
}

TEST_F(EngineInputHelpers, POBoxInterimNeedsAPOBoxComponentAtLevelZero) {
    instance_->settings.searchMode = 3;
    instance_->settings.maxMapEntries = 4;
    // The tokens cover the four situations: a PO box in the batch pattern, one in the user pattern
    // behind a street, a plain place, and a PO box component at level 1.
    SetTokens({
        {.search = " PO BOX 12 ", .batch = {{5, 0, 7}}},
        {.search = "BOX 9", .batchBits = 0x8, .user = {{5, 0, 8}}},
        {.search = "LONDON", .batchBits = 0x40},
        {.search = "BOX 3", .batch = {{5, 1, 7}}},
    });
    MapEntry map[4] = {};
    uint32_t count = 0;
    char text[32];
    EXPECT_TRUE(kt::engine::POBoxInterim(instance_.get(), map, &count, 7, text, sizeof text, 0, 0, 0, 95, false));
    // The blanks at both ends of the token text are trimmed.
    EXPECT_STREQ(text, "PO BOX 12");
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(map[0].objectCode, 5u);
    EXPECT_EQ(map[0].tag, 7u);
    EXPECT_EQ(map[0].last, 12);
    // The user pattern counts when the batch pattern is not a PO box.
    count = 0;
    EXPECT_TRUE(kt::engine::POBoxInterim(instance_.get(), map, &count, 8, text, sizeof text, 1, 1, 0, 95, true));
    // With the last argument true the text is emptied. The buffer still held "PO BOX 12" from the
    // call before, so the call must have written it.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(count, 1u);
    // Another item: true, but nothing written.
    count = 0;
    // The token's item is 7 and 9 is asked for. The token is still a PO box, which makes the
    // answer true, but no entry is written.
    EXPECT_TRUE(kt::engine::POBoxInterim(instance_.get(), map, &count, 9, text, sizeof text, 0, 0, 0, 95, false));
    EXPECT_EQ(count, 0u);
    // A level other than 0, a place, or an end token cut by the span.
    EXPECT_FALSE(kt::engine::POBoxInterim(instance_.get(), map, &count, 7, text, sizeof text, 3, 3, 0, 95, false));
    EXPECT_FALSE(kt::engine::POBoxInterim(instance_.get(), map, &count, 7, text, sizeof text, 2, 2, 0, 95, false));
    // The span begins at character 2 of the single token and so cuts it. No whole token is left,
    // and the answer is false.
    EXPECT_FALSE(kt::engine::POBoxInterim(instance_.get(), map, &count, 7, text, sizeof text, 0, 0, 2, 95, false));
    // The answer is the lowest used token's: end tokens are skipped when the
    // span starts inside the first one.
    EXPECT_TRUE(kt::engine::POBoxInterim(instance_.get(), map, &count, 8, text, sizeof text, 0, 3, 2, 95, true));
    // Token 1 is cut by the start and skipped, which leaves the place in token 2. In the call
    // before, skipping token 0 left token 1, whose user pattern is a PO box.
    EXPECT_FALSE(kt::engine::POBoxInterim(instance_.get(), map, &count, 8, text, sizeof text, 1, 2, 1, 95, true));
    EXPECT_FALSE(kt::engine::POBoxInterim(instance_.get(), map, &count, 7, text, sizeof text, 2, 3, 0, 95, false));
    // The cut can also be at the end: character 5 lies inside " PO BOX 12 ", so the only token is
    // not used.
    EXPECT_FALSE(kt::engine::POBoxInterim(instance_.get(), map, &count, 7, text, sizeof text, 0, 0, 0, 5, false));
}

TEST_F(EngineInputHelpers, InsertItemIntoDataPutsTheTextInFront) {
    kt::test::LLDBuilder b;
    kt::test::LLDPtr lld = b.Build();
    ASSERT_EQ(AddItemToData(lld.get(), 0, 3, 0, 1, "HIGH STREET"), 0);
    ASSERT_EQ(AddItemToData(lld.get(), 0, 6, 0, 2, ""), 0);
    // The new text goes in front with one blank between, so "12" and "HIGH STREET" give "12 HIGH
    // STREET".
    EXPECT_EQ(kt::engine::InsertItemIntoData(lld.get(), 3, 0, 1, 0, "12"), 0);
    // The blank is added even when the old text is empty, which is why "LONDON " is expected with
    // a blank at its end.
    EXPECT_EQ(kt::engine::InsertItemIntoData(lld.get(), 6, 0, 2, 0, "LONDON"), 0);
    EXPECT_EQ(kt::engine::InsertItemIntoData(lld.get(), 4, 0, 1, 0, "AB1"), 0);  // a new tag has no text
    // A null text is accepted and changes nothing; the checks below still find a single "12".
    EXPECT_EQ(kt::engine::InsertItemIntoData(lld.get(), 3, 0, 1, 0, nullptr), 0);
    uint32_t o = 0, l = 0, t = 0;
    // Positions in the tree are not the codes themselves, so they are looked up again before each
    // element is read.
    ASSERT_EQ(SeekOLT(lld.get(), 0, 3, 0, 1, &o, &l, &t), 0);
    EXPECT_STREQ(lld->pptObj[o]->pptLevel[l]->ptTag[t].sTagData, "12 HIGH STREET");
    ASSERT_EQ(SeekOLT(lld.get(), 0, 6, 0, 2, &o, &l, &t), 0);
    EXPECT_STREQ(lld->pptObj[o]->pptLevel[l]->ptTag[t].sTagData, "LONDON ");
    ASSERT_EQ(SeekOLT(lld.get(), 0, 4, 0, 1, &o, &l, &t), 0);
    EXPECT_EQ(lld->pptObj[o]->pptLevel[l]->ptTag[t].sTagData, nullptr);
}

}  // namespace

namespace {

// Reuses the word lists and token helpers of the base fixture and adds one call that stores a
// component over a token already in use.
class EngineTokeniseComponent : public EngineInputHelpers {
protected:
    // Stores one component into token 0 of a fresh two-token array.
    StatusCode Store(const char *text, const std::vector<OLT> &batch, const std::vector<OLT> &user) {
        SetTokens({{.search = "OLD"}, {.search = "OTHER"}});
        EngineToken &token = Token(0);
        // Puts values other than the expected ones in the marks, among them dictionaryMarkFlag,
        // which must go from 0 to 1, so that a mark left alone shows up.
        token.wordUse = 0x3f;
        token.stagePlaceLookup = token.stageCleanStreet = 0x8;
        token.dictionaryMarkCount = 5;
        token.dictionaryMarkFlag = 0;
        return kt::engine::TokeniseComponent(instance_.get(), instance_->input.address.records, 0, 4, 2, 0x8,
                                             static_cast<uint32_t>(batch.size()), batch.data(), 0x40,
                                             static_cast<uint32_t>(user.size()), user.data(), text, "SEARCH",
                                             nullptr, "FOURTH");
    }
};

TEST_F(EngineTokeniseComponent, StoresTheComponentAndResetsItsMarks) {
    instance_->settings.country = kt::engine::kCountryUsa;
    instance_->settings.certified = 1;  // no base table in certified mode
    // Both inputs are larger than a token can hold: the 200 letters are cut to 95, and the 700
    // batch items to kEngineTokenItems. The call must shorten them and still return 0.
    const std::string longText(200, 'A');
    std::vector<OLT> many(700, OLT{3, 0, 9});
    ASSERT_EQ(Store(longText.c_str(), many, {{6, 1, 2}}), 0);
    const EngineToken &token = Token(0);
    EXPECT_EQ(token.componentNumber, 4u);
    EXPECT_EQ(token.inputLine, 2u);
    EXPECT_EQ(std::strlen(token.text), 95u);
    EXPECT_STREQ(token.searchText, "SEARCH");
    // The third text was passed as null and must be stored as an empty text, so readers of the
    // token need no null check.
    EXPECT_STREQ(token.thirdText, "");
    EXPECT_STREQ(token.fourthText, "FOURTH");
    // The batch bits 0x8 and the user bits 0x40 are joined with OR, which gives 0x48.
    EXPECT_EQ(token.objectBits, 0x48u);
    EXPECT_EQ(token.batchCount, kt::engine::kEngineTokenItems);
    EXPECT_EQ(token.userCount, 1u);
    // The user vector was a temporary of the Store call and is gone by now, so the token must hold
    // its own copy of the items.
    EXPECT_EQ(token.userItems[0].wTag, 2u);
    EXPECT_EQ(token.wordUse, 0u);
    EXPECT_EQ(token.stagePlaceLookup | token.stageCleanStreet, 0u);
    EXPECT_EQ(token.dictionaryMarkCount, 0u);
    EXPECT_EQ(token.dictionaryMarkFlag, 1u);
    EXPECT_EQ(token.wordCount, 0);
    // The neighbour must keep its text: an overlong text or item list may not run on into the next
    // record.
    EXPECT_STREQ(Token(1).text, "OTHER");
}

TEST_F(EngineTokeniseComponent, DeleteTokenListFreesWhatEachTokenOwns) {
    SetTokens({{.search = "A", .groups = {{6, 0, {1, 2}}}}, {.search = "B"}});
    for (uint32_t i = 0; i < 2; ++i) {
        EngineToken &token = Token(i);
        // These arrays come from the kernel allocator because DeleteTokenList is to free them. 64
        // bytes are eight 64-bit values, which agrees with the touchedCapacity of 8 set below.
        token.classCounts = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, 64));
        token.classSizes = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, 64));
        token.classStarts = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, 64));
        token.touchedClasses = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, 64));
        token.touchedCapacity = 8;
        token.subItems = static_cast<kt::engine::EngineSubItem *>(
            _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::EngineSubItem)));
        token.subItemCount = token.subItemCapacity = 1;
    }
    // The result is the number of tokens handled. The pointers must be set to null as they are
    // freed, because the second call below goes over the same records and would otherwise free
    // them twice.
    EXPECT_EQ(kt::engine::DeleteTokenList(instance_->input.address.records, 2), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const EngineToken &token = Token(i);
        EXPECT_EQ(token.classCounts, nullptr);
        EXPECT_EQ(token.touchedClasses, nullptr);
        EXPECT_EQ(token.touchedCapacity, 0u);
        EXPECT_EQ(token.subItems, nullptr);
        EXPECT_EQ(token.placeLookup.groups, nullptr);
    }
    // Twice is harmless, and the release frees the rest (ASan checks leaks).
    EXPECT_EQ(kt::engine::DeleteTokenList(instance_->input.address.records, 2), 2u);
}

}  // namespace
