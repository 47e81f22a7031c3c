// Larger word tries built by the index writer: every node is the same
// from the whole-file image, through a handle and from node caches of
// some or all levels; a decoded (decode-all) trie holds exactly the
// fetched nodes, also when its children pool has to grow.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "dictionary/index/mvs_internal.h"
#include "dictionary/index/mvs_trie.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/writers/mvs_index_writer.h"
#include "support/writers/mvs_synthetic_trie.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace mvs_trie_synthetic_test {
namespace {

// A node copied out of the buffers it points into.
struct NodeCopy {
    uint32_t flags = 0;
    std::vector<uint8_t> characters;
    std::vector<uint64_t> children;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> chainPayload;
    bool hasPayload = false;
    bool hasChainPayload = false;
    bool operator==(const NodeCopy &) const = default;
};

NodeCopy CopyNode(const mvs::DecodedNode &node, uint32_t payloadLength) {
    NodeCopy copy;
    copy.flags = node.flags;
    for (uint32_t i = 0; i < node.count; ++i) {
        copy.characters.push_back(node.children[i].character);
        copy.children.push_back(node.children[i].position);
    }
    copy.hasPayload = node.payload != nullptr;
    if (node.payload != nullptr) copy.payload.assign(node.payload, node.payload + payloadLength);
    copy.hasChainPayload = node.chainPayload != nullptr;
    if (node.chainPayload != nullptr) copy.chainPayload.assign(node.chainPayload, node.chainPayload + payloadLength);
    return copy;
}

// One dictionary's word trie over the built bytes, as an image or through
// a handle of a file holding them.
class SyntheticTrie {
public:
    SyntheticTrie(const MvsIndexImage &image, const TempDir &dir, bool asFile) : bytes_(image.bytes) {
        const MvsDictionaryLayout &layout = image.layout.dictionaries.at(0);
        std::memcpy(map_.map, bytes_.data() + layout.mapField, mvs::kMapSize);
        mvs::SetAlphabet(&map_);
        trie_.characters = &map_;
        if (asFile) {
            const std::string path = dir.Join("synthetic.mvx");
            EXPECT_EQ(WriteMvsIndexFile(path, bytes_, "01/02/2024"), KT_OK);
            file_.handle = ::open(path.c_str(), O_RDONLY);
        } else {
            file_.image = bytes_.data();
            file_.imageSize = bytes_.size();
        }
    }
    ~SyntheticTrie() {
        mvs::FreeTrie(&trie_);
        if (file_.handle >= 0) ::close(file_.handle);
    }
    SyntheticTrie(const SyntheticTrie &) = delete;
    SyntheticTrie &operator=(const SyntheticTrie &) = delete;

    StatusCode Open(const MvsTrieLayout &layout, uint32_t payloadLength, bool decodeAll, uint64_t sizeOrNodes) {
        return mvs::DictOpen(&trie_, &file_, layout.start, layout.end, layout.nodeSize, payloadLength, decodeAll,
                             sizeOrNodes);
    }
    NodeCopy Fetch(uint64_t p, uint32_t payloadLength) {
        mvs::DecodedNode node;
        EXPECT_EQ(mvs::FetchNode(trie_, p, &node, children_), KT_OK) << "node " << p;
        return CopyNode(node, payloadLength);
    }
    const mvs::CharacterMap &map() const { return map_; }
    const mvs::Trie &trie() const { return trie_; }

private:
    std::vector<uint8_t> bytes_;
    mvs::SharedIndexFile file_;
    mvs::CharacterMap map_;
    mvs::Trie trie_;
    mvs::DecodedChild children_[mvs::kMaxChildren];
};

class MvsSyntheticTrie : public KernelTest {
protected:
    TempDir dir_;
};

struct SyntheticCase {
    uint32_t bits;
    uint32_t words;
    uint32_t minNumberBytes;
};
const SyntheticCase kSyntheticCases[] = {{6, 400, 1}, {5, 400, 1}, {6, 150, 5}};

TEST_F(MvsSyntheticTrie, EveryNodeIsTheSameFromImageFileAndCaches) {
    for (const SyntheticCase &c : kSyntheticCases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + " numbers " + std::to_string(c.minNumberBytes));
        const MvsIndexImage image = MvsSyntheticIndex(c.bits, c.words, 7, c.minNumberBytes).Build();
        const MvsTrieLayout &layout = image.layout.dictionaries.at(0).trie;
        ASSERT_GE(layout.levelSizes.size(), 4u);
        const uint64_t threeLevels = uint64_t{layout.levelSizes[0]} + layout.levelSizes[1] + layout.levelSizes[2];
        const uint64_t allLevels = layout.end - layout.start;

        SyntheticTrie reference(image, dir_, false);
        ASSERT_EQ(reference.map().bits, c.bits);
        ASSERT_EQ(reference.Open(layout, 4, false, 0), KT_OK);
        struct Variant {
            bool asFile;
            uint64_t cache;
        };
        for (const Variant v : {Variant{true, 0}, Variant{true, threeLevels}, Variant{false, allLevels},
                                Variant{true, allLevels}}) {
            SyntheticTrie other(image, dir_, v.asFile);
            ASSERT_EQ(other.Open(layout, 4, false, v.cache), KT_OK);
            for (uint32_t p : layout.nodePositions) {
                ASSERT_EQ(other.Fetch(p, 4), reference.Fetch(p, 4))
                    << "node " << p << (v.asFile ? " file" : " image") << " cache " << v.cache;
            }
        }
    }
}

