// The approximate search against a brute-force oracle: on an index of
// 2,000 random words, one-term searches of random items (letters, '?', a
// final '*') report, through the record callback, exactly the records of
// the words that a plain edit distance puts within the allowance, each with
// that distance as its edits used; a search that widens from 0 to 2 edits
// reports exactly the words at the least distance found. The index is
// opened as a host opens it, from a written file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kt_mvs.h"
#include "support/hosts/mvs_open_request.h"
#include "support/hosts/mvs_callback_recorder.h"
#include "support/writers/mvs_word_index.h"
#include "tests/dictionary/mvs_entry_fixture.h"

namespace {

using kt::test::MvsCallbackRecorder;

constexpr uint32_t kOracleWords = 2000;
constexpr uint32_t kOracleItems = 160;
constexpr const char *kOracleLetters = "ABCDEFGHIJKL";

// The oracle: the Levenshtein distance of the item and the word, where an
// item's '?' matches any one character at no cost and a final '*' matches
// any tail of the word (the least distance to any prefix of the word).
uint32_t OracleDistance(std::string_view item, std::string_view word) {
    const bool star = !item.empty() && item.back() == '*';
    if (star) item.remove_suffix(1);
    std::vector<uint32_t> previous(word.size() + 1), current(word.size() + 1);
    for (size_t j = 0; j <= word.size(); ++j) previous[j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= item.size(); ++i) {
        current[0] = static_cast<uint32_t>(i);
        for (size_t j = 1; j <= word.size(); ++j) {
            const uint32_t change = item[i - 1] == '?' || item[i - 1] == word[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
        }
        std::swap(previous, current);
    }
    return star ? *std::min_element(previous.begin(), previous.end()) : previous[word.size()];
}

// Random items: fixture words with up to three random edits, or random
// strings; some characters turned into '?', some items cut and ended with
// '*'. Never empty before the '*'.
std::vector<std::string> OracleItems(const std::vector<std::string> &words, uint32_t count, uint32_t seed) {
    const std::string letters = kOracleLetters;
    std::mt19937 random(seed);
    auto letter = [&] { return letters[random() % letters.size()]; };
    std::vector<std::string> items;
    while (items.size() < count) {
        std::string item;
        if (random() % 5 == 0) {
            item.resize(1 + random() % 8);
            for (char &c : item) c = letter();
        } else {
            item = words[random() % words.size()];
            for (uint32_t edits = random() % 4; edits > 0; --edits) {
                const size_t at = random() % (item.size() + 1);
                switch (random() % 3) {
                case 0: item.insert(item.begin() + static_cast<std::ptrdiff_t>(at), letter()); break;
                case 1:
                    if (at < item.size()) item.erase(at, 1);
                    break;
                default:
                    if (at < item.size()) item[at] = letter();
                }
            }
        }
        if (item.empty()) continue;
        if (random() % 4 == 0) item[random() % item.size()] = '?';
        if (random() % 4 == 0) item = item.substr(0, 1 + random() % item.size()) + "*";
        items.push_back(item);
    }
    return items;
}

// word index -> edits used
using WordEdits = std::map<int64_t, uint32_t>;

std::string DescribeOracleWords(const WordEdits &found, const std::vector<std::string> &words) {
    std::ostringstream text;
    for (const auto &[word, edits] : found) {
        text << ' ' << (word >= 0 ? words[static_cast<size_t>(word)] : std::string("<bad position>")) << '/'
             << edits;
    }
    return text.str();
}

struct OracleCase {
    const char *name;
    uint32_t bits;
    uint64_t indexFlags;
};

void PrintTo(const OracleCase &c, std::ostream *out) { *out << c.name; }

class MvsOracleTest : public kt::test::MvsEntryTest, public ::testing::WithParamInterface<OracleCase> {
protected:
    void SetUp() override {
        MvsEntryTest::SetUp();
        kt::test::MvsWordIndexSpec spec;
        spec.randomCount = kOracleWords;
        spec.seed = 35;
        spec.minLength = 1;
        spec.maxLength = 8;
        spec.letters = kOracleLetters;
        spec.bits = GetParam().bits;
        index_ = kt::test::BuildMvsWordIndex(spec);
        ASSERT_EQ(index_.words.size(), kOracleWords);
        WriteIndex("words.mvx", index_.writer);
        items_ = OracleItems(index_.words, kOracleItems, 3501);
        OpenRecorded();
    }
    void TearDown() override {
        if (instance_ != nullptr) Close(instance_);
        MvsEntryTest::TearDown();
    }

    // Opens the index through KTMVSAccess with the record callback only.
    void OpenRecorded() {
        const MVSIndexDescriptor descriptor = kt::test::MvsDescriptorOf("words.mvx", GetParam().indexFlags);
        MVSOpenRequest request = kt::test::MvsOpenRequestOf(&descriptor, 1, dirText_.c_str(), context_.get());
        recorder_.Attach(request, MvsCallbackRecorder::kRecord);
        ASSERT_EQ(KTMVSAccess(&request), KT_OK);
        instance_ = request.ptInstance;
        ASSERT_NE(instance_, nullptr);
    }

    // Searches the item as one term from start to maximum edits; the words
    // its record calls reported, with their edits used.
    WordEdits Search(const std::string &item, uint32_t start, uint32_t maximum) {
        recorder_.Clear();
        MVSTerm term{};
        term.pszText = item.c_str();
        term.dwEditDistance = start;
        term.dwMaxEditDistance = maximum;
        MVSSearchRequest request{};
        request.qwSize = sizeof request;
        request.dwFunction = KT_MVS_SEARCH;
        request.ptInstance = instance_;
        request.dwTermCount = 1;
        request.ptTerms = &term;
        EXPECT_EQ(KTMVSAccess(&request), KT_OK) << item;
        WordEdits found;
        for (const kt::test::MvsRecordCall &call : recorder_.records) {
            EXPECT_EQ(call.object, 3u);
            EXPECT_EQ(call.level, 0u);
            EXPECT_EQ(call.wordsPerPointer, 2u);
            EXPECT_EQ(call.PointerCount(), 1u);
            if (call.wordsPerPointer != 2 || call.PointerCount() != 1) continue;
            EXPECT_EQ(call.Word(0, 1), call.Word(0, 0) + 5);
            const int64_t word = index_.WordAt(call.Word(0, 0));
            EXPECT_TRUE(found.emplace(word, call.edits).second) << item << ": word reported twice: " << word;
            EXPECT_EQ(call.infos.size(), 1u);
            if (!call.infos.empty()) {
                EXPECT_EQ(call.infos[0].edits, call.edits);
            }
        }
        return found;
    }

    // The words within maximum edits of the item by the oracle; with
    // leastOnly, only those at the least distance found.
    WordEdits Expected(const std::string &item, uint32_t maximum, bool leastOnly) const {
        WordEdits expected;
        uint32_t least = maximum;
        for (size_t i = 0; i < index_.words.size(); ++i) {
            const uint32_t distance = OracleDistance(item, index_.words[i]);
            if (distance <= maximum) expected.emplace(static_cast<int64_t>(i), distance);
            least = std::min(least, distance);
        }
        if (leastOnly) std::erase_if(expected, [&](const auto &entry) { return entry.second != least; });
        return expected;
    }

    kt::test::MvsWordIndex index_;
    std::vector<std::string> items_;
    MvsCallbackRecorder recorder_;
    MVSInstance *instance_ = nullptr;
};

TEST(MvsOracleDistanceTest, Table) {
    struct Case {
        const char *item;
        const char *word;
        uint32_t distance;
    };
    const Case cases[] = {
        {"MAIN", "MAIN", 0}, {"MIAN", "MAIN", 2}, {"MAN", "MAIN", 1},     {"?AIN", "RAIN", 0},
        {"?AIN", "AIN", 1},  {"MA*", "MAIN", 0},  {"MAIN*", "MAIN", 0},   {"MX*", "MAIN", 1},
        {"MAINS*", "MAIN", 1}, {"A", "BCD", 3},   {"??", "A", 1},         {"A?C*", "ABCX", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(OracleDistance(c.item, c.word), c.distance) << c.item << " " << c.word;
}

// start = maximum = k: exactly the words within k, each with its distance.
TEST_P(MvsOracleTest, FixedAllowanceFindsExactlyTheWordsWithinIt) {
    for (uint32_t k = 0; k <= 2; ++k) {
        size_t reported = 0;
        for (const std::string &item : items_) {
            const WordEdits found = Search(item, k, k);
            const WordEdits expected = Expected(item, k, false);
            ASSERT_EQ(found, expected) << "item " << item << " k " << k << "\n found:   "
                                       << DescribeOracleWords(found, index_.words)
                                       << "\n expected:" << DescribeOracleWords(expected, index_.words);
            reported += found.size();
        }
        // The items are mostly edited fixture words: every allowance finds
        // something for many of them.
        EXPECT_GT(reported, items_.size() / 4) << "k " << k;
    }
}

// start 0, maximum 2: the passes widen until something is found, so exactly
// the words at the least distance (none when every word is farther).
TEST_P(MvsOracleTest, WideningFindsExactlyTheNearestWords) {
    size_t itemsFound = 0;
    for (const std::string &item : items_) {
        const WordEdits found = Search(item, 0, 2);
        const WordEdits expected = Expected(item, 2, true);
        ASSERT_EQ(found, expected) << "item " << item << "\n found:   " << DescribeOracleWords(found, index_.words)
                                   << "\n expected:" << DescribeOracleWords(expected, index_.words);
        if (!found.empty()) ++itemsFound;
    }
    EXPECT_GT(itemsFound, items_.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Indexes, MvsOracleTest,
                         ::testing::Values(OracleCase{"FileFiveBits", 5, 0},
                                           OracleCase{"ImageSixBits", 6, KT_MVS_INDEX_IN_MEMORY}),
                         [](const ::testing::TestParamInfo<OracleCase> &info) { return std::string(info.param.name); });

}  // namespace
