// The framework's refine and Count on hand-built lists: going back along
// earlier refinements without asking the server, handing the refine back
// to the drill-down engine, refining at the client only the entries held,
// and the Count statuses and flags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/navigation/uf_nav.h"
#include "kt_capture.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "support/capture/capture_engine_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"
#include "support/capture/uf_single_data_server.h"

namespace kt::test {
namespace {

class UFNavRefineTest : public CaptureEngineTest {
protected:
    void SetUp() override {
        CaptureEngineTest::SetUp();
        Use(KT_UF_ENGINE_VERIFY);
        Session()->bHandling = 1;
        // Any framework message the session sends is recorded here.
        server_ = std::make_unique<UfScriptedServer>(nullptr);
        ASSERT_EQ(KT_OK, server_->Status());
        server_->Attach(Session());
    }
    void TearDown() override {
        server_.reset();
        Session()->ptCurrent = &Session()->tBase;
        Session()->ptCrude = &Session()->tBase;
        CaptureEngineTest::TearDown();
    }
    StatusCode Refine(const char *text) {
        auto request = Block<UFRefineRequest>(KT_UF_FN_REFINE, KT_UF_REFINE_SIZE);
        request.psText = text;
        const StatusCode status = capture::UFRefine(Session(), &request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, status);
        return status;
    }
    capture::UFCountRequest Count(StatusCode *status) {
        auto request = Block<capture::UFCountRequest>(KT_UF_FN_COUNT, capture::kCountRequestSize);
        *status = capture::UFGetResultCount(Session(), &request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, *status);
        return request;
    }
    // A refinement of list with the text, owned by list; complete unless
    // held is below matches.
    static Picklist *AddRefinement(Picklist *list, const char *text, uint64_t matches = 1, uint64_t held = 1) {
        auto *refine = static_cast<Picklist *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(Picklist)));
        if (refine == nullptr) throw std::bad_alloc();
        list->ptRefine = refine;
        refine->ptCrude = list;
        std::strcpy(refine->sSearch, text);
        refine->dwMatches = matches;
        refine->dwExactMatches = held;
        return refine;
    }
    static LLDPtr Street(const char *name) {
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, name);
        return b.Build();
    }
    Picklist *Root() const { return &Session()->tBase; }
    std::unique_ptr<UfScriptedServer> server_;
};

// Root "HI" (complete) refined by "HIG" and that by "HIGH" (current).
TEST_F(UFNavRefineTest, TextAnsweredByAnEarlierListGoesBackWithoutAServerRequest) {
    struct Case {
        const char *text;
        int expectedList;  // 0 root, 1 "HIG", 2 "HIGH"
        bool refinementsKept;
    };
    const Case cases[] = {
        {"HIGH", 2, true},  // the same text keeps the list
        {"HIG", 1, true},   // one character deleted
        {"HI", 0, true},    // back to the search itself
        {"", 0, false},     // nothing typed: the root, its refinements dropped
        {"  ", 0, false},   // no letter or digit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        ClearMatchHead(Root());
        std::strcpy(Root()->sSearch, "HI");
        PicklistBuilder(Root()).Entry("HIGH STREET").Refs({10});
        Picklist *hig = AddRefinement(Root(), "HIG");
        Picklist *high = AddRefinement(hig, "HIGH");
        Picklist *lists[] = {Root(), hig, high};
        Session()->ptCurrent = high;

        EXPECT_EQ(KT_OK, Refine(c.text));
        EXPECT_EQ(lists[c.expectedList], Session()->ptCurrent);
        EXPECT_EQ(c.refinementsKept, Root()->ptRefine != nullptr);
        EXPECT_TRUE(server_->Requests().empty());
    }
}

