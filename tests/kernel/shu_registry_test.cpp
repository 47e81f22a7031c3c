// The shared-object registry in one thread: the request layout, creating an
// object once per key and releasing it with the last user, exact keys, the
// must-exist flag, failing callbacks, refused requests, and the counting of
// starts and shut downs across several kernel start-ups in one process.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_request.h"
#include "kt_shared_objects.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "support/shu_requests.h"

namespace {

using kt::test::ShuAcquire;
using kt::test::ShuAcquireRequest;
using kt::test::ShuHeader;
using kt::test::ShuRelease;
using kt::test::ShuShutdown;
using kt::test::ShuStart;

// The block is shared with callers written in C: the offsets are fixed.
static_assert(offsetof(ShuRequest, iStatus) == offsetof(RequestBlock, iStatus), "status before the instance place");
static_assert(offsetof(ShuRequest, qwPool) == offsetof(RequestBlock, pvInstance), "pool in the instance place");
static_assert(offsetof(ShuRequest, u.tAcquire.sKey) == 32);
static_assert(offsetof(ShuRequest, u.tAcquire.pfnCreate) == 288);
static_assert(offsetof(ShuRequest, u.tAcquire.pfnRelease) == 296);
static_assert(offsetof(ShuRequest, u.tAcquire.pvUser) == 304);
static_assert(offsetof(ShuRequest, u.tAcquire.pvObject) == 312);
static_assert(offsetof(ShuRequest, u.tAcquire.dwMustExist) == 320);
static_assert(offsetof(ShuRequest, u.tRelease.pvReleaseValue) == 288);

constexpr uint64_t kPool = 9;
constexpr StatusCode kCallbackFailure = -7777;

// One call of a test callback.
struct Call {
    char kind;       // 'c' create, 'r' release
    uint64_t count;  // the user count it was given
    void *value;     // the stored value when it was called
    bool operator==(const Call &other) const {
        return kind == other.kind && count == other.count && value == other.value;
    }
};
std::ostream &operator<<(std::ostream &out, const Call &call) {
    return out << call.kind << "(" << call.count << ", " << call.value << ")";
}

std::vector<Call> g_calls;
StatusCode g_createStatus = KT_OK;  // what CreateObject leaves in the request
int g_leftover;                     // a value that a callback leaves in an entry

// Creates an int when the entry holds none (NULL or the leftover mark) and
// hands the stored one out; with g_createStatus set it fails, leaving the
// leftover mark in the entry.
void CreateObject(void **value, uint64_t count, ShuRequest *request) {
    g_calls.push_back({'c', count, *value});
    if (g_createStatus != KT_OK) {
        *value = &g_leftover;
        request->iStatus = g_createStatus;
        return;
    }
    if (*value == nullptr || *value == &g_leftover) *value = new int(static_cast<int>(g_calls.size()));
    request->u.tAcquire.pvObject = *value;
    request->iStatus = KT_OK;
}

// Frees the object with its last user and clears the entry.
void ReleaseObject(void **value, void *, uint64_t count) {
    g_calls.push_back({'r', count, *value});
    if (count == 0) {
        delete static_cast<int *>(*value);
        *value = nullptr;
    }
}

// Frees the object with its last user and leaves the leftover mark.
void ReleaseLeavingMark(void **value, void *, uint64_t count) {
    g_calls.push_back({'r', count, *value});
    if (count == 0) {
        delete static_cast<int *>(*value);
        *value = &g_leftover;
    }
}

void ResetCalls() {
    g_calls.clear();
    g_createStatus = KT_OK;
}

class SharedObjects : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(ShuStart(), KT_OK);
        ResetCalls();
    }
    void TearDown() override {
        EXPECT_EQ(ShuShutdown(), KT_OK);
        KernelTest::TearDown();
    }
};

