// Personal names: the name element codes of an instance, the parsing of a
// search's name tokens (token order, title, family name finder) and the
// scoring of the person records below a candidate on a written data set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "support/writers/ads_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_store_fixture.h"
#include "support/engine/engine_tokens.h"
#include "support/datasets/engine_word_list.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/rules/names/rules_names_match.h"
#include "verify/engine/rules/names/rules_names_state.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::NameElement;
using kt::test::EngineTokenSpec;
using kt::test::TreeWriter;

constexpr OLT kNamesTestWhole{KT_OBJ_PERSON, 0, 0};
constexpr OLT kNamesTestForename{KT_OBJ_PERSON, 1, 0};
constexpr OLT kNamesTestMiddle{KT_OBJ_PERSON, 1, 1};
constexpr OLT kNamesTestTitle{KT_OBJ_PERSON, 1, 2};
constexpr uint64_t kNamesTestPersonBits = 0x800;

// An instance with the GBR name elements, the titles MR (M) and MRS (F), the
// prefix VAN and the postfix JR; the name tokens are set per case.
class RulesNames : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        engine_->settings.country = kt::engine::kCountryGbr;
        ASSERT_EQ(kt::engine::CreateNameSettings(engine_.get()), KT_OK);
        engine_->words.titles = kt::test::MakeResourceWordList({"MR", "MRS"});
        engine_->words.titleGenders = static_cast<uint8_t *>(_AllocFixed(0, 2));
        ASSERT_NE(engine_->words.titleGenders, nullptr);
        engine_->words.titleGenders[0] = 'M';
        engine_->words.titleGenders[1] = 'F';
        engine_->words.surnamePrefixes = kt::test::MakeResourceWordList({"VAN"});
        engine_->words.namePostfixes = kt::test::MakeResourceWordList({"JR"});
        engine_->log = &log_;
    }
    void TearDown() override {
        engine_->log = nullptr;
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }

    // Makes the specs the search's name tokens, token i on input line
    // lines[i] (by default each on a line of its own, so that none moves).
    void SetNames(const std::vector<EngineTokenSpec> &specs, const std::vector<uint32_t> &lines = {}) {
        kt::engine::EngineTokenArray &names = engine_->input.names;
        kt::engine::EngineTokenArray &address = engine_->input.address;
        std::swap(names, address);
        ASSERT_EQ(kt::test::SetEngineTokens(engine_.get(), std::span<const EngineTokenSpec>(specs)), KT_OK);
        std::swap(names, address);
        for (uint32_t i = 0; i < names.count; ++i) names.records[i].inputLine = i < lines.size() ? lines[i] : i + 1;
        engine_->input.namesPresent = 1;
    }
    const kt::engine::NameState &Names() const {
        const kt::engine::NameState *names = kt::engine::NameStateOf(engine_.get());
        EXPECT_NE(names, nullptr);
        return *names;
    }

    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
    RemoteLogBuffer log_{};
};

