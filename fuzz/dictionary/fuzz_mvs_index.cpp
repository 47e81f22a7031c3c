// Reads arbitrary bytes as a dictionary index file held in memory (the
// whole-file image of index flag 0x20): the header with its dictionaries,
// sections, data areas and OLT tables, then every node reachable from the
// root of each dictionary's word trie and of its decoded qualifier trie,
// under each node cache mode. A damaged index gives -1012 or -1001; nothing
// is read outside the bytes. Then a fixed search of two terms over the index
// (walk, items with a number word, data records, sections and the
// collation), with a match and a record callback; the abort callback is
// asked after every node and stops the search after a fixed number of
// nodes, and the callbacks stop it after a fixed number of reports, so
// that one input never runs long. The first byte picks the cache mode and a
// per-dictionary cache level; the rest is the index.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "dictionary/index/mvs_internal.h"
#include "dictionary/index/mvs_seam.h"
#include "dictionary/index/mvs_trie.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kt_mvs.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"

namespace fuzz_mvs_index {

// Bounds of one input's walk: nodes fetched per trie.
constexpr uint64_t kMaxNodes = 4096;

bool Known(StatusCode status) { return status == KT_OK || status == KT_ERR_READ_SEEK || status == KT_ERR_NO_MEMORY; }

// Bounds of one input's search: abort-callback calls (one per processed
// node and collated pointer once the deadline has passed, which it always
// has) and reports.
constexpr uint64_t kMaxSearchSteps = 20000;
constexpr uint64_t kMaxReports = 2000;
// The status with which the callbacks stop a search at their bound.
constexpr StatusCode kSearchBound = KT_ERR_MVS_TIME_LIMIT;

struct SearchBudget {
    uint64_t steps = 0;
    uint64_t reports = 0;
};

int CountStep(void *context) {
    auto *budget = static_cast<SearchBudget *>(context);
    return ++budget->steps >= kMaxSearchSteps ? kSearchBound : 0;
}

// Reads every term's information (and its non-indexed word to its end).
int CountMatch(MVSMatchReport *report) {
    auto *budget = static_cast<SearchBudget *>(report->pvContext);
    kt::fuzz::Check(report->ptInfo != nullptr);
    volatile uint64_t touched = 0;
    for (uint32_t i = 0; i < report->dwTermCount; ++i) {
        const MVSMatchInfo &info = report->ptInfo[i];
        touched = touched + info.qwDataPosition + info.qwEndPosition;
        if (info.pszNonIndexed != nullptr) touched = touched + std::strlen(info.pszNonIndexed);
    }
    report->qwResults += 1;
    return ++budget->reports >= kMaxReports ? kSearchBound : 0;
}

// Reads every data pointer word of the group.
int CountRecord(MVSMatchReport *report, uint8_t, uint8_t, uint32_t, uint64_t count, uint64_t *words,
                uint32_t wordsPerPointer) {
    auto *budget = static_cast<SearchBudget *>(report->pvContext);
    kt::fuzz::Check(wordsPerPointer >= 2 && wordsPerPointer <= 4);
    kt::fuzz::Check(count == 0 || words != nullptr);
    volatile uint64_t touched = 0;
    for (uint64_t i = 0; i < count * wordsPerPointer; ++i) touched = touched + words[i];
    report->qwResults += count;
    return ++budget->reports >= kMaxReports ? kSearchBound : 0;
}

// Two terms: a street-like term with a house number (a non-indexed word
// and its alternatives) allowed one edit and widened to two, and a short
// prefix with a wildcard; the golden seed's words lie within their reach.
// The seam's instance gets recognisers and callbacks as an open would give.
void SearchIndex(MVSInstance *instance) {
    SearchBudget budget;
    instance->primary = &IsFormat1;
    instance->secondary = &IsFormat1;
    instance->abort = &CountStep;
    instance->match = &CountMatch;
    instance->record = &CountRecord;
    instance->context = &budget;
    instance->report.pvContext = &budget;
    // The engine writes into the terms: each search gets them fresh.
    auto makeTerms = [](MVSTerm (&terms)[2]) {
        terms[0] = MVSTerm{};
        terms[0].pszText = "AB C 12";
        terms[0].dwEditDistance = 1;
        terms[0].dwMaxEditDistance = 2;
        terms[1] = MVSTerm{};
        terms[1].pszText = "A?*";
        terms[1].dwMaxEditDistance = 1;
    };
    MVSTerm terms[2];
    makeTerms(terms);
    const uint64_t deadline = 0;  // always passed: the abort callback bounds the walk
    MVSSearchRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_MVS_SEARCH;
    request.ptInstance = instance;
    request.dwTermCount = 2;
    request.ptTerms = terms;
    request.pqwDeadline = &deadline;
    const StatusCode status = KTMVSAccess(&request);
    kt::fuzz::Check(Known(status) || status == kSearchBound);
    // Once more with the record callback alone (direct reporting and the
    // sweep without a match callback).
    instance->match = nullptr;
    budget = SearchBudget{};
    makeTerms(terms);
    kt::fuzz::Check(Known(KTMVSAccess(&request)) || request.iStatus == kSearchBound);
}

// Fetches the root and, breadth first, every child it leads to. Child
// positions grow strictly in a file trie and record indexes in a decoded
// one, yet the walk is bounded all the same.
void WalkTrie(const kt::mvs::Trie &trie, kt::mvs::DecodedChild *buffer) {
    std::vector<uint64_t> pending{trie.decoded != nullptr ? 0 : trie.start};
    for (size_t next = 0; next < pending.size() && next < kMaxNodes; ++next) {
        kt::mvs::DecodedNode node;
        const StatusCode status = kt::mvs::FetchNode(trie, pending[next], &node, buffer);
        kt::fuzz::Check(Known(status));
        if (status != KT_OK) continue;
        kt::fuzz::Check(node.count <= kt::mvs::kMaxChildren);
        // Touch the payloads to their last byte.
        volatile uint32_t touched = 0;
        const uint32_t last = trie.payloadLength - 1;
        if (trie.payloadLength != 0 && node.payload != nullptr) touched = touched + node.payload[last];
        if (trie.payloadLength != 0 && node.chainPayload != nullptr) touched = touched + node.chainPayload[last];
        if ((node.flags & kt::mvs::kNodeBranch) != 0) {
            for (uint32_t i = 0; i < node.count; ++i) pending.push_back(node.children[i].position);
        } else if ((node.flags & kt::mvs::kNodeChain) != 0 && (node.flags & kt::mvs::kNodeWordLeaf) == 0) {
            pending.push_back(node.children[0].position);
        }
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static constexpr uint64_t kModes[] = {KT_MVS_INDEX_CACHE_NONE, KT_MVS_INDEX_CACHE_SOME, KT_MVS_INDEX_CACHE_ALL,
                                          KT_MVS_INDEX_IN_MEMORY};
    const uint32_t level = data[0] >> 2;  // 0..63; above the level count caches every level
    MVSIndexDescriptor descriptor{};
    descriptor.pszBaseName = "fuzz.mvx";
    descriptor.qwFlags = kModes[data[0] & 3];
    descriptor.dwCacheLevelCount = (data[0] & 0x80) != 0 ? 1 : 0;
    descriptor.pdwCacheLevels = &level;
    for (uint32_t &area : descriptor.adwAreaCache) area = 1;
    MVSInstance *instance = nullptr;
    const StatusCode status = kt::mvs::OpenIndexFromBytes(std::span<const uint8_t>(data + 1, size - 1), descriptor,
                                                          &instance);
    kt::fuzz::Check(Known(status));
    if (status != KT_OK) {
        kt::fuzz::Check(instance == nullptr);
        return 0;
    }
    for (kt::mvs::Dictionary *dictionary = instance->dictionaries; dictionary != nullptr;
         dictionary = dictionary->next) {
        if (dictionary->qualifierTrie != nullptr) WalkTrie(*dictionary->qualifierTrie, instance->nodeChildren);
        WalkTrie(dictionary->wordTrie, instance->nodeChildren);
    }
    SearchIndex(instance);
    kt::mvs::CloseIndexFromBytes(instance);
    return 0;
}

}  // namespace fuzz_mvs_index
