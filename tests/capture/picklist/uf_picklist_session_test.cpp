// The matched elements of a pick list (the engine's, then the stepped-into
// address's tags, without repeats), their copy, the object order a list is
// sorted by, and which lists count as stage-two lists of the drill-down
// engine.
#include <gtest/gtest.h>

#include <vector>

#include "capture/picklist/uf_picklist.h"
#include "support/capture/capture_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::OwnedPicklist;
using kt::test::PicklistBuilder;

// The tests drive the session directly: they fill its root list or local lists by hand, set the
// session fields the call under test reads, and compare the outcome with literal values.
// SessionElements supports this by flattening a list's matched elements into object code, level
// and item, three numbers each, so that content, order and count are checked in one comparison.
// The sort order and stage-two tests run tables of cases that move ptCurrent from list to list,
// and set it back to the root list at the end.
std::vector<uint32_t> SessionElements(const Picklist &list) {
    std::vector<uint32_t> out;
    for (uint32_t e = 0; e < list.dwMatchedElem; ++e) {
        out.push_back(list.ptMatchedElem[e].dwObjectCode);
        out.push_back(list.ptMatchedElem[e].dwLevel);
        out.push_back(list.ptMatchedElem[e].dwItem);
    }
    return out;
}

class PicklistSession : public kt::test::CaptureTest {};

TEST_F(PicklistSession, MatchedElementsComeFromTheEngineAndTheAddressWithoutRepeats) {
    // The third element repeats the first, so the engine contributes only two entries to the list.
    UFMatchedElement engine[] = {{KT_OBJ_PLACE, 0, 0}, {KT_OBJ_STREET, 0, 0}, {KT_OBJ_PLACE, 0, 0}};
    Session()->ptMatchedByEngine = engine;
    Session()->dwMatchedByEngine = 3;
    LLDBuilder b("GBR");
    // Tag 0 repeats the engine's street element and tag 1 is empty, so only tag 2 adds an entry:
    // 3, 0, 2 in the expected list.
    b.Object(KT_OBJ_STREET).Level(0, 10).Tag(0, "HIGH STREET").Tag(1, "").Tag(2, "NORTH");
    // Neither the range's own tag nor its premise element turns up in the result.
    b.Object(KT_OBJ_RANGE).Level(0, 11).Tag(0, "RANGE TAG").Range(0, 5).Item().Numeric(1).Element(KT_OBJ_PREMISE, 0);
    b.Object(KT_OBJ_PLACE).Level(1, 12).Tag(3, "DISTRICT");
    kt::test::LLDPtr lld = b.Build();

    OwnedPicklist list;
    ASSERT_EQ(kt::capture::BuildMatchedElementArray(Session(), list.get(), lld.get()), KT_OK);
    // The engine's array is a local of this test, so the session must let go of it before the test
    // ends.
    Session()->ptMatchedByEngine = nullptr;
    Session()->dwMatchedByEngine = 0;
    EXPECT_EQ(SessionElements(*list.get()), (std::vector<uint32_t>{6, 0, 0, 3, 0, 0, 3, 0, 2, 6, 1, 3}));
    EXPECT_EQ(kt::capture::AlreadyMatched(list->ptMatchedElem, list->dwMatchedElem, 3, 0, 2), 1);
    // Tag 1 of the street was empty and therefore never recorded.
    EXPECT_EQ(kt::capture::AlreadyMatched(list->ptMatchedElem, list->dwMatchedElem, 3, 0, 1), 0);

    // Without an address only the engine's elements count; a second build
    // adds nothing that is there.
    ASSERT_EQ(kt::capture::BuildMatchedElementArray(Session(), list.get(), nullptr), KT_OK);
    // Both sources are empty in this second call, since the engine's array was detached above. The
    // count of 4 shows that a build keeps what the list already holds.
    EXPECT_EQ(list->dwMatchedElem, 4u);

    OwnedPicklist copy;
    // The entry put in beforehand must be gone after the copy: copying replaces the target's
    // elements and does not append to them.
    ASSERT_EQ(kt::capture::AddMatchedElement(copy.get(), 9, 9, 9), KT_OK);
    ASSERT_EQ(kt::capture::CopyMatchedElements(copy.get(), list.get()), KT_OK);
    EXPECT_EQ(SessionElements(*copy.get()), SessionElements(*list.get()));
    EXPECT_NE(copy->ptMatchedElem, list->ptMatchedElem);
}

