// The approximate trie walk: search items set up by hand on a writer-built
// index opened from memory, every dictionary walked as a search pass does,
// and the dictionary matches inspected. Covers exact, edited and wildcard
// items, partial matches of multi-word entries, merging of equal matches,
// a brute-force edit distance over random words, more than 256 items in one
// pass, the abort callback, and allocations refused by the memory limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dictionary/search/mvs_search_pass.h"
#include "dictionary/index/mvs_seam.h"
#include "dictionary/search/mvs_walk.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "support/writers/mvs_index_writer.h"

namespace kt::test {
namespace mvs_walk_test {
namespace {

using mvs::SearchItem;
using mvs::SearchState;

// One dictionary over 'A'-'Z' and the separator 1; each word has its own
// data record, so a match's data position names its word.
struct WalkIndex {
    std::vector<uint8_t> bytes;
    std::map<uint64_t, std::string> wordAt;  // data position -> word
};

WalkIndex BuildWalkIndex(const std::vector<std::string> &words, uint32_t maxChain) {
    MvsIndexWriter writer;
    MvsDictionarySpec dictionary;
    dictionary.objectCodes = {3};
    MvsMapRange(dictionary.map, 'A', 'Z', 'A');
    MvsMapByte(dictionary.map, 1, 1);
    dictionary.trie.maxChain = maxChain;
    std::vector<int> records;
    for (size_t i = 0; i < words.size(); ++i) {
        const int record = writer.AddRecord(3, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
        records.push_back(record);
        dictionary.trie.words.push_back(MvsWord{words[i], record, {}});
    }
    writer.AddDictionary(dictionary);
    const MvsIndexImage image = writer.Build();
    WalkIndex index;
    index.bytes = image.bytes;
    for (size_t i = 0; i < words.size(); ++i) index.wordAt[image.layout.recordPositions[records[i]]] = words[i];
    return index;
}

// What an item is searched as; text uses '|' for the separator 1.
struct WalkItemSpec {
    std::string text;
    uint8_t allowance = 0;
    uint32_t term = 0;
    uint32_t partial = 0;
    uint8_t spent = 0;
};

SearchItem MakeWalkItem(const WalkItemSpec &spec) {
    SearchItem item;
    item.term = spec.term;
    item.length = static_cast<uint32_t>(spec.text.size());
    for (size_t i = 0; i < spec.text.size(); ++i) {
        item.text[i] = spec.text[i] == '|' ? mvs::kWordSeparator : static_cast<uint8_t>(spec.text[i]);
    }
    item.allowance = spec.allowance;
    item.spent = spec.spent;
    item.partial = spec.partial;
    return item;
}

std::string ShowWord(std::string word) {
    std::replace(word.begin(), word.end(), '\x01', '|');
    return word;
}

// An instance over the index with the items of one pass in its state.
class WalkRun {
public:
    WalkRun(const WalkIndex &index, uint64_t flags) : index_(index) {
        MVSIndexDescriptor descriptor{};
        descriptor.qwFlags = flags;
        status_ = mvs::OpenIndexFromBytes(index.bytes, descriptor, &instance_);
    }
    ~WalkRun() { mvs::CloseIndexFromBytes(instance_); }
    WalkRun(const WalkRun &) = delete;
    WalkRun &operator=(const WalkRun &) = delete;

    StatusCode OpenStatus() const { return status_; }
    MVSInstance *Instance() { return instance_; }

    // Puts the items into the state (the request holds one term per term
    // index used) and walks every dictionary.
    StatusCode Walk(const std::vector<WalkItemSpec> &specs) {
        SearchState *state = nullptr;
        StatusCode status = mvs::EnsureSearchState(instance_, &state);
        if (status != KT_OK) return status;
        uint32_t terms = 0;
        for (const WalkItemSpec &spec : specs) terms = std::max(terms, spec.term + 1);
        terms_.assign(terms, MVSTerm{});
        for (MVSTerm &term : terms_) term.pbyFilter = kFilter;
        request_ = MVSSearchRequest{};
        request_.dwTermCount = terms;
        request_.ptTerms = terms_.data();
        state->request = &request_;
        state->items.Clear();
        for (const WalkItemSpec &spec : specs) {
            SearchItem item = MakeWalkItem(spec);
            item.indexNumber = instance_->dictionaries->indexNumber;
            item.dictionaryNumber = instance_->dictionaries->dictionaryNumber;
            if (!state->items.Push(item)) return KT_ERR_NO_MEMORY;
        }
        return mvs::WalkPassDictionaries(instance_);
    }

    // "t<term> <word> <edits>" per dictionary match, in match order.
    std::vector<std::string> Matches() const {
        std::vector<std::string> out;
        const SearchState *state = instance_->work;
        for (uint64_t i = 0; state != nullptr && i < state->matches.count; ++i) {
            const mvs::DictionaryMatch &m = state->matches[i];
            const auto word = index_.wordAt.find(m.dataPosition);
            out.push_back("t" + std::to_string(m.term) + " " +
                          (word == index_.wordAt.end() ? std::string("?") : ShowWord(word->second)) + " " +
                          std::to_string(m.edits));
        }
        return out;
    }
    bool FiltersKept() const {
        const SearchState *state = instance_->work;
        for (uint64_t i = 0; i < state->matches.count; ++i) {
            if (state->matches[i].filter != kFilter) return false;
        }
        return true;
    }
    void ClearState() { mvs::ClearSearchState(instance_); }

    static constexpr uint8_t kFilter[4] = {1, 3, 255, 255};

private:
    const WalkIndex &index_;
    MVSInstance *instance_ = nullptr;
    StatusCode status_ = KT_OK;
    std::vector<MVSTerm> terms_;
    MVSSearchRequest request_{};
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// What one list holds and the other does not (both sorted).
std::vector<std::string> Missing(const std::vector<std::string> &from, const std::vector<std::string> &in) {
    std::vector<std::string> out;
    std::set_difference(from.begin(), from.end(), in.begin(), in.end(), std::back_inserter(out));
    return out;
}

// HIGH goes on with a separator or ER (a branch after HIGH); LOW only with
// a separator (a chain that ends with it).
const std::vector<std::string> kWalkWords = {"MAIN",   "MAINS",        "MAINWAY", "RAIN",        "MILL",
                                             "HIGH\x01", "HIGH\x01STREET", "HIGHER",  "LOW\x01ROAD", "LOW\x01"};
// Long chains, chains of one character (every node a branch or a one-step
// chain), and short chains; a node cache and nodes from the image.
const uint32_t kWalkChains[] = {128, 1, 3};
const uint64_t kWalkCaches[] = {KT_MVS_INDEX_CACHE_ALL, KT_MVS_INDEX_CACHE_NONE};

class MvsWalkTest : public KernelTest {};

TEST_F(MvsWalkTest, ItemsReachTheWordsWithinTheirAllowance) {
    struct Case {
        const char *name;
        std::vector<WalkItemSpec> items;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"exact word", {{"MAIN", 0}}, {"t0 MAIN 0"}},
        {"exact word also reached by edits keeps 0", {{"MAIN", 1}}, {"t0 MAIN 0", "t0 MAINS 1", "t0 RAIN 1"}},
        {"final star: every word beginning with MAIN", {{"MAIN*", 0}}, {"t0 MAIN 0", "t0 MAINS 0", "t0 MAINWAY 0"}},
        {"question mark matches any one character", {{"?AIN", 0}}, {"t0 MAIN 0", "t0 RAIN 0"}},
        {"transposition costs two edits", {{"MIAN", 1}}, {}},
        {"one insertion", {{"MAN", 1}}, {"t0 MAIN 1"}},
        {"deletion", {{"MAINSS", 1}}, {"t0 MAINS 1"}},
        {"first word of an entry, partial on", {{"HIGH", 0, 0, 1}}, {"t0 HIGH| 255"}},
        {"first word of an entry, partial off", {{"HIGH", 0, 0, 0}}, {}},
        {"first word with an edit, partial on", {{"HIGX", 1, 0, 1}}, {"t0 HIGH| 255"}},
        {"first word of an entry, partial on", {{"LOW", 0, 0, 1}}, {"t0 LOW| 255"}},
        {"first word of an entry, partial off", {{"LOW", 0, 0, 0}}, {}},
        {"first word with an edit, partial on", {{"LOX", 1, 0, 1}}, {"t0 LOW| 255"}},
        {"both words of an entry", {{"HIGH|STREET", 0}}, {"t0 HIGH|STREET 0"}},
        {"both words of an entry", {{"LOW|ROAD", 0}}, {"t0 LOW|ROAD 0"}},
        {"both words with an edit", {{"HIGH|STRET", 1}}, {"t0 HIGH|STREET 1"}},
        {"two items of one term merge", {{"MAIM", 1}, {"MAIN", 1}}, {"t0 MAIN 0", "t0 MAINS 1", "t0 RAIN 1"}},
        {"two terms keep their own matches", {{"MAIN", 0, 0}, {"MAIN", 0, 1}}, {"t0 MAIN 0", "t1 MAIN 0"}},
        {"edits spent building the item", {{"MAIN", 0, 0, 0, 2}}, {"t0 MAIN 2"}},
    };
    for (const uint32_t chain : kWalkChains) {
        const WalkIndex index = BuildWalkIndex(kWalkWords, chain);
        for (const uint64_t cache : kWalkCaches) {
            WalkRun run(index, cache);
            ASSERT_EQ(run.OpenStatus(), KT_OK);
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.name) + " chain " + std::to_string(chain) + " cache " +
                             std::to_string(cache));
                ASSERT_EQ(run.Walk(c.items), KT_OK);
                EXPECT_EQ(Sorted(run.Matches()), Sorted(c.expected));
                EXPECT_TRUE(run.FiltersKept());
                EXPECT_EQ(run.Instance()->work->queue.count, 0u);
                run.ClearState();
            }
        }
    }
}

// A pass starts with the matches of the earlier passes: a word found again
// merges, keeping the fewer edits, and matches stay in their order.
TEST_F(MvsWalkTest, LaterPassesMergeIntoTheMatches) {
    const WalkIndex index = BuildWalkIndex(kWalkWords, 128);
    WalkRun run(index, KT_MVS_INDEX_CACHE_ALL);
    ASSERT_EQ(run.OpenStatus(), KT_OK);
    ASSERT_EQ(run.Walk({{"HIGH", 0, 1, 1}, {"MAIM", 1, 0}}), KT_OK);
    EXPECT_EQ(run.Matches(), (std::vector<std::string>{"t0 MAIN 1", "t1 HIGH| 255"}));
    ASSERT_EQ(run.Walk({{"HIGH", 0, 1, 1}, {"MAIN", 1, 0}}), KT_OK);
    EXPECT_EQ(run.Matches(), (std::vector<std::string>{"t0 MAIN 0", "t0 MAINS 1", "t0 RAIN 1", "t1 HIGH| 255"}));
}

// Plain Levenshtein where '?' matches any one character free and a final
// '*' any tail.
uint32_t OracleDistance(const std::string &item, const std::string &word) {
    const bool star = !item.empty() && item.back() == '*';
    const std::string text = star ? item.substr(0, item.size() - 1) : item;
    std::vector<uint32_t> row(word.size() + 1);
    for (size_t j = 0; j <= word.size(); ++j) row[j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= text.size(); ++i) {
        std::vector<uint32_t> next(word.size() + 1);
        next[0] = static_cast<uint32_t>(i);
        for (size_t j = 1; j <= word.size(); ++j) {
            const uint32_t same = text[i - 1] == word[j - 1] || text[i - 1] == '?' ? 0 : 1;
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + same});
        }
        row = next;
    }
    return star ? *std::min_element(row.begin(), row.end()) : row.back();
}

