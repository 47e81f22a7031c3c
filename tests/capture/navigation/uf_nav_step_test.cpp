// The framework's own step in and step out on hand-built lists, against
// scripted engines: which entries can be stepped into, the show-all limit
// of an informational entry, range expansion, the dummy PO box level, the
// way back through refinements to the top, and that a failed step in
// leaves the session where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture/navigation/uf_nav.h"
#include "capture/picklist/uf_picklist.h"
#include "capture/records/uf_engine.h"
#include "kt_capture.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "support/capture/capture_engine_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"
#include "support/writers/uf_reply_builder.h"
#include "support/capture/uf_single_data_server.h"

namespace kt::test {
namespace {

class UFNavStepTest : public CaptureEngineTest {
protected:
    void SetUp() override {
        CaptureEngineTest::SetUp();
        Use(KT_UF_ENGINE_VERIFY);
        Session()->bHandling = 1;
    }
    void TearDown() override {
        // Lists of the test's own hang below the root; the root is emptied
        // with the session.
        Session()->ptCurrent = &Session()->tBase;
        Session()->ptCrude = &Session()->tBase;
        CaptureEngineTest::TearDown();
    }
    StatusCode StepIn(uint64_t index) {
        auto request = Block<UFStepInRequest>(KT_UF_FN_STEP_IN, KT_UF_STEP_IN_SIZE);
        request.qwIndex = index;
        const StatusCode status = capture::UFStepIn(Session(), &request.tHeader);
        EXPECT_EQ(request.tHeader.iStatus, status);
        return status;
    }
    int StepOut(int *atTop) {
        auto request = Block<UFRequest>(KT_UF_FN_STEP_OUT, KT_REQUEST_HEADER_SIZE);
        return capture::UFStepOut(Session(), &request, atTop);
    }
    int32_t Level() const { return Session()->tStepLevelHead.swLevel; }
    Picklist *Root() const { return &Session()->tBase; }
};

// An address with one street level and a numeric range of 12 members
// (first 2, step 2, three digits) whose range level carries 24 ancillary
// bytes "aabbcc...".
LLDPtr NavStepRangeAddress(bool letters = false, bool postcodeFirst = false) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET");
    LevelBuilder level = b.Object(KT_OBJ_RANGE).Level(0, 600);
    std::string ancillary;
    for (char c = 'a'; c < 'a' + 12; ++c) ancillary += std::string(2, c);
    level.Ancillary(ancillary);
    ItemBuilder item = level.Range(0, 12).Item();
    if (postcodeFirst) {
        item.Numeric(90, 2).Step(1).Element(KT_OBJ_POSTCODE, 0);
        item = item.Next();
    }
    if (letters)
        item.Letter('A').Step(1).Element(KT_OBJ_PREMISE, 0);
    else
        item.Numeric(2, 3).Step(2).Element(KT_OBJ_PREMISE, 0);
    return b.Build();
}

// The match text of the naming item of each child (postcode items that
// lead another item are skipped), in child order.
std::vector<std::string> NavStepMemberTexts(const Picklist *children) {
    std::vector<std::string> texts;
    for (uint64_t i = 0; i < children->dwExactMatches; ++i) {
        const RangeItem *item = capture::FindRange(children->ptItems[i].ptData);
        while (item != nullptr && item->wObjType == KT_OBJ_POSTCODE && item->ptNext != nullptr) item = item->ptNext;
        texts.emplace_back(item != nullptr && item->psMatch != nullptr ? item->psMatch : "");
    }
    return texts;
}

// ---- Which entries can be stepped into ------------------------------------------

TEST_F(UFNavStepTest, EntriesThatCannotBeSteppedIntoFail) {
    const struct {
        const char *name;
        uint64_t flags;
        uint64_t index;
        StatusCode status;
    } cases[] = {
        {"bottom", KT_UF_ITEM_BOTTOM, 0, KT_ERR_UF_CANT_STEP_IN},
        {"cannot select", KT_UF_ITEM_CANT_SELECT, 0, KT_ERR_UF_CANT_STEP_IN},
        {"index equal to the count", 0, 1, KT_ERR_UF_BAD_INDEX},
        {"index far beyond", 0, 0xFFFFFFFFFFFFull, KT_ERR_UF_BAD_INDEX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(Root());
        PicklistBuilder(Root()).Entry("HIGH STREET").Flags(c.flags).Refs({500});
        EXPECT_EQ(StepIn(c.index), c.status);
        EXPECT_EQ(Session()->ptCurrent, Root());
        EXPECT_EQ(Level(), -1);
        EXPECT_EQ(Session()->bGrowing, 0u);
        EXPECT_TRUE(verify_.Received().empty());
    }
}

// An informational entry shows every match of a list of at most 1000
// (here through the engine, as the list has more at the server) and pushes
// no level; over 1000 nothing happens.
TEST_F(UFNavStepTest, InformationalEntryShowsAllUpToAThousand) {
    const struct {
        uint64_t matches;
        bool shown;
    } cases[] = {{1000, true}, {1001, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.matches);
        verify_.Forget();
        Session()->bHandling = 1;
        ClearMatchHead(Root());
        PicklistBuilder(Root()).Entry("HIGH STREET").Refs({500});
        PicklistBuilder(Root()).Entry("More matches").Flags(KT_UF_ITEM_INFORMATIONAL);
        Root()->dwMatches = c.matches;
        Root()->bMoreAtServer = 1;
        EXPECT_EQ(StepIn(1), KT_OK);
        EXPECT_EQ(Level(), -1);
        if (c.shown) {
            ASSERT_EQ(verify_.Codes(), std::vector<uint32_t>{KT_UFE_STEP_IN});
            EXPECT_EQ(BlockField<uint64_t>(verify_.Received()[0], 32), KT_UFE_STEP_IN_SHOW_ALL);
        } else {
            EXPECT_TRUE(verify_.Received().empty());
            EXPECT_EQ(Session()->bHandling, 1u);
            EXPECT_EQ(Root()->dwExactMatches, 2u);
        }
        EXPECT_EQ(Session()->ptCurrent, Root());
    }
}

// ---- Held children and ranges ----------------------------------------------------

TEST_F(UFNavStepTest, StepIntoHeldChildrenPushesAFrameworkLevel) {
    PicklistEntryBuilder entry = PicklistBuilder(Root()).Entry("HIGH STREET").Refs({500});
    PicklistBuilder children(entry.Children());
    children.Entry("1 HIGH STREET").Flags(KT_UF_ITEM_BOTTOM);
    children.Entry("2 HIGH STREET").Flags(KT_UF_ITEM_BOTTOM);
    std::strcpy(Session()->sPrompt, "Enter premise");
    Session()->dwPromptLen = 13;

    EXPECT_EQ(StepIn(0), KT_OK);
    Picklist *child = &Root()->ptItems[0].tChild;
    EXPECT_EQ(Session()->ptCurrent, child);
    EXPECT_EQ(child->ptStepFrom, &Root()->ptItems[0]);
    EXPECT_EQ(child->ptParent, Root());
    EXPECT_EQ(child->dwExactMatches, 2u);
    ASSERT_EQ(Level(), 0);
    const StepLevel *level = GetCurrentStepLevel(&Session()->tStepLevelHead);
    EXPECT_EQ(level->wLibraryControl, KT_UF_ENGINE_FRAMEWORK);
    EXPECT_EQ(level->dwStepInType, 1u);
    EXPECT_STREQ(Session()->sPrompt, "");
    EXPECT_EQ(Session()->dwPromptLen, 0u);
    EXPECT_EQ(Session()->bGrowing, 0u);
}

// A range of 12 members expands into 12 bottom children named dwNum +
// dwStep x i with bySize digits (or start letter + i), each with its slice
// of the ancillary bytes; a postcode item ahead of another item is not the
// naming item.
TEST_F(UFNavStepTest, RangeExpandsIntoOneChildPerMember) {
    const struct {
        const char *name;
        bool letters;
        bool postcodeFirst;
        const char *first;
        const char *second;
        const char *last;
    } cases[] = {
        {"numeric", false, false, "002", "004", "024"},
        {"letters", true, false, "A", "B", "L"},
        {"postcode item first", false, true, "002", "004", "024"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session()->ptCurrent = Root();
        ClearMatchHead(Root());
        ResetStepLevels(&Session()->tStepLevelHead);
        Session()->bExpandRanges = 1;
        PicklistBuilder(Root()).Entry("2-24 HIGH STREET").Flags(KT_UF_ITEM_RANGE).Refs({600, 700}).Data(
            NavStepRangeAddress(c.letters, c.postcodeFirst));

        ASSERT_EQ(StepIn(0), KT_OK);
        Picklist *child = &Root()->ptItems[0].tChild;
        ASSERT_EQ(Session()->ptCurrent, child);
        ASSERT_EQ(child->dwExactMatches, 12u);
        EXPECT_EQ(child->dwMatches, 12u);
        EXPECT_EQ(child->bDataAtClient, 1u);
        std::vector<std::string> texts = NavStepMemberTexts(child);
        std::vector<std::string> sorted = texts;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted.front(), c.first);
        EXPECT_EQ(sorted[1], c.second);
        EXPECT_EQ(sorted.back(), c.last);
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (uint64_t i = 0; i < child->dwExactMatches; ++i) {
            const PicklistItem &member = child->ptItems[i];
            EXPECT_EQ(member.dwFlags & 0x4021010u, 0x4021010u);
            EXPECT_EQ(member.ptHead, child);
            ASSERT_EQ(member.dwDataObjects, 1u);
            EXPECT_EQ(member.pdwDataObject[0], 600u);
            // Member n (by its name) holds the n-th two ancillary bytes.
            const auto n = static_cast<size_t>(std::find(sorted.begin(), sorted.end(), texts[i]) - sorted.begin());
            const LLDObject *range = capture::FindObjectType(member.ptData, KT_OBJ_RANGE);
            ASSERT_NE(range, nullptr);
            const LLDLevel *level = range->pptLevel[0];
            ASSERT_EQ(level->dwAncLength, 2u);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(level->pbyAncillary), 2),
                      std::string(2, static_cast<char>('a' + n)));
            // The street of the range entry comes along.
            EXPECT_NE(capture::FindObjectType(member.ptData, KT_OBJ_STREET), nullptr);
        }
        // The source keeps its range unresolved.
        EXPECT_FALSE(capture::RangeResolved(Root()->ptItems[0].ptData));
        EXPECT_EQ(Level(), 0);
    }
}