TEST_F(UFNavRefineTest, IncompleteEarlierListIsPassedOver) {
    std::strcpy(Root()->sSearch, "HI");
    PicklistBuilder(Root()).Entry("HIGH STREET").Flags(KT_UF_ITEM_BOTTOM).Refs({10}).Data(Street("HIGH STREET"));
    // "HIG" holds 1 of 50 matches: it cannot answer "HIGH" at the client.
    Picklist *hig = AddRefinement(Root(), "HIG", 50, 0);
    Session()->ptCurrent = hig;
    EXPECT_EQ(KT_OK, Refine("HIGH"));
    // The root (complete, its text begins "HIGH") was refined at the client.
    ASSERT_NE(nullptr, Root()->ptRefine);
    EXPECT_EQ(Root()->ptRefine, Session()->ptCurrent);
    EXPECT_STREQ("HIGH", Session()->ptCurrent->sSearch);
    EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(UFNavRefineTest, DrillDownEngineGetsTheRefineBack) {
    struct Case {
        const char *text;
        uint32_t moreAtServer;
        StatusCode expected;
    };
    const Case cases[] = {
        {"LOW", 0, KT_ERR_UF_REFINE_TO_ENGINE},    // does not continue the search
        {"HIGHER", 1, KT_ERR_UF_REFINE_TO_ENGINE}, // the list is not all here
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Use(KT_UF_ENGINE_SIEVE);
        Session()->bHandling = 1;
        ClearMatchHead(Root());
        std::strcpy(Root()->sSearch, "HIGH");
        PicklistBuilder(Root()).Entry("HIGH STREET").Refs({10});
        Root()->bMoreAtServer = c.moreAtServer;
        Session()->ptCurrent = Root();
        EXPECT_EQ(c.expected, Refine(c.text));
        EXPECT_EQ(0u, Session()->bHandling);
        EXPECT_EQ(0u, Root()->dwExactMatches);
        EXPECT_EQ(Root(), Session()->ptCurrent);
        EXPECT_TRUE(server_->Requests().empty());
    }
}

// A list holding 3 of its 100 matches, all its data at the client: the
// refine matches the 3 entries held and reads no further.
TEST_F(UFNavRefineTest, RefineAtClientReadsOnlyTheEntriesHeld) {
    std::strcpy(Root()->sSearch, "H");
    PicklistBuilder list(Root());
    for (const char *name : {"HIGH STREET", "HILL ROAD", "HIGH ROAD"}) {
        list.Entry(name).Flags(KT_UF_ITEM_BOTTOM).Score(100).Refs({10}).Data(Street(name));
    }
    Root()->dwMatches = 100;
    Root()->bDataAtClient = 1;
    Root()->bMoreAtServer = 0;
    // Not complete, so the root is where the refine lands on its own.
    Session()->ptCurrent = Root();
    EXPECT_EQ(KT_OK, Refine("HIGH"));
    Picklist *refine = Root()->ptRefine;
    ASSERT_NE(nullptr, refine);
    EXPECT_EQ(refine, Session()->ptCurrent);
    EXPECT_EQ(1u, refine->bDataAtClient);
    EXPECT_LE(refine->dwExactMatches, 3u);
    EXPECT_EQ(refine->dwExactMatches, refine->dwMatches);
    EXPECT_TRUE(server_->Requests().empty());
}

// Count while the framework holds the list: -4332 (matches exist, none
// held, a large list below the crudest) is a warning only while the
// session does not show all.
TEST_F(UFNavRefineTest, CountTurnsListWarningsIntoStatusZero) {
    struct Case {
        uint64_t matches;
        bool belowCrudest;
        uint32_t showAll;
        StatusCode status;
        int32_t warning;
    };
    const Case cases[] = {
        {5000, true, 0, KT_OK, KT_ERR_UF_NONE_HELD_LARGE},
        {5000, true, 1, KT_ERR_UF_NONE_HELD_LARGE, KT_ERR_UF_NONE_HELD_LARGE},
        {5, false, 1, KT_OK, KT_ERR_UF_NONE_HELD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.matches);
        ClearMatchHead(Root());
        PicklistBuilder(Root()).Entry("HIGH STREET").Refs({10});
        Picklist *list = Root();
        if (c.belowCrudest) {
            list = &Root()->ptItems[0].tChild;
            list->ptStepFrom = &Root()->ptItems[0];
            list->ptParent = Root();
        } else {
            ClearMatchHead(Root());
        }
        list->dwMatches = c.matches;
        Session()->ptCurrent = list;
        Session()->bShowAll = c.showAll;
        StatusCode status = KT_OK;
        const capture::UFCountRequest count = Count(&status);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.warning, count.iWarningStatus);
        EXPECT_EQ(0u, count.qwResultCount);
        EXPECT_EQ(c.matches, count.qwTotal);
    }
}

// The interactive verification engine's match information 21 of the first
// entry, found by its id behind another record.
TEST_F(UFNavRefineTest, CountFlagsMirrorMatchInformation21) {
    struct Case {
        uint64_t engine;
        uint64_t value;
        uint64_t flags;
    };
    const Case cases[] = {
        {KT_UF_ENGINE_VERIFY, 0, 0},     {KT_UF_ENGINE_VERIFY, 1, 0x8},  {KT_UF_ENGINE_VERIFY, 2, 0x10},
        {KT_UF_ENGINE_VERIFY, 3, 0x20},  {KT_UF_ENGINE_VERIFY, 4, 0x40}, {KT_UF_ENGINE_VERIFY, 5, 0x80},
        {KT_UF_ENGINE_VERIFY, 6, 0},     {KT_UF_ENGINE_VERIFY_BATCH, 3, 0},
    };
    constexpr uint64_t kInfoFlags = 0xF8;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "engine " << c.engine << " value " << c.value);
        Session()->dwCurrentEngineID = c.engine;
        ClearMatchHead(Root());
        PicklistBuilder(Root()).Entry("HIGH STREET").Flags(KT_UF_ITEM_BOTTOM).Score(90).Refs({10});
        // Id 7 first carries a value that would give 0x10 if read by position.
        const MatchInfoValue info[] = {{7, KT_UF_MATCH_INFO_NUMBER, 2}, {21, KT_UF_MATCH_INFO_NUMBER, c.value}};
        Root()->ptItems[0].ptMatchInfo = info;
        Root()->ptItems[0].dwMatchInfo = 2;
        Session()->ptCurrent = Root();
        StatusCode status = KT_ERR_NO_MEMORY;
        const capture::UFCountRequest count = Count(&status);
        EXPECT_EQ(KT_OK, status);
        EXPECT_EQ(c.flags, count.qwCountFlags & kInfoFlags);
        EXPECT_EQ(0u, count.qwCountFlags & capture::kCountBelowRoot);
        Root()->ptItems[0].ptMatchInfo = nullptr;
        Root()->ptItems[0].dwMatchInfo = 0;
    }
}

TEST_F(UFNavRefineTest, CountBelowTheRootSetsFlag4AndClearsCancelled) {
    PicklistBuilder(Root()).Entry("HIGH STREET").Flags(KT_UF_ITEM_BOTTOM).Refs({10});
    ASSERT_GE(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_FRAMEWORK, 1), 0);
    Session()->bCancelled = 1;
    StatusCode status = KT_OK;
    const capture::UFCountRequest count = Count(&status);
    // A cancelled search is a warning: status 0.
    EXPECT_EQ(KT_OK, status);
    EXPECT_EQ(KT_ERR_UF_CANCELLED, count.iWarningStatus);
    EXPECT_NE(0u, count.qwCountFlags & capture::kCountBelowRoot);
    EXPECT_EQ(0u, Session()->bCancelled);
}

}  // namespace
}  // namespace kt::test
