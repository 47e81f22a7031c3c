// File times and change detection: the three times of a file as local date
// and time, refused options and handles, and the change record reporting a
// changed size and modification time.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"

namespace {

// The standard text of a status code, as entries carry it.
std::string Msg(int code) { return KTErrMsg(code); }

// The system time of a local date and time.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm parts {};
    // struct tm counts years from 1900 and months from 0, so 29 February 2004 is stored as year
    // 104, month 1, day 29.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value makes mktime work out itself whether daylight saving time applies on that
    // date; 0 would shift summer dates by an hour in zones that have it.
    parts.tm_isdst = -1;
    return mktime(&parts);
}

// Sets a file's access and modification times.
void SetTimes(const std::string &path, time_t access, time_t modify) {
    // utimensat takes the access time first and the modification time second. The nanoseconds are
    // zero, so the times are whole seconds.
    struct timespec times[2] = {{access, 0}, {modify, 0}};
    // ASSERT macros return from the enclosing function, so this helper must stay void, and a
    // failure here ends the helper but not the calling test.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void Append(const std::string &path, const char *bytes) {
    // Without O_CREAT a missing file makes the open fail instead of quietly creating a new one.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes, std::strlen(bytes)), static_cast<ssize_t>(std::strlen(bytes)));
    close(fd);
}

class FileTimes : public kt::test::FileTest {
protected:
    // Tests may stop early at a failed ASSERT, so the handle and the record are released here,
    // before the base class tears down. Both calls must cope with the initial values, -1 and a
    // null record, because some tests never set one or the other.
    void TearDown() override {
        KTFileClose(handle_);
        KTFileChangeEnd(&record_);
        kt::test::FileTest::TearDown();
    }
    int handle_ = -1;
    FileChangeRecord *record_ = nullptr;
};

TEST_F(FileTimes, TimesComeBackAsLocalDateAndTime) {
    const std::string path = tmp_.WriteFile("t.dat", "x");
    // The two times differ in every field, so an option that returned the wrong time would show.
    // The dates also cover a leap day and the last month of a year, where a month counted from 0
    // would be noticed.
    SetTimes(path, LocalTime(1999, 12, 31, 23, 59, 58), LocalTime(2004, 2, 29, 7, 8, 9));
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "t.dat", nullptr, 0, &handle_, nullptr), KT_OK);

    CalendarDate date{};
    ClockTime time{};
    ASSERT_EQ(KTFileTimeGet(handle_, KT_FILE_TIME_MODIFY, &date, &time), KT_OK);
    EXPECT_EQ((std::vector<uint32_t>{date.dwDay, date.dwMonth, date.dwYear, time.dwHours, time.dwMinutes,
                                     time.dwSeconds}),
              (std::vector<uint32_t>{29, 2, 2004, 7, 8, 9}));
    ASSERT_EQ(KTFileTimeGet(handle_, KT_FILE_TIME_ACCESS, &date, &time), KT_OK);
    EXPECT_EQ((std::vector<uint32_t>{date.dwDay, date.dwMonth, date.dwYear, time.dwHours, time.dwMinutes,
                                     time.dwSeconds}),
              (std::vector<uint32_t>{31, 12, 1999, 23, 59, 58}));

    // The status-change time is the system's own.
    struct stat info {};
    // The handle is passed straight to fstat, so the test relies on it being a plain file
    // descriptor. The status-change time cannot be chosen through utimensat, so the expected value
    // is read back from the system.
    ASSERT_EQ(fstat(handle_, &info), 0);
    struct tm local {};
    ASSERT_NE(localtime_r(&info.st_ctime, &local), nullptr);
    ASSERT_EQ(KTFileTimeGet(handle_, KT_FILE_TIME_CHANGE, &date, &time), KT_OK);
    EXPECT_EQ(date.dwYear, static_cast<uint32_t>(local.tm_year + 1900));
    EXPECT_EQ(date.dwDay, static_cast<uint32_t>(local.tm_mday));
    EXPECT_EQ(time.dwSeconds, static_cast<uint32_t>(local.tm_sec));
}

