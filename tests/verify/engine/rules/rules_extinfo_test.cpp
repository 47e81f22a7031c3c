// Extended element information of the country rules, and the
// post-processing of a finished search: the mapping back to the typed
// input, the RetainUnused rules and the UnusedTextInsertion rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kt_lld.h"
#include "kt_memory.h"
#include "support/engine/engine_tokens.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/rules/extinfo/rules_extinfo_post.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;

// Object codes used in the map entries and element triples below. The case tables often write them
// as bare digits, so ExtEntry(1, 0, 6, 3, 0, 0) is a street entry on token 1.
constexpr uint32_t kObjPremise = 0;
constexpr uint32_t kObjOrganisation = 2;
constexpr uint32_t kObjStreet = 3;
constexpr uint32_t kObjPostcode = 4;
constexpr uint32_t kObjPlace = 6;

// Builds one map entry saying that characters first to last of a token matched an element. Both
// positions are inclusive and zero-based, so "HIGH" is 0 to 3 and a seven-character postcode is 0
// to 6. Level and tag count from zero too. The score is fixed at 100, the value the retain test
// expects to find in the finished map, and members not set here stay zero.
MapEntry ExtEntry(uint32_t token, int32_t first, int32_t last, uint32_t object, uint32_t level, uint32_t tag,
                  uint32_t instance = 0) {
    MapEntry e{};
    e.token = token;
    e.first = first;
    e.last = last;
    e.objectCode = object;
    e.level = level;
    e.tag = tag;
    e.instance = instance;
    e.score = 100;
    return e;
}

// Fixture for the extended-information and post-processing tests. A test sets tokens with
// Tokens(), describes the data record on the builder, then calls Best(), which builds that record
// and stores the map on the instance's best match. It then attaches its rule or match list, runs
// the post-processing and reads the result back with TagText() and the map. Loops over cases reset
// the best match before the next round.
class RulesExtInfo : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    // One builder serves successive cases, so Build() has to leave it empty for the next one: "map
    // one short" expects no target right after a case that put one in the data.
    std::unique_ptr<kt::test::LLDBuilder> builder;

    void SetUp() override {
        KernelTest::SetUp();
        builder = std::make_unique<kt::test::LLDBuilder>("EXT");
        // Room for far more entries than the tests create, so the limit has no effect unless a
        // case lowers it.
        instance->settings.maxMapEntries = 32;
    }
    void TearDown() override {
        // The rules and match lists that tests attach are locals of the test body and are gone by
        // the time this runs. Pointers and counts are therefore cleared before the release below
        // can look at them. A new test that attaches another local to the instance needs the same
        // treatment.
        instance->compare.retainUnused = nullptr;
        instance->compare.retainUnusedCount = 0;
        instance->compare.unusedText = nullptr;
        instance->compare.unusedTextCount = 0;
        instance->matches.list = nullptr;
        instance->matches.count = 0;
        // The builder and the instance's contents go before the kernel fixture is taken down, the
        // reverse of the order in SetUp().
        builder.reset();
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    // Replaces the instance's tokens with the given texts; an empty list is allowed, and several
    // candidate cases use one. A failed ASSERT here leaves only this helper, so the calling test
    // carries on.
    void Tokens(const std::vector<const char *> &texts) {
        std::vector<kt::test::EngineTokenSpec> specs;
        for (const char *t : texts) specs.push_back({.search = t});
        ASSERT_EQ(kt::test::SetEngineTokens(instance.get(), std::span<const kt::test::EngineTokenSpec>(specs)), 0);
    }
    // The best match with the builder's record and the map.
    MatchRecord &Best(const std::vector<MapEntry> &map) {
        // The returned reference is the instance's own best match, so the post-processing changes
        // the very object the test inspects afterwards.
        MatchRecord &best = instance->matches.best;
        // Ownership of the built record passes to the match. It must be given back with
        // ResetMatch() before the next call overwrites the pointer, or by the instance release at
        // the end of the test.
        best.lld = builder->Build().release();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(kt::engine::StoreMap(instance.get(), &best, static_cast<uint32_t>(map.size()), map.data(), 0), 0);
        return best;
    }
    // Reads an element's text and keeps two results apart: "<absent>" when the record lacks the
    // element, and an empty string when the element is there without text. The retain cases depend
    // on that difference.
    std::string TagText(const LLD *lld, const OLT &element) {
        if (kt::engine::ElementExists(lld, 0, element.wObjectCode, element.wLevel, element.wTag, 0) == 0)
            return "<absent>";
        // Zeroed so that the returned string is empty if nothing is written to it.
        char buffer[256] = {};
        const char *text = nullptr;
        kt::engine::GetTagText(lld, element.wObjectCode, element.wLevel, element.wTag, &text, buffer, sizeof buffer,
                               1);
        return buffer;
    }
};

