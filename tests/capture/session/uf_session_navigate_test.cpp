// StepIn, StepOut, Address, Prompt and DataRef against a scripted engine:
// which of the engine and the framework's own navigation runs, what the
// session keeps of it, and the data reference of an entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/format/uf_format.h"
#include "capture/uf_session.h"
#include "kt_capture.h"
#include "support/capture/capture_engine_fixture.h"

namespace kt::test {
namespace {

class UFSessionNavigateTest : public CaptureEngineTest {
protected:
    void SetUp() override {
        CaptureEngineTest::SetUp();
        Use(KT_UF_ENGINE_VERIFY);
    }
    void TearDown() override {
        Session()->ptCurrent = &Session()->tBase;
        CaptureEngineTest::TearDown();
    }
};

// ---- StepIn -------------------------------------------------------------------

TEST_F(UFSessionNavigateTest, StepInWhileTheEngineHoldsTheResults) {
    std::strcpy(Session()->sSearch, "HIGH");
    verify_.OnCode(KT_UFE_STEP_IN, [](UFEngineRequest *block) {
        reinterpret_cast<UFEngineStepInRequest *>(block)->dwShowAll = 1;
        block->iStatus = KT_OK;
    });
    auto request = Block<UFStepInRequest>(KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
    request.qwIndex = 7;
    EXPECT_EQ(capture::UFStepInEntry(Session(), &request), KT_OK);
    // The counts first, as Count asks for them: this engine keeps its
    // results, so it steps itself.
    ASSERT_EQ(verify_.Codes(), (std::vector<uint32_t>{KT_UFE_RESULT_COUNT, KT_UFE_STEP_IN}));
    EXPECT_EQ(verify_.Received()[1].bytes.size(), KT_UFE_STEP_IN_SIZE);
    EXPECT_EQ(BlockField<uint64_t>(verify_.Received()[1], 32), 7u);
    EXPECT_EQ(Session()->bShowAll, 1u);
    EXPECT_EQ(Session()->atInitialPicklist[0].iStepInOffset, 7);
    EXPECT_STREQ(Session()->sSearch, "");
    EXPECT_EQ(Session()->dwLastNavigation, KT_UF_FN_STEP_IN);
    EXPECT_EQ(Session()->bHandling, 0u);  // the engine stepped; the framework took nothing over
}

TEST_F(UFSessionNavigateTest, StepInAtLevelZeroKeepsTheSecondRecord) {
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_VERIFY, 0), KT_OK);
    Session()->atInitialPicklist[0].iStepInOffset = -1;
    auto request = Block<UFStepInRequest>(KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
    request.qwIndex = 3;
    EXPECT_EQ(capture::UFStepInEntry(Session(), &request), KT_OK);
    EXPECT_EQ(Session()->atInitialPicklist[1].iStepInOffset, 3);
    EXPECT_EQ(Session()->atInitialPicklist[0].iStepInOffset, -1);
}

// The framework's step shows in what it asks and answers: while the engine
// holds the results it asks for the counts first (this engine keeps its
// results); taking over a declined step it asks the engine for the entry's result (which this
// engine has not: -4307); stepping in its own empty list it finds no entry
// (-4307 without asking the engine).
TEST_F(UFSessionNavigateTest, StepInGoesWhereTheResultsAre) {
    const struct {
        const char *name;
        uint32_t handling;
        int64_t engineAnswer;
        std::vector<uint32_t> engineCodes;
        int64_t status;
    } cases[] = {
        {"engine leaves it", 0, KT_ERR_UF_FRAMEWORK_DOES_IT,
         {KT_UFE_RESULT_COUNT, KT_UFE_STEP_IN, KT_UFE_GET_RESULT}, KT_ERR_UF_BAD_INDEX},
        {"engine refuses", 0, KT_ERR_UF_CANT_STEP_IN, {KT_UFE_RESULT_COUNT, KT_UFE_STEP_IN}, KT_ERR_UF_CANT_STEP_IN},
        {"framework holds", 1, KT_ERR_UF_CANT_STEP_IN, {}, KT_ERR_UF_BAD_INDEX},
    };
    verify_.Answer(KT_UFE_GET_RESULT, KT_ERR_UF_BAD_INDEX);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        verify_.Forget();
        Session()->bHandling = c.handling;
        Session()->atInitialPicklist[0].iStepInOffset = -1;
        verify_.Answer(KT_UFE_STEP_IN, c.engineAnswer);
        auto request = Block<UFStepInRequest>(KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
        request.qwIndex = 2;
        EXPECT_EQ(capture::UFStepInEntry(Session(), &request), c.status);
        EXPECT_EQ(request.tHeader.iStatus, c.status);
        EXPECT_EQ(verify_.Codes(), c.engineCodes);
        // A failed step leaves the framework's share as it was.
        EXPECT_EQ(Session()->bHandling, c.handling);
        EXPECT_EQ(Session()->ptCurrent, &Session()->tBase);
        // Only a step into the engine's results is kept for the first levels.
        EXPECT_EQ(Session()->atInitialPicklist[0].iStepInOffset, c.handling != 0 ? -1 : 2);
    }
}

// A step from the top of a drill-down search keeps the entry's text; a step
// from a deeper level does not.
TEST_F(UFSessionNavigateTest, SieveStepFromTheTopKeepsTheEntryText) {
    FakeEngine &sieve = Use(KT_UF_ENGINE_SIEVE);
    sieve.OnCode(KT_UFE_RESULT_COUNT, [](UFEngineRequest *block) {
        reinterpret_cast<UFEngineCountReply *>(block)->qwCount = 1;
        reinterpret_cast<UFEngineCountReply *>(block)->qwTotal = 1;
        block->iStatus = 0;
    });
    sieve.OnCode(KT_UFE_GET_RESULT, [](UFEngineRequest *block) {
        reinterpret_cast<UFEngineResultReply *>(block)->psPicklistText = "LONDON";
        block->iStatus = 0;
    });
    auto request = Block<UFStepInRequest>(KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
    EXPECT_EQ(capture::UFStepInEntry(Session(), &request), KT_OK);
    EXPECT_STREQ(Session()->sTopStepText, "LONDON");
    std::strcpy(Session()->sTopStepText, "KEPT");
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_SIEVE, 0), KT_OK);
    EXPECT_EQ(capture::UFStepInEntry(Session(), &request), KT_OK);
    EXPECT_STREQ(Session()->sTopStepText, "KEPT");
}

// ---- StepOut ------------------------------------------------------------------

// While the framework holds the results it steps out of its own list (here
// a list stepped into from the root) and asks the engine only when the
// level is the engine's.
TEST_F(UFSessionNavigateTest, StepOutAsksTheEngineOnlyForItsLevels) {
    Picklist child{};
    child.ptParent = &Session()->tBase;
    const struct {
        const char *name;
        uint32_t handling;
        int32_t levelOwner;  // 0: stack empty
        bool engineAsked;
    } cases[] = {
        {"engine holds", 0, 0, true},
        {"framework holds, own level", 1, KT_UF_ENGINE_FRAMEWORK, false},
        {"framework holds, stack empty", 1, 0, false},
        {"framework holds, engine level", 1, KT_UF_ENGINE_VERIFY, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        verify_.Forget();
        ResetStepLevels(&Session()->tStepLevelHead);
        if (c.levelOwner != 0) {
            ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, static_cast<uint32_t>(c.levelOwner), 0), KT_OK);
        }
        Session()->bHandling = c.handling;
        Session()->ptCurrent = c.handling != 0 ? &child : &Session()->tBase;
        Session()->bShowAll = 1;
        Session()->bAutoStepIn = 1;
        Session()->dwLastNavigation = KT_UF_FN_STEP_IN;
        // The engine has no level left: the framework did not step either.
        verify_.Answer(KT_UFE_STEP_OUT, KT_ERR_UF_NOTHING_TO_STEP_OUT);
        auto request = Block<UFRequest>(KT_UF_FN_STEP_OUT, KT_REQUEST_HEADER_SIZE);
        const int64_t expected = c.engineAsked ? KT_ERR_UF_NOTHING_TO_STEP_OUT : KT_OK;
        EXPECT_EQ(capture::UFStepOutLevel(Session(), &request), expected);
        EXPECT_EQ(request.iStatus, expected);
        EXPECT_EQ(!verify_.Received().empty(), c.engineAsked);
        EXPECT_EQ(Session()->ptCurrent, &Session()->tBase);
        // The framework's own level is gone; an engine's level stays.
        EXPECT_EQ(Session()->tStepLevelHead.swLevel, c.levelOwner == KT_UF_ENGINE_VERIFY ? 0 : -1);
        EXPECT_EQ(Session()->bShowAll, 0u);
        EXPECT_EQ(Session()->bAutoStepIn, 0u);
        EXPECT_EQ(Session()->dwLastNavigation, 0u);
    }
}

