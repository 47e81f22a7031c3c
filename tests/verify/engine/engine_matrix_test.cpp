// The match matrix of one candidate: the element instances it builds, the
// order of its token passes, the contests of overlapping cells, consumed
// items, mismatch counting, the trace and its failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_engine_log.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_verify_client.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/plain_memory_fixture.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/settings/engine_settings_compare.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::MatrixCell;

// This and the constants down to kMatrixTestRange are object codes: the first member of an element
// triple {code, level, tag}, the argument of NewObject, and the bit number in searchObjectMask and
// scoreCombined. The street, 3, is bit 3, or 8.
constexpr uint32_t kMatrixTestPremise = 0;
constexpr uint32_t kMatrixTestOrganisation = 2;
constexpr uint32_t kMatrixTestStreet = 3;
constexpr uint32_t kMatrixTestPlace = 6;
constexpr uint32_t kMatrixTestCountry = 7;
constexpr uint32_t kMatrixTestRange = 1;
// Length of the tokens array, which TearDown walks in full. An index passed to Input must stay
// below it.
constexpr uint32_t kMatrixTestMaxTokens = 3;

// Position of an element's mark in the block, counted in mixed radix with 4 levels per code, 13
// tags per level and 5 instances per tag. Street 3, level 0, tag 0 gives ((3 * 4 + 0) * 13 + 0) *
// 5 = 780, so its five instances take 780 to 784.
uint32_t BlockIndex(uint32_t code, uint32_t level, uint32_t tag, uint32_t instance) {
    return ((code * 4 + level) * 13 + tag) * 5 + instance;
}