TEST_F(FileTimes, RefusedOptionOrHandleClearsTheOutputs) {
    tmp_.WriteFile("t.dat", "x");
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "t.dat", nullptr, 0, &handle_, nullptr), KT_OK);
    // The nonzero values show that a refused call clears its outputs instead of leaving them
    // alone.
    CalendarDate date{9, 9, 9};
    ClockTime time{9, 9, 9};
    EXPECT_EQ(KTFileTimeGet(handle_, 3, &date, &time), KT_ERR_FILE_TIME);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), "> " + Msg(KT_ERR_FILE_TIME) + " (invalid option)");
    EXPECT_EQ(date.dwYear, 0u);
    EXPECT_EQ(time.dwHours, 0u);

    // The call before has zeroed the date, so it is filled again; otherwise the check after the
    // bad handle would pass without any clearing.
    date = CalendarDate{9, 9, 9};
    EXPECT_EQ(KTFileTimeGet(-1, KT_FILE_TIME_MODIFY, &date, &time), KT_ERR_FILE_TIME);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), "> " + Msg(KT_ERR_FILE_TIME) + " (" + std::string(std::strerror(EBADF)) + ")");
    EXPECT_EQ(date.dwDay, 0u);
}

TEST_F(FileTimes, TimesAreNotSetNorCompared) {
    tmp_.WriteFile("t.dat", "x");
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "t.dat", nullptr, 0, &handle_, nullptr), KT_OK);
    CalendarDate date{1, 1, 2001};
    ClockTime time{1, 1, 1};
    // The handle is open and the date is valid, yet setting is still refused with its own status.
    // Comparing returns 0.
    EXPECT_EQ(KTFileTimeSet(handle_, &date, &time), KT_ERR_FILE_TIME_SET);
    EXPECT_EQ(KTFileTimeCompare(&date, &time), 0);
}

TEST_F(FileTimes, ChangeDetectionReportsSizeAndTime) {
    const std::string path = tmp_.WriteFile("c.dat", "abc");
    // A fixed time in the past can be put back exactly after each write, so size and time can be
    // changed independently.
    const time_t recorded = LocalTime(2010, 6, 15, 12, 0, 0);
    SetTimes(path, recorded, recorded);

    char full[KT_PATH_SIZE];
    ASSERT_EQ(KTFileChangeBegin(full, tmp_.path().c_str(), "c", "dat", &record_), KT_OK);
    ASSERT_NE(record_, nullptr);
    EXPECT_EQ(std::string(full), path);
    EXPECT_STREQ(record_->sFullName, path.c_str());
    // Beginning records both properties, and this field later decides which of them detection may
    // report.
    EXPECT_EQ(record_->dwProperties, uint64_t{KT_FILE_CHANGE_SIZE | KT_FILE_CHANGE_TIME});
    EXPECT_EQ(record_->qwSize, 3u);
    EXPECT_EQ(record_->tDate.dwYear, 2010u);
    EXPECT_EQ(record_->tTime.dwHours, 12u);

    // The starting value 99 shows that detection writes 0 when nothing has changed.
    uint64_t changes = 99;
    EXPECT_EQ(KTFileChangeDetect(record_, 3, &changes), KT_OK);
    EXPECT_EQ(changes, 0u);

    // Grown, with the old modification time put back: the size alone.
    Append(path, "d");
    // Appending moved the modification time to the present. Restoring it leaves the size, now 4
    // against the recorded 3, as the only difference.
    SetTimes(path, recorded, recorded);
    EXPECT_EQ(KTFileChangeDetect(record_, 3, &changes), KT_OK);
    EXPECT_EQ(changes, uint64_t{KT_FILE_CHANGE_SIZE});

    // And a new modification time.
    SetTimes(path, recorded, recorded + 1);
    // Each pair is a mask and the changes expected for it. Size and time both differ by now, so
    // the result is the mask cut down to the known bits: 0x102 gives 2, and 0 gives 0.
    const std::pair<uint64_t, uint64_t> masks[] = {{3, 3}, {1, 1}, {2, 2}, {0, 0}, {0x100 | 2, 2}};
    for (const auto &[mask, expected] : masks) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(KTFileChangeDetect(record_, mask, &changes), KT_OK);
        EXPECT_EQ(changes, expected);
    }
    // The record is not re-armed by detecting.
    EXPECT_EQ(record_->qwSize, 3u);

    // Only properties recorded count.
    record_->dwProperties = KT_FILE_CHANGE_TIME;
    // The size still differs, 4 against 3, but it is no longer among the recorded properties, so
    // mask 3 yields the time alone.
    EXPECT_EQ(KTFileChangeDetect(record_, 3, &changes), KT_OK);
    EXPECT_EQ(changes, uint64_t{KT_FILE_CHANGE_TIME});

    // Ending frees the record and clears the caller's pointer, so a second call finds null and
    // does nothing. TearDown depends on this.
    EXPECT_EQ(KTFileChangeEnd(&record_), nullptr);
    EXPECT_EQ(record_, nullptr);
    EXPECT_EQ(KTFileChangeEnd(&record_), nullptr);
}