TEST_F(RulesNames, OnlyGbrHasNameElements) {
    struct Case {
        uint32_t country;
        NameElement expected[4];
    } cases[] = {
        {kt::engine::kCountryGbr, {{11, 0, 0}, {11, 1, 0}, {11, 1, 1}, {11, 1, 2}}},
        {kt::engine::kCountryFra, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case &c : cases) {
        EngineInstance instance{};
        instance.settings.country = c.country;
        ASSERT_EQ(kt::engine::CreateNameSettings(&instance), KT_OK);
        for (int i = 0; i < 4; ++i) {
            // A country without name elements keeps no name state at all.
            const kt::engine::NameState *names = kt::engine::NameStateOf(static_cast<const EngineInstance *>(&instance));
            const NameElement e = names != nullptr ? names->elements[i] : NameElement{};
            EXPECT_EQ(e.objectCode, c.expected[i].objectCode) << c.country << " element " << i;
            EXPECT_EQ(e.level, c.expected[i].level) << c.country << " element " << i;
            EXPECT_EQ(e.tag, c.expected[i].tag) << c.country << " element " << i;
        }
        kt::engine::ReleaseNameState(&instance);
    }
}

// One token holding the whole name and the forename: the finder runs.
TEST_F(RulesNames, FamilyNameFinder) {
    struct Case {
        const char *text;
        const char *family;
    } cases[] = {
        {"SMITH & JONES", "SMITH"},           // joining word skipped with the word after it
        {"SMITH AND JONES", "SMITH"},
        {"MR J SMITH", "SMITH"},              // two- and one-letter words are initials
        {"VAN DER BERG JR", "VAN DER BERG"},  // the prefix keeps its words up to the postfix
        {"JOHN SMITH JR", "SMITH"},           // the word before a postfix
        {"ANNE SMITH - JONES", "SMITH-JONES"},
        {"PAT O' BRIEN", "O'BRIEN"},
        {"JOHN SMITH -", "SMITH"},
    };
    for (const Case &c : cases) {
        SetNames({{.search = c.text, .user = {kNamesTestWhole, kNamesTestForename}}});
        ASSERT_EQ(kt::engine::ParseNameComponents(engine_.get()), KT_OK);
        EXPECT_STREQ(Names().text, c.family) << c.text;
        EXPECT_EQ(engine_->input.namesPresent, 1u) << c.text;
    }
}

TEST_F(RulesNames, ParsingFindsTitleGenderAndWholeName) {
    SetNames({{.search = "MRS JANE", .user = {kNamesTestTitle, kNamesTestForename}},
              {.search = "SMITH JR", .user = {kNamesTestWhole}}});
    ASSERT_EQ(kt::engine::ParseNameComponents(engine_.get()), KT_OK);
    EXPECT_STREQ(Names().text, "SMITH JR");  // a whole-name token of its own is taken as it is
    EXPECT_EQ(Names().gender, 'F');
    EXPECT_EQ(Names().titleEntry.token, 0u);
    EXPECT_EQ(Names().titleEntry.first, 0);
    EXPECT_EQ(Names().titleEntry.last, 3);
    EXPECT_EQ(Names().titleEntry.tag, 2u);
    EXPECT_EQ(Names().hasTitle, 1u);
    EXPECT_EQ(Names().hasForename, 1u);
    EXPECT_EQ(Names().hasMiddle, 0u);

    // Without a whole-name token the search has no names.
    SetNames({{.search = "JANE", .user = {kNamesTestForename}}});
    ASSERT_EQ(kt::engine::ParseNameComponents(engine_.get()), KT_OK);
    EXPECT_EQ(engine_->input.namesPresent, 0u);
    EXPECT_EQ(Names().gender, 'A');
}

TEST_F(RulesNames, FirstPersonTokenOfALineMovesBehindTheOthers) {
    SetNames({{.search = "A", .userBits = kNamesTestPersonBits},
              {.search = "B", .userBits = kNamesTestPersonBits},
              {.search = "C", .userBits = kNamesTestPersonBits},
              {.search = "D", .userBits = kNamesTestPersonBits},
              {.search = "E", .user = {kNamesTestWhole}}},
             {1, 1, 1, 2, 2});
    engine_->input.names.records[4].userBits = kNamesTestPersonBits | 1;  // not a plain person token
    ASSERT_EQ(kt::engine::ParseNameComponents(engine_.get()), KT_OK);
    std::string order;
    for (uint32_t i = 0; i < engine_->input.names.count; ++i) order += engine_->input.names.records[i].text;
    EXPECT_EQ(order, "BCADE");
}

TEST(RulesNamesMatch, WordMatchExactAndWithOneError) {
    using kt::engine::NameHit;
    struct Case {
        const char *data;
        const char *input;
        bool oneError;
        NameHit hit;
        int32_t first, last;
    } cases[] = {
        {"smith", "JOHN SMITH", false, NameHit::Exact, 5, 10},
        {"obrien", "PAT O BRIEN", false, NameHit::Exact, 4, 11},  // non-letters passed over
        {"smith", "SMITHSON", false, NameHit::None, 0, 0},         // must end at a word boundary
        {"smith", "SMYTH", false, NameHit::None, 0, 0},
        {"smith", "SMYTH", true, NameHit::OneError, 0, 5},         // substitution
        {"smith", "SMTIH", true, NameHit::OneError, 0, 5},         // transposition
        {"smith", "SMTH", true, NameHit::OneError, 0, 4},          // deletion
        {"smith", "SMIITH", true, NameHit::OneError, 0, 6},        // insertion
        {"smith", "SMITHS", true, NameHit::OneError, 0, 6},        // one letter more
        {"smith", "SMIH", true, NameHit::OneError, 0, 4},
        {"smith", "SNYTH", true, NameHit::None, 0, 0},             // two errors
        {"smith", "J SMYTH", true, NameHit::OneError, 2, 7},
        {"", "SMITH", true, NameHit::None, 0, 0},
    };
    for (const Case &c : cases) {
        kt::engine::NameSpan span{};
        EXPECT_EQ(kt::engine::NameMatchWord(c.data, c.input, c.oneError, &span), c.hit) << c.data << "/" << c.input;
        if (c.hit == NameHit::None) continue;
        EXPECT_EQ(span.first, c.first) << c.data << "/" << c.input;
        EXPECT_EQ(span.last, c.last) << c.data << "/" << c.input;
    }
}

TEST(RulesNamesMatch, InitialMatch) {
    struct Case {
        const char *data;
        const char *input;
        bool anyWord;
        bool found;
        int32_t first, last;
    } cases[] = {
        {"JOHN", "J", false, true, 0, 1},
        {"JOHN", "JOE J.", false, true, 4, 5},
        {"JOHN", "JR", false, true, 0, 1},   // two letters with an upper-case second
        {"JOHN", "Jo", false, false, 0, 0},
        {"J", "JOHN", false, true, 0, 4},    // a data initial matches a whole word
        {"ALAN", "X ANDREW", true, true, 2, 8},
        {"ALAN", "BOB", true, false, 0, 0},
    };
    for (const Case &c : cases) {
        kt::engine::NameSpan span{};
        EXPECT_EQ(kt::engine::NameMatchInitial(c.data, c.input, c.anyWord, &span), c.found) << c.data << "/" << c.input;
        if (!c.found) continue;
        EXPECT_EQ(span.first, c.first) << c.data << "/" << c.input;
        EXPECT_EQ(span.last, c.last) << c.data << "/" << c.input;
    }
}

// root - place LONDON - street HIGH with premises; the person records are
// those of the additional data set "pers":
//   one_:   person SMITH - child forename JONATHAN (alias JOHN), middle ALAN, title MR
//   two_:   persons SMITH (child JOHN) and SMITH (child MARY)
//   three_: person NG
//   four_:  person SMITH without children, and a null object in the tree
class RulesNamesScore : public RulesNames {
protected:
    void SetUp() override {
        RulesNames::SetUp();
        fourNull_ = four_.Child(KT_OBJ_NULL);
        kt::test::AdsWriter ads(dict_);
        ads.Below(one_)
            .Child(KT_OBJ_PERSON)
            .Tag(0, {"SMITH"})
            .Child(KT_OBJ_PERSON)
            .Tag(0, {"JONATHAN", "JOHN"})
            .Tag(1, {"ALAN"})
            .Tag(2, {"MR"});
        auto two = ads.Below(two_);
        two.Child(KT_OBJ_PERSON).Tag(0, {"SMITH"}).Child(KT_OBJ_PERSON).Tag(0, {"JOHN"});
        two.Child(KT_OBJ_PERSON).Tag(0, {"SMITH"}).Child(KT_OBJ_PERSON).Tag(0, {"MARY"});
        ads.Below(three_).Child(KT_OBJ_PERSON).Tag(0, {"NG"});
        const auto fourPerson = ads.Below(four_).Child(KT_OBJ_PERSON).Tag(0, {"SMITH"});
        kt::test::WriteEngineDataSet(dir_, tree_, dict_);
        const std::vector<uint8_t> set = ads.Build();
        dir_.WriteFile("pers.ads", std::string(set.begin(), set.end()));
        fourPerson_ = tree_.TreeSize() + fourPerson.Local();
        std::snprintf(engine_->additionalSets, sizeof engine_->additionalSets, "pers");
        ASSERT_EQ(kt::test::OpenEngineDataSet(engine_.get(), dir_), KT_OK);
    }
    void TearDown() override {
        if (person_ != nullptr) KTLL2_DestroyData(&person_);
        kt::engine::CloseDataAPI(&engine_->sources.store);
        RulesNames::TearDown();
    }

    struct Result {
        uint32_t score = 0;
        uint64_t bits = 0;
        uint32_t mapCount = 0;
        MapEntry map[kt::engine::kNameMapEntries]{};
    };
    Result Score(uint64_t position) {
        Result r;
        block_.assign(kt::engine::kStandardMatchBlockSize, 0);
        EXPECT_EQ(kt::engine::ParseNameComponents(engine_.get()), KT_OK);
        EXPECT_EQ(kt::engine::ScoreNames(engine_.get(), position, block_.data(), &r.score, &r.bits, r.map,
                                         &r.mapCount, &person_, 1),
                  KT_OK);
        return r;
    }
    uint8_t Block(OLT element) const { return block_[kt::engine::RuleStandardIndex(element.wObjectCode, element.wLevel, element.wTag, 0)]; }

    kt::test::TempDir dir_;
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node high_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"}).Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
    TreeWriter::Node one_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    TreeWriter::Node two_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"2"});
    TreeWriter::Node three_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    TreeWriter::Node four_ = high_.Child(KT_OBJ_PREMISE).Tag(0, {"4"});
    TreeWriter::Node fourNull_ = four_;
    uint64_t fourPerson_ = 0;
    LLD *person_ = nullptr;
    std::vector<uint8_t> block_;
};

