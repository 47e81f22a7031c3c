// The framework glue's data requests as a host sends them: the one-object
// reply (positions, data id, a large record whole), the children of
// references (nothing below, over the threshold, nested references), the
// objects at references, the reply limit, peer positions checked by the
// store first, and the statistic.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/glue/usg_glue.h"
#include "capture/uf_messages.h"
#include "kt_accval.h"
#include "kt_memory.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "kt_status_store.h"
#include "support/lld_positions.h"
#include "support/capture/uf_glue_fixture.h"

namespace usg_data_test {

using kt::capture::UfDataReplyBody;
using kt::capture::kUfKindChildren;
using kt::capture::kUfKindObjects;
using kt::capture::kUfKindSingle;

// Each test sends a data request over the fixture's connection, decodes the answer into a
// UfDataReplyBody and compares it with the positions of named objects in the test data set. SetUp
// selects the data set and then opens it, since data requests are not served before the open. Kind
// 0 replies are checked through single and positions, kinds 1 and 2 through head and entries.
// Refused requests must return their status with no reply at all. The last test compares the
// process-wide search counter with the value the administration reads.
class UsgDataTest : public kt::test::UfGlueTest {
protected:
    void SetUp() override {
        UfGlueTest::SetUp();
        ASSERT_EQ(SelectDataSet(), KT_OK);
        ASSERT_EQ(OpenData().status, KT_OK);
    }

    // Reduces each entry to its deepest position and keeps the reply's order, so comparing the
    // result also catches wrong order, duplicates and missing entries.
    static std::vector<uint64_t> EntryPositions(const UfDataReplyBody &reply) {
        std::vector<uint64_t> positions;
        for (const auto &entry : reply.entries) {
            positions.push_back(kt::test::DeepestPosition(entry.lld));
        }
        return positions;
    }

    // No reply may carry the server's data directory.
    void ExpectNoDirectory(const Exchange &exchange) {
        // The raw body is searched, so the path is found in whatever field it sits. With no
        // replies the loop checks nothing, which is why callers decode the exchange first.
        const std::string directory = DataDir();
        for (const auto &reply : exchange.replies) {
            EXPECT_EQ(reply.sBody.find(directory), std::string::npos) << reply.dwId;
        }
    }
};

TEST_F(UsgDataTest, OneObjectReplyCarriesTheIdAndTheLevelPositions) {
    const Exchange exchange = GetData(kUfKindSingle, {Pos("flat2")});
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(exchange, &reply));
    ExpectNoDirectory(exchange);
    EXPECT_TRUE(reply.singleObject);
    EXPECT_EQ(reply.head.dataId, "GBR");
    EXPECT_EQ(reply.ioReset, 0);
    // One position per level, from the top down to the requested flat. Vector equality makes an
    // extra, missing or reordered level fail.
    const std::vector<uint32_t> expected = {Pos("place"), Pos("street"), Pos("building"), Pos("flat2")};
    EXPECT_EQ(reply.positions, expected);
    ASSERT_NE(reply.single, nullptr);
}

TEST_F(UsgDataTest, ALargeRecordArrivesWhole) {
    const Exchange exchange = GetData(kUfKindSingle, {Pos("big")});
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(exchange, &reply));
    EXPECT_GT(exchange.replies[0].sBody.size(), 9000u);
    ASSERT_NE(reply.single, nullptr);
    // Stays null when the record has no organisation, and the assertion after the loop stops the
    // test before the pointer is used.
    const LLDLevel *organisation = nullptr;
    for (uint32_t o = 0; o < reply.single->wObjCount; ++o) {
        if (reply.single->pptObj[o]->wObjectCode == KT_OBJ_ORGANISATION) organisation = reply.single->pptObj[o]->pptLevel[0];
    }
    ASSERT_NE(organisation, nullptr);
    ASSERT_EQ(organisation->wTagCount, 1u);
    const std::string text = organisation->ptTag[0].sTagData;
    const std::vector<std::string> words = LongWords();
    // The first and last words are compared, so a text cut at either end fails.
    EXPECT_EQ(text.substr(0, words[0].size()), words[0]);
    EXPECT_EQ(text.substr(text.size() - words.back().size()), words.back());
}

// The premise of the additional set stands for a member of the range:
// the range level below it does not travel.
TEST_F(UsgDataTest, AnOverlayLevelDropsTheRangeLevelBelowIt) {
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindSingle, {Pos("four")}), &reply));
    ASSERT_NE(reply.single, nullptr);
    bool overlay = false;
    for (uint32_t o = 0; o < reply.single->wObjCount; ++o) {
        const LLDObject *object = reply.single->pptObj[o];
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            EXPECT_NE(object->wObjectCode, KT_OBJ_RANGE) << "range level " << object->pptLevel[l]->dwPos;
            // At least one level must carry the merge flag. Without this check the test would also
            // pass for a record that merely lacks a range and has no overlay level.
            if ((object->pptLevel[l]->wAdsFlags & KT_LLD_FLAG_TO_MERGE) != 0) overlay = true;
        }
    }
    EXPECT_TRUE(overlay);
    // The position list has to agree with the record: the range is gone from it too, while the
    // street above is still listed exactly once.
    EXPECT_EQ(std::count(reply.positions.begin(), reply.positions.end(), Pos("range")), 0);
    EXPECT_EQ(std::count(reply.positions.begin(), reply.positions.end(), Pos("street")), 1);
}

