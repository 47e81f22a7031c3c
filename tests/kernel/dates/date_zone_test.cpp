// The time-zone offset and name, in zones given as POSIX TZ strings.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ctime>
#include <string>

#include "kernel/dates/kt_date_internal.h"
#include "kt_date.h"
#include "kt_status_kernel.h"
#include "support/date_test_support.h"
#include "support/kernel_fixture.h"

namespace {

using kt::test::ScopedTimeZone;

constexpr time_t kNewYear1980Utc = 315532800;   // 1 January 1980 00:00 UTC
constexpr time_t kMidsummer2026Utc = 1782043200;  // 21 June 2026 12:00 UTC

TEST(DateZone, OffsetsAndNamesAtGivenTimes) {
    const struct {
        const char *tz;
        time_t when;
        int64_t offset;
        const char *name;
    } cases[] = {
        {"UTC0", kMidsummer2026Utc, 0, "UTC"},
        {"IST-5:30", kMidsummer2026Utc, 330, "IST"},
        {"NST+3:30", kMidsummer2026Utc, -210, "NST"},
        {"<+1345>-13:45", kMidsummer2026Utc, 825, "+1345"},
        // Local 00:30 on 1 January, one hour ahead of UTC: the local day is a
        // day after the UTC day, and in the next year.
        {"CET-1", kNewYear1980Utc - 1800, 60, "CET"},
        // Local evening of 31 December behind UTC, a year before it.
        {"EST+5", kNewYear1980Utc + 3600, -300, "EST"},
        // Local day after the UTC day within one year.
        {"LINT-14", kMidsummer2026Utc, 840, "LINT"},
        {"<-11>+11", kMidsummer2026Utc + 6 * 3600, -660, "-11"},
        // Daylight saving gives its own name and offset.
        {"CET-1CEST,M3.5.0,M10.5.0/3", kMidsummer2026Utc, 120, "CEST"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kNewYear1980Utc, 60, "CET"},
        {"<ABCDEFGHIJKLMNOPQRST>-2", kMidsummer2026Utc, 120, "ABCDEFGHIJKLMNO"},
    };
    for (const auto &c : cases) {
        ScopedTimeZone zone(c.tz);
        TimeZoneRecord record{};
        std::memset(record.sName, 'Z', sizeof record.sName);
        ASSERT_EQ(kt::TimeZoneAt(c.when, &record), KT_OK) << c.tz;
        EXPECT_EQ(record.iOffset, c.offset) << c.tz;
        EXPECT_STREQ(record.sName, c.name) << c.tz;
    }
}

TEST(DateZone, CurrentZone) {
    ScopedTimeZone zone("IST-5:30");
    TimeZoneRecord record{};
    ASSERT_EQ(KTTimeZoneInfo(&record, 0), KT_OK);
    EXPECT_EQ(record.iOffset, 330);
    EXPECT_STREQ(record.sName, "IST");
}

class DateZoneFailures : public kt::test::KernelTest {};

TEST_F(DateZoneFailures, NoRecordOrNoConversionIsBadDate) {
    EXPECT_EQ(KTTimeZoneInfo(nullptr, 0), KT_ERR_BAD_DATE);
    TimeZoneRecord record{77, "junk"};
    // A time whose year does not fit the C library's record cannot be converted.
    EXPECT_EQ(kt::TimeZoneAt(std::numeric_limits<time_t>::max(), &record), KT_ERR_BAD_DATE);
    EXPECT_EQ(record.iOffset, 0);
    EXPECT_STREQ(record.sName, "");
}

}  // namespace