// A member that a held child already resolves (its level merged at the
// range's position with that member's offset) becomes a copy of that child,
// an address leaf without EXPRANGE; the others are made from the range.
TEST_F(UFNavStepTest, RangeMemberResolvedByAHeldChildIsCopied) {
    Session()->bExpandRanges = 1;
    PicklistEntryBuilder entry =
        PicklistBuilder(Root()).Entry("2-24 HIGH STREET").Flags(KT_UF_ITEM_RANGE).Refs({600}).Data(NavStepRangeAddress());
    LLDBuilder four("GBR");
    four.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET");
    four.Object(KT_OBJ_PREMISE).Level(0, 610).Tag(0, "4 FLATS").Merged(600, 1);
    PicklistBuilder(entry.Children()).Entry("4 FLATS").Flags(KT_UF_ITEM_BOTTOM).Refs({610}).Data(four.Build());

    ASSERT_EQ(StepIn(0), KT_OK);
    const Picklist *child = &Root()->ptItems[0].tChild;
    uint64_t expanded = 0;
    uint64_t copies = 0;
    for (uint64_t i = 0; i < child->dwExactMatches; ++i) {
        const PicklistItem &member = child->ptItems[i];
        if ((member.dwFlags & KT_UF_ITEM_EXP_RANGE) != 0) {
            ++expanded;
        } else if (member.dwFlags == (KT_UF_ITEM_ADDRESS_LEAF | KT_UF_ITEM_NO_STREET_LEAF)) {
            ++copies;
            ASSERT_EQ(member.dwDataObjects, 1u);
            EXPECT_EQ(member.pdwDataObject[0], 600u);
            uint32_t o = 0, l = 0, t = 0;
            ASSERT_TRUE(capture::FindDataItem(member.ptData, KT_OBJ_PREMISE, 0, 0, &o, &l, &t));
            EXPECT_STREQ(member.ptData->pptObj[o]->pptLevel[l]->ptTag[t].sTagData, "4 FLATS");
        }
    }
    EXPECT_EQ(expanded, 11u);
    EXPECT_EQ(copies, 1u);
    // Member 1 ("004") is the copy; member 0 is made from the range.
    const std::vector<std::string> texts = NavStepMemberTexts(child);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "004"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "002"), 1);
}