// Fixture that holds one engine instance, up to three input tokens and the outputs of a build. A
// test fills tokens with Input or NewInput, builds an LLD, sets the scoring lists it needs and
// calls Build; Cell, Order and TracingClear then read the matrix kept in the instance.
class EngineMatrixBase : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    // The trailing () zeroes the tokens, so batchCount starts at 0 and the text that Input writes
    // stays terminated.
    std::unique_ptr<EngineToken[]> tokens{new EngineToken[kMatrixTestMaxTokens]()};
    std::unique_ptr<kt::test::LLDBuilder> builder;
    // ElementArray keeps a raw pointer into this vector, so it must not reallocate while a list is
    // in use. SetUp reserves 64 entries; a test that lists more than that would leave earlier
    // lists dangling.
    std::vector<OLT> listed;  // element arrays of the settings point here
    // Highest filled token index plus one. It is also the row length of the matrix, so Cell is
    // right only while it has the value the last Build used.
    uint64_t tokenCount = 0;
    uint8_t block[kt::engine::kMatrixBlockSize] = {};
    uint64_t itemCount = 0, orderCount = 0;
    // Build clears the other counts but not this one, so a test that checks it sets it to 0 first.
    uint32_t mismatches = 0;

    void SetUp() override {
        KernelTest::SetUp();
        builder = std::make_unique<kt::test::LLDBuilder>("TEST");
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        const std::vector<std::string> lines = {"STREET,ST", "HIGH", "PARK", "ROAD,RD", "ACME", "RUE", "PAIX"};
        std::string text;
        // Each line keeps its own terminator and text.size() counts them: the buffer starts
        // "STREET,ST", NUL, "HIGH", NUL.
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        ASSERT_EQ(kt::engine::CreateCompareWorkLists(instance.get()), KT_OK);
        listed.reserve(64);
    }
    void TearDown() override {
        // Unused tokens are passed here too; they are still zeroed from their construction.
        for (uint32_t i = 0; i < kMatrixTestMaxTokens; ++i) kt::engine::DeleteTokenList(&tokens[i], 1);
        // These lists point into the vector of this fixture or at a static array in a test, not at
        // memory of the instance. They are emptied first so that ReleaseEngineInstance finds no
        // pointer to them.
        instance->compare.scoreContinue = {};
        instance->compare.checkSubItemOrder = {};
        instance->scoring.premMismatchDontHitScore = {};
        instance->scoring.dontScore = {};
        instance->scoring.scorePrivateAliases = {};
        instance->scoring.scorePrivateAliasFlags = nullptr;
        builder.reset();
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    // Token index: its text, base table and the elements it may match.
    void Input(uint32_t index, const char *text, std::vector<OLT> elements) {
        EngineToken &t = tokens[index];
        // At most size - 1 characters are copied, so a longer text is cut and the last byte
        // remains the terminator.
        std::strncpy(t.text, text, sizeof t.text - 1);
        // Elements are appended without resetting batchCount. A second Input on the same index
        // would add to the first one's elements, which is why loops over cases use NewInput.
        for (const OLT &e : elements) t.batchItems[t.batchCount++] = e;
        ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), &t, index), KT_OK);
        // The maximum lets a test fill the tokens in any order.
        tokenCount = std::max<uint64_t>(tokenCount, index + 1);
    }
    // A fresh token 0 for the next case; remembered comparisons of the
    // earlier input are forgotten with it.
    void NewInput(const char *text, std::vector<OLT> elements) {
        // The lists go before the token is overwritten, since the assignment below would lose the
        // pointers to them.
        kt::engine::DeleteTokenList(&tokens[0], 1);
        tokens[0] = EngineToken{};
        tokenCount = 0;
        ASSERT_EQ(KTListReset(instance->compare.scoreRetention), KT_OK);
        Input(0, text, std::move(elements));
    }
    // Copies the elements to the end of the shared vector and returns a view of just that stretch.
    // Earlier views stay valid because nothing is removed and the reserved space does not move.
    kt::engine::ElementArray List(std::initializer_list<OLT> elements) {
        size_t first = listed.size();
        for (const OLT &e : elements) listed.push_back(e);
        return kt::engine::ElementArray{static_cast<uint32_t>(elements.size()), listed.data() + first, 0};
    }
    // Runs one build with fresh counts and a zeroed block, so the marks a test reads come from
    // this build alone. The ambiguity result is dropped; atStreet and partialKind choose which
    // exclusion lists apply and default to ordinary scoring.
    StatusCode Build(LLD *lld, uint32_t atStreet = 0, uint32_t partialKind = 0) {
        uint32_t ambiguous = 0;
        itemCount = orderCount = 0;
        std::memset(block, 0, sizeof block);
        return kt::engine::BuildMatchMatrix(instance.get(), lld, tokens.get(), tokenCount, block, &itemCount,
                                            &orderCount, &ambiguous, &mismatches, atStreet, partialKind);
    }
    const MatrixCell &Cell(uint64_t item, uint64_t token) const {
        // Cells lie row by row, a row per item and a column per token: with two tokens, Cell(1, 0)
        // is cells[2].
        return instance->matrix.cells[item * tokenCount + token];
    }
    // Copies the first orderCount entries. The tests that compare the values have a single item,
    // so there an entry reads as a token index.
    std::vector<uint64_t> Order() const {
        return {instance->matrix.order, instance->matrix.order + orderCount};
    }
    bool TracingClear() const {
        // The whole capacity is scanned, not just the part the last build used, so a mark left
        // anywhere is found. With a capacity of 0 the pointer is not touched.
        for (uint64_t i = 0; i < instance->matrix.scoreTracingCapacity; ++i)
            if (instance->matrix.scoreTracing[i] != 0) return false;
        return true;
    }
};

using EngineMatrix = EngineMatrixBase;

// ---- element instances -----------------------------------------------------

TEST_F(EngineMatrix, CountryObjectsYieldNoItems) {
    builder->NewObject(kMatrixTestCountry).Level(0, 1).Tag(0, "GB");
    // The token does offer the country element, so the missing item is due to the candidate's
    // object and not to the input.
    Input(0, "GB", {{kMatrixTestCountry, 0, 0}});
    auto lld = builder->Build();
    ASSERT_EQ(Build(lld.get()), KT_OK);
    EXPECT_EQ(itemCount, 0u);
    EXPECT_EQ(orderCount, 0u);
    for (uint8_t b : block) ASSERT_EQ(b, 0);
}

