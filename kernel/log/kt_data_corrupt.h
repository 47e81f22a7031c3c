// The corruption funnel: every status that says "these bytes are damaged"
// (a length, count or offset out of range, a wrong magic or version, a record
// cut short, in a data file or in a peer's message) passes through
// DataCorrupt. One breakpoint or one log line here sees every damaged input
// that any reader meets, whatever its format.
#ifndef KT_DATA_CORRUPT_H
#define KT_DATA_CORRUPT_H

#include "kt_general.h"

namespace kt {

// Notes that a reader found damaged bytes and gives status back. what says
// what was wrong (it may be NULL). Nothing is signalled: the error history
// and the thread's last code are left as they are, for the readers whose
// caller decides whether the damage is reported.
StatusCode DataCorrupt(StatusCode status, const char *what);

// As DataCorrupt, then signals status with _ErrorSignal(status, detail,
// level) and gives what _ErrorSignal gives (status): for the readers that
// report the damage where they find it.
StatusCode DataCorruptSignal(StatusCode status, const char *detail, int level);

// Test seam: observer, when set, is called with the status and the text of
// every DataCorrupt, on the calling thread. Gives the observer it replaces.
// Only tests set one.
using DataCorruptObserver = void (*)(StatusCode status, const char *what);
DataCorruptObserver SetDataCorruptObserver(DataCorruptObserver observer);

}  // namespace kt

#endif