TEST_F(FileTimes, ChangeFailuresGiveNoRecordAndNoChanges) {
    // An invalid pointer that is not null shows that a failed begin overwrites the output. If it
    // stayed, TearDown would pass 0x1 on to be freed.
    FileChangeRecord *stale = reinterpret_cast<FileChangeRecord *>(0x1);
    record_ = stale;
    EXPECT_EQ(KTFileChangeBegin(nullptr, tmp_.path().c_str(), "none", "dat", &record_), KT_ERR_FILE_CHANGE);
    EXPECT_EQ(record_, nullptr);
    EXPECT_EQ(KTFileChangeBegin(nullptr, tmp_.path().c_str(), "none", "dat", nullptr), KT_ERR_FILE_CHANGE);

    const std::string path = tmp_.WriteFile("gone.dat", "x");
    ASSERT_EQ(KTFileChangeBegin(nullptr, tmp_.path().c_str(), "gone", "dat", &record_), KT_OK);
    // The file has to exist while the record is made and disappear afterwards, so that detection
    // is the step that fails.
    ASSERT_EQ(unlink(path.c_str()), 0);
    uint64_t changes = 99;
    EXPECT_EQ(KTFileChangeDetect(record_, 3, &changes), KT_ERR_FILE_CHANGE);
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), ">> " + Msg(KT_ERR_FILE_CHANGE) + " (" + path + ")");
    changes = 99;
    // A null record gives the same status as a vanished file, and the changes are cleared here as
    // well.
    EXPECT_EQ(KTFileChangeDetect(nullptr, 3, &changes), KT_ERR_FILE_CHANGE);
    EXPECT_EQ(changes, 0u);
}

// With the heap limit reached, the record cannot be allocated.
class FileChangeMemory : public kt::test::MemoryTest {};

TEST_F(FileChangeMemory, RecordWithoutMemory) {
    settings_.Set("MemLimit", "200000");
    BeginWith("Plain");
    // This fixture derives from MemoryTest and not from FileTest, so the test makes its own
    // temporary directory.
    kt::test::TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    tmp.WriteFile("m.dat", "x");
    // Small blocks are taken until the allocator returns null, which leaves no room for the
    // record. The pointers are kept so that the memory can be given back.
    std::vector<void *> blocks;
    while (void *block = _AllocFixed(0, 64)) blocks.push_back(block);
    FileChangeRecord *record = nullptr;
    EXPECT_EQ(KTFileChangeBegin(nullptr, tmp.path().c_str(), "m", "dat", &record), KT_ERR_FILE_CHANGE);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(std::string(LowErrorLogGet(KT_ERRQUERY_ALL, 1)), "> " + Msg(KT_ERR_NO_MEMORY) + " (file change information)");
    // With the blocks freed, the same call on the same file succeeds, so the earlier failure came
    // from the memory limit alone.
    for (void *block : blocks) KTFreeFixed(block);
    EXPECT_EQ(KTFileChangeBegin(nullptr, tmp.path().c_str(), "m", "dat", &record), KT_OK);
    KTFileChangeEnd(&record);
}

}  // namespace