// A tag text with sub-items becomes one item per sub-item, linked in both directions, unless the
// scoreCombined bit of its object code keeps the text whole.
TEST_F(EngineMatrix, SubItemsBecomeChainedStreetInstances) {
    struct Case {
        // Sub-items split at 0x11 but not at 0x05: in the second case "RUE", 0x05, "A" is one
        // part, followed by B, C and D, which makes four items. The literals are broken after the
        // escapes because a hex escape would swallow following letters such as D, E or A as
        // further digits.
        const char *text;
        uint64_t combined;      // ScoreCombined bits
        uint64_t items;
    };
    // A six-sub-item text scores its first five (the block has five slots).
    const Case cases[] = {{"RUE\x11" "DE LA\x11PAIX", 0, 3},
                          {"RUE\x05" "A\x11" "B\x11" "C\x11" "D", 0, 4},
                          {"A\x11" "B\x11" "C\x11" "D\x11" "E\x11" "F", 0, 5},
                          {"RUE\x11" "DE LA\x11PAIX", uint64_t{1} << kMatrixTestStreet, 1}};
    // The token offers none of the elements: the marks stay as built.
    Input(0, "RUE DE LA PAIX", {});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A builder of its own for each case keeps the objects of earlier cases out of the
        // candidate.
        kt::test::LLDBuilder local("TEST");
        local.NewObject(kMatrixTestStreet).Level(0, 10).Tag(0, c.text);
        auto lld = local.Build();
        instance->scoring.scoreCombined = c.combined;
        ASSERT_EQ(Build(lld.get()), KT_OK);
        ASSERT_EQ(itemCount, c.items);
        const kt::engine::DataItem *items = instance->matrix.scoreItems;
        for (uint64_t i = 0; i < c.items; ++i) {
            // For three items the next links read 1, 2, 0: the last one has 0, not its own number.
            // The first has continuation 0, and its previous link is not checked.
            EXPECT_EQ(items[i].instance, i);
            EXPECT_EQ(items[i].nextInstance, i + 1 < c.items ? i + 1 : 0);
            EXPECT_EQ(items[i].continuation, i > 0 ? 1u : 0u);
            if (i > 0) {
                EXPECT_EQ(items[i].previousInstance, i - 1);
            }
        }
        // Slots below the item count are marked and the rest stay 0, so three items give 1, 1, 1,
        // 0, 0. With the combined text only slot 0 is marked.
        for (uint32_t n = 0; n < 5; ++n)
            EXPECT_EQ(block[BlockIndex(kMatrixTestStreet, 0, 0, n)], n < c.items ? 1 : 0) << n;
    }
}

// The same candidate is built twice, with and without flag 0x8000 on the street level. With the
// flag the range object contributes neither an item nor a mark.
TEST_F(EngineMatrix, MergedLevelDropsRangeItems) {
    for (bool merged : {false, true}) {
        SCOPED_TRACE(merged);
        kt::test::LLDBuilder local("TEST");
        auto street = local.NewObject(kMatrixTestStreet).Level(0, 10);
        street.Tag(0, "HIGH");
        if (merged) street.Flags(0x8000);
        // Five members from 2 in steps of 2: 2, 4, 6, 8 and 10.
        auto item = local.NewObject(kMatrixTestRange).Level(0, 11).Range(0, 5).Item();
        item.Numeric(2).Step(2).Element(kMatrixTestPremise, 0, 0).Match("12");
        auto lld = local.Build();
        NewInput("12 HIGH", {{kMatrixTestStreet, 0, 0}});
        ASSERT_EQ(Build(lld.get()), KT_OK);
        ASSERT_EQ(itemCount, merged ? 1u : 2u);
        // The range item is marked under the element it stands for, the premise, and not under the
        // range object that carries it. Index 0 is the premise's first slot.
        EXPECT_EQ(block[BlockIndex(kMatrixTestPremise, 0, 0, 0)], merged ? 0 : 1);
        if (!merged) {
            const kt::engine::DataItem &range = instance->matrix.scoreItems[1];
            // The holder still names the range object, code 1, although the item's element is the
            // premise.
            EXPECT_EQ(range.holderObjectCode, 1u);
            EXPECT_EQ(range.rangeFlag, 1u);
            // The end is the last member, not one past it: start 2 plus (5 - 1) steps of 2 is 10.
            EXPECT_EQ(range.rangeEnd, 2 + 4 * 2);
            // The node's match text moved into the item.
            EXPECT_EQ(item.get()->psMatch, nullptr);
        }
    }
}