TEST_F(UFSessionNavigateTest, StepOutClearsTheRecordOfTheLevelLeft) {
    ASSERT_EQ(capture::SetInitialPicklistSize(Session(), 0, 2), KT_OK);
    Session()->atInitialPicklist[0].iStepInOffset = 1;
    auto request = Block<UFRequest>(KT_UF_FN_STEP_OUT, KT_REQUEST_HEADER_SIZE);
    EXPECT_EQ(capture::UFStepOutLevel(Session(), &request), KT_OK);
    EXPECT_EQ(Session()->atInitialPicklist[0].dwCount, 0u);
    EXPECT_EQ(Session()->atInitialPicklist[0].iStepInOffset, -1);
}

// ---- Address and Prompt -------------------------------------------------------

// The framework's Address always resets the session's address index (to -1
// when it finds no address): an index left untouched shows that only the
// engine answered.
TEST_F(UFSessionNavigateTest, AddressGoesWhereTheResultsAre) {
    PicklistItem from{};
    Picklist stepped{};
    stepped.ptStepFrom = &from;
    const struct {
        const char *name;
        uint64_t engine;
        uint32_t handling;
        int64_t index;
        Picklist *current;
        uint64_t fromFlags;
        int64_t engineAnswer;
        bool engineAsked;
        bool frameworkRan;
    } cases[] = {
        {"engine holds", KT_UF_ENGINE_VERIFY, 0, 0, nullptr, 0, KT_OK, true, false},
        {"engine leaves it", KT_UF_ENGINE_VERIFY, 0, 0, nullptr, 0, KT_ERR_UF_FRAMEWORK_DOES_IT, true, true},
        {"framework holds", KT_UF_ENGINE_VERIFY, 1, -1, nullptr, 0, KT_OK, false, true},
        // The drill-down engine alone answers for the entry stepped into
        // when the framework has none that stands for an address.
        {"sieve, nothing stepped into", KT_UF_ENGINE_SIEVE, 1, -1, nullptr, 0, KT_ERR_UF_FRAMEWORK_DOES_IT, true,
         false},
        {"sieve, status entry", KT_UF_ENGINE_SIEVE, 1, -1, &stepped, KT_UF_ITEM_INFORMATIONAL, KT_OK, true, false},
        {"sieve, address entry", KT_UF_ENGINE_SIEVE, 1, -1, &stepped, KT_UF_ITEM_BOTTOM, KT_OK, false, true},
        {"sieve, index given", KT_UF_ENGINE_SIEVE, 1, 0, nullptr, 0, KT_OK, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine &engine = Use(c.engine);
        engine.Forget();
        Session()->bHandling = c.handling;
        Session()->dwAddressIndex = 5;
        Session()->ptCurrent = c.current != nullptr ? c.current : &Session()->tBase;
        from.dwFlags = c.fromFlags;
        engine.Answer(KT_UFE_GET_RESULT_DATA, c.engineAnswer);
        auto request = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE);
        request.iIndex = c.index;
        capture::UFAddress(Session(), &request);
        EXPECT_EQ(!engine.Received().empty(), c.engineAsked);
        EXPECT_EQ(Session()->dwAddressIndex, c.frameworkRan ? -1 : 5);
    }
}

