// Formatting dates by patterns: tokens, names, weekdays, cutting to the
// caller's buffer, and the three configured formats.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "kt_date.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/map_settings.h"

namespace {

const CalendarDate kFifthMarch2026{5, 3, 2026};  // a Thursday

// Formats into a heap buffer of exactly nSize bytes, so that AddressSanitizer
// sees any write past its end.
std::pair<int, std::string> Format(size_t nSize, const char *pattern, CalendarDate date = kFifthMarch2026) {
    auto buffer = std::make_unique<char[]>(nSize == 0 ? 1 : nSize);
    buffer[0] = 'X';
    const int result = KTDateFormatStrEx(nSize == 0 ? nullptr : buffer.get(), nSize, pattern, &date);
    if (nSize == 0) return {result, ""};
    EXPECT_LE(std::strlen(buffer.get()), nSize - 1);
    return {result, buffer.get()};
}

TEST(DateFormat, WritesEachTokenAndCopiesTheRest) {
    const struct {
        const char *pattern;
        const char *text;
    } cases[] = {
        {"dddd, dd MMMM yyyy", "Thursday, 05 March 2026"},
        {"d/m/yy", "5/3/26"},
        {"DD.MM.YYYY", "05.03.2026"},
        {"ddd mmm", "Thu Mar"},
        {"[dd]", "[05]"},
        {"dD", "55"},                  // two runs of different bytes
        {"yyy y ddddd x Q", "    "},   // runs that are no token write nothing
        {"dd\xE9mm", "0503"},          // e acute folds to a letter: a run of its own
        {"dd\xF7mm", "05\xF7" "03"},   // the division sign folds to '/': copied
        {"", ""},
    };
    for (const auto &c : cases) {
        const auto [result, text] = Format(60, c.pattern);
        EXPECT_EQ(text, c.text) << '"' << c.pattern << '"';
        EXPECT_EQ(result, 1) << '"' << c.pattern << '"';
    }
    CalendarDate date = kFifthMarch2026;
    char buffer[8] = "X";
    EXPECT_EQ(KTDateFormatStrEx(buffer, sizeof buffer, nullptr, &date), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(KTDateFormatStrEx(buffer, sizeof buffer, "dd", nullptr), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(DateFormat, NamesTheWeekdayOfTheDate) {
    const struct {
        CalendarDate date;
        const char *text;
    } cases[] = {
        {{1, 1, 1980}, "Tue Tuesday"}, {{31, 12, 1979}, "Mon Monday"}, {{1, 1, 1900}, "Mon Monday"},
        {{29, 2, 2000}, "Tue Tuesday"}, {{31, 12, 2099}, "Thu Thursday"}, {{6, 3, 2026}, "Fri Friday"},
    };
    for (const auto &c : cases) EXPECT_EQ(Format(60, "ddd dddd", c.date).second, c.text);
}

TEST(DateFormat, WeekdaysAndMonthNamesAgreeWithTheCLibrary) {
    // Every 11th day from 1 January 1900 to beyond 2100, by strftime.
    for (int64_t since1970 = -25567; since1970 < 50000; since1970 += 11) {
        const time_t t = static_cast<time_t>(since1970 * 86400);
        struct tm utc {};
        ASSERT_NE(gmtime_r(&t, &utc), nullptr);
        char expected[64];
        strftime(expected, sizeof expected, "%a %A %d %b %B %Y %y", &utc);
        const CalendarDate date{static_cast<uint32_t>(utc.tm_mday), static_cast<uint32_t>(utc.tm_mon + 1),
                                static_cast<uint32_t>(utc.tm_year + 1900)};
        ASSERT_EQ(Format(64, "ddd dddd dd mmm mmmm yyyy yy", date).second, expected);
    }
}

TEST(DateFormat, ValidatesTheDateInPlace) {
    CalendarDate date{31, 2, 26};
    char buffer[20];
    EXPECT_EQ(KTDateFormatStrEx(buffer, sizeof buffer, "dd/mm/yyyy", &date), 1);
    EXPECT_STREQ(buffer, "28/02/2026");
    EXPECT_EQ(date.dwDay, 28u);
    EXPECT_EQ(date.dwYear, 2026u);
}

TEST(DateFormat, CutsToTheCallersBuffer) {
    const struct {
        size_t size;
        const char *pattern;
        int result;
        const char *text;
    } cases[] = {
        {5, "dd/mm/yyyy", 0, "05/"},          // no room for the month's two characters
        {10, "dd/mm/yyyy", 0, "05/03/"},      // three left: not enough for the year
        {11, "dd/mm/yyyy", 0, "05/03/2026"},  // fits exactly, filling the buffer
        {12, "dd/mm/yyyy", 1, "05/03/2026"},
        {2, "d", 0, ""},                      // a number needs room for two characters
        {3, "d", 1, "5"},
        {5, "mmmm", 0, "Mar~"},               // a cut name shows its cut
        {6, "mmmm", 0, "March"},
        {7, "mmmm", 1, "March"},
        {2, "dddd", 0, "~"},
        {5, "a-b-c-d", 0, "---"},
        {6, "a-b-c-d", 1, "---5"},
        {1, "dd/mm/yyyy", 0, ""},
    };
    for (const auto &c : cases) {
        const auto [result, text] = Format(c.size, c.pattern);
        EXPECT_EQ(text, c.text) << c.size << " \"" << c.pattern << '"';
        EXPECT_EQ(result, c.result) << c.size << " \"" << c.pattern << '"';
    }
    EXPECT_EQ(Format(0, "dd").first, 0);
    // A year of five digits is cut like any text.
    EXPECT_EQ(Format(6, "yyyy", CalendarDate{1, 1, 12345}), std::make_pair(0, std::string("12345")));
    EXPECT_EQ(Format(5, "yyyy", CalendarDate{1, 1, 12345}), std::make_pair(0, std::string("1234")));
}

class DateFormats : public kt::test::KernelTest {
protected:
    void TearDown() override {
        kt::test::KernelTest::TearDown();
        DateAndTimeStartup();  // back to the built-in formats for later tests in this process
    }
};

TEST_F(DateFormats, BuiltInFormatsByType) {
    DateAndTimeStartup();
    char buffer[KT_DATE_FORMAT_SIZE];
    const struct {
        int type;
        const char *text;
    } cases[] = {
        {KT_DATE_FORMAT_SHORT, "05/03/26"},
        {KT_DATE_FORMAT_LONG, "Thursday, 05 March 2026"},
        {KT_DATE_FORMAT_BUILD, "05 March 2026"},
        {0, "05/03/26"},
        {-7, "05/03/26"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KTDateFormat(buffer, c.type, 5, 3, 2026), 1) << c.type;
        EXPECT_STREQ(buffer, c.text) << c.type;
    }
}

TEST_F(DateFormats, FormatsComeFromTheApplicationSection) {
    {
        kt::test::MapSettings settings;
        settings.Set("ShortDate", "yyyy-mm-dd");
        settings.Set("LongDate", "");   // empty: the built-in long format
        settings.Set("BuildDate", "");  // empty is a format of its own here
        DateAndTimeStartup();
    }
    char buffer[KT_DATE_FORMAT_SIZE];
    CalendarDate date = kFifthMarch2026;
    EXPECT_EQ(KTDateFormatEx(buffer, KT_DATE_FORMAT_SHORT, &date), 1);
    EXPECT_STREQ(buffer, "2026-03-05");
    EXPECT_EQ(KTDateFormatEx(buffer, KT_DATE_FORMAT_LONG, &date), 1);
    EXPECT_STREQ(buffer, "Thursday, 05 March 2026");
    EXPECT_EQ(KTDateFormatEx(buffer, KT_DATE_FORMAT_BUILD, &date), 1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(DateFormats, AnOverlongFormatIsCutToItsFiftyNineCharacters) {
    {
        kt::test::MapSettings settings;
        // 58 letters that write nothing, then "dd": the cut leaves "d".
        settings.Set("ShortDate", std::string(58, 'x') + "dd");
        DateAndTimeStartup();
    }
    char buffer[KT_DATE_FORMAT_SIZE];
    EXPECT_EQ(KTDateFormat(buffer, KT_DATE_FORMAT_SHORT, 5, 3, 2026), 1);
    EXPECT_STREQ(buffer, "5");
}

}  // namespace
