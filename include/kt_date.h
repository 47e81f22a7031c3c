/* Dates and times of the kernel: the current local date and time, validation
 * with correction, day numbers and date arithmetic, the time-zone offset, and
 * formatting and parsing of dates by patterns of the letters d, m and y.
 *
 * Day numbers count days since 1 January 1980 (day 0, a Tuesday), negative
 * before it. Weekdays run from 0 Sunday to 6 Saturday. Every failure is
 * KT_ERR_BAD_DATE (-1045), signalled with a detail text; a corrected record is
 * still usable, since validation never leaves a field out of range. */
#ifndef KT_DATE_H
#define KT_DATE_H

#include <time.h>
#include "kt_base.h"

KT_BEGIN_DECLS

typedef struct CalendarDate {
    uint32_t dwDay;
    uint32_t dwMonth;   /* 1-12 */
    uint32_t dwYear;    /* four digits once validated */
} CalendarDate;

typedef struct ClockTime {
    uint32_t dwHours;   /* 0-23 */
    uint32_t dwMinutes;
    uint32_t dwSeconds;
} ClockTime;

/* The current time zone. */
typedef struct TimeZoneRecord {
    int64_t iOffset;    /* minutes of local time ahead of UTC (east positive) */
    char    sName[16];  /* the zone's name as in force now; empty when unknown */
} TimeZoneRecord;

/* Two-digit years below the pivot are read as 20xx, the others as 19xx. */
#define KT_DATE_DEFAULT_PIVOT 80u

/* Size of the buffer of KTDateFormatEx and KTDateFormat, and of each of the
 * three configured date formats (the longest format is 59 characters). */
#define KT_DATE_FORMAT_SIZE 60

/* Format types: the short date (ShortDate), the long date (LongDate) and the
 * build date (BuildDate); any type other than 2 and 3 is the short date. */
#define KT_DATE_FORMAT_SHORT 1
#define KT_DATE_FORMAT_LONG  2
#define KT_DATE_FORMAT_BUILD 3

/* KTDateFormatParseStrEx flag: numbers read at most as many digits as their
 * token has letters, and every separator of the pattern must stand in the
 * text. */
#define KT_DATE_PARSE_STRICT 0x8000u

/* ---- Start-up and the current time ------------------------------------- */

/* Called by the library start-up: initialises the system's time-zone data and
 * reads the formats ShortDate, LongDate and BuildDate of the application
 * section (values longer than 59 characters are cut). */
KT_API void DateAndTimeStartup(void);

/* The local time of day, date and weekday (0 Sunday) of a system time; each
 * output may be NULL. 0, or -1045 with 00:00:00, 31/12/2099 and weekday 0. */
KT_API StatusCode SystemTimeToDateTimeEx(time_t tSystem, ClockTime *ptTime, CalendarDate *ptDate,
                                         uint32_t *pdwWeekday);
KT_API StatusCode SystemTimeToDateTime(time_t tSystem, ClockTime *ptTime, CalendarDate *ptDate);

/* The current local time, date and weekday; each output may be NULL. */
KT_API StatusCode KTCurrentTimeAndDate(ClockTime *ptTime, CalendarDate *ptDate, uint32_t *pdwWeekday);
KT_API StatusCode KTDateTodayEx(CalendarDate *ptDate);
KT_API StatusCode KTTimeNowEx(ClockTime *ptTime);
/* The same as separate numbers; each output may be NULL. */
KT_API StatusCode KTDateToday(uint32_t *pdwDay, uint32_t *pdwMonth, uint32_t *pdwYear);
KT_API StatusCode KTTimeNow(uint32_t *pdwHours, uint32_t *pdwMinutes, uint32_t *pdwSeconds);

/* The current local time and date as "%2u:%02u:%02u %2u/%02u/%02u" (hours,
 * minutes, seconds, day, month, two-digit year), or "??:??:?? ??/??/??".
 * The buffer holds at least 18 bytes. */
KT_API void KTTimeString(char *psBuffer);

/* The offset and name of the current time zone (no flag is defined).
 * 0, or -1045 with offset 0 and an empty name. */
KT_API StatusCode KTTimeZoneInfo(TimeZoneRecord *ptZone, uint32_t dwFlags);

/* ---- Validation and arithmetic ------------------------------------------ */

/* Corrects the date in place: a year below 100 becomes 20xx below the pivot,
 * else 19xx; a year from 100 to 1899 becomes 1900; a month or day of 0 becomes
 * 1 and one above its range the highest valid value, each such correction
 * signalled as -1045. 0, or the last correction's -1045. */
KT_API StatusCode ValidateDateEx(CalendarDate *ptDate, uint32_t dwPivot);
KT_API StatusCode ValidateDate(CalendarDate *ptDate);
/* Corrects the time in place: hours above 23 become 23, minutes and seconds
 * above 59 become 59, each signalled as -1045. 0 or -1045. */
