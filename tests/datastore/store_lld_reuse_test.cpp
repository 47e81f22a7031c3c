// An instance keeps the blocks of the objects it leaves and of the LLDs it
// replaces and builds from them again: repeated LLD builds over positions of
// different shapes (tag counts, long and short texts, ancillary bytes, deep
// chains, limits) give exactly the LLD that a fresh instance builds, and a
// failed build leaves the previous LLD whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/store_tree.h"
#include "kt_status_store.h"
#include "support/lld_builder.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

class StoreLLDReuseTest : public kt::test::StoreTest {
protected:
    StatusCode PositionAt(StoreInstance *instance, uint64_t position) {
        LL2Request request = Request(KT_LL2_POSITION, instance, {position});
        return Run(request);
    }
    // Positions the instance and describes the LLD of code 2 with limit.
    std::string Build(StoreInstance *instance, uint64_t position, uint64_t limit, StatusCode *status) {
        *status = PositionAt(instance, position);
        if (*status != KT_OK) return {};
        LL2Request request = Request(KT_LL2_GET_LLD, instance, {0, limit});
        *status = Run(request);
        return kt::test::Describe(reinterpret_cast<const LLD *>(KT_LL2_SLOT(&request, 5)));
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
};

TEST_F(StoreLLDReuseTest, RepeatedBuildsEqualTheBuildsOfAFreshInstance) {
    auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"A"});
    place.Descriptor(KT_OBJ_PREMISE, 255, 4);
    auto longPlace = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"SOMEWHERE", "WITH", "A", "VERY", "LONG", "NAME"});
    auto street = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"}).Tag(2, {"EAST"}).Tag(3, {"X"});
    auto shortStreet = longPlace.Child(KT_OBJ_STREET).Tag(0, {"LANE"});
    auto inner = shortStreet.Child(KT_OBJ_STREET).Tag(0, {"INNER", "COURT", "BUILDINGS"});
    auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    premise.AncillaryBytes({1, 2, 3, 4});
    auto other = street.Child(KT_OBJ_PREMISE).Tag(0, {"1234567890", "ANNEXE"});
    other.AncillaryBytes({9, 8, 7, 6});
    auto deep = inner.Child(KT_OBJ_PREMISE).Tag(0, {"7"}).Tag(1, {"REAR"});
    auto box = shortStreet.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
    WriteDataSet(tree_, dict_);

    struct Case {
        uint64_t position;
        uint64_t limit;
    };
    const std::vector<Case> cases = {
        {premise.Position(), 0},          {deep.Position(), 0},        {longPlace.Position(), 0},
        {other.Position(), 0},            {box.Position(), 0},         {inner.Position(), 0},
        {deep.Position(), KT_LLD_NONE},   {street.Position(), 0},      {other.Position(), street.Position()},
        {premise.Position(), KT_LLD_NONE}, {place.Position(), 0},      {deep.Position(), shortStreet.Position()},
    };
    std::vector<std::string> fresh;
    for (const Case &c : cases) {
        StoreInstance *once = OpenOk();
        StatusCode status = KT_OK;
        fresh.push_back(Build(once, c.position, c.limit, &status));
        ASSERT_EQ(status, KT_OK);
        Close(once);
    }
    StoreInstance *instance = OpenOk();
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < cases.size(); ++k) {
            // Each round takes the cases in another order.
            const size_t i = round == 1 ? cases.size() - 1 - k : round == 2 ? (k * 5) % cases.size() : k;
            StatusCode status = KT_OK;
            EXPECT_EQ(Build(instance, cases[i].position, cases[i].limit, &status), fresh[i]) << "case " << i;
            EXPECT_EQ(status, KT_OK);
        }
    }
}

TEST_F(StoreLLDReuseTest, AFailedBuildLeavesThePreviousLLDWhole) {
    TreeWriter::Node at = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"});
    std::vector<TreeWriter::Node> chain;
    for (int i = 0; i < 6; ++i) {
        at = at.Child(KT_OBJ_STREET).Tag(0, {"S" + std::to_string(i)});
        chain.push_back(at);
    }
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    StatusCode status = KT_OK;
    const std::string before = Build(instance, chain[4].Position(), 0, &status);
    ASSERT_EQ(status, KT_OK);
    const LLD *kept = instance->ptLLD;
    for (int attempt = 0; attempt < 3; ++attempt) {
        Build(instance, chain[5].Position(), 0, &status);  // six streets: more than an object holds
        EXPECT_EQ(status, KT_ERR_LL2_TOO_MANY_POS);
        EXPECT_EQ(instance->ptLLD, kept);
        EXPECT_EQ(kt::test::Describe(instance->ptLLD), before);
    }
    // A build after the failures is whole again.
    EXPECT_EQ(Build(instance, chain[4].Position(), 0, &status), before);
    EXPECT_EQ(status, KT_OK);
}

}  // namespace