TEST_F(RulesNamesScore, ForenameFormsScoreByTheirBits) {
    using namespace kt::engine;
    struct Case {
        const char *name;
        std::vector<EngineTokenSpec> tokens;
        uint32_t options;
        uint32_t score;
        uint64_t bits;
        uint8_t forenameCode;  // value byte of the forename element
    } cases[] = {
        {"alias", {{.search = "SMITH", .user = {kNamesTestWhole}}, {.search = "JOHN", .user = {kNamesTestForename}}},
         kNameOptAliases, 175, kNameBitFamily | kNameBitForename | kNameBitAlias, 3 + 4},
        {"alias option off", {{.search = "SMITH", .user = {kNamesTestWhole}}, {.search = "JOHN", .user = {kNamesTestForename}}},
         0, 100, kNameBitFamily, 1},
        {"initial", {{.search = "SMITH", .user = {kNamesTestWhole}}, {.search = "J", .user = {kNamesTestForename}}},
         kNameOptInitials, 150, kNameBitFamily | kNameBitForenameInitial, 2},
        {"initial and middle",
         {{.search = "SMITH", .user = {kNamesTestWhole}},
          {.search = "J", .user = {kNamesTestForename}},
          {.search = "A", .user = {kNamesTestMiddle}}},
         kNameOptInitials, 170, kNameBitFamily | kNameBitForenameInitial | kNameBitMiddle, 2},
        {"full forename, title in the same token",
         {{.search = "MR JONATHAN SMITH", .user = {kNamesTestWhole, kNamesTestForename, kNamesTestTitle}}},
         kNameOptTitles, 215, kNameBitFamily | kNameBitForename | kNameBitTitle | kNameBitGender, 3},
        {"one error in the forename",
         {{.search = "SMITH", .user = {kNamesTestWhole}}, {.search = "JONATHON", .user = {kNamesTestForename}}},
         kNameOptTolerant, 195, kNameBitFamily | kNameBitForename | kNameBitOneError, 3},
    };
    for (const Case &c : cases) {
        SetNames(c.tokens);
        engine_->settings.namesTolerance = c.options;
        const Result r = Score(one_.Position());
        EXPECT_EQ(r.score, c.score) << c.name;
        EXPECT_EQ(r.bits, c.bits) << c.name;
        EXPECT_EQ(Block(kNamesTestForename), c.forenameCode) << c.name;
        EXPECT_EQ(Block(kNamesTestWhole), 3) << c.name;
        EXPECT_EQ(r.mapCount, kNameMapEntries) << c.name;
        EXPECT_EQ(r.map[kNameSlotFamily].objectCode, KT_OBJ_PERSON) << c.name;
        EXPECT_NE(person_, nullptr) << c.name;
    }
}

