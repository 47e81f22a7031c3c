// Handler lists: the kernel's KTListArray and KTListNull, and the calls that
// the list functions make to a handler (find, lock and unlock brackets,
// failures, reset and delete).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/kernel_fixture.h"
#include "kt_list.h"
#include "support/list_contents.h"

namespace {

using kt::test::Count;
using kt::test::MakeList;
using kt::test::Records;

int CompareInts(const void *pvKey, const void *pvEntry, void *) {
    const int32_t a = *static_cast<const int32_t *>(pvKey);
    const int32_t b = *static_cast<const int32_t *>(pvEntry);
    return (a > b) - (a < b);
}

// Passes every call on to KTListArray, records the operations and checks that
// each lock is closed by an unlock of the same position before the next one.
struct Recorder {
    std::vector<uint32_t> operations;
    std::set<uint64_t> locked;
    int unpairedUnlocks = 0;
    int maxOpenLocks = 0;
    // Fail this operation once with the status, when set.
    uint32_t failOperation = 0xFFFFFFFFu;
    StatusCode failStatus = KT_OK;
    // Answer of an own find: -1 lets the kernel search.
    int64_t findIndex = -1;
    int findFound = 0;
};
Recorder *gRecorder = nullptr;

StatusCode RecordingHandler(HLIST list, uint32_t operation, uint64_t index, void *data) {
    Recorder &r = *gRecorder;
    r.operations.push_back(operation);
    if (operation == r.failOperation) {
        r.failOperation = 0xFFFFFFFFu;
        return r.failStatus;
    }
    if (operation == KT_LISTOP_FIND && r.findIndex >= 0) {
        auto *find = static_cast<KTListFindBlock *>(data);
        *find->pqwIndex = static_cast<uint64_t>(r.findIndex);
        *find->pbFound = r.findFound;
        return KT_OK;
    }
    if (operation == KT_LISTOP_LOCK) {
        r.locked.insert(index);
        r.maxOpenLocks = std::max(r.maxOpenLocks, static_cast<int>(r.locked.size()));
    }
    if (operation == KT_LISTOP_UNLOCK && r.locked.erase(index) == 0) ++r.unpairedUnlocks;
    return KTListArray(list, operation, index, data);
}

class ListHandler : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        gRecorder = &recorder_;
    }
    void TearDown() override {
        gRecorder = nullptr;
        KernelTest::TearDown();
    }
    Recorder recorder_;
};

