/* Status codes of the timers (-997 to -999) and the interval mark (999).
 * -997 and -998 are signalled; -999 and 999 are only returned. */
#ifndef KT_STATUS_TIMER_H
#define KT_STATUS_TIMER_H

#define KT_ERR_TIMER_NO_METHOD  (-997) /* no valid timer method specified */
#define KT_ERR_TIMER_NO_TIMER   (-998) /* no free slot in the timer array, or no memory for a timer */
#define KT_TIMER_TIMED_OUT      (-999) /* the timer's time-out has passed */
#define KT_TIMER_INTERVAL       999    /* an interval has elapsed since the last report */

#endif
