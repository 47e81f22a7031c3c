// The equivalence store: the classes of the fixed forms in their order,
// the equivalence lines with their markers and errors, lookups in both
// modes, numbers handed fresh classes during a search and recycled, extra
// classes, and the translation table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_equiv_table.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "support/cdf_fixture.h"
#include "support/datasets/engine_word_list.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EquivResult;

// An instance with range characters "-" and the store built from the lines
// (each line ends with its NUL).
struct EquivHolder {
    // The destructor body runs before the members go, so the release sees a live instance and the
    // unique_ptr then frees the struct itself. The order matters when a test also holds a token:
    // declared after the holder, the token is destroyed first.
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    // Holds the first failure of the build steps. A failed build still hands back a holder, so
    // tests of bad lines can read the status and the partly built store is released like a full
    // one.
    StatusCode status = KT_OK;
    ~EquivHolder() { kt::engine::ReleaseEngineInstance(instance.get()); }
};

// Builds a store in the order the class numbers depend on: settings, rules and filter words go in
// before the lines are read, and the score skip characters are resolved last. The defaults give a
// British store with no rules, no filters and no skip characters. It asserts nothing, so each
// caller must check the status itself when it matters.
std::unique_ptr<EquivHolder> EquivBuild(const std::vector<std::string> &lines, uint32_t country = kt::engine::kCountryGbr,
                                        uint32_t ruleCount = 0, const std::vector<std::string> &filters = {},
                                        const char *scoreSkipChars = "") {
    auto holder = std::make_unique<EquivHolder>();
    EngineInstance *instance = holder->instance.get();
    instance->settings.country = country;
    // A fixed array takes this copy, and the skip characters further down, without a length check,
    // so test strings must stay short. Only "-" is a range character here: "/" has a class of its
    // own but starts no range.
    std::strcpy(instance->settings.baseRangeChars, "-");
    // A line's "!n" is accepted only up to ruleCount, so tests with such lines must ask for enough
    // rules. The zeroed rules are enough for parsing; only the rule table test fills them in.
    if (ruleCount > 0) {
        instance->equiv.ruleCount = ruleCount;
        instance->equiv.rules = static_cast<kt::engine::EquivalenceRule *>(
            _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::EquivalenceRule) * ruleCount));
    }
    instance->words.serverFilters = kt::test::MakeResourceWordList(filters);
    std::strcpy(instance->scoring.scoreSkipChars, scoreSkipChars);
    std::string text;
    // The size passed on counts the NULs, which are the only separators: {"A1", "B1"} becomes six
    // bytes. An empty list gives size 0, which must still build the fixed forms.
    for (const std::string &line : lines) text.append(line).push_back('\0');
    holder->status = kt::engine::AddAllEquivalences(instance, text.data(), text.size());
    // Each later step runs only if the ones before it succeeded, so an error from the lines is not
    // hidden by a later status.
    if (holder->status == KT_OK) holder->status = kt::engine::CreateReuseEquivStore(&instance->equiv.reuse);
    if (holder->status == KT_OK) holder->status = kt::engine::AddScoreSkipEquivalences(instance);
    return holder;
}

// A token whose class arrays the lookups grow; frees them at the end.
struct EquivToken {
    // The token starts zeroed, with no class arrays; the engine allocates and grows them as
    // classes are handed out. They are freed by hand because the token's unique_ptr releases only
    // the struct.
    std::unique_ptr<kt::engine::EngineToken> token = std::make_unique<kt::engine::EngineToken>();
    ~EquivToken() {
        KTFreeFixed(token->classCounts);
        KTFreeFixed(token->classSizes);
        KTFreeFixed(token->classStarts);
    }
};

