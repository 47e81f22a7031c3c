// The timers' settings: the method, the tick-check time and the size of the
// THREAD array, from an ini section (KTTimerIniRead) or from the host
// (KTTimerType).
#include "kernel/threads/kt_timer_internal.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::timer {

// Holds the settings the timer code shares and the two entry points that fill them. Both take
// ghThreadLock and set the method only while none is chosen and no start is counted, so a later
// call cannot replace an earlier choice. KTTimerStartup then acts on the method and array size,
// and TickCountCheck on the tick-check time.
Settings g_settings;

namespace {

// Ini numbers are signed; a negative one counts as 0.
uint64_t NotNegative(long value) { return value < 0 ? 0 : static_cast<uint64_t>(value); }

// The caller holds ghThreadLock, so that the answer still stands when it stores the method.
bool Choosable() { return g_settings.starts == 0 && g_settings.method.load() == KT_TIMER_METHOD_NONE; }

}  // namespace

}  // namespace kt::timer

using kt::timer::g_settings;

extern "C" KT_API StatusCode KTTimerIniRead(HINI hIni, const char *psSection) {
    char type[128];
    KTIniGetStrEx(hIni, psSection, "KTTimerType", "tickcount", type, sizeof type);
    const uint64_t tickMs = kt::timer::NotNegative(KTIniGetLongEx(hIni, psSection, "KTTimerTickCheckTime",
                                                                  KT_TIMER_DEFAULT_TICK_CHECK_MS));
    const uint64_t size =
        kt::timer::NotNegative(KTIniGetLongEx(hIni, psSection, "KTTimerArraySize", KT_TIMER_DEFAULT_ARRAY_SIZE));

    _LockGrab(&ghThreadLock);
    if (kt::timer::Choosable() && type[0] != '\0') {
        if (_StrICmp(type, "TICKCOUNT") == 0) {
            g_settings.method.store(KT_TIMER_METHOD_TICKCOUNT);
        } else if (_StrICmp(type, "THREAD") == 0) {
            g_settings.method.store(KT_TIMER_METHOD_THREAD);
        } else {
            KTLogPrint("KTTimerType not defined or unrecognised\n");
        }
    }
    // Unlike the method, these two are replaced even after a start: TickCountCheck uses the new
    // time at its next clock reading, while the size waits for the next THREAD start. The division
    // drops the remainder, so 1999 ms becomes 1 second and 999 ms becomes 0.
    g_settings.tickCheckSeconds.store(tickMs / 1000);
    g_settings.arraySize = size;
    _LockRelease(&ghThreadLock);
    return KT_OK;
}

// Once a method is set, the call changes nothing and still returns KT_OK. KTTimerStartup calls it
// with ghThreadLock already held, so the lock has to be one its holder can take again.
extern "C" KT_API StatusCode KTTimerType(uint64_t qwMethod, uint64_t qwTickCheckMs, uint64_t qwArraySize) {
    StatusCode status = KT_OK;
    _LockGrab(&ghThreadLock);
    if (kt::timer::Choosable()) {
        // THREAD wins when both method bits are set.
        if ((qwMethod & KT_TIMER_METHOD_THREAD) != 0) {
            g_settings.method.store(KT_TIMER_METHOD_THREAD);
        } else if ((qwMethod & KT_TIMER_METHOD_TICKCOUNT) != 0) {
            g_settings.method.store(KT_TIMER_METHOD_TICKCOUNT);
        } else {
            status = _ErrorSignal(KT_ERR_TIMER_NO_METHOD, "No valid timer method specified", 1);
        }
        // A zero keeps the earlier value, which lets KTTimerStartup pass a method alone.
        if (qwTickCheckMs != 0) g_settings.tickCheckSeconds.store(qwTickCheckMs / 1000);
        if (qwArraySize != 0) g_settings.arraySize = qwArraySize;
    }
    _LockRelease(&ghThreadLock);
    return status;
}