// Record r of a decoded trie is the r-th node breadth first; its children
// are the record indexes of the fetched node's child positions.
// poolSize, when given, receives the children pool's final size.
void ExpectDecodedEqualsFetched(const MvsIndexImage &image, const TempDir &dir, bool asFile,
                                uint64_t *poolSize = nullptr) {
    const MvsTrieLayout &layout = image.layout.dictionaries.at(0).trie;
    SyntheticTrie fetched(image, dir, false);
    ASSERT_EQ(fetched.Open(layout, 4, false, 0), KT_OK);
    SyntheticTrie decoded(image, dir, asFile);
    ASSERT_EQ(decoded.Open(layout, 4, true, layout.nodeCount), KT_OK);
    ASSERT_EQ(decoded.trie().decodedCount, layout.nodeCount);
    EXPECT_EQ(decoded.trie().limit, layout.end);
    if (poolSize != nullptr) *poolSize = decoded.trie().childPoolSize;
    for (uint32_t r = 0; r < layout.nodeCount; ++r) {
        NodeCopy want = fetched.Fetch(layout.nodePositions[r], 4);
        const bool endsInWord = (want.flags & mvs::kNodeWordLeaf) != 0;
        for (uint64_t &child : want.children) {
            if (endsInWord) continue;  // a chain ending in a word leads nowhere
            const auto at = std::find(layout.nodePositions.begin(), layout.nodePositions.end(), child);
            ASSERT_NE(at, layout.nodePositions.end());
            child = static_cast<uint64_t>(at - layout.nodePositions.begin());
        }
        ASSERT_EQ(decoded.Fetch(r, 4), want) << "record " << r;
    }
}

TEST_F(MvsSyntheticTrie, DecodedTrieHoldsTheFetchedNodes) {
    for (const SyntheticCase &c : kSyntheticCases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits));
        const MvsIndexImage image = MvsSyntheticIndex(c.bits, c.words, 11, c.minNumberBytes).Build();
        ExpectDecodedEqualsFetched(image, dir_, c.bits == 5);
    }
}

// Chains of 128 characters take 128 children slots for one record: the
// pool (6 per node + 128) grows several times and every record decoded
// before a growth is re-pointed into the moved pool.
TEST_F(MvsSyntheticTrie, DecodedTrieSurvivesGrowingItsChildrenPool) {
    MvsIndexWriter writer;
    MvsDictionarySpec dictionary;
    dictionary.objectCodes = {3};
    dictionary.map = MvsSyntheticMap(6);
    uint32_t n = 0;
    for (char first = 'A'; first <= 'T'; ++first) {
        dictionary.trie.words.push_back(MvsWord{std::string(1, first) + std::string(128, 'x'), -1, MvsU32(n++)});
        dictionary.trie.words.push_back(MvsWord{std::string(1, first) + std::string(300, '7'), -1, MvsU32(n++)});
    }
    writer.AddDictionary(dictionary);
    const MvsIndexImage image = writer.Build();
    const MvsTrieLayout &layout = image.layout.dictionaries.at(0).trie;
    for (bool asFile : {false, true}) {
        uint64_t poolSize = 0;
        ExpectDecodedEqualsFetched(image, dir_, asFile, &poolSize);
        EXPECT_GE(poolSize, 4 * (6u * layout.nodeCount + 128u));  // grown at least three times
    }
}

}  // namespace
}  // namespace mvs_trie_synthetic_test
}  // namespace kt::test