// Looks up the form at the start of text and returns the result by value. It uses EXPECT, since
// ASSERT cannot be used in a function that returns a value; after a failure the caller goes on
// with whatever the result holds, zeros if nothing was written.
EquivResult EquivLook(EngineInstance *instance, const char *text, uint32_t mode = 1, uint32_t flags = 0,
                      kt::engine::EngineToken *token = nullptr, size_t *consumed = nullptr) {
    EquivResult result{};
    const char *cursor = text;
    EXPECT_EQ(kt::engine::GetEquivalence(instance, token, &cursor, &result, mode, 0, flags), KT_OK) << text;
    // The look-up leaves the cursor on the last character matched, not after it, hence the one
    // added. For "FLAT 6" the cursor stops at index 5 and consumed becomes 6. Only read this for
    // texts that match something.
    if (consumed != nullptr) *consumed = static_cast<size_t>(cursor - text) + 1;
    return result;
}

// The first class left for lines in a British store. Signs hold 2 to 6, letters 7 to 32, and the
// numbers 0 to 1999 hold 33 to 2032, so 33 + 2000 gives 2033. A new fixed form shifts this value
// and the literal classes in the tests below.
constexpr uint64_t kEquivFirstLine = 2033;

// Adds nothing to the kernel fixture; it only gives these tests their own suite name.
class EngineEquiv : public kt::test::KernelTest {};

// Pins the numbers themselves, not just that they differ, because the other tests compute from
// them. A number's class is 33 plus its value, with leading zeros dropped, so "12" and "0012" both
// give 45. The USA store also gives "#" a class, 7, which moves the letters and everything after
// them up by one.
TEST_F(EngineEquiv, ClassesOfTheFixedFormsInBuildOrder) {
    struct Case {
        uint32_t country;
        const char *text;
        uint64_t equivClass;
    };
    const Case cases[] = {
        {kt::engine::kCountryGbr, "-", 2},     {kt::engine::kCountryGbr, "/", 3},
        {kt::engine::kCountryGbr, "(", 4},     {kt::engine::kCountryGbr, ")", 5},
        {kt::engine::kCountryGbr, "*", 6},     {kt::engine::kCountryGbr, "a", 7},
        {kt::engine::kCountryGbr, "A", 7},     {kt::engine::kCountryGbr, "z", 32},
        {kt::engine::kCountryGbr, "0", 33},    {kt::engine::kCountryGbr, "12", 45},
        {kt::engine::kCountryGbr, "0012", 45}, {kt::engine::kCountryGbr, "1999", 2032},
        {kt::engine::kCountryGbr, "#", 0},     {kt::engine::kCountryGbr, "STREET", kEquivFirstLine},
        {kt::engine::kCountryUsa, "#", 7},     {kt::engine::kCountryUsa, "a", 8},
        {kt::engine::kCountryUsa, "STREET", kEquivFirstLine + 1},
    };
    for (const Case &c : cases) {
        auto holder = EquivBuild({"STREET,ST"}, c.country);
        ASSERT_EQ(holder->status, KT_OK);
        EXPECT_EQ(EquivLook(holder->instance.get(), c.text).equivClass, c.equivClass) << c.text << " " << c.country;
        const auto &equiv = holder->instance->equiv;
        // Right after a build there is no spare room: the next class equals the capacity. The
        // number tests rely on this when they expect the first fresh class to be the old capacity.
        EXPECT_EQ(equiv.nextClass, equiv.classCapacity);
        EXPECT_EQ(equiv.nextClass, kEquivFirstLine + 1 + (c.country == kt::engine::kCountryUsa ? 1 : 0));
    }
}

