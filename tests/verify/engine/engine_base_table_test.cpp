// The base table of an input component on a small GBR instance: numeric
// ranges (closing up, expansion, spans too wide, reversed ends), PO box
// blank removal, word positions, flags and weights, sub-forms and
// alternative classes, class runs, the input word list with its
// combinations, and the reset of every class a build touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kt_list.h"
#include "kt_memory.h"
#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "support/datasets/engine_word_list.h"
#include "support/kernel_fixture.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::InputWordEntry;

// (word, sub-form) of a base table entry.
using BaseTestPlace = std::pair<uint32_t, uint32_t>;

// One instance and one token serve all builds of a test. That is deliberate use of state: a later
// build on the same token must first clear the classes the earlier one filled, and several tests
// check just that.
class EngineBaseTable : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken> token = std::make_unique<EngineToken>();

    // Sets up what a build reads: the country, the range character, the equivalence classes, the
    // store for reused equivalences and the list that takes the input words.
    void SetUp() override {
        KernelTest::SetUp();
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        // ST is also SAINT's form (an alternative class); QX is split into
        // its letters (attributes 0x2000 and 0x100).
        const std::vector<std::string> lines = {"STREET,ST", "[16384],SAINT,ST", "HIGH,HI", "[8448],QX"};
        std::string text;
        // Each line ends with a zero byte, so the block reads STREET,ST, zero, [16384],SAINT,ST,
        // zero and so on. Its length must be passed along, as the first zero byte is not the end.
        // The number 8448 in brackets is 0x2000 plus 0x100.
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        instance->compare.inputWords = _ListCreate(0, nullptr, sizeof(InputWordEntry), nullptr);
        ASSERT_NE(instance->compare.inputWords, nullptr);
    }
    void TearDown() override {
        FreeToken(token.get());
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    // Releases a token's contents through DeleteTokenList. The token structure itself stays with
    // the unique_ptr of the caller.
    static void FreeToken(EngineToken *t) { kt::engine::DeleteTokenList(t, 1); }

    // Puts the text into the token and builds its table, by default for the fixture's token as
    // component 0. The build may edit the text in place, so tests read token->text afterwards to
    // see the closed-up form.
    StatusCode Build(const char *text, uint64_t batchBits = 0, uint32_t index = 0, EngineToken *t = nullptr) {
        if (t == nullptr) t = token.get();
        // strncpy fills the rest of the range with zeros, so nothing of a longer earlier text
        // remains behind a shorter one.
        std::strncpy(t->text, text, sizeof t->text - 1);
        t->batchBits = batchBits;
        return kt::engine::CreateBaseTable(instance.get(), t, index);
    }
    // Looks the class up through the engine, so the tests need no fixed class numbers. EXPECT is
    // used because the ASSERT macros cannot return from a function that gives a value.
    uint64_t ClassOf(const char *text) {
        kt::engine::EquivResult result{};
        const char *cursor = text;
        EXPECT_EQ(kt::engine::GetEquivalence(instance.get(), nullptr, &cursor, &result, 1, 0, 0), KT_OK);
        return result.equivClass;
    }
    uint64_t ClassOf(int number) { return ClassOf(std::to_string(number).c_str()); }
    // Gathers the entries of one class. They lie side by side in the instance's shared pool
    // letterPositions; the token holds only the start and the count of each class's run.
    std::vector<kt::engine::BaseEntry> Entries(uint64_t equivClass, const EngineToken *t = nullptr) {
        if (t == nullptr) t = token.get();
        std::vector<kt::engine::BaseEntry> entries;
        // The token's arrays have classCount elements, so a class number at or past that has no
        // run to read and counts as empty.
        if (equivClass >= t->classCount) return entries;
        for (uint64_t i = 0; i < t->classCounts[equivClass]; ++i)
            entries.push_back(instance->input.letterPositions[t->classStarts[equivClass] + i]);
        return entries;
    }
    // Reduces the entries to word and sub-form, in pool order, so that a test can compare them
    // with a literal list.
    std::vector<BaseTestPlace> Places(uint64_t equivClass) {
        std::vector<BaseTestPlace> places;
        for (const auto &entry : Entries(equivClass)) places.emplace_back(entry.word, entry.subForm);
        return places;
    }
    // The input word list as (token, word, classes).
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, std::vector<uint64_t>>> Words() {
        std::vector<std::pair<std::pair<uint64_t, uint64_t>, std::vector<uint64_t>>> words;
        uint64_t count = 0;
        EXPECT_EQ(KTListEntries(instance->compare.inputWords, &count), KT_OK);
        for (uint64_t i = 0; i < count; ++i) {
            InputWordEntry entry{};
            EXPECT_EQ(KTListGet(instance->compare.inputWords, i, &entry), KT_OK);
            words.push_back({{entry.token, entry.word},
                             std::vector<uint64_t>(entry.classes, entry.classes + entry.classCount)});
        }
        return words;
    }
};

