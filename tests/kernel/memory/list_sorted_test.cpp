// Order of lists: sorted, reverse, unique and unsorted adding, and searches,
// checked against a simple model of the expected order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "support/kernel_fixture.h"
#include "kt_list.h"
#include "support/list_contents.h"

namespace {

using kt::test::Count;
using kt::test::MakeList;
using kt::test::Records;
using kt::test::Strings;

// Only key takes part in the comparison. arrival holds the position in the sequence of adds, so
// entries with equal keys can still be told apart and their relative order checked.
struct Item {
    int32_t key;
    int32_t arrival;
};

// Orders two Items by key alone. When a user value is given it must point to an int, which goes up
// by one per call; a null user value skips the counting.
int CompareKeys(const void *pvKey, const void *pvEntry, void *pvUser) {
    if (pvUser != nullptr) ++*static_cast<int *>(pvUser);
    const int32_t a = static_cast<const Item *>(pvKey)->key;
    const int32_t b = static_cast<const Item *>(pvEntry)->key;
    // Gives -1, 0 or 1 without the overflow that a - b could have for keys far apart. For 3
    // against 5 it is 0 - 1 = -1.
    return (a > b) - (a < b);
}

struct OrderCase {
    const char *name;
    uint64_t flags;
};

// GoogleTest finds this overload through the namespace of OrderCase, so the two must stay
// together. Failures then show the case name instead of raw bytes.
void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

class ListOrder : public kt::test::KernelTest, public ::testing::WithParamInterface<OrderCase> {};

// Many keys with many duplicates: the list must equal the model order (equal
// entries in arrival order, newest first in a reverse list, the first arrival
// only in a unique list) and every add must report where its entry went.
TEST_P(ListOrder, MatchesModelForRandomKeys) {
    const uint64_t flags = GetParam().flags;
    const bool reverse = (flags & KT_LIST_REVERSE) != 0;
    const bool unique = (flags & KT_LIST_UNIQUE) != 0;
    int compares = 0;
    auto list = MakeList(flags, CompareKeys, sizeof(Item), &compares);
    ASSERT_NE(list, nullptr);

    // The fixed seed repeats the same sequence on every run. With 700 adds over at most 60
    // different keys, at least 640 of them are duplicates.
    std::mt19937 random(1234);
    std::vector<Item> model;
    for (int32_t arrival = 0; arrival < 700; ++arrival) {
        const Item item{static_cast<int32_t>(random() % 60), arrival};
        // Must be worked out before the item joins the model, or the item would find itself.
        const bool present = std::any_of(model.begin(), model.end(), [&](const Item &m) { return m.key == item.key; });
        uint64_t index = 7;
        ASSERT_EQ(_ListAdd(list.get(), &item, &index), KT_OK);
        // A refused duplicate still returns KT_OK, so the index is what tells it apart. The model
        // skips it too and keeps the first arrival.
        if (unique && present) {
            EXPECT_EQ(index, KT_LIST_NO_INDEX);
            continue;
        }
        model.push_back(item);
        // Stops the test before an index out of range is used for reading. The entry is read back
        // at once because a later add may shift it.
        ASSERT_LT(index, Count(list.get()));
        Item stored{};
        ASSERT_EQ(KTListGet(list.get(), index, &stored), KT_OK);
        EXPECT_EQ(stored.arrival, arrival);
    }
    EXPECT_GT(compares, 0) << "the user value reaches the compare function";

    // The model is still in arrival order here, so a stable sort keeps equal keys that way. Keys
    // 5, 3, 5 with arrivals 0, 1, 2 become 3(1), 5(0), 5(2) ascending and 5(2), 5(0), 3(1) in
    // reverse.
    std::stable_sort(model.begin(), model.end(), [&](const Item &a, const Item &b) {
        if (a.key != b.key) return reverse ? a.key > b.key : a.key < b.key;
        return reverse ? a.arrival > b.arrival : false;  // newest equal entry first when reverse
    });
    const std::vector<Item> entries = Records<Item>(list.get());
    // Has to be an ASSERT: the loop below indexes both vectors by the model's size.
    ASSERT_EQ(entries.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(entries[i].key, model[i].key) << "at " << i;
        EXPECT_EQ(entries[i].arrival, model[i].arrival) << "at " << i;
    }

    // A search gives the first equal entry, or where the key would go.
    for (int32_t key = -1; key <= 61; ++key) {
        // Stored keys lie in 0 to 59, so -1, 60 and 61 probe beyond both ends. The probe's arrival
        // plays no part in the comparison.
        const Item probe{key, 0};
        uint64_t index = 0;
        int found = -1;
        ASSERT_EQ(KTListFind(list.get(), &probe, &index, &found), KT_OK);
        // Finds the first entry that does not come before the key in list order. In a reverse list
        // with keys 5, 3, a search for 4 stops at the 3, giving index 1 and found 0.
        const auto first = std::find_if(model.begin(), model.end(), [&](const Item &m) {
            return reverse ? m.key <= key : m.key >= key;
        });
        EXPECT_EQ(index, static_cast<uint64_t>(first - model.begin())) << "key " << key;
        // The test against end comes first because end must not be dereferenced; it is reached
        // when the key belongs after the last entry.
        EXPECT_EQ(found, first != model.end() && first->key == key ? 1 : 0) << "key " << key;
    }
}

// Covers both flags off, each alone and both together. The case names become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Flags, ListOrder,
                         ::testing::Values(OrderCase{"Ascending", 0}, OrderCase{"Reverse", KT_LIST_REVERSE},
                                           OrderCase{"Unique", KT_LIST_UNIQUE},
                                           OrderCase{"UniqueReverse", KT_LIST_UNIQUE | KT_LIST_REVERSE}),
                         [](const auto &info) { return std::string(info.param.name); });

