// The calendar: validation of dates and times, day numbers, differences and
// the moving of dates by days, months and years.
#include <cstdio>
#include <limits>

#include "kernel/dates/kt_date_internal.h"
#include "kt_date.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// Checks, compares and moves dates by way of day numbers, where day 0 is 1 January 1980. DayNumber
// leads from day, month and year to the number and DateFromDayNumber leads back, so a difference
// is a subtraction and moving by days an addition. The difference and moving routines first
// correct their input in the structure they are given, through ValidateDate or ValidateTime, and
// carry on with the corrected values.
constexpr int64_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr uint32_t kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Day number of 1 January 1970, the epoch of the civil-date conversion below.
constexpr int64_t kDay1970 = -3652;
// Bounds that keep the day-number arithmetic far from 64-bit overflow.
constexpr int64_t kMaxAbsYear = int64_t{1} << 40;
constexpr int64_t kMaxAbsDays = kMaxAbsYear * 366;

// Rounds down where C++ division rounds toward zero: FloorDiv(-1, 12) is -1, not 0. Month carries
// below January and eras before year 0 depend on it.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

StatusCode SignalBadDate(const char *psDetail) { return _ErrorSignal(KT_ERR_BAD_DATE, psDetail, 1); }

}  // namespace

namespace kt {

// A month outside 1-12 is carried into the year, month 0 of 2024 becoming December 2023, which
// also keeps the table index in range. The day is simply added, so 31 February 2023 gives the
// number of 3 March. January and February count leap days up to the year before, because their own
// year's 29 February is still to come.
int64_t DayNumber(int64_t day, int64_t month, int64_t year) {
    year += FloorDiv(month - 1, 12);
    month -= 12 * FloorDiv(month - 1, 12);
    const int64_t y = month <= 2 ? year - 1 : year;
    return day + kDaysBeforeMonth[month - 1] + 365 * year + FloorDiv(y, 4) - FloorDiv(y, 100) +
           FloorDiv(y, 400) - 723180;
}

bool DateFromDayNumber(int64_t days, CalendarDate *ptDate) {
    if (days > kMaxAbsDays || days < -kMaxAbsDays) return false;
    // Civil date from days since 1970 in eras of 400 years (146097 days),
    // each era starting on 1 March.
    const int64_t z = days - kDay1970 + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // Taking out the leap days before dividing keeps the result in 0-399. Day 0 has dayOfEra
    // 138732, giving (138732 - 95 + 3 - 0) / 365 = 379.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, so February with its varying length comes last; 153 days is
    // the length of March to July and of August to December. A dayOfYear of 306 gives mp 10, day
    // 1: 1 January.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > std::numeric_limits<uint32_t>::max()) return false;
    *ptDate = CalendarDate{static_cast<uint32_t>(day), static_cast<uint32_t>(month), static_cast<uint32_t>(year)};
    return true;
}

uint32_t WeekdayOfDayNumber(int64_t days) {
    // Day 0 was a Tuesday, hence + 2 with Sunday as 0. Earlier days can leave a negative
    // remainder: -3652 gives -3, raised to 4, the Thursday of 1 January 1970.
    int64_t weekday = (days + 2) % 7;
    return static_cast<uint32_t>(weekday < 0 ? weekday + 7 : weekday);
}

}  // namespace kt

extern "C" KT_API uint32_t DaysInMonth(uint32_t dwMonth, uint32_t dwYear) {
    if (dwMonth < 1 || dwMonth > 12) return 0;
    if (dwMonth == 2 && IsLeapYear(dwYear)) return 29;
    return kDaysOfMonth[dwMonth - 1];
}

extern "C" KT_API StatusCode ValidateDateEx(CalendarDate *ptDate, uint32_t dwPivot) {
    if (ptDate == nullptr) return SignalBadDate("No date");
    StatusCode status = KT_OK;
    CalendarDate &date = *ptDate;
    // With a pivot of 50, year 49 becomes 2049 and 50 becomes 1950. Changes to the year are not
    // signalled, unlike those to month and day.
    if (date.dwYear < 100) {
        date.dwYear += date.dwYear < dwPivot ? 2000 : 1900;
    } else if (date.dwYear < 1900) {
        date.dwYear = 1900;
    }
    if (date.dwMonth < 1) {
        date.dwMonth = 1;
        status = SignalBadDate("Month < 1");
    } else if (date.dwMonth > 12) {
        date.dwMonth = 12;
        status = SignalBadDate("Month > 12");
    }
    // Year and month must be corrected by now: a bad month would give 0 days, and 29 February
    // depends on the year.
    const uint32_t days = DaysInMonth(date.dwMonth, date.dwYear);
    if (date.dwDay < 1) {
        date.dwDay = 1;
        status = SignalBadDate("Day < 1");
    } else if (date.dwDay > days) {
        date.dwDay = days;
        char detail[32];
        std::snprintf(detail, sizeof detail, "Day > %u", days);
        status = SignalBadDate(detail);
    }
    return status;
}

extern "C" KT_API StatusCode ValidateDate(CalendarDate *ptDate) {
    return ValidateDateEx(ptDate, KT_DATE_DEFAULT_PIVOT);
}

