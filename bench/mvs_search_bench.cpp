// Approximate dictionary lookups per second: one-term searches at edit
// distance 1 and 2 on an index of 100,000 random words built with the
// word-list index writer, opened through KTMVSAccess from a written file
// as a whole-file image (index flag 0x20) and read through the file with
// the first trie levels cached (flag 0x1, the usual host setting). Each
// lookup is a word of the index with one or two random edits, so that it
// finds something. Yardstick in the same run: the same lookups as a
// brute-force scan of every word with EditDistance.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_library.h"
#include "kt_dataset.h"
#include "kt_mvs.h"
#include "support/hosts/mvs_open_request.h"
#include "support/writers/mvs_word_index.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kWords = 100000;
constexpr uint32_t kLookups = 512;
constexpr const char *kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char *kDate = "01/02/2024";

enum Source { kImage = 0, kFile = 1 };

// Adds the pointers of a reported group as results, as a host that keeps
// them would; the context counts them.
int CountRecords(MVSMatchReport *report, uint8_t, uint8_t, uint32_t, uint64_t pointers, uint64_t *, uint32_t) {
    *static_cast<uint64_t *>(report->pvContext) += pointers;
    report->qwResults += pointers;
    return 0;
}

// The index written once, its words and the lookups of each distance.
struct BenchWords {
    BenchWords() {
        kt::test::MvsWordIndexSpec spec;
        spec.randomCount = kWords;
        spec.seed = 35;
        spec.minLength = 3;
        spec.maxLength = 14;
        spec.letters = kLetters;
        kt::test::MvsWordIndex index = kt::test::BuildMvsWordIndex(spec);
        words = index.words;
        ok = dir.ok() && index.writer.Write(dir.Join("words.mvx"), kDate) == KT_OK;
        directory = dir.path() + "/";
        std::mt19937 random(3501);
        for (uint32_t edits = 1; edits <= 2; ++edits) {
            for (uint32_t i = 0; i < kLookups; ++i) lookups[edits - 1].push_back(Edited(random, edits));
        }
    }
    // A random word with edits random substitutions, insertions or deletions.
    std::string Edited(std::mt19937 &random, uint32_t edits) const {
        std::string word = words[random() % words.size()];
        for (uint32_t e = 0; e < edits; ++e) {
            const size_t at = random() % word.size();
            const char letter = kLetters[random() % 26];
            switch (random() % 3) {
            case 0: word.insert(word.begin() + static_cast<std::ptrdiff_t>(at), letter); break;
            case 1:
                if (word.size() > 1) {
                    word.erase(at, 1);
                    break;
                }
                [[fallthrough]];
            default: word[at] = letter;
            }
        }
        return word;
    }

    kt::test::TempDir dir;
    std::string directory;
    std::vector<std::string> words;
    std::vector<std::string> lookups[2];
    bool ok = false;
};

BenchWords &Words() {
    static BenchWords words;
    return words;
}

// An instance of the written index, closed at the end of the benchmark.
class BenchInstance {
public:
    BenchInstance(const BenchWords &words, uint64_t flags, uint64_t *found) : context_(_DataSetCreate(0)) {
        const MVSIndexDescriptor descriptor = kt::test::MvsDescriptorOf("words.mvx", flags);
        MVSOpenRequest request = kt::test::MvsOpenRequestOf(&descriptor, 1, words.directory.c_str(), context_);
        request.pfnRecord = &CountRecords;
        request.pvContext = found;
        if (context_ != nullptr && KTMVSAccess(&request) == KT_OK) instance_ = request.ptInstance;
    }
    ~BenchInstance() {
        if (instance_ != nullptr) {
            MVSCloseRequest request;
            std::memset(&request, 0, sizeof request);
            request.qwSize = sizeof request;
            request.dwFunction = KT_MVS_CLOSE;
            request.ptInstance = instance_;
            KTMVSAccess(&request);
        }
        if (context_ != nullptr) KTDataSetDelete(context_);
    }
    BenchInstance(const BenchInstance &) = delete;
    BenchInstance &operator=(const BenchInstance &) = delete;
    MVSInstance *get() const { return instance_; }

private:
    DataSetRecord *context_;
    MVSInstance *instance_ = nullptr;
};

void BM_MvsSearch(benchmark::State &state) {
    if (!kt::bench::BenchLibrary::Started()) return state.SkipWithError("library start failed");
    BenchWords &words = Words();
    if (!words.ok) return state.SkipWithError("index not written");
    const auto source = static_cast<Source>(state.range(0));
    const auto edits = static_cast<uint32_t>(state.range(1));
    uint64_t found = 0;
    BenchInstance instance(words, source == kImage ? KT_MVS_INDEX_IN_MEMORY : KT_MVS_INDEX_CACHE_SOME, &found);
    if (instance.get() == nullptr) return state.SkipWithError("open failed");
    const std::vector<std::string> &lookups = words.lookups[edits - 1];
    size_t next = 0;
    for (auto _ : state) {
        MVSTerm term{};
        term.pszText = lookups[next].c_str();
        term.dwEditDistance = edits;
        term.dwMaxEditDistance = edits;
        MVSSearchRequest request{};
        request.qwSize = sizeof request;
        request.dwFunction = KT_MVS_SEARCH;
        request.ptInstance = instance.get();
        request.dwTermCount = 1;
        request.ptTerms = &term;
        if (KTMVSAccess(&request) != KT_OK) return state.SkipWithError("search failed");
        next = (next + 1) % lookups.size();
    }
    // Every lookup is an edited word of the index: a search that finds
    // nothing measures nothing.
    if (found == 0) return state.SkipWithError("the search found nothing");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["found/lookup"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetLabel(source == kImage ? "image" : "file");
}

// The yardstick: every word compared with EditDistance.
void BM_BruteForceScan(benchmark::State &state) {
    BenchWords &words = Words();
    const auto edits = static_cast<uint32_t>(state.range(0));
    const std::vector<std::string> &lookups = words.lookups[edits - 1];
    size_t next = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        const char *lookup = lookups[next].c_str();
        for (const std::string &word : words.words) {
            if (EditDistance(lookup, word.c_str(), KT_MVS_WHOLE_TEXT, KT_MVS_WHOLE_TEXT) <= edits) ++found;
        }
        next = (next + 1) % lookups.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["found/lookup"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.SetLabel("yardstick: EditDistance over every word");
}

BENCHMARK(BM_MvsSearch)->ArgsProduct({{kImage, kFile}, {1, 2}})->ArgNames({"source", "edits"});
BENCHMARK(BM_BruteForceScan)->Arg(1)->Arg(2)->ArgName("edits");

}  // namespace