TEST_F(MvsWalkTest, RandomItemsFindExactlyTheWordsWithinTheirAllowance) {
    std::mt19937 random(35);
    auto letters = [&](size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>('A' + random() % 5));
        return s;
    };
    std::set<std::string> unique;
    while (unique.size() < 400) unique.insert(letters(1 + random() % 8));
    const std::vector<std::string> words(unique.begin(), unique.end());
    std::vector<WalkItemSpec> items;
    for (uint32_t term = 0; term < 90; ++term) {
        std::string text = letters(1 + random() % 7);
        for (char &c : text) {
            if (random() % 6 == 0) c = '?';
        }
        if (random() % 4 == 0) text.push_back('*');
        items.push_back({text, static_cast<uint8_t>(term % 3), term});
    }
    std::vector<std::string> expected;
    for (const WalkItemSpec &item : items) {
        for (const std::string &word : words) {
            const uint32_t d = OracleDistance(item.text, word);
            if (d <= item.allowance) expected.push_back("t" + std::to_string(item.term) + " " + word + " " +
                                                        std::to_string(d));
        }
    }
    for (const uint32_t chain : {128u, 2u, 1u}) {
        SCOPED_TRACE(chain);
        const WalkIndex index = BuildWalkIndex(words, chain);
        WalkRun run(index, KT_MVS_INDEX_CACHE_NONE);
        ASSERT_EQ(run.OpenStatus(), KT_OK);
        ASSERT_EQ(run.Walk(items), KT_OK);
        const std::vector<std::string> found = Sorted(run.Matches());
        expected = Sorted(expected);
        EXPECT_EQ(Missing(expected, found), std::vector<std::string>{});
        EXPECT_EQ(Missing(found, expected), std::vector<std::string>{});
    }
}

