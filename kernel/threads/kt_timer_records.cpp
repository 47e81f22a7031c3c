// Making and giving back timers: a free slot of the THREAD array, or a
// record allocated for the TICKCOUNT method, which the timers remember so
// that giving it back frees it.
#include <algorithm>
#include <vector>

#include "kernel/log/kt_no_memory.h"
#include "kernel/threads/kt_timer_internal.h"
#include "kt_general.h"
#include "kt_memory.h"

namespace kt::timer {

namespace {

RecursiveLock g_recordsLock = {1, PTHREAD_MUTEX_INITIALIZER, 0, 0};
// The records allocated by KTTimerCreate and not yet given back; compared
// by address only, never read through.
std::vector<TimerRecord *> g_records;

// The first free slot of the array, taken (state ended); NULL when every
// slot is in use.
TimerRecord *TakeSlot() {
    TimerRecord *taken = nullptr;
    _LockGrab(&g_array.lock);
    TimerRecord *slots = g_array.slots.load(std::memory_order_relaxed);
    const uint64_t count = g_array.count.load(std::memory_order_relaxed);
    for (uint64_t i = 0; i < count && taken == nullptr; ++i) {
        if (slots[i].qwState == KT_TIMER_STATE_FREE) {
            taken = &slots[i];
            taken->qwState = KT_TIMER_STATE_ENDED;
        }
    }
    _LockRelease(&g_array.lock);
    return taken;
}

// A new record in state ended, remembered; NULL without memory.
TimerRecord *AllocateRecord() {
    auto *record = static_cast<TimerRecord *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(TimerRecord)));
    if (record == nullptr) return nullptr;
    _LockGrab(&g_recordsLock);
    if (kt::NoExceptionStatus([record] { g_records.push_back(record); }) != KT_OK) {
        // No memory for the list: the record is not handed out.
        KTFreeFixed(record);
        record = nullptr;
    }
    _LockRelease(&g_recordsLock);
    return record;
}

// Frees the record when it is one of the allocated ones; false otherwise.
bool FreeRecord(TimerRecord *timer) {
    _LockGrab(&g_recordsLock);
    auto found = std::find(g_records.begin(), g_records.end(), timer);
    const bool owned = found != g_records.end();
    if (owned) g_records.erase(found);
    _LockRelease(&g_recordsLock);
    if (owned) KTFreeFixed(timer);
    return owned;
}

}  // namespace

void FreeAllRecords() {
    _LockGrab(&g_recordsLock);
    for (TimerRecord *record : g_records) KTFreeFixed(record);
    std::vector<TimerRecord *>().swap(g_records);
    _LockRelease(&g_recordsLock);
}

}  // namespace kt::timer

extern "C" KT_API StatusCode KTTimerCreate(TimerRecord **pptTimer) {
    if (pptTimer == nullptr) return _ErrorSignal(KT_ERR_TIMER_NO_TIMER, "Could not allocate new timer", 1);
    *pptTimer = nullptr;
    if (kt::timer::g_settings.method.load() == KT_TIMER_METHOD_THREAD) {
        *pptTimer = kt::timer::TakeSlot();
        if (*pptTimer == nullptr) return _ErrorSignal(KT_ERR_TIMER_NO_TIMER, "No free timers in array", 1);
        return KT_OK;
    }
    kt::timer::EnsureKernelHook();
    *pptTimer = kt::timer::AllocateRecord();
    if (*pptTimer == nullptr) return _ErrorSignal(KT_ERR_TIMER_NO_TIMER, "Could not allocate new timer", 1);
    return KT_OK;
}

// A slot of the array becomes free again; an allocated record is freed. A
// timer that is neither (the caller's own record, or a slot of an array that
// is gone) is left as it is.
extern "C" KT_API StatusCode KTTimerDestroy(TimerRecord **pptTimer) {
    if (pptTimer == nullptr || *pptTimer == nullptr) return KT_OK;
    TimerRecord *timer = *pptTimer;
    *pptTimer = nullptr;
    _LockGrab(&kt::timer::g_array.lock);
    const bool slot = kt::timer::IsSlot(timer);
    if (slot) timer->qwState = KT_TIMER_STATE_FREE;
    _LockRelease(&kt::timer::g_array.lock);
    if (!slot) kt::timer::FreeRecord(timer);
    return KT_OK;
}