// At the root the framework's prompt (for an engine other than the
// drill-down one) is one line of its own; the engine's answer leaves the
// request's lines as the engine wrote them (none here).
TEST_F(UFSessionNavigateTest, PromptGoesWhereTheResultsAre) {
    verify_.Answer(KT_UFE_GET_PROMPT, KT_ERR_UF_FRAMEWORK_DOES_IT);
    auto prompt = Block<UFEnginePromptRequest>(KT_UF_FN_PROMPT, sizeof(UFEnginePromptRequest));
    UFRequest &request = prompt.tHeader;
    EXPECT_EQ(capture::UFPrompt(Session(), &request), KT_OK);
    EXPECT_EQ(verify_.Codes(), std::vector<uint32_t>{KT_UFE_GET_PROMPT});
    EXPECT_EQ(prompt.qwLineCount, 1u);

    verify_.Forget();
    prompt.qwLineCount = 0;
    verify_.Answer(KT_UFE_GET_PROMPT, KT_ERR_UF_NO_MATCH);
    EXPECT_EQ(capture::UFPrompt(Session(), &request), KT_ERR_UF_NO_MATCH);
    EXPECT_EQ(prompt.qwLineCount, 0u);

    verify_.Forget();
    Session()->bHandling = 1;
    EXPECT_EQ(capture::UFPrompt(Session(), &request), KT_OK);
    EXPECT_TRUE(verify_.Received().empty());
    EXPECT_EQ(prompt.qwLineCount, 1u);
    // The line is the session's; closing would free it.
    capture::ClearAllocations(Session());
}

// ---- DataRef ------------------------------------------------------------------

// A pick list held by the test: two entries under a parent entry.
struct NavigateDataRefList {
    LLD data{};
    uint64_t refs[2] = {42, 43};
    MatchInfoValue info[3] = {{11, KT_UF_MATCH_INFO_NUMBER, 500}, {3, KT_UF_MATCH_INFO_NUMBER, 7},
                              {11, KT_UF_MATCH_INFO_NUMBER, 900}};
    PicklistItem parentItems[1]{};
    PicklistItem items[2]{};
    Picklist parent{};
    Picklist list{};

