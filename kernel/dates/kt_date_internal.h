// Helpers shared by the date files: day numbers in both directions, weekdays,
// month and weekday names, the character classes of date patterns and the
// configured date formats.
#ifndef KT_DATE_INTERNAL_H
#define KT_DATE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "kt_date.h"
#include "kt_string.h"

namespace kt {

// The day number of day/month/year (day 0 = 1 January 1980) in the proleptic
// Gregorian calendar. A month outside 1-12 carries into the year; the day
// counts on from the start of the month. Exact for |year| below 2^40.
int64_t DayNumber(int64_t day, int64_t month, int64_t year);

// The date of a day number; false (date untouched) when its year lies outside
// 1 to 4294967295.
bool DateFromDayNumber(int64_t days, CalendarDate *ptDate);

// 0 Sunday to 6 Saturday.
uint32_t WeekdayOfDayNumber(int64_t days);

enum class DateName { kMonth, kMonthShort, kWeekday, kWeekdayShort };

// Writes the name (index 0-11 for months, 0-6 for weekdays) into the buffer of
// nSize bytes (at least 2), cut and terminated, and gives its length: the text
// of the language resource file, or the English name when the file has none.
// An index out of range gives an empty text.
size_t DateNameText(DateName kind, uint32_t index, char *psBuffer, size_t nSize);

// True for a byte that folds to an ASCII letter: the letters of patterns and
// of names.
inline bool DateIsLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }
// The upper case by which names and tokens compare ignoring case.
inline unsigned char DateUpper(unsigned char c) { return gachAnsiUpperCase[c]; }

// The configured pattern of a format type (KT_DATE_FORMAT_*; any other type
// is the short date). Valid until the next DateAndTimeStartup.
const char *DateFormatOfType(int iType);

// KTTimeZoneInfo at the given system time.
StatusCode TimeZoneAt(time_t tSystem, TimeZoneRecord *ptZone);

}  // namespace kt

#endif
