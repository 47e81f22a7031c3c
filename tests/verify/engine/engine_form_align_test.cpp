// Form alignment of data forms against a token's base table on a small GBR
// instance: a whole word found whole, abbreviation runs (how many of a
// group's single-letter forms must follow one another), PO box paths that
// start only in the first input word, the tie rules between paths, the
// step budget of a hostile record and the depth of a long repeated text;
// and the alignment judged against the reference alignment (the version
// that searched the class entries afresh for every occurrence) over a
// table of edge cases, a seeded random sweep of inputs and data texts, and
// words split into single-letter sub-forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "support/datasets/engine_word_list.h"
#include "support/memory_fixture.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/equiv/engine_form_align.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_item_support.h"
#include "engine_form_align_reference.h"

namespace {

using kt::engine::AlignForms;
using kt::engine::AlignRequest;
using kt::engine::AlignScratch;
using kt::engine::AlignState;
using kt::engine::DataForm;
using kt::engine::EngineInstance;
using kt::engine::EngineToken;
using kt::engine::InputWordEntry;

struct FormAlignSpans {
    kt::engine::CellAlternative spans[kt::engine::kCellAlternatives];
};

// The plain allocator under a generous limit, so that a test can squeeze it.
class EngineFormAlign : public kt::test::LimitedMemoryTest<uint64_t{64} << 20> {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<EngineToken> token = std::make_unique<EngineToken>();
    AlignScratch scratch{};
    FormAlignSpans alternatives{};
    uint32_t alternativeCount = 0;
    uint32_t ambiguous = 0;

    void SetUp() override {
        LimitedMemoryTest::SetUp();
        instance->settings.country = kt::engine::kCountryGbr;
        std::strcpy(instance->settings.baseRangeChars, "-");
        // The [8448] words (attributes 0x2000 and 0x100) are split into their
        // letters: in the input as sub-forms 1, 2, ... of the word, in a data
        // text as single-letter forms when the input does not hold the word.
        const std::vector<std::string> lines = {"STREET,ST,STR", "[256],HIGH,HI", "[256],ROAD,RD",
                                                "[8448],ABBA",   "[8448],ABAB",   "[8448],NOON",
                                                "[8448],ONNO",   "[8448],QXQ",    "[8448],QQX",
                                                // PARK takes the class of GROVE and, as an extra
                                                // class, that of WALK.
                                                "[16384],PARK,GROVE", "[16384],PARK,WALK"};
        std::string text;
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        instance->compare.inputWords = _ListCreate(0, nullptr, sizeof(InputWordEntry), nullptr);
        ASSERT_NE(instance->compare.inputWords, nullptr);
    }
    void TearDown() override {
        kt::engine::ReleaseAlignScratch(&scratch);
        KTFreeFixed(token->classCounts);
        KTFreeFixed(token->classSizes);
        KTFreeFixed(token->classStarts);
        KTFreeFixed(token->touchedClasses);
        kt::engine::ReleaseEngineInstance(instance.get());
        LimitedMemoryTest::TearDown();
    }

