// Storing element texts when memory runs out at each allocation in turn:
// every failure gives -1001 with the text of the step that failed (passed on
// with the text of the store), leaves a record that frees whole with
// nothing leaked, and keeps an existing tag's text and match number.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"

namespace vrh_lld_memory {

using kt::test::Describe;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

constexpr const char *kPassedOn = "VRH: Couldn't add address element to data structure";
constexpr const char *kTagData = "VRH: Couldn't add tag data into data structure";

std::string HistoryEntry(uint32_t n) {
    const char *entry = LowErrorLogGet(KT_ERRQUERY_ALL, n);
    return entry != nullptr ? entry : "";
}

// The longest of the expected details that an entry of the error history
// holds ("" when none): "Couldn't add object" is also inside "Couldn't add
// object pointer".
std::string DetailIn(const std::string &entry, const std::set<std::string> &details) {
    std::string found;
    for (const std::string &d : details) {
        if (entry.find(d) != std::string::npos && d.size() > found.size()) found = d;
    }
    return found;
}

class LLDEditMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        _ErrorSignal(KT_ERR_NO_MEMORY, "warm-up", 1);  // the history's own first use is not counted
    }

    // For room = 0, 8, 16, ... bytes of heap left, until the edit succeeds:
    // a fresh record from make, the edit on it, then check(status, record)
    // while the limit is lifted; the record is freed and must leave no block
    // behind. Gives the origin details of the failures seen.
    std::set<std::string> FailEachAllocation(const std::function<LLDPtr()> &make,
                                             const std::function<StatusCode(LLD *)> &edit,
                                             const std::set<std::string> &origins,
                                             const std::function<void(StatusCode, const LLD *)> &check) {
        std::set<std::string> seen;
        bool succeeded = false;
        for (uint64_t room = 0; room < 4096 && !succeeded; room += 8) {
            SCOPED_TRACE(testing::Message() << "room " << room);
            const uint64_t blocks = kt::test::Usage().qwDataCount;
            LLDPtr lld = make();
            const MemUsage before = kt::test::Usage();
            gdwMaxMemBytes = before.qwHeapBytes + room;
            const StatusCode status = edit(lld.get());
            gdwMaxMemBytes = before.qwLimit;
            check(status, lld.get());
            if (status == KT_OK) {
                succeeded = true;
            } else {
                EXPECT_EQ(status, KT_ERR_NO_MEMORY);
                const std::string newest = HistoryEntry(0);
                if (newest.find(kTagData) != std::string::npos) {
                    seen.insert(kTagData);
                } else {
                    EXPECT_NE(newest.find(kPassedOn), std::string::npos) << newest;
                    const std::string origin = DetailIn(HistoryEntry(1), origins);
                    EXPECT_NE(origin, "") << HistoryEntry(1);
                    seen.insert(origin);
                }
            }
            lld.reset();
            EXPECT_EQ(kt::test::Usage().qwDataCount, blocks);
        }
        EXPECT_TRUE(succeeded);
        return seen;
    }
};

TEST_F(LLDEditMemory, EveryStepOfMakingAnElementFailsWithItsOwnText) {
    const std::set<std::string> origins = {
        "VRH: Couldn't add object pointer", "VRH: Couldn't add object", "VRH: Couldn't add level pointer",
        "VRH: Couldn't add level", "VRH: Couldn't add tag"};
    const auto make = [] {
        LLDBuilder b;
        return b.Build();
    };
    const auto edit = [](LLD *lld) {
        return AddItemToDataPosEx(lld, 0, KT_OBJ_STREET, 1, 0, "HIGH STREET", 1, 0, 42);
    };
    const std::set<std::string> seen =
        FailEachAllocation(make, edit, origins, [](StatusCode status, const LLD *lld) {
            if (status != KT_OK) return;
            char text[32];
            EXPECT_EQ(FindInData(lld, KT_OBJ_STREET, 1, 0, 0, text, sizeof text, 0), 1);
            EXPECT_STREQ(text, "HIGH STREET");
        });
    std::set<std::string> all = origins;
    all.insert(kTagData);
    EXPECT_EQ(seen, all);
}

TEST_F(LLDEditMemory, ARangeNodeWithoutATagFailsWithTheRangeText) {
    const auto make = [] {
        LLDBuilder b;
        auto first = b.Object(KT_OBJ_RANGE).Level(0, 200).Range(0, 1).Item();
        first.Numeric(10).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Tag(0, "10");
        first.Next().Numeric(1).Step(1).Element(KT_OBJ_PREMISE, 0, 1);
        return b.Build();
    };
    const auto edit = [](LLD *lld) { return AddItemToData(lld, 1, KT_OBJ_PREMISE, 0, 1, "7"); };
    const std::set<std::string> seen =
        FailEachAllocation(make, edit, {"VRH: Couldn't add tag to range"}, [](StatusCode status, const LLD *lld) {
            const RangeItem &second = *lld->pptObj[0]->pptLevel[0]->ptRange->tFirst.ptNext;
            if (status == KT_OK) {
                EXPECT_STREQ(second.ptTag->sTagData, "7");
            } else {
                EXPECT_EQ(lld->wObjCount, 1u);  // no premise object made instead
            }
        });
    EXPECT_EQ(seen, (std::set<std::string>{"VRH: Couldn't add tag to range", kTagData}));
}

TEST_F(LLDEditMemory, AFailedTextKeepsTheOldTextAndMatchNumber) {
    const auto make = [] {
        LLDBuilder b;
        b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "OLD\x05TEXT", 1);
        return b.Build();
    };
    std::string before;
    {
        const LLDPtr sample = make();
        before = Describe(sample.get());
    }
    const auto edit = [](LLD *lld) {
        return AddItemToDataEx(lld, 0, KT_OBJ_STREET, 0, 0, "A NEW TEXT THAT NEEDS A LARGER BLOCK", 1, 0);
    };
    const std::set<std::string> seen = FailEachAllocation(make, edit, {}, [&](StatusCode status, const LLD *lld) {
        if (status != KT_OK) {
            EXPECT_EQ(Describe(lld), before);
        }
    });
    EXPECT_EQ(seen, std::set<std::string>{kTagData});
}

}  // namespace vrh_lld_memory