TEST_F(PicklistSession, SortOrderFollowsEngineModeAndList) {
    UFInstance *s = Session();
    // A list stepped into from a normal entry of the root list, and one
    // stepped into from a status entry.
    PicklistBuilder root(&s->tBase);
    root.Entry("normal");
    root.Entry("status").Flags(KT_UF_ITEM_INFORMATIONAL);
    // Pointers into ptItems are taken only after both entries are added, so an array that moves
    // while growing cannot leave them dangling.
    Picklist *normalChild = &s->tBase.ptItems[0].tChild;
    normalChild->ptParent = &s->tBase;
    normalChild->ptStepFrom = &s->tBase.ptItems[0];
    Picklist *statusChild = &s->tBase.ptItems[1].tChild;
    statusChild->ptParent = &s->tBase;
    statusChild->ptStepFrom = &s->tBase.ptItems[1];

    const std::vector<uint32_t> rootOrder{6, 3, 0, 5, 2, 4, 11};
    // The root order with object 2 moved from fifth place to the front.
    const std::vector<uint32_t> mode1{2, 6, 3, 0, 5, 4, 11};
    const std::vector<uint32_t> stage2{3, 2, 0, 5, 6, 4, 11};
    const std::vector<uint32_t> dataSet{};  // no data set chosen: nothing
    const struct {
        const char *what;
        uint64_t engine;
        uint64_t mode;
        Picklist *current;
        const std::vector<uint32_t> &order;
    } cases[] = {
        {"root chain", 1, 0, &s->tBase, rootOrder},
        {"below the root chain", 1, 0, normalChild, dataSet},
        {"drill-down mode 1", KT_UF_ENGINE_SIEVE, 1, normalChild, mode1},
        {"drill-down mode 3 at the root", KT_UF_ENGINE_SIEVE, 3, &s->tBase, stage2},
        {"drill-down mode 3 below a status entry", KT_UF_ENGINE_SIEVE, 3, statusChild, stage2},
        {"drill-down mode 3 below a normal entry", KT_UF_ENGINE_SIEVE, 3, normalChild, dataSet},
        {"drill-down mode 2", KT_UF_ENGINE_SIEVE, 2, &s->tBase, dataSet},
    };
    for (const auto &c : cases) {
        s->dwCurrentEngineID = c.engine;
        s->dwSVMode = c.mode;
        s->ptCurrent = c.current;
        // Starts as null so that a call that offers no order reads as an empty list below,
        // whatever count it returns.
        const uint32_t *order = nullptr;
        const uint32_t count = kt::capture::GetSortOrder(s, &order);
        const std::vector<uint32_t> got = order != nullptr ? std::vector<uint32_t>(order, order + count)
                                                           : std::vector<uint32_t>{};
        EXPECT_EQ(got, c.order) << c.what;
    }
    s->ptCurrent = &s->tBase;
}

TEST_F(PicklistSession, StageTwoListsLeadBackToTheRoot) {
    UFInstance *s = Session();
    PicklistBuilder root(&s->tBase);
    root.Entry("status").Flags(KT_UF_ITEM_INFORMATIONAL);
    root.Entry("normal");
    Picklist *statusChild = &s->tBase.ptItems[0].tChild;
    statusChild->ptParent = &s->tBase;
    statusChild->ptStepFrom = &s->tBase.ptItems[0];
    PicklistBuilder(statusChild).Entry("status below").Flags(KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_INFORMATIONAL);
    Picklist *grandChild = &statusChild->ptItems[0].tChild;
    grandChild->ptParent = statusChild;
    grandChild->ptStepFrom = &statusChild->ptItems[0];
    Picklist *normalChild = &s->tBase.ptItems[1].tChild;
    normalChild->ptParent = &s->tBase;
    normalChild->ptStepFrom = &s->tBase.ptItems[1];
    // All links are null and it is not the session's tBase, so a missing parent alone does not
    // make a list the root.
    Picklist orphan{};
    Picklist refineOfRoot{};
    // Only ptCrude is set, so the answer can come only from following the refinement back to the
    // list it was made from.
    refineOfRoot.ptCrude = &s->tBase;
    Picklist refineOfRefine{};
    refineOfRefine.ptCrude = &refineOfRoot;
    Picklist refineOfChild{};
    // Following ptCrude is not enough by itself: it leads to a list below a normal entry, and the
    // answer stays 0.
    refineOfChild.ptCrude = normalChild;

    const struct {
        const char *what;
        Picklist *current;
        int stage2;
    } cases[] = {
        {"root", &s->tBase, 1},
        {"below a status entry", statusChild, 1},
        {"below two status entries", grandChild, 1},
        {"below a normal entry", normalChild, 0},
        {"a list without parent", &orphan, 0},
        {"refinement of the root", &refineOfRoot, 1},
        {"refinement of a refinement of the root", &refineOfRefine, 1},
        {"refinement of a child list", &refineOfChild, 0},
    };
    for (const auto &c : cases) {
        s->ptCurrent = c.current;
        EXPECT_EQ(kt::capture::IsStage2Picklist(s), c.stage2) << c.what;
    }
    // The orphan and the refinements are locals, so the session must not keep pointing at one of
    // them.
    s->ptCurrent = &s->tBase;
}

}  // namespace