    void Build(const char *text) {
        std::strncpy(token->text, text, sizeof token->text - 1);
        ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), token.get(), 0), KT_OK);
    }
    // The store's form of text, as a data form of data word dataWord.
    DataForm Form(const char *text, int32_t dataWord, int32_t groupSize = 1) {
        DataForm form{};
        const char *cursor = text;
        EXPECT_EQ(kt::engine::GetEquivalence(instance.get(), nullptr, &cursor, &form.equiv, 1, 0, 0), KT_OK);
        form.dataWord = dataWord;
        form.groupSize = groupSize;
        return form;
    }
    // One single-letter form per character of letters, all of one data word
    // whose group is the whole text (the letters of an unknown word).
    std::vector<DataForm> Letters(const char *letters) {
        std::vector<DataForm> forms;
        const auto n = static_cast<int32_t>(std::strlen(letters));
        for (int32_t k = 0; k < n; ++k) {
            const char one[2] = {letters[k], '\0'};
            DataForm form = Form(one, 1, n);
            form.equiv.attr8 = 1;
            form.equiv.letterCount = 1;
            forms.push_back(form);
        }
        return forms;
    }
    AlignRequest Request(const std::vector<DataForm> &forms, uint32_t pass = kt::engine::kAlignPassPlain) {
        AlignRequest request{};
        request.instance = instance.get();
        request.token = token.get();
        request.forms = forms.data();
        request.formCount = static_cast<int32_t>(forms.size());
        request.windowEnd = token->wordCount;
        request.pass = pass;
        request.element = OLT{3, 0, 0};
        request.objectCode = 3;
        request.ambiguousRange = &ambiguous;
        request.alternatives = alternatives.spans;
        request.alternativeCount = &alternativeCount;
        request.scratch = &scratch;
        return request;
    }
    AlignState Align(AlignRequest &request, int32_t bound, int32_t windowStart = 0) {
        AlignState state{};
        state.currentWord = windowStart;
        state.bound = bound;
        EXPECT_EQ(AlignForms(request, &state), KT_OK);
        return state;
    }
};

// A data word found whole as an input word credits all its letters.
TEST_F(EngineFormAlign, WholeWordFoundWhole) {
    Build("HIGH");
    const std::vector<DataForm> forms = {Form("HIGH", 1)};
    ASSERT_EQ(forms[0].equiv.letterCount, 4u);
    AlignRequest request = Request(forms);
    const AlignState state = Align(request, 4);
    EXPECT_EQ(state.matchedLetters, 4);
    EXPECT_EQ(state.partialLetters, 0);
    EXPECT_EQ(state.firstDataForm, 0);
    EXPECT_EQ(state.lastDataForm, 0);
    EXPECT_EQ(state.firstWord, 0);
    EXPECT_EQ(state.lastWord, 0);
    EXPECT_GT(request.stepsUsed, 0u);
}

// A path goes on over the following data words and stops at the window end.
TEST_F(EngineFormAlign, PathRunsOverWordsInsideTheWindow) {
    Build("HIGH STREET ROAD");
    const std::vector<DataForm> forms = {Form("HIGH", 1), Form("STREET", 2), Form("ROAD", 3)};
    AlignRequest request = Request(forms);
    AlignState state = Align(request, 100);
    EXPECT_EQ(state.matchedLetters, 4 + 1 + 4);  // STREET carries no letter count
    EXPECT_EQ(state.lastDataForm, 2);
    EXPECT_EQ(state.lastWord, 2);

    // A data form missing from the input is passed over; the next one is
    // searched from the same place.
    Build("HIGH ROAD");
    request = Request(forms);
    state = Align(request, 100);
    EXPECT_EQ(state.matchedLetters, 8);
    EXPECT_EQ(state.lastDataForm, 2);
    EXPECT_EQ(state.lastWord, 1);

    Build("HIGH STREET ROAD");
    request = Request(forms);
    request.windowEnd = 2;
    state = Align(request, 100);
    EXPECT_EQ(state.matchedLetters, 5);
    EXPECT_EQ(state.lastDataForm, 1);
    EXPECT_EQ(state.lastWord, 1);
}

// The single-letter forms of one data word earn credit only once enough of
// them follow one another: 6 of a group of 9, 3 of a group of 4; after that
// every further one counts.
TEST_F(EngineFormAlign, AbbreviationRunThresholds) {
    struct Case {
        const char *data;
        const char *input;
        int32_t matched;
    };
    const Case cases[] = {
        {"ABCDEFGHJ", "A B C D E", 0},
        {"ABCDEFGHJ", "A B C D E F", 6},
        {"ABCDEFGHJ", "A B C D E F G", 7},
        {"ABCDEFGHJ", "A B C D E F G H J", 9},
        {"ABCD", "A B", 0},
        {"ABCD", "A B C", 3},
        {"ABCD", "A B C D", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.data) + " / " + c.input);
        Build(c.input);
        const std::vector<DataForm> forms = Letters(c.data);
        AlignRequest request = Request(forms);
        const AlignState state = Align(request, 100);
        EXPECT_EQ(state.matchedLetters, c.matched);
        EXPECT_EQ(state.discountedCredit, c.matched > 0 ? 1 : 0);
        EXPECT_EQ(state.abbreviationCredits, c.matched > 0 ? 1 : 0);
    }
}

