// Tick events: milliseconds since the first reading of the process, and
// log lines that give the tick of a named event and the ticks since the
// event before it.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_string.h"
#include "kt_thread.h"
#include "kt_timer.h"

namespace {

std::atomic<uint64_t> g_base{0};

// The tick text ends at this column when the piece before it is shorter.
constexpr size_t kTickColumn = 55;

}  // namespace

// The first call sets the base (a base of 0 is set again by the next call).
extern "C" KT_API uint64_t Ticks_GetTickCount(void) {
    uint64_t base = g_base.load();
    if (base == 0) {
        uint64_t now = KTTickCount();
        if (g_base.compare_exchange_strong(base, now)) return 0;
        return now - base;
    }
    return KTTickCount() - base;
}

extern "C" KT_API uint64_t TicksData_Now(TicksData *ptData) {
    const uint64_t tick = Ticks_GetTickCount();
    if (ptData != nullptr) ptData->qwLastTick = tick;
    return tick;
}

namespace {

// The line of one event; updates the record.
std::string EventLine(TicksData *ptData, const char *psName) {
    const char *name = psName != nullptr ? psName : "";
    char thread[24];
    KTThreadCurrentStr(thread);
    std::string first = thread;
    char tickText[64];
    if (ptData->sLastEvent[0] == '\0') {
        const uint64_t tick = TicksData_Now(ptData);
        first.append(" ").append(name).append(":");
        std::snprintf(tickText, sizeof tickText, " %" PRIu64, tick);
    } else {
        const uint64_t tick = Ticks_GetTickCount();
        first.append(" ").append(ptData->sLastEvent, strnlen(ptData->sLastEvent, sizeof ptData->sLastEvent)).append("-").append(name).append(":");
        std::snprintf(tickText, sizeof tickText, " %" PRIu64 " (+%" PRId64 ")", tick,
                      static_cast<int64_t>(tick - ptData->qwLastTick));
        ptData->qwLastTick = tick;
    }
    KTStrCpyMax(ptData->sLastEvent, name, sizeof ptData->sLastEvent);
    const std::string second = tickText;
    if (first.size() + second.size() < kTickColumn) first.append(kTickColumn - first.size() - second.size(), ' ');
    return first + second;
}

}  // namespace

extern "C" KT_API void TicksData_Event(TicksData *ptData, const char *psName) {
    if (ptData == nullptr) return;
    // No memory for the line: the event goes unlogged.
    kt::NoExceptionStatus([&] { KTLogPrint(EventLine(ptData, psName).c_str()); });
}
