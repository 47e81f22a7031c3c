// Kernel-private state of the library life cycle shared between its files.
#ifndef KT_LIFECYCLE_INTERNAL_H
#define KT_LIFECYCLE_INTERNAL_H

#include <atomic>

#include "kt_general.h"

namespace kt {

// Set from KTBeginApplication to KTEndApplication.
extern bool g_applicationActive;
// Status of the last first start-up; every later KTBeginLibrary returns it.
extern StatusCode g_startupStatus;

// Records a start-up step's status by the first-failure rule.
inline void RecordStartupStatus(StatusCode &startup, StatusCode status) {
    if (startup == KT_OK && status != KT_OK) startup = status;
}

// Writes s into a fixed field of n characters, cut and always terminated.
void CopyField(char *field, size_t n, const char *s);

}  // namespace kt

#endif
