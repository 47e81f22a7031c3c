// Tag texts that positioning leaves to the LLD build, seen from a host that
// walks an instance read through its block cache: after long runs of moves
// (first child, next sibling, parent, position) over objects whose streams
// are long or lie beyond the first bytes read, every record equals the one
// that a fresh instance builds at the same place; and builds that run out of
// memory part-way through a level's texts leave nothing behind and do not
// disturb the records built afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "datastore/store_block_recycler.h"
#include "datastore/store_instance.h"
#include "datastore/tree/store_tree.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_store.h"
#include "support/writers/lld_builder.h"
#include "support/lld_positions.h"
#include "support/map_settings.h"
#include "support/plain_memory_fixture.h"
#include "support/store_fixture.h"

namespace {

using kt::store::StoreInstance;
using kt::test::DictionaryWriter;
using kt::test::OpenOptions;
using kt::test::StreamItem;
using kt::test::TreeWord;
using kt::test::TreeWriter;

// A tree of places, streets and premises with short and long tags, long
// streams (more items than a held stream keeps), direct words long enough
// to carry an object past the first bytes read.
std::vector<TreeWriter::Node> MovesShapes(TreeWriter &tree) {
    std::vector<TreeWriter::Node> nodes;
    for (int p = 0; p < 3; ++p) {
        auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"PLACE" + std::to_string(p), "TOWN"});
        if (p == 1) place = place.Tag(2, {"DISTRICT"});
        nodes.push_back(place);
        for (int s = 0; s < 3; ++s) {
            auto street = place.Child(KT_OBJ_STREET).Tag(0, {"STREET" + std::to_string(p * 10 + s), "ROAD"});
            nodes.push_back(street);
            for (int n = 0; n < 4; ++n) {
                auto premise = street.Child(KT_OBJ_PREMISE);
                const int kind = (p + s + n) % 4;
                if (kind == 0) {
                    premise = premise.Tag(0, {std::to_string(n + 1)});
                } else if (kind == 1) {
                    // More stream items than a held stream keeps.
                    std::vector<TreeWord> words;
                    for (int w = 0; w < 40; ++w) words.push_back(tree.Word("W" + std::to_string(w % 7)));
                    premise = premise.Tag(0, words).Tag(1, words);
                } else if (kind == 2) {
                    // Long direct words: the object reaches past a slot's first read.
                    std::vector<StreamItem> items;
                    for (int w = 0; w < 6; ++w) {
                        items.push_back(StreamItem::Word(
                            tree.DirectWord(std::string(90, static_cast<char>('A' + w)) + std::to_string(n)),
                            w == 5 ? 0u : 2u));
                    }
                    premise = premise.Stream(items);
                } else {
                    for (uint32_t t = 0; t < 5; ++t) premise = premise.Tag(t, {"T" + std::to_string(t), "FLAT"});
                }
                nodes.push_back(premise);
            }
        }
    }
    return nodes;
}

class StoreDeferredTagsMovesTest : public kt::test::StoreTest {
protected:
    StatusCode Do(StoreInstance *instance, uint32_t code, std::initializer_list<uint64_t> slots = {}) {
        LL2Request request = Request(code, instance, slots);
        return Run(request);
    }
    // The record of the instance's position described, or the failed status.
    std::string Build(StoreInstance *instance) {
        LL2Request request = Request(KT_LL2_GET_LLD, instance, {0, 0});
        const StatusCode status = Run(request);
        if (status != KT_OK) return "build failed " + std::to_string(status);
        return kt::test::Describe(reinterpret_cast<const LLD *>(KT_LL2_SLOT(&request, 5)));
    }
    // The record at position in an instance opened for that build alone.
    std::string FreshBuild(uint64_t position, const OpenOptions &options) {
        StoreInstance *fresh = OpenOk(options);
        std::string text = Do(fresh, KT_LL2_POSITION, {position}) == KT_OK ? Build(fresh) : "position failed";
        Close(fresh);
        return text;
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
};

// Long runs of moves with builds in between (and runs without any), and
// stacks decoded whole now and then: each record equals a fresh instance's,
// whole tree in memory or not.
TEST_F(StoreDeferredTagsMovesTest, RecordsAfterManyMovesEqualThoseOfFreshInstances) {
    const std::vector<TreeWriter::Node> nodes = MovesShapes(tree_);
    WriteDataSet(tree_, dict_);
    OpenOptions whole;
    whole.wholeTree = true;
    std::map<uint64_t, std::string> expected;
    for (const TreeWriter::Node &node : nodes) expected[node.Position()] = FreshBuild(node.Position(), whole);
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(expected[nodes[i].Position()].rfind("position failed", 0), std::string::npos)
            << "node " << i << " at " << nodes[i].Position();
    }