TEST_F(UFNavStepTest, RangeIsExpandedOnlyOnce) {
    Session()->bExpandRanges = 1;
    PicklistBuilder(Root()).Entry("2-24 HIGH STREET").Flags(KT_UF_ITEM_RANGE).Refs({600}).Data(NavStepRangeAddress());
    ASSERT_EQ(StepIn(0), KT_OK);
    ASSERT_EQ(Root()->ptItems[0].tChild.dwExactMatches, 12u);
    // Back to the root without emptying the children, and in again.
    Session()->ptCurrent = Root();
    ASSERT_EQ(StepIn(0), KT_OK);
    EXPECT_EQ(Root()->ptItems[0].tChild.dwExactMatches, 12u);
    EXPECT_EQ(Root()->ptItems[0].tChild.dwMatches, 12u);

    // Without bExpandRanges a range entry's children are taken as held.
    ClearMatchHead(Root());
    Session()->ptCurrent = Root();
    Session()->bExpandRanges = 0;
    PicklistBuilder(Root()).Entry("2-24 HIGH STREET").Flags(KT_UF_ITEM_RANGE).Refs({600}).Data(NavStepRangeAddress());
    ASSERT_EQ(StepIn(0), KT_OK);
    EXPECT_EQ(Root()->ptItems[0].tChild.dwExactMatches, 0u);
}

