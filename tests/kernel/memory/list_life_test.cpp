// Life of lists: creation with and without the head pool, attributes,
// attachment with deferred deletion, NULL lists, and adding the lines of a
// text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/kernel_fixture.h"
#include "kt_list.h"
#include "support/list_contents.h"

namespace {

using kt::test::Count;
using kt::test::MakeList;
using kt::test::Strings;

using ListLife = kt::test::KernelTest;

TEST_F(ListLife, AttributesOfTheHead) {
    auto list = MakeList(KT_LIST_UNIQUE | KT_LIST_REVERSE, KTListStrCmp, 24);
    uint64_t flags = 0;
    uint32_t size = 0;
    ASSERT_EQ(KTListAttr(list.get(), &flags), KT_OK);
    ASSERT_EQ(KTListSize(list.get(), &size), KT_OK);
    EXPECT_EQ(flags, uint64_t{KT_LIST_UNIQUE | KT_LIST_REVERSE});
    EXPECT_EQ(size, 24u);
}

// Heads and records come from pools once the pool is set, and from the
// allocator before; both kinds of list work and free alike.
TEST_F(ListLife, ListsWorkWithAndWithoutTheHeadPool) {
    auto before = MakeList(0, nullptr, 16);
    ListStartup();
    ASSERT_NE(ghListHeadPool, nullptr);
    auto during = MakeList(0, nullptr, 16);
    const char record[16] = "fifteen chars..";
    for (HLIST list : {before.get(), during.get()}) {
        for (int i = 0; i < 40; ++i) ASSERT_EQ(_ListAdd(list, record, nullptr), KT_OK);
        char out[16] = {};
        ASSERT_EQ(KTListGet(list, 39, out), KT_OK);
        EXPECT_EQ(std::memcmp(out, record, sizeof record), 0);
    }
    during.reset();
    before.reset();
    ListShutdown();
    EXPECT_EQ(ghListHeadPool, nullptr);
}

// Deleting an attached list only marks it: the detach that ends the last
// attachment frees it (the leak checker reports a list never freed).
TEST_F(ListLife, DeleteOfAttachedListWaitsForLastDetach) {
    HLIST list = _ListCreate(0, KTListStrCmp, KT_LIST_STRINGS, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(_ListAdd(list, "entry", nullptr), KT_OK);
    EXPECT_EQ(KTListAttach(list), KT_OK);
    EXPECT_EQ(KTListAttach(list), KT_OK);
    EXPECT_EQ(KTListDelete(list), list);
    EXPECT_EQ(KTListDetach(list), KT_OK);
    EXPECT_EQ(Strings(list), std::vector<std::string>{"entry"});
    EXPECT_EQ(KTListDetach(list), KT_OK);  // frees the list

    // Detaching a list that was never deleted leaves it alive.
    HLIST kept = _ListCreate(0, nullptr, KT_LIST_STRINGS, nullptr);
    KTListAttach(kept);
    KTListDetach(kept);
    KTListDetach(kept);
    EXPECT_EQ(Count(kept), 0u);
    EXPECT_EQ(KTListDelete(kept), nullptr);
}

TEST_F(ListLife, NullListAnswers) {
    uint64_t count = 9, flags = 9, index = 9;
    uint32_t size = 9;
    int found = 9;
    char text[4] = "xyz";
    void *block = text;
    EXPECT_EQ(KTListDelete(nullptr), nullptr);
    EXPECT_EQ(KTListReset(nullptr), KT_OK);
    EXPECT_EQ(KTListAttach(nullptr), KT_OK);
    EXPECT_EQ(KTListDetach(nullptr), KT_OK);
    EXPECT_EQ(KTListEntries(nullptr, &count), KT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(KTListAttr(nullptr, &flags), KT_ERR_NO_MEMORY);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(KTListSize(nullptr, &size), KT_ERR_NO_MEMORY);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(KTListFind(nullptr, "k", &index, &found), KT_OK);
    EXPECT_EQ(index, KT_LIST_NO_INDEX);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(_ListAdd(nullptr, "k", &index), KT_ERR_NO_MEMORY);
    EXPECT_EQ(index, KT_LIST_NO_INDEX);
    EXPECT_EQ(_ListInsert(nullptr, 0, "k"), KT_ERR_NO_MEMORY);
    EXPECT_EQ(_ListSet(nullptr, 0, "k"), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(KTListRemove(nullptr, 0), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(KTListGet(nullptr, 0, text), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(KTListLock(nullptr, 0), nullptr);
    KTListUnLock(nullptr, 0);
    EXPECT_EQ(KTListMovable(nullptr, 0, &block), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(_ListAddStrArray(nullptr, "a"), KT_ERR_NO_MEMORY);
}

struct LinesCase {
    const char *text;
    std::vector<std::string> entries;
};

TEST_F(ListLife, AddStrArrayAddsOneEntryPerLine) {
    const std::string longLine(250, 'x');
    const LinesCase cases[] = {
        {"a\nb", {"a", "b"}},
        {"a\n", {"a", ""}},
        {"a\r\nb\r\n", {"a\r", "b\r", ""}},
        {"", {""}},
        {"\n\n", {"", "", ""}},
    };
    for (const LinesCase &c : cases) {
        auto list = MakeList(0, nullptr, KT_LIST_STRINGS);
        EXPECT_EQ(_ListAddStrArray(list.get(), c.text), KT_OK);
        EXPECT_EQ(Strings(list.get()), c.entries) << '"' << c.text << '"';
    }
    // A line longer than 199 characters is cut; the next line still follows.
    auto list = MakeList(0, nullptr, KT_LIST_STRINGS);
    EXPECT_EQ(_ListAddStrArray(list.get(), (longLine + "\nnext").c_str()), KT_OK);
    EXPECT_EQ(Strings(list.get()), (std::vector<std::string>{std::string(199, 'x'), "next"}));
    EXPECT_EQ(_ListAddStrArray(list.get(), nullptr), KT_OK);
    EXPECT_EQ(Count(list.get()), 2u);
}

// The unique flag and the order apply as for _ListAdd; the first refused add
// ends the text (a kept-block list cannot take text at all).
TEST_F(ListLife, AddStrArrayFollowsTheListsRules) {
    auto sorted = MakeList(KT_LIST_UNIQUE, KTListStrICmp, KT_LIST_STRINGS);
    EXPECT_EQ(_ListAddStrArray(sorted.get(), "pear\nApple\napple\nfig"), KT_OK);
    EXPECT_EQ(Strings(sorted.get()), (std::vector<std::string>{"Apple", "fig", "pear"}));

    auto kept = MakeList(KT_LIST_BY_POINTER, nullptr, KT_LIST_STRINGS);
    EXPECT_EQ(_ListAddStrArray(kept.get(), "a\nb"), KT_ERR_LIST_NO_OPERATION);
    EXPECT_EQ(Count(kept.get()), 0u);
    auto sized = MakeList(KT_LIST_SIZED, nullptr, 0);
    EXPECT_EQ(_ListAddStrArray(sized.get(), "abcdefgh"), KT_ERR_LIST_NO_OPERATION);
    EXPECT_EQ(Count(sized.get()), 0u);
}

// Records larger than the line buffer receive the line padded with zeros.
TEST_F(ListLife, AddStrArrayIntoLargeRecords) {
    struct Wide {
        char text[300];
    };
    auto list = MakeList(0, nullptr, sizeof(Wide));
    ASSERT_EQ(_ListAddStrArray(list.get(), "one\ntwo"), KT_OK);
    const auto records = kt::test::Records<Wide>(list.get());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[1].text, "two");
    for (size_t i = 4; i < sizeof(Wide); ++i) EXPECT_EQ(records[0].text[i], '\0') << i;
}

}  // namespace
