// Search, EndSearch and Refine against a scripted engine: what the session
// keeps of a search, the engine statuses that mark it, the reset of
// EndSearch, and the refine's working copy and show-all threshold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/uf_session.h"
#include "kt_capture.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"

namespace kt::test {
namespace {

// Shared by the session's current engine id and the scripted engine, so requests go to the engine
// the session believes it has.
constexpr uint64_t kSearchEngineId = KT_UF_ENGINE_VERIFY;

// Wires a scripted engine into an open session. Each test fills a request block, calls the capture
// function directly, then checks both the session fields and the requests the engine recorded.
class UFSessionSearchTest : public CaptureTest {
protected:
    // The base set-up comes first because Session() is used right after it. From then on the
    // engine's instance pointer sits in the session, as if an engine had been selected.
    void SetUp() override {
        CaptureTest::SetUp();
        Session()->dwCurrentEngineID = kSearchEngineId;
        Session()->pvEngineInstance = engine_.Instance();
    }

    // Fills only the header, flags and text; the rest stays zero, so ptLayout starts as null. The
    // text is not copied, so the caller's string must outlive the request.
    UFSearchRequest Search(const char *text, uint64_t flags = 0) {
        UFSearchRequest request{};
        request.tHeader.qwSize = KT_UF_SEARCH_SIZE;
        request.tHeader.dwFunction = KT_UF_FN_SEARCH;
        request.tHeader.pvInstance = Session();
        request.qwFlags = flags;
        request.psText = text;
        return request;
    }
    UFRefineRequest Refine(const char *text) {
        UFRefineRequest request{};
        request.tHeader.qwSize = KT_UF_REFINE_SIZE;
        request.tHeader.dwFunction = KT_UF_FN_REFINE;
        request.tHeader.pvInstance = Session();
        request.psText = text;
        return request;
    }