    const struct {
        const char *name;
        OpenOptions options;
    } opens[] = {{"block cache", OpenOptions{}}, {"object cache of two levels", [] {
                                                       OpenOptions o;
                                                       o.cacheDepth = 2;
                                                       return o;
                                                   }()}};
    for (const auto &open : opens) {
        SCOPED_TRACE(open.name);
        StoreInstance *instance = OpenOk(open.options);
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xffff;
        };
        ASSERT_EQ(Do(instance, KT_LL2_POSITION, {nodes[0].Position()}), KT_OK);
        int builds = 0;
        for (int step = 0; step < 1500; ++step) {
            const uint32_t pick = next() % 10;
            StatusCode status = KT_OK;
            if (pick < 3) {
                status = Do(instance, KT_LL2_CHILD);
            } else if (pick < 6) {
                status = Do(instance, KT_LL2_NEXT);
            } else if (pick < 8) {
                status = Do(instance, KT_LL2_PARENT);
            } else {
                status = Do(instance, KT_LL2_POSITION, {nodes[next() % nodes.size()].Position()});
            }
            if (instance->ptStack == nullptr || instance->ptStack->wObjectCode == KT_OBJ_ROOT) {
                ASSERT_EQ(Do(instance, KT_LL2_POSITION, {nodes[next() % nodes.size()].Position()}), KT_OK);
            }
            (void)status;
            // The display to index numbers and back: the stack's pending
            // objects are decoded whole, and stay so while later moves join them.
            if (next() % 23 == 0) {
                ASSERT_EQ(Do(instance, KT_LL2_INDEX_DISPLAY), KT_OK);
                ASSERT_EQ(Do(instance, KT_LL2_INDEX_DISPLAY), KT_OK);
            }
            // Builds at some steps only: pending objects live through many moves.
            if (next() % 5 != 0) continue;
            const uint64_t position = instance->ptStack->qwPos;
            ASSERT_TRUE(expected.count(position) != 0) << position;
            EXPECT_EQ(Build(instance), expected[position]) << "step " << step << ", position " << position;
            ++builds;
        }
        EXPECT_GT(builds, 100);
        Close(instance);
    }
}

// The record of each hit of a callback scan (built after the scan has loaded
// the start's subtree in one block of the cache) at a position reached by
// many moves.
struct MovesScanSeen {
    std::vector<std::pair<uint64_t, std::string>> hits;  // deepest position, record
};

StatusCode MovesOnHit(void *user, LLD *lld, void *, int) {
    static_cast<MovesScanSeen *>(user)->hits.emplace_back(kt::test::DeepestPosition(lld), kt::test::Describe(lld));
    return KT_OK;
}