// ---- Extended element information ------------------------------------------

struct ExtInfoCase {
    const char *name;
    uint32_t country;
    // Written to the search state before the call; the first two AUS cases differ in nothing else
    // and expect 0x10 for stage 5 and 0x8800 for stage 3.
    uint32_t stage;
    // Fills the builder for the case; an empty function leaves the record without elements.
    std::function<void(kt::test::LLDBuilder &)> data;
    std::vector<const char *> tokens;
    std::vector<MapEntry> map;
    // Expected bits from the country's own function, compared as a whole, so an extra bit fails
    // the case as well as a missing one.
    uint64_t countryInfo;
    // Expected bits in the match record. Only the GBR branch passes the record on, so the other
    // countries expect zero.
    uint64_t extraInfo;
};

// Runs each country's function on a hand-made candidate and compares the bits. In the two GBR
// postcode cases the data is the same, two codes in one tag: typing the second, "ZZ9 9ZZ", gives
// 0x10000000, while typing the first, "AB1 2CD", gives nothing. The map goes straight to the
// function and is not stored on a match.
TEST_F(RulesExtInfo, CountryBitsOfCandidate) {
    const ExtInfoCase cases[] = {
        {"AUS stage 5", kt::engine::kCountryAus, 5, [](kt::test::LLDBuilder &) {}, {}, {}, 0x10, 0},
        {"AUS stage 3", kt::engine::kCountryAus, 3, [](kt::test::LLDBuilder &) {}, {}, {}, 0x8800, 0},
        {"AUS street instance 1 unconfirmed",
         kt::engine::kCountryAus,
         0,
         [](kt::test::LLDBuilder &b) { b.Object(kObjStreet).Level(0, 10).Tag(0, "HIGH\x11KING"); },
         {"HIGH"},
         {ExtEntry(0, 0, 3, kObjStreet, 0, 0, 0)},
         0x2000,
         0},
        {"GBR recoded postcode",
         kt::engine::kCountryGbr,
         0,
         [](kt::test::LLDBuilder &b) { b.Object(kObjPostcode).Level(0, 20).Tag(0, "AB1 2CD\x0bZZ9 9ZZ", 1); },
         {"ZZ9 9ZZ"},
         {ExtEntry(0, 0, 6, kObjPostcode, 0, 0)},
         0x10000000,
         0},
        {"GBR current postcode",
         kt::engine::kCountryGbr,
         0,
         [](kt::test::LLDBuilder &b) { b.Object(kObjPostcode).Level(0, 20).Tag(0, "AB1 2CD\x0bZZ9 9ZZ", 1); },
         {"AB1 2CD"},
         {ExtEntry(0, 0, 6, kObjPostcode, 0, 0)},
         0,
         0},
        {"GBR organisation found, none matched",
         kt::engine::kCountryGbr,
         0,
         [](kt::test::LLDBuilder &b) {
             b.Object(kObjOrganisation).Level(0, 30).Tag(1, "ACME LTD").Tag(2, "SALES", 1);
         },
         {},
         {},
         0x100,
         0x30000},
        {"NLD L21 input",
         kt::engine::kCountryNld,
         0,
         [](kt::test::LLDBuilder &) {},
         {"DELFT"},
         {ExtEntry(0, 0, 4, kObjPlace, 1, 0)},
         0x2000000,
         0},
        {"DEU L22", kt::engine::kCountryDeu, 0,
         [](kt::test::LLDBuilder &b) { b.Object(kObjPlace).Level(1, 40).Tag(1, "MITTE"); }, {}, {}, 0x1, 0},
    };
    for (const ExtInfoCase &c : cases) {
        SCOPED_TRACE(c.name);
        instance->settings.country = c.country;
        instance->search.stage = c.stage;
        Tokens(c.tokens);
        c.data(*builder);
        // The smart pointer frees the record at the end of the round, so unlike in Best() nothing
        // has to be reset.
        kt::test::LLDPtr lld = builder->Build();
        // Record and bits start from zero in each round, so no bits carry over from the previous
        // case.
        MatchRecord record{};
        uint64_t info = 0;
        switch (c.country) {
            case kt::engine::kCountryAus:
                kt::engine::SetAUSElementExtendedInfo(instance.get(), lld.get(), c.map.data(), c.map.size(), &info);
                break;
            case kt::engine::kCountryGbr:
                kt::engine::SetGBRElementExtendedInfo(instance.get(), lld.get(), c.map.data(), c.map.size(), &info);
                kt::engine::SetGBRElementExtendedInfo2(lld.get(), &record);
                break;
            case kt::engine::kCountryNld:
                kt::engine::SetNLDElementExtendedInfo(instance.get(), lld.get(), c.map.data(), c.map.size(), &info);
                break;
            // DEU is the one country in the table without a label of its own. A case for a further
            // country needs its own label, or it would run the DEU function.
            default:
                kt::engine::SetDEUElementExtendedInfo(instance.get(), lld.get(), c.map.data(), c.map.size(), &info);
        }
        EXPECT_EQ(info, c.countryInfo);
        EXPECT_EQ(record.extraInfo, c.extraInfo);
    }
}