TEST_F(RulesNamesScore, MapSpansAndAliasNumberOfTheBestRecord) {
    using namespace kt::engine;
    SetNames({{.search = "SMITH", .user = {kNamesTestWhole}}, {.search = "DR JOHN A", .user = {kNamesTestForename, kNamesTestMiddle}}});
    engine_->settings.namesTolerance = kNameOptAliases;
    const Result r = Score(one_.Position());
    EXPECT_EQ(r.bits, kNameBitFamily | kNameBitForename | kNameBitAlias | kNameBitMiddle);
    const MapEntry &fore = r.map[kNameSlotForename];
    EXPECT_EQ(fore.token, 1u);
    EXPECT_EQ(fore.first, 3);
    EXPECT_EQ(fore.last, 7);  // last exclusive
    EXPECT_EQ(fore.score, kNameQualityExact + kNameQualityAlias);
    const MapEntry &middle = r.map[kNameSlotMiddle];
    EXPECT_EQ(middle.first, 8);
    EXPECT_EQ(middle.last, 9);
    // The copy of the best person record carries the alias number on its forename.
    ASSERT_NE(person_, nullptr);
    bool seen = false;
    for (uint32_t o = 0; o < person_->wObjCount; ++o) {
        const LLDObject *object = person_->pptObj[o];
        if (object->wObjectCode != KT_OBJ_PERSON) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level->wLevelNum != 1) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                if (level->ptTag[t].wTagNum != 0) continue;
                EXPECT_EQ(level->ptTag[t].wMatchNum, 1u);
                seen = true;
            }
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(RulesNamesScore, EqualRecordsGiveMultipleMatchesWithoutMap) {
    using namespace kt::engine;
    struct Case {
        const char *name;
        std::vector<EngineTokenSpec> tokens;
        uint64_t bits;
        uint32_t mapCount;
    } cases[] = {
        {"family name alone", {{.search = "SMITH", .user = {kNamesTestWhole}}}, kNameBitMultiple, 0},
        {"a forename tells them apart",
         {{.search = "SMITH", .user = {kNamesTestWhole}}, {.search = "MARY", .user = {kNamesTestForename}}},
         kNameBitFamily | kNameBitForename, kNameMapEntries},
    };
    for (const Case &c : cases) {
        SetNames(c.tokens);
        engine_->settings.namesTolerance = 0;
        const Result r = Score(two_.Position());
        EXPECT_EQ(r.bits, c.bits) << c.name;
        EXPECT_EQ(r.mapCount, c.mapCount) << c.name;
        if (c.mapCount == 0) {
            EXPECT_EQ(r.map[kNameSlotFamily].objectCode, 0u) << c.name;
            EXPECT_EQ(person_, nullptr) << c.name;
        }
    }
}