TEST_F(EngineEquiv, TranslationTableIsConstantAndFoldsCaseAndAccents) {
    EXPECT_EQ(gaiTranslation[static_cast<uint8_t>('s')], 'S');
    EXPECT_EQ(gaiTranslation[0xC4], 7);
    EXPECT_EQ(gaiTranslation[0xE4], 7);
    EXPECT_EQ(gaiTranslation[0xDF], 6);
    EXPECT_EQ(gaiTranslation[0xE9], 'E');
    EXPECT_EQ(gaiTranslation[0x9F], '~');
    EXPECT_EQ(gaiTranslation[static_cast<uint8_t>('#')], 0);
    EXPECT_EQ(gaiTranslation[static_cast<uint8_t>('.')], 0);
    EXPECT_EQ(gaiTranslation[0xD7], 0);
    // Trie nodes map 128 characters, so a translated value of 128 or more could never be found in
    // one. A value of 0 means the character is ignored.
    for (int c = 0; c < 256; ++c) EXPECT_LT(gaiTranslation[c], 128) << c;

    auto holder = EquivBuild({"STREET,ST,STR"});
    EngineInstance *instance = holder->instance.get();
    const uint64_t st = EquivLook(instance, "ST").equivClass;
    EXPECT_EQ(st, kEquivFirstLine);
    EXPECT_EQ(EquivLook(instance, "st").equivClass, st);
    EXPECT_EQ(EquivLook(instance, "St").equivClass, st);
    EXPECT_EQ(EquivLook(instance, "S.T").equivClass, st);  // ignored characters are skipped
    EXPECT_EQ(EquivLook(instance, "\xC4").equivClass, EquivLook(instance, "\xE4").equivClass);
    // The user range characters count for the instance that holds them only.
    EXPECT_EQ(kt::engine::Translation(instance, '~'), 0u);
    // Set after the store was built, so this shows that Translation reads the instance's settings
    // on each call, while the shared table stays as it is for other instances.
    std::strcpy(instance->settings.userRangeChars, "~");
    EXPECT_EQ(kt::engine::Translation(instance, '~'), static_cast<uint32_t>('~'));
}

// The second line reaches ST last, yet ROAD and RD before it also end up with 2033, so a stored
// form found late still decides the class of the whole line. AVENUE then takes 2034, which leaves
// the next class at 2035.
TEST_F(EngineEquiv, ALineFindingAStoredFormTakesItsClassAndNoNumber) {
    auto holder = EquivBuild({"STREET,ST,STR", "ROAD,RD,ST", "AVENUE,AVE"});
    ASSERT_EQ(holder->status, KT_OK);
    EngineInstance *instance = holder->instance.get();
    EXPECT_EQ(EquivLook(instance, "ROAD").equivClass, kEquivFirstLine);
    EXPECT_EQ(EquivLook(instance, "RD").equivClass, kEquivFirstLine);
    EXPECT_EQ(EquivLook(instance, "STR").equivClass, kEquivFirstLine);
    EXPECT_EQ(EquivLook(instance, "AVE").equivClass, kEquivFirstLine + 1);
    EXPECT_EQ(instance->equiv.nextClass, kEquivFirstLine + 2);
}