// ---- RetainUnused and UnusedTextInsertion -----------------------------------

constexpr OLT kP11{kObjPremise, 0, 0};
// The triples are object, level and tag, counted from zero, while the digits in the names count
// from one: kP12 is level 0, tag 1, and kP31 is level 2, tag 0.
constexpr OLT kP12{kObjPremise, 0, 1};
constexpr OLT kP31{kObjPremise, 2, 0};
constexpr OLT kS11{kObjStreet, 0, 0};
constexpr OLT kS21{kObjStreet, 1, 0};
constexpr OLT kL11{kObjPlace, 0, 0};

struct RetainCase {
    const char *name;
    std::vector<const char *> tokens;
    std::vector<MapEntry> map;
    // With -1 the cases leave A empty and the text before B is taken; with 0 the text between A
    // and B is taken.
    int32_t kind;
    OLT a, b, target;
    uint32_t flags;
    // Upper limit on retained pieces. Text beyond it is dropped and the earlier pieces are kept:
    // with 1, "ROSE COTTAGE" stays and "THE GREEN" does not.
    uint32_t maxPieces;
    std::string expected;          // the target's text afterwards, "<absent>" when none
    // Each retained piece adds one entry, so two entries and two pieces give 4.
    uint32_t mapCount;             // the map's count afterwards
    // Lowered to 2 in "map one short": with one entry already in the map nothing is retained, so
    // the last slot is not filled.
    uint32_t maxMapEntries = 32;
    bool targetPresent = false;    // the data holds the target with an empty text
};