    NavigateDataRefList() {
        parentItems[0].dwFlags = KT_UF_ITEM_BOTTOM;
        parentItems[0].ptData = &data;
        parentItems[0].dwDataObjects = 1;
        parentItems[0].pdwDataObject = &refs[1];
        parentItems[0].ptHead = &parent;
        parent.ptItems = parentItems;
        parent.dwExactMatches = 1;
        for (PicklistItem &item : items) {
            item.ptData = &data;
            item.dwDataObjects = 2;
            item.pdwDataObject = refs;
            item.ptHead = &list;
        }
        list.ptItems = items;
        list.dwExactMatches = 2;
        list.ptStepFrom = &parentItems[0];
        list.ptParent = &parent;
    }
};

TEST_F(UFSessionNavigateTest, DataRefOfAnEntry) {
    const struct {
        const char *name;
        uint64_t engine;
        int64_t index;
        uint64_t flags;      // of entry 0
        bool matchInfo;      // entry 0 carries the match information
        bool stepFromStatus; // the entry stepped into is a status entry
        int64_t status;
        uint64_t value;
        int64_t indexAfter;
    } cases[] = {
        {"first reference", KT_UF_ENGINE_FUZZY, 0, 0, false, false, KT_OK, 42, 0},
        {"verification: last id 11", KT_UF_ENGINE_VERIFY, 0, 0, true, false, KT_OK, 900, 0},
        {"match information of another engine", KT_UF_ENGINE_FUZZY, 0, 0, true, false, KT_OK, 42, 0},
        {"formatted by the engine", KT_UF_ENGINE_FUZZY, 0, KT_UF_ITEM_DONT_FORMAT, false, false, KT_OK, 0, 0},
        {"status entry", KT_UF_ENGINE_FUZZY, 0, KT_UF_ITEM_INFORMATIONAL, false, false, KT_OK, 0, 0},
        {"no street", KT_UF_ENGINE_FUZZY, 0, KT_UF_ITEM_NO_STREET, false, false, KT_OK, 0, 0},
        {"second entry", KT_UF_ENGINE_FUZZY, 1, KT_UF_ITEM_NO_STREET, false, false, KT_OK, 42, 1},
        {"entry stepped into", KT_UF_ENGINE_FUZZY, -1, 0, false, false, KT_OK, 43, -1},
        {"up past a status entry", KT_UF_ENGINE_FUZZY, -1, 0, false, true, KT_OK, 0, 0},
        {"past the list", KT_UF_ENGINE_FUZZY, 2, 0, false, false, KT_ERR_UF_BAD_INDEX, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NavigateDataRefList lists;
        Use(c.engine);
        lists.items[0].dwFlags = c.flags;
        if (c.matchInfo) {
            lists.items[0].dwMatchInfo = 3;
            lists.items[0].ptMatchInfo = lists.info;
        }
        if (c.stepFromStatus) lists.parentItems[0].dwFlags = KT_UF_ITEM_INFORMATIONAL;
        Session()->ptCurrent = &lists.list;
        auto request = Block<UFDataRefRequest>(KT_UF_FN_DATA_REF, KT_UF_DATA_REF_SIZE);
        request.iIndex = c.index;
        request.qwDataRef = 99;
        EXPECT_EQ(capture::UFDataRef(Session(), &request), c.status);
        EXPECT_EQ(request.tHeader.iStatus, c.status);
        EXPECT_EQ(request.qwDataRef, c.value);
        EXPECT_EQ(request.iIndex, c.indexAfter);
        Session()->ptCurrent = &Session()->tBase;
    }
}

// Index 0 of an empty list names no entry: nothing is read.
TEST_F(UFSessionNavigateTest, DataRefIndexZeroOnAnEmptyList) {
    auto request = Block<UFDataRefRequest>(KT_UF_FN_DATA_REF, KT_UF_DATA_REF_SIZE);
    request.qwDataRef = 99;
    EXPECT_EQ(Session()->tBase.ptItems, nullptr);
    EXPECT_EQ(capture::UFDataRef(Session(), &request), KT_OK);
    EXPECT_EQ(request.qwDataRef, 0u);
    EXPECT_EQ(request.iIndex, 0);
    request.iIndex = 1;
    EXPECT_EQ(capture::UFDataRef(Session(), &request), KT_ERR_UF_BAD_INDEX);

    // An emptied list may keep its entry array: what is left there is not read.
    NavigateDataRefList lists;
    lists.list.dwExactMatches = 0;
    Session()->ptCurrent = &lists.list;
    request.iIndex = 0;
    request.qwDataRef = 99;
    EXPECT_EQ(capture::UFDataRef(Session(), &request), KT_OK);
    EXPECT_EQ(request.qwDataRef, 0u);
    EXPECT_EQ(request.iIndex, 0);
    Session()->ptCurrent = &Session()->tBase;
}

}  // namespace
}  // namespace kt::test
