// The move to the next sibling (code 3) lands exactly where positioning at
// the sibling's position would: two instances in the same state, one moved
// by code 3 and the other positioned (code 6) at the position the move
// computes, must end with the same status, outputs, stack, listed and copied
// positions and LLD. Checked on sound trees, on trees whose header bits are
// corrupted (offsets that lead to other parents, past the tree, nowhere), on
// instances with additional data sets, with the whole tree in memory and
// read through a cache of few slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "kt_lld.h"
#include "kt_status_store.h"
#include "support/ads_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/store_fixture.h"

namespace {

using kt::store::CacheObject;
using kt::store::StoreInstance;
using kt::test::OpenOptions;
using kt::test::TreeWriter;

struct SiblingStep {
    StatusCode status = KT_OK;
    uint64_t position = 0;  // output slot 5 of a successful move
    uint64_t codeAndFlags = 0;
};

struct SiblingCounts {
    uint64_t moved = 0;         // the move succeeded
    uint64_t failed = 0;        // the positioning at the sibling failed
    uint64_t otherParent = 0;   // the sibling hangs from another object
    uint64_t lastOrRoot = 0;    // left to the additional data sets
};

class SiblingMoveTest : public kt::test::AdsScenarioTest {
protected:
    static LL2Request SiblingRequest(uint32_t code, StoreInstance *instance, uint64_t slot5 = 0) {
        return Request(code, instance, {slot5});
    }

    // The whole observable state of an instance: its stack object by object,
    // the listed and copied positions and the LLD of its position.
    static std::string SiblingState(StoreInstance *instance) {
        std::string text = "stack:";
        for (const CacheObject *object = instance->ptStack; object != nullptr; object = object->ptParent) {
            text += " " + std::to_string(object->qwPos) + "/" + std::to_string(object->wObjectCode) + "/" +
                    std::to_string(object->qwEncOffset) + "/" + std::to_string(object->qwNextOffset) + "/" +
                    std::to_string(object->qwSize) + "/" + std::to_string(object->qwAncLength) + "/" +
                    std::to_string(object->dwFlags) + (object->ptAds != nullptr ? "/ads" : "");
        }
        LL2Request list = SiblingRequest(KT_LL2_LIST_POSITIONS, instance);
        const StatusCode listed = Run(list);
        text += "\nlist " + std::to_string(listed) + ":";
        if (listed == KT_OK) {
            for (const auto *at = reinterpret_cast<const uint64_t *>(KT_LL2_SLOT(&list, 5)); *at != 0; ++at) {
                text += " " + std::to_string(*at);
            }
        }
        uint64_t copied[40] = {};
        LL2Request copy = SiblingRequest(KT_LL2_COPY_POSITIONS, instance, reinterpret_cast<uint64_t>(copied));
        const StatusCode copiedStatus = Run(copy);
        text += "\ncopy " + std::to_string(copiedStatus) + ":";
        if (copiedStatus == KT_OK) {
            for (uint64_t i = 0; i < KT_LL2_SLOT(&copy, 6) && i < 40; ++i) text += " " + std::to_string(copied[i]);
        }
        LL2Request build = Request(KT_LL2_GET_LLD, instance, {0, 0});
        const StatusCode built = Run(build);
        text += "\nlld " + std::to_string(built) + ": ";
        if (built == KT_OK) text += kt::test::Describe(reinterpret_cast<const LLD *>(KT_LL2_SLOT(&build, 5)));
        return text;
    }

    static SiblingStep SiblingMove(StoreInstance *instance, uint32_t code, uint64_t position = 0) {
        LL2Request request = SiblingRequest(code, instance, position);
        SiblingStep step;
        step.status = Run(request);
        if (step.status == KT_OK) {
            step.position = code == KT_LL2_POSITION ? position : KT_LL2_SLOT(&request, 5);
            step.codeAndFlags = KT_LL2_SLOT(&request, 6);
        }
        return step;
    }