extern "C" KT_API StatusCode ValidateTime(ClockTime *ptTime) {
    if (ptTime == nullptr) return SignalBadDate("No time");
    StatusCode status = KT_OK;
    if (ptTime->dwHours > 23) {
        ptTime->dwHours = 23;
        status = SignalBadDate("Hours > 23");
    }
    if (ptTime->dwMinutes > 59) {
        ptTime->dwMinutes = 59;
        status = SignalBadDate("Minutes > 59");
    }
    if (ptTime->dwSeconds > 59) {
        ptTime->dwSeconds = 59;
        status = SignalBadDate("Seconds > 59");
    }
    return status;
}

extern "C" KT_API int64_t DateToDays(const CalendarDate *ptDate) {
    if (ptDate == nullptr) return 0;
    return kt::DayNumber(ptDate->dwDay, ptDate->dwMonth, ptDate->dwYear);
}

extern "C" KT_API int64_t TimeToSecs(const ClockTime *ptTime) {
    if (ptTime == nullptr) return 0;
    return int64_t{ptTime->dwHours} * 3600 + int64_t{ptTime->dwMinutes} * 60 + ptTime->dwSeconds;
}

extern "C" KT_API int64_t KTDateDifferenceEx(CalendarDate *ptDate1, CalendarDate *ptDate2) {
    if (ptDate1 == nullptr || ptDate2 == nullptr) return 0;
    ValidateDate(ptDate1);
    ValidateDate(ptDate2);
    return DateToDays(ptDate2) - DateToDays(ptDate1);
}

extern "C" KT_API int64_t KTDateDifference(uint32_t dwDay1, uint32_t dwMonth1, uint32_t dwYear1, uint32_t dwDay2,
                                           uint32_t dwMonth2, uint32_t dwYear2) {
    CalendarDate date1{dwDay1, dwMonth1, dwYear1};
    CalendarDate date2{dwDay2, dwMonth2, dwYear2};
    return KTDateDifferenceEx(&date1, &date2);
}

// Both times count within one day, so 23:00:00 to 01:00:00 gives 3600 - 82800 = -79200.
extern "C" KT_API int64_t KTTimeDifferenceEx(ClockTime *ptTime1, ClockTime *ptTime2) {
    if (ptTime1 == nullptr || ptTime2 == nullptr) return 0;
    ValidateTime(ptTime1);
    ValidateTime(ptTime2);
    return TimeToSecs(ptTime2) - TimeToSecs(ptTime1);
}

extern "C" KT_API StatusCode KTDateAddDaysEx(CalendarDate *ptDate, int64_t iDays, int64_t iMonths, int64_t iYears) {
    if (ptDate == nullptr) return SignalBadDate("No date");
    const StatusCode status = ValidateDate(ptDate);
    // Month and year first, the month carried into 1-12; then the days counted
    // on from the first of that month, which walks through the month lengths
    // exactly as moving month by month would.
    const int64_t monthIndex = static_cast<int64_t>(ptDate->dwMonth) - 1 + iMonths % 12;
    // Splitting off whole years first keeps the sums small however large iMonths is. March 2024
    // less 14 months gives monthIndex 2 - 2 = 0 and carry -1: January 2023.
    const int64_t carry = iMonths / 12 + FloorDiv(monthIndex, 12);
    const int64_t month = monthIndex - 12 * FloorDiv(monthIndex, 12) + 1;
    int64_t year = 0;
    int64_t days = 0;
    CalendarDate moved{};
    // The order matters: the year bounds must hold before DayNumber multiplies the year. A day
    // beyond the new month runs on, so 31 January 2023 plus one month gives 3 March.
    const bool inRange = !__builtin_add_overflow(static_cast<int64_t>(ptDate->dwYear), iYears, &year) &&
                         !__builtin_add_overflow(year, carry, &year) && year > -kMaxAbsYear &&
                         year < kMaxAbsYear &&
                         !__builtin_add_overflow(kt::DayNumber(ptDate->dwDay, month, year), iDays, &days) &&
                         kt::DateFromDayNumber(days, &moved);
    // The caller's date is not moved then, but keeps the corrections of ValidateDate.
    if (!inRange) return SignalBadDate("Date out of range");
    *ptDate = moved;
    return status;
}

extern "C" KT_API StatusCode KTDateAddDays(uint32_t *pdwDay, uint32_t *pdwMonth, uint32_t *pdwYear, int64_t iDays,
                                           int64_t iMonths, int64_t iYears) {
    if (pdwDay == nullptr || pdwMonth == nullptr || pdwYear == nullptr) return SignalBadDate("No date");
    CalendarDate date{*pdwDay, *pdwMonth, *pdwYear};
    const StatusCode status = KTDateAddDaysEx(&date, iDays, iMonths, iYears);
    *pdwDay = date.dwDay;
    *pdwMonth = date.dwMonth;
    *pdwYear = date.dwYear;
    return status;
}

extern "C" KT_API const char *ExtractDate(CalendarDate *ptDate, const char *psText) {
    CalendarDate date{};
    const char *next = psText;
    if (psText != nullptr) {
        date.dwDay = static_cast<uint32_t>(KTStrVal(next, &next));
        date.dwMonth = static_cast<uint32_t>(KTStrVal(next, &next));
        date.dwYear = static_cast<uint32_t>(KTStrVal(next, &next));
    }
    // Day 0 means no date: a month and year already read are dropped too, and NULL is returned. A
    // NULL text also ends here. Other values are passed on without validation.
    if (date.dwDay == 0) {
        date = CalendarDate{};
        next = nullptr;
    }
    if (ptDate != nullptr) *ptDate = date;
    return next;
}
