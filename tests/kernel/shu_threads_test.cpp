// The shared-object registry under concurrent use: one object shared by many
// threads is created and freed by one callback at a time, entries grow while
// other threads look them up, and starts and last shut downs race with each
// other without deadlock or lost objects.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kt_shared_objects.h"
#include "support/kernel_fixture.h"
#include "support/shu_requests.h"

namespace {

using kt::test::ShuAcquire;
using kt::test::ShuRelease;
using kt::test::ShuShutdown;
using kt::test::ShuStart;

constexpr uint64_t kPool = 11;
constexpr int kThreads = 8;
constexpr int kRounds = 200;
constexpr int kMagic = 0x5EED;

struct Shared {
    int magic;
};

std::atomic<int> g_inside{0};    // callbacks of the pool running now
std::atomic<bool> g_fault{false};  // overlapping callbacks or a lost object
std::atomic<int> g_created{0};
std::atomic<int> g_freed{0};

// Marks the time inside a callback; two at once in one pool is an overlap.
struct InsideCallback {
    InsideCallback() {
        if (g_inside.fetch_add(1) != 0) g_fault = true;
    }
    ~InsideCallback() { g_inside.fetch_sub(1); }
};

void Create(void **value, uint64_t count, ShuRequest *request) {
    InsideCallback inside;
    if (*value == nullptr) {
        if (count != 0) g_fault = true;  // an object must exist while it has users
        *value = new Shared{kMagic};
        ++g_created;
    }
    request->u.tAcquire.pvObject = *value;
    request->iStatus = KT_OK;
}

void Release(void **value, void *, uint64_t count) {
    InsideCallback inside;
    if (count == 0) {
        delete static_cast<Shared *>(*value);
        *value = nullptr;
        ++g_freed;
    }
}

// Acquires key, checks the object, releases it; false on any failure.
bool UseOnce(const std::string &key) {
    void *object = nullptr;
    if (ShuAcquire(kPool, key, Create, Release, &object) != KT_OK || object == nullptr) return false;
    const bool intact = static_cast<Shared *>(object)->magic == kMagic;
    return ShuRelease(kPool, key, object) == KT_OK && intact;
}

template <typename Body>
void RunThreads(Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
    for (std::thread &thread : threads) thread.join();
}

using SharedObjectsThreads = kt::test::KernelTest;

TEST_F(SharedObjectsThreads, ConcurrentUsersShareOneObjectPerKey) {
    ASSERT_EQ(ShuStart(), KT_OK);
    // One user holds the shared key throughout, so it is created once.
    void *held = nullptr;
    ASSERT_EQ(ShuAcquire(kPool, "shared", Create, Release, &held), KT_OK);

    std::atomic<int> failures{0};
    RunThreads([&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            if (!UseOnce("shared")) ++failures;
            // New keys grow the entries while other threads look keys up.
            if (i % 20 == 0 && !UseOnce("t" + std::to_string(t) + "-" + std::to_string(i))) ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(g_fault.load()) << "callbacks overlapped or an object was lost";
    EXPECT_EQ(g_created.load(), 1 + kThreads * (kRounds / 20)) << "the held key was created once";

    EXPECT_EQ(ShuRelease(kPool, "shared", held), KT_OK);
    EXPECT_EQ(g_freed.load(), g_created.load());
    EXPECT_EQ(ShuShutdown(), KT_OK);
}

TEST_F(SharedObjectsThreads, StartsAndLastShutDownsRaceSafely) {
    // Each round is a whole user: start, acquire, release, shut down. The
    // registry is started and shut down to nothing over and over while other
    // threads start it again.
    std::atomic<int> failures{0};
    RunThreads([&](int) {
        for (int i = 0; i < kRounds; ++i) {
            if (ShuStart() != KT_OK) ++failures;
            if (!UseOnce("shared")) ++failures;
            if (ShuShutdown() != KT_OK) ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(g_fault.load());
    EXPECT_EQ(g_freed.load(), g_created.load());

    // The registry is back to not started: one more start and shut down
    // build and free it afresh.
    ASSERT_EQ(ShuStart(), KT_OK);
    EXPECT_TRUE(UseOnce("shared"));
    EXPECT_EQ(ShuShutdown(), KT_OK);
}

}  // namespace