// ---- token passes ---------------------------------------------------------

TEST_F(EngineMatrix, TokensArePassedInTokenScoreOrder) {
    builder->NewObject(kMatrixTestStreet).Level(0, 10).Tag(0, "HIGH");
    // None of the three texts equals HIGH. A full match would use up the item and end its passes
    // early, and then the order of three passes could not be seen.
    Input(0, "ROAD", {{kMatrixTestStreet, 0, 0}});
    Input(1, "PARK", {{kMatrixTestStreet, 0, 0}});
    Input(2, "ACME", {{kMatrixTestStreet, 0, 0}});
    auto lld = builder->Build();
    // The buffer comes from the kernel's allocator and stays attached to the instance through
    // TearDown; the test does not free it.
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    // With 0 the last token is passed first, with 1 the first token.
    for (uint32_t tokenScore : {0u, 1u}) {
        SCOPED_TRACE(tokenScore);
        instance->settings.tokenScore = tokenScore;
        // Emptied for each round, so that the comparison below sees the trace of one build.
        std::memset(instance->log, 0, sizeof(RemoteLogBuffer));
        // Tracing is a global setting. It is restored before the status is asserted, because a
        // failing ASSERT leaves the test at once and would keep tracing on for later tests.
        const uint32_t saved = gdwTracing;
        gdwTracing = 0x2;
        StatusCode status = Build(lld.get());
        gdwTracing = saved;
        ASSERT_EQ(status, KT_OK);
        EXPECT_EQ(Order(), tokenScore == 0 ? std::vector<uint64_t>({2, 1, 0}) : std::vector<uint64_t>({0, 1, 2}));
        // The trace prints the item and its cells in pass order.
        std::string expected = "\n 3 0 0 0 HIGH                ";
        for (uint64_t k = 0; k < 3; ++k) {
            // Walks the cells in the order they were passed: for tokenScore 0, k = 0 is token 2
            // and k = 2 is token 0.
            const MatrixCell &c = Cell(0, tokenScore == 0 ? 2 - k : k);
            char column[64];
            // The expected column is printed from the cell itself, so this checks the layout and
            // order of the trace and not the scores.
            std::snprintf(column, sizeof column, "%2d(%3u)[%2d-%-2d/%2d-%-2d] %c ", c.coverage, c.score, c.dataFirst,
                          c.dataLast, c.firstChar, c.lastChar, c.reusedMark != 0 ? '!' : ' ');
            expected += column;
        }
        EXPECT_EQ(std::string(instance->log->sText), expected);
        EXPECT_TRUE(TracingClear());
    }
}