// ---- Children from the server ---------------------------------------------------------

// A premise below HIGH STREET (0x100).
LLDPtr NavStepPremise(uint64_t position, const char *number) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 0x100).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_PREMISE).Level(0, position).Tag(0, number);
    return b.Build();
}

// The children of an entry come from the server (2002 kind 1 for its
// references), whether the framework held the entry or the engine did; a
// step into the engine's entry makes the framework hold the result, under
// a level owned by the engine.
TEST_F(UFNavStepTest, ChildrenComeFromTheServer) {
    LLDPtr one = NavStepPremise(0x120, "1");
    LLDPtr three = NavStepPremise(0x140, "3");
    const std::vector<uint8_t> reply = UfListReplyBytes(2, {{0x2, 90, one.get()}, {0x2, 80, three.get()}});
    LLDBuilder street("GBR");
    street.Object(KT_OBJ_STREET).Level(0, 0x100).Tag(0, "HIGH STREET");
    LLDPtr streetData = street.Build();
    static const uint64_t kEngineRefs[] = {0x100};

    const struct {
        const char *name;
        uint32_t handling;
        uint32_t owner;
    } cases[] = {
        {"framework holds", 1, KT_UF_ENGINE_FRAMEWORK},
        {"engine holds", 0, KT_UF_ENGINE_VERIFY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        verify_.Forget();
        ClearMatchHead(Root());
        ResetStepLevels(&Session()->tStepLevelHead);
        Session()->ptCurrent = Root();
        Session()->bHandling = c.handling;
        std::strcpy(Session()->sSearch, "HIGH");
        UfScriptedServer server([&reply](CommsConnection *connection, const ReceivedMessage &request) {
            return request.dwId == 0 ? KT_OK : SendUfReply(connection, capture::kUfMsgDataReply, reply);
        });
        ASSERT_EQ(server.Status(), KT_OK);
        server.Attach(Session());
        uint64_t index = 0;
        if (c.handling != 0) {
            PicklistBuilder(Root()).Entry("HIGH STREET").Refs({0x100});
        } else {
            index = 4;
            LLD *lld = streetData.get();
            verify_.OnCode(KT_UFE_GET_RESULT, [lld](UFEngineRequest *block) {
                auto *result = reinterpret_cast<UFEngineResultReply *>(block);
                result->qwDataRefCount = 1;
                result->pqwDataRefs = const_cast<uint64_t *>(kEngineRefs);
                result->ptLLD = lld;
                result->psRangeText = "4";
                block->iStatus = KT_OK;
            });
        }

        ASSERT_EQ(StepIn(index), KT_OK);
        server.Detach();
        ASSERT_EQ(server.Requests().size(), 1u);
        const std::string &body = server.Requests()[0].sBody;
        capture::UfGetDataBody sent;
        ASSERT_EQ(capture::DecodeUfGetData(capture::kUfMsgGetData, reinterpret_cast<const uint8_t *>(body.data()),
                                           body.size(), &sent),
                  KT_OK);
        EXPECT_EQ(sent.kind, capture::kUfKindChildren);
        EXPECT_EQ(sent.references, std::vector<uint32_t>{0x100});

        Picklist *list = Session()->ptCurrent;
        ASSERT_EQ(list->dwExactMatches, 2u);
        EXPECT_EQ(Session()->bHandling, 1u);
        ASSERT_EQ(Level(), 0);
        EXPECT_EQ(GetCurrentStepLevel(&Session()->tStepLevelHead)->wLibraryControl, c.owner);
        EXPECT_EQ(GetCurrentStepLevel(&Session()->tStepLevelHead)->dwStepInType, 1u);
        if (c.handling != 0) {
            EXPECT_EQ(list, &Root()->ptItems[0].tChild);
            EXPECT_EQ(list->ptParent, Root());
        } else {
            // The engine's entry: the root takes its children, the search
            // text, the range-match text and the entry's index.
            EXPECT_EQ(verify_.Codes(), std::vector<uint32_t>{KT_UFE_GET_RESULT});
            EXPECT_EQ(BlockField<uint64_t>(verify_.Received()[0], 32), 4u);
            EXPECT_EQ(list, Root());
            EXPECT_STREQ(list->sSearch, "HIGH");
            EXPECT_STREQ(list->sRangeMatch, "4");
            EXPECT_EQ(list->dwStepFromOffset, 4u);
        }
    }
}

// ---- Failures leave the session as it was ------------------------------------------

TEST_F(UFNavStepTest, FailedStepInRestoresTheCurrentList) {
    // The children must come from the server, and there is none.
    PicklistBuilder(Root()).Entry("HIGH STREET").Refs({500});
    EXPECT_LT(StepIn(0), 0);
    EXPECT_EQ(Session()->ptCurrent, Root());
    EXPECT_EQ(Level(), -1);
    EXPECT_EQ(Session()->bGrowing, 0u);

    // The engine refuses its entry.
    ClearMatchHead(Root());
    Session()->bHandling = 0;
    verify_.Answer(KT_UFE_GET_RESULT, KT_ERR_UF_BAD_INDEX);
    EXPECT_EQ(StepIn(4), KT_ERR_UF_BAD_INDEX);
    EXPECT_EQ(verify_.Codes(), std::vector<uint32_t>{KT_UFE_GET_RESULT});
    EXPECT_EQ(Session()->ptCurrent, Root());
    EXPECT_EQ(Session()->bHandling, 0u);
    EXPECT_EQ(Level(), -1);
}

// ---- Dummy PO box --------------------------------------------------------------------

TEST_F(UFNavStepTest, DummyPOBoxIsServedByTheEngine) {
    const struct {
        const char *name;
        StatusCode engineStatus;
    } cases[] = {{"engine serves it", KT_OK}, {"engine refuses", KT_ERR_UF_CANT_STEP_IN}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        verify_.Forget();
        ClearMatchHead(Root());
        ResetStepLevels(&Session()->tStepLevelHead);
        Session()->ptCurrent = Root();
        Session()->ptCrude = Root();
        Session()->ptSavedPicklist = nullptr;
        Session()->bHandling = 1;
        PicklistBuilder(Root()).Entry("HIGH STREET").Refs({500});
        PicklistBuilder(Root()).Entry("PO BOX").Flags(KT_UF_ITEM_DUMMY_PO_BOX);
        std::strcpy(Root()->sSearch, "PO BOX");
        UFInstance *session = Session();
        verify_.OnCode(KT_UFE_STEP_IN_TO_DATA, [session, &c](UFEngineRequest *block) {
            // The engine pushes its own level when it steps.
            if (c.engineStatus == KT_OK) AddStepLevel(&session->tStepLevelHead, KT_UF_ENGINE_VERIFY, 3);
            block->iStatus = c.engineStatus;
        });

        EXPECT_EQ(StepIn(1), c.engineStatus);
        ASSERT_EQ(verify_.Codes(), std::vector<uint32_t>{KT_UFE_STEP_IN_TO_DATA});
        EXPECT_EQ(BlockField<uint64_t>(verify_.Received()[0], 32), 2u);
        EXPECT_EQ(BlockField<uint64_t>(verify_.Received()[0], 40), 3u);
        Picklist *child = &Root()->ptItems[1].tChild;
        if (c.engineStatus == KT_OK) {
            EXPECT_EQ(Session()->ptCurrent, child);
            EXPECT_EQ(Session()->ptCrude, child);
            EXPECT_EQ(Session()->ptSavedPicklist, Root());
            EXPECT_EQ(Session()->bSavedHandling, 1u);
            EXPECT_EQ(Session()->bHandling, 0u);
            EXPECT_EQ(child->bFakedStepIn, 1u);
            EXPECT_EQ(child->ptParent, Root());
            ASSERT_EQ(Level(), 0);  // the engine's only
            EXPECT_EQ(GetCurrentStepLevel(&Session()->tStepLevelHead)->wLibraryControl, KT_UF_ENGINE_VERIFY);
            EXPECT_EQ(GetCurrentStepLevel(&Session()->tStepLevelHead)->bRetainLevelEngine, 1u);
            // The PO box types the typed text names are kept for the engine.
            EXPECT_NE(Session()->tStepLevelHead.hPreferredPOBoxTypes, nullptr);

            // Stepping out of it leaves the engine's level to the engine and
            // takes the saved list back.
            int atTop = 0;
            EXPECT_EQ(StepOut(&atTop), 0);
            EXPECT_EQ(atTop, 1);
            EXPECT_EQ(Session()->ptCurrent, Root());
            EXPECT_EQ(Session()->ptCrude, Root());
        } else {
            EXPECT_EQ(Session()->ptCurrent, Root());
            EXPECT_EQ(Session()->ptCrude, Root());
            EXPECT_EQ(Session()->ptSavedPicklist, nullptr);
            EXPECT_EQ(Session()->bHandling, 1u);
            EXPECT_EQ(Level(), -1);
            EXPECT_EQ(Session()->tStepLevelHead.hPreferredPOBoxTypes, nullptr);
        }
    }
}

// ---- Step out -------------------------------------------------------------------------

// root -> entry 0's children -> their refinement (current), one framework
// or engine level.
class UFNavStepOutTest : public UFNavStepTest {
protected:
    void Build(uint32_t levelOwner, uint64_t childFirstFlags = KT_UF_ITEM_BOTTOM, uint64_t stepFromFlags = 0) {
        PicklistEntryBuilder entry = PicklistBuilder(Root()).Entry("HIGH STREET").Flags(stepFromFlags).Refs({500});
        child_ = entry.Children();
        child_->ptStepFrom = entry.get();
        child_->ptParent = Root();
        PicklistBuilder(child_).Entry("1 HIGH STREET").Flags(childFirstFlags);
        PicklistBuilder(child_).Entry("3 HIGH STREET").Flags(KT_UF_ITEM_BOTTOM);
        refine_ = static_cast<Picklist *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(Picklist)));
        ASSERT_NE(refine_, nullptr);
        child_->ptRefine = refine_;
        refine_->ptCrude = child_;
        refine_->ptParent = Root();
        refine_->ptStepFrom = entry.get();
        refine_->bShowAll = 1;
        PicklistBuilder(refine_).Entry("3 HIGH STREET").Flags(KT_UF_ITEM_BOTTOM);
        child_->bShowAll = 0;
        Session()->ptCurrent = refine_;
        Session()->bShowAll = 1;
        std::strcpy(Session()->sPrompt, "x");
        Session()->dwPromptLen = 1;
        ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, levelOwner, 1), KT_OK);
    }
    Picklist *child_ = nullptr;
    Picklist *refine_ = nullptr;
};