// Runs one rule per case on text the match left unused. In "suffix letter glued to the number" the
// map covers characters 0 to 1 of "12B", so "B" is left over and goes to kP12. Whole tokens are
// joined with one blank, while blanks inside a token are kept, as the double blank in "ROSE
// COTTAGE" shows. A target already in the data is left alone even if its text is empty.
TEST_F(RulesExtInfo, RetainUnusedRules) {
    const RetainCase cases[] = {
        {"kind -1, B first", {"FLAT 3", "HIGH ST"}, {ExtEntry(1, 0, 6, 3, 0, 0)}, -1, {}, kS11, kP31, 0, 4,
         "FLAT 3", 2},
        {"kind -1, B not first",
         {"FLAT 3", "12 HIGH ST"},
         {ExtEntry(1, 0, 1, 0, 0, 0), ExtEntry(1, 3, 9, 3, 0, 0)},
         -1, {}, kS11, kP31, 0, 4, "<absent>", 2},
        {"kind -1, last number only", {"UNIT 7 REAR", "HIGH ST"}, {ExtEntry(1, 0, 6, 3, 0, 0)}, -1, {}, kS11, kP31,
         0x1, 4, "7", 2},
        {"target present (empty)", {"FLAT 3", "HIGH ST"}, {ExtEntry(1, 0, 6, 3, 0, 0)}, -1, {}, kS11, kP31, 0, 4,
         "", 1, 32, true},
        {"map one short", {"FLAT 3", "HIGH ST"}, {ExtEntry(1, 0, 6, 3, 0, 0)}, -1, {}, kS11, kP31, 0, 4,
         "<absent>", 1, 2},
        {"two unused tokens between A and B",
         {"12", "ROSE  COTTAGE", "THE GREEN", "HIGH ST"},
         {ExtEntry(0, 0, 1, 0, 0, 0), ExtEntry(3, 0, 6, 3, 0, 0)},
         0, kP11, kS11, kP31, 0, 4, "ROSE  COTTAGE THE GREEN", 4},
        {"pieces stop at the rule's maximum",
         {"12", "ROSE COTTAGE", "THE GREEN", "HIGH ST"},
         {ExtEntry(0, 0, 1, 0, 0, 0), ExtEntry(3, 0, 6, 3, 0, 0)},
         0, kP11, kS11, kP31, 0, 1, "ROSE COTTAGE", 3},
        {"suffix letter glued to the number",
         {"12B", "HIGH ST"},
         {ExtEntry(0, 0, 1, 0, 0, 0), ExtEntry(1, 0, 6, 3, 0, 0)},
         0, kP11, kS11, kP12, 0x8 | 0x2, 4, "B", 3},
        // The span ends at character 9 of a token of three words: the text
        // after it is still taken.
        {"text after a span past the word count",
         {"KINGS ROAD ANNEX", "LEEDS"},
         {ExtEntry(0, 0, 9, 3, 0, 0), ExtEntry(1, 0, 4, 6, 0, 0)},
         0, kS11, kL11, kS21, 0, 4, "ANNEX", 3},
    };
    for (const RetainCase &c : cases) {
        SCOPED_TRACE(c.name);
        instance->settings.maxMapEntries = c.maxMapEntries;
        Tokens(c.tokens);
        // Set to 3 for each token, whatever its text. The last case needs it: the street span of
        // "KINGS ROAD ANNEX" ends at character 9, which is above 3, and "ANNEX" must still be
        // found. A character position must not be measured against the word count.
        for (uint32_t i = 0; i < instance->input.address.count; ++i) instance->input.address.records[i].wordCount = 3;
        // A street is always in the data, so the record has content even when the target is
        // missing.
        builder->Object(kObjStreet).Level(0, 10).Tag(0, "HIGH STREET");
        if (c.targetPresent) builder->Object(c.target.wObjectCode).Level(c.target.wLevel, 11).Tag(c.target.wTag, "");
        MatchRecord &best = Best(c.map);
        // Each case starts with one suffix, B for number 12, so the check below can tell a suffix
        // that was used up from one left in place.
        best.suffixes[0] = {'B', 12, 0, 0, 0};
        best.suffixCount = 1;
        // The closing 0x40 is the bit pattern the rule puts into the match's country information
        // when it retains something.
        kt::engine::RetainUnusedRule rule{c.kind, c.a, c.b, c.target, {c.flags, c.maxPieces}, 0x40};
        instance->compare.retainUnused = &rule;
        instance->compare.retainUnusedCount = 1;
        ASSERT_EQ(kt::engine::GluePostProcess(instance.get(), nullptr, nullptr), 0);
        EXPECT_EQ(TagText(best.lld, c.target), c.expected);
        EXPECT_EQ(best.mapCount, c.mapCount);
        // Growth of the map is the sign that the rule took effect, since each retained piece gets
        // an entry.
        const bool retained = best.mapCount > c.map.size();
        EXPECT_EQ(best.countryInfo, retained ? 0x40u : 0u);
        if (retained) {
            const MapEntry &piece = best.map[best.mapCount - 1];
            EXPECT_EQ(piece.score, 100u);
            EXPECT_LE(piece.first, piece.last);
        }
        // Only the glued suffix is taken off the premise-number suffix list.
        EXPECT_EQ(best.suffixCount, c.expected == "B" ? 0u : 1u);
        // Frees the record and map from Best() and clears the match, so that a case retaining
        // nothing can expect zero country information after one that retained something.
        kt::engine::ResetMatch(&best);
    }
}

