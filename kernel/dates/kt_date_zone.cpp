// The offset and name of the current time zone.
#include <cstring>
#include <ctime>

#include "kernel/dates/kt_date_internal.h"
#include "kt_date.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

// -1, 0 or 1 as the local calendar day lies before, on or after the UTC day.
int DayShift(const struct tm &local, const struct tm &utc) {
    if (local.tm_year != utc.tm_year) return local.tm_year > utc.tm_year ? 1 : -1;
    if (local.tm_yday != utc.tm_yday) return local.tm_yday > utc.tm_yday ? 1 : -1;
    return 0;
}

}  // namespace

namespace kt {

StatusCode TimeZoneAt(time_t tSystem, TimeZoneRecord *ptZone) {
    if (ptZone == nullptr) return _ErrorSignal(KT_ERR_BAD_DATE, "No time zone record", 1);
    *ptZone = TimeZoneRecord{};
    struct tm utc {};
    struct tm local {};
    if (gmtime_r(&tSystem, &utc) == nullptr || localtime_r(&tSystem, &local) == nullptr) {
        return _ErrorSignal(KT_ERR_BAD_DATE, "Time zone", 1);
    }
    ptZone->iOffset = int64_t{local.tm_hour - utc.tm_hour} * 60 + (local.tm_min - utc.tm_min) +
                      int64_t{DayShift(local, utc)} * 1440;
    // The name that localtime_r gives is the one in force at that time:
    // the daylight-saving name during daylight saving, else the standard one.
    const char *name = local.tm_isdst >= 0 ? local.tm_zone : nullptr;
    if (name != nullptr) {
        const size_t length = strnlen(name, sizeof ptZone->sName - 1);
        std::memcpy(ptZone->sName, name, length);
        ptZone->sName[length] = '\0';
    }
    return KT_OK;
}

}  // namespace kt

extern "C" KT_API StatusCode KTTimeZoneInfo(TimeZoneRecord *ptZone, uint32_t dwFlags) {
    (void)dwFlags;
    return kt::TimeZoneAt(time(nullptr), ptZone);
}
