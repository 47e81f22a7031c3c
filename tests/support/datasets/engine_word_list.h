// Engine word lists for tests and benchmarks: a ResourceWordList or
// FuzzyResourceWordList built in kernel memory from a list of words (so
// FreeResourceWordList / FreeFuzzyResourceWordList and the instance's
// release free it), optionally sorted ascending by _StrICmp as the initialise
// request's reader leaves the lists that SeekResource searches. Needs a
// started kernel (its allocator). Header only, so that benchmarks can use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kt_memory.h"
#include "kt_string.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::test {

enum class WordListOrder { AsGiven, Sorted };

struct FuzzyWord {
    const char *word;
    uint32_t distance;
};

namespace detail {

inline void SortWordEntries(std::vector<std::pair<std::string, uint32_t>> &entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return _StrICmp(a.first.c_str(), b.first.c_str()) < 0; });
}

// Copies the words into kernel memory; an empty list when memory fails.
inline kt::engine::ResourceWordList StoreWordEntries(const std::vector<std::pair<std::string, uint32_t>> &entries) {
    kt::engine::ResourceWordList list{};
    if (entries.empty()) return list;
    auto **words = static_cast<char **>(_AllocFixed(KT_ALLOC_ZERO, entries.size() * sizeof(char *)));
    if (words == nullptr) return list;
    list.words = words;
    for (const auto &[word, distance] : entries) {
        char *copy = static_cast<char *>(KTStoreFixed(word.c_str(), word.size() + 1));
        if (copy == nullptr) {
            kt::engine::FreeResourceWordList(&list);
            return list;
        }
        list.words[list.count++] = copy;
    }
    return list;
}

}  // namespace detail

// A word list holding the words (copied), in the given order or sorted.
inline kt::engine::ResourceWordList MakeResourceWordList(const std::vector<std::string> &words,
                                                         WordListOrder order = WordListOrder::AsGiven) {
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (const auto &word : words) entries.emplace_back(word, 0);
    if (order == WordListOrder::Sorted) detail::SortWordEntries(entries);
    return detail::StoreWordEntries(entries);
}

// A fuzzy word list: the words with their allowed edit distances.
inline kt::engine::FuzzyResourceWordList MakeFuzzyResourceWordList(const std::vector<FuzzyWord> &words,
                                                                   WordListOrder order = WordListOrder::AsGiven) {
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (const auto &entry : words) entries.emplace_back(entry.word, entry.distance);
    if (order == WordListOrder::Sorted) detail::SortWordEntries(entries);
    kt::engine::FuzzyResourceWordList list{};
    list.list = detail::StoreWordEntries(entries);
    if (list.list.count != entries.size()) return list;
    if (entries.empty()) return list;
    list.distances = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, entries.size() * sizeof(uint32_t)));
    if (list.distances == nullptr) {
        kt::engine::FreeFuzzyResourceWordList(&list);
        return list;
    }
    for (size_t i = 0; i < entries.size(); ++i) list.distances[i] = entries[i].second;
    return list;
}

// Owns a list made above for the length of a scope.
class ScopedWordList {
public:
    explicit ScopedWordList(kt::engine::ResourceWordList list) : list_(list) {}
    ~ScopedWordList() { kt::engine::FreeResourceWordList(&list_); }
    ScopedWordList(const ScopedWordList &) = delete;
    ScopedWordList &operator=(const ScopedWordList &) = delete;

    uint64_t count() const { return list_.count; }
    const char *const *words() const { return list_.words; }
    const kt::engine::ResourceWordList &get() const { return list_; }

private:
    kt::engine::ResourceWordList list_;
};

class ScopedFuzzyWordList {
public:
    explicit ScopedFuzzyWordList(kt::engine::FuzzyResourceWordList list) : list_(list) {}
    ~ScopedFuzzyWordList() { kt::engine::FreeFuzzyResourceWordList(&list_); }
    ScopedFuzzyWordList(const ScopedFuzzyWordList &) = delete;
    ScopedFuzzyWordList &operator=(const ScopedFuzzyWordList &) = delete;

    uint64_t count() const { return list_.list.count; }
    const char *const *words() const { return list_.list.words; }
    const uint32_t *distances() const { return list_.distances; }

private:
    kt::engine::FuzzyResourceWordList list_;
};

}  // namespace kt::test