// One range text with its setting and outcome. The under list need not name every number with an
// entry, and absent names samples of those without one.
struct BaseRangeCase {
    const char *text;
    uint32_t rangeMatching;
    const char *edited;
    int32_t words;
    bool rangeFlag;
    std::vector<int> under;        // numbers with an entry of word 0
    std::vector<int> absent;       // numbers without any entry
};

// Builds each range text and checks the closed-up text, the word count, the range flag and which
// numbers lead to the range's word. A span of 50 (1-51) is filled in, while one of 101 (1-102)
// leaves only the ends, even with 0x8 set.
TEST_F(EngineBaseTable, NumericRanges) {
    const BaseRangeCase cases[] = {
        // Blanks closed up; even span, step 2: 14, 16, 18 under the range's word.
        {"12 - 20 HIGH ST", 0, "12-20 HIGH ST", 3, true, {12, 14, 16, 18, 20}, {13, 15, 17, 19}},
        {"12-20 HIGH ST", 0x8, "12-20 HIGH ST", 3, true, {12, 13, 14, 15, 16, 17, 18, 19, 20}, {}},
        {"12-20", 0x20, "12-20", 1, true, {12, 13, 19, 20}, {}},
        // Odd span: step 1.
        {"12-15", 0, "12-15", 1, true, {12, 13, 14, 15}, {}},
        // Too wide: only the ends.
        {"1-200", 0, "1-200", 1, true, {1, 200}, {2, 100, 199}},
        {"1-102", 0x8, "1-102", 1, true, {1, 102}, {2, 51, 101}},
        {"1-51", 0x8, "1-51", 1, true, {1, 2, 50, 51}, {}},
        // End not above the start: three words.
        {"20-12", 0, "20-12", 3, false, {20}, {13, 19}},
    };
    for (const BaseRangeCase &c : cases) {
        SCOPED_TRACE(c.text);
        instance->settings.rangeMatching = c.rangeMatching;
        // Starts each case at the beginning of the pool instead of behind the entries of the case
        // before.
        instance->input.letterUsed = 0;
        ASSERT_EQ(Build(c.text), KT_OK);
        EXPECT_STREQ(token->text, c.edited);
        EXPECT_EQ(token->wordCount, c.words);
        EXPECT_EQ((token->wordFlags[0] & kt::engine::kBaseWordRangeStart) != 0, c.rangeFlag);
        // The comparison is with the whole list, so a number entered twice or under another word
        // fails too.
        for (int n : c.under) EXPECT_EQ(Places(ClassOf(n)), (std::vector<BaseTestPlace>{{0, 0}})) << n;
        for (int n : c.absent) EXPECT_TRUE(Places(ClassOf(n)).empty()) << n;
        // The slot after the last word holds the length of the edited text: 13 for 12-20 HIGH ST.
        EXPECT_EQ(token->wordPositions[token->wordCount][0], static_cast<int32_t>(std::strlen(c.edited)));
    }
    // The reversed range's second number is the third word.
    EXPECT_EQ(Places(ClassOf(12)), (std::vector<BaseTestPlace>{{2, 0}}));
}