    // Code 3 as positioning gives it: the sibling's position from the current
    // object, then a check that it hangs from the same parent (else back to
    // the object moved from, -2406).
    static SiblingStep SiblingByPositioning(StoreInstance *instance, SiblingCounts *counts) {
        const CacheObject *current = instance->ptStack;
        SiblingStep step;
        if (current == nullptr) {
            step.status = KT_ERR_LL2_NO_OBJECT;
            return step;
        }
        if (current->qwSize == 0) {
            step.status = KT_ERR_LL2_NO_DATA_MOVE;
            return step;
        }
        if (current->qwNextOffset == kt::store::kLastChild || current->wObjectCode == KT_OBJ_ROOT) {
            ++counts->lastOrRoot;
            return SiblingMove(instance, KT_LL2_NEXT);
        }
        const uint64_t from = current->qwPos;
        const uint64_t parent = current->qwPos - current->qwEncOffset;
        const uint64_t next = current->qwPos + current->qwSize + current->qwAncLength + current->qwNextOffset;
        LL2Request request = SiblingRequest(KT_LL2_POSITION, instance, next);
        step.status = Run(request);
        if (step.status == KT_OK && instance->ptStack->qwPos - instance->ptStack->qwEncOffset != parent) {
            ++counts->otherParent;
            LL2Request back = SiblingRequest(KT_LL2_POSITION, instance, from);
            Run(back);
            step.status = KT_ERR_LL2_INCONSISTENT;
        }
        if (step.status == KT_OK) {
            ++counts->moved;
            step.position = instance->ptStack->qwPos;
            step.codeAndFlags = KT_LL2_SLOT(&request, 6);
        } else {
            ++counts->failed;
        }
        return step;
    }

    // Code 3 on moved, positioning on positioned; both must agree.
    static void SiblingCompareNext(StoreInstance *moved, StoreInstance *positioned, SiblingCounts *counts,
                                   const std::string &where) {
        const SiblingStep byMove = SiblingMove(moved, KT_LL2_NEXT);
        const SiblingStep byPosition = SiblingByPositioning(positioned, counts);
        ASSERT_EQ(byMove.status, byPosition.status) << where;
        EXPECT_EQ(byMove.position, byPosition.position) << where;
        EXPECT_EQ(byMove.codeAndFlags, byPosition.codeAndFlags) << where;
        ASSERT_EQ(SiblingState(moved), SiblingState(positioned)) << where;
    }

    // The same request on both; they must agree.
    static void SiblingBoth(StoreInstance *a, StoreInstance *b, uint32_t code, uint64_t position,
                            const std::string &where) {
        const SiblingStep one = SiblingMove(a, code, position);
        const SiblingStep two = SiblingMove(b, code, position);
        ASSERT_EQ(one.status, two.status) << where;
        EXPECT_EQ(one.codeAndFlags, two.codeAndFlags) << where;
    }

    // From every position up to a little past the end: positioned on both,
    // then a run of sibling moves, with a move down or up now and then.
    void SiblingWalk(StoreInstance *a, StoreInstance *b, uint64_t end, uint32_t seed, SiblingCounts *counts) {
        std::mt19937 random(seed);
        for (uint64_t p = 0; p <= end + 2; ++p) {
            const std::string at = "seed " + std::to_string(seed) + " from " + std::to_string(p);
            SiblingBoth(a, b, KT_LL2_POSITION, p, at);
            ASSERT_EQ(SiblingState(a), SiblingState(b)) << at;
            for (int step = 0; step < 6; ++step) {
                const uint32_t pick = random() % 8;
                const std::string where = at + " step " + std::to_string(step);
                if (pick == 0) {
                    SiblingBoth(a, b, KT_LL2_CHILD, 0, where);
                } else if (pick == 1) {
                    SiblingBoth(a, b, KT_LL2_PARENT, 0, where);
                } else {
                    SiblingCompareNext(a, b, counts, where);
                }
                if (HasFatalFailure()) return;
            }
        }
    }