TEST_F(StoreDeferredTagsMovesTest, ScanHitRecordsEqualThoseOfFreshInstances) {
    const std::vector<TreeWriter::Node> nodes = MovesShapes(tree_);
    WriteDataSet(tree_, dict_);
    StoreInstance *instance = OpenOk();
    size_t scans = 0;
    for (size_t start : {size_t{0}, size_t{1}, size_t{16}, size_t{6}}) {
        SCOPED_TRACE("scan from node " + std::to_string(start));
        // Moves about the tree first, building now and then.
        for (size_t i = 0; i < nodes.size(); i += 5) {
            ASSERT_EQ(Do(instance, KT_LL2_POSITION, {nodes[(i + start) % nodes.size()].Position()}), KT_OK);
            Do(instance, KT_LL2_CHILD);
            if (i % 2 == 0) Build(instance);
        }
        MovesScanSeen seen;
        const uint64_t from = nodes[start].Position();
        LL2Request request = Request(KT_LL2_CALLBACK_SCAN, instance,
                                     {reinterpret_cast<uint64_t>(""), from, 0, 0, 0,
                                      reinterpret_cast<uint64_t>(&seen), 0,
                                      reinterpret_cast<uint64_t>(&MovesOnHit), 0},
                                     3);
        ASSERT_EQ(Run(request), KT_OK);
        ASSERT_FALSE(seen.hits.empty());
        for (const auto &[position, record] : seen.hits) {
            StoreInstance *fresh = OpenOk();
            ASSERT_EQ(Do(fresh, KT_LL2_POSITION, {position}), KT_OK);
            LL2Request build = Request(KT_LL2_GET_LLD, fresh, {0, from});
            ASSERT_EQ(Run(build), KT_OK);
            EXPECT_EQ(record, kt::test::Describe(reinterpret_cast<const LLD *>(KT_LL2_SLOT(&build, 5))))
                << "hit at " << position;
            Close(fresh);
            ++scans;
        }
        // The instance goes on building the records of fresh instances.
        ASSERT_EQ(Do(instance, KT_LL2_POSITION, {nodes[start].Position()}), KT_OK);
        EXPECT_EQ(Build(instance), FreshBuild(nodes[start].Position(), OpenOptions{}));
    }
    EXPECT_GT(scans, 20u);
    Close(instance);
}

// An instance whose previous record has levels of more and fewer tags and
// texts than the next build needs, built under every memory limit from too
// little upwards: each refused build leaves the instance's memory as it was
// found apart from kept blocks, and the first build that fits, and those
// after it, give the records a fresh instance gives.
class StoreDeferredTagsMemoryTest : public kt::test::PlainAllocatorTest<StoreDeferredTagsMovesTest> {};

TEST_F(StoreDeferredTagsMemoryTest, BuildsRefusedPartWayLeaveNothingBehind) {
    const std::vector<TreeWriter::Node> nodes = MovesShapes(tree_);
    WriteDataSet(tree_, dict_);
    // Pairs of (previous record, record under test): few tags then many,
    // many then few, long texts then short ones, and the reverse.
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < nodes.size(); i += 3) {
        const size_t j = (i * 7 + 3) % nodes.size();
        if (i != j) pairs.emplace_back(i, j);
    }
    // Pairs whose record needed more than the spare one held.
    int pairsRefused = 0;
    for (const auto &[before, under] : pairs) {
        SCOPED_TRACE("previous node " + std::to_string(before) + ", node " + std::to_string(under));
        const std::string expected = FreshBuild(nodes[under].Position(), OpenOptions{});
        StoreInstance *instance = OpenOk();
        bool built = false;
        int refused = 0;
        for (uint64_t spare = 0; spare < 40000 && !built; spare += 8) {
            // The record of the previous node becomes the spare one, and
            // no other kept block is left: what the spare arrays and texts
            // do not hold must come from the kernel under the limit.
            ASSERT_EQ(Do(instance, KT_LL2_POSITION, {nodes[before].Position()}), KT_OK);
            ASSERT_NE(Build(instance).rfind("build failed", 0), 0u);
            ASSERT_NE(Build(instance).rfind("build failed", 0), 0u);
            ASSERT_EQ(Do(instance, KT_LL2_POSITION, {nodes[under].Position()}), KT_OK);
            kt::store::BlockRecycler &recycler = instance->tRecycler;
            LLD *kept = recycler.ptSpareRecord;
            recycler.ptSpareRecord = nullptr;
            kt::store::ReleaseKeptBlocks(&recycler);
            recycler.ptSpareRecord = kept;
            const StatusCode status = BuildWithLimit(instance, gdwUsedMemBytes + spare);
            if (status == KT_OK) {
                built = true;
                EXPECT_EQ(kt::test::Describe(instance->ptLLD), expected);
            } else {
                ASSERT_EQ(status, KT_ERR_NO_MEMORY);
                ++refused;
            }
        }
        EXPECT_TRUE(built);
        if (refused != 0) ++pairsRefused;
        // Later builds of the instance give the fresh records.
        EXPECT_EQ(Build(instance), expected);
        ASSERT_EQ(Do(instance, KT_LL2_POSITION, {nodes[before].Position()}), KT_OK);
        EXPECT_EQ(Build(instance), FreshBuild(nodes[before].Position(), OpenOptions{}));
        Close(instance);
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(pairsRefused, 4);
}

}  // namespace