TEST_F(EngineEquiv, FormsWithANumberAfterThemShareTheLineNumberNode) {
    auto holder = EquivBuild({"FLAT #,FLT #", "#,UNIT #"});
    ASSERT_EQ(holder->status, KT_OK);
    EngineInstance *instance = holder->instance.get();
    // Read before any number is looked up, because handing out a fresh class raises the capacity.
    const uint64_t capacity = instance->equiv.classCapacity;
    // Without a token the new class is not reported, though the entry keeps it.
    EXPECT_EQ(EquivLook(instance, "FLAT 5").equivClass, 0u);
    // The class was made under FLAT by the look-up above, so finding it under FLT, again without a
    // token, shows that both forms lead to one number node. The 5 taken here is why 6 gets
    // capacity + 1 below.
    EXPECT_EQ(EquivLook(instance, "FLT 5").equivClass, capacity);
    EquivToken holderToken;
    kt::engine::EngineToken *token = holderToken.token.get();
    size_t consumed = 0;
    const EquivResult flat = EquivLook(instance, "FLAT 6", 1, 0, token, &consumed);
    EXPECT_EQ(consumed, 6u);
    EXPECT_EQ(flat.numeric, 1u);
    EXPECT_EQ(flat.equivClass, capacity + 1);  // a class of its own, handed out now
    EXPECT_EQ(EquivLook(instance, "FLT 6").equivClass, flat.equivClass);
    EXPECT_EQ(EquivLook(instance, "FLT6").equivClass, flat.equivClass);
    EXPECT_NE(EquivLook(instance, "FLT 7", 1, 0, token).equivClass, flat.equivClass);
    EXPECT_EQ(EquivLook(instance, "FLAT").equivClass, kEquivFirstLine);
    // A number is attached only when the characters after the form's last
    // letter, once the non-significant ones are passed, start with a digit.
    struct Case {
        const char *text;
        size_t consumed;
        uint32_t numeric;
    };
    const Case cases[] = {
        {"FLAT 6", 6, 1}, {"FLAT6", 5, 1},  {"FLAT.6", 6, 1}, {"FLATS 6", 4, 0},
        {"FLAT A6", 4, 0}, {"FLATS6", 4, 0}, {"FLT X 6", 3, 0},
    };
    for (const Case &c : cases) {
        const EquivResult result = EquivLook(instance, c.text, 1, 0, token, &consumed);
        EXPECT_EQ(consumed, c.consumed) << c.text;
        // The length counts the characters passed over as well as the letters and digits: "FLAT.6"
        // gives 6. When the number is not attached, both length and cursor fall back to the end of
        // the form, so "FLATS 6" gives 4.
        EXPECT_EQ(result.length, c.consumed) << c.text;
        EXPECT_EQ(result.numeric, c.numeric) << c.text;
        EXPECT_EQ(result.equivClass, c.numeric != 0 ? flat.equivClass : kEquivFirstLine) << c.text;
    }
    // "#" before the forms: the number's own class, the form's as second.
    const EquivResult unit = EquivLook(instance, "UNIT 5");
    // 38 is 33 + 5, the fixed class of the number 5. Nothing fresh is made here, unlike "FLAT 5",
    // whose number hangs below the form.
    EXPECT_EQ(unit.equivClass, 38u);
    EXPECT_EQ(unit.secondClass, kEquivFirstLine + 1);
}

// The faulty line comes last in each case, so the newest error text belongs to it. With one rule
// in the store "!1" passes and "!2" does not; attributes must fit 16 bits, so 65535 passes and
// 65536 does not. Empty forms and a line of ignored characters only are accepted without an error.
TEST_F(EngineEquiv, LineSyntax) {
    constexpr const char *kRule = "VOV: Equivalence rule not valid";
    constexpr const char *kAttribute = "VOV: Equivalence match attribute error";
    constexpr const char *kPartial = "clashes with partial version";
    constexpr const char *kExtended = "clashes with matching/extended version already stored";
    struct Case {
        std::vector<std::string> lines;
        StatusCode status;
        const char *detail;
    };
    const Case cases[] = {
        {{"!1,ONE"}, KT_OK, nullptr},
        {{"!2,TWO"}, KT_ERR_VOV_EQUIV_INVALID, kRule},
        {{"[256],A1"}, KT_OK, nullptr},
        {{"[65535],A1"}, KT_OK, nullptr},
        {{"[65536],A1"}, KT_ERR_VOV_EQUIV_INVALID, kAttribute},
        {{"[12,A1"}, KT_ERR_VOV_EQUIV_INVALID, kAttribute},
        {{"[12]x,A1"}, KT_ERR_VOV_EQUIV_INVALID, kAttribute},
        {{"[x],A1"}, KT_ERR_VOV_EQUIV_INVALID, kAttribute},
        {{"[-1],A1"}, KT_ERR_VOV_EQUIV_INVALID, kAttribute},
        {{",,A1,"}, KT_OK, nullptr},
        {{"..."}, KT_OK, nullptr},
        // A form through a shared number node, and a numbered form over a
        // longer one.
        {{"FLAT #,FLT #", "FLTX"}, KT_ERR_VOV_EQUIV_CLASH, kPartial},
        {{"FLATS", "FLAT #"}, KT_ERR_VOV_EQUIV_CLASH, kExtended},
        // The same numbered line again meets the number node of the first.
        {{"FLAT #,FLT #", "FLAT #,FLT #"}, KT_ERR_VOV_EQUIV_CLASH, kExtended},
    };
    for (const Case &c : cases) {
        auto holder = EquivBuild(c.lines, kt::engine::kCountryGbr, 1);
        EXPECT_EQ(holder->status, c.status) << c.lines.back();
        if (c.detail == nullptr) continue;
        const std::string errors = kt::test::NewestErrorTexts(1);
        EXPECT_NE(errors.find(c.detail), std::string::npos) << c.lines.back() << ": " << errors;
    }
}