// More levels than the reply lists: the 19 lowest positions, in order.
TEST_F(UsgDataTest, ADeepRecordListsItsNineteenLowestPositions) {
    const Exchange exchange = GetData(kUfKindSingle, {Pos("deepest")});
    ASSERT_EQ(exchange.status, KT_OK);
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(exchange, &reply));
    ASSERT_EQ(reply.positions.size(), 19u);
    EXPECT_EQ(reply.positions[0], Pos("place"));
    EXPECT_EQ(reply.positions[1], Pos("deep"));
    EXPECT_TRUE(std::is_sorted(reply.positions.begin(), reply.positions.end()));
    // The requested object lies deeper than the last listed position, which shows that the list is
    // cut at its high end and not at the top levels.
    EXPECT_LT(reply.positions.back(), Pos("deepest"));
    ASSERT_NE(reply.single, nullptr);
}

// A record that cannot travel in one body is refused and nothing is sent;
// the connection serves the next request.
TEST_F(UsgDataTest, ARecordPastTheBodyLimitIsRefusedUnsent) {
    const Exchange exchange = GetData(kUfKindSingle, {Pos("huge")});
    EXPECT_EQ(exchange.status, KT_ERR_COMMS_TOO_LARGE);
    EXPECT_TRUE(exchange.replies.empty());
    UfDataReplyBody reply;
    // A decodable reply to a small record on the same connection shows that the refusal left it
    // usable.
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindSingle, {Pos("1")}), &reply));
}

TEST_F(UsgDataTest, PeerPositionsAreCheckedByTheStoreFirst) {
    struct Case {
        const char *name;
        uint32_t kind;
        uint32_t position;
        StatusCode status;
    };
    const Case cases[] = {
        // Past the main tree positions belong to the additional sets: none there.
        {"past every set, kind 0", kUfKindSingle, 0x7ffffff0u, KT_ERR_LL2_NO_OBJECT},
        {"past every set, kind 1", kUfKindChildren, 0x7ffffff0u, KT_ERR_LL2_NO_OBJECT},
        {"inside an object, kind 2", kUfKindObjects, Pos("street") + 1, KT_ERR_LL2_INCONSISTENT},
    };
    for (const Case &c : cases) {
        // The valid position "1" comes first and the bad one second. An empty reply list therefore
        // shows that the good reference was not answered before the bad one was found.
        const Exchange exchange = GetData(c.kind, {Pos("1"), c.position});
        EXPECT_EQ(exchange.status, c.status) << c.name;
        EXPECT_TRUE(exchange.replies.empty()) << c.name;
    }
}

TEST_F(UsgDataTest, StepInWithNothingBelowAnswersThePositionItself) {
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindChildren, {Pos("nine")}), &reply));
    // The total is 1 and not 0 because the reference itself is returned in place of children.
    EXPECT_EQ(reply.head.total, 1u);
    ASSERT_EQ(reply.entries.size(), 1u);
    // 0x00A is 0x002, which the leaf "1" also carries in a kind 2 reply, plus 0x008, which the
    // kind 2 entries checked below do not have.
    EXPECT_EQ(reply.entries[0].flags, 0x00Au);
    EXPECT_EQ(EntryPositions(reply), std::vector<uint64_t>{Pos("nine")});
}

TEST_F(UsgDataTest, StepInListsTheChildren) {
    const Exchange exchange = GetData(kUfKindChildren, {Pos("building")});
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(exchange, &reply));
    ExpectNoDirectory(exchange);
    EXPECT_EQ(reply.head.total, 3u);
    // The flag is 1 when entries are delivered; the reply over the threshold below has 0 here.
    EXPECT_EQ(reply.head.dataFlag, 1u);
    EXPECT_EQ(EntryPositions(reply), (std::vector<uint64_t>{Pos("flat1"), Pos("flat2"), Pos("flat3")}));
}

TEST_F(UsgDataTest, StepInOverTheThresholdGivesTheCountOnly) {
    UfDataReplyBody all;
    // This first request proves that the building has three children when the threshold is out of
    // reach. The second sends threshold 2, and as 3 is more than 2 the reply keeps the total of 3
    // but carries no entries.
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindChildren, {Pos("building")}, 9999), &all));
    ASSERT_EQ(all.entries.size(), 3u);
    UfDataReplyBody over;
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindChildren, {Pos("building")}, 2), &over));
    EXPECT_EQ(over.head.total, 3u);
    EXPECT_EQ(over.head.entries, 0u);
    EXPECT_EQ(over.head.dataFlag, 0u);
    EXPECT_TRUE(over.entries.empty());
}

