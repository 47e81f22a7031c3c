// The current local date and time, checked for consistency with the C
// library's clock read around each call (never for exact timing).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <string>

#include "kt_date.h"
#include "kt_status_kernel.h"
#include "support/date_test_support.h"
#include "support/kernel_fixture.h"

namespace {

using kt::test::ScopedTimeZone;

// The zone of these tests: half an hour off the hour, with no daylight saving.
constexpr const char *kZone = "IST-5:30";
// POSIX TZ strings count hours west of UTC as positive, so the minus sign in kZone puts local time
// ahead of UTC: 5 h 30 min is 330 minutes, or 19800 seconds. Change this together with kZone,
// because SystemTimeOf subtracts it.
constexpr time_t kZoneOffset = 330 * 60;

// The system time of a local date and time in kZone.
time_t SystemTimeOf(const CalendarDate &date, const ClockTime &time) {
    struct tm t {};
    t.tm_year = static_cast<int>(date.dwYear) - 1900;
    t.tm_mon = static_cast<int>(date.dwMonth) - 1;
    t.tm_mday = static_cast<int>(date.dwDay);
    t.tm_hour = static_cast<int>(time.dwHours);
    t.tm_min = static_cast<int>(time.dwMinutes);
    t.tm_sec = static_cast<int>(time.dwSeconds);
    // timegm reads the fields as UTC whatever zone is set; taking off the offset then gives the
    // system time: 05:30:00 on 1 January 1970 becomes 19800 - 19800 = 0. One fixed offset is
    // enough only because the zone has no daylight saving.
    return timegm(&t) - kZoneOffset;
}

// Weekdays count from 0 for Sunday, so day number 0 comes out as 2, a Tuesday. The second
// remainder keeps negative day numbers within 0 to 6: -3 gives -1, then 6.
uint32_t WeekdayOf(const CalendarDate &date) { return static_cast<uint32_t>(((DateToDays(&date) + 2) % 7 + 7) % 7); }

TEST(DateNow, CurrentTimeLiesBetweenTheClockReadingsAroundTheCall) {
    ScopedTimeZone zone(kZone);
    const time_t before = time(nullptr);
    ClockTime now{};
    CalendarDate today{};
    // 99 is no weekday, so the comparison with WeekdayOf fails if the call leaves this output
    // unwritten.
    uint32_t weekday = 99;
    ASSERT_EQ(KTCurrentTimeAndDate(&now, &today, &weekday), KT_OK);
    const time_t after = time(nullptr);
    const time_t seen = SystemTimeOf(today, now);
    // Both bounds are inclusive because the clock counts whole seconds, and all three readings can
    // fall within the same one.
    EXPECT_LE(before, seen);
    EXPECT_LE(seen, after);
    EXPECT_EQ(weekday, WeekdayOf(today));
}

TEST(DateNow, SeparateNumbersAgreeWithTheRecords) {
    ScopedTimeZone zone(kZone);
    const time_t before = time(nullptr);
    uint32_t day = 0, month = 0, year = 0, hours = 99, minutes = 99, seconds = 99;
    ASSERT_EQ(KTDateToday(&day, &month, &year), KT_OK);
    ASSERT_EQ(KTTimeNow(&hours, &minutes, &seconds), KT_OK);
    const time_t after = time(nullptr);
    const CalendarDate today{day, month, year};
    const ClockTime now{hours, minutes, seconds};
    // The date was read first: the two readings lie in order within the window,
    // unless midnight passed between them.
    const time_t seenNow = SystemTimeOf(today, now);
    const bool sameDay = seenNow >= before && seenNow <= after;
    // A date read before midnight joined to a time read after it lands a day early, such as 5
    // March with 00:00:01 of 6 March. Adding 86400 seconds brings it back into the window.
    const bool midnightPassed = seenNow + 86400 >= before && seenNow + 86400 <= after;
    EXPECT_TRUE(sameDay || midnightPassed);

    CalendarDate viaEx{};
    ClockTime timeViaEx{};
    ASSERT_EQ(KTDateTodayEx(&viaEx), KT_OK);
    ASSERT_EQ(KTTimeNowEx(&timeViaEx), KT_OK);
    EXPECT_GE(SystemTimeOf(viaEx, timeViaEx), before);
    // Null outputs are allowed: the call still succeeds when the caller wants none of the numbers.
    EXPECT_EQ(KTDateToday(nullptr, nullptr, nullptr), KT_OK);
    EXPECT_EQ(KTTimeNow(nullptr, nullptr, nullptr), KT_OK);
}

TEST(DateNow, TimeStringHasTheLogLayout) {
    ScopedTimeZone zone(kZone);
    const time_t before = time(nullptr);
    // Eight characters of time, a blank, eight of date and the closing NUL: 8 + 1 + 8 + 1 = 18.
    char text[18];
    KTTimeString(text);
    const time_t after = time(nullptr);
    ASSERT_EQ(std::string(text).size(), 17u) << text;
    unsigned h = 0, mi = 0, s = 0, d = 0, mo = 0, y = 0;
    // %2u skips leading blanks, so an hour or day padded with a blank still reads as one field.
    // This checks the layout only; the loop below compares the values.
    ASSERT_EQ(std::sscanf(text, "%2u:%2u:%2u %2u/%2u/%2u", &h, &mi, &s, &d, &mo, &y), 6) << text;
    bool matched = false;
    // The string may belong to any second of the window, so each one from before to after is
    // formatted and compared until one matches.
    for (time_t t = before; t <= after && !matched; ++t) {
        struct tm local {};
        ASSERT_NE(localtime_r(&t, &local), nullptr);
        char expected[32];
        // Hour and day are padded with a blank, the other fields with a zero: 09:05:07 on 5 March
        // 2026 becomes " 9:05:07  5/03/26".
        std::snprintf(expected, sizeof expected, "%2u:%02u:%02u %2u/%02u/%02u", unsigned(local.tm_hour),
                      unsigned(local.tm_min), unsigned(local.tm_sec), unsigned(local.tm_mday),
                      unsigned(local.tm_mon + 1), unsigned((local.tm_year + 1900) % 100));
        matched = std::string(expected) == text;
    }
    EXPECT_TRUE(matched) << text;
}

TEST(DateNow, DaysUntilADateCountFromToday) {
    ScopedTimeZone zone(kZone);
    CalendarDate first{};
    ASSERT_EQ(KTDateTodayEx(&first), KT_OK);
    CalendarDate target = first;
    ASSERT_EQ(KTDateAddDaysEx(&target, 10, 0, 0), KT_OK);
    // Only the target is passed, so the count starts from a later clock reading than first.
    // Reading the date again afterwards tells whether the day changed in between.
    const int64_t days = DaysUntilDate(&target);
    CalendarDate second{};
    ASSERT_EQ(KTDateTodayEx(&second), KT_OK);
    CalendarDate from = first;
    CalendarDate to = second;
    // Midnight may pass during the test: then one day fewer may remain.
    const int64_t passed = KTDateDifferenceEx(&from, &to);
    EXPECT_TRUE(days == 10 || (days == 9 && passed == 1)) << days;
    EXPECT_EQ(DaysUntilDate(nullptr), 0);
}

class DateSystemTime : public kt::test::KernelTest {};

TEST_F(DateSystemTime, ConvertsGivenSystemTimes) {
    // With no offset the expected texts follow from the seconds alone: 951827696 is 11016 days of
    // 86400 seconds plus 45296, which is 12:34:56 on 29 February 2000.
    ScopedTimeZone zone("UTC0");
    const struct {
        time_t when;
        const char *text;  // "h:m:s d/m/y w"
    } cases[] = {
        {0, "0:0:0 1/1/1970 4"},
        {951827696, "12:34:56 29/2/2000 2"},
        {315532799, "23:59:59 31/12/1979 1"},
        {-2208988800, "0:0:0 1/1/1900 1"},
    };
    for (const auto &c : cases) {
        ClockTime t{};
        CalendarDate d{};
        uint32_t w = 99;
        ASSERT_EQ(SystemTimeToDateTimeEx(c.when, &t, &d, &w), KT_OK);
        const std::string text = std::to_string(t.dwHours) + ":" + std::to_string(t.dwMinutes) + ":" +
                                 std::to_string(t.dwSeconds) + " " + std::to_string(d.dwDay) + "/" +
                                 std::to_string(d.dwMonth) + "/" + std::to_string(d.dwYear) + " " +
                                 std::to_string(w);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(SystemTimeToDateTime(c.when, nullptr, nullptr), KT_OK);
    }
}

// The outputs start with other values to show that a failed conversion overwrites them too,
// instead of leaving the caller's old contents.
TEST_F(DateSystemTime, AnUnconvertibleTimeGivesTheFallbackDate) {
    ClockTime t{1, 2, 3};
    CalendarDate d{};
    uint32_t w = 5;
    EXPECT_EQ(SystemTimeToDateTimeEx(std::numeric_limits<time_t>::max(), &t, &d, &w), KT_ERR_BAD_DATE);
    EXPECT_EQ(t.dwHours + t.dwMinutes + t.dwSeconds, 0u);
    EXPECT_EQ(d.dwDay, 31u);
    EXPECT_EQ(d.dwMonth, 12u);
    EXPECT_EQ(d.dwYear, 2099u);
    // The 0 is a fixed value, not the fallback date's weekday: 31 December 2099 is a Thursday,
    // which would be 4.
    EXPECT_EQ(w, 0u);
}

}  // namespace