// An attribute number is a set of bits, and the result fields are named by bit position: 256 is
// bit 8 and sets attr8, 8192 is bit 13 and sets attr13. 32768 shows up as a flag in the state
// instead.
TEST_F(EngineEquiv, MarkersReachTheResult) {
    auto holder = EquivBuild({"~,TILDE", "*,STAR", "[256],XYZ", "!1,RULED", "# ANS,# BIS", "[512],# TER",
                              "+ABC", "SAINT+S", "A\\+B", "NO\\#", "UNIT @", "[8192],REP", "[32768],HUND"},
                             kt::engine::kCountryGbr, 1);
    ASSERT_EQ(holder->status, KT_OK);
    EngineInstance *instance = holder->instance.get();
    EXPECT_EQ(EquivLook(instance, "TILDE").tilde, 1u);
    EXPECT_EQ(EquivLook(instance, "STAR").star, 1u);
    const EquivResult xyz = EquivLook(instance, "X.YZ");
    EXPECT_EQ(xyz.attr8, 1u);
    // Three letters, though the match spans four characters: the ignored point is not counted.
    EXPECT_EQ(xyz.letterCount, 3u);
    EXPECT_EQ(EquivLook(instance, "RULED").ruleNumber, 1u);
    EXPECT_EQ(EquivLook(instance, "REP").attr13, 1u);
    EXPECT_EQ(EquivLook(instance, "HUND").state & kt::engine::kEquivStateResult100, kt::engine::kEquivStateResult100);

    // A form after a number: only without a blank, unless attribute 0x200.
    const uint64_t bis = EquivLook(instance, "BIS").equivClass;
    EXPECT_EQ(EquivLook(instance, "BIS").numberBefore, 1u);
    size_t consumed = 0;
    // The number comes first in the result, 33 + 12 = 45, and the form after it goes into the
    // second class. The cursor covers both, so five characters are consumed.
    const EquivResult twelveBis = EquivLook(instance, "12BIS", 1, 0, nullptr, &consumed);
    EXPECT_EQ(twelveBis.equivClass, 45u);
    EXPECT_EQ(twelveBis.secondClass, bis);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(EquivLook(instance, "12 BIS").secondClass, 0u);
    EXPECT_EQ(EquivLook(instance, "12 TER").secondClass, EquivLook(instance, "TER").equivClass);

    // '+' forms: a leading '+' continues in mode 0; an inner '+' cuts.
    const uint64_t abc = EquivLook(instance, "ABC").equivClass;
    // Mode 0 normally stops after one character, as "STREET" does in the test below. The leading
    // "+" in the line is what lets the whole of ABC match here.
    EXPECT_EQ(EquivLook(instance, "ABC", 0).equivClass, abc);
    EXPECT_EQ(EquivLook(instance, "SAINT").equivClass, EquivLook(instance, "SAINT", 1).equivClass);
    EXPECT_NE(EquivLook(instance, "SAINT").equivClass, 0u);
    // The line holds a backslash before the "+", which makes the sign part of the form instead of
    // a marker. Were the sign not matched, the look-up would fall back to the letter A alone and
    // both classes would be equal.
    EXPECT_NE(EquivLook(instance, "A+B").equivClass, EquivLook(instance, "A").equivClass);
    EXPECT_NE(EquivLook(instance, "NO#").equivClass, 0u);

    // A non-range number after "UNIT @".
    EXPECT_EQ(EquivLook(instance, "UNIT 5").numeric, 1u);
    // The 5 is followed by a range character and another digit, so it is left for the next
    // look-up: the result is plain UNIT, with the cursor on the T.
    const EquivResult range = EquivLook(instance, "UNIT 5-7", 1, 0, nullptr, &consumed);
    EXPECT_EQ(range.numeric, 0u);
    EXPECT_EQ(range.equivClass, EquivLook(instance, "UNIT").equivClass);
    EXPECT_EQ(consumed, 4u);
}