using ListSorted = kt::test::KernelTest;

// "B" equals the stored "b" when case is ignored. The add still returns KT_OK, only the index
// reports the refusal, and the first spelling stays.
TEST_F(ListSorted, UniqueStringListRefusesEqualEntryQuietly) {
    auto list = MakeList(KT_LIST_UNIQUE, KTListStrICmp, KT_LIST_STRINGS);
    uint64_t index = 0;
    EXPECT_EQ(_ListAdd(list.get(), "b", &index), KT_OK);
    EXPECT_EQ(_ListAdd(list.get(), "a", &index), KT_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(_ListAdd(list.get(), "B", &index), KT_OK);
    EXPECT_EQ(index, KT_LIST_NO_INDEX);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ListSorted, FindOnEmptyListGivesInsertionPoint) {
    for (uint64_t flags : {uint64_t{0}, uint64_t{KT_LIST_REVERSE}}) {
        auto list = MakeList(flags, KTListStrCmp, KT_LIST_STRINGS);
        // Both outputs start at 9, so the zeros below prove that the search writes them even when
        // there is nothing to compare.
        uint64_t index = 9;
        int found = 9;
        EXPECT_EQ(KTListFind(list.get(), "x", &index, &found), KT_OK);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(found, 0);
    }
}

// Without a compare function a list is unsorted whatever its flags: searches
// find nothing and the unique flag lets duplicates in.
TEST_F(ListSorted, NullCompareMakesUnsortedList) {
    auto list = MakeList(KT_LIST_UNIQUE, nullptr, KT_LIST_STRINGS);
    uint64_t flags = 0;
    ASSERT_EQ(KTListAttr(list.get(), &flags), KT_OK);
    // Creating the list adds KT_LIST_UNSORTED by itself, while KT_LIST_UNIQUE stays visible
    // although it has no effect here.
    EXPECT_EQ(flags, uint64_t{KT_LIST_UNIQUE | KT_LIST_UNSORTED});
    for (const char *s : {"b", "a", "b"}) ASSERT_EQ(_ListAdd(list.get(), s, nullptr), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"b", "a", "b"}));
    uint64_t index = 0;
    int found = 1;
    EXPECT_EQ(KTListFind(list.get(), "a", &index, &found), KT_OK);
    // A failed search gives the entry count, which is the place where an append would go.
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(found, 0);

    auto reverse = MakeList(KT_LIST_REVERSE, nullptr, KT_LIST_STRINGS);
    for (const char *s : {"1", "2", "3"}) ASSERT_EQ(_ListAdd(reverse.get(), s, &index), KT_OK);
    // Each add to an unsorted reverse list goes to the front, so the last one also reports index
    // 0.
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(Strings(reverse.get()), (std::vector<std::string>{"3", "2", "1"}));
}

// An unsorted list with a compare function searches linearly and keeps
// arrival order; unique still refuses equal entries.
TEST_F(ListSorted, UnsortedListWithCompareSearchesLinearly) {
    auto list = MakeList(KT_LIST_UNSORTED | KT_LIST_UNIQUE, KTListStrCmp, KT_LIST_STRINGS);
    // The second "m" is dropped although its add returns KT_OK, which leaves three entries.
    for (const char *s : {"z", "m", "a", "m"}) ASSERT_EQ(_ListAdd(list.get(), s, nullptr), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"z", "m", "a"}));
    uint64_t index = 0;
    int found = 0;
    EXPECT_EQ(KTListFind(list.get(), "a", &index, &found), KT_OK);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(KTListFind(list.get(), "q", &index, &found), KT_OK);
    // "q" would sort between "m" and "z", but in an unsorted list the insertion point is the end,
    // here 3.
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(found, 0);
}