TEST_F(RulesNamesScore, ToleranceAndWhereScoringStarts) {
    using namespace kt::engine;
    struct Case {
        const char *name;
        const char *input;
        uint64_t position;
        uint32_t options;
        uint32_t score;
        uint64_t bits;
    } cases[] = {
        {"two-letter data name, tolerant: exact only", "NGG", three_.Position(), kNameOptTolerant, 0, 0},
        {"two-letter data name exact", "NG", three_.Position(), kNameOptTolerant, 100, kNameBitFamily},
        {"one error when tolerant", "SMYTH", four_.Position(), kNameOptTolerant, 95, kNameBitFamily | kNameBitOneError},
        {"no error without the option", "SMYTH", four_.Position(), 0, 0, 0},
        {"candidate is the person: scored from its address", "SMITH", fourPerson_, 0, 100, kNameBitFamily},
        {"candidate is a null object", "SMITH", fourNull_.Position(), 0, 100, kNameBitFamily},
    };
    for (const Case &c : cases) {
        SetNames({{.search = c.input, .user = {kNamesTestWhole}}});
        engine_->settings.namesTolerance = c.options;
        const Result r = Score(c.position);
        EXPECT_EQ(r.score, c.score) << c.name;
        EXPECT_EQ(r.bits, c.bits) << c.name;
    }
}