TEST_F(EngineEquiv, ModesAndFlagsOfTheLookup) {
    auto holder = EquivBuild({"STREET,ST"});
    EngineInstance *instance = holder->instance.get();
    size_t consumed = 0;
    // Mode 0 gives the letter S alone: A is 7 and S comes 18 letters later, so 25. The first-only
    // flag gives the same in mode 1.
    EXPECT_EQ(EquivLook(instance, "STREET", 0, 0, nullptr, &consumed).equivClass, 7u + 18);
    EXPECT_EQ(consumed, 1u);
    const EquivResult whole = EquivLook(instance, "STREET", 1, 0, nullptr, &consumed);
    EXPECT_EQ(whole.equivClass, kEquivFirstLine);
    EXPECT_EQ(whole.length, 6u);
    EXPECT_EQ(consumed, 6u);
    EXPECT_EQ(whole.state & kt::engine::kEquivStateMode1, kt::engine::kEquivStateMode1);
    EXPECT_EQ(EquivLook(instance, "STREET", 1, kt::engine::kEquivLookupFirstOnly).equivClass, 7u + 18);
    // The longest form: "STR" is no form here, "ST" is.
    EXPECT_EQ(EquivLook(instance, "STR", 1, 0, nullptr, &consumed).equivClass, kEquivFirstLine);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(kt::engine::EquivIsRange(instance, nullptr, "-"), 1);
    EXPECT_EQ(kt::engine::EquivIsRange(instance, nullptr, "-12"), 1);
    EXPECT_EQ(kt::engine::EquivIsRange(instance, nullptr, "/"), 0);
    EXPECT_EQ(kt::engine::EquivIsRange(instance, nullptr, ""), 0);
}

TEST_F(EngineEquiv, NumberClassesOfASearchAreRecycled) {
    auto holder = EquivBuild({"STREET"});
    EngineInstance *instance = holder->instance.get();
    EquivToken holderToken;
    kt::engine::EngineToken &token = *holderToken.token;
    // Sizes the token's arrays to the store before the look-ups, so there is old content to carry
    // over. The 9 in slot 3 shows whether growing keeps it.
    ASSERT_EQ(kt::engine::ReallocateMappings(&token, instance->equiv.classCapacity), KT_OK);
    token.classCounts[3] = 9;
    const uint64_t capacity = instance->equiv.classCapacity;

    const uint64_t first = EquivLook(instance, "2500", 1, 0, &token).equivClass;
    EXPECT_EQ(first, capacity);
    // Room grows by a third in whole numbers: from 2034, (2034 + 1) * 4 / 3 gives 2713. The
    // token's arrays must grow in the same step, since the new class 2034 lies just past their old
    // end and is used as an index.
    EXPECT_EQ(instance->equiv.classCapacity, (capacity + 1) * 4 / 3);
    EXPECT_EQ(token.classCount, instance->equiv.classCapacity);
    EXPECT_EQ(token.classCounts[3], 9u);
    EXPECT_EQ(token.classCounts[first], 0u);
    const uint64_t second = EquivLook(instance, "26000", 1, 0, &token).equivClass;
    EXPECT_EQ(second, capacity + 1);
    // Asking again for a number already seen must give its class back, not a new one. 1999 is the
    // last number with a fixed class, so it takes none either.
    EXPECT_EQ(EquivLook(instance, "2500", 1, 0, &token).equivClass, first);
    EXPECT_EQ(EquivLook(instance, "1999", 1, 0, &token).equivClass, 2032u);

    ASSERT_EQ(kt::engine::RecycleEquivalences(instance->equiv.reuse), KT_OK);
    // Returned classes are reused last in, first out: 7777 gets the class 26000 had and 8888 the
    // one 2500 had. Only when both are used up does 9999 take a new one, capacity + 2. Fixed
    // numbers such as 1999 are not recycled.
    EXPECT_EQ(EquivLook(instance, "7777", 1, 0, &token).equivClass, second);
    EXPECT_EQ(EquivLook(instance, "8888", 1, 0, &token).equivClass, first);
    EXPECT_EQ(EquivLook(instance, "9999", 1, 0, &token).equivClass, capacity + 2);
    EXPECT_EQ(EquivLook(instance, "1999").equivClass, 2032u);
}

