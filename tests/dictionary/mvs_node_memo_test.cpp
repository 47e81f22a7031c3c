// The memo of decoded trie nodes that the walks of an instance share: a node
// it gives is the node FetchNode decodes from the trie's bytes, whatever
// the order of the fetches, the source of the bytes, the other tries that
// share the memo and however full it is; nodes read into the trie's node
// buffer (no image, no cache) are never kept.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dictionary/index/mvs_internal.h"
#include "dictionary/index/mvs_trie.h"
#include "dictionary/search/mvs_node_memo.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/mvs_index_writer.h"
#include "support/writers/mvs_synthetic_trie.h"

namespace kt::test {
namespace mvs_node_memo_test {
namespace {

// A node copied out of the buffers it points into.
struct MemoNodeCopy {
    uint32_t flags = 0;
    std::vector<uint8_t> characters;
    std::vector<uint64_t> children;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> chainPayload;
    bool operator==(const MemoNodeCopy &) const = default;
};

constexpr uint32_t kPayload = 4;

MemoNodeCopy CopyMemoNode(const mvs::DecodedNode &node) {
    MemoNodeCopy copy;
    copy.flags = node.flags;
    for (uint32_t i = 0; i < node.count; ++i) {
        copy.characters.push_back(node.children[i].character);
        copy.children.push_back(node.children[i].position);
    }
    if (node.payload != nullptr) copy.payload.assign(node.payload, node.payload + kPayload);
    if (node.chainPayload != nullptr) copy.chainPayload.assign(node.chainPayload, node.chainPayload + kPayload);
    return copy;
}

// The word trie of a synthetic index, over its bytes in memory or through a
// handle of a file holding them.
class MemoTrie {
public:
    MemoTrie(const MvsIndexImage &image, const TempDir &dir, bool asFile, const std::string &name)
        : bytes_(image.bytes), layout_(image.layout.dictionaries.at(0).trie) {
        std::memcpy(map_.map, bytes_.data() + image.layout.dictionaries.at(0).mapField, mvs::kMapSize);
        mvs::SetAlphabet(&map_);
        trie_.characters = &map_;
        if (asFile) {
            const std::string path = dir.Join(name);
            EXPECT_EQ(WriteMvsIndexFile(path, bytes_, "01/02/2024"), KT_OK);
            file_.handle = ::open(path.c_str(), O_RDONLY);
        } else {
            file_.image = bytes_.data();
            file_.imageSize = bytes_.size();
        }
    }
    ~MemoTrie() {
        mvs::FreeTrie(&trie_);
        if (file_.handle >= 0) ::close(file_.handle);
    }
    MemoTrie(const MemoTrie &) = delete;
    MemoTrie &operator=(const MemoTrie &) = delete;

