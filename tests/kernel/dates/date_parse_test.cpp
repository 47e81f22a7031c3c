// Parsing dates by patterns: numbers, names, separators, the strict flag,
// errors and their details, and round trips through formatting.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <string>

#include "kt_date.h"
#include "kt_status_kernel.h"
#include "support/date_test_support.h"
#include "support/kernel_fixture.h"

namespace {

using kt::test::RecentError;

// Numbers are not padded, so 5 March 2026 is "5/3/2026". One string compares the whole date and
// shows it in a failure message.
std::string Text(const CalendarDate &d) {
    return std::to_string(d.dwDay) + "/" + std::to_string(d.dwMonth) + "/" + std::to_string(d.dwYear);
}

class DateParse : public kt::test::KernelTest {};

struct ParseCase {
    const char *text;
    const char *pattern;
    uint32_t flags;
    // Places two-digit years in a century: with 80, the years 26 and 79 become 2026 and 2079; with
    // 50, the year 60 becomes 1960. A year written in full, such as 1926, is kept even under "yy".
    uint32_t pivot;
    StatusCode status;
    CalendarDate date;
    // Taken from the name in the text, not worked out from the date: "thu 5 SEPT 2026" expects 4,
    // though that day is a Saturday. It is 0 when the pattern has no weekday name.
    uint32_t weekday;
    long next;  // offset where reading of the text stopped
};

TEST_F(DateParse, ReadsNumbersNamesAndSeparators) {
    // Without the strict flag another separator may stand in the text, as '~' does for '.', and
    // text left over after the pattern is no error. The strict "050326" case reads two digits per
    // token, where the same text without the flag fails in the error cases below.
    const ParseCase cases[] = {
        {"5/3/26", "dd/mm/yy", 0, 80, KT_OK, {5, 3, 2026}, 0, 6},
        {"05-03-1926", "dd/mm/yy", 0, 80, KT_OK, {5, 3, 1926}, 0, 10},
        {"05/03/79", "dd/mm/yy", 0, 80, KT_OK, {5, 3, 2079}, 0, 8},
        {"05/03/60", "dd/mm/yy", 0, 50, KT_OK, {5, 3, 1960}, 0, 8},
        {"5/3/26 and more", "dd/mm/yy", 0, 80, KT_OK, {5, 3, 2026}, 0, 6},
        {"5.3~2026", "d.m.yyyy", 0, 80, KT_OK, {5, 3, 2026}, 0, 8},
        {"  5/ 3/ 2026", "d/ m/ yyyy", 0, 80, KT_OK, {5, 3, 2026}, 0, 12},
        {"Thursday, 05 March 2026", "dddd, dd MMMM yyyy", 0, 80, KT_OK, {5, 3, 2026}, 4, 23},
        {"thu 5 SEPT 2026", "ddd d mmm yyyy", 0, 80, KT_OK, {5, 9, 2026}, 4, 15},
        {"Sat 7 february 26", "ddd d mmmm yy", 0, 80, KT_OK, {7, 2, 2026}, 6, 17},
        {"050326", "ddmmyy", KT_DATE_PARSE_STRICT, 80, KT_OK, {5, 3, 2026}, 0, 6},
        {"05.03.2026", "dd.mm.yyyy", KT_DATE_PARSE_STRICT, 80, KT_OK, {5, 3, 2026}, 0, 10},
        {"2026-03-05", "yyyy-mm-dd", 0, 80, KT_OK, {5, 3, 2026}, 0, 10},
        // Reading ends at a pattern character that is no token: the year stays
        // 0, which validation reads as 2000.
        {"5/3 2026", "d/m x yyyy", 0, 80, KT_OK, {5, 3, 2000}, 0, 4},
    };
    for (const ParseCase &c : cases) {
        // The odd starting values make an output that the parser leaves untouched show up as a
        // mismatch.
        CalendarDate date{9, 9, 9};
        uint32_t weekday = 99;
        const char *next = nullptr;
        EXPECT_EQ(KTDateFormatParseStrEx(c.text, c.pattern, c.flags, &date, &weekday, c.pivot, &next), c.status)
            << '"' << c.text << '"';
        EXPECT_EQ(Text(date), Text(c.date)) << '"' << c.text << '"';
        EXPECT_EQ(weekday, c.weekday) << '"' << c.text << '"';
        EXPECT_EQ(next - c.text, c.next) << '"' << c.text << '"';
    }
}

struct ErrorCase {
    const char *text;
    const char *pattern;
    uint32_t flags;
    // Part of the error message: the token, then the text from where that token began to read. A
    // wrong separator has no token, so only the remaining text is given.
    const char *detail;
    CalendarDate date;  // as read, not validated
    long next;
};

TEST_F(DateParse, RejectsOutOfRangeNumbersAndUnknownNames) {
    // An out-of-range number is stored and passed over, and then reading stops: "5/13/26" leaves
    // month 13, year 0 and offset 4. An unknown name leaves its field 0 but reading goes on, so "5
    // Foo 2026" still gets its year and ends at offset 10.
    const ErrorCase cases[] = {
        {"32/3/26", "dd/mm/yy", 0, "(dd: 32/3/26)", {32, 0, 0}, 2},
        {"5/13/26", "dd/mm/yy", 0, "(mm: 13/26)", {5, 13, 0}, 4},
        {"5/3/2199", "dd/mm/yyyy", 0, "(yyyy: 2199)", {5, 3, 2199}, 8},
        {"050326", "ddmmyy", 0, "(dd: 050326)", {5032, 0, 0}, 5},  // five digits at most
        {"5 Foo 2026", "d mmmm yyyy", 0, "(mmmm: Foo 2026)", {5, 0, 2026}, 10},
        {"05/03/2026", "dd.mm.yyyy", KT_DATE_PARSE_STRICT, "(/03/2026)", {5, 0, 0}, 2},
    };
    for (const ErrorCase &c : cases) {
        CalendarDate date{9, 9, 9};
        const char *next = nullptr;
        EXPECT_EQ(KTDateFormatParseStrEx(c.text, c.pattern, c.flags, &date, nullptr, 80, &next), KT_ERR_BAD_DATE)
            << '"' << c.text << '"';
        EXPECT_NE(RecentError().find(c.detail), std::string::npos) << '"' << c.text << "\": " << RecentError();
        EXPECT_EQ(Text(date), Text(c.date)) << '"' << c.text << '"';
        EXPECT_EQ(next - c.text, c.next) << '"' << c.text << '"';
    }
}

TEST_F(DateParse, OnlyTheFirstErrorArisesHere) {
    CalendarDate date{};
    // Both names are unknown, and since reading continues after the first, one call records two
    // errors. Index 0 is the newest, so the error for "Foo" is found at index 1.
    EXPECT_EQ(KTDateFormatParseStr("Foo Bar 2026", "mmm mmm yyyy", &date, nullptr, 80, nullptr), KT_ERR_BAD_DATE);
    const std::string newest = RecentError(0);
    const std::string first = RecentError(1);
    EXPECT_NE(newest.find("(mmm: Bar 2026)"), std::string::npos) << newest;
    // rfind with position 0 can match only at the start, which makes it a prefix test. The later
    // error must begin with two marks, the first with exactly one.
    EXPECT_EQ(newest.rfind(">>", 0), 0u) << newest;
    EXPECT_NE(first.find("(mmm: Foo Bar 2026)"), std::string::npos) << first;
    EXPECT_EQ(first.rfind(">>", 0), std::string::npos) << first;
    EXPECT_EQ(first.rfind(">", 0), 0u) << first;
    EXPECT_EQ(date.dwYear, 2026u) << "parsing goes on after an unknown name";
}

TEST_F(DateParse, ValidatesTheDateItRead) {
    CalendarDate date{};
    // Each number is within its token's range, so reading succeeds and the error comes from
    // validating the whole date. The day is still corrected to 28, as 2023 is no leap year, so a
    // caller gets a usable date along with the failure status.
    EXPECT_EQ(KTDateFormatParseStr("31/2/2023", "dd/mm/yyyy", &date, nullptr, 80, nullptr), KT_ERR_BAD_DATE);
    EXPECT_EQ(Text(date), "28/2/2023");
    EXPECT_NE(RecentError().find("(Day > 28)"), std::string::npos) << RecentError();
}

TEST_F(DateParse, ToleratesNullArguments) {
    EXPECT_EQ(KTDateFormatParseStrEx("5/3/26", "dd/mm/yy", 0, nullptr, nullptr, 80, nullptr), KT_OK);
    CalendarDate date{9, 9, 9};
    const char *next = "x";
    EXPECT_EQ(KTDateFormatParseStr(nullptr, "dd/mm/yy", &date, nullptr, 80, &next), KT_ERR_BAD_DATE);
    // With no text the date is cleared but not corrected, unlike the null pattern below, which
    // ends with 1/1/2000.
    EXPECT_EQ(Text(date), "0/0/0");
    EXPECT_EQ(next, nullptr);
    // No pattern reads nothing: the empty date is then corrected.
    EXPECT_EQ(KTDateFormatParseStr("5/3/26", nullptr, &date, nullptr, 80, nullptr), KT_ERR_BAD_DATE);
    EXPECT_EQ(Text(date), "1/1/2000");
}

TEST_F(DateParse, ConfiguredFormatsReadWhatTheyWrite) {
    DateAndTimeStartup();
    const int types[] = {KT_DATE_FORMAT_SHORT, KT_DATE_FORMAT_LONG, KT_DATE_FORMAT_BUILD};
    // The short format writes two-digit years, so the range must stay where pivot 80 gives back
    // the same century: 81 reads as 1981 and 78 as 2078.
    for (CalendarDate d{1, 1, 1981}; d.dwYear < 2079;) {
        for (int type : types) {
            char buffer[KT_DATE_FORMAT_SIZE];
            // Formatting may correct the date it is given, so it works on a copy and d stays the
            // reference for the comparison.
            CalendarDate written = d;
            ASSERT_EQ(KTDateFormatEx(buffer, type, &written), 1);
            CalendarDate read{};
            uint32_t weekday = 99;
            ASSERT_EQ(KTDateFormatParse(buffer, type, &read, &weekday, 80, nullptr), KT_OK) << buffer;
            ASSERT_EQ(Text(read), Text(d)) << buffer;
            // The short and build formats write no weekday name, so only the long one can give a
            // weekday back.
            if (type == KT_DATE_FORMAT_LONG) {
                ASSERT_EQ(weekday, static_cast<uint32_t>(((DateToDays(&d) + 2) % 7 + 7) % 7)) << buffer;
            }
        }
        // This is the loop's only step. 97 days is one less than 14 weeks, so the weekday moves
        // back by one each time and all seven are covered. ASSERT leaves the test on failure, so a
        // date that does not advance cannot loop forever.
        ASSERT_EQ(KTDateAddDaysEx(&d, 97, 0, 0), KT_OK);
    }
}

}  // namespace