TEST_F(UFNavStepOutTest, StepOutGoesBackThroughRefinementsToTheParent) {
    const struct {
        const char *name;
        uint32_t owner;
        int result;
        int32_t levelAfter;
    } cases[] = {
        {"framework level removed", KT_UF_ENGINE_FRAMEWORK, 1, -1},
        {"engine level kept", KT_UF_ENGINE_VERIFY, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(Root());
        ResetStepLevels(&Session()->tStepLevelHead);
        Session()->bHandling = 1;
        Build(c.owner);
        int atTop = 7;
        EXPECT_EQ(StepOut(&atTop), c.result);
        EXPECT_EQ(atTop, 0);
        EXPECT_EQ(Session()->ptCurrent, Root());
        EXPECT_EQ(Session()->bHandling, 1u);
        EXPECT_EQ(Level(), c.levelAfter);
        EXPECT_EQ(Session()->bShowAll, 0u);  // the root's
        EXPECT_STREQ(Session()->sPrompt, "");
        EXPECT_EQ(Session()->dwPromptLen, 0u);
        EXPECT_EQ(child_->dwExactMatches, 2u);  // children of plain entries stay
    }
}

TEST_F(UFNavStepOutTest, ListOfStatusEntriesIsEmptiedWhenLeft) {
    const struct {
        const char *name;
        uint64_t first;
        uint64_t stepFrom;
        uint64_t kept;
    } cases[] = {
        {"informational first", KT_UF_ITEM_INFORMATIONAL, 0, 0},
        {"expanded range first", KT_UF_ITEM_EXP_RANGE, 0, 0},
        {"people at an address", KT_UF_ITEM_INFORMATIONAL, KT_UF_ITEM_PERSON, 2},
        {"plain first", KT_UF_ITEM_BOTTOM, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMatchHead(Root());
        ResetStepLevels(&Session()->tStepLevelHead);
        Session()->bHandling = 1;
        Build(KT_UF_ENGINE_FRAMEWORK, c.first, c.stepFrom);
        EXPECT_EQ(StepOut(nullptr), 1);
        EXPECT_EQ(child_->dwExactMatches, c.kept);
    }
}

TEST_F(UFNavStepOutTest, StepOutOfTheCrudestListReachesTheTop) {
    PicklistBuilder(Root()).Entry("HIGH STREET").Refs({500});
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_VERIFY, 1), KT_OK);
    int atTop = 0;
    EXPECT_EQ(StepOut(&atTop), 0);
    EXPECT_EQ(atTop, 1);
    EXPECT_EQ(Session()->bHandling, 0u);
    EXPECT_EQ(Root()->dwExactMatches, 0u);
    EXPECT_EQ(Session()->ptCurrent, Root());
    EXPECT_EQ(Level(), 0);  // the engine steps out of its own level

    // The engine holds the results: nothing for the framework to do.
    PicklistBuilder(Root()).Entry("HIGH STREET").Refs({500});
    atTop = 0;
    EXPECT_EQ(StepOut(&atTop), 0);
    EXPECT_EQ(atTop, 0);
    EXPECT_EQ(Root()->dwExactMatches, 1u);
}