    StatusCode Open(bool decodeAll, uint64_t sizeOrNodes) {
        return mvs::DictOpen(&trie_, &file_, layout_.start, layout_.end, layout_.nodeSize, kPayload, decodeAll,
                             sizeOrNodes);
    }
    // The node as FetchNode decodes it: the truth the memo is held to.
    MemoNodeCopy Decode(uint64_t p) {
        mvs::DecodedNode node;
        EXPECT_EQ(mvs::FetchNode(trie_, p, &node, buffer_), KT_OK) << "node " << p;
        return CopyMemoNode(node);
    }
    // The node through the memo. Copied at once: a node that is not kept
    // points into the child buffer, which the next fetch overwrites.
    MemoNodeCopy Kept(mvs::NodeMemo *memo, uint64_t p) {
        mvs::DecodedNode node;
        EXPECT_EQ(mvs::FetchKeptNode(memo, trie_, p, &node, buffer_), KT_OK) << "node " << p;
        return CopyMemoNode(node);
    }
    const MvsTrieLayout &layout() const { return layout_; }
    uint64_t AllLevels() const { return layout_.end - layout_.start; }
    uint64_t ThreeLevels() const {
        return uint64_t{layout_.levelSizes.at(0)} + layout_.levelSizes.at(1) + layout_.levelSizes.at(2);
    }

private:
    std::vector<uint8_t> bytes_;
    MvsTrieLayout layout_;
    mvs::SharedIndexFile file_;
    mvs::CharacterMap map_;
    mvs::Trie trie_;
    mvs::DecodedChild buffer_[mvs::kMaxChildren];
};

// Owns a memo for one test and gives its memory back.
struct MemoOwner {
    mvs::NodeMemo memo;
    ~MemoOwner() { mvs::FreeNodeMemo(&memo); }
};

// Positions of every node, each several times, in a seeded random order.
std::vector<uint64_t> ShuffledFetches(const MvsTrieLayout &layout, uint32_t repeats, uint32_t seed) {
    std::vector<uint64_t> fetches;
    for (uint32_t r = 0; r < repeats; ++r) fetches.insert(fetches.end(), layout.nodePositions.begin(), layout.nodePositions.end());
    std::mt19937 random(seed);
    std::shuffle(fetches.begin(), fetches.end(), random);
    return fetches;
}

class MvsNodeMemoTest : public KernelTest {
protected:
    TempDir dir_;
};

// Every source of a node's bytes: a node given through the memo equals the
// node decoded without it, the first time and every time after; only nodes
// whose bytes stay in place are kept.
TEST_F(MvsNodeMemoTest, KeptNodesAreTheDecodedNodesFromEverySource) {
    struct Source {
        const char *what;
        uint32_t bits;
        uint32_t minNumberBytes;
        bool asFile;
        bool cacheThreeLevels;
        bool cacheAll;
        bool keepsAll;    // every node's bytes stay in place
        bool keepsNone;   // every node is read into the node buffer
    } const sources[] = {
        {"image, 6 bits", 6, 1, false, false, false, true, false},
        {"image, 5 bits, five-byte numbers", 5, 5, false, false, false, true, false},
        {"file, no cache", 6, 1, true, false, false, false, true},
        {"file, three levels cached", 6, 1, true, true, false, false, false},
        {"file, all cached", 5, 1, true, false, true, true, false},
    };
    for (const Source &source : sources) {
        SCOPED_TRACE(source.what);
        const MvsIndexImage image = MvsSyntheticIndex(source.bits, 300, 11, source.minNumberBytes).Build();
        MemoTrie reference(image, dir_, false, "reference.mvx");
        MemoTrie trie(image, dir_, source.asFile, "memo.mvx");
        ASSERT_EQ(reference.Open(false, 0), KT_OK);
        const uint64_t cache = source.cacheAll ? trie.AllLevels() : source.cacheThreeLevels ? trie.ThreeLevels() : 0;
        ASSERT_EQ(trie.Open(false, cache), KT_OK);
        MemoOwner owner;
        for (const uint64_t p : ShuffledFetches(trie.layout(), 3, source.bits * 7 + source.minNumberBytes)) {
            ASSERT_EQ(trie.Kept(&owner.memo, p), reference.Decode(p)) << "node " << p;
        }
        const uint32_t nodes = static_cast<uint32_t>(trie.layout().nodePositions.size());
        if (source.keepsAll) { EXPECT_EQ(owner.memo.kept, nodes); }
        if (source.keepsNone) { EXPECT_EQ(owner.memo.kept, 0u); }
        if (!source.keepsAll && !source.keepsNone) {
            EXPECT_GT(owner.memo.kept, 0u);
            EXPECT_LT(owner.memo.kept, nodes);
        }
    }
}

// Tries that share a memo hold different nodes at the same positions: each
// fetch gives its own trie's node, and a decoded (decode-all) trie's
// records are fetched as they are.
TEST_F(MvsNodeMemoTest, TriesSharingTheMemoKeepTheirOwnNodes) {
    const MvsIndexImage first = MvsSyntheticIndex(6, 300, 21).Build();
    const MvsIndexImage second = MvsSyntheticIndex(6, 300, 22).Build();
    MemoTrie a(first, dir_, false, "a.mvx");
    MemoTrie b(second, dir_, false, "b.mvx");
    MemoTrie decoded(first, dir_, false, "decoded.mvx");
    ASSERT_EQ(a.Open(false, 0), KT_OK);
    ASSERT_EQ(b.Open(false, 0), KT_OK);
    const uint64_t nodes = a.layout().nodePositions.size();
    ASSERT_EQ(decoded.Open(true, nodes), KT_OK);
    MemoOwner owner;
    const std::set<uint64_t> ofB(b.layout().nodePositions.begin(), b.layout().nodePositions.end());
    uint32_t differing = 0;
    for (const uint64_t p : ShuffledFetches(a.layout(), 2, 5)) {
        ASSERT_EQ(a.Kept(&owner.memo, p), a.Decode(p)) << "node " << p;
        // The second trie at a position of the first: a node of its own, or
        // not a node at all (then it is not fetched).
        if (ofB.count(p) != 0) {
            const MemoNodeCopy own = b.Decode(p);
            ASSERT_EQ(b.Kept(&owner.memo, p), own) << "node " << p;
            differing += own == a.Decode(p) ? 0 : 1;
        }
    }
    EXPECT_GT(differing, 0u);  // the two tries do differ at shared positions
    for (uint64_t r = 0; r < nodes; ++r) ASSERT_EQ(decoded.Kept(&owner.memo, r), decoded.Decode(r)) << "record " << r;
}

// A trie of more nodes than the memo keeps: once its slots are used up, the
// nodes not kept are decoded at each fetch, still the same.
TEST_F(MvsNodeMemoTest, AFullMemoStillGivesEveryNode) {
    const MvsIndexImage image = MvsSyntheticIndex(6, 4000, 31).Build();
    MemoTrie trie(image, dir_, false, "full.mvx");
    ASSERT_EQ(trie.Open(false, 0), KT_OK);
    ASSERT_GT(trie.layout().nodePositions.size(), uint64_t{mvs::kNodeMemoSlots / 2});
    MemoOwner owner;
    for (const uint64_t p : ShuffledFetches(trie.layout(), 2, 9)) {
        ASSERT_EQ(trie.Kept(&owner.memo, p), trie.Decode(p)) << "node " << p;
    }
    EXPECT_EQ(owner.memo.kept, mvs::kNodeMemoSlots / 2);
    EXPECT_LE(owner.memo.childrenUsed, mvs::kNodeMemoChildren);
}

}  // namespace
}  // namespace mvs_node_memo_test
}  // namespace kt::test
