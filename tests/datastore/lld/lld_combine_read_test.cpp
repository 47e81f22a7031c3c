// The merged LLD of a position (KTLL2Access code 24) over writer-built data
// sets. Without additional data sets no level is to be merged, so the
// merged record is the plain record of code 2.
#include <gtest/gtest.h>

#include <string>

#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

// Put into out slots before a call that has to fail; finding it there afterwards shows that the
// slot was not written.
constexpr uint64_t kUntouched = 0x5a5a5a5a;

class LLDCombineReadMerged : public kt::test::StoreTest {
protected:
    // Moves the instance to a position in the tree; the tests do this before they ask for a
    // record.
    StatusCode Position(StoreInstance *instance, uint64_t position) {
        LL2Request request = Request(KT_LL2_POSITION, instance, {position});
        return Run(request);
    }

    // dict_ has to be declared before tree_, since members are constructed in this order and tree_
    // is given dict_.
    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
};

// The path holds two nested streets, so one object code has two levels, and the limit can fall on
// the outer one.
TEST_F(LLDCombineReadMerged, WithoutAdditionalDataTheMergedRecordIsThePlainOne) {
    auto place = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LEEDS"});
    auto outer = place.Child(KT_OBJ_STREET).Tag(0, {"PARK", "ROAD"});
    auto inner = outer.Child(KT_OBJ_STREET).Tag(0, {"PARK", "MEWS"});
    auto premise = inner.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    ASSERT_EQ(Position(instance, premise.Position()), KT_OK);

    // The limits are zero, a position on the path and KT_LLD_NONE. Each is tried with both keep
    // values, while the plain request has 0 in that slot, so keep must make no difference here.
    for (uint64_t limit : {uint64_t{0}, uint64_t{outer.Position()}, uint64_t{KT_LLD_NONE}}) {
        for (uint64_t keep : {uint64_t{0}, uint64_t{1}}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << " keep " << keep);
            // The listed values fill the slots from 5 on: the result comes back in slot 5, and the
            // tree size goes in through slot 8, which is compared after both runs.
            LL2Request plain = Request(KT_LL2_GET_LLD, instance, {0, limit, 0, tree_.TreeSize()});
            ASSERT_EQ(Run(plain), KT_OK);
            // Kept as text, not as a pointer: the merged read returns the instance's own record,
            // so a pointer kept across it could end up compared with itself.
            const std::string expected = kt::test::Describe(reinterpret_cast<const LLD *>(KT_LL2_SLOT(&plain, 5)));

            LL2Request merged = Request(KT_LL2_READ_MERGED, instance, {0, limit, keep, tree_.TreeSize()});
            ASSERT_EQ(Run(merged), KT_OK);
            const auto *lld = reinterpret_cast<const LLD *>(KT_LL2_SLOT(&merged, 5));
            EXPECT_EQ(lld, instance->ptLLD);  // the instance's own record
            EXPECT_EQ(kt::test::Describe(lld), expected);
            EXPECT_EQ(KT_LL2_SLOT(&merged, 8), KT_LL2_SLOT(&plain, 8));
        }
    }
}

TEST_F(LLDCombineReadMerged, AFailedBuildWritesNoOutField) {
    // Six streets on the path: more levels of one code than a record holds.
    TreeWriter::Node at = tree_.Root();
    // Each street is a child of the one before, so the path to the last node contains all six.
    for (int i = 0; i < 6; ++i) at = at.Child(KT_OBJ_STREET).Tag(0, {"S" + std::to_string(i)});
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    ASSERT_EQ(Position(instance, at.Position()), KT_OK);
    // The first and fourth values land in slots 5 and 8, the two that are checked after the
    // failure.
    LL2Request merged = Request(KT_LL2_READ_MERGED, instance, {kUntouched, 0, 0, kUntouched});
    EXPECT_EQ(Run(merged), KT_ERR_LL2_TOO_MANY_POS);
    EXPECT_EQ(KT_LL2_SLOT(&merged, 5), kUntouched);
    EXPECT_EQ(KT_LL2_SLOT(&merged, 8), kUntouched);

    // Without an instance the request is refused with a different status from that of a record
    // that cannot be built.
    LL2Request noInstance = Request(KT_LL2_READ_MERGED, nullptr, {kUntouched});
    EXPECT_EQ(Run(noInstance), KT_ERR_LL2_NO_OBJECT);
}

}  // namespace