TEST_F(RulesNamesScore, OtherCountriesScoreNoNames) {
    using namespace kt::engine;
    engine_->settings.country = kCountryFra;
    ASSERT_EQ(CreateNameSettings(engine_.get()), KT_OK);
    SetNames({{.search = "SMITH", .user = {kNamesTestWhole}}});
    const Result r = Score(four_.Position());
    EXPECT_EQ(r.score, 0u);
    EXPECT_EQ(r.bits, 0u);
    EXPECT_EQ(engine_->input.namesPresent, 0u);
    EXPECT_EQ(block_[RuleStandardIndex(0, 0, 0, 0)], 0);  // the premise element is left alone
}

// The engine log of a names search: the name tokens, then per person record
// its family name's element (object, level, tag, instance), its text, the
// bits and score it earned and its span per name token; per child of the
// record its title, forename and middle texts, the bits and score of those
// parts alone (the family name's are on the line before) and per name token
// the spans of the title, forename and middle entries. Expected lines worked
// out from the trace formats and the records the fixture wrote. Only with
// the trace bit.
TEST_F(RulesNamesScore, TraceShowsTheWholeNameTheChildPartsAndTheirSpans) {
    using namespace kt::engine;
    // The family name's line of a record SMITH matched in token 0 over
    // characters 0-5 of two name tokens.
    const std::string smith =
        "\n11 0 0 0 SMITH               "
        " 10000000 (100) [  0-5              ] [  0-0              ] ";
    struct Case {
        const char *name;
        uint64_t position;
        std::vector<EngineTokenSpec> tokens;
        uint32_t score;
        std::string expected;
    } cases[] = {
        {"one record, every part matched",
         one_.Position(),
         {{.search = "SMITH", .user = {kNamesTestWhole}},
          {.search = "MR JOHN A", .user = {kNamesTestForename, kNamesTestMiddle, kNamesTestTitle}}},
         // family 100 with forename through an alias, middle, title and its
         // gender: 100 + 100 - 25 + 20 + 10 + 5
         210,
         // the name tokens, 22 columns each
         "SMITH                 MR JOHN A             " + smith +
             // the child: title MR, forename JONATHAN, middle ALAN
             "\n         MR JONATHAN ALAN    "
             // forename through an alias, middle, title and its gender:
             // 100 - 25 + 20 + 10 + 5
             " a3100000 (110) "
             // token 0 holds none of title, forename, middle; token 1
             // "MR JOHN A" holds all three
             "[  0-0   0-0   0-0  ] [  0-2   3-7   8-9  ] "},
        {"two records, the second child's forename matched",
         two_.Position(),
         {{.search = "SMITH", .user = {kNamesTestWhole}}, {.search = "MARY", .user = {kNamesTestForename}}},
         200,
         "SMITH                 MARY                  " + smith +
             // the first child: forename JOHN alone, not in the input:
             // nothing of its own
             "\n          JOHN               "
             " 00000000 (  0) [  0-0   0-0   0-0  ] [  0-0   0-0   0-0  ] " +
             smith +
             // the second child: forename MARY, token 1 over characters 0-4
             "\n          MARY               "
             " 20000000 (100) [  0-0   0-0   0-0  ] [  0-0   0-4   0-0  ] "},
    };
    const uint32_t saved = gdwTracing;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetNames(c.tokens);
        engine_->settings.namesTolerance = kNameOptAliases | kNameOptTitles;
        gdwTracing = 0x1;
        log_.sText[0] = '\0';
        Score(c.position);
        EXPECT_STREQ(log_.sText, "") << "another bit only";
        gdwTracing = 0x2;
        const Result r = Score(c.position);
        gdwTracing = saved;
        EXPECT_EQ(r.score, c.score);
        const std::string log(log_.sText);
        EXPECT_NE(log.find(c.expected), std::string::npos) << "expected\n" << c.expected << "\nin\n" << log;
        log_.sText[0] = '\0';
    }
}

}  // namespace