// A PO box path starts only in input word 0 (and marks the caller's flag);
// once started it may go on beyond that word.
TEST_F(EngineFormAlign, PoBoxPathsStartInTheFirstWord) {
    const std::vector<DataForm> forms = {Form("HIGH", 1), Form("ROAD", 2)};
    struct Case {
        const char *input;
        int32_t matched;
    };
    const Case cases[] = {{"HIGH ROAD", 8}, {"ROAD HIGH", 4}, {"STREET HIGH ROAD", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        Build(c.input);
        ambiguous = 0;
        AlignRequest request = Request(forms);
        request.poBox = 1;
        const AlignState state = Align(request, 100);
        EXPECT_EQ(state.matchedLetters, c.matched);
        if (c.matched > 0) {
            EXPECT_EQ(state.firstWord, 0);
        }
        EXPECT_EQ(ambiguous, 1u);
    }
    // Without the PO box flag the later start is found.
    Build("STREET HIGH ROAD");
    ambiguous = 0;
    AlignRequest request = Request(forms);
    const AlignState state = Align(request, 100);
    EXPECT_EQ(state.matchedLetters, 8);
    EXPECT_EQ(state.firstWord, 1);
    EXPECT_EQ(ambiguous, 0u);
}

// Between two paths: more matched letters win; on a tie the wider data span;
// on a full tie the one already held (the earlier).
TEST_F(EngineFormAlign, BetterAlignmentTies) {
    struct Case {
        int32_t matchedA, firstA, lastA;
        int32_t matchedB, firstB, lastB;
        bool takesA;
    };
    const Case cases[] = {
        {5, 0, 0, 4, 0, 3, true},
        {4, 0, 3, 5, 0, 0, false},
        {5, 0, 2, 5, 1, 2, true},
        {5, 1, 2, 5, 0, 2, false},
        {5, 0, 1, 5, 2, 3, false},
    };
    for (const Case &c : cases) {
        AlignState a{};
        a.matchedLetters = c.matchedA;
        a.firstDataForm = c.firstA;
        a.lastDataForm = c.lastA;
        a.firstWord = 7;
        AlignState b{};
        b.matchedLetters = c.matchedB;
        b.firstDataForm = c.firstB;
        b.lastDataForm = c.lastB;
        b.firstWord = 9;
        kt::engine::BetterAlignment(a, b, &b);
        EXPECT_EQ(b.firstWord, c.takesA ? 7 : 9) << c.matchedA << " " << c.firstA << "-" << c.lastA;
    }
}

// Two equal start occurrences: the earlier stays; a listed element records
// the later one's span as an alternative.
TEST_F(EngineFormAlign, EqualStartsKeepTheEarlierAndListAlternatives) {
    Build("HIGH STREET HIGH");
    const std::vector<DataForm> forms = {Form("HIGH", 1)};
    AlignRequest request = Request(forms);
    AlignState state = Align(request, 100);
    EXPECT_EQ(state.matchedLetters, 4);
    EXPECT_EQ(state.firstWord, 0);
    EXPECT_EQ(alternativeCount, 0u);

    OLT listed{3, 0, 0};
    instance->compare.checkSubItemOrder.count = 1;
    instance->compare.checkSubItemOrder.items = &listed;
    request = Request(forms);
    state = Align(request, 100);
    instance->compare.checkSubItemOrder = {};
    EXPECT_EQ(state.firstWord, 0);
    ASSERT_EQ(alternativeCount, 1u);
    EXPECT_EQ(alternatives.spans[0].firstWord, 2);
    EXPECT_EQ(alternatives.spans[0].lastWord, 2);
}

// A hostile record: every second input word holds the letter of all 255
// data forms, so each step may branch and the search recurses once per data
// form. It stops at its budget with the best path found so far; the
// occurrences of the forms searched (up to 255 levels deep) are listed in
// the scratch, not on the stack.
TEST_F(EngineFormAlign, StepBudgetBoundsAHostileRecord) {
    std::string hostile;
    for (int k = 0; k < 23; ++k) hostile += k == 0 ? "A X" : " A X";
    ASSERT_LT(hostile.size(), sizeof token->text);
    Build(hostile.c_str());
    std::vector<DataForm> forms;
    for (int32_t k = 0; k < 255; ++k) forms.push_back(Form("A", k + 1));
    AlignRequest request = Request(forms);
    const AlignState state = Align(request, std::min(token->wordWeightSum, 255));
    EXPECT_EQ(request.stepsUsed, kt::engine::kAlignStepBudget);
    EXPECT_GT(state.matchedLetters, 0);
    EXPECT_LE(state.lastDataForm, 254);
    EXPECT_GE(scratch.formListCapacity, uint64_t{255});
    EXPECT_GE(scratch.listedUsed, uint64_t{200} * 23);

    // The same search once more reuses the grown scratch.
    const kt::engine::AlignOccurrence *records = scratch.listed;
    request = Request(forms);
    const AlignState again = Align(request, std::min(token->wordWeightSum, 255));
    EXPECT_EQ(scratch.listed, records);
    EXPECT_EQ(again.matchedLetters, state.matchedLetters);
}

// 255 repeated letters against 95 of them (95 single-letter input words):
// the path takes one letter per word and stops once it holds all of them.
TEST_F(EngineFormAlign, LongRepeatedTextAgainstFewerLetters) {
    const std::string input(95, 'A');
    Build(input.c_str());
    ASSERT_EQ(token->wordCount, 95);
    const std::vector<DataForm> forms = Letters(std::string(255, 'A').c_str());
    AlignRequest request = Request(forms);
    const AlignState state = Align(request, std::min(token->wordWeightSum, 255));
    EXPECT_LT(request.stepsUsed, kt::engine::kAlignStepBudget);
    EXPECT_EQ(state.matchedLetters, 95);
    EXPECT_EQ(state.firstWord, 0);
    EXPECT_EQ(state.lastWord, 94);
    EXPECT_EQ(state.lastDataForm, 94);
}

// The scratch cannot grow: -1001 with its text, and no block is lost.
TEST_F(EngineFormAlign, ScratchThatCannotGrowFails) {
    std::string hostile;
    for (int k = 0; k < 23; ++k) hostile += k == 0 ? "A X" : " A X";
    Build(hostile.c_str());
    std::vector<DataForm> forms;
    for (int32_t k = 0; k < 255; ++k) forms.push_back(Form("A", k + 1));
    const MemUsage base = kt::test::Usage();
    // Room for the lists of the first forms searched, not for the later ones.
    kt::test::SetHeapLimit(base.qwHeapBytes + 40000);
    AlignRequest request = Request(forms);
    AlignState state{};
    state.bound = 255;
    const StatusCode status = AlignForms(request, &state);
    kt::test::SetHeapLimit(base.qwLimit);
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    const char *newest = LowErrorLogGet(0, 0);
    ASSERT_NE(newest, nullptr);
    EXPECT_NE(std::string(newest).find("VOV: Allocating alignment occurrences"), std::string::npos);
    EXPECT_LE(request.stepsUsed, kt::engine::kAlignStepBudget);
    kt::engine::ReleaseAlignScratch(&scratch);
    EXPECT_EQ(kt::test::Usage().qwHeapAllocs, base.qwHeapAllocs);
}

// Without its scratch the alignment refuses to run.
TEST_F(EngineFormAlign, MissingScratchIsAnInvalidValue) {
    Build("HIGH");
    const std::vector<DataForm> forms = {Form("HIGH", 1)};
    AlignRequest request = Request(forms);
    request.scratch = nullptr;
    AlignState state{};
    state.bound = 4;
    EXPECT_EQ(AlignForms(request, &state), KT_ERR_VOV_INVALID_VALUE);
    EXPECT_EQ(state.matchedLetters, 0);
}

// One request of the equivalence test: the input, the data text (cut into
// forms as the item comparison cuts it, unknown words into letters), the
// pass, the window, the bound, the element, the PO box flag and whether the
// element's sub-item order is checked (then paths as good as the best are
// listed as alternatives).
struct FormAlignEquivalenceCase {
    std::string input;
    std::string data;
    uint32_t pass;
    int32_t windowStart, windowEnd;  // windowEnd -1: the token's word count
    int32_t bound;                   // -1: as the item comparison sets it
    OLT element;
    uint32_t poBox;
    bool subItemOrder = false;
};

std::string FormAlignCaseText(const FormAlignEquivalenceCase &c) {
    return "\"" + c.input + "\" / \"" + c.data + "\" pass " + std::to_string(c.pass) + " window " +
           std::to_string(c.windowStart) + ".." + std::to_string(c.windowEnd) + " bound " + std::to_string(c.bound) +
           " element " + std::to_string(c.element.wObjectCode) + "." + std::to_string(c.element.wLevel) + "." +
           std::to_string(c.element.wTag) + " PO box " + std::to_string(c.poBox) +
           (c.subItemOrder ? " sub-item order" : "");
}

class EngineFormAlignEquivalence : public EngineFormAlign {
protected:
    AlignScratch referenceScratch{};
    std::vector<DataForm> forms = std::vector<DataForm>(256);

    void TearDown() override {
        kt::engine::ReleaseAlignScratch(&referenceScratch);
        EngineFormAlign::TearDown();
    }

    // Runs the case through AlignForms and the reference alignment (each
    // with its own scratch, the alignment's reused from case to case as
    // the engine reuses it) and expects every result to be the same.
    void ExpectSameAsReference(const FormAlignEquivalenceCase &c) {
        SCOPED_TRACE(FormAlignCaseText(c));
        // The instance owns its list of checked elements: the case's list
        // is lent for the case and taken back on every way out.
        OLT listed = c.element;
        struct LentOrder {
            kt::engine::ElementArray &order;
            kt::engine::ElementArray kept;
            ~LentOrder() { order = kept; }
        } lent{instance->compare.checkSubItemOrder, instance->compare.checkSubItemOrder};
        if (c.subItemOrder) instance->compare.checkSubItemOrder = kt::engine::ElementArray{1, &listed, 0};
        Build(c.input.c_str());
        uint32_t n = 0, total = 0, counted = 0;
        ASSERT_EQ(kt::engine::BuildDataForms(instance.get(), token.get(), c.data.c_str(), kt::engine::kItemFormsSplit,
                                             forms.data(), static_cast<uint32_t>(forms.size()), &n, &total, &counted),
                  KT_OK);
        const std::vector<DataForm> used(forms.begin(), forms.begin() + n);
        struct Run {
            AlignState state{};
            FormAlignSpans spans{};
            uint32_t spanCount = 0;
            uint32_t ambiguous = 0;
            uint32_t steps = 0;
            StatusCode status = KT_OK;
        };
        auto run = [&](bool reference) {
            Run r;
            AlignRequest request = Request(used, c.pass);
            request.windowEnd = c.windowEnd < 0 ? token->wordCount : c.windowEnd;
            request.element = c.element;
            request.objectCode = c.element.wObjectCode;
            request.poBox = c.poBox;
            request.ambiguousRange = &r.ambiguous;
            request.alternatives = r.spans.spans;
            request.alternativeCount = &r.spanCount;
            request.scratch = reference ? &referenceScratch : &scratch;
            r.state.currentWord = c.windowStart;
            r.state.bound = c.bound >= 0 ? c.bound : std::min<int32_t>(token->wordWeightSum, static_cast<int32_t>(total));
            r.status = reference ? kt::engine::reference::ReferenceAlignForms(request, &r.state)
                                 : AlignForms(request, &r.state);
            r.steps = request.stepsUsed;
            return r;
        };
        const Run want = run(true);
        const Run got = run(false);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.steps, want.steps);
        EXPECT_EQ(got.state.matchedLetters, want.state.matchedLetters);
        EXPECT_EQ(got.state.partialLetters, want.state.partialLetters);
        EXPECT_EQ(got.state.firstDataForm, want.state.firstDataForm);
        EXPECT_EQ(got.state.lastDataForm, want.state.lastDataForm);
        EXPECT_EQ(got.state.firstWord, want.state.firstWord);
        EXPECT_EQ(got.state.lastWord, want.state.lastWord);
        // Every field of the path, those above included.
        EXPECT_EQ(std::memcmp(&got.state, &want.state, sizeof(AlignState)), 0);
        EXPECT_EQ(got.spanCount, want.spanCount);
        for (uint32_t k = 0; k < got.spanCount && k < want.spanCount && k < kt::engine::kCellAlternatives; ++k) {
            EXPECT_EQ(got.spans.spans[k].firstWord, want.spans.spans[k].firstWord);
            EXPECT_EQ(got.spans.spans[k].lastWord, want.spans.spans[k].lastWord);
        }
        EXPECT_EQ(got.ambiguous, want.ambiguous);
    }
};

