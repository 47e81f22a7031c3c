// Request codes 15 and 16 of KTLL2Access on an instance of a writer-built
// data set: the LLDs of two premises of one street packed as a run, read
// back by a receiver, and a new run after code 16.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kt_lld_next.h"
#include "kt_memory.h"
#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::LLDPtr;
using kt::test::TreeWriter;

// Every level with its code, in ascending position order.
std::string Levels(const LLD *lld) {
    std::vector<std::pair<uint64_t, std::string>> levels;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        for (uint32_t j = 0; j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            std::string text = std::to_string(object->wObjectCode) + "/" + std::to_string(level->wLevelNum) + "@" +
                               std::to_string(level->dwPos) + " flags " + std::to_string(level->wAdsFlags);
            for (uint32_t t = 0; t < level->wTagCount; ++t) text += " " + std::string(level->ptTag[t].sTagData);
            levels.emplace_back(level->dwPos, text + "\n");
        }
    }
    std::sort(levels.begin(), levels.end());
    std::string out;
    for (const auto &level : levels) out += level.second;
    return out;
}

class LLDNextRequests : public kt::test::StoreTest {
protected:
    void TearDown() override {
        KTFreeFixed(buffer_);
        buffer_ = nullptr;
        StoreTest::TearDown();
    }

    // The LLD of the object at position (code 6, then code 2); owned by the
    // instance until its next request of code 2.
    const LLD *LLDAt(StoreInstance *instance, uint64_t position) {
        LL2Request move = Request(KT_LL2_POSITION, instance, {position});
        EXPECT_EQ(Run(move), KT_OK);
        LL2Request get = Request(KT_LL2_GET_LLD, instance, {0, 0, 0, 0});
        EXPECT_EQ(Run(get), KT_OK);
        return reinterpret_cast<const LLD *>(KT_LL2_SLOT(&get, 5));
    }

    // Code 15; the request's status.
    int64_t Pack(StoreInstance *instance, const LLD *lld) {
        LL2Request pack = Request(KT_LL2_PACK_NEXT, instance,
                                  {reinterpret_cast<uint64_t>(lld), reinterpret_cast<uint64_t>(&buffer_),
                                   reinterpret_cast<uint64_t>(&used_), reinterpret_cast<uint64_t>(&capacity_), 0});
        KTLL2Access(&pack);
        if (pack.iStatus == KT_OK) starts_.push_back(used_);
        return pack.iStatus;
    }

    // The shared count of the entry that starts at start (empty data id).
    uint32_t Shared(uint64_t start) const { return buffer_[start + 1] | buffer_[start + 2] << 8u; }

    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    uint8_t *buffer_ = nullptr;
    uint64_t used_ = 0;
    uint64_t capacity_ = 32;
    std::vector<uint64_t> starts_{0};
};

TEST_F(LLDNextRequests, APickListRunReadsBackThroughTheLevelStack) {
    auto street = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"}).Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});
    auto premise12 = street.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    auto premise14 = street.Child(KT_OBJ_PREMISE).Tag(0, {"14"});
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    ASSERT_NE(instance, nullptr);

    std::vector<std::string> sent;
    for (uint64_t position : {premise12.Position(), premise14.Position()}) {
        const LLD *lld = LLDAt(instance, position);
        ASSERT_NE(lld, nullptr);
        sent.push_back(Levels(lld));
        ASSERT_EQ(Pack(instance, lld), KT_OK);
    }
    LL2Request clear = Request(KT_LL2_NEW_NEXT_LIST, instance);
    ASSERT_EQ(Run(clear), KT_OK);
    ASSERT_EQ(Pack(instance, LLDAt(instance, premise14.Position())), KT_OK);
    sent.push_back(sent.back());
    EXPECT_EQ(Shared(starts_[0]), 0u);
    EXPECT_EQ(Shared(starts_[1]), 2u) << "place and street";
    EXPECT_EQ(Shared(starts_[2]), 0u) << "a new run";

    LevelStackEntry stack[KT_LEVEL_STACK_SIZE];
    uint32_t count = 0;
    uint64_t offset = 0;
    std::vector<LLDPtr> received;
    for (const std::string &expected : sent) {
        LLD *lld = nullptr;
        ASSERT_EQ(KTLL2_ReadLLData(buffer_, &offset, &lld, stack), KT_OK);
        received.emplace_back(lld);
        EXPECT_EQ(Levels(lld), expected);
        KTLL2_BuildLevelStack(stack, &count, lld, 1);
    }
    EXPECT_EQ(offset, used_);
}

// The status travels sign-extended; the codes need an instance.
TEST_F(LLDNextRequests, StatusesOfTheRequests) {
    kt::test::LLDBuilder b;
    for (uint32_t i = 0; i <= KT_LEVEL_STACK_SIZE; ++i) b.Object(KT_OBJ_PREMISE).Level(i, 100 + i).Tag(0, "P");
    LLDPtr tooMany = b.Build();
    StoreInstance instance;
    EXPECT_EQ(Pack(&instance, tooMany.get()), int64_t{KT_ERR_LL2_TOO_MANY_POS});
    EXPECT_EQ(Pack(nullptr, tooMany.get()), int64_t{KT_ERR_LL2_NO_OBJECT});
    LL2Request clear = Request(KT_LL2_NEW_NEXT_LIST, nullptr);
    EXPECT_EQ(Run(clear), KT_ERR_LL2_NO_OBJECT);
}

}  // namespace