// ---- Match numbers ------------------------------------------------------------------------

// The match numbers of the entries stepped through reach the address, but
// not those of status entries, and never an unmatched number.
TEST_F(UFNavStepTest, MatchNumbersComeDownFromTheEntriesSteppedThrough) {
    LLDBuilder top("GBR");
    top.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "TOWN", 1);
    top.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET", 2);
    PicklistEntryBuilder entry = PicklistBuilder(Root()).Entry("HIGH STREET").Data(top.Build());
    Picklist *child = entry.Children();
    child->ptStepFrom = entry.get();
    LLDBuilder status("GBR");
    status.Object(KT_OBJ_PREMISE).Level(0, 510).Tag(0, "1", 5);
    PicklistEntryBuilder info = PicklistBuilder(child).Entry("Status").Flags(KT_UF_ITEM_INFORMATIONAL).Data(status.Build());
    Picklist *grandchild = info.Children();
    grandchild->ptStepFrom = info.get();
    LLDBuilder own("GBR");
    own.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "TOWN");
    own.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET");
    own.Object(KT_OBJ_PREMISE).Level(0, 510).Tag(0, "1", 3);
    PicklistEntryBuilder leaf = PicklistBuilder(grandchild).Entry("1 HIGH STREET").Data(own.Build());

    LLD *address = leaf.get()->ptData;
    capture::CopyMatchNumbers(leaf.get(), address);
    uint32_t o = 0, l = 0, t = 0;
    ASSERT_TRUE(capture::FindDataItem(address, KT_OBJ_PLACE, 0, 0, &o, &l, &t));
    EXPECT_EQ(address->pptObj[o]->pptLevel[l]->ptTag[t].wMatchNum, 1u);
    ASSERT_TRUE(capture::FindDataItem(address, KT_OBJ_STREET, 0, 0, &o, &l, &t));
    EXPECT_EQ(address->pptObj[o]->pptLevel[l]->ptTag[t].wMatchNum, 2u);
    ASSERT_TRUE(capture::FindDataItem(address, KT_OBJ_PREMISE, 0, 0, &o, &l, &t));
    EXPECT_EQ(address->pptObj[o]->pptLevel[l]->ptTag[t].wMatchNum, 3u);  // not the status entry's 5
}

}  // namespace
}  // namespace kt::test