// Each digit of a number the store lacks adds a level to the trie; freeing
// a very long one, by recycling or by the release, must not exhaust the
// stack.
TEST_F(EngineEquiv, AVeryLongNumberIsFreedWithoutDeepRecursion) {
    const std::string digits(200000, '7');
    // Both ways of freeing are covered: with true the recycling takes the deep branches down, with
    // false they are still there when the holder is released at the end of the pass.
    for (const bool recycle : {true, false}) {
        auto holder = EquivBuild({"STREET", "FLAT #"});
        ASSERT_EQ(holder->status, KT_OK);
        EngineInstance *instance = holder->instance.get();
        EquivToken holderToken;
        kt::engine::EngineToken *token = holderToken.token.get();
        const uint64_t capacity = instance->equiv.classCapacity;
        size_t consumed = 0;
        EXPECT_EQ(EquivLook(instance, digits.c_str(), 1, 0, token, &consumed).equivClass, capacity) << recycle;
        EXPECT_EQ(consumed, digits.size());
        // Attached to a form: the form's own number node grows as deep.
        const std::string flat = "FLAT " + digits;
        EXPECT_EQ(EquivLook(instance, flat.c_str(), 1, 0, token, &consumed).equivClass, capacity + 1) << recycle;
        EXPECT_EQ(consumed, flat.size());
        if (recycle) {
            ASSERT_EQ(kt::engine::RecycleEquivalences(instance->equiv.reuse), KT_OK);
            // Both classes come back, the last handed out first.
            EXPECT_EQ(EquivLook(instance, "2500", 1, 0, token).equivClass, capacity + 1);
            EXPECT_EQ(EquivLook(instance, "FLAT 2500", 1, 0, token).equivClass, capacity);
        }
        // Recycling must remove only the number branches; the forms from the lines stay.
        EXPECT_EQ(EquivLook(instance, "STREET").equivClass, kEquivFirstLine);
    }
}

// Seven lines hold SAME. The first gives it 2033, the next five fill the extras with 2034 to 2038,
// and the last takes no number, so the next class ends at 2039. The rule of the third line stays
// with its extra, at index 1.
TEST_F(EngineEquiv, ExtrasAreKeptForAttribute4000) {
    auto holder = EquivBuild({"[16384],SAME,ONE", "[16384],SAME,TWO", "[16384],!1,SAME,THREE", "[16384],SAME",
                              "[16384],SAME", "[16384],SAME", "[16384],SAME"},
                             kt::engine::kCountryGbr, 1);
    ASSERT_EQ(holder->status, KT_OK);
    EngineInstance *instance = holder->instance.get();
    const EquivResult same = EquivLook(instance, "SAME");
    EXPECT_EQ(same.equivClass, kEquivFirstLine);
    ASSERT_EQ(same.extraCount, 5u);
    EXPECT_EQ(same.extraClasses[0], kEquivFirstLine + 1);
    EXPECT_EQ(same.extraClasses[1], kEquivFirstLine + 2);
    EXPECT_EQ(same.extraRules[1], 1u);
    EXPECT_EQ(EquivLook(instance, "TWO").equivClass, kEquivFirstLine + 1);
    // The sixth line found no room and took the form's class.
    EXPECT_EQ(instance->equiv.nextClass, kEquivFirstLine + 6);
}