// Positions refer to the text after closing up: in 12-20 HIGH ST the words begin at 0, 6 and 11,
// and 13 is the end.
TEST_F(EngineBaseTable, PositionsFlagsWeightsAndRuns) {
    ASSERT_EQ(Build("12 - 20 HIGH ST"), KT_OK);
    EXPECT_EQ(token->wordPositions[0][0], 0);
    EXPECT_EQ(token->wordPositions[1][0], 6);
    EXPECT_EQ(token->wordPositions[2][0], 11);
    EXPECT_EQ(token->wordPositions[3][0], 13);
    // 12, the range form and 20 are the range word's own forms; the numbers
    // inside the range carry no weight.
    EXPECT_EQ(token->formCount[0], 3);
    EXPECT_EQ(token->inputWeight[0], 3);
    EXPECT_EQ(token->wordWeightSum, 3);
    const uint64_t high = ClassOf("HIGH"), street = ClassOf("STREET");
    // The sequence takes the two ends of the range but neither the separator nor the numbers
    // between them.
    EXPECT_EQ(std::vector<uint64_t>(token->classSequence, token->classSequence + token->classSequenceCount),
              (std::vector<uint64_t>{ClassOf(12), ClassOf(20), high, street}));
    ASSERT_EQ(token->classRunCount, 1u);
    // first and last are indexes into classSequence, both included: the run 0 to 1 covers 12 and
    // 20.
    EXPECT_EQ(token->classRuns[0].first, 0);
    EXPECT_EQ(token->classRuns[0].last, 1);
    EXPECT_NE(token->wordFlags[1] & kt::engine::kEquivStateMode1, 0u);

    struct RunCase {
        const char *text;
        std::vector<std::pair<int32_t, int32_t>> runs;
        int32_t firstPosition;
    };
    const RunCase runs[] = {
        // Leading blanks and punctuation are skipped without a boundary;
        // single characters before a boundary make runs of one.
        {" ,.X Y", {{0, 0}, {1, 1}}, 3},
        // The separator is no class of the sequence but stays inside the run.
        {"HIGH-ST HI", {{0, 1}}, 0},
        {"HIGH ST", {}, 0},
    };
    // The same token is built again for each text, so runs left from an earlier build would show
    // up in the last row, which expects none.
    for (const RunCase &c : runs) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Build(c.text), KT_OK);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (uint32_t i = 0; i < token->classRunCount; ++i) got.emplace_back(token->classRuns[i].first, token->classRuns[i].last);
        EXPECT_EQ(got, c.runs);
        EXPECT_EQ(token->wordPositions[0][0], c.firstPosition);
    }
    // Still the last row, HIGH ST: no run is recorded, yet both classes stand in the sequence.
    EXPECT_EQ(std::vector<uint64_t>(token->classSequence, token->classSequence + token->classSequenceCount),
              (std::vector<uint64_t>{high, street}));
}

// An alternative class and a sub-form are recorded differently. SAINT shares word 0 and sub-form 0
// with STREET and raises the form count; Q and X get sub-forms 1 and 2 of their word, with
// positions of their own, and raise the weight but not the form count.
TEST_F(EngineBaseTable, AlternativesAndSubForms) {
    ASSERT_EQ(Build("ST"), KT_OK);
    const auto street = Entries(ClassOf("STREET"));
    const auto saint = Entries(ClassOf("SAINT"));
    ASSERT_EQ(street.size(), 1u);
    ASSERT_EQ(saint.size(), 1u);
    EXPECT_EQ(street[0].formIndex, 0u);
    EXPECT_EQ(saint[0].formIndex, 1u);
    EXPECT_EQ(token->formCount[0], 2);
    EXPECT_EQ(token->inputWeight[0], 1);  // the alternative adds no weight

    ASSERT_EQ(Build("A QX"), KT_OK);
    EXPECT_EQ(Places(ClassOf("QX")), (std::vector<BaseTestPlace>{{1, 0}}));
    EXPECT_EQ(Places(ClassOf("Q")), (std::vector<BaseTestPlace>{{1, 1}}));
    EXPECT_EQ(Places(ClassOf("X")), (std::vector<BaseTestPlace>{{1, 2}}));
    // In A QX the Q is at offset 2 and the X at offset 3.
    EXPECT_EQ(token->wordPositions[1][1], 2);
    EXPECT_EQ(token->wordPositions[1][2], 3);
    EXPECT_EQ(token->formCount[1], 1);
    EXPECT_EQ(token->inputWeight[1], 2);
    // The earlier build's classes were reset.
    EXPECT_TRUE(Entries(ClassOf("STREET")).empty());
    EXPECT_TRUE(Entries(ClassOf("SAINT")).empty());
}