KT_API StatusCode ValidateTime(ClockTime *ptTime);

/* Days in the month (1-12) of the year; 0 for a month outside 1-12. */
KT_API uint32_t DaysInMonth(uint32_t dwMonth, uint32_t dwYear);
/* The day number of the date as it stands (not validated): a month outside
 * 1-12 carries into the year and the day counts on from the month's start. */
KT_API int64_t DateToDays(const CalendarDate *ptDate);
/* hours x 3600 + minutes x 60 + seconds. */
KT_API int64_t TimeToSecs(const ClockTime *ptTime);

/* Validates both dates (pivot 80, in place) and gives day number 2 minus day
 * number 1. */
KT_API int64_t KTDateDifferenceEx(CalendarDate *ptDate1, CalendarDate *ptDate2);
KT_API int64_t KTDateDifference(uint32_t dwDay1, uint32_t dwMonth1, uint32_t dwYear1, uint32_t dwDay2,
                                uint32_t dwMonth2, uint32_t dwYear2);
/* KTDateDifferenceEx from today to the date. */
KT_API int64_t DaysUntilDate(CalendarDate *ptDate);
/* Validates both times (in place) and gives seconds of 2 minus seconds of 1. */
KT_API int64_t KTTimeDifferenceEx(ClockTime *ptTime1, ClockTime *ptTime2);

/* Validates the date (pivot 80), moves it by the months and years (the month
 * carried into 1-12), then by the days: the day of the month counts on into
 * the following months or back into the previous ones, so 31 January plus one
 * month is 3 March (2 March in a leap year). A result outside the years 1 to
 * 4294967295 is refused with -1045 and leaves the date validated but not
 * moved. 0 or -1045. */
KT_API StatusCode KTDateAddDaysEx(CalendarDate *ptDate, int64_t iDays, int64_t iMonths, int64_t iYears);
KT_API StatusCode KTDateAddDays(uint32_t *pdwDay, uint32_t *pdwMonth, uint32_t *pdwYear, int64_t iDays,
                                int64_t iMonths, int64_t iYears);

/* Reads day, month and year with KTStrVal (separators ',', '/', ':' and
 * blanks) without validating them, and gives the position after them. When the
 * day reads as 0 the date is all 0 and the result NULL. */
KT_API const char *ExtractDate(CalendarDate *ptDate, const char *psText);

/* ---- Formatting and parsing --------------------------------------------- */

/* Validates the date (pivot 80, in place) and writes it into the buffer of
 * nSize bytes by the pattern: a run of one letter is a token (d, dd day;
 * ddd, dddd weekday name, abbreviated and full; m, mm month; mmm, mmmm month
 * name; yy, yyyy year; any other run of letters writes nothing), every other
 * character is copied. A number needs room for two characters (four for
 * yyyy), else the text ends before it; a name is cut to the room left, its last
 * character then '~'. The text is always terminated. 1 when the text fitted
 * with room to spare, 0 when it filled the buffer or was cut. */
KT_API int KTDateFormatStrEx(char *psBuffer, size_t nSize, const char *psPattern, CalendarDate *ptDate);
/* KTDateFormatStrEx into a buffer of KT_DATE_FORMAT_SIZE bytes with the
 * configured format of the type (KT_DATE_FORMAT_*). */
KT_API int KTDateFormatEx(char *psBuffer, int iType, CalendarDate *ptDate);
KT_API int KTDateFormat(char *psBuffer, int iType, uint32_t dwDay, uint32_t dwMonth, uint32_t dwYear);

/* Parses a date by the pattern's tokens (as for formatting; names match the
 * full name or the abbreviation, ignoring case). Numbers read at most five
 * digits (KT_DATE_PARSE_STRICT: the token's length); a day of 32 or more, a
 * month above 12 or a year above 2198 stops parsing with -1045. Between tokens
 * one of / \ - , . ~ is skipped in the pattern and one in the text
 * (KT_DATE_PARSE_STRICT: the pattern's separator must stand in the text).
 * Without an error the date is validated with the pivot. Outputs may be NULL;
 * the weekday is that of a ddd or dddd token, else 0; *ppsNext receives where
 * reading of the text stopped. 0 or -1045. */
KT_API StatusCode KTDateFormatParseStrEx(const char *psText, const char *psPattern, uint32_t dwFlags,
                                         CalendarDate *ptDate, uint32_t *pdwWeekday, uint32_t dwPivot,
                                         const char **ppsNext);
KT_API StatusCode KTDateFormatParseStr(const char *psText, const char *psPattern, CalendarDate *ptDate,
                                       uint32_t *pdwWeekday, uint32_t dwPivot, const char **ppsNext);
/* KTDateFormatParseStr with the configured format of the type. */
KT_API StatusCode KTDateFormatParse(const char *psText, int iType, CalendarDate *ptDate, uint32_t *pdwWeekday,
                                    uint32_t dwPivot, const char **ppsNext);

KT_END_DECLS

#endif
