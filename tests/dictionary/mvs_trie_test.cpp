// Trie nodes of a dictionary index: the golden trie's nodes from the
// whole-file image, through a handle and from the node cache; chains of
// 128 characters; a decoded (decode-all) trie against the fetched nodes;
// and damaged node bytes, which give -1012 with an "MVS: " detail and are
// never read past.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dictionary/index/mvs_internal.h"
#include "dictionary/index/mvs_trie.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace kt::test {
namespace mvs_trie_golden_test {
namespace {

using mvs::DecodedChild;
using mvs::DecodedNode;

// The golden index's word trie (words AB, ABC, AC, B; alphabet {0x00, A,
// B, C}, 2 bits; payload 4): levels of 4, 9 and 16 bytes from T = 366.
constexpr uint64_t kTrieStart = 366;
constexpr uint64_t kTrieEnd = 395;
constexpr uint32_t kNodeSize = 11;
constexpr uint32_t kPayload = 4;
const std::vector<uint8_t> kGoldenTrie = {
    0x02, 0x60, 0x80, 0x84,                                            // 366 root: A, B
    0x02, 0xB0, 0x85, 0x8B,                                            // 370 A: B, C
    0x80, 0x12, 0x00, 0x00, 0x00,                                      // 374 B (word)
    0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x08, 0x00, 0x00, 0x00,  // 379 AB (word), chain C (word)
    0x80, 0x0E, 0x00, 0x00, 0x00,                                      // 390 AC (word)
};

// The index bytes up to the trie's end: the file ends where the trie does,
// so the last node can only be read with end - p bytes.
std::vector<uint8_t> GoldenTrieFile(const std::vector<uint8_t> &trie = kGoldenTrie) {
    std::vector<uint8_t> bytes(kTrieStart, 0);
    bytes.insert(bytes.end(), trie.begin(), trie.end());
    return bytes;
}

mvs::CharacterMap GoldenMap() {
    mvs::CharacterMap map;
    for (uint8_t c = 'A'; c <= 'C'; ++c) {
        map.map[c] = c;
        map.map[c + 0x20] = c;
    }
    map.map[static_cast<uint8_t>('-')] = ' ';
    mvs::SetAlphabet(&map);
    return map;
}

// The newest error line of the calling thread ("" when none).
std::string NewestError() {
    const char *text = LowErrorLogGet(0, 0);
    return text != nullptr ? text : "";
}

// Blocks of the kernel's allocator in use.
uint64_t AllocatedBlocks() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage.qwDataCount;
}

// Where a trie's nodes come from.
enum class Source { Image, File, CacheOverFile, CacheOverImage };
const Source kSources[] = {Source::Image, Source::File, Source::CacheOverFile, Source::CacheOverImage};
const char *SourceName(Source s) {
    switch (s) {
        case Source::Image: return "image";
        case Source::File: return "file";
        case Source::CacheOverFile: return "cache over file";
        case Source::CacheOverImage: return "cache over image";
    }
    return "?";
}

// One opened trie over index bytes, as an image or a file of its own;
// frees the trie and closes the handle at the end of its scope.
class OpenedTrie {
public:
    OpenedTrie(const TempDir &dir, const std::vector<uint8_t> &bytes, bool asFile) : bytes_(bytes) {
        map_ = GoldenMap();
        trie_.characters = &map_;
        if (!asFile) {
            file_.image = bytes_.data();
            file_.imageSize = bytes_.size();
            return;
        }
        const std::string path = dir.Join("index.mvx");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        file_.handle = ::open(path.c_str(), O_RDONLY);
    }
    ~OpenedTrie() {
        mvs::FreeTrie(&trie_);
        if (file_.handle >= 0) ::close(file_.handle);
    }
    OpenedTrie(const OpenedTrie &) = delete;
    OpenedTrie &operator=(const OpenedTrie &) = delete;

