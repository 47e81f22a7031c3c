// The calendar: validation with correction, day numbers, differences, moving
// dates by days, months and years, and reading a date with ExtractDate.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "kt_date.h"
#include "kt_status_kernel.h"
#include "support/date_test_support.h"
#include "support/kernel_fixture.h"

namespace {

using kt::test::RecentError;

// Comparing dates as text checks all three fields at once and shows both dates in full when a test
// fails.
std::string Text(const CalendarDate &d) {
    return std::to_string(d.dwDay) + "/" + std::to_string(d.dwMonth) + "/" + std::to_string(d.dwYear);
}

// Leaves a marker in the error history, so that a test can see whether a call
// signalled anything after it.
void MarkHistory() { _ErrorSignal(KT_ERR_BAD_ARGUMENT, "marker", 1); }

// For the tests that need the error history of a running kernel. The plain calculations further
// down use TEST without it.
class DateCalendar : public kt::test::KernelTest {};

// The call corrects the date in place, so out is what the same variable holds afterwards. When
// several fields are wrong, detail names the last correction signalled.
struct ValidateCase {
    CalendarDate in;
    CalendarDate out;
    StatusCode status;
    const char *detail;  // the newest signalled detail, or nullptr for none
};

TEST_F(DateCalendar, ValidateDateCorrectsEachFieldAndSaysWhy) {
    // Years are adjusted without an error: 0 to 79 become 2000 to 2079, 80 to 99 become 1980 to
    // 1999, and 100 to 1899 become 1900. Only a wrong day or month gives KT_ERR_BAD_DATE. For {99,
    // 0, 24} the month becomes 1 first, then the day is cut to the 31 of January, so the day's
    // message is the newest.
    const ValidateCase cases[] = {
        {{31, 2, 2023}, {28, 2, 2023}, KT_ERR_BAD_DATE, "(Day > 28)"},
        {{29, 2, 2000}, {29, 2, 2000}, KT_OK, nullptr},
        {{29, 2, 1900}, {28, 2, 1900}, KT_ERR_BAD_DATE, "(Day > 28)"},
        {{29, 2, 2024}, {29, 2, 2024}, KT_OK, nullptr},
        {{29, 2, 2100}, {28, 2, 2100}, KT_ERR_BAD_DATE, "(Day > 28)"},
        {{31, 4, 2021}, {30, 4, 2021}, KT_ERR_BAD_DATE, "(Day > 30)"},
        {{1, 1, 79}, {1, 1, 2079}, KT_OK, nullptr},
        {{1, 1, 80}, {1, 1, 1980}, KT_OK, nullptr},
        {{1, 1, 0}, {1, 1, 2000}, KT_OK, nullptr},
        {{5, 6, 150}, {5, 6, 1900}, KT_OK, nullptr},
        {{5, 6, 1899}, {5, 6, 1900}, KT_OK, nullptr},
        {{0, 5, 2020}, {1, 5, 2020}, KT_ERR_BAD_DATE, "(Day < 1)"},
        {{10, 0, 2020}, {10, 1, 2020}, KT_ERR_BAD_DATE, "(Month < 1)"},
        {{10, 13, 2020}, {10, 12, 2020}, KT_ERR_BAD_DATE, "(Month > 12)"},
        // The month is corrected first; the day is then checked against it.
        {{31, 14, 2020}, {31, 12, 2020}, KT_ERR_BAD_DATE, "(Month > 12)"},
        {{99, 0, 24}, {31, 1, 2024}, KT_ERR_BAD_DATE, "(Day > 31)"},
        {{UINT32_MAX, UINT32_MAX, UINT32_MAX}, {31, 12, UINT32_MAX}, KT_ERR_BAD_DATE, "(Day > 31)"},
    };
    for (const ValidateCase &c : cases) {
        MarkHistory();
        CalendarDate date = c.in;
        EXPECT_EQ(ValidateDate(&date), c.status) << Text(c.in);
        EXPECT_EQ(Text(date), Text(c.out)) << Text(c.in);
        const std::string newest = RecentError();
        if (c.detail == nullptr) {
            EXPECT_NE(newest.find("marker"), std::string::npos) << Text(c.in) << ": " << newest;
        } else {
            EXPECT_NE(newest.find(c.detail), std::string::npos) << Text(c.in) << ": " << newest;
        }
    }
}

TEST_F(DateCalendar, TwoDigitYearsFollowThePivot) {
    const struct {
        // A two-digit year below the pivot falls in the 2000s, one equal to it or above in the
        // 1900s: 30 gives 1930 with pivot 30 but 2030 with pivot 31. Pivot 0 therefore puts 0 in
        // 1900, and pivot 100 puts 99 in 2099.
        uint32_t year, pivot, expected;
    } cases[] = {{30, 30, 1930}, {30, 31, 2030}, {0, 0, 1900}, {99, 100, 2099}, {99, 99, 1999}, {79, 80, 2079}};
    for (const auto &c : cases) {
        CalendarDate date{1, 1, c.year};
        EXPECT_EQ(ValidateDateEx(&date, c.pivot), KT_OK);
        EXPECT_EQ(date.dwYear, c.expected) << c.year << " pivot " << c.pivot;
    }
    EXPECT_EQ(ValidateDate(nullptr), KT_ERR_BAD_DATE);
}

TEST_F(DateCalendar, ValidateTimeClampsEveryField) {
    ClockTime t{24, 60, 60};
    EXPECT_EQ(ValidateTime(&t), KT_ERR_BAD_DATE);
    EXPECT_EQ(t.dwHours, 23u);
    EXPECT_EQ(t.dwMinutes, 59u);
    EXPECT_EQ(t.dwSeconds, 59u);
    // RecentError counts back from the newest entry. The fields are checked in the order hours,
    // minutes, seconds, and each wrong one signals its own error, so the seconds come first here.
    EXPECT_NE(RecentError(0).find("(Seconds > 59)"), std::string::npos);
    EXPECT_NE(RecentError(1).find("(Minutes > 59)"), std::string::npos);
    EXPECT_NE(RecentError(2).find("(Hours > 23)"), std::string::npos);

    ClockTime fine{23, 59, 59};
    EXPECT_EQ(ValidateTime(&fine), KT_OK);
    // 23 * 3600 + 59 * 60 + 59 = 86399, the last second of the day.
    EXPECT_EQ(TimeToSecs(&fine), 86399);
    EXPECT_EQ(ValidateTime(nullptr), KT_ERR_BAD_DATE);
}

TEST(DateDays, DaysInMonthKnowsGregorianLeapYears) {
    // A century year is a leap year only if 400 divides it, so February has 29 days in 2000 but 28
    // in 1900. A month outside 1 to 12 gives 0 days and no error.
    const struct {
        uint32_t month, year, days;
    } cases[] = {{1, 2023, 31}, {2, 2023, 28}, {2, 2024, 29}, {2, 1900, 28}, {2, 2000, 29}, {4, 2023, 30},
                 {12, 2023, 31}, {0, 2023, 0},  {13, 2023, 0},  {UINT32_MAX, 2023, 0}};
    for (const auto &c : cases) EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST(DateDays, DayNumbersCountFromFirstJanuary1980) {
    // Day 0 is 1 January 1980 and earlier dates are negative. 1 March 1980 is 31 + 29 = 60, and 1
    // January 2000 is 20 * 365 + 5 leap days = 7305. The year 1 is taken as it stands, without the
    // two-digit rule of ValidateDate.
    const struct {
        CalendarDate date;
        int64_t days;
    } cases[] = {{{1, 1, 1980}, 0}, {{31, 12, 1979}, -1}, {{1, 3, 1980}, 60}, {{1, 1, 2000}, 7305},
                 {{1, 1, 1900}, -29219}, {{1, 1, 1}, -722814}};
    for (const auto &c : cases) EXPECT_EQ(DateToDays(&c.date), c.days) << Text(c.date);
    // The same answer as for 1 January 1980, so a caller cannot tell a null date by the result.
    EXPECT_EQ(DateToDays(nullptr), 0);
}

TEST(DateDays, DayNumbersAgreeWithTheCLibraryOverCenturies) {
    // Every 13th day from 1 January 1900 to beyond 2300, by gmtime_r.
    for (int64_t since1970 = -25567; since1970 < 125000; since1970 += 13) {
        const time_t t = static_cast<time_t>(since1970 * 86400);
        struct tm utc {};
        ASSERT_NE(gmtime_r(&t, &utc), nullptr);
        // The C library counts months from 0 and years from 1900, hence the + 1 and + 1900.
        const CalendarDate d{static_cast<uint32_t>(utc.tm_mday), static_cast<uint32_t>(utc.tm_mon + 1),
                             static_cast<uint32_t>(utc.tm_year + 1900)};
        // From 1 January 1970 to 1 January 1980 there are 10 * 365 days and the leap days of 1972
        // and 1976, 3652 in all. The assertion ends the test at the first difference, which saves
        // thousands of repeated failures.
        ASSERT_EQ(DateToDays(&d), since1970 - 3652) << Text(d);
    }
}

TEST(DateDays, MonthsOutsideTheYearCarryIntoIt) {
    // DateToDays does not validate: month 13 of 2023 counts as January 2024, and month 0 of 2024
    // as December 2023.
    const CalendarDate thirteenth{1, 13, 2023};
    const CalendarDate january{1, 1, 2024};
    EXPECT_EQ(DateToDays(&thirteenth), DateToDays(&january));
    const CalendarDate zeroth{1, 0, 2024};
    const CalendarDate december{1, 12, 2023};
    EXPECT_EQ(DateToDays(&zeroth), DateToDays(&december));
    // With all fields at their maximum the result must still be positive, so the calculation may
    // not wrap round in 32 bits.
    const CalendarDate extreme{UINT32_MAX, UINT32_MAX, UINT32_MAX};
    EXPECT_GT(DateToDays(&extreme), 0);
}

TEST_F(DateCalendar, DifferencesValidateTheirArguments) {
    CalendarDate from{1, 1, 1980};
    CalendarDate to{1, 1, 2000};
    EXPECT_EQ(KTDateDifferenceEx(&from, &to), 7305);
    EXPECT_EQ(KTDateDifferenceEx(&to, &from), -7305);
    EXPECT_EQ(KTDateDifference(1, 1, 80, 1, 1, 0), 7305);  // two-digit years: 1980 and 2000
    CalendarDate corrected{31, 2, 2023};
    CalendarDate march{1, 3, 2023};
    // The start date is corrected to 28 February in the caller's variable and the difference is
    // taken from there, which leaves one day to 1 March.
    EXPECT_EQ(KTDateDifferenceEx(&corrected, &march), 1);
    EXPECT_EQ(corrected.dwDay, 28u);
    EXPECT_EQ(KTDateDifferenceEx(nullptr, &march), 0);

    ClockTime t1{10, 0, 0};
    ClockTime t2{9, 30, 15};
    // The first time is subtracted from the second: 34215 - 36000 = -1785 seconds.
    EXPECT_EQ(KTTimeDifferenceEx(&t1, &t2), -1785);
    ClockTime late{25, 0, 0};
    // 25:00:00 is cut to 23:00:00 before subtracting, so 13 hours remain.
    EXPECT_EQ(KTTimeDifferenceEx(&t1, &late), 13 * 3600);
    EXPECT_EQ(late.dwHours, 23u);
}

struct AddCase {
    CalendarDate start;
    int64_t days, months, years;
    CalendarDate result;
};

TEST_F(DateCalendar, AddDaysMovesThroughMonthsAndYears) {
    // Years and months are added first, a day beyond the end of the new month runs on into the
    // next, and the days are added last. 31/1/2025 plus one month is 31/2/2025, three days past
    // the 28th, so 3/3/2025. 31/5/2026 with one month more and one year less is 31/6/2025, that is
    // 1/7/2025, and 31 days back from there is 31/5/2025.
    const AddCase cases[] = {
        {{31, 12, 2025}, 1, 0, 0, {1, 1, 2026}},
        {{15, 1, 2026}, 0, -14, 0, {15, 11, 2024}},
        {{31, 1, 2025}, 0, 1, 0, {3, 3, 2025}},
        {{31, 1, 2024}, 0, 1, 0, {2, 3, 2024}},
        {{1, 3, 2024}, -1, 0, 0, {29, 2, 2024}},
        {{1, 3, 2023}, -1, 0, 0, {28, 2, 2023}},
        {{29, 2, 2024}, 0, 0, 1, {1, 3, 2025}},
        {{10, 10, 2020}, 0, -25, 0, {10, 9, 2018}},
        {{10, 10, 2020}, 0, 12, 0, {10, 10, 2021}},
        {{10, 1, 2020}, 0, -1, 0, {10, 12, 2019}},
        {{1, 1, 1980}, 7305, 0, 0, {1, 1, 2000}},
        {{1, 1, 2000}, -7306, 0, 0, {31, 12, 1979}},
        {{1, 1, 26}, 0, 0, 0, {1, 1, 2026}},  // validated with the pivot 80
        {{31, 5, 2026}, -31, 1, -1, {31, 5, 2025}},  // 31 June is 1 July,
        {{1, 1, 1900}, 0, -1200, -1799, {1, 1, 1}},
    };
    for (const AddCase &c : cases) {
        CalendarDate date = c.start;
        EXPECT_EQ(KTDateAddDaysEx(&date, c.days, c.months, c.years), KT_OK) << Text(c.start);
        EXPECT_EQ(Text(date), Text(c.result)) << Text(c.start) << " " << c.days << "d " << c.months << "m "
                                              << c.years << "y";
    }
}

TEST_F(DateCalendar, AddDaysAndDifferenceAreInverse) {
    // Results stay from 1900 on, where validation leaves a year as it is.
    const CalendarDate starts[] = {{1, 1, 1980}, {29, 2, 2000}, {31, 12, 2099}, {15, 7, 1985}, {28, 2, 2100}};
    // 146097 is the number of days in 400 Gregorian years. The longest way back, 29000 days from
    // 1/1/1980, still ends after 1/1/1900, which is day -29219.
    const int64_t offsets[] = {-1, 1, 59, 366, -3652, 146097, 10000000, -29000};
    for (const CalendarDate &start : starts) {
        for (int64_t offset : offsets) {
            CalendarDate moved = start;
            ASSERT_EQ(KTDateAddDaysEx(&moved, offset, 0, 0), KT_OK);
            // Works on copies, because KTDateDifferenceEx may correct its arguments in place and
            // start is used again for the next offset.
            CalendarDate from = start;
            CalendarDate to = moved;
            EXPECT_EQ(KTDateDifferenceEx(&from, &to), offset) << Text(start) << " + " << offset;
            EXPECT_EQ(Text(to), Text(moved)) << "the moved date is already valid";
        }
    }
}

TEST_F(DateCalendar, AddDaysRefusesResultsOutsideTheYearRange) {
    // Valid results have years from 1 to UINT32_MAX. The extreme offsets must be refused without
    // overflowing on the way. 2024 years back from 1/1/2025 is 1/1/1, still valid, and one more
    // day leaves the range.
    const struct {
        int64_t days, months, years;
    } cases[] = {
        {0, 0, std::numeric_limits<int64_t>::min()},
        {0, 0, std::numeric_limits<int64_t>::max()},
        {std::numeric_limits<int64_t>::max(), 0, 0},
        {std::numeric_limits<int64_t>::min(), 0, 0},
        {0, std::numeric_limits<int64_t>::max(), 0},
        {0, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()},
        {-1, 0, -2024},  // 31 December of the year 0
        {0, 0, int64_t{UINT32_MAX}},
    };
    for (const auto &c : cases) {
        CalendarDate date{1, 1, 2025};
        EXPECT_EQ(KTDateAddDaysEx(&date, c.days, c.months, c.years), KT_ERR_BAD_DATE);
        // A refused move leaves the date unchanged.
        EXPECT_EQ(Text(date), "1/1/2025");
        EXPECT_NE(RecentError().find("(Date out of range)"), std::string::npos) << RecentError();
    }
    // The year UINT32_MAX is odd and so no leap year: 365 days lead from the last day of the year
    // before to its own last day, and one day more is refused.
    CalendarDate last{31, 12, UINT32_MAX - 1};
    EXPECT_EQ(KTDateAddDaysEx(&last, 365, 0, 0), KT_OK);
    EXPECT_EQ(Text(last), "31/12/" + std::to_string(UINT32_MAX));
    EXPECT_EQ(KTDateAddDaysEx(&last, 1, 0, 0), KT_ERR_BAD_DATE);
    EXPECT_EQ(KTDateAddDaysEx(nullptr, 1, 0, 0), KT_ERR_BAD_DATE);
}

TEST_F(DateCalendar, AddDaysOnSeparateNumbers) {
    uint32_t day = 31, month = 2, year = 23;
    // 31/2/23 is validated to 28/2/2023 first: the correction is reported.
    EXPECT_EQ(KTDateAddDays(&day, &month, &year, 1, 0, 0), KT_ERR_BAD_DATE);
    // The error status does not mean that nothing was done: the corrected date was moved by one
    // day, and the result, with its four-digit year, was written back.
    EXPECT_EQ(day, 1u);
    EXPECT_EQ(month, 3u);
    EXPECT_EQ(year, 2023u);
    EXPECT_EQ(KTDateAddDays(nullptr, &month, &year, 1, 0, 0), KT_ERR_BAD_DATE);
}

TEST(DateExtract, ReadsThreeNumbersWithoutValidating) {
    // The position given back is behind the date and one separator: in "5/3/2026 rest" it is 9,
    // the r of rest. Missing numbers become 0, and 31/2/99 stays as it is. A day of 0 counts as no
    // date, which gives NULL and sets all the fields to 0.
    const struct {
        const char *text;
        CalendarDate date;
        long next;  // offset of the position given back, -1 for NULL
    } cases[] = {
        {"5/3/2026 rest", {5, 3, 2026}, 9},
        {"31, 2 ,99", {31, 2, 99}, 9},
        {"12:1:1980", {12, 1, 1980}, 9},
        {"7", {7, 0, 0}, 1},
        {"0/3/2026", {0, 0, 0}, -1},
        {"", {0, 0, 0}, -1},
        {"abc", {0, 0, 0}, -1},
    };
    for (const auto &c : cases) {
        // Filled with nines so that a field the call leaves unwritten shows up in the comparison.
        CalendarDate date{9, 9, 9};
        const char *next = ExtractDate(&date, c.text);
        EXPECT_EQ(Text(date), Text(c.date)) << '"' << c.text << '"';
        EXPECT_EQ(next == nullptr ? -1 : next - c.text, c.next) << '"' << c.text << '"';
    }
    CalendarDate date{9, 9, 9};
    EXPECT_EQ(ExtractDate(&date, nullptr), nullptr);
    // The date is cleared even when there is no text to read.
    EXPECT_EQ(Text(date), "0/0/0");
}

}  // namespace
