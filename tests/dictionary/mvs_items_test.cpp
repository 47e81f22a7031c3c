// Search items of a pass, built on writer-made indexes opened through the
// in-memory seam: the dictionaries a term is searched in, the split of a
// term's words (number words set aside, joined letters and fractions, ZIP+4,
// the separator between words, equal items merged), qualifiers found in
// the qualifier trie with their flags and multi-word input forms, the
// bounds of the qualifier texts, and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/search/mvs_items.h"
#include "dictionary/search/mvs_split.h"
#include "dictionary/index/mvs_seam.h"
#include "dictionary/search/mvs_walk.h"
#include "kt_memory.h"
#include "kt_mvs.h"
#include "kt_status_kernel.h"
#include "support/hosts/mvs_open_request.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "support/writers/mvs_index_writer.h"

namespace kt::test {
namespace mvs_items_test {
namespace {

using mvs::SearchItem;
using mvs::SearchState;

// Letters (upper case), digits and '-' as themselves, lower case folded,
// '.' dropped, the separator 1 (multi-word entries).
MvsMap ItemsMap() {
    MvsMap map{};
    MvsMapRange(map, 'A', 'Z', 'A');
    MvsMapRange(map, 'a', 'z', 'A');
    MvsMapRange(map, '0', '9', '0');
    MvsMapByte(map, '-', '-');
    MvsMapByte(map, 1, 1);
    return map;
}

// One qualifier trie word: its text and the index of its first record.
struct TrieWord {
    std::string text;
    uint32_t first = 0;
};

MvsDictionarySpec ItemsDictionary(uint32_t flags = 0, std::vector<TrieWord> qualifierWords = {},
                                  std::vector<MvsQualifier> qualifiers = {}) {
    MvsDictionarySpec spec;
    spec.flags = flags;
    spec.objectCodes = {3};
    spec.olt = {{3, 0, 0}};
    spec.map = ItemsMap();
    spec.trie.words = {{"HIGH", -1, {}}, {std::string("HIGH\x01STREET"), -1, {}}, {"MAIN", -1, {}}};
    if (!qualifierWords.empty()) {
        spec.hasQualifiers = true;
        spec.qualifierMap = ItemsMap();
        for (const TrieWord &word : qualifierWords) spec.qualifierTrie.words.push_back({word.text, -1, MvsU32(word.first)});
        spec.qualifiers = std::move(qualifiers);
    }
    return spec;
}

// An item as text: its trie characters (separator as '|'), allowance,
// spent edits, partial switch and non-indexed word.
std::string Describe(const SearchItem &item) {
    std::string text(reinterpret_cast<const char *>(item.text), item.length);
    std::replace(text.begin(), text.end(), '\x01', '|');
    text += " a" + std::to_string(item.allowance) + " s" + std::to_string(item.spent) + " p" +
            std::to_string(item.partial);
    if (item.nonIndexed != nullptr) text += std::string(" n:") + item.nonIndexed;
    return text;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// An instance over the writer's index with its search state; closed (state
// and non-indexed words included) when it goes.
class ItemsInstance {
public:
    ItemsInstance(const MvsIndexWriter &writer, uint64_t indexFlags = 0, MVSRecogniser primary = &kt::test::MvsNoNumbers,
                  MVSRecogniser secondary = &kt::test::MvsNoNumbers) {
        const std::vector<uint8_t> bytes = writer.Bytes();
        MVSIndexDescriptor descriptor{};
        descriptor.qwFlags = indexFlags;
        status_ = mvs::OpenIndexFromBytes(bytes, descriptor, &instance_);
        if (status_ != KT_OK) return;
        instance_->primary = primary;
        instance_->secondary = secondary;
        SearchState *state = nullptr;
        status_ = mvs::EnsureSearchState(instance_, &state);
    }
    ~ItemsInstance() {
        if (instance_ == nullptr) return;
        mvs::FreeSearchStateArrays(instance_);
        mvs::CloseIndexFromBytes(instance_);
    }
    ItemsInstance(const ItemsInstance &) = delete;
    ItemsInstance &operator=(const ItemsInstance &) = delete;

    StatusCode status() const { return status_; }
    MVSInstance *get() const { return instance_; }
    SearchState &state() const { return *instance_->work; }

    // Builds the items of the terms (each due in this pass); the status.
    StatusCode Build(std::vector<MVSTerm> &terms) {
        for (MVSTerm &term : terms) term.qwFlags |= KT_MVS_TERM_SEARCH;
        request_ = MVSSearchRequest{};
        request_.ptInstance = instance_;
        request_.dwTermCount = static_cast<uint32_t>(terms.size());
        request_.ptTerms = terms.data();
        state().request = &request_;
        return mvs::BuildItems(instance_);
    }
    // The items of one term's text as descriptions, sorted.
    std::vector<std::string> ItemsOf(const char *text, uint32_t edits = 0, uint64_t flags = 0) {
        std::vector<MVSTerm> terms(1);
        terms[0].pszText = text;
        terms[0].dwEditDistance = edits;
        terms[0].qwFlags = flags;
        EXPECT_EQ(Build(terms), KT_OK) << text;
        return Described();
    }
    std::vector<std::string> Described() const {
        std::vector<std::string> texts;
        for (const SearchItem &item : state().items) texts.push_back(Describe(item));
        return Sorted(texts);
    }

private:
    MVSInstance *instance_ = nullptr;
    StatusCode status_ = KT_OK;
    MVSSearchRequest request_{};
};

MvsIndexWriter WriterOf(MvsDictionarySpec spec) {
    MvsIndexWriter writer;
    writer.AddDictionary(std::move(spec));
    return writer;
}

class MvsItemsTest : public KernelTest {};

// ---- Split: words, numbers, ZIP+4 ----------------------------------------

struct SplitCase {
    const char *name;
    uint64_t indexFlags;
    uint32_t dictionaryFlags;
    bool numbers;  // IsFormat1 as primary and secondary recogniser
    const char *text;
    uint32_t edits;
    std::vector<std::string> items;
};

TEST_F(MvsItemsTest, SplitsTermsIntoItems) {
    const SplitCase cases[] = {
        // Words are joined by the separator 1, as the trie's multi-word entries are.
        {"two words", 0, 0, false, "HIGH STREET", 0, {"HIGH|STREET a0 s0 p1"}},
        {"mapped and dropped characters", 0, 0, false, "high. street", 2, {"HIGH|STREET a2 s0 p1"}},
        {"dropped word start", 0, 0, false, ". HIGH", 0, {"HIGH a0 s0 p1"}},
        {"final star", 0, 0, false, "HIGH ST*", 0, {"HIGH|ST* a0 s0 p0"}},
        {"star after a blank", 0, 0, false, "HIGH *", 0, {"HIGH* a0 s0 p0"}},
        {"star ends the term", 0, 0, false, "MA* HIGH", 0, {"MA* a0 s0 p0"}},
        {"no partial with index flag 0x8", KT_MVS_INDEX_NO_PARTIAL, 0, false, "HIGH", 1, {"HIGH a1 s0 p0"}},
        // A number word: set aside as the non-indexed word, and moved behind the words.
        {"number and word", 0, 0, true, "12 HIGH", 0, {"HIGH a0 s0 p1 n:12", "HIGH12 a0 s0 p1"}},
        {"number with dictionary flag 0x4", 0, 0x4, true, "12 HIGH", 0, {"12|HIGH a0 s0 p1", "HIGH a0 s0 p1 n:12"}},
        {"number last", 0, 0, true, "HIGH 12", 0, {"HIGH a0 s0 p1 n:12", "HIGH12 a0 s0 p1"}},
        {"number alone", 0, 0, true, "12", 0, {"12 a0 s0 p1"}},
        // A joined single letter, and the same term read again with the letter apart.
        {"joined letter", 0, 0, true, "12 A HIGH", 0,
         {"A|HIGH a0 s0 p1 n:12", "A|HIGH12 a0 s0 p1", "HIGH a0 s0 p1 n:12A"}},
        {"joined fraction", 0, 0, true, "HIGH 12 1/2", 0, {"HIGH a0 s0 p1 n:12 1/2", "HIGH121/2 a0 s0 p1"}},
        // Equal items merge (the non-indexed words compared as texts).
        {"equal items merge", 0, 0, true, "12 12", 0, {"12 a0 s0 p1 n:12", "1212 a0 s0 p1"}},
        // ZIP+4 on a US index.
        {"zip+4", KT_MVS_INDEX_US, 0, true, "123456789", 0, {"12345 a0 s0 p1 n:6789"}},
        {"zip+4 with '-'", KT_MVS_INDEX_US, 0, true, "12345-6789", 0, {"12345 a0 s0 p1 n:6789"}},
        {"zip+4 with ND", KT_MVS_INDEX_US, 0, true, "1234567nd", 0, {"12345 a0 s0 p1 n:67ND"}},
        {"eight digits", KT_MVS_INDEX_US, 0, true, "12345678", 0, {"12345678 a0 s0 p1"}},
        {"zip+4 needs the US flag", 0, 0, true, "123456789", 0, {"123456789 a0 s0 p1"}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        ItemsInstance instance(WriterOf(ItemsDictionary(c.dictionaryFlags)), c.indexFlags,
                               c.numbers ? &IsFormat1 : &kt::test::MvsNoNumbers, c.numbers ? &IsFormat1 : &kt::test::MvsNoNumbers);
        ASSERT_EQ(instance.status(), KT_OK);
        EXPECT_EQ(instance.ItemsOf(c.text, c.edits), Sorted(c.items));
        // Every non-indexed word an item refers to is owned by the instance's list.
        for (const SearchItem &item : instance.state().items) {
            if (item.nonIndexed == nullptr) continue;
            const MVSInstance &raw = *instance.get();
            EXPECT_TRUE(std::find(raw.nonIndexedWords, raw.nonIndexedWords + raw.nonIndexedCount, item.nonIndexed) !=
                        raw.nonIndexedWords + raw.nonIndexedCount);
        }
    }
}

// A term that asks for swaps, with one edit allowed, adds an exact item for
// every two neighbouring letters of a word swapped, that edit spent; never
// across the separator, never with more edits allowed (two edits reach a
// swap already) and never for a term that does not ask.
TEST_F(MvsItemsTest, SwappedLettersCostOneEditWhenTheTermAsks) {
    const struct {
        const char *name;
        const char *text;
        uint32_t edits;
        uint64_t flags;
        std::vector<std::string> items;
    } cases[] = {
        {"one word", "KIKR", 1, KT_MVS_TERM_SWAPS,
         {"KIKR a1 s0 p1", "IKKR a0 s1 p1", "KKIR a0 s1 p1", "KIRK a0 s1 p1"}},
        {"equal neighbours give no item", "MILL", 1, KT_MVS_TERM_SWAPS,
         {"MILL a1 s0 p1", "IMLL a0 s1 p1", "MLIL a0 s1 p1"}},
        {"not across the separator", "PAKR LN", 1, KT_MVS_TERM_SWAPS,
         {"PAKR|LN a1 s0 p1", "APKR|LN a0 s1 p1", "PKAR|LN a0 s1 p1", "PARK|LN a0 s1 p1", "PAKR|NL a0 s1 p1"}},
        {"no edit allowed", "KIKR", 0, KT_MVS_TERM_SWAPS, {"KIKR a0 s0 p1"}},
        {"two edits allowed", "KIKR", 2, KT_MVS_TERM_SWAPS, {"KIKR a2 s0 p1"}},
        {"the term does not ask", "KIKR", 1, 0, {"KIKR a1 s0 p1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ItemsInstance instance(WriterOf(ItemsDictionary(0)), 0, &kt::test::MvsNoNumbers, &kt::test::MvsNoNumbers);
        ASSERT_EQ(instance.status(), KT_OK);
        EXPECT_EQ(instance.ItemsOf(c.text, c.edits, c.flags), Sorted(c.items));
    }
}

// ---- Dictionary choice ----------------------------------------------------

TEST_F(MvsItemsTest, ChoosesDictionariesByStarFilterAndTemplates) {
    // Index 0: dictionary 0 of starred terms, 1 with postcode templates, 2
    // plain (object 5); one dictionary per index takes a term.
    MvsIndexWriter writer;
    MvsDictionarySpec starred = ItemsDictionary(0x1);
    MvsDictionarySpec postcodes = ItemsDictionary();
    postcodes.templates = {"NNNNAA"};
    MvsDictionarySpec plain = ItemsDictionary();
    plain.objectCodes = {5};
    plain.olt = {{5, 255, 255}};
    writer.AddDictionary(starred);
    writer.AddDictionary(postcodes);
    writer.AddDictionary(plain);
    ItemsInstance instance(writer);
    ASSERT_EQ(instance.status(), KT_OK);

    const uint8_t object5Level2[] = {1, 5, 2, 9};
    const uint8_t object3Level1[] = {1, 3, 1, 0};
    const uint8_t object7OrObject3[] = {2, 7, 0, 0, 3, 0, 0};
    struct Case {
        const char *text;
        const uint8_t *filter;
        std::vector<uint32_t> dictionaries;
    } cases[] = {
        {"*STREET", nullptr, {0}},
        {"*", nullptr, {}},
        {"STREET", nullptr, {2}},             // no template fits: on to the next dictionary
        {"1234AB", nullptr, {1}},             // fits: the index is taken
        {"1234 A", nullptr, {1}},             // one edit from the template
        {"123 A", nullptr, {2}},              // two edits
        {"STREET", object5Level2, {2}},       // OLT level and item 255 match anything
        {"1234AB", object3Level1, {}},        // dictionary 1 holds level 0 only
        {"1234AB", object7OrObject3, {1}},
        {"*STREET", object5Level2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<MVSTerm> terms(1);
        terms[0].pszText = c.text;
        terms[0].pbyFilter = c.filter;
        ASSERT_EQ(instance.Build(terms), KT_OK);
        std::vector<uint32_t> dictionaries;
        for (const SearchItem &item : instance.state().items) dictionaries.push_back(item.dictionaryNumber);
        EXPECT_EQ(dictionaries, c.dictionaries);
    }
    // '*STREET' is searched as STREET; terms not due in the pass give nothing.
    std::vector<MVSTerm> terms(2);
    terms[0].pszText = "*STREET";
    terms[1].pszText = "MAIN";
    ASSERT_EQ(instance.Build(terms), KT_OK);
    ASSERT_EQ(instance.state().items.count, 2u);
    EXPECT_EQ(Describe(instance.state().items[0]), "STREET a0 s0 p1");
    EXPECT_EQ(instance.state().items[1].term, 1u);
    terms[0].qwFlags = 0;
    terms[1].qwFlags = 0;
    EXPECT_EQ(mvs::BuildItems(instance.get()), KT_OK);
    EXPECT_EQ(instance.state().items.count, 0u);
}


// ---- Qualifiers -----------------------------------------------------------

struct QualifierCase {
    const char *name;
    std::vector<TrieWord> trieWords;
    std::vector<MvsQualifier> qualifiers;
    const char *text;
    uint32_t edits;
    std::vector<std::string> items;
};

TEST_F(MvsItemsTest, QualifiersReplaceTheirInputForms) {
    const std::vector<TrieWord> saint = {{"SAINT", 0}};
    const std::vector<TrieWord> street = {{"STREET", 0}};
    const std::vector<TrieWord> st = {{"ST", 0}};
    const QualifierCase cases[] = {
        // The first word is searched as a prefix; its whole input word must then match.
        {"leading, exact", saint, {{"ST", "SAINT", 0x2}}, "SAINT JOHN", 0, {"JOHN|ST* a0 s0 p1"}},
        {"first word one edit short", saint, {{"ST", "SAINT", 0x2}}, "SAIN JOHN", 1,
         {"JOHN|ST* a0 s1 p1", "SAIN|JOHN a1 s0 p1"}},
        {"first word short, no edit allowed", saint, {{"ST", "SAINT", 0x2}}, "SAIN JOHN", 0, {"SAIN|JOHN a0 s0 p1"}},
        // A later word reached with no edit or with one.
        {"later word exact", street, {{"ST", "STREET", 0}}, "HIGH STREET", 0, {"HIGH|ST* a0 s0 p1"}},
        {"later word one edit", street, {{"ST", "STREET", 0}}, "HIGH STRET", 1,
         {"HIGH|ST* a0 s1 p1", "HIGH|STRET a1 s0 p1"}},
        {"later word, no edit allowed", street, {{"ST", "STREET", 0}}, "HIGH STRET", 0, {"HIGH|STRET a0 s0 p1"}},
        // Multi-word input forms take the term's following words.
        {"multi-word form", saint, {{"SJ", "SAINT JOHN", 0}}, "SAINT JOHN ROAD", 0,
         {"ROAD|SJ* a0 s0 p1", "SAINT|JOHN|ROAD a0 s0 p1"}},
        {"multi-word form, one edit", saint, {{"SJ", "SAINT JOHN", 0}}, "SAINT JON ROAD", 1,
         {"ROAD|SJ* a0 s1 p1", "SAINT|JON|ROAD a1 s0 p1"}},
        {"multi-word form not matched", saint, {{"SJ", "SAINT JOHN", 0}}, "SAINT PAUL ROAD", 1,
         {"SAINT|PAUL|ROAD a1 s0 p1"}},
        // Flags.
        {"0x1 also plain", street, {{"ST", "STREET", 0x1}}, "HIGH STREET", 0,
         {"HIGH|ST* a0 s0 p1", "HIGH|STREET a0 s0 p1"}},
        {"0x2 leading applies first", {{"NORTH", 0}}, {{"N", "NORTH", 0x2}}, "NORTH HIGH", 0, {"HIGH|N* a0 s0 p1"}},
        {"0x2 leading not after words", {{"NORTH", 0}}, {{"N", "NORTH", 0x2}}, "HIGH NORTH", 0,
         {"HIGH|NORTH a0 s0 p1"}},
        {"0x4 trailing", st, {{"STREET", "ST", 0x4}}, "HIGH ST", 0, {"HIGH|STREET* a0 s0 p1"}},
        {"0x4 trailing not first", st, {{"STREET", "ST", 0x4}}, "ST HIGH", 0, {"ST|HIGH a0 s0 p1"}},
        {"0x4 trailing then a word", st, {{"STREET", "ST", 0x4}}, "HIGH ST EAST", 0, {"HIGH|ST|EAST a0 s0 p1"}},
        {"0x8 joins the word text", {{"STR", 0}}, {{"STRASSE", "STR", 0x8 | 0x4}}, "HAUPT STR", 0,
         {"HAUPTSTRASSE a0 s0 p1"}},
        {"0x10 second record, leading", st, {{"STREET", "ST", 0x10 | 0x4}, {"SAINT", "ST", 0x2}}, "ST JOHN", 0,
         {"JOHN|SAINT* a0 s0 p1"}},
        {"0x10 first record, trailing", st, {{"STREET", "ST", 0x10 | 0x4}, {"SAINT", "ST", 0x2}}, "HIGH ST", 0,
         {"HIGH|STREET* a0 s0 p1"}},
        {"without 0x10 the next record is not tried", st, {{"STREET", "ST", 0x4}, {"SAINT", "ST", 0x2}}, "ST JOHN", 0,
         {"ST|JOHN a0 s0 p1"}},
    };
    for (const QualifierCase &c : cases) {
        SCOPED_TRACE(c.name);
        ItemsInstance instance(WriterOf(ItemsDictionary(0, c.trieWords, c.qualifiers)));
        ASSERT_EQ(instance.status(), KT_OK);
        EXPECT_EQ(instance.ItemsOf(c.text, c.edits), Sorted(c.items));
        EXPECT_EQ(instance.state().qualifierMatches.count, 0u);
    }
}

// Every word of this term matches a qualifier that also leaves the word
// plain: each word doubles the readings. The building stops exploring
// alternatives after its share and still gives the plain reading.
TEST_F(MvsItemsTest, ManyAlternativeReadingsAreCutOff) {
    ItemsInstance instance(WriterOf(ItemsDictionary(0, {{"STREET", 0}}, {{"ST", "STREET", 0x1}})));
    ASSERT_EQ(instance.status(), KT_OK);
    std::string text;
    std::string plain;
    for (int i = 0; i < 30; ++i) {  // 209 characters: within an item's text
        text += i == 0 ? "STREET" : " STREET";
        plain += i == 0 ? "STREET" : "|STREET";
    }
    const std::vector<std::string> items = instance.ItemsOf(text.c_str());
    EXPECT_FALSE(items.empty());
    EXPECT_LE(items.size(), kt::mvs::kMaxSplitAlternatives + 1);
    EXPECT_NE(std::find(items.begin(), items.end(), plain + " a0 s0 p1"), items.end());
}

// The qualifier word buffer (256 bytes) keeps whole words only: a word
// that does not fit is not searched, not searched cut short.
TEST_F(MvsItemsTest, QualifierWordBufferKeepsWholeWords) {
    ItemsInstance instance(WriterOf(ItemsDictionary(0, {{"ST", 0}}, {{"SJ", "ST", 0}})));
    ASSERT_EQ(instance.status(), KT_OK);
    // "AAAAA*" and 41 x "AAAAA" take 253 bytes with their terminators.
    std::string words;
    for (int i = 0; i < 42; ++i) words += "AAAAA ";
    std::string plain;
    for (int i = 0; i < 42; ++i) plain += "AAAAA|";
    {
        const std::string term = words + "ST";  // 3 bytes: fits
        const std::vector<std::string> items = instance.ItemsOf(term.c_str());
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0], plain.substr(0, plain.size() - 1) + "|SJ* a0 s0 p1");
    }
    {
        const std::string term = words + "STX";  // 4 bytes: does not fit, and "ST" must not stand for it
        EXPECT_EQ(instance.ItemsOf(term.c_str()), std::vector<std::string>{plain + "STX a0 s0 p1"});
    }
}

// Number words gathered into the qualifier text stop at 255 characters.
TEST_F(MvsItemsTest, QualifierTextStopsAt255Characters) {
    ItemsInstance instance(WriterOf(ItemsDictionary()), 0, &IsFormat1, &IsFormat1);
    ASSERT_EQ(instance.status(), KT_OK);
    std::string term;
    for (int i = 0; i < 200; ++i) term += "12 ";
    instance.ItemsOf(term.c_str());
    std::string digits;
    for (int i = 0; i < 128; ++i) digits += "12";
    digits.resize(255);
    ASSERT_EQ(instance.state().items.count, 2u);  // with the first or last number set aside (equal), and without
    for (const SearchItem &item : instance.state().items) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(item.text), item.length), digits);
    }
}

// The words of an item are separated as the trie's multi-word entries are:
// HIGH STREET reaches the entry HIGH, separator, STREET with no edit.
TEST_F(MvsItemsTest, TwoWordItemReachesTheTwoWordEntryWithoutEdits) {
    MvsIndexWriter writer;
    MvsDictionarySpec spec = ItemsDictionary();
    const int high = writer.AddRecord(3, {0x00});
    const int highStreet = writer.AddRecord(3, {0x00});
    spec.trie.words = {{"HIGH", high, {}}, {std::string("HIGH\x01STREET"), highStreet, {}}};
    writer.AddDictionary(spec);
    const MvsIndexImage image = writer.Build();
    ItemsInstance instance(writer);
    ASSERT_EQ(instance.status(), KT_OK);
    std::vector<MVSTerm> terms(1);  // the walk reads the request's terms
    terms[0].pszText = "HIGH STREET";
    ASSERT_EQ(instance.Build(terms), KT_OK);
    ASSERT_EQ(instance.Described(), std::vector<std::string>{"HIGH|STREET a0 s0 p1"});
    SearchState &state = instance.state();
    const SearchItem &item = state.items[0];
    state.walkFirstItem = 0;
    state.queueGrowth = 100;
    ASSERT_EQ(mvs::PushSearchNode(instance.get(), instance.get()->dictionaries->wordTrie.start,
                                  mvs::PackNodeState(0, static_cast<uint8_t>(item.length), item.allowance, 0)),
              KT_OK);
    ASSERT_EQ(mvs::WalkTrie(instance.get(), instance.get()->dictionaries->wordTrie), KT_OK);
    ASSERT_EQ(state.matches.count, 1u);
    EXPECT_EQ(state.matches[0].edits, 0u);
    EXPECT_EQ(state.matches[0].dataPosition, image.layout.recordPositions.at(highStreet));
}

// ---- Postcode templates ---------------------------------------------------

// A text fits a dictionary's templates exactly when one of them lies within
// one edit (wildcards included): judged against the edit distance itself on
// seeded random texts and templates of every length near each other's,
// with and without '*' and '?', compared unchanged (raw templates).
TEST(MvsTemplateFitTest, AgreesWithTheEditDistanceOfEveryTemplate) {
    std::vector<std::string> templates = {"AN NAA", "ANN NAA", "AAN NAA", "AANN NAA", "ANA NAA", "AANA NAA",
                                          "NA*AN",  "N?N",     "",        "?",        "AAAAAAAAAAAA"};
    std::vector<char *> pointers;
    for (std::string &text : templates) pointers.push_back(text.data());
    mvs::Dictionary dictionary;
    dictionary.flags = mvs::kDictionaryRawTemplates;
    dictionary.templates = pointers.data();
    dictionary.templateCount = static_cast<uint32_t>(pointers.size());
    auto reference = [&templates](const char *text) {
        return std::any_of(templates.begin(), templates.end(), [text](const std::string &candidate) {
            return EditDistance(candidate.c_str(), text, KT_MVS_WHOLE_TEXT, KT_MVS_WHOLE_TEXT) <= 1;
        });
    };
    uint32_t seed = 20261217;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const char kAlphabet[] = "AN ?*B";
    uint32_t fits = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const uint32_t length = next() % 14;
        for (uint32_t i = 0; i < length; ++i) text += kAlphabet[next() % (n % 3 == 0 ? 6 : 3)];
        SCOPED_TRACE(text);
        const bool expected = reference(text.c_str());
        ASSERT_EQ(mvs::TemplateFit(dictionary, text.c_str()), expected);
        fits += expected ? 1 : 0;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(fits, 2000u);
    EXPECT_LT(fits, 18000u);
}

// ---- Allocation failures --------------------------------------------------

class MvsItemsSqueezeTest : public LimitedMemoryTest<4000000> {};

// Items, non-indexed words, split states and the qualifier walk under less
// and less memory: every failure is -1001 and leaks nothing, and the
// instance then builds the same items as with memory enough.
TEST_F(MvsItemsSqueezeTest, FailuresGiveNoMemoryAndLeaveTheInstanceUsable) {
    const MvsIndexWriter writer = WriterOf(ItemsDictionary(0, {{"SAINT", 0}, {"ST", 1}},
                                                           {{"ST", "SAINT", 0x1}, {"STREET", "ST", 0x4}}));
    const char *kTerm = "12 A SAINT JOHN ST 12345";
    std::vector<std::string> expected;
    {
        ItemsInstance instance(writer, KT_MVS_INDEX_US, &IsFormat1, &IsFormat1);
        ASSERT_EQ(instance.status(), KT_OK);
        expected = instance.ItemsOf(kTerm, 1);
        ASSERT_GE(expected.size(), 4u);
    }
    bool failed = false;
    bool built = false;
    const uint64_t blocks = Usage().qwDataCount;
    for (uint64_t room = 0; room < 400000 && !built; room += 128) {
        SCOPED_TRACE(room);
        {
            ItemsInstance instance(writer, KT_MVS_INDEX_US, &IsFormat1, &IsFormat1);
            ASSERT_EQ(instance.status(), KT_OK);
            void *filler = FillAllBut(room);
            if (filler == nullptr) continue;
            std::vector<MVSTerm> terms(1);
            terms[0].pszText = kTerm;
            terms[0].dwEditDistance = 1;
            const StatusCode status = instance.Build(terms);
            KTFreeFixed(filler);
            if (status == KT_OK) {
                built = true;
                EXPECT_EQ(instance.Described(), expected);
            } else {
                failed = true;
                EXPECT_EQ(status, KT_ERR_NO_MEMORY);
                std::vector<MVSTerm> again(1);
                again[0].pszText = kTerm;
                again[0].dwEditDistance = 1;
                ASSERT_EQ(instance.Build(again), KT_OK);
                EXPECT_EQ(instance.Described(), expected);
            }
        }
        EXPECT_EQ(Usage().qwDataCount, blocks);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(built);
}

}  // namespace
}  // namespace mvs_items_test
}  // namespace kt::test