// A range item's line in the trace: its element as "%2d %1d %1d   ", then
// the run of members its node covers in the 18 columns of the range trace
// ("[%-*.*s]" around the prefix text and "%0*d-%0*d", "%c-%c" or
// "%0*d-End"). Expected texts worked out by hand from those formats and
// the items written here.
TEST_F(EngineMatrix, RangeItemTraceShowsItsRunOfMembers) {
    struct Case {
        const char *name;
        const char *prefix;  // nullptr: an item without a tag
        bool letter;
        // The last member shown is first + (count - 1) * step: 2 + 4 * 2 = 10 for the numbers, 'A'
        // + 2 = 'C' for the letters.
        uint64_t first, step;
        // Minimum width of a number, filled with zeros: with 2 digits the run starts as 02, with 0
        // digits 7 stays 7.
        uint8_t digits;
        // A count of 0 stands for a range without an end, shown as "End".
        uint64_t count;
        // The text between the brackets is 18 characters wide. "FLAT 02-10" is padded from 10;
        // "BUILDING NUMBER 100-101" has 23 and loses its last five.
        const char *expected;
    } cases[] = {
        {"numbers", "FLAT ", false, 2, 2, 2, 5, "\n 0 0 0   [FLAT 02-10        ]"},
        {"letters", nullptr, true, 'A', 1, 0, 3, "\n 0 0 0   [A-C               ]"},
        {"open-ended", nullptr, false, 7, 1, 0, 0, "\n 0 0 0   [7-End             ]"},
        {"cut to the width", "BUILDING NUMBER ", false, 100, 1, 0, 2, "\n 0 0 0   [BUILDING NUMBER 10]"},
    };
    instance->log = static_cast<RemoteLogBuffer *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(RemoteLogBuffer)));
    ASSERT_NE(instance->log, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder local("TEST");
        local.NewObject(kMatrixTestStreet).Level(0, 10).Tag(0, "HIGH");
        auto item = local.NewObject(kMatrixTestRange).Level(0, 11).Range(0, c.count).Item();
        if (c.letter) item.Letter(static_cast<char>(c.first));
        else item.Numeric(c.first, c.digits);
        item.Step(c.step).Element(kMatrixTestPremise, 0, 0);
        if (c.prefix != nullptr) item.Tag(0, c.prefix);
        auto lld = local.Build();
        // The token offers the street and not the premise, yet the range item must still get its
        // line in the trace.
        NewInput("HIGH", {{kMatrixTestStreet, 0, 0}});
        std::memset(instance->log, 0, sizeof(RemoteLogBuffer));
        const uint32_t saved = gdwTracing;
        gdwTracing = 0x2;
        const StatusCode status = Build(lld.get());
        gdwTracing = saved;
        ASSERT_EQ(status, KT_OK);
        const std::string log(instance->log->sText);
        // Searched for rather than compared whole, as the log also holds the line of the street
        // item.
        EXPECT_NE(log.find(c.expected), std::string::npos) << c.expected << "\nin\n" << log;
        EXPECT_TRUE(TracingClear());
    }
}

// An item matched in full takes no part in later passes, unless its element is in the
// scoreContinue list. Both tokens carry the same text, so either could match.
TEST_F(EngineMatrix, FullMatchConsumesItemUnlessListedToContinue) {
    builder->NewObject(kMatrixTestStreet).Level(0, 10).Tag(0, "HIGH");
    Input(0, "HIGH", {{kMatrixTestStreet, 0, 0}});
    Input(1, "HIGH", {{kMatrixTestStreet, 0, 0}});
    auto lld = builder->Build();
    ASSERT_EQ(Build(lld.get()), KT_OK);
    // Token 1 first: its perfect cell uses the item up, token 0 never sees it.
    EXPECT_EQ(Order(), std::vector<uint64_t>({1}));
    EXPECT_EQ(Cell(0, 1).score, 100u);
    // The token that scored the item has the street's bit set, 1 << 3 = 8. The other keeps 0,
    // which shows that it was not compared at all.
    EXPECT_EQ(tokens[1].searchObjectMask, uint64_t{1} << kMatrixTestStreet);
    EXPECT_EQ(tokens[0].searchObjectMask, 0u);

    // The same candidate and tokens are built again; the list is the one thing that changes.
    instance->compare.scoreContinue = List({{kMatrixTestStreet, 0, 0}});
    ASSERT_EQ(Build(lld.get()), KT_OK);
    EXPECT_EQ(Order(), std::vector<uint64_t>({1, 0}));
    EXPECT_EQ(instance->matrix.scoreItems[0].keepScoring, 1u);
}

