/* Coarse timers counted in whole seconds of the wall clock, with a time-out
 * and a repeating interval, and tick events for logging the milliseconds
 * between named points of a program.
 *
 * A timer is checked by its owner (KTTimerCheck), which reports whether the
 * time-out has passed or an interval has elapsed. Two methods keep timers
 * current:
 *   TICKCOUNT  KTTimerCheck reads the clock itself, but only every so many
 *              checks; that number adapts so that the clock is read about
 *              once per tick-check time.
 *   THREAD     one background thread marks every timer of a fixed array
 *              once a second; KTTimerCheck only reads the marks.
 * The method is chosen before the first KTTimerStartup (KTTimerIniRead,
 * KTTimerType, or the start-up's own argument) and holds until the last
 * KTTimerShutdown. Start-ups and shut-downs are counted. */
#ifndef KT_TIMER_H
#define KT_TIMER_H

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_status_timer.h"

KT_BEGIN_DECLS

/* Method bits (also the running state of a timer). */
#define KT_TIMER_METHOD_NONE      0x0u
#define KT_TIMER_METHOD_TICKCOUNT 0x40000u
#define KT_TIMER_METHOD_THREAD    0x200000u

/* Timer states. While running the state is the method bit, plus
 * KT_TIMER_STATE_INTERVAL once an interval has elapsed and not yet been
 * reported. */
#define KT_TIMER_STATE_ENDED      0u
#define KT_TIMER_STATE_TIMED_OUT  1u
#define KT_TIMER_STATE_READY      2u         /* initialised, or paused */
#define KT_TIMER_STATE_FREE       3u         /* free slot of the THREAD array */
#define KT_TIMER_STATE_RUNNING    0x3C0000u  /* any of these bits: running */
#define KT_TIMER_STATE_INTERVAL   0x1000000u

/* Defaults, also the values at load. */
#define KT_TIMER_DEFAULT_TICK_CHECK_MS 1000u
#define KT_TIMER_DEFAULT_ARRAY_SIZE    100u
#define KT_TIMER_DEFAULT_RELOAD        100u  /* checks between clock reads, at first */

/* One timer. Seconds are wall-clock seconds (time()). */
typedef struct TimerRecord {
    uint64_t qwTimeout;       /* whole seconds, 0 for none */
    uint64_t qwInterval;      /* whole seconds, 0 for none */
    uint64_t qwStartTime;     /* when started */
    uint64_t qwIntervalStart; /* when the current interval began */
    uint64_t qwCountdown;     /* TICKCOUNT: checks left before the next clock read */
    uint64_t qwLastRead;      /* TICKCOUNT: the last clock read */
    uint64_t qwState;         /* KT_TIMER_STATE_... or the method bit */
} TimerRecord;

#define KT_TICKS_NAME_SIZE 20

/* Caller-owned record of tick events. Zero it before the first event. */
typedef struct TicksData {
    char     sLastEvent[KT_TICKS_NAME_SIZE]; /* name of the last event; empty: none yet */
    uint64_t qwLastTick;                     /* Ticks_GetTickCount() of the last event */
} TicksData;

/* Reads KTTimerType ("tickcount" or "thread", ignoring case; default
 * "tickcount"), KTTimerTickCheckTime (ms, default 1000) and
 * KTTimerArraySize (default 100) from the section. The method is taken only
 * while the timers are not started and none is chosen; an unknown method
 * only writes a line to the kernel log. The other two are always taken.
 * Gives 0. */
KT_API StatusCode KTTimerIniRead(HINI hIni, const char *psSection);
/* Chooses the method (THREAD when its bit is set, else TICKCOUNT when its
 * bit is set), and a tick-check time in ms and an array size when not 0;
 * only while the timers are not started and no method is chosen (0 and
 * nothing changed otherwise). -997 (signalled) when the bits name no
 * method. */
KT_API StatusCode KTTimerType(uint64_t qwMethod, uint64_t qwTickCheckMs, uint64_t qwArraySize);
/* Counts one start-up in. The first chooses the method when none is chosen
 * (TICKCOUNT when the bits name none) and, for THREAD, allocates the array
 * and starts the timer thread. When the THREAD method cannot be set up
 * (no memory for the array: -1001; the thread cannot be started) the
 * timers fall back to TICKCOUNT and the failure's status is returned. */
KT_API StatusCode KTTimerStartup(uint64_t qwMethod);
/* Counts one start-up out; the last stops the timer thread, frees the
 * array and clears the method. Gives 0. */
KT_API StatusCode KTTimerShutdown(void);

/* A new timer in state ended: a slot of the array under THREAD, else an
 * allocated record. -998 (signalled) and *pptTimer NULL when none can be
 * had. */
KT_API StatusCode KTTimerCreate(TimerRecord **pptTimer);
/* Sets the time-out and the interval (ms, rounded down to whole seconds; 0
 * for none) and the state ready. Gives 0. */
KT_API StatusCode KTTimerInit(TimerRecord *ptTimer, uint64_t qwTimeoutMs, uint64_t qwIntervalMs);
/* Starts (or resumes after a pause) from now with the chosen method.
 * Gives 0. */
KT_API StatusCode KTTimerStart(TimerRecord *ptTimer);
/* 0, KT_TIMER_TIMED_OUT (-999) once the time-out has passed (and at every
 * later check), or KT_TIMER_INTERVAL (999) once per elapsed interval. A
 * NULL, ended or free timer gives 0. A time-out equal to the elapsed
 * seconds has not passed yet. */
KT_API StatusCode KTTimerCheck(TimerRecord *ptTimer);
/* The time left in ms (negative, as two's complement, once passed; 0
 * without a time-out); -999 when timed out, else 0. */
KT_API StatusCode KTTimerRemaining(TimerRecord *ptTimer, uint64_t *pqwRemainingMs);
/* Pauses: the time-out becomes the time left, so that a later KTTimerStart
 * runs only that long. -999 when no time is left (the timer is then timed
 * out), 999 when an interval has elapsed since the start, else 0. */
KT_API StatusCode KTTimerPause(TimerRecord *ptTimer);
/* Ends the timer (state ended). Gives 0. */
KT_API StatusCode KTTimerEnd(TimerRecord *ptTimer);
/* Gives the timer back (an array slot becomes free, an allocated record is
 * freed) and clears the caller's pointer. Gives 0. */
KT_API StatusCode KTTimerDestroy(TimerRecord **pptTimer);

/* Milliseconds since the first call in the process (which gives 0). */
KT_API uint64_t Ticks_GetTickCount(void);
/* Stores Ticks_GetTickCount() as the record's tick and gives it. */
KT_API uint64_t TicksData_Now(TicksData *ptData);
/* Writes one tick line to the kernel log, without a line end:
 * "#<thread> <name>: <tick>" for the record's first event,
 * "#<thread> <last>-<name>: <tick> (+<since last>)" for later ones, the
 * tick text padded with blanks to end at column 55. */
KT_API void TicksData_Event(TicksData *ptData, const char *psName);

KT_END_DECLS

#endif