// The walk tells items apart by one byte: a pass of 300 items walks the
// dictionary in batches, and every word is recorded under its own term.
TEST_F(MvsWalkTest, MoreThan256ItemsInOnePassKeepTheirTerms) {
    std::vector<std::string> words;
    std::vector<WalkItemSpec> items;
    for (uint32_t i = 0; i < 300; ++i) {
        words.push_back(std::string("W") + static_cast<char>('A' + i / 26) + static_cast<char>('A' + i % 26));
        items.push_back({words.back(), 0, i});
    }
    const WalkIndex index = BuildWalkIndex(words, 128);
    WalkRun run(index, KT_MVS_INDEX_CACHE_ALL);
    ASSERT_EQ(run.OpenStatus(), KT_OK);
    ASSERT_EQ(run.Walk(items), KT_OK);
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < 300; ++i) expected.push_back("t" + std::to_string(i) + " " + words[i] + " 0");
    EXPECT_EQ(Sorted(run.Matches()), Sorted(expected));
}

struct AbortProbe {
    int answer = 0;
    int calls = 0;
};
int CountingAbort(void *context) {
    auto *probe = static_cast<AbortProbe *>(context);
    ++probe->calls;
    return probe->answer;
}

TEST_F(MvsWalkTest, AbortCallbackIsAskedOncePastTheDeadline) {
    const WalkIndex index = BuildWalkIndex(kWalkWords, 128);
    struct Case {
        const char *name;
        bool deadline;
        int answer;
        StatusCode status;
        bool onlyOneCall;
        size_t matches;
    };
    const Case cases[] = {
        {"no deadline: never asked", false, KT_ERR_MVS_TIME_LIMIT, KT_OK, false, 3},
        {"past deadline, answer 0: asked per node", true, 0, KT_OK, false, 3},
        {"past deadline, -8754: stops after the first node", true, KT_ERR_MVS_TIME_LIMIT, KT_ERR_MVS_TIME_LIMIT, true,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WalkRun run(index, KT_MVS_INDEX_CACHE_ALL);
        ASSERT_EQ(run.OpenStatus(), KT_OK);
        AbortProbe probe{c.answer, 0};
        const uint64_t past = 0;
        run.Instance()->abort = &CountingAbort;
        run.Instance()->context = &probe;
        run.Instance()->deadline = c.deadline ? &past : nullptr;
        EXPECT_EQ(run.Walk({{"MAIN", 1}}), c.status);
        EXPECT_EQ(run.Matches().size(), c.matches);
        EXPECT_EQ(run.Instance()->work->queue.count, 0u);
        if (!c.deadline) {
            EXPECT_EQ(probe.calls, 0);
        } else if (c.onlyOneCall) {
            EXPECT_EQ(probe.calls, 1);
        } else {
            EXPECT_GT(probe.calls, 1);
        }
    }
}

// A word-end payload too short for its data offset is a damaged index.
TEST_F(MvsWalkTest, PayloadShorterThanADataOffsetIsCorrupt) {
    MvsIndexWriter writer;
    MvsDictionarySpec dictionary;
    dictionary.objectCodes = {3};
    MvsMapRange(dictionary.map, 'A', 'Z', 'A');
    dictionary.payloadLength = 2;
    dictionary.trie.words = {MvsWord{"MAIN", -1, {1, 2}}};
    writer.AddDictionary(dictionary);
    const WalkIndex index{writer.Bytes(), {}};
    WalkRun run(index, KT_MVS_INDEX_CACHE_ALL);
    ASSERT_EQ(run.OpenStatus(), KT_OK);
    EXPECT_EQ(run.Walk({{"MAIN", 0}}), KT_ERR_READ_SEEK);
    EXPECT_TRUE(run.Matches().empty());
}

// Walks with less and less memory left: each failure is -1001 with the
// queue's capacity given back, the instance searches normally afterwards,
// and closing it leaves no block behind.
class MvsWalkSqueezeTest : public LimitedMemoryTest<4000000> {};

TEST_F(MvsWalkSqueezeTest, RefusedAllocationsGiveNoMemoryAndLeaveNothing) {
    std::vector<std::string> words;
    for (uint32_t i = 0; i < 120; ++i) {
        words.push_back(std::string("M") + static_cast<char>('A' + i % 7) + static_cast<char>('A' + i / 7 % 7) +
                        static_cast<char>('A' + i / 49));
    }
    const WalkIndex index = BuildWalkIndex(words, 128);
    std::vector<WalkItemSpec> items;
    for (uint32_t term = 0; term < 4; ++term) items.push_back({"MAB" + std::string(1, 'A' + term), 2, term});
    const uint64_t baseline = Usage().qwDataCount;
    {
        WalkRun run(index, KT_MVS_INDEX_CACHE_ALL);
        ASSERT_EQ(run.OpenStatus(), KT_OK);
        ASSERT_EQ(run.Walk(items), KT_OK);
        const std::vector<std::string> reference = run.Matches();
        ASSERT_GT(reference.size(), 30u);
        mvs::FreeSearchStateArrays(run.Instance());
        bool failed = false;
        bool walked = false;
        int queueFailures = 0;
        for (uint64_t room = 0; room < 400000 && !walked; room += 1536) {
            void *filler = FillAllBut(room);
            if (filler == nullptr) continue;
            const StatusCode status = run.Walk(items);
            KTFreeFixed(filler);
            if (status == KT_OK) {
                walked = true;
                EXPECT_EQ(run.Matches(), reference);
                break;
            }
            ASSERT_EQ(status, KT_ERR_NO_MEMORY) << room;
            failed = true;
            if (run.Instance()->work != nullptr) {
                EXPECT_EQ(run.Instance()->work->queue.count, 0u);
                // A queue that could not grow has given its memory back.
                if (run.Instance()->work->queue.capacity == 0) ++queueFailures;
                // The search goes on with memory again.
                ASSERT_EQ(run.Walk(items), KT_OK);
                EXPECT_EQ(run.Matches(), reference);
            }
            mvs::FreeSearchStateArrays(run.Instance());
        }
        EXPECT_TRUE(failed);
        EXPECT_TRUE(walked);
        EXPECT_GT(queueFailures, 0);
    }
    EXPECT_EQ(Usage().qwDataCount, baseline);
}

}  // namespace
}  // namespace mvs_walk_test
}  // namespace kt::test