// Two cells of one token that cover the same word contest it, and the loser is compared again with
// that word excluded. Street and place stand for different elements; the second half uses two
// instances of one element.
TEST_F(EngineMatrix, OverlappingElementsContestButInstancesDoNot) {
    builder->NewObject(kMatrixTestStreet).Level(0, 10).Tag(0, "HIGH");
    builder->NewObject(kMatrixTestPlace).Level(0, 20).Tag(0, "HIGH");
    Input(0, "HIGH", {{kMatrixTestStreet, 0, 0}, {kMatrixTestPlace, 0, 0}});
    auto lld = builder->Build();
    ASSERT_EQ(Build(lld.get()), KT_OK);
    ASSERT_EQ(itemCount, 2u);
    const MatrixCell &street = Cell(0, 0), &place = Cell(1, 0);
    // One keeps the word; the other was compared again without it.
    EXPECT_EQ((street.score == 100) + (place.score == 100), 1);
    // Items and cells share their numbering: if the street, item 0, has 100, the loser is item 1.
    const kt::engine::DataItem &loser = instance->matrix.scoreItems[street.score == 100 ? 1 : 0];
    // The excluded stretch is counted in words with the end one past the last: 0 to 1 covers the
    // single word HIGH.
    EXPECT_EQ(loser.excludedStart, 0);
    EXPECT_EQ(loser.excludedEnd, 1);
    EXPECT_EQ(loser.compareCount, 1u);

    // Two instances of one element over the same word: the first keeps it.
    kt::test::LLDBuilder local("TEST");
    local.NewObject(kMatrixTestStreet).Level(0, 30).Tag(0, "HIGH\x11HIGH");
    auto twice = local.Build();
    ASSERT_EQ(Build(twice.get()), KT_OK);
    ASSERT_EQ(itemCount, 2u);
    // Cells are read afresh here, since the references street and place were taken from the build
    // before.
    EXPECT_EQ(Cell(0, 0).score, 100u);
    EXPECT_EQ(instance->matrix.scoreItems[0].compareCount, 0u);
    EXPECT_EQ(instance->matrix.scoreItems[1].compareCount, 1u);
    EXPECT_EQ(instance->matrix.scoreItems[1].excludedEnd, 1);
}

