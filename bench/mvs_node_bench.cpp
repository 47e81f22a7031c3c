// Trie node fetches per second from a dictionary index of 20,000 random
// words (alphabets of 6 and of 5 bits) built with the index writer: from
// the whole-file image, from the node cache (every level held) and through
// a file handle (one positional read per node). Yardstick: the same nodes
// copied out of the image (node-size bytes, as a file read gives them) and
// their characters unpacked by a plain bit-by-bit loop, with no checks.
// Each run fetches the nodes in one shuffled order.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_library.h"
#include "dictionary/index/mvs_internal.h"
#include "dictionary/index/mvs_trie.h"
#include "support/writers/mvs_index_writer.h"
#include "support/writers/mvs_synthetic_trie.h"

namespace {

constexpr uint32_t kWords = 20000;

enum Source { kImage = 0, kNodeCache = 1, kFile = 2 };

// One built index with its trie geometry and a shuffled node order.
struct BenchIndex {
    explicit BenchIndex(uint32_t bits) {
        image = kt::test::MvsSyntheticIndex(bits, kWords, 34).Build();
        layout = image.layout.dictionaries.at(0).trie;
        std::memcpy(map.map, image.bytes.data() + image.layout.dictionaries.at(0).mapField, kt::mvs::kMapSize);
        kt::mvs::SetAlphabet(&map);
        order.assign(layout.nodePositions.begin(), layout.nodePositions.end());
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        char path[] = "/tmp/ktmvsbenchXXXXXX";
        handle = mkstemp(path);
        if (handle >= 0) {
            unlink(path);
            if (pwrite(handle, image.bytes.data(), image.bytes.size(), 0) != static_cast<ssize_t>(image.bytes.size())) {
                close(handle);
                handle = -1;
            }
        }
    }
    ~BenchIndex() {
        if (handle >= 0) close(handle);
    }
    kt::test::MvsIndexImage image;
    kt::test::MvsTrieLayout layout;
    kt::mvs::CharacterMap map;
    std::vector<uint64_t> order;
    int handle = -1;
};

BenchIndex &IndexOf(uint32_t bits) {
    static BenchIndex six(6);
    static BenchIndex five(5);
    return bits == 6 ? six : five;
}

void BM_FetchNode(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("library start failed");
    BenchIndex &index = IndexOf(static_cast<uint32_t>(state.range(0)));
    const auto source = static_cast<Source>(state.range(1));
    kt::mvs::SharedIndexFile file;
    if (source == kFile) {
        file.handle = index.handle;
    } else {
        file.image = index.image.bytes.data();
        file.imageSize = index.image.bytes.size();
    }
    kt::mvs::Trie trie;
    trie.characters = &index.map;
    const uint64_t cache = source == kNodeCache ? index.layout.end - index.layout.start : 0;
    if (kt::mvs::DictOpen(&trie, &file, index.layout.start, index.layout.end, index.layout.nodeSize, 4, false,
                          cache) != KT_OK) {
        kt::mvs::FreeTrie(&trie);
        return state.SkipWithError("DictOpen failed");
    }
    kt::mvs::DecodedChild children[kt::mvs::kMaxChildren];
    uint64_t characters = 0;
    bool failed = false;
    for (auto _ : state) {
        for (uint64_t p : index.order) {
            kt::mvs::DecodedNode node;
            failed = kt::mvs::FetchNode(trie, p, &node, children) != KT_OK;
            if (failed) break;
            characters += node.count;
            benchmark::DoNotOptimize(node.children[0].character);
        }
        if (failed) break;
    }
    kt::mvs::FreeTrie(&trie);
    if (failed) return state.SkipWithError("fetch failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * index.order.size()));
    state.counters["chars/node"] =
        static_cast<double>(characters) / static_cast<double>(state.iterations() * index.order.size());
    state.SetLabel(source == kImage ? "image" : source == kNodeCache ? "node cache" : "file");
}

// The yardstick: copy node-size bytes, read the head (and chain head), then
// unpack the characters one bit at a time.
void BM_PlainCopyAndBitLoop(benchmark::State &state) {
    BenchIndex &index = IndexOf(static_cast<uint32_t>(state.range(0)));
    const uint32_t bits = index.map.bits;
    const uint8_t *bytes = index.image.bytes.data();
    const uint64_t end = index.layout.end;
    std::vector<uint8_t> buffer(index.layout.nodeSize);
    uint8_t characters[128];
    for (auto _ : state) {
        for (uint64_t p : index.order) {
            const uint64_t take = std::min<uint64_t>(buffer.size(), end - p);
            std::memcpy(buffer.data(), bytes + p, take);
            const uint8_t head = buffer[0];
            size_t at = 1 + ((head & 0x80) != 0 ? 4 : 0);
            uint32_t count = head & 0x7F;
            if (count == 1) count = (buffer[at++] & 0x7F) + 1u;
            uint64_t bit = at * 8;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t value = 0;
                for (uint32_t b = 0; b < bits; ++b, ++bit) value = (value << 1) | ((buffer[bit >> 3] >> (7 - (bit & 7))) & 1u);
                characters[i] = index.map.alphabet[value];
            }
            benchmark::DoNotOptimize(characters[0]);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * index.order.size()));
    state.SetLabel("yardstick: memcpy + bit loop");
}

BENCHMARK(BM_FetchNode)->ArgsProduct({{6, 5}, {kImage, kNodeCache, kFile}})->ArgNames({"bits", "source"});
BENCHMARK(BM_PlainCopyAndBitLoop)->Arg(6)->Arg(5)->ArgName("bits");

}  // namespace