// Nine words each add an entry to both STREET and SAINT, so the two runs grow in turn within one
// pool. However they are moved, each must stay complete and in word order.
TEST_F(EngineBaseTable, FullRunsMoveInThePool) {
    ASSERT_EQ(Build("ST ST ST ST ST ST ST ST ST"), KT_OK);
    std::vector<BaseTestPlace> expected;
    for (uint32_t w = 0; w < 9; ++w) expected.emplace_back(w, 0);
    EXPECT_EQ(Places(ClassOf("STREET")), expected);
    EXPECT_EQ(Places(ClassOf("SAINT")), expected);
    // The pool's capacity has to stay a multiple of 256 entries.
    EXPECT_EQ(instance->input.letterCapacity % 256, 0u);
    EXPECT_LE(instance->input.letterUsed, instance->input.letterCapacity);
}

// The blanks go when bit 0x20 is set in either the batch bits or the user bits, but stay when the
// batch bits also have 0x1 (0x21).
TEST_F(EngineBaseTable, PoBoxComponentLosesItsBlanks) {
    const struct {
        uint64_t batch, user;
        const char *edited;
    } cases[] = {{0x20, 0, "POBOX7"}, {0, 0x20, "POBOX7"}, {0x21, 0, "P O BOX 7"}, {0, 0, "P O BOX 7"}};
    for (const auto &c : cases) {
        // Set for every case, as Build replaces the batch bits but not the user bits.
        token->userBits = c.user;
        ASSERT_EQ(Build("P O BOX 7", c.batch), KT_OK);
        EXPECT_STREQ(token->text, c.edited);
    }
}

// Two tokens write to the one list of the instance, told apart by their component index. After the
// single words come the combinations of neighbours, each named by its first word: X Y Z adds XY
// and XYZ under word 0 and YZ under word 1.
TEST_F(EngineBaseTable, InputWordListAndCombinations) {
    auto other = std::make_unique<EngineToken>();
    ASSERT_EQ(Build("HI", 0, 0, other.get()), KT_OK);
    ASSERT_EQ(Build("X Y Z", 0, 1), KT_OK);
    const uint64_t h = ClassOf("HIGH"), x = ClassOf("X"), y = ClassOf("Y"), z = ClassOf("Z");
    using W = std::pair<std::pair<uint64_t, uint64_t>, std::vector<uint64_t>>;
    // Only this build's entries are combined.
    EXPECT_EQ(Words(), (std::vector<W>{{{0, 0}, {h}},
                                       {{1, 0}, {x}},
                                       {{1, 1}, {y}},
                                       {{1, 2}, {z}},
                                       {{1, 0}, {x, y}},
                                       {{1, 0}, {x, y, z}},
                                       {{1, 1}, {y, z}}}));
    // TearDown releases the fixture's token only, so this one is released here.
    FreeToken(other.get());

    // Separators end an entry; the next one names its own first word.
    ASSERT_EQ(KTListReset(instance->compare.inputWords), KT_OK);
    ASSERT_EQ(Build("HIGH-ST"), KT_OK);
    // The hyphen counts as word 1, which makes ST word 2. It ends the entry of HIGH, yet HIGH and
    // ST are still combined.
    EXPECT_EQ(Words(), (std::vector<W>{{{0, 0}, {h}}, {{0, 2}, {ClassOf("STREET")}}, {{0, 0}, {h, ClassOf("STREET")}}}));

    // Walking the tokens first to last keeps no input words.
    ASSERT_EQ(KTListReset(instance->compare.inputWords), KT_OK);
    instance->settings.tokenScore = 1;
    ASSERT_EQ(Build("X Y Z"), KT_OK);
    EXPECT_EQ(token->wordCount, 3);
    EXPECT_TRUE(Words().empty());
}