// An element in an exclusion list that applies to the current kind of scoring gets no cell for the
// token. Each case fills one list with the street, or none, and builds under one kind of scoring.
TEST_F(EngineMatrix, ElementSetsKeepItemsOffTheToken) {
    enum Set { kNone, kDontScore, kDontScoreStreet, kPartialPremise, kPartialStreet, kPartialPlace, kStage };
    struct Case {
        const char *name;
        Set set;
        // A partialKind of 0 is ordinary scoring; 1, 2 and 3 are the premise, street and place
        // levels of partial scoring. DontScore counts for 0 and not for 2, and a partial list only
        // for its own level.
        uint32_t atStreet, partialKind;
        bool scored;
    };
    const Case cases[] = {
        {"no set", kNone, 0, 0, true},
        {"DontScore", kDontScore, 0, 0, false},
        {"DontScore in partial scoring", kDontScore, 0, 2, true},
        {"DontScoreStreet at a street", kDontScoreStreet, 1, 0, false},
        {"DontScoreStreet at a leaf", kDontScoreStreet, 0, 0, true},
        {"partial premise set, premise level", kPartialPremise, 0, 1, false},
        {"partial premise set, street level", kPartialPremise, 0, 2, true},
        {"partial street set", kPartialStreet, 0, 2, false},
        {"partial place set", kPartialPlace, 0, 3, false},
        {"stage's elements", kStage, 0, 0, false},
    };
    builder->NewObject(kMatrixTestStreet).Level(0, 10).Tag(0, "HIGH");
    auto lld = builder->Build();
    Input(0, "HIGH", {{kMatrixTestStreet, 0, 0}});
    kt::engine::ElementArray street = List({{kMatrixTestStreet, 0, 0}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::engine::EngineScoringSettings &scoring = instance->scoring;
        // The lists a case does not use are emptied, so none is left over from the case before.
        scoring.dontScore = c.set == kDontScore ? street : kt::engine::ElementArray{};
        scoring.dontScoreStreet = c.set == kDontScoreStreet ? street : kt::engine::ElementArray{};
        scoring.dontScorePartialPremise = c.set == kPartialPremise ? street : kt::engine::ElementArray{};
        scoring.dontScorePartialStreet = c.set == kPartialStreet ? street : kt::engine::ElementArray{};
        scoring.dontScorePartialPlace = c.set == kPartialPlace ? street : kt::engine::ElementArray{};
        instance->matrix.stageDontScore = c.set == kStage ? street : kt::engine::ElementArray{};
        ASSERT_EQ(Build(lld.get(), c.atStreet, c.partialKind), KT_OK);
        // One item and one token give one entry when scored and none when excluded.
        EXPECT_EQ(orderCount, c.scored ? 1u : 0u);
    }
    // TearDown empties dontScore but not the other lists set here, so they are taken off the
    // instance before it is released.
    instance->scoring.dontScore = instance->scoring.dontScoreStreet = {};
    instance->scoring.dontScorePartialPremise = instance->scoring.dontScorePartialStreet = {};
    instance->scoring.dontScorePartialPlace = instance->matrix.stageDontScore = {};
}

// One token can be passed over 255 items; with 256 the build returns -1001. Every level of the
// place gives one item, and PARK against HIGH leaves no full match that could shorten the passes.
TEST_F(EngineMatrix, StackOverflowFailsAndClearsTracing) {
    for (uint32_t levels : {255u, 256u}) {
        SCOPED_TRACE(levels);
        kt::test::LLDBuilder local("TEST");
        auto object = local.NewObject(kMatrixTestPlace);
        for (uint32_t l = 0; l < levels; ++l) object.Level(0, 100 + l).Tag(0, "PARK");
        auto lld = local.Build();
        NewInput("HIGH", {{kMatrixTestPlace, 0, 0}});
        StatusCode status = Build(lld.get());
        // The items are complete in both rounds, so the failure comes after they are built, in the
        // token passes.
        EXPECT_EQ(itemCount, levels);
        EXPECT_EQ(status, levels == 255 ? KT_OK : -1001);
        // A failed build reports no order, even though part of the items may have been compared.
        EXPECT_EQ(orderCount, levels == 255 ? 255u : 0u);
        EXPECT_TRUE(TracingClear());
    }
}

// Counts the candidate's elements that the input should have matched and did not. A missed premise
// counts unless it is listed as not hitting the score; a missed organisation counts when the
// candidate has no premise.
TEST_F(EngineMatrix, PremiseMismatchesCounted) {
    struct Case {
        const char *name;
        // The last case shows the dependence: with "12" the premise matches and ACME is missed,
        // but the count stays 0 because a premise stands beside the organisation.
        bool premise, organisation;   // elements of the candidate
        const char *input;
        bool dontHit;                  // premise listed in PremMismatchDontHitScore
        uint32_t mismatches;
    };
    const Case cases[] = {
        {"premise missed", true, false, "HIGH", false, 1},
        {"premise missed, not counted", true, false, "HIGH", true, 0},
        {"premise matched", true, false, "12", false, 0},
        {"organisation missed", false, true, "HIGH", false, 1},
        {"organisation matched", false, true, "ACME", false, 0},
        {"organisation missed beside a premise", true, true, "12", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder local("TEST");
        if (c.premise) local.NewObject(kMatrixTestPremise).Level(0, 10).Tag(0, "12");
        if (c.organisation) local.NewObject(kMatrixTestOrganisation).Level(0, 20).Tag(0, "ACME");
        auto lld = local.Build();
        // Both elements are offered in each case, including the one the candidate may lack, so the
        // count depends on the candidate and the text.
        NewInput(c.input, {{kMatrixTestPremise, 0, 0}, {kMatrixTestOrganisation, 0, 0}});
        instance->scoring.premMismatchDontHitScore =
            c.dontHit ? List({{kMatrixTestPremise, 0, 0}}) : kt::engine::ElementArray{};
        // Build does not clear the count, and without this the earlier cases would add to it.
        mismatches = 0;
        ASSERT_EQ(Build(lld.get()), KT_OK);
        EXPECT_EQ(mismatches, c.mismatches);
    }
}

TEST_F(EngineMatrix, FrenchPremiseSplitsBeforeItsLetter) {
    // Set before NewInput, so the base table of the token is made under the French settings too.
    instance->settings.country = kt::engine::kCountryFrx;
    // Second-kind aliases of the premise number are compared.
    static uint32_t privateFlags[1] = {0};
    instance->scoring.scorePrivateAliases = List({{kMatrixTestPremise, 0, 0}});
    instance->scoring.scorePrivateAliasFlags = privateFlags;
    struct Case {
        const char *number;   // text of the premise number tag
        const char *input;
        // Characters count from 0 and the last is included: "12B" ends at 1, leaving "12", while
        // "B12" ends at 2, the whole text.
        int32_t numberLast;   // last character of the number cell afterwards
        bool suffix;          // a suffix cell starts at the letter
    };
    const Case cases[] = {{"12B", "12B", 1, false},             // main text: the number is cut, no suffix
                          {"B12", "B12", 2, false}};            // letter first: nothing is split
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        kt::test::LLDBuilder local("TEST");
        local.NewObject(kMatrixTestPremise).Level(0, 10).Tag(0, c.number).Tag(1, "B");
        auto lld = local.Build();
        NewInput(c.input, {{kMatrixTestPremise, 0, 0}});
        ASSERT_EQ(Build(lld.get()), KT_OK);
        // The number and the letter are two tags of one premise level and make an item each.
        ASSERT_EQ(itemCount, 2u);
        const MatrixCell &number = Cell(0, 0);
        // The number keeps its full score although its cell no longer covers the letter.
        ASSERT_EQ(number.score, 100u);
        EXPECT_EQ(number.firstChar, 0);
        EXPECT_EQ(number.lastChar, c.numberLast);
        EXPECT_EQ(Order().size(), c.suffix ? 2u : 1u);
        if (c.suffix) {
            const MatrixCell &suffix = Cell(1, 0);
            EXPECT_EQ(suffix.firstChar, 2);
            EXPECT_EQ(suffix.tag, 1);
            EXPECT_EQ(suffix.dataWeight, 1);
            EXPECT_EQ(number.secondKindAlias, 0u);
        }
    }
}

// ---- failures under a memory limit ------------------------------------------

using EngineMatrixMemory = kt::test::PlainAllocatorTest<EngineMatrixBase>;

// Repeats one build under a heap limit that rises by 256 bytes a round until it succeeds. Wherever
// the build fails, it must return -1001, report no order and leave the tracing marks cleared.
TEST_F(EngineMatrixMemory, FailedGrowthLeavesTracingClear) {
    kt::test::LLDBuilder local("TEST");
    // Three street sub-items and one place against two tokens make a matrix of eight cells.
    local.NewObject(kMatrixTestStreet).Level(0, 10).Tag(0, "HIGH\x11PARK\x11ROAD");
    local.NewObject(kMatrixTestPlace).Level(0, 20).Tag(0, "ACME");
    auto lld = local.Build();
    Input(0, "HIGH PARK", {{kMatrixTestStreet, 0, 0}, {kMatrixTestPlace, 0, 0}});
    Input(1, "ROAD ACME", {{kMatrixTestStreet, 0, 0}, {kMatrixTestPlace, 0, 0}});
    uint32_t failures = 0;
    for (uint64_t extra = 0;; extra += 256) {
        MemUsage usage{};
        // Usage is read again in each round, as the instance may keep what a failed build had
        // already allocated.
        KTMemUsage(&usage);
        gdwMaxMemBytes = usage.qwHeapBytes + extra;
        StatusCode status = Build(lld.get());
        // The limit is lifted before the checks, so that a failing assertion does not leave it in
        // force.
        gdwMaxMemBytes = 0xFFFFFFFFu;
        // Checked before the status, so it holds for the successful build as well.
        ASSERT_TRUE(TracingClear()) << extra;
        if (status == KT_OK) break;
        ASSERT_EQ(status, -1001) << extra;
        EXPECT_EQ(orderCount, 0u);
        ++failures;
        // Ends the loop after 4 MiB of extra room if the build keeps failing for another reason.
        ASSERT_LT(extra, 1u << 22);
    }
    // Without a single failure the limit would not have taken effect and the loop would have
    // proved nothing.
    EXPECT_GT(failures, 0u);
    EXPECT_GT(orderCount, 0u);
}

}  // namespace