TEST_F(SharedObjects, TwoAcquiresOfOneKeyCreateOnceAndTheLastReleaseFrees) {
    void *first = nullptr;
    void *second = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "data/tree", CreateObject, ReleaseObject, &first), KT_OK);
    ASSERT_EQ(ShuAcquire(kPool, "data/tree", CreateObject, ReleaseObject, &second), KT_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(ShuRelease(kPool, "data/tree", first), KT_OK);
    EXPECT_EQ(ShuRelease(kPool, "data/tree", second), KT_OK);
    // The second create is handed the object of the first; the last release
    // sees the count reach 0 and frees it (a leak would fail the run).
    EXPECT_EQ(g_calls, (std::vector<Call>{{'c', 0, nullptr}, {'c', 1, first}, {'r', 1, first}, {'r', 0, first}}));
}

TEST_F(SharedObjects, KeysAreComparedExactly) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Data/Tree", "data/tree"}, {"key", "key "}, {"abc", "ab"}, {"", "x"}};
    for (const auto &[one, other] : pairs) {
        ResetCalls();
        void *a = nullptr;
        void *b = nullptr;
        ASSERT_EQ(ShuAcquire(kPool, one, CreateObject, ReleaseObject, &a), KT_OK);
        ASSERT_EQ(ShuAcquire(kPool, other, CreateObject, ReleaseObject, &b), KT_OK);
        EXPECT_NE(a, b) << "'" << one << "' and '" << other << "'";
        EXPECT_EQ(g_calls, (std::vector<Call>{{'c', 0, nullptr}, {'c', 0, nullptr}}));
        ShuRelease(kPool, one, a);
        ShuRelease(kPool, other, b);
    }
}

TEST_F(SharedObjects, KeyFillingTheFieldIsStoredCutTo255) {
    const std::string full(KT_SHU_KEY_SIZE, 'k');  // no terminator in the field
    const std::string cut(KT_SHU_KEY_SIZE - 1, 'k');
    void *a = nullptr;
    void *b = nullptr;
    void *c = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, full, CreateObject, ReleaseObject, &a), KT_OK);
    ASSERT_EQ(ShuAcquire(kPool, full, CreateObject, ReleaseObject, &b), KT_OK);
    ASSERT_EQ(ShuAcquire(kPool, cut, CreateObject, ReleaseObject, &c), KT_OK);
    // The full key never matches its stored, cut form; the cut key finds the
    // first of the two entries.
    EXPECT_NE(a, b);
    EXPECT_EQ(c, a);
    EXPECT_EQ(g_calls, (std::vector<Call>{{'c', 0, nullptr}, {'c', 0, nullptr}, {'c', 1, a}}));
    ShuRelease(kPool, cut, a);
    ShuRelease(kPool, cut, c);
    // The second entry is reached by no key; free its object here.
    delete static_cast<int *>(b);
}

TEST_F(SharedObjects, MustExistOnAnEmptyPoolFailsAndTheNextAcquireSetsTheCallbacks) {
    // An attach without callbacks to a pool without entries leaves the
    // pool's callbacks empty; the next acquire sets them again.
    EXPECT_EQ(ShuAcquire(kPool, "dict", nullptr, nullptr, nullptr, 1), KT_ERR_SHU_NOT_FOUND);
    void *object = nullptr;
    EXPECT_EQ(ShuAcquire(kPool, "dict", CreateObject, ReleaseObject, &object), KT_OK);
    EXPECT_EQ(g_calls, (std::vector<Call>{{'c', 0, nullptr}}));
    ShuRelease(kPool, "dict", object);
}