// Edge cases: a misspelt word against streets that share its letters, a
// word found whole, an abbreviation, repeated letters, numbers and ranges,
// an empty window, a window ending early, each pass, a PO box, a bound of
// one letter, an input with every word the same, gaps of digits,
// blanks and punctuation between the forms found, and a form with an
// extra class found after the input words of its own class.
TEST_F(EngineFormAlignEquivalence, EdgeCasesAlignAsTheReference) {
    const OLT street{3, 0, 0};
    const FormAlignEquivalenceCase cases[] = {
        {"37 TORPENCRA LANE", "TORPENCAR LANE", 0, 0, -1, -1, street, 0},
        {"37 TORPENCRA LANE", "TORPENBECK AVENUE", 0, 0, -1, -1, street, 0},
        {"37 TORPENCRA LANE", "LANELMBER LANE", 0, 0, -1, -1, street, 0},
        {"27 TORTHORWODO AVENUE", "TORTHORWOOD AVENUE", 0, 0, -1, -1, street, 0},
        {"BRADWICK", "TORPENBECK AVENUE", 0, 0, -1, -1, street, 0},
        {"HIGH STREET", "HIGH STREET", 0, 0, -1, -1, street, 0},
        {"HI ST", "HIGH STREET", 1, 0, -1, -1, street, 0},
        {"HIGH ST ROAD", "HIGH STREET", 2, 0, -1, -1, street, 0},
        {"HGIH STRETE", "HIGH STREET", 0, 0, -1, -1, street, 0},
        {"A A A A A A", "AAAAAAAAAA", 0, 0, -1, -1, street, 0},
        {"AAAA", "A A A A", 0, 0, -1, -1, street, 0},
        {"12-14 HIGH ROAD", "12-14 HIGH ROAD", 0, 0, -1, -1, street, 0},
        {"12 14 HIGH", "12-14", 0, 0, -1, -1, OLT{1, 0, 0}, 0},
        {"HIGH ROAD", "HIGH ROAD", 0, 2, -1, -1, street, 0},
        {"HIGH ROAD STREET", "ROAD STREET", 0, 1, 2, -1, street, 0},
        {"STREET HIGH ROAD", "HIGH ROAD", 0, 0, -1, -1, OLT{5, 0, 0}, 1},
        {"TORPENCRA", "TORPENCAR", 0, 0, -1, 1, street, 0},
        {"X", "Y", 0, 0, -1, -1, street, 0},
        {"14A X", "AA", 0, 0, -1, -1, street, 0},
        {"3A4A5A", "AAA", 0, 0, -1, -1, street, 0},
        {"12AB 12", "12 AB", 0, 0, -1, -1, OLT{1, 0, 0}, 0},
        // Gaps of digits, blanks and punctuation between the forms found.
        {"HIGH, 12 ST. ROAD", "HIGH ROAD", 0, 0, -1, -1, street, 0},
        {"HI-GH  7-9 STREET", "HIGH STREET", 0, 0, -1, -1, street, 0},
        {"TORPEN/CRA 4 LANE", "TORPENCAR LANE", 1, 0, -1, -1, street, 0},
        // A form whose extra class lies later in the input than its own.
        {"PARK HIGH WALK", "HIGH PARK", 0, 0, -1, -1, street, 0},
        {"GROVE HIGH WALK PARK", "HIGH PARK", 0, 0, -1, -1, street, 0},
        {"WALK HIGH GROVE", "HIGH PARK WALK", 0, 0, -1, -1, street, 0},
        {"HIGH GROVE ROAD WALK", "HIGH ROAD PARK", 0, 0, -1, -1, street, 0},
    };
    for (const FormAlignEquivalenceCase &c : cases) ExpectSameAsReference(c);
}

