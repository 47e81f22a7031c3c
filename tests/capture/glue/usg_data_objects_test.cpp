// The objects at the references (kind 2) as a host asks for them with
// message 2007: with grandparent positions and a range as reference, the
// members of the range found below each grandparent; otherwise only the
// reference (or a PO box's children); grandparent positions checked by the
// store before any scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "capture/uf_messages.h"
#include "kt_status_store.h"
#include "kt_uf_glue.h"
#include "support/lld_positions.h"
#include "support/capture/uf_glue_fixture.h"

namespace usg_data_objects_test {

using kt::capture::UfDataReplyBody;

class UsgDataObjects : public kt::test::UfGlueTest {
protected:
    void SetUp() override {
        UfGlueTest::SetUp();
        ASSERT_EQ(SelectDataSet(), KT_OK);
        ASSERT_EQ(OpenData().status, KT_OK);
    }

    // A 2007 of kind 2 (threshold 9999, no elements).
    Exchange GetObjects(std::vector<uint32_t> references, std::vector<uint32_t> grandparents) {
        kt::capture::UfGetDataBody body;
        body.kind = kt::capture::kUfKindObjects;
        body.threshold = 9999;
        body.references = std::move(references);
        body.grandparents = std::move(grandparents);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(kt::capture::EncodeUfGetData(KT_USG_MSG_GET_DATA_EX, body, &bytes), KT_OK);
        return Send(KT_USG_MSG_GET_DATA_EX, Bytes(bytes));
    }

    // Each entry's highest level position with its flags.
    static std::vector<std::pair<uint64_t, uint32_t>> Entries(const UfDataReplyBody &reply) {
        std::vector<std::pair<uint64_t, uint32_t>> entries;
        for (const auto &entry : reply.entries) {
            entries.emplace_back(kt::test::DeepestPosition(entry.lld), entry.flags);
        }
        return entries;
    }
};

TEST_F(UsgDataObjects, GrandparentsBringTheMembersOfTheRange) {
    using Entry = std::pair<uint64_t, uint32_t>;
    struct Case {
        const char *name;
        const char *reference;
        std::vector<const char *> grandparents;
        std::vector<Entry> entries;
    };
    // Member 4 of the range 2..20 is the premise 4 of the set "flats"
    // (nothing below it: 0x002); 1, 3, 9 and the flats are no members.
    const Case cases[] = {
        {"below the street", "range", {"street"}, {{Pos("range"), 0x001}, {Pos("four"), 0x002}}},
        {"each grandparent in turn", "range", {"lane", "street", "street"}, {{Pos("range"), 0x001}, {Pos("four"), 0x002}}},
        {"below a grandparent without members", "range", {"lane"}, {{Pos("range"), 0x001}}},
        {"no grandparents", "range", {}, {{Pos("range"), 0x001}}},
        {"reference not a range", "building", {"street"}, {{Pos("building"), 0x001}}},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> grandparents;
        for (const char *name : c.grandparents) grandparents.push_back(Pos(name));
        UfDataReplyBody reply;
        ASSERT_NO_FATAL_FAILURE(Decode(GetObjects({Pos(c.reference)}, grandparents), &reply)) << c.name;
        EXPECT_EQ(reply.head.total, c.entries.size()) << c.name;
        EXPECT_EQ(reply.head.dataFlag, 1u) << c.name;
        EXPECT_EQ(Entries(reply), c.entries) << c.name;
    }
}

TEST_F(UsgDataObjects, GrandparentPositionsAreCheckedByTheStoreFirst) {
    struct Case {
        const char *name;
        uint32_t grandparent;
        StatusCode status;
    };
    const Case cases[] = {
        {"past every set", 0x7ffffff0u, KT_ERR_LL2_NO_OBJECT},
        {"inside an object", Pos("street") + 1, KT_ERR_LL2_INCONSISTENT},
    };
    for (const Case &c : cases) {
        const Exchange exchange = GetObjects({Pos("range")}, {Pos("street"), c.grandparent});
        EXPECT_EQ(exchange.status, c.status) << c.name;
        EXPECT_TRUE(exchange.replies.empty()) << c.name;
    }
    // The connection goes on serving.
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(Decode(GetObjects({Pos("range")}, {Pos("street")}), &reply));
    EXPECT_EQ(reply.entries.size(), 2u);
}

}  // namespace usg_data_objects_test