// The map starts with only the entries for tokens 0 and 3. The two pieces must land between them,
// not at the end, so the map stays in token order.
TEST_F(RulesExtInfo, RetainedPiecesAreMappedInOrder) {
    Tokens({"12", "ROSE COTTAGE", "THE GREEN", "HIGH ST"});
    MatchRecord &best = Best({ExtEntry(0, 0, 1, 0, 0, 0), ExtEntry(3, 0, 6, 3, 0, 0)});
    kt::engine::RetainUnusedRule rule{0, kP11, kS11, kP31, {0, 4}, 0};
    instance->compare.retainUnused = &rule;
    instance->compare.retainUnusedCount = 1;
    ASSERT_EQ(kt::engine::GluePostProcess(instance.get(), nullptr, nullptr), 0);
    ASSERT_EQ(best.mapCount, 4u);
    const uint32_t tokens[] = {0, 1, 2, 3};
    // Inclusive ends of the four texts: "ROSE COTTAGE" has 12 characters and ends at 11, "THE
    // GREEN" has 9 and ends at 8.
    const int32_t lasts[] = {1, 11, 8, 6};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(best.map[i].token, tokens[i]);
        EXPECT_EQ(best.map[i].first, 0);
        EXPECT_EQ(best.map[i].last, lasts[i]);
    }
    EXPECT_EQ(best.map[1].objectCode, kObjPremise);
    EXPECT_EQ(best.map[1].level, 2u);
}

struct InsertCase {
    const char *name;
    // The rules take effect in mode 4; with 0 the same input leaves record and map unchanged.
    uint32_t searchMode;
    // With 0 the text is inserted only where the target is missing, with 1 it goes before the
    // data's text, and with 2 after it.
    uint32_t mode;
    const char *targetData;        // null: the data lacks the target
    // Here the limit decides whether anything happens at all: two pieces against a maximum of 1
    // insert nothing, whereas a RetainUnused rule would keep the first piece.
    uint32_t maxPieces;
    std::string expected;
};

// Inserts the two unused tokens between premise and street into kP31. The pieces are joined with a
// blank, but none is put between them and the data's own text, hence "THE GREENOLD" and "OLDROSE".
TEST_F(RulesExtInfo, UnusedTextInsertion) {
    const InsertCase cases[] = {
        {"inserted where missing", 4, 0, nullptr, 3, "ROSE COTTAGE THE GREEN"},
        {"present, mode 0", 4, 0, "OLD", 3, "OLD"},
        {"before the data text", 4, 1, "OLD", 3, "ROSE COTTAGE THE GREENOLD"},
        {"after the data text", 4, 2, "OLD", 3, "OLDROSE COTTAGE THE GREEN"},
        {"more pieces than allowed", 4, 0, nullptr, 1, "<absent>"},
        {"other search mode", 0, 0, nullptr, 3, "<absent>"},
    };
    for (const InsertCase &c : cases) {
        SCOPED_TRACE(c.name);
        instance->settings.searchMode = c.searchMode;
        Tokens({"12", "ROSE COTTAGE", "THE GREEN", "HIGH ST"});
        if (c.targetData != nullptr) builder->Object(kObjPremise).Level(2, 11).Tag(0, c.targetData);
        MatchRecord &best = Best({ExtEntry(0, 0, 1, 0, 0, 0), ExtEntry(3, 0, 6, 3, 0, 0)});
        // The first group is A, B and the target, the second the maximum number of pieces and the
        // mode.
        kt::engine::UnusedTextRule rule{{kP11, kS11, kP31}, {c.maxPieces, c.mode}};
        instance->compare.unusedText = &rule;
        instance->compare.unusedTextCount = 1;
        ASSERT_EQ(kt::engine::GluePostProcess(instance.get(), nullptr, nullptr), 0);
        EXPECT_EQ(TagText(best.lld, kP31), c.expected);
        // Worked out from the expected text: "<absent>" and an unchanged "OLD" are the results
        // without insertion. Otherwise both pieces are mapped and the count goes from 2 to 4.
        const bool inserted = c.expected != "<absent>" && c.expected != "OLD";
        EXPECT_EQ(best.mapCount, inserted ? 4u : 2u);
        kt::engine::ResetMatch(&best);
    }
}

