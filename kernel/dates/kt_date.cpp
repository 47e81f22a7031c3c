// The current local date and time: conversion of system times, today, now,
// the days until a date and the time text of log lines.
#include "kt_date.h"

#include <cstdio>
#include <ctime>

#include "kt_general.h"
#include "kt_status_kernel.h"

// Turns the system clock into local calendar values. KTTimeNow, KTDateToday and their Ex forms go
// through KTCurrentTimeAndDate to SystemTimeToDateTimeEx, which fills just the outputs whose
// pointers are given. KTTimeString converts the clock itself, and DaysUntilDate hands today's date
// to the difference routine of the calendar code.
extern "C" KT_API StatusCode SystemTimeToDateTimeEx(time_t tSystem, ClockTime *ptTime, CalendarDate *ptDate,
                                                    uint32_t *pdwWeekday) {
    struct tm local {};
    bool ok = localtime_r(&tSystem, &local) != nullptr;
    if (ptTime != nullptr) {
        *ptTime = ok ? ClockTime{static_cast<uint32_t>(local.tm_hour), static_cast<uint32_t>(local.tm_min),
                                 static_cast<uint32_t>(local.tm_sec)}
                     : ClockTime{0, 0, 0};
    }
    // tm_mon counts from 0 and tm_year from 1900, so 1 and 124 become February 2024. A failed
    // conversion stores 31/12/2099, a date that passes validation, so callers must look at the
    // status to notice it.
    if (ptDate != nullptr) {
        *ptDate = ok ? CalendarDate{static_cast<uint32_t>(local.tm_mday), static_cast<uint32_t>(local.tm_mon + 1),
                                    static_cast<uint32_t>(local.tm_year + 1900)}
                     : CalendarDate{31, 12, 2099};
    }
    if (pdwWeekday != nullptr) *pdwWeekday = ok ? static_cast<uint32_t>(local.tm_wday) : 0;
    return ok ? KT_OK : _ErrorSignal(KT_ERR_BAD_DATE, nullptr, 1);
}

extern "C" KT_API StatusCode SystemTimeToDateTime(time_t tSystem, ClockTime *ptTime, CalendarDate *ptDate) {
    return SystemTimeToDateTimeEx(tSystem, ptTime, ptDate, nullptr);
}

// One clock reading serves both outputs, so time and date belong together; separate calls of
// KTTimeNowEx and KTDateTodayEx may fall on either side of midnight.
extern "C" KT_API StatusCode KTCurrentTimeAndDate(ClockTime *ptTime, CalendarDate *ptDate, uint32_t *pdwWeekday) {
    return SystemTimeToDateTimeEx(time(nullptr), ptTime, ptDate, pdwWeekday);
}

extern "C" KT_API StatusCode KTDateTodayEx(CalendarDate *ptDate) {
    return KTCurrentTimeAndDate(nullptr, ptDate, nullptr);
}

extern "C" KT_API StatusCode KTTimeNowEx(ClockTime *ptTime) {
    return KTCurrentTimeAndDate(ptTime, nullptr, nullptr);
}

extern "C" KT_API StatusCode KTDateToday(uint32_t *pdwDay, uint32_t *pdwMonth, uint32_t *pdwYear) {
    CalendarDate date{};
    const StatusCode status = KTDateTodayEx(&date);
    if (pdwDay != nullptr) *pdwDay = date.dwDay;
    if (pdwMonth != nullptr) *pdwMonth = date.dwMonth;
    if (pdwYear != nullptr) *pdwYear = date.dwYear;
    return status;
}

extern "C" KT_API StatusCode KTTimeNow(uint32_t *pdwHours, uint32_t *pdwMinutes, uint32_t *pdwSeconds) {
    ClockTime now{};
    const StatusCode status = KTTimeNowEx(&now);
    if (pdwHours != nullptr) *pdwHours = now.dwHours;
    if (pdwMinutes != nullptr) *pdwMinutes = now.dwMinutes;
    if (pdwSeconds != nullptr) *pdwSeconds = now.dwSeconds;
    return status;
}

// Negative for a past date, 0 for today and also for NULL. KTDateDifferenceEx validates in place,
// so the caller's date may come back corrected, for instance with a two-digit year widened to
// four.
extern "C" KT_API int64_t DaysUntilDate(CalendarDate *ptDate) {
    if (ptDate == nullptr) return 0;
    CalendarDate today{};
    KTDateTodayEx(&today);
    return KTDateDifferenceEx(&today, ptDate);
}

extern "C" KT_API void KTTimeString(char *psBuffer) {
    if (psBuffer == nullptr) return;
    time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) {
        // The question marks are escaped because two of them before a slash form the trigraph for
        // a backslash.
        std::snprintf(psBuffer, 18, "%s", "\?\?:\?\?:\?\? \?\?/\?\?/\?\?");
        return;
    }
    // Hours and day are padded with a blank, so the text has 17 characters, as in "12:05:07
    // 3/02/24", and the caller must provide 18 bytes.
    std::snprintf(psBuffer, 18, "%2u:%02u:%02u %2u/%02u/%02u", static_cast<unsigned>(local.tm_hour),
                  static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
                  static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_mon + 1),
                  static_cast<unsigned>((local.tm_year + 1900) % 100));
}