// A sorted list whose records live in KTListArray orders and searches like
// any sorted list; the kernel brackets every probe with lock and unlock.
TEST_F(ListHandler, ArrayHandlerHoldsSortedRecords) {
    auto list = MakeList(KT_LIST_REVERSE, CompareInts, sizeof(int32_t));
    ASSERT_EQ(KTListHandler(list.get(), RecordingHandler, nullptr, 0), KT_OK);
    std::mt19937 random(7);
    std::vector<int32_t> model;
    for (int i = 0; i < 150; ++i) {
        const int32_t value = static_cast<int32_t>(random() % 1000);
        uint64_t index = KT_LIST_NO_INDEX;
        ASSERT_EQ(_ListAdd(list.get(), &value, &index), KT_OK);
        int32_t stored = -1;
        ASSERT_EQ(KTListGet(list.get(), index, &stored), KT_OK);
        EXPECT_EQ(stored, value);
        model.push_back(value);
    }
    std::sort(model.begin(), model.end(), std::greater<>());
    EXPECT_EQ(Records<int32_t>(list.get()), model);

    const int32_t key = model[40];
    uint64_t index = 0;
    int found = 0;
    ASSERT_EQ(KTListFind(list.get(), &key, &index, &found), KT_OK);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(index, static_cast<uint64_t>(std::find(model.begin(), model.end(), key) - model.begin()));

    EXPECT_TRUE(recorder_.locked.empty());
    EXPECT_EQ(recorder_.unpairedUnlocks, 0);
    EXPECT_EQ(recorder_.maxOpenLocks, 1);

    // In place access, replacement and removal go through the handler.
    auto *first = static_cast<int32_t *>(KTListLock(list.get(), 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, model[0]);
    KTListUnLock(list.get(), 0);
    const int32_t replacement = -5;
    ASSERT_EQ(_ListSet(list.get(), 0, &replacement), KT_OK);
    ASSERT_EQ(KTListRemove(list.get(), 1), KT_OK);
    EXPECT_EQ(Count(list.get()), model.size() - 1);
    int32_t value = 0;
    ASSERT_EQ(KTListGet(list.get(), 0, &value), KT_OK);
    EXPECT_EQ(value, -5);
    ASSERT_EQ(KTListGet(list.get(), 1, &value), KT_OK);
    EXPECT_EQ(value, model[2]);
    void *block = &value;
    EXPECT_EQ(KTListMovable(list.get(), 0, &block), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(block, nullptr);

    // Delete resets the handler first; its delete is the last call.
    recorder_.operations.clear();
    list.reset();
    EXPECT_EQ(recorder_.operations, (std::vector<uint32_t>{KT_LISTOP_RESET, KT_LISTOP_DELETE}));
}

TEST_F(ListHandler, HandlersOwnFindAnswers) {
    auto list = MakeList(0, CompareInts, sizeof(int32_t));
    ASSERT_EQ(KTListHandler(list.get(), RecordingHandler, nullptr, 0), KT_OK);
    for (int32_t v : {1, 2, 3}) ASSERT_EQ(_ListAdd(list.get(), &v, nullptr), KT_OK);
    recorder_.findIndex = 2;
    recorder_.findFound = 1;
    const int32_t key = 1;
    uint64_t index = 0;
    int found = 0;
    ASSERT_EQ(KTListFind(list.get(), &key, &index, &found), KT_OK);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(found, 1);
    int32_t out = 0;
    ASSERT_EQ(KTListFindGet(list.get(), &key, &out), KT_OK);
    EXPECT_EQ(out, 3);
}

struct FailureCase {
    const char *name;
    uint32_t operation;
};

// A handler's failure is returned and leaves the list as it was; a failing
// find or lock gives no index, a failing get an empty buffer.
TEST_F(ListHandler, FailuresLeaveTheListAsItWas) {
    const FailureCase cases[] = {
        {"find", KT_LISTOP_FIND}, {"lock", KT_LISTOP_LOCK},     {"insert", KT_LISTOP_INSERT},
        {"get", KT_LISTOP_GET},   {"remove", KT_LISTOP_REMOVE}, {"set", KT_LISTOP_SET},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto list = MakeList(0, CompareInts, sizeof(int32_t));
        ASSERT_EQ(KTListHandler(list.get(), RecordingHandler, nullptr, 0), KT_OK);
        for (int32_t v : {10, 20}) ASSERT_EQ(_ListAdd(list.get(), &v, nullptr), KT_OK);
        recorder_.failOperation = c.operation;
        recorder_.failStatus = KT_ERR_FILE_NOT_FOUND;

        const int32_t value = 15;
        uint64_t index = 0;
        StatusCode status = KT_OK;
        switch (c.operation) {
        case KT_LISTOP_FIND:
        case KT_LISTOP_LOCK: {
            int found = 1;
            status = KTListFind(list.get(), &value, &index, &found);
            EXPECT_EQ(index, KT_LIST_NO_INDEX);
            EXPECT_EQ(found, 0);
            break;
        }
        case KT_LISTOP_INSERT:
            status = _ListAdd(list.get(), &value, &index);
            EXPECT_EQ(index, KT_LIST_NO_INDEX);
            break;
        case KT_LISTOP_GET: {
            char buffer[8] = "xxxxxxx";
            status = KTListGet(list.get(), 0, buffer);
            EXPECT_STREQ(buffer, "");
            break;
        }
        case KT_LISTOP_REMOVE:
            status = KTListRemove(list.get(), 0);
            break;
        default:
            status = _ListSet(list.get(), 0, &value);
            break;
        }
        EXPECT_EQ(status, KT_ERR_FILE_NOT_FOUND);
        EXPECT_EQ(Records<int32_t>(list.get()), (std::vector<int32_t>{10, 20}));
        EXPECT_EQ(recorder_.unpairedUnlocks, 0);
    }
}

TEST_F(ListHandler, ArrayHandlerRefusesFindAndUnknownOperations) {
    auto list = MakeList(0, nullptr, sizeof(int32_t));
    ASSERT_EQ(KTListHandler(list.get(), KTListArray, nullptr, 0), KT_OK);
    KTListFindBlock find{};
    EXPECT_EQ(KTListArray(list.get(), KT_LISTOP_FIND, 0, &find), KT_ERR_LIST_NO_OPERATION);
    EXPECT_EQ(KTListArray(list.get(), 10, 0, nullptr), KT_ERR_LIST_NO_OPERATION);
    EXPECT_EQ(KTListNull(list.get(), KT_LISTOP_FIND, 0, &find), KT_ERR_LIST_NO_OPERATION);
    EXPECT_EQ(KTListNull(list.get(), 10, 0, nullptr), KT_ERR_LIST_NO_OPERATION);
    // Positions are checked on direct calls too.
    int32_t out = 0;
    EXPECT_EQ(KTListArray(list.get(), KT_LISTOP_GET, 0, &out), KT_ERR_INDEX_PAST_END);
}

TEST_F(ListHandler, NullHandlerPresentsEmptyEntries) {
    auto list = MakeList(0, nullptr, KT_LIST_STRINGS);
    ASSERT_EQ(KTListHandler(list.get(), KTListNull, nullptr, 3), KT_OK);
    ASSERT_EQ(Count(list.get()), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        char text[4] = "xyz";
        EXPECT_EQ(KTListGet(list.get(), i, text), KT_OK);
        EXPECT_STREQ(text, "");
        const auto *entry = static_cast<const uint32_t *>(KTListLock(list.get(), i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*entry, 0u);
        KTListUnLock(list.get(), i);
    }
    char text[4] = "xyz";
    EXPECT_EQ(KTListGet(list.get(), 3, text), KT_ERR_INDEX_PAST_END);

    // The handler keeps nothing, the kernel keeps the count.
    ASSERT_EQ(_ListAdd(list.get(), "ignored", nullptr), KT_OK);
    ASSERT_EQ(KTListRemove(list.get(), 0), KT_OK);
    ASSERT_EQ(KTListRemove(list.get(), 0), KT_OK);
    EXPECT_EQ(Count(list.get()), 2u);
    // No find of its own: the kernel search answers (unsorted: the count).
    uint64_t index = 0;
    int found = 1;
    EXPECT_EQ(KTListFind(list.get(), "", &index, &found), KT_OK);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(KTListReset(list.get()), KT_OK);
    EXPECT_EQ(Count(list.get()), 0u);
}

TEST_F(ListHandler, NullHandlerIsRefused) {
    auto list = MakeList(0, nullptr, 4);
    EXPECT_EQ(KTListHandler(list.get(), nullptr, nullptr, 0), KT_ERR_LIST_NO_OPERATION);
    EXPECT_EQ(KTListHandler(nullptr, KTListNull, nullptr, 0), KT_OK);
    const int32_t value = 1;
    ASSERT_EQ(_ListAdd(list.get(), &value, nullptr), KT_OK);
    EXPECT_EQ(Records<int32_t>(list.get()), std::vector<int32_t>{1});
}

}  // namespace