// Inserting by position checks neither order nor uniqueness. The list grows from "b" to "z", "b";
// index 1000 then appends a second "b", and KT_LIST_NO_INDEX appends "a".
TEST_F(ListSorted, InsertIgnoresOrderAndAppendsBeyondTheEnd) {
    auto list = MakeList(KT_LIST_UNIQUE, KTListStrCmp, KT_LIST_STRINGS);
    ASSERT_EQ(_ListAdd(list.get(), "b", nullptr), KT_OK);
    ASSERT_EQ(_ListInsert(list.get(), 0, "z"), KT_OK);
    ASSERT_EQ(_ListInsert(list.get(), 1000, "b"), KT_OK);
    ASSERT_EQ(_ListInsert(list.get(), KT_LIST_NO_INDEX, "a"), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{"z", "b", "b", "a"}));
}

TEST_F(ListSorted, FindGetCopiesFirstEqualEntry) {
    auto list = MakeList(0, CompareKeys, sizeof(Item));
    for (Item item : {Item{5, 0}, Item{3, 1}, Item{5, 2}}) ASSERT_EQ(_ListAdd(list.get(), &item, nullptr), KT_OK);
    const Item key{5, 0};
    Item out{};
    // The list holds 3(1), 5(0), 5(2), so arrival 0 shows that the first of the two equal entries
    // was copied.
    ASSERT_EQ(KTListFindGet(list.get(), &key, &out), KT_OK);
    EXPECT_EQ(out.arrival, 0);

    // Eight bytes, the size of an Item, so a whole entry would fit. The filler makes it visible
    // that a failed call sets the first byte to zero.
    char text[8] = "xxxxxxx";
    const Item missing{4, 0};
    EXPECT_EQ(KTListFindGet(list.get(), &missing, text), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(text, "");
    // Filled again so that the call with a null list has to clear the buffer itself.
    std::strcpy(text, "xxxxxxx");
    EXPECT_EQ(KTListFindGet(nullptr, &key, text), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(text, "");
}

// 0x80-0xFF order before ASCII in case-insensitive string lists.
TEST_F(ListSorted, StringCompareCallbacksOrderSortedLists) {
    auto folded = MakeList(0, KTListStrICmp, KT_LIST_STRINGS);
    auto bytes = MakeList(0, KTListStrCmp, KT_LIST_STRINGS);
    for (const char *s : {"b", "\xC9t\xE9", "A", "a"}) {
        ASSERT_EQ(_ListAdd(folded.get(), s, nullptr), KT_OK);
        ASSERT_EQ(_ListAdd(bytes.get(), s, nullptr), KT_OK);
    }
    // "A" and "a" are equal here and keep their arrival order.
    EXPECT_EQ(Strings(folded.get()), (std::vector<std::string>{"\xC9t\xE9", "A", "a", "b"}));
    // Bytes compare as unsigned values: 0x41, 0x61, 0x62, then 0xC9 last.
    EXPECT_EQ(Strings(bytes.get()), (std::vector<std::string>{"A", "a", "b", "\xC9t\xE9"}));
}

struct CompareCase {
    KTListCompareFn compare;
    const char *key;
    const char *entry;
    int sign;
};

TEST_F(ListSorted, StringCompareCallbacks) {
    // A null string counts as equal to an empty one. Literals such as "\xE9" "a" are split because
    // the hex escape would otherwise take the "a" as another digit.
    const CompareCase cases[] = {
        {KTListStrCmp, "\xE9", "a", 1},          {KTListStrCmp, "ab", "ab", 0},
        {KTListStrCmp, "a", "ab", -1},           {KTListStrICmp, "\xE9", "\xC9", 0},
        {KTListStrICmp, "\xC9", "A", -1},        {KTListStrICmp, "abc", "ABD", -1},
        {KTListStrCmpAnsi, "\xE9" "a", "eb", -1}, {KTListStrICmpAnsi, "\xC9" "a", "eA", 0},
        {KTListStrCmpOem, "abc", "abc", 0},      {KTListStrICmpOem, "ABC", "abd", -1},
        {KTListStrCmp, nullptr, "", 0},          {KTListStrICmp, "", nullptr, 0},
    };
    for (const CompareCase &c : cases) {
        const int result = c.compare(c.key, c.entry, nullptr);
        // Reduces the result to -1, 0 or 1, so a callback may return any number of the right sign.
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << (c.key ? c.key : "(null)") << " vs " << (c.entry ? c.entry : "(null)");
    }
}

}  // namespace