// A seeded sweep: inputs of one to six words and data texts of one to four
// words drawn from the store's words (among them PARK, whose forms carry an
// extra class), words of a few letters, numbers and misspellings (two
// letters swapped, one dropped or doubled) of the input's own words, over
// every pass, windows and elements.
TEST_F(EngineFormAlignEquivalence, RandomInputsAlignAsTheReference) {
    std::mt19937 random(20240611);
    const std::vector<std::string> vocabulary = {"HIGH", "HI",   "STREET", "ST",   "STR",   "ROAD", "RD",
                                                 "12",   "14A",  "3-5",    "-",    "A",     "LANE", "BECK",
                                                 "PARK", "GROVE", "WALK"};
    const std::string letters = "ABEHILNORST";
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto word = [&]() {
        if (pick(2) == 0) return vocabulary[pick(static_cast<uint32_t>(vocabulary.size()))];
        std::string w;
        for (uint32_t k = 0, length = 1 + pick(9); k < length; ++k) w.push_back(letters[pick(static_cast<uint32_t>(letters.size()))]);
        return w;
    };
    auto misspell = [&](std::string w) {
        if (w.size() < 2) return w;
        const uint32_t at = pick(static_cast<uint32_t>(w.size()) - 1);
        switch (pick(3)) {
            case 0: std::swap(w[at], w[at + 1]); break;
            case 1: w.erase(at, 1); break;
            default: w.insert(at, 1, w[at]); break;
        }
        return w;
    };
    const OLT elements[] = {OLT{3, 0, 0}, OLT{6, 0, 0}, OLT{1, 0, 0}, OLT{4, 0, 0}};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> inputWords;
        for (uint32_t k = 0, count = 1 + pick(6); k < count; ++k) inputWords.push_back(word());
        FormAlignEquivalenceCase c{};
        for (const std::string &w : inputWords) c.input += (c.input.empty() ? "" : " ") + w;
        for (uint32_t k = 0, count = 1 + pick(4); k < count; ++k) {
            std::string w = pick(2) == 0 ? inputWords[pick(static_cast<uint32_t>(inputWords.size()))] : word();
            if (pick(2) == 0) w = misspell(w);
            c.data += (c.data.empty() ? "" : " ") + w;
        }
        c.pass = pick(3);
        const auto words = static_cast<int32_t>(inputWords.size());
        c.windowStart = pick(4) == 0 ? static_cast<int32_t>(pick(static_cast<uint32_t>(words))) : 0;
        c.windowEnd = pick(4) == 0 ? c.windowStart + 1 + static_cast<int32_t>(pick(static_cast<uint32_t>(words - c.windowStart))) : -1;
        c.bound = pick(5) == 0 ? static_cast<int32_t>(pick(12)) : -1;
        c.element = elements[pick(4)];
        c.poBox = pick(10) == 0 ? 1 : 0;
        c.subItemOrder = pick(2) == 0;
        ExpectSameAsReference(c);
        if (HasFailure()) break;  // the first case that differs is enough to read
    }
}

