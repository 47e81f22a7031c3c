// Thread-local slots: allocation, values per thread, the main thread's slots
// shared with host threads the kernel does not know, and the clearing of a
// newly allocated slot in every thread.
#include <gtest/gtest.h>

#include <thread>

#include "kernel/threads/kt_thread_state.h"
#include "support/kernel_fixture.h"
#include "kt_thread.h"
#include "support/thread_wait.h"

namespace {

// Checks the allocation of thread-local slots and which thread sees which value. Slot numbers are
// common to all threads, while the values lie in arrays: the main thread's global array also
// serves host threads that were not adopted, whereas adopted threads and kernel threads have
// arrays of their own. Freeing a slot leaves its value in place, and it is the next allocation of
// that number that clears it, in the arrays of other running threads too. The kernel-thread test
// steps both sides through this with two events.
class Tls : public kt::test::KernelTest {};
class TlsThreads : public kt::test::KernelTest {};

TEST_F(Tls, HandsOutSlotsOneToThirtyOneThenNone) {
    // The table has 32 entries, but slot 0 belongs to the kernel, which leaves 31 to hand out.
    for (uint32_t expected = 1; expected < 32; ++expected) EXPECT_EQ(KTTlsAlloc(), expected);
    EXPECT_EQ(KTTlsAlloc(), KT_TLS_NONE);
    KTTlsFree(7);
    KTTlsFree(19);
    EXPECT_EQ(KTTlsAlloc(), 7u);
    EXPECT_EQ(KTTlsAlloc(), 19u);
    EXPECT_EQ(KTTlsAlloc(), KT_TLS_NONE);
}

TEST_F(Tls, ValuesRoundTripAndANewAllocationStartsEmpty) {
    int first = 1;
    int second = 2;
    uint32_t a = KTTlsAlloc();
    uint32_t b = KTTlsAlloc();
    ASSERT_NE(a, KT_TLS_NONE);
    ASSERT_NE(b, KT_TLS_NONE);
    EXPECT_EQ(KTTlsGetValue(a), nullptr);
    // Set answers with the slot number on success and with KT_TLS_NONE when it refuses the slot.
    EXPECT_EQ(KTTlsSetValue(a, &first), a);
    EXPECT_EQ(KTTlsSetValue(b, &second), b);
    EXPECT_EQ(KTTlsGetValue(a), &first);
    EXPECT_EQ(KTTlsGetValue(b), &second);

    KTTlsFree(a);
    EXPECT_EQ(KTTlsGetValue(a), &first);  // freeing keeps the value
    // The same number comes back because a is the lowest free slot; the null below therefore shows
    // the clearing and not a different slot.
    EXPECT_EQ(KTTlsAlloc(), a);
    EXPECT_EQ(KTTlsGetValue(a), nullptr);
    EXPECT_EQ(KTTlsGetValue(b), &second);
}

TEST_F(Tls, SlotNumbersOutsideTheTableAndTheKernelSlotChangeNothing) {
    int value = 0;
    // 32 is the first number past the table; 0 lies inside it but cannot be overwritten, as it
    // holds the thread's kernel state.
    for (uint32_t slot : {KT_TLS_NONE, 32u, 1000u, 0u}) {
        EXPECT_EQ(KTTlsSetValue(slot, &value), KT_TLS_NONE) << slot;
    }
    EXPECT_EQ(KTTlsGetValue(KT_TLS_NONE), nullptr);
    EXPECT_EQ(KTTlsGetValue(32), nullptr);
    EXPECT_EQ(KTTlsGetValue(0), kt::CurrentKernelTls());
    KTTlsFree(0);
    KTTlsFree(KT_TLS_NONE);
    // Getting 1 shows that the two frees above released nothing: had slot 0 become free, it could
    // have been handed out here.
    EXPECT_EQ(KTTlsAlloc(), 1u);
}

TEST_F(Tls, MainThreadStateIsTheGlobalOne) {
    EXPECT_TRUE(kt::IsMainThread());
    KernelTls *tls = kt::CurrentKernelTls();
    EXPECT_EQ(tls, &gtMainKernelTls);
    EXPECT_EQ(tls->bStray, 0);
    EXPECT_EQ(tls->bHostThread, 1);
    EXPECT_EQ(kt::CurrentTlsArray(), &gtMainTlsArray);
    EXPECT_EQ(tls->dwErrorMode, uint64_t{KT_ERRMODE_REPORT | KT_ERRMODE_HISTORY});
}

TEST_F(TlsThreads, HostThreadNeverAdoptedSharesTheMainThreadsSlots) {
    uint32_t slot = KTTlsAlloc();
    ASSERT_NE(slot, KT_TLS_NONE);
    int fromHost = 0;
    int fromMain = 0;
    // This thread does not call _BeginThread, so its set lands in the main thread's array and is
    // still there after the thread has ended.
    std::thread host([&] {
        EXPECT_FALSE(kt::IsMainThread());
        EXPECT_EQ(KTTlsSetValue(slot, &fromHost), slot);
    });
    host.join();
    EXPECT_EQ(KTTlsGetValue(slot), &fromHost);

    KTTlsSetValue(slot, &fromMain);
    void *seen = nullptr;
    std::thread reader([&] { seen = KTTlsGetValue(slot); });
    reader.join();
    EXPECT_EQ(seen, &fromMain);
}

TEST_F(TlsThreads, AdoptedHostThreadHasSlotsOfItsOwn) {
    uint32_t slot = KTTlsAlloc();
    int fromMain = 0;
    int fromHost = 0;
    KTTlsSetValue(slot, &fromMain);
    std::thread host([&] {
        ASSERT_EQ(_BeginThread(), KT_OK);
        // The main thread has already stored a value in this slot, so null here means that
        // adoption gave the thread a separate, empty array.
        EXPECT_EQ(KTTlsGetValue(slot), nullptr);
        KTTlsSetValue(slot, &fromHost);
        EXPECT_EQ(KTTlsGetValue(slot), &fromHost);
        _EndThread();
        EXPECT_EQ(KTTlsGetValue(slot), &fromMain);  // back to the main thread's slots
    });
    host.join();
    EXPECT_EQ(KTTlsGetValue(slot), &fromMain);
}

// A kernel thread keeps its own slots; an allocation made while it runs
// clears the new slot in its array as well.
struct SlotProbe {
    uint32_t dwSlot;
    int *piValue;
    SyncEvent tValueSet;
    SyncEvent tReallocated;
    // The kernel thread fills these three snapshots, and the test compares them after that thread
    // has ended, so they need no lock.
    void *pvBeforeSet;
    void *pvAfterSet;
    void *pvAfterRealloc;
};

// Reads the slot, sets it, then stops until the test has freed and reallocated the slot, and reads
// once more without setting it again.
void ProbeSlots(void *pvProbe, void *) {
    auto *probe = static_cast<SlotProbe *>(pvProbe);
    probe->pvBeforeSet = KTTlsGetValue(probe->dwSlot);
    KTTlsSetValue(probe->dwSlot, probe->piValue);
    probe->pvAfterSet = KTTlsGetValue(probe->dwSlot);
    _EventSet(&probe->tValueSet);
    _EventWait(&probe->tReallocated);
    probe->pvAfterRealloc = KTTlsGetValue(probe->dwSlot);
}

TEST_F(TlsThreads, KernelThreadSlotsAreItsOwnAndANewAllocationClearsThem) {
    // The count is taken before the thread is created, because waiting for it to fall back to this
    // number is how the test learns that the thread has ended.
    uint32_t before = kt::test::ThreadCount();
    int fromMain = 0;
    int fromKernelThread = 0;
    SlotProbe probe{};
    probe.dwSlot = KTTlsAlloc();
    probe.piValue = &fromKernelThread;
    KTTlsSetValue(probe.dwSlot, &fromMain);
    _EventCreate(&probe.tValueSet);
    _EventCreate(&probe.tReallocated);

    ASSERT_EQ(_ThreadCreate(ProbeSlots, &probe, nullptr), KT_OK);
    _EventWait(&probe.tValueSet);
    EXPECT_EQ(KTTlsGetValue(probe.dwSlot), &fromMain);
    // The kernel thread is still waiting with its value set, so the reallocation has a live array
    // to clear besides the main thread's.
    KTTlsFree(probe.dwSlot);
    EXPECT_EQ(KTTlsAlloc(), probe.dwSlot);
    _EventSet(&probe.tReallocated);
    ASSERT_TRUE(kt::test::WaitUntilEquals(kt::test::ThreadCount, before));

    EXPECT_EQ(probe.pvBeforeSet, nullptr);
    EXPECT_EQ(probe.pvAfterSet, &fromKernelThread);
    EXPECT_EQ(probe.pvAfterRealloc, nullptr);
    EXPECT_EQ(KTTlsGetValue(probe.dwSlot), nullptr);
    // The events are part of probe, which the kernel thread uses, so they are deleted after the
    // wait for its end.
    _EventDelete(&probe.tValueSet);
    _EventDelete(&probe.tReallocated);
}

}  // namespace