// Two filled ranges of 51 numbers each touch over a hundred classes with only two words, more than
// kEngineWords. The reset must therefore follow the list of touched classes and not the number of
// words.
TEST_F(EngineBaseTable, EveryTouchedClassIsResetByTheNextBuild) {
    instance->settings.rangeMatching = 0x8;
    ASSERT_EQ(Build("1-51 52-102"), KT_OK);
    EXPECT_EQ(token->wordCount, 2);
    for (int n : {2, 50, 53, 101}) EXPECT_EQ(Places(ClassOf(n)).size(), 1u) << n;
    ASSERT_GT(token->touchedCount, kt::engine::kEngineWords);
    // Copied now because the next build writes its own list over this one.
    const std::vector<uint64_t> touched(token->touchedClasses, token->touchedClasses + token->touchedCount);

    ASSERT_EQ(Build("7"), KT_OK);
    const uint64_t seven = ClassOf(7);
    for (uint64_t c : touched) {
        // 7 lies inside 1-51, so its class is in the old list but rightly has an entry again after
        // the new build.
        if (c == seven) continue;
        EXPECT_EQ(token->classCounts[c], 0u) << c;
        EXPECT_EQ(token->classSizes[c], 0u) << c;
    }
    EXPECT_EQ(Places(seven), (std::vector<BaseTestPlace>{{0, 0}}));
    EXPECT_EQ(token->touchedCount, 1u);
}

// With batch bit 0x1 the prefix C/O and its blank are passed over, so the first word is HIGH at
// offset 4. With 0x4 the prefix stays and supplies words of its own from offset 0.
TEST_F(EngineBaseTable, CareOfIsSkippedForPremiseComponents) {
    instance->words.careOfPrefixes = kt::test::MakeResourceWordList({"C/O"});
    ASSERT_EQ(Build("C/O HIGH ST", 0x1), KT_OK);
    EXPECT_EQ(token->wordCount, 2);
    EXPECT_EQ(token->wordPositions[0][0], 4);
    ASSERT_EQ(Build("C/O HIGH ST", 0x4), KT_OK);
    EXPECT_EQ(token->wordPositions[0][0], 0);
    EXPECT_GT(token->wordCount, 2);
}

// Compares the whole trace of one build, character by character, so a change in column widths or
// line order fails as well.
TEST_F(EngineBaseTable, TraceListsEveryRecordedForm) {
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    const uint32_t saved = gdwTracing;
    gdwTracing = 0x4;
    const StatusCode status = Build("12-15 ST");
    // gdwTracing is global, so it is put back before the status is asserted; a failed build would
    // otherwise leave tracing on for later tests.
    gdwTracing = saved;
    ASSERT_EQ(status, KT_OK);
    auto line = [](uint32_t word, uint64_t c, const char *form) {
        char text[96];
        std::snprintf(text, sizeof text, " %2u  |  %4lu  |  %4lu  | \"%s\"\n", word, static_cast<unsigned long>(c), 0ul, form);
        return std::string(text);
    };
    // Numbers inside a range have a line layout of their own, with the number in place of the
    // input text, as they do not occur in it.
    auto range = [](uint64_t c, int n) {
        char text[96];
        std::snprintf(text, sizeof text, "  0  |  %4lu  |     0  |   <range: %d>\n", static_cast<unsigned long>(c), n);
        return std::string(text);
    };
    // 12-15 has an odd span, so 13 and 14 are both listed, between the separator and the end 15.
    // The separator is expected under class 2, a fixed number, while the other classes are looked
    // up after the traced build.
    const std::string expected = std::string(" Pos | Equiv  | Second | Text\n------------------------------------\n") +
                                 line(0, ClassOf(12), "12") + line(0, 2, "-") + range(ClassOf(13), 13) +
                                 range(ClassOf(14), 14) + line(0, ClassOf(15), "15") + line(1, ClassOf("STREET"), "ST") + "\n";
    EXPECT_EQ(std::string(instance->log->sText), expected);
}

}  // namespace