TEST_F(SharedObjects, MustExistAttachesThroughThePoolsCallbacks) {
    void *owner = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "dict", CreateObject, ReleaseObject, &owner), KT_OK);

    // A key not present: refused, nothing created.
    EXPECT_EQ(ShuAcquire(kPool, "other", nullptr, nullptr, nullptr, 1), KT_ERR_SHU_NOT_FOUND);
    // The present key: the pool's callbacks serve the request that has none.
    void *attached = nullptr;
    EXPECT_EQ(ShuAcquire(kPool, "dict", nullptr, nullptr, &attached, 1), KT_OK);
    EXPECT_EQ(attached, owner);
    EXPECT_EQ(ShuRelease(kPool, "dict", attached), KT_OK);
    EXPECT_EQ(ShuRelease(kPool, "dict", owner), KT_OK);
    EXPECT_EQ(g_calls,
              (std::vector<Call>{{'c', 0, nullptr}, {'c', 1, owner}, {'r', 1, owner}, {'r', 0, owner}}));
}

TEST_F(SharedObjects, ReleasedEntryIsReusedWithTheValueItsCallbackLeft) {
    void *object = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "log", CreateObject, ReleaseLeavingMark, &object), KT_OK);
    ShuRelease(kPool, "log", object);
    ASSERT_EQ(ShuAcquire(kPool, "log", CreateObject, ReleaseLeavingMark, &object), KT_OK);
    ShuRelease(kPool, "log", object);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[2], (Call{'c', 0, &g_leftover}));
}

TEST_F(SharedObjects, CreateFailureIsReturnedAndCountsNoUser) {
    g_createStatus = kCallbackFailure;
    ShuRequest request = ShuAcquireRequest(kPool, "tree", CreateObject, ReleaseObject);
    EXPECT_EQ(KTSHUApi(&request), kCallbackFailure);
    EXPECT_EQ(request.iStatus, kCallbackFailure);

    // The entry stays with what the callback left, and has no user.
    g_createStatus = KT_OK;
    void *object = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "tree", CreateObject, ReleaseObject, &object), KT_OK);
    EXPECT_EQ(g_calls, (std::vector<Call>{{'c', 0, nullptr}, {'c', 0, &g_leftover}}));
    ShuRelease(kPool, "tree", object);
}

TEST_F(SharedObjects, ReleaseOfAnAbsentKeyOrOfAnEntryWithoutUsersIsIgnored) {
    EXPECT_EQ(ShuRelease(kPool, "never", nullptr), KT_OK);
    void *first = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "tree", CreateObject, ReleaseLeavingMark, &first), KT_OK);
    EXPECT_EQ(ShuRelease(kPool, "tree", first), KT_OK);
    EXPECT_EQ(ShuRelease(kPool, "tree", first), KT_OK);  // one release too many
    EXPECT_EQ(ShuRelease(kPool, "absent", first), KT_OK);
    // The count did not wrap: the next user is again the first.
    void *second = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "tree", CreateObject, ReleaseLeavingMark, &second), KT_OK);
    EXPECT_EQ(g_calls, (std::vector<Call>{{'c', 0, nullptr}, {'r', 0, first}, {'c', 0, &g_leftover}}));
    ShuRelease(kPool, "tree", second);
}

TEST_F(SharedObjects, UnknownFunctionCodeIsRefusedWithoutReport) {
    for (uint32_t code : {4u, 99u, 0xFFFFFFFFu}) {
        ShuRequest request = ShuHeader(code);
        request.iStatus = 12345;
        EXPECT_EQ(KTSHUApi(&request), KT_ERR_SHU_BAD_FUNCTION) << code;
        EXPECT_EQ(request.iStatus, int64_t{KT_ERR_SHU_BAD_FUNCTION}) << code;
    }
    EXPECT_EQ(LowErrorLogGet(KT_ERRQUERY_ALL, 0), nullptr);
}