// ---- Back to the typed input ------------------------------------------------

// Typed "12 HIGH STREET NORTH", searched as "12 HIGH ST NORTH".
kt::engine::TextReplacement ExtStreetReplacement() {
    // The word starts at position 8 in both texts. STREET has 6 characters and ST has 2, so
    // positions behind it move by 4 on the way back to the typed text.
    kt::engine::TextReplacement r{8, 8, 6, {}};
    std::strcpy(r.text, "ST");
    return r;
}

struct PositionCase {
    const char *name;
    int32_t position;
    // Tells whether the position ends a span or starts one, which matters only inside a replaced
    // word.
    bool asLast;
    int32_t expected;
};

// Position 9 is the T of "ST" and has no single counterpart in "STREET": as a start it widens to
// 8, as an end to 13. Behind the word the difference in length is added, so 11 becomes 11 + 6 - 2
// = 15, and text before the word keeps its position.
TEST_F(RulesExtInfo, ReplacementPositions) {
    const kt::engine::TextReplacement replacement = ExtStreetReplacement();
    const PositionCase cases[] = {
        {"before the replacement", 3, false, 3},
        {"first inside a replaced word", 9, false, 8},
        {"last inside a replaced word", 9, true, 13},
        {"after the replacement", 11, false, 15},
        {"last after the replacement", 15, true, 19},
    };
    for (const PositionCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kt::engine::TranslateTextPosition({&replacement, 1}, c.position, c.asLast), c.expected);
    }
    // Of two replacements at one processed position the first listed counts.
    kt::engine::TextReplacement pair[2] = {ExtStreetReplacement(), ExtStreetReplacement()};
    // The second replacement swaps two characters for two. Used instead of the first it would
    // leave position 11 unchanged, so the 15 below shows that the first one counts.
    pair[1].inputLength = 2;
    EXPECT_EQ(kt::engine::TranslateTextPosition(pair, 11, false), 15);
}

// Two matches share one map, and the translation is asked for twice. Neither may shift the entries
// again: NORTH moves from 11 to 15, and a second pass would take it on to 19.
TEST_F(RulesExtInfo, EquivalentMatchesTranslatedOnce) {
    Tokens({"12 HIGH ST NORTH"});
    MatchRecord &best = Best({ExtEntry(0, 8, 9, kObjStreet, 0, 1), ExtEntry(0, 11, 15, kObjStreet, 0, 2)});
    // The equivalent match shares the best match's record and map.
    MatchRecord twin{};
    kt::engine::CopyVOVMatch(&twin, &best, 0, 1);
    // The list points at a local and is not detached here; TearDown() does that before the
    // instance is released.
    instance->matches.list = &twin;
    instance->matches.count = 1;
    const kt::engine::TextReplacement replacement = ExtStreetReplacement();
    const kt::engine::TokenReplacements token{&replacement, 1, "12 HIGH STREET NORTH"};
    ASSERT_EQ(kt::engine::GetPostProcessingText(instance.get(), {&token, 1}), 0);
    // A second caller in the same search leaves the maps as they are.
    ASSERT_EQ(kt::engine::GetPostProcessingText(instance.get(), {&token, 1}), 0);
    EXPECT_EQ(best.map[0].first, 8);
    EXPECT_EQ(best.map[0].last, 13);
    EXPECT_EQ(best.map[1].first, 15);
    EXPECT_EQ(best.map[1].last, 19);
    // The token's own text changes along with the spans, so that the new positions fit the text
    // they refer to.
    EXPECT_STREQ(instance->input.address.records[0].text, "12 HIGH STREET NORTH");
}