// Split words, whose letters are sub-forms of one input word: a data letter
// that repeats the one before must be found at a later sub-form of the same
// word, never again at the sub-form the path stands on.
TEST_F(EngineFormAlignEquivalence, SplitWordsAlignAsTheReference) {
    const OLT street{3, 0, 0};
    struct Case {
        const char *input;
        const char *data;
    };
    const Case cases[] = {
        {"ABAB", "ABBA"},       {"ABBA", "ABAB"},       {"NOON", "ONNO"},      {"ONNO", "NOON"},
        {"QXQ", "QQX"},         {"QQX", "QXQ"},         {"ABAB HIGH", "ABBA HIGH"},
        {"HIGH NOON", "HIGH ONNO"}, {"ABAB ABBA", "ABBA ABAB"}, {"QXQ ROAD", "QQX"},
        {"NOON ABAB", "ONNO ABBA"}, {"ABAB", "A B B A"}, {"NOON", "NN OO"},
    };
    for (const Case &c : cases) {
        for (uint32_t pass = 0; pass < 3; ++pass) {
            ExpectSameAsReference({c.input, c.data, pass, 0, -1, -1, street, 0});
            ExpectSameAsReference({c.input, c.data, pass, 0, -1, 2, street, 0});
        }
    }
    // A seeded sweep over the split words, their misspellings and the
    // store's words.
    std::mt19937 random(20261217);
    const std::vector<std::string> vocabulary = {"ABBA", "ABAB", "NOON", "ONNO", "QXQ",  "QQX", "HIGH",
                                                 "ROAD", "ST",   "A",    "B",    "ABA",  "NON", "QXQX"};
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    auto word = [&]() { return vocabulary[pick(static_cast<uint32_t>(vocabulary.size()))]; };
    auto misspell = [&](std::string w) {
        if (w.size() < 2) return w;
        const uint32_t at = pick(static_cast<uint32_t>(w.size()) - 1);
        switch (pick(3)) {
            case 0: std::swap(w[at], w[at + 1]); break;
            case 1: w.erase(at, 1); break;
            default: w.insert(at, 1, w[at]); break;
        }
        return w;
    };
    const OLT elements[] = {OLT{3, 0, 0}, OLT{6, 0, 0}, OLT{1, 0, 0}};
    for (int round = 0; round < 1500 && !HasFailure(); ++round) {
        FormAlignEquivalenceCase c{};
        uint32_t words = 1 + pick(4);
        for (uint32_t k = 0; k < words; ++k) c.input += (c.input.empty() ? "" : " ") + (pick(3) == 0 ? misspell(word()) : word());
        for (uint32_t k = 0, count = 1 + pick(3); k < count; ++k)
            c.data += (c.data.empty() ? "" : " ") + (pick(2) == 0 ? misspell(word()) : word());
        c.pass = pick(3);
        c.windowStart = pick(4) == 0 ? static_cast<int32_t>(pick(words)) : 0;
        c.windowEnd = -1;
        c.bound = pick(5) == 0 ? static_cast<int32_t>(pick(12)) : -1;
        c.element = elements[pick(3)];
        c.poBox = 0;
        ExpectSameAsReference(c);
    }
}

}  // namespace