TEST_F(SharedObjects, PoolNumberOutsideThePoolsIsRefused) {
    for (uint64_t pool : {uint64_t{KT_SHU_POOL_COUNT}, uint64_t{1000}, ~uint64_t{0}}) {
        ShuRequest acquire = ShuAcquireRequest(pool, "key", CreateObject, ReleaseObject);
        EXPECT_EQ(KTSHUApi(&acquire), KT_ERR_SHU_BAD_REQUEST) << pool;
        EXPECT_EQ(acquire.iStatus, int64_t{KT_ERR_SHU_BAD_REQUEST}) << pool;
        EXPECT_EQ(ShuRelease(pool, "key", nullptr), KT_ERR_SHU_BAD_REQUEST) << pool;
    }
    EXPECT_TRUE(g_calls.empty());
    const char *reported = LowErrorLogGet(0, 0);
    ASSERT_NE(reported, nullptr);
    EXPECT_NE(std::string(reported).find("SHR: Pool number out of range"), std::string::npos) << reported;

    // The first and the last pool serve.
    for (uint64_t pool : {uint64_t{0}, uint64_t{KT_SHU_POOL_COUNT - 1}}) {
        void *object = nullptr;
        EXPECT_EQ(ShuAcquire(pool, "key", CreateObject, ReleaseObject, &object), KT_OK) << pool;
        EXPECT_EQ(ShuRelease(pool, "key", object), KT_OK) << pool;
    }
}

TEST_F(SharedObjects, AcquireWithoutCreateCallbackIsRefusedAndAddsNoEntry) {
    EXPECT_EQ(ShuAcquire(kPool, "key", nullptr, ReleaseObject, nullptr), KT_ERR_SHU_BAD_REQUEST);
    // No entry was added: an attach to the key still fails.
    EXPECT_EQ(ShuAcquire(kPool, "key", CreateObject, ReleaseObject, nullptr, 1), KT_ERR_SHU_NOT_FOUND);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SharedObjects, NullRequestIsRefused) { EXPECT_EQ(KTSHUApi(nullptr), KT_ERR_SHU_BAD_REQUEST); }

TEST_F(SharedObjects, StartAndShutDownReadTheHeaderOnly) {
    // A bare header on the heap: a read past its end would be caught.
    for (uint32_t code : {KT_SHU_START, KT_SHU_SHUTDOWN}) {
        auto *block = static_cast<RequestBlock *>(std::calloc(1, sizeof(RequestBlock)));
        ASSERT_NE(block, nullptr);
        block->qwSize = sizeof(RequestBlock);
        block->dwVersion = KT_SHU_VERSION;
        block->dwFunction = code;
        block->iStatus = 12345;
        EXPECT_EQ(KTSHUApi(reinterpret_cast<ShuRequest *>(block)), KT_OK);
        EXPECT_EQ(block->iStatus, 0);
        std::free(block);
    }
}

// ---- Memory: exhaustion and the freeing of pools ------------------------

class SharedObjectsMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { ResetCalls(); }
};

TEST_F(SharedObjectsMemory, NoMemoryForANewKeyLeavesThePoolUnchanged) {
    constexpr uint64_t kLimit = 100000;
    settings_.Set("MemLimit", std::to_string(kLimit));
    BeginWith("Plain");
    ASSERT_EQ(ShuStart(), KT_OK);
    void *object = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "first", CreateObject, ReleaseObject, &object), KT_OK);

    // Leave less room than one more entry needs.
    const uint64_t room = kLimit - kt::test::Usage().qwHeapBytes;
    void *filler = _AllocFixed(0, (room - 128) & ~uint64_t{7});
    ASSERT_NE(filler, nullptr);
    EXPECT_EQ(ShuAcquire(kPool, "second", CreateObject, ReleaseObject, nullptr), KT_ERR_NO_MEMORY);
    const char *reported = LowErrorLogGet(0, 0);
    ASSERT_NE(reported, nullptr);
    EXPECT_NE(std::string(reported).find("SHR: Can't (re)allocate key space"), std::string::npos) << reported;

    // The existing entry is intact and no entry was added.
    void *again = nullptr;
    EXPECT_EQ(ShuAcquire(kPool, "first", CreateObject, ReleaseObject, &again), KT_OK);
    EXPECT_EQ(again, object);
    EXPECT_EQ(ShuAcquire(kPool, "second", nullptr, nullptr, nullptr, 1), KT_ERR_SHU_NOT_FOUND);
    EXPECT_EQ(g_calls, (std::vector<Call>{{'c', 0, nullptr}, {'c', 1, object}}));
    KTFreeFixed(filler);
    ShuRelease(kPool, "first", object);
    ShuRelease(kPool, "first", again);
    EXPECT_EQ(ShuShutdown(), KT_OK);
}