// The building lies below the street, so scanning both would bring the building's children in a
// second time. The lower reference is sent first, so the result may not depend on the upper one
// leading. The street alone supplies the expected total and positions.
TEST_F(UsgDataTest, NestedReferencesScanOnlyTheUpperOne) {
    UfDataReplyBody upper;
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindChildren, {Pos("street")}, 9999), &upper));
    UfDataReplyBody both;
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindChildren, {Pos("building"), Pos("street")}, 9999), &both));
    EXPECT_EQ(both.head.total, upper.head.total);
    EXPECT_EQ(EntryPositions(both), EntryPositions(upper));
}

TEST_F(UsgDataTest, ObjectsAtTheReferencesTellLeavesApart) {
    UfDataReplyBody reply;
    // The references are sent with the building first, against position order, so the expected
    // order below can only come from the glue.
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindObjects, {Pos("building"), Pos("1")}, 9999), &reply));
    EXPECT_EQ(reply.head.total, 2u);
    EXPECT_EQ(reply.head.dataFlag, 1u);
    ASSERT_EQ(reply.entries.size(), 2u);
    // In position order: "1" (a leaf) before the building.
    EXPECT_EQ(EntryPositions(reply), (std::vector<uint64_t>{Pos("1"), Pos("building")}));
    // The two values differ in bit 0x002, set for the leaf "1" and clear for the building, which
    // has flats below it.
    EXPECT_EQ(reply.entries[0].flags, 0x003u);
    EXPECT_EQ(reply.entries[1].flags, 0x001u);
}

TEST_F(UsgDataTest, APOBoxBringsItsChildren) {
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(GetData(kUfKindObjects, {Pos("box")}, 9999), &reply));
    const std::vector<uint64_t> positions = EntryPositions(reply);
    // One reference gives three entries here, the box first and its children after it, whereas the
    // building above came back alone.
    EXPECT_EQ(positions, (std::vector<uint64_t>{Pos("box"), Pos("boxA"), Pos("boxB")}));
}

TEST_F(UsgDataTest, AReplyReachingTheBodyLimitCarriesTheTooManyTotal) {
    const Exchange exchange = GetData(kUfKindChildren, {Pos("row")}, 9999);
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(exchange, &reply));
    // Over the threshold the total is still the real count, as with the building's 3. Here the
    // entries outgrow the body, and the total is the fixed too-many value instead.
    EXPECT_EQ(reply.head.total, 9999u);
    EXPECT_TRUE(reply.entries.empty());
    // The small body shows that the list is dropped altogether and not cut off at the limit.
    EXPECT_LT(exchange.replies[0].sBody.size(), 64u);
}

TEST_F(UsgDataTest, TheStatisticCountsKindsZeroAndTwo) {
    // The counter belongs to the process and may already hold other tests' requests, so only the
    // difference counts. Three requests follow, and the kind 1 request must not add to it: the
    // difference is 2.
    const uint64_t before = kt::capture::glue::g_usgSearchCount.load();
    GetData(kUfKindSingle, {Pos("1")});
    GetData(kUfKindChildren, {Pos("building")});
    GetData(kUfKindObjects, {Pos("1")});
    EXPECT_EQ(kt::capture::glue::g_usgSearchCount.load() - before, 2u);

    // The administration reads it as the glue's value 0 (group 8).
    CommsRequest get = kt::test::CommsBlock(KT_COMMS_GET_VALUES);
    get.aSlot[0] = kt::test::AsSlot(server_);
    get.aSlot[2] = 8;
    get.aSlot[3] = 0;
    ASSERT_EQ(KTComms(&get), KT_OK);
    ASSERT_EQ(get.aSlot[4], 1u);
    // Slot 6 returns the address of the value array as an integer, and slot 4 the number of values
    // in it.
    auto *values = reinterpret_cast<ACCVal *>(static_cast<uintptr_t>(get.aSlot[6]));
    ASSERT_NE(values, nullptr);
    uint64_t number = 0;
    EXPECT_EQ(ACCVal_GetNumber(&values[0], &number), KT_OK);
    // Compared with the whole counter and not the difference, as no data request has run since it
    // was read.
    EXPECT_EQ(number, kt::capture::glue::g_usgSearchCount.load());
    // The value is cleared before its array is freed, since clearing it afterwards would touch
    // released memory. The low 32 bits of slot 5 tell whether the array is the caller's to free.
    ACCVal_Clear(&values[0]);
    if ((get.aSlot[5] & 0xffffffffu) != 0) KTFreeFixed(values);
}

}  // namespace usg_data_test