    std::vector<uint8_t> SiblingReadTree() const {
        std::ifstream in(dir_.path() + "/gbr.dts", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void SiblingWriteTree(const std::vector<uint8_t> &bytes) { WriteBytes("gbr.dts", bytes); }

    // Runs the walk on a pair of instances opened with the options.
    void SiblingPair(const OpenOptions &options, uint64_t end, uint32_t seed, SiblingCounts *counts) {
        StoreInstance *a = nullptr;
        StoreInstance *b = nullptr;
        const StatusCode openA = Open(&a, options);
        const StatusCode openB = Open(&b, options);
        ASSERT_EQ(openA, openB) << "seed " << seed;
        if (openA == KT_OK) SiblingWalk(a, b, end, seed, counts);
        if (a != nullptr) Close(a);
        if (b != nullptr) Close(b);
    }

    static std::vector<OpenOptions> SiblingModes(const char *sets) {
        OpenOptions whole;
        whole.wholeTree = true;
        whole.adsNames = sets;
        OpenOptions cached;
        cached.cacheDepth = 1;
        cached.adsNames = sets;
        return {whole, cached};
    }
};

// A larger main tree besides the scenario's: ranges, PO boxes, premises with
// ancillary bytes, streets with and without children, many siblings.
void SiblingGrowTree(TreeWriter &tree, TreeWriter::Node london) {
    auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"SIBTOWN"}).Descriptor(KT_OBJ_PREMISE, 255, 3);
    for (int s = 0; s < 4; ++s) {
        auto street = place.Child(KT_OBJ_STREET).Tag(0, {"SIBSTREET" + std::to_string(s)});
        for (int p = 0; p < s + 1; ++p) {
            street.Child(KT_OBJ_PREMISE).Tag(0, {std::to_string(p)}).AncillaryBytes({1, 2, 3});
        }
        if (s == 1) street.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
        if (s == 2) {
            kt::test::RangeContents range;
            range.items.push_back({});
            range.items[0].start = tree.Word("12A");
            street.Child(KT_OBJ_RANGE).Range(range).Child(KT_OBJ_PREMISE).Tag(0, {"FLAT"});
        }
    }
    place.Child(KT_OBJ_STREET).Tag(0, {"EMPTYLANE"}).ExplicitLastNext();
    london.Child(KT_OBJ_STREET).Tag(0, {"SIBLAST"}).Child(KT_OBJ_PREMISE).Tag(0, {"9"});
}

class SiblingPlainMoveTest : public SiblingMoveTest {
protected:
    void SetUp() override {
        SiblingGrowTree(tree_, london_);
        AdsScenarioTest::SetUp();
    }
};

TEST_F(SiblingPlainMoveTest, NextLandsWhereThePositioningAtTheSiblingLandsOnASoundTree) {
    SiblingCounts counts;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        for (const OpenOptions &options : SiblingModes(nullptr)) {
            SiblingPair(options, tree_.TreeSize(), seed, &counts);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(counts.moved, 200u);
    EXPECT_GT(counts.lastOrRoot, 10u);
}

TEST_F(SiblingPlainMoveTest, NextLandsWhereThePositioningAtTheSiblingLandsWithAdditionalDataSets) {
    SiblingCounts counts;
    const uint64_t end = tree_.TreeSize() + pers_.DataLength() + 64;
    for (uint32_t seed = 11; seed <= 14; ++seed) {
        for (const OpenOptions &options : SiblingModes("pers,notes")) {
            SiblingPair(options, end, seed, &counts);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(counts.moved, 200u);
    EXPECT_GT(counts.lastOrRoot, 10u);
}

// Corrupt header bits: flipped bits in the first bytes of objects change
// codes, encapsulating and next offsets, so siblings hang from other
// objects, lie past the tree or do not decode.
TEST_F(SiblingPlainMoveTest, NextLandsWhereThePositioningAtTheSiblingLandsOnCorruptTrees) {
    const std::vector<uint8_t> sound = SiblingReadTree();
    ASSERT_FALSE(sound.empty());
    SiblingCounts counts;
    std::mt19937 random(33);
    for (uint32_t seed = 0; seed < 200; ++seed) {
        std::vector<uint8_t> bytes = sound;
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < flips; ++f) {
            const uint64_t at = random() % bytes.size();
            bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        SiblingWriteTree(bytes);
        const char *sets = seed % 2 == 0 ? nullptr : "pers,notes";
        const uint64_t end = tree_.TreeSize() + (sets != nullptr ? pers_.DataLength() + 64 : 0);
        for (const OpenOptions &options : SiblingModes(sets)) {
            SiblingPair(options, end, 100 + seed, &counts);
            if (HasFatalFailure()) return;
        }
    }
    // The corpus reaches the paths that matter.
    EXPECT_GT(counts.moved, 100u);
    EXPECT_GT(counts.failed, 100u);
    EXPECT_GT(counts.otherParent, 100u);
}

}  // namespace