// However many matches a search keeps, a later post-processing call in the
// same search leaves every map as the first call left it.
TEST_F(RulesExtInfo, ManyMatchesEachMapTranslatedOnce) {
    Tokens({"12 HIGH ST NORTH"});
    constexpr uint32_t kMatches = 70;
    // Sized once and never grown, so the pointer handed to the instance below stays valid.
    std::vector<MatchRecord> list(kMatches);
    const MapEntry entry = ExtEntry(0, 11, 15, kObjStreet, 0, 2);
    for (MatchRecord &m : list) {
        // A builder of its own for each match gives it a separate record and map, unlike the
        // shared ones in the test above.
        kt::test::LLDBuilder data("EXT");
        data.Object(kObjStreet).Level(0, 10).Tag(0, "HIGH STREET");
        m.lld = data.Build().release();
        ASSERT_EQ(kt::engine::StoreMap(instance.get(), &m, 1, &entry, 0), 0);
    }
    instance->matches.list = list.data();
    instance->matches.count = kMatches;
    const kt::engine::TextReplacement replacement = ExtStreetReplacement();
    const kt::engine::TokenReplacements token{&replacement, 1, "12 HIGH STREET NORTH"};
    ASSERT_EQ(kt::engine::GetPostProcessingText(instance.get(), {&token, 1}), 0);
    // A map translated again here would read 19 to 23 instead of 15 to 19.
    ASSERT_EQ(kt::engine::GetPostProcessingText(instance.get(), {&token, 1}), 0);
    for (uint32_t i = 0; i < kMatches; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].map[0].first, 15);
        EXPECT_EQ(list[i].map[0].last, 19);
    }
    // The list is detached before its matches are reset by hand, so the instance no longer refers
    // to them when the vector goes away.
    instance->matches.list = nullptr;
    instance->matches.count = 0;
    for (MatchRecord &m : list) kt::engine::ResetMatch(&m);
}

// ---- The engine's own records -------------------------------------------------

// Places kernel-owned copies of the replacements and the typed text on the
// token, as the search reader keeps them; the instance frees them.
void ExtPlaceReplacements(kt::engine::EngineToken &token, std::span<const kt::engine::TextReplacement> records,
                          const char *typed) {
    // The storage has to come from the kernel's allocator because KTFreeFixed() releases it later;
    // a pointer to the caller's array could not be freed that way.
    auto *owned = static_cast<kt::engine::TextReplacement *>(
        _AllocFixed(KT_ALLOC_ZERO, records.size() * sizeof(kt::engine::TextReplacement)));
    ASSERT_NE(owned, nullptr);
    std::memcpy(owned, records.data(), records.size() * sizeof(kt::engine::TextReplacement));
    token.replacements = owned;
    token.replacementCount = static_cast<uint32_t>(records.size());
    // Copied in place, so the token must already have room for the typed text, which means
    // Tokens() has to run first.
    std::strcpy(token.typedText, typed);
}

struct TypedTextCase {
    const char *name;
    // With 0 neither spans nor text are taken back, even though the token still carries its
    // replacement records.
    uint32_t replacementsUsed;     // the input's textReplacementsUsed
    uint32_t runs;                 // post-processing runs in one search
    int32_t spans[4];              // first and last of the two map entries afterwards
    const char *text;              // the token's text afterwards
};

// Checks the same translation through GluePostProcess(), which is given no replacements and has to
// find them on the token. Spans and text must agree: either 8-13 and 15-19 with the typed text, or
// 8-9 and 11-15 with the searched one.
TEST_F(RulesExtInfo, GlueTakesTokenReplacementsBackToTypedText) {
    const TypedTextCase cases[] = {
        {"replacements sent", 1, 1, {8, 13, 15, 19}, "12 HIGH STREET NORTH"},
        {"post-processed twice in one search", 1, 2, {8, 13, 15, 19}, "12 HIGH STREET NORTH"},
        {"no replacements sent", 0, 1, {8, 9, 11, 15}, "12 HIGH ST NORTH"},
    };
    const kt::engine::TextReplacement replacement = ExtStreetReplacement();
    for (const TypedTextCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a search of its own, with its map stored afresh.
        kt::engine::ResetSearchState(&instance->search);
        Tokens({"12 HIGH ST NORTH"});
        kt::engine::EngineToken &token = instance->input.address.records[0];
        ExtPlaceReplacements(token, {&replacement, 1}, "12 HIGH STREET NORTH");
        instance->input.textReplacementsUsed = c.replacementsUsed;
        MatchRecord &best = Best({ExtEntry(0, 8, 9, kObjStreet, 0, 1), ExtEntry(0, 11, 15, kObjStreet, 0, 2)});
        // An equivalent match sharing the best match's record and map.
        MatchRecord twin{};
        // Both matches now refer to one map, so a translation made once per match would show up as
        // spans shifted too far.
        kt::engine::CopyVOVMatch(&twin, &best, 0, 1);
        instance->matches.list = &twin;
        instance->matches.count = 1;
        for (uint32_t run = 0; run < c.runs; ++run)
            ASSERT_EQ(kt::engine::GluePostProcess(instance.get(), nullptr, nullptr), 0);
        const int32_t got[4] = {best.map[0].first, best.map[0].last, best.map[1].first, best.map[1].last};
        EXPECT_EQ(std::vector<int32_t>(got, got + 4), std::vector<int32_t>(c.spans, c.spans + 4));
        EXPECT_STREQ(token.text, c.text);
        // The twin ends with this round, so the list must let go of it before the next case.
        instance->matches.list = nullptr;
        instance->matches.count = 0;
        kt::engine::ResetMatch(&best);
        // Tokens() frees only what the fixture writer made.
        KTFreeFixed(token.replacements);
        // Cleared after the free so that the instance's release does not free the same block
        // again.
        token.replacements = nullptr;
        token.replacementCount = 0;
    }
}