TEST_F(EngineEquiv, RuleTableAndMappings) {
    auto holder = EquivBuild({}, kt::engine::kCountryGbr, 2);
    EngineInstance *instance = holder->instance.get();
    auto &rules = instance->equiv.rules;
    rules[0].type = 1;
    rules[1].type = 3;
    for (auto &rule : {&rules[0], &rules[1]}) {
        rule->table = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(uint32_t) * kt::engine::kEquivRuleEntries));
        // The index is built from the three values with weights 52, 13 and 1: 156 + 13 + 2 = 171.
        // The rest of the table is zero, so 77 can only come from this slot. Both rules hold it,
        // so the 0 from rule 2 below is due to its type and not to its table.
        rule->table[3 * 52 + 1 * 13 + 2] = 77;
    }
    EXPECT_EQ(kt::engine::TestEquivalenceRule(instance, 1, OLT{3, 1, 2}), 77u);
    EXPECT_EQ(kt::engine::TestEquivalenceRule(instance, 2, OLT{3, 1, 2}), 0u);  // type 3
    // Rule numbers count from 1, so 3 is past the two rules and gives 0, as does a first value
    // outside the table.
    EXPECT_EQ(kt::engine::TestEquivalenceRule(instance, 3, OLT{3, 1, 2}), 0u);
    EXPECT_EQ(kt::engine::TestEquivalenceRule(instance, 1, OLT{30, 1, 2}), 0u);
}

// Filters are numbered after the lines: CROSSROADS takes 2034, ST keeps the 2033 it has, and THE
// END takes 2035. The skip characters only look up classes that exist, "-" as 2, "/" as 3 and "a"
// as 7, so the next class stays at 2036.
TEST_F(EngineEquiv, FiltersAndScoreSkipCharactersTakeTheirClassesLast) {
    auto holder = EquivBuild({"STREET,ST"}, kt::engine::kCountryGbr, 0, {"CROSSROADS", "ST", "THE END"}, "-/a");
    ASSERT_EQ(holder->status, KT_OK);
    EngineInstance *instance = holder->instance.get();
    EXPECT_EQ(EquivLook(instance, "CROSSROADS").equivClass, kEquivFirstLine + 1);
    // A "CROSS" filter is not matched across skipped characters.
    EXPECT_EQ(EquivLook(instance, "CROSS.ROADS").equivClass, 7u + 2);  // the letter C alone
    EXPECT_EQ(EquivLook(instance, "ST").equivClass, kEquivFirstLine);  // kept, no number taken
    EXPECT_EQ(EquivLook(instance, "THE END").equivClass, kEquivFirstLine + 2);
    EXPECT_EQ(instance->equiv.nextClass, kEquivFirstLine + 3);
    EXPECT_EQ(instance->equiv.classCapacity, kEquivFirstLine + 3);
    ASSERT_EQ(instance->equiv.scoreSkipCount, 3u);
    EXPECT_EQ(instance->equiv.scoreSkipClasses[0], 2u);
    EXPECT_EQ(instance->equiv.scoreSkipClasses[1], 3u);
    EXPECT_EQ(instance->equiv.scoreSkipClasses[2], 7u);
}

// In the third line SAME first adds an extra, then "[0]" clears the attribute and ST turns out to
// be stored with 2033. The line starts again with that class: SAME is overwritten, the extra is
// dropped and its number 2035 goes to NEXT. An extra left behind would point to a class that NEXT
// now owns.
TEST_F(EngineEquiv, ALineRestartedDropsTheExtraItAddedFirst) {
    auto holder = EquivBuild({"STREET,ST", "[16384],SAME", "[16384],SAME,[0],ST", "NEXT"});
    ASSERT_EQ(holder->status, KT_OK);
    EngineInstance *instance = holder->instance.get();
    const EquivResult same = EquivLook(instance, "SAME");
    EXPECT_EQ(same.equivClass, kEquivFirstLine);  // overwritten with STREET's class
    EXPECT_EQ(same.extraCount, 0u);
    EXPECT_EQ(EquivLook(instance, "NEXT").equivClass, kEquivFirstLine + 2);
}

}  // namespace