    void SetMap(const mvs::CharacterMap &map) { map_ = map; }
    StatusCode Open(uint64_t start, uint64_t end, uint32_t nodeSize, uint32_t payload, bool decodeAll,
                    uint64_t sizeOrNodes) {
        return mvs::DictOpen(&trie_, &file_, start, end, nodeSize, payload, decodeAll, sizeOrNodes);
    }
    StatusCode Fetch(uint64_t p, DecodedNode *node) { return mvs::FetchNode(trie_, p, node, children_); }
    const mvs::Trie &trie() const { return trie_; }

private:
    std::vector<uint8_t> bytes_;
    mvs::SharedIndexFile file_;
    mvs::CharacterMap map_;
    mvs::Trie trie_;
    DecodedChild children_[mvs::kMaxChildren];
};

uint32_t U32At(const uint8_t *bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

struct ExpectedNode {
    uint64_t position;
    uint32_t flags;
    std::string characters;
    std::vector<uint64_t> children;
    std::optional<uint32_t> payload;
    std::optional<uint32_t> chainPayload;
};

const ExpectedNode kGoldenNodes[] = {
    {366, 0x2, "AB", {370, 374}, {}, {}},
    {370, 0x2, "BC", {379, 390}, {}, {}},
    {374, 0x9, "", {}, 0x12, {}},
    {379, 0xD, "C", {0}, 0, 8},
    {390, 0x9, "", {}, 0x0E, {}},
};

void ExpectNode(const DecodedNode &node, const ExpectedNode &want, const std::string &where) {
    SCOPED_TRACE(where + " node " + std::to_string(want.position));
    EXPECT_EQ(node.flags, want.flags);
    ASSERT_EQ(node.count, want.characters.size());
    for (uint32_t i = 0; i < node.count; ++i) {
        EXPECT_EQ(node.children[i].character, static_cast<uint8_t>(want.characters[i]));
        EXPECT_EQ(node.children[i].position, want.children[i]);
    }
    ASSERT_EQ(node.payload != nullptr, want.payload.has_value());
    if (want.payload) {
        EXPECT_EQ(U32At(node.payload), *want.payload);
    }
    ASSERT_EQ(node.chainPayload != nullptr, want.chainPayload.has_value());
    if (want.chainPayload) {
        EXPECT_EQ(U32At(node.chainPayload), *want.chainPayload);
    }
}

class MvsTrie : public KernelTest {
protected:
    TempDir dir_;
};

TEST_F(MvsTrie, GoldenNodesAreTheSameFromEverySource) {
    for (Source source : kSources) {
        const bool asFile = source == Source::File || source == Source::CacheOverFile;
        const bool cached = source == Source::CacheOverFile || source == Source::CacheOverImage;
        // No cache, the root level, two levels, all three.
        for (uint64_t cacheSize : cached ? std::vector<uint64_t>{4, 13, 29} : std::vector<uint64_t>{0}) {
            OpenedTrie opened(dir_, GoldenTrieFile(), asFile);
            ASSERT_EQ(opened.Open(kTrieStart, kTrieEnd, kNodeSize, kPayload, false, cacheSize), KT_OK);
            EXPECT_EQ(opened.trie().limit, kTrieStart + cacheSize);
            for (const ExpectedNode &want : kGoldenNodes) {
                DecodedNode node;
                ASSERT_EQ(opened.Fetch(want.position, &node), KT_OK) << SourceName(source);
                ExpectNode(node, want, std::string(SourceName(source)) + " cache " + std::to_string(cacheSize));
            }
        }
    }
}

// The last node (390, 5 bytes) lies within node size of the end: only
// end - p bytes are read, from an image or a file that ends there. A node
// that needs more than end - p bytes is refused.
TEST_F(MvsTrie, LastNodeIsReadWithOnlyTheBytesUpToTheEnd) {
    std::vector<uint8_t> claimsMore = kGoldenTrie;
    claimsMore[kGoldenTrie.size() - 5] = 0x81;  // 390: one child, chain head and more would follow
    for (bool asFile : {false, true}) {
        OpenedTrie opened(dir_, GoldenTrieFile(), asFile);
        ASSERT_EQ(opened.Open(kTrieStart, kTrieEnd, kNodeSize, kPayload, false, 0), KT_OK);
        DecodedNode node;
        ASSERT_EQ(opened.Fetch(390, &node), KT_OK);
        ExpectNode(node, kGoldenNodes[4], asFile ? "file" : "image");

        OpenedTrie bad(dir_, GoldenTrieFile(claimsMore), asFile);
        ASSERT_EQ(bad.Open(kTrieStart, kTrieEnd, kNodeSize, kPayload, false, 0), KT_OK);
        EXPECT_EQ(bad.Fetch(390, &node), KT_ERR_READ_SEEK);
        EXPECT_NE(NewestError().find("(MVS: "), std::string::npos) << NewestError();
    }
}

// Chain heads: 0xFF a chain of 128 characters going on into a child, 0x7F
// one of 128 characters ending in a word (the chain-end payload follows).
TEST_F(MvsTrie, ChainHeadsOfOneHundredTwentyEightCharacters) {
    std::vector<uint8_t> trie = {0x01, 0xFF};
    for (int i = 0; i < 32; ++i) trie.push_back(0x6C);  // A B C 0 repeated: 01 10 11 00
    trie.push_back(0x80);                               // child just after this node (35 bytes)
    trie.insert(trie.end(), {0x01, 0x7F});
    for (int i = 0; i < 32; ++i) trie.push_back(0xFF);  // C ...
    trie.insert(trie.end(), {0x2A, 0x00, 0x00, 0x00});  // chain-end payload 42
    const uint64_t end = kTrieStart + trie.size();
    for (bool asFile : {false, true}) {
        OpenedTrie opened(dir_, GoldenTrieFile(trie), asFile);
        ASSERT_EQ(opened.Open(kTrieStart, end, 38, kPayload, false, 0), KT_OK);
        DecodedNode node;
        ASSERT_EQ(opened.Fetch(kTrieStart, &node), KT_OK);
        EXPECT_EQ(node.flags, 0x4u);
        ASSERT_EQ(node.count, 128u);
        const char cycle[] = {'A', 'B', 'C', 0};
        for (uint32_t i = 0; i < 128; ++i) {
            EXPECT_EQ(node.children[i].character, static_cast<uint8_t>(cycle[i % 4])) << i;
            EXPECT_EQ(node.children[i].position, kTrieStart + 35) << i;
        }
        EXPECT_EQ(node.payload, nullptr);
        EXPECT_EQ(node.chainPayload, nullptr);

        ASSERT_EQ(opened.Fetch(kTrieStart + 35, &node), KT_OK);
        EXPECT_EQ(node.flags, 0x5u);
        ASSERT_EQ(node.count, 128u);
        EXPECT_EQ(node.children[127].character, 'C');
        ASSERT_NE(node.chainPayload, nullptr);
        EXPECT_EQ(U32At(node.chainPayload), 42u);
    }
}

// Decode-all: records in breadth-first order, children by record index,
// each record the node that a fetch from the file gives.
TEST_F(MvsTrie, DecodedGoldenTrieHoldsTheFetchedNodesByRecordIndex) {
    for (bool asFile : {false, true}) {
        OpenedTrie opened(dir_, GoldenTrieFile(), asFile);
        ASSERT_EQ(opened.Open(kTrieStart, kTrieEnd, kNodeSize, kPayload, true, 5), KT_OK);
        EXPECT_EQ(opened.trie().decodedCount, 5u);
        EXPECT_EQ(opened.trie().limit, kTrieEnd);  // every node decoded
        const std::vector<std::vector<uint64_t>> children = {{1, 2}, {3, 4}, {}, {0}, {}};
        for (uint64_t r = 0; r < 5; ++r) {
            DecodedNode node;
            ASSERT_EQ(opened.Fetch(r, &node), KT_OK);
            ExpectedNode want = kGoldenNodes[r];
            want.children = children[r];
            ExpectNode(node, want, "decoded");
        }
    }
}

// Fewer nodes counted than the trie holds: the rest stays in the file,
// from the first child not decoded on. More counted: the trie's nodes.
TEST_F(MvsTrie, NodeCountSetsWhatIsDecoded) {
    OpenedTrie partial(dir_, GoldenTrieFile(), true);
    ASSERT_EQ(partial.Open(kTrieStart, kTrieEnd, kNodeSize, kPayload, true, 3), KT_OK);
    EXPECT_EQ(partial.trie().decodedCount, 3u);
    EXPECT_EQ(partial.trie().limit, 379u);
    DecodedNode node;
    ASSERT_EQ(partial.Fetch(1, &node), KT_OK);
    ExpectNode(node, kGoldenNodes[1], "decoded record 1");  // children still at 379, 390
    ASSERT_EQ(partial.Fetch(379, &node), KT_OK);
    ExpectNode(node, kGoldenNodes[3], "from the file");

    OpenedTrie more(dir_, GoldenTrieFile(), false);
    ASSERT_EQ(more.Open(kTrieStart, kTrieEnd, kNodeSize, kPayload, true, 9), KT_OK);
    EXPECT_EQ(more.trie().decodedCount, 5u);
    EXPECT_EQ(more.trie().limit, kTrieEnd);
}

// A decoded trie's record indexes are checked against its count.
TEST_F(MvsTrie, RecordIndexBeyondTheDecodedCountIsRefused) {
    OpenedTrie opened(dir_, GoldenTrieFile(), false);
    ASSERT_EQ(opened.Open(kTrieStart, kTrieEnd, kNodeSize, kPayload, true, 5), KT_OK);
    DecodedNode node;
    for (uint64_t index : {uint64_t{5}, uint64_t{200}, kTrieEnd - 1}) {
        EXPECT_EQ(opened.Fetch(index, &node), KT_ERR_READ_SEEK) << index;
        EXPECT_NE(NewestError().find("(MVS: "), std::string::npos);
    }
}

// Damaged bytes and geometry: -1012 with an "MVS: " detail at open or at
// the fetch that would use them, nothing read outside the bytes.
TEST_F(MvsTrie, DamagedTriesAreRefused) {
    struct Case {
        const char *what;
        std::vector<uint8_t> trie;
        uint64_t end;
        uint32_t nodeSize;
        bool decodeAll;
        uint64_t sizeOrNodes;
        bool failsAtOpen;
        uint64_t fetch;  // when the open succeeds
    };
    auto patched = [](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> trie = kGoldenTrie;
        std::copy(bytes.begin(), bytes.end(), trie.begin() + static_cast<ptrdiff_t>(at));
        return trie;
    };
    const Case cases[] = {
        {"trie past the file", kGoldenTrie, kTrieEnd + 1, kNodeSize, false, 0, true, 0},
        {"start after end", kGoldenTrie, kTrieStart - 1, kNodeSize, false, 0, true, 0},
        {"cache larger than the trie", kGoldenTrie, kTrieEnd, kNodeSize, false, 30, true, 0},
        {"no nodes to decode", kGoldenTrie, kTrieEnd, kNodeSize, true, 0, true, 0},
        {"more nodes than bytes", kGoldenTrie, kTrieEnd, kNodeSize, true, 30, true, 0},
        {"node size cuts the root's numbers", kGoldenTrie, kTrieEnd, 3, false, 0, false, kTrieStart},
        {"node size cuts it in the cache", kGoldenTrie, kTrieEnd, 3, false, 29, false, kTrieStart},
        {"node size cuts it while decoding", kGoldenTrie, kTrieEnd, 3, true, 5, true, 0},
        {"five-byte number cut", patched(3, {0x00}), kTrieEnd, 6, false, 0, false, kTrieStart},
        {"characters past the node", patched(0, {0x7F}), kTrieEnd, kNodeSize, false, 0, false, kTrieStart},
        {"payload past the trie", kGoldenTrie, kTrieEnd - 1, kNodeSize, false, 0, false, 390},
        {"node before the trie", kGoldenTrie, kTrieEnd, kNodeSize, false, 0, false, kTrieStart - 1},
        {"node at the end", kGoldenTrie, kTrieEnd, kNodeSize, false, 29, false, kTrieEnd},
        {"child outside the trie while decoding", patched(3, {0xFF}), kTrieEnd, kNodeSize, true, 5, true, 0},
    };
    for (const Case &c : cases) {
        for (bool asFile : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (asFile ? " (file)" : " (image)"));
            const uint64_t blocksBefore = AllocatedBlocks();
            {
                OpenedTrie opened(dir_, GoldenTrieFile(c.trie), asFile);
                const StatusCode open =
                    opened.Open(kTrieStart, c.end, c.nodeSize, kPayload, c.decodeAll, c.sizeOrNodes);
                if (c.failsAtOpen) {
                    EXPECT_EQ(open, KT_ERR_READ_SEEK);
                } else {
                    ASSERT_EQ(open, KT_OK);
                    DecodedNode node;
                    EXPECT_EQ(opened.Fetch(c.fetch, &node), KT_ERR_READ_SEEK);
                }
                EXPECT_NE(NewestError().find("(MVS: "), std::string::npos) << NewestError();
            }
            // A failed open leaves only what FreeTrie gives back.
            EXPECT_EQ(AllocatedBlocks(), blocksBefore);
        }
    }
}

// A child position that leaves the trie is refused by the fetch that
// would follow it.
TEST_F(MvsTrie, ChildOutsideTheTrieIsRefusedWhenFollowed) {
    std::vector<uint8_t> trie = kGoldenTrie;
    trie[3] = 0xFF;  // root's second child: 370 + 127
    OpenedTrie opened(dir_, GoldenTrieFile(trie), true);
    ASSERT_EQ(opened.Open(kTrieStart, kTrieEnd, kNodeSize, kPayload, false, 0), KT_OK);
    DecodedNode node;
    ASSERT_EQ(opened.Fetch(kTrieStart, &node), KT_OK);
    ASSERT_EQ(node.children[1].position, 497u);
    EXPECT_EQ(opened.Fetch(node.children[1].position, &node), KT_ERR_READ_SEEK);
}

}  // namespace
}  // namespace mvs_trie_golden_test
}  // namespace kt::test