struct AroundCase {
    const char *name;
    std::vector<const char *> tokens;
    std::vector<MapEntry> map;     // A (P11) then B (S11)
    // With 1, text left over inside the tokens of A and B counts as well; with 0 only whole tokens
    // between them do.
    uint32_t around;               // the settings' insertAroundElements
    std::string expected;          // P31's text afterwards
    uint32_t mapCount;
};

// In "12 ROSE COTTAGE", "THE GREEN", "OLD HIGH ST" the premise covers 0 to 1 and the street 4 to
// 10. Switched on, the rest of the first token, the middle token and "OLD" make three pieces and
// five entries; switched off, "THE GREEN" alone is left. With A and B in one token there is no
// token between them, so switching off inserts nothing.
TEST_F(RulesExtInfo, InsertionAroundElementsFollowsTheSetting) {
    const AroundCase cases[] = {
        {"other tokens, switch on",
         {"12 ROSE COTTAGE", "THE GREEN", "OLD HIGH ST"},
         {ExtEntry(0, 0, 1, kObjPremise, 0, 0), ExtEntry(2, 4, 10, kObjStreet, 0, 0)},
         1, "ROSE COTTAGE THE GREEN OLD", 5},
        {"other tokens, switch off",
         {"12 ROSE COTTAGE", "THE GREEN", "OLD HIGH ST"},
         {ExtEntry(0, 0, 1, kObjPremise, 0, 0), ExtEntry(2, 4, 10, kObjStreet, 0, 0)},
         0, "THE GREEN", 3},
        {"one token, switch on",
         {"12 ROSE COTTAGE HIGH ST"},
         {ExtEntry(0, 0, 1, kObjPremise, 0, 0), ExtEntry(0, 16, 22, kObjStreet, 0, 0)},
         1, "ROSE COTTAGE", 3},
        {"one token, switch off",
         {"12 ROSE COTTAGE HIGH ST"},
         {ExtEntry(0, 0, 1, kObjPremise, 0, 0), ExtEntry(0, 16, 22, kObjStreet, 0, 0)},
         0, "<absent>", 2},
    };
    // The insertion rules do nothing in search mode 0, so without this line the cases that expect
    // text would fail.
    instance->settings.searchMode = 4;
    for (const AroundCase &c : cases) {
        SCOPED_TRACE(c.name);
        instance->settings.insertAroundElements = c.around;
        Tokens(c.tokens);
        MatchRecord &best = Best(c.map);
        // The maximum of 4 is above the three pieces the longest case yields, so only the setting
        // decides what is inserted.
        kt::engine::UnusedTextRule rule{{kP11, kS11, kP31}, {4, 0}};
        instance->compare.unusedText = &rule;
        instance->compare.unusedTextCount = 1;
        ASSERT_EQ(kt::engine::GluePostProcess(instance.get(), nullptr, nullptr), 0);
        EXPECT_EQ(TagText(best.lld, kP31), c.expected);
        EXPECT_EQ(best.mapCount, c.mapCount);
        kt::engine::ResetMatch(&best);
    }
}

}  // namespace