    // A member, so it is still alive while the fixture is torn down and the session holds its
    // instance pointer.
    FakeEngine engine_{kSearchEngineId};
};

// ---- Search -------------------------------------------------------------------

TEST_F(UFSessionSearchTest, CountsTermsKeepsTextAndForwards) {
    // The terms are the commas plus one, and empty text has none: the first text has three commas
    // and counts 4, a lone comma counts 2.
    const struct {
        const char *text;
        uint64_t terms;
    } cases[] = {
        {"12 HIGH ST,,LONDON,SW1A 1AA", 4},  // one part empty: still a term
        {"", 0},
        {"LONDON", 1},
        {",", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        engine_.Forget();
        // Cleared so that the check further down proves the search itself made the root list
        // current.
        Session()->ptCurrent = nullptr;
        // The extra bit shows that the session keeps the flag word whole, not just the flag it
        // acts on.
        UFSearchRequest request = Search(c.text, KT_UF_SEARCH_INFORMATION | 0x4000);
        EXPECT_EQ(capture::UFSearch(Session(), &request), KT_OK);
        EXPECT_EQ(Session()->dwNumSearchTerms, c.terms);
        EXPECT_STREQ(Session()->sSearch, c.text);
        EXPECT_EQ(Session()->dwSearchFlags, KT_UF_SEARCH_INFORMATION | 0x4000u);
        EXPECT_EQ(Session()->bInfoInPicklists, 1u);
        EXPECT_EQ(Session()->dwLastNavigation, KT_UF_FN_SEARCH);
        EXPECT_EQ(Session()->ptCurrent, &Session()->tBase);
        ASSERT_EQ(engine_.Codes(), std::vector<uint32_t>{KT_UFE_SEARCH});
        EXPECT_EQ(engine_.Received()[0].instance, engine_.Instance());
        // This compares addresses, not characters: the engine gets the caller's own text pointer,
        // not the session's copy in sSearch.
        EXPECT_EQ(BlockField<const char *>(engine_.Received()[0], 40), c.text);
        // The session is back in the caller's block.
        EXPECT_EQ(request.tHeader.pvInstance, Session());
    }
}

TEST_F(UFSessionSearchTest, EngineIsGivenTheCurrentLayout) {
    // The specs only need to be two distinct non-null addresses, as the test compares the pointers
    // and reads nothing through them.
    UFLayout layouts[2]{};
    layouts[0].ptSpec = reinterpret_cast<FormatSpec *>(&layouts[0]);
    layouts[1].ptSpec = reinterpret_cast<FormatSpec *>(&layouts[1]);
    Session()->ptLayouts = layouts;
    Session()->dwLayoutCount = 2;
    Session()->dwCurrentLayout = 1;
    UFSearchRequest request = Search("LONDON");
    // A layout put in by the caller must not reach the engine; the search overwrites it with the
    // spec of layout 1.
    request.ptLayout = reinterpret_cast<FormatSpec *>(&request);
    EXPECT_EQ(capture::UFSearch(Session(), &request), KT_OK);
    EXPECT_EQ(request.ptLayout, layouts[1].ptSpec);
    ASSERT_EQ(engine_.Received().size(), 1u);
    EXPECT_EQ(BlockField<FormatSpec *>(engine_.Received()[0], 72), layouts[1].ptSpec);
    // The array lives on this test's stack, so the session must let go of it before the test ends.
    // The current layout index stays 1, so the next search also shows that a count of 0 wins over
    // a leftover index.
    Session()->ptLayouts = nullptr;
    Session()->dwLayoutCount = 0;

    // Without layouts the engine is given none.
    EXPECT_EQ(capture::UFSearch(Session(), &request), KT_OK);
    EXPECT_EQ(request.ptLayout, nullptr);
}

TEST_F(UFSessionSearchTest, LongTextIsCutToTheSessionBuffer) {
    // Longer than the session buffer, which keeps one byte for the terminator. Without a comma the
    // text still counts as one term.
    const std::string text(300, 'A');
    UFSearchRequest request = Search(text.c_str());
    EXPECT_EQ(capture::UFSearch(Session(), &request), KT_OK);
    EXPECT_EQ(std::string(Session()->sSearch), text.substr(0, KT_UF_TEXT_SIZE - 1));
    EXPECT_EQ(Session()->dwNumSearchTerms, 1u);
}

TEST_F(UFSessionSearchTest, EngineStatusesMarkTheSearch) {
    // Only two of the statuses set a mark, one mark each; a search without matches sets neither.
    // All four come back to the caller unchanged.
    const struct {
        int64_t answer;
        uint32_t cancelled;
        uint32_t tooMany;
    } cases[] = {
        {-8660, 1, 0},
        {-8655, 0, 1},
        {KT_ERR_UF_NO_MATCH, 0, 0},
        {KT_OK, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // The cases share one session, so a mark left by the case before would hide a missing or a
        // wrong one.
        Session()->bCancelled = 0;
        Session()->bTooManyMatches = 0;
        engine_.Answer(KT_UFE_SEARCH, c.answer);
        UFSearchRequest request = Search("LONDON");
        EXPECT_EQ(capture::UFSearch(Session(), &request), c.answer);
        EXPECT_EQ(request.tHeader.iStatus, c.answer);
        EXPECT_EQ(Session()->bCancelled, c.cancelled);
        EXPECT_EQ(Session()->bTooManyMatches, c.tooMany);
    }
}

TEST_F(UFSessionSearchTest, WithoutAnEngineTheSearchFails) {
    Session()->pvEngineInstance = nullptr;
    UFSearchRequest request = Search("LONDON");
    EXPECT_EQ(capture::UFSearch(Session(), &request), KT_ERR_UF_NO_ENGINE);
    EXPECT_TRUE(engine_.Received().empty());
}

// A moniker is read by the framework, never sent to the engine: one whose
// check character is wrong is refused with the root list current.
TEST_F(UFSessionSearchTest, MonikerIsReadByTheFramework) {
    UFSearchRequest request = Search("M0NIKER", KT_UF_SEARCH_MONIKER);
    EXPECT_EQ(capture::UFSearch(Session(), &request), KT_ERR_UF_MONIKER_CHECK);
    EXPECT_EQ(request.tHeader.iStatus, KT_ERR_UF_MONIKER_CHECK);
    // The framework has taken over the search even though the moniker is refused, and no terms are
    // counted for it.
    EXPECT_EQ(Session()->bHandling, 1u);
    EXPECT_EQ(Session()->dwNumSearchTerms, 0u);
    EXPECT_EQ(Session()->ptCurrent, &Session()->tBase);
    EXPECT_TRUE(engine_.Received().empty());
}

// ---- EndSearch ----------------------------------------------------------------

TEST_F(UFSessionSearchTest, EndSearchResetsTheNavigationWhateverTheEngineSays) {
    // Every field below gets a value other than its reset value, so a field EndSearch skipped
    // would show up in the checks.
    UFInstance *s = Session();
    Picklist elsewhere{};
    s->bHandling = 1;
    s->bCancelled = 1;
    s->bTooManyMatches = 1;
    s->bShowAll = 1;
    s->bAutoStepIn = 0;
    s->psExtraText = "extra";
    std::strcpy(s->sTopStepText, "TOP");
    s->ptCurrent = &elsewhere;
    s->ptCrude = &elsewhere;
    s->tBase.dwMatches = 12;
    // Gives the reset something to undo: one step level, which must drop back to -1, and initial
    // lists of 3 and 2 entries, which must be released.
    ASSERT_EQ(AddStepLevel(&s->tStepLevelHead, KT_UF_ENGINE_FRAMEWORK, 0), KT_OK);
    ASSERT_EQ(capture::SetInitialPicklistSize(s, 0, 3), KT_OK);
    s->atInitialPicklist[0].iStepInOffset = 2;
    ASSERT_EQ(capture::SetInitialPicklistSize(s, 1, 2), KT_OK);
    // The engine's failure must neither stop the reset nor become the status of the call.
    engine_.Answer(KT_UFE_END_SEARCH, KT_ERR_UF_NO_MATCH);

    UFRequest request{};
    request.qwSize = KT_REQUEST_HEADER_SIZE;
    request.dwFunction = KT_UF_FN_END_SEARCH;
    request.pvInstance = s;
    EXPECT_EQ(capture::UFEndSearch(s, &request), KT_OK);
    EXPECT_EQ(request.iStatus, KT_OK);
    EXPECT_EQ(engine_.Codes(), std::vector<uint32_t>{KT_UFE_END_SEARCH});

    EXPECT_EQ(s->tStepLevelHead.swLevel, -1);
    EXPECT_EQ(s->tBase.dwMatches, 0u);
    // The extra text belongs to the record Address handed out, which
    // outlives the search.
    EXPECT_STREQ(s->psExtraText, "extra");
    EXPECT_EQ(s->bHandling, 0u);
    EXPECT_EQ(s->bCancelled, 0u);
    EXPECT_EQ(s->bTooManyMatches, 0u);
    EXPECT_EQ(s->bShowAll, 0u);
    EXPECT_STREQ(s->sTopStepText, "");
    EXPECT_EQ(s->ptCurrent, &s->tBase);
    EXPECT_EQ(s->ptCrude, &s->tBase);
    EXPECT_EQ(s->bAutoStepIn, 1u);
    for (const capture::InitialPicklist &record : s->atInitialPicklist) {
        EXPECT_EQ(record.dwCount, 0u);
        EXPECT_EQ(record.ptEntries, nullptr);
        EXPECT_EQ(record.iStepInOffset, -1);
    }
}

// ---- Refine -------------------------------------------------------------------

TEST_F(UFSessionSearchTest, RefineHandsACopyWithoutDiacriticsAndRestoresTheText) {
    // Every letter becomes two: the copy needs twice the length.
    const char *text = "\xC6\xC6\xC6\xC6";
    const void *seenPointer = nullptr;
    std::string seenText;
    // The text is copied while the engine call runs, because the session's working copy need not
    // exist after the refine returns.
    engine_.OnCode(KT_UFE_REFINE, [&](UFEngineRequest *block) {
        auto *refine = reinterpret_cast<UFEngineRefineRequest *>(block);
        seenPointer = refine->psText;
        seenText = refine->psText;
        block->iStatus = KT_OK;
    });
    // The refine text is also kept in the current step level, so there has to be one to read it
    // back from.
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_FRAMEWORK, 0), KT_OK);
    UFRefineRequest request = Refine(text);
    EXPECT_EQ(capture::UFRefineSearch(Session(), &request), KT_OK);
    EXPECT_EQ(seenText, "AeAeAeAe");
    EXPECT_NE(seenPointer, static_cast<const void *>(text));
    // The caller's pointer is back in the block after the call. The session's search text keeps
    // the original letters, while the step level holds the converted ones.
    EXPECT_EQ(request.psText, text);
    EXPECT_STREQ(GetCurrentStepLevel(&Session()->tStepLevelHead)->sRefineText, "AeAeAeAe");
    EXPECT_STREQ(Session()->sSearch, text);
    EXPECT_EQ(Session()->dwLastNavigation, KT_UF_FN_REFINE);
    EXPECT_EQ(Session()->bShowAll, 0u);
    // No threshold traffic without a star; the engine's count first, as its
    // list may be one it hands over.
    EXPECT_EQ(engine_.Codes(), (std::vector<uint32_t>{KT_UFE_RESULT_COUNT, KT_UFE_REFINE}));
}

TEST_F(UFSessionSearchTest, StarRefineRunsAtTheShowAllThreshold) {
    // Differs from the engine's 900, so the last checks show that the engine's answer replaced it.
    Session()->dwThreshold = 77;
    std::string seenText;
    engine_.OnCode(KT_UFE_GET_THRESHOLD, [](UFEngineRequest *block) {
        reinterpret_cast<UFEngineThresholdRequest *>(block)->qwThreshold = 900;
        block->iStatus = KT_OK;
    });
    engine_.OnCode(KT_UFE_REFINE, [&](UFEngineRequest *block) {
        seenText = reinterpret_cast<UFEngineRefineRequest *>(block)->psText;
        block->iStatus = KT_OK;
    });
    // The star becomes a space for the engine, while the session's search text is cut at the star.
    UFRefineRequest request = Refine("HIGH*ST");
    EXPECT_EQ(capture::UFRefineSearch(Session(), &request), KT_OK);
    EXPECT_EQ(seenText, "HIGH ST");
    EXPECT_STREQ(Session()->sSearch, "HIGH");
    const std::vector<uint32_t> codes{KT_UFE_RESULT_COUNT, KT_UFE_GET_THRESHOLD, KT_UFE_SET_THRESHOLD,
                                      KT_UFE_REFINE, KT_UFE_SET_THRESHOLD};
    ASSERT_EQ(engine_.Codes(), codes);
    // The threshold is raised to 2500 before the refine and put back to the engine's own 900 after
    // it; the order of the codes above matters as much as the values.
    EXPECT_EQ(BlockField<uint64_t>(engine_.Received()[2], 32), 2500u);
    EXPECT_EQ(BlockField<uint64_t>(engine_.Received()[4], 32), 900u);
    EXPECT_EQ(Session()->dwThreshold, 900u);
    EXPECT_EQ(Session()->bShowAll, 1u);
}

TEST_F(UFSessionSearchTest, ShowAllRefineFallsBackToTheSessionThreshold) {
    Session()->dwThreshold = 640;
    Session()->bShowAll = 1;  // a show-all list refines at the show-all threshold too
    // The engine cannot tell its threshold, so the session's 640 is what gets restored. The
    // sequence still has five requests, and index 4 is the closing set.
    engine_.Answer(KT_UFE_GET_THRESHOLD, KT_ERR_UF_UNKNOWN_FUNCTION);
    UFRefineRequest request = Refine("HIGH");
    EXPECT_EQ(capture::UFRefineSearch(Session(), &request), KT_OK);
    ASSERT_EQ(engine_.Received().size(), 5u);
    EXPECT_EQ(BlockField<uint64_t>(engine_.Received()[4], 32), 640u);
    EXPECT_EQ(Session()->dwThreshold, 640u);
}

// The current list refines the root list's "HIGH" further. The framework's
// refine goes back to the root list, as it answers the text already; the
// engine's refine leaves the framework's lists alone.
TEST_F(UFSessionSearchTest, RefineGoesWhereTheResultsAre) {
    Picklist *root = &Session()->tBase;
    std::strcpy(root->sSearch, "HIGH");
    Picklist refined{};
    // The link back to the list this one was narrowed from; it lets the framework return to the
    // root for "HIGH".
    refined.ptCrude = root;
    std::strcpy(refined.sSearch, "HIGH ST");
    // The engine is asked only while the framework is not handling the results. The framework then
    // runs if it holds them or if the engine passes the refine on; any other engine status goes
    // straight back, and -8408 also marks the search cancelled.
    const struct {
        const char *name;
        uint32_t handling;
        int64_t engineAnswer;
        bool engineAsked;
        bool frameworkRan;
        int64_t status;
        uint32_t cancelled;
    } cases[] = {
        {"engine holds", 0, KT_OK, true, false, KT_OK, 0},
        {"engine leaves it", 0, KT_ERR_UF_FRAMEWORK_DOES_IT, true, true, KT_OK, 0},
        {"engine stopped", 0, -8408, true, false, -8408, 1},
        {"framework holds", 1, KT_ERR_UF_NO_MATCH, false, true, KT_OK, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        engine_.Forget();
        Session()->bCancelled = 0;
        Session()->bHandling = c.handling;
        Session()->ptCurrent = &refined;
        // Set again for each case, since the last one clears it. When the engine passes the refine
        // on, the root becomes current but keeps its show-all.
        root->bShowAll = 1;
        engine_.Answer(KT_UFE_REFINE, c.engineAnswer);
        UFRefineRequest request = Refine("HIGH");
        EXPECT_EQ(capture::UFRefineSearch(Session(), &request), c.status);
        EXPECT_EQ(!engine_.Received().empty(), c.engineAsked);
        EXPECT_EQ(Session()->ptCurrent, c.frameworkRan ? root : &refined);
        EXPECT_EQ(Session()->bCancelled, c.cancelled);
        // A plain refine of the framework's list ends its show-all.
        EXPECT_EQ(root->bShowAll, c.handling != 0 ? 0u : 1u);
    }
    // The refined list is local to this test, so the session must not still point at it during
    // tear-down.
    Session()->ptCurrent = root;
}

}  // namespace
}  // namespace kt::test