TEST_F(SharedObjectsMemory, OnlyTheLastOfThreeShutDownsFreesThePools) {
    BeginWith("Plain");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ShuStart(), KT_OK);
    const uint64_t base = kt::test::Usage().qwDataCount;
    void *object = nullptr;

    // Each shut down but the last keeps the entry and its leftover value.
    for (int i = 0; i < 3; ++i) {
        ResetCalls();
        ASSERT_EQ(ShuAcquire(kPool, "tree", CreateObject, ReleaseLeavingMark, &object), KT_OK);
        ShuRelease(kPool, "tree", object);
        EXPECT_EQ(g_calls[0], (Call{'c', 0, i == 0 ? nullptr : &g_leftover})) << "round " << i;
        EXPECT_EQ(kt::test::Usage().qwDataCount, base + 1) << "round " << i;
        EXPECT_EQ(ShuShutdown(), KT_OK);
    }
    EXPECT_EQ(kt::test::Usage().qwDataCount, base) << "the last shut down frees the entries";
    EXPECT_EQ(ShuShutdown(), KT_OK) << "a shut down too many";

    // The registry starts afresh: one start is matched by one shut down.
    ResetCalls();
    ASSERT_EQ(ShuStart(), KT_OK);
    ASSERT_EQ(ShuAcquire(kPool, "tree", CreateObject, ReleaseObject, &object), KT_OK);
    ShuRelease(kPool, "tree", object);
    EXPECT_EQ(g_calls[0], (Call{'c', 0, nullptr}));
    EXPECT_EQ(ShuShutdown(), KT_OK);
    EXPECT_EQ(kt::test::Usage().qwDataCount, base);
}

// ---- Across kernel start-ups ---------------------------------------------

StatusCode BeginKernel() {
    return KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr,
                          nullptr);
}

TEST(SharedObjectsLife, ServesThreeKernelStartUpsInOneProcess) {
    ResetCalls();
    // 1: the kernel stops while a user still holds the registry: the
    // kernel's last shut-down frees the pools' entries (the object belongs
    // to the user, who frees it here).
    ASSERT_EQ(BeginKernel(), KT_OK);
    ASSERT_EQ(ShuStart(), KT_OK);
    void *object = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "tree", CreateObject, ReleaseObject, &object), KT_OK);
    KTEndLibrary(0);
    delete static_cast<int *>(object);

    // 2: the registry is still started once; its pools begin empty.
    ASSERT_EQ(BeginKernel(), KT_OK);
    ASSERT_EQ(ShuAcquire(kPool, "tree", CreateObject, ReleaseObject, &object), KT_OK);
    ShuRelease(kPool, "tree", object);
    EXPECT_EQ(ShuShutdown(), KT_OK);
    KTEndLibrary(0);

    // 3: a full round of start, acquire, release and shut down.
    ASSERT_EQ(BeginKernel(), KT_OK);
    ASSERT_EQ(ShuStart(), KT_OK);
    ASSERT_EQ(ShuAcquire(kPool, "tree", CreateObject, ReleaseObject, &object), KT_OK);
    ShuRelease(kPool, "tree", object);
    EXPECT_EQ(ShuShutdown(), KT_OK);
    KTEndLibrary(0);

    std::vector<Call> creates;
    for (const Call &call : g_calls) {
        if (call.kind == 'c') creates.push_back(call);
    }
    EXPECT_EQ(creates, (std::vector<Call>(3, Call{'c', 0, nullptr})));
}

}  // namespace
