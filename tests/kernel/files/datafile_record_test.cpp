// Data-set records: checking tail blocks in (Date rules, earliest date,
// copyright lines), the data version text, and the data check of the file
// layer's open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/ini_test_env.h"
#include "kernel/ini/kt_ini_startup.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_status_kernel.h"
#include "support/writers/datafile_writer.h"
#include "support/temp_dir.h"

namespace {

using kt::test::ScopedIni;

struct RecordDeleter {
    void operator()(DataSetRecord *record) const { KTDataSetDelete(record); }
};
using RecordPtr = std::unique_ptr<DataSetRecord, RecordDeleter>;

class DataSetRecordTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The startup has to come first, as the tests expect the global record to exist beside
        // record_.
        ASSERT_EQ(kt::DataSetStartup(), KT_OK);
        ASSERT_NE(ghGlobalDataSet, nullptr);
        record_.reset(_DataSetCreate(2));
        ASSERT_NE(record_, nullptr);
    }
    void TearDown() override {
        // The record is released while the data-set layer is still up, and the base fixture goes
        // down last, in the reverse order of SetUp.
        record_.reset();
        kt::DataSetShutdown();
        KernelTest::TearDown();
    }

    // A null record stands for record_ here, so the test of null arguments calls KTDataSetValidate
    // directly.
    StatusCode Validate(const std::string &text, uint64_t flags, DataSetRecord *record = nullptr) {
        ScopedIni ini(text);
        return KTDataSetValidate(ini.get(), record != nullptr ? record : record_.get(), flags);
    }
    static std::string Copyright(const DataSetRecord *record, uint64_t index, size_t size = 80) {
        // The old contents make a call that leaves the buffer untouched visible; size must not
        // exceed the 80 bytes of the buffer.
        char buffer[80] = "stale";
        KTDataSetCopyright(record, index, buffer, size);
        return buffer;
    }
    // Numbers are printed without leading zeros, so the line "01 02 2005" compares as "1/2/2005".
    static std::string Date(const CalendarDate &date) {
        return std::to_string(date.dwDay) + "/" + std::to_string(date.dwMonth) + "/" + std::to_string(date.dwYear);
    }

    RecordPtr record_;
};

TEST_F(DataSetRecordTest, CreatedRecordsAreZeroedWithTheirFlags) {
    EXPECT_EQ(record_->qwFlags, 2u);
    EXPECT_STREQ(record_->sDate, "");
    EXPECT_EQ(Date(record_->tEarliestDate), "0/0/0");
    EXPECT_EQ(record_->hCopyright, nullptr);
    EXPECT_EQ(ghGlobalDataSet->qwFlags, 0u);
}

TEST_F(DataSetRecordTest, DateRulesAndTheEarliestDate) {
    const std::string feb = "[DS]\nDate=01 02 2005\n";
    const std::string mar = "[DS]\nDate=01 03 2005\n";
    struct Case {
        const char *name;
        std::string first, second;
        uint64_t flags;
        StatusCode secondStatus;
        const char *recordDate;
        const char *earliest;
    };
    // The same-date flag keeps the first date text and holds later ones to it; the plain date flag
    // only demands that a date is there, so sDate stays empty. The earliest date moves back under
    // either rule and with no flags: March followed by February ends at 1/2/2005. With "01 Feb
    // 2005 A" only the day is read as a number, which gives 1/0/0.
    const Case cases[] = {
        {"any date, earlier first", feb, mar, KT_FILE_CHECK_DATE, KT_OK, "", "1/2/2005"},
        {"any date, later first", mar, feb, KT_FILE_CHECK_DATE, KT_OK, "", "1/2/2005"},
        {"same date differs", feb, mar, KT_FILE_CHECK_SAME_DATE, KT_ERR_DATA_DATE, "01 02 2005", "1/2/2005"},
        {"same date ignoring case", "[DS]\nDate=01 Feb 2005 A\n", "[DS]\nDate=01 FEB 2005 a\n",
         KT_FILE_CHECK_SAME_DATE, KT_OK, "01 Feb 2005 A", "1/0/0"},
        {"date required", feb, "[DS]\nOther=1\n", KT_FILE_CHECK_DATE, KT_ERR_DATA_DATE, "", "1/2/2005"},
        {"empty date", feb, "[DS]\nDate=\n", KT_FILE_CHECK_SAME_DATE, KT_ERR_DATA_DATE, "01 02 2005", "1/2/2005"},
        {"no check", feb, "[DS]\nOther=1\n", 0, KT_OK, "", "1/2/2005"},
        {"no check, dates still kept", mar, feb, 0, KT_OK, "", "1/2/2005"},
    };
    for (const Case &c : cases) {
        // Dates carry over from one check to the next, so each case needs a fresh record.
        RecordPtr record(_DataSetCreate(0));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Validate(c.first, c.flags, record.get()), KT_OK) << c.name;
        EXPECT_EQ(Validate(c.second, c.flags, record.get()), c.secondStatus) << c.name;
        EXPECT_STREQ(record->sDate, c.recordDate) << c.name;
        EXPECT_EQ(Date(record->tEarliestDate), c.earliest) << c.name;
    }
}

TEST_F(DataSetRecordTest, AFailedFirstCheckTakesNoDate) {
    // Had the failed check fixed an empty date in the record, the dated text below would be
    // refused as different.
    EXPECT_EQ(Validate("[DS]\nOther=1\n", KT_FILE_CHECK_SAME_DATE), KT_ERR_DATA_DATE);
    EXPECT_STREQ(record_->sDate, "");
    EXPECT_EQ(Validate("[DS]\nDate=01 03 2005\n", KT_FILE_CHECK_SAME_DATE), KT_OK);
    EXPECT_STREQ(record_->sDate, "01 03 2005");
}

TEST_F(DataSetRecordTest, WithoutTextOrRecordTheCheckFails) {
    // An empty text and a zeroed environment both count as unreadable, even with no check flags
    // set.
    EXPECT_EQ(Validate("", KT_FILE_CHECK_DATE), KT_ERR_READ_SEEK);
    IniEnv none{};
    EXPECT_EQ(KTDataSetValidate(&none, record_.get(), 0), KT_ERR_READ_SEEK);
    // The text is valid here, so the status can only come from the missing record.
    ScopedIni ini("[DS]\nDate=1 1 2001\n");
    EXPECT_EQ(KTDataSetValidate(ini.get(), nullptr, 0), KT_ERR_NO_MEMORY);
    EXPECT_EQ(KTDataSetReset(nullptr), KT_ERR_NO_MEMORY);
    EXPECT_EQ(KTDataSetVerDate(nullptr, nullptr), KT_ERR_NO_MEMORY);
    char buffer[8];
    EXPECT_EQ(KTDataSetVer(nullptr, buffer, sizeof buffer), KT_ERR_NO_MEMORY);
    EXPECT_EQ(KTDataSetCopyright(nullptr, 0, buffer, sizeof buffer), KT_ERR_NO_MEMORY);
    KTDataSetDelete(nullptr);
}

TEST_F(DataSetRecordTest, CopyrightLinesAreDistinctInTheOrderFirstSeen) {
    // Lines starting with + add further entries to the key, and entries are compared ignoring
    // case. ALPHA and the later beta are therefore dropped, the first spelling stays, and Gamma
    // gets index 2.
    EXPECT_EQ(Validate("[DS]\nCopyright=(c) Alpha\n+(C) ALPHA\n+(c) Beta\n", KT_FILE_CHECK_COPYRIGHT), KT_OK);
    EXPECT_EQ(Validate("[DS]\nCopyright=(c) beta\n+(c) Gamma " + std::string(90, 'g') + "\n", KT_FILE_CHECK_COPYRIGHT),
              KT_OK);
    EXPECT_EQ(Copyright(record_.get(), 0), "(c) Alpha");
    EXPECT_EQ(Copyright(record_.get(), 1), "(c) Beta");
    EXPECT_EQ(Copyright(record_.get(), 2), "(c) Gamma " + std::string(69, 'g'));  // 79 characters kept
    // A size of 5 leaves four characters and the terminator, just as the 10 characters of "(c)
    // Gamma " and 69 more fill the buffer of 80 above.
    EXPECT_EQ(Copyright(record_.get(), 0, 5), "(c) ");
    char buffer[8] = "stale";
    // An index past the end also empties the buffer, so a caller that ignores the status sees no
    // old text.
    EXPECT_EQ(KTDataSetCopyright(record_.get(), 3, buffer, sizeof buffer), KT_ERR_INDEX_PAST_END);
    EXPECT_STREQ(buffer, "");

    EXPECT_EQ(KTDataSetReset(record_.get()), KT_OK);
    EXPECT_EQ(record_->hCopyright, nullptr);
    EXPECT_EQ(KTDataSetCopyright(record_.get(), 0, buffer, sizeof buffer), KT_ERR_INDEX_PAST_END);
}

TEST_F(DataSetRecordTest, TheDataVersionTextFormatsTheDate) {
    CalendarDate date{1, 2, 2005};
    char formatted[KT_DATE_FORMAT_SIZE];
    // The expected text comes from the formatter itself, so the cases do not depend on the layout
    // of the build format.
    KTDateFormatEx(formatted, KT_DATE_FORMAT_BUILD, &date);
    struct Case {
        const char *dateLine;
        std::string version;
    };
    // What follows the date is trimmed and put in parentheses. "none" passes the check because the
    // line is not empty, but it holds no date and so gives an empty version.
    const Case cases[] = {
        {"01/02/2005", formatted},
        {"1 2 2005  Release 3 ", std::string(formatted) + " (Release 3)"},
        {"none", ""},
    };
    for (const Case &c : cases) {
        // Without the reset the second case would fail, since its date text differs from the first
        // one kept.
        KTDataSetReset(record_.get());
        ASSERT_EQ(Validate(std::string("[DS]\nDate=") + c.dateLine + "\n", KT_FILE_CHECK_SAME_DATE), KT_OK);
        char buffer[80];
        EXPECT_EQ(KTDataSetVer(record_.get(), buffer, sizeof buffer), KT_OK);
        EXPECT_EQ(buffer, c.version) << c.dateLine;
        // The nines must be overwritten even when there is no date, where the result is 0/0/0.
        CalendarDate read{9, 9, 9};
        EXPECT_EQ(KTDataSetVerDate(record_.get(), &read), KT_OK);
        EXPECT_EQ(Date(read), c.version.empty() ? "0/0/0" : "1/2/2005");
    }
    char small[6];
    // The record still holds "none" from the last case, so the version is empty whatever the
    // buffer size.
    EXPECT_EQ(KTDataSetVer(record_.get(), small, sizeof small), KT_OK);
    EXPECT_STREQ(small, "");
    KTDataSetReset(record_.get());
    ASSERT_EQ(Validate("[DS]\nDate=1 2 2005\n", KT_FILE_CHECK_SAME_DATE), KT_OK);
    // A version that does not fit is cut to five characters and a terminator, and the status
    // remains KT_OK.
    EXPECT_EQ(KTDataSetVer(record_.get(), small, sizeof small), KT_OK);
    EXPECT_EQ(std::string(small), std::string(formatted).substr(0, 5));
}

TEST_F(DataSetRecordTest, TheGlobalRecordKeepsTheDataVersionText) {
    EXPECT_STREQ(gsIniCheckDate, "");
    // Only the same-date check on the global record is expected to fill gsIniCheckDate; the end of
    // this test shows the plain date flag leaving it empty.
    ASSERT_EQ(Validate("[DS]\nDate=1 2 2005\n", KT_FILE_CHECK_SAME_DATE, ghGlobalDataSet), KT_OK);
    char expected[80];
    KTDataSetVer(ghGlobalDataSet, expected, sizeof expected);
    EXPECT_STRNE(expected, "");
    EXPECT_STREQ(gsIniCheckDate, expected);
    EXPECT_EQ(KTDataReset(), KT_OK);
    EXPECT_STREQ(gsIniCheckDate, "");
    EXPECT_STREQ(ghGlobalDataSet->sDate, "");
    // Checks without the same-date flag leave the text alone.
    ASSERT_EQ(Validate("[DS]\nDate=1 2 2005\n", KT_FILE_CHECK_DATE, ghGlobalDataSet), KT_OK);
    EXPECT_STREQ(gsIniCheckDate, "");
}

class DataCheckOpenTest : public DataSetRecordTest {
protected:
    void SetUp() override {
        // The base SetUp creates the records that the opens below check into.
        DataSetRecordTest::SetUp();
        ASSERT_TRUE(dir_.ok());
    }
    kt::test::TempDir dir_;
};

TEST_F(DataCheckOpenTest, OpeningADataFileChecksItsBlockIntoTheRecord) {
    const std::string good = dir_.Join("good.dat");
    ASSERT_EQ(kt::test::WriteTailBlockFile(good, "PAYLOAD", "[DS]\nDate=01 02 2005\nCopyright=(c) X\n"), KT_OK);
    const std::string undated = dir_.Join("undated.dat");
    ASSERT_EQ(kt::test::WriteTailBlockFile(undated, "PAYLOAD", "[DS]\nCopyright=(c) Y\n"), KT_OK);
    const std::string plain = dir_.WriteFile("plain.dat", "no block in this file at all");

    const uint64_t flags = KT_FILE_CHECK_COPYRIGHT | KT_FILE_CHECK_DATE | KT_FILE_QUIET;
    int file = -1;
    ASSERT_EQ(KTFileOpenEx(nullptr, nullptr, good.c_str(), nullptr, flags, &file, record_.get()), KT_OK);
    // The check reads a block at the end of the file, yet the caller must get the file positioned
    // at its first byte.
    EXPECT_EQ(KTFileTell(file), 0);
    char head[7];
    EXPECT_EQ(KTFileRead(file, head, sizeof head), KT_OK);
    EXPECT_EQ(std::string(head, sizeof head), "PAYLOAD");
    KTFileClose(file);
    EXPECT_EQ(Copyright(record_.get(), 0), "(c) X");
    EXPECT_EQ(Date(record_->tEarliestDate), "1/2/2005");

    // The variable still holds the number of the closed file, so -1 shows that a refused open
    // resets it. A block without a date gives the date error, while a file with no block gives the
    // same status as an empty text.
    EXPECT_EQ(KTFileOpenEx(nullptr, nullptr, undated.c_str(), nullptr, flags, &file, record_.get()), KT_ERR_DATA_DATE);
    EXPECT_EQ(file, -1);
    EXPECT_EQ(KTFileOpenEx(nullptr, nullptr, plain.c_str(), nullptr, flags, &file, record_.get()), KT_ERR_READ_SEEK);
    EXPECT_EQ(file, -1);

    // KTFileOpen checks into the global record.
    ASSERT_EQ(KTFileOpen(nullptr, nullptr, good.c_str(), nullptr, KT_FILE_CHECK_SAME_DATE, &file), KT_OK);
    KTFileClose(file);
    EXPECT_STREQ(ghGlobalDataSet->sDate, "01 02 2005");
    EXPECT_STRNE(gsIniCheckDate, "");
}

TEST_F(DataCheckOpenTest, AValidBlockCanBecomeTheMainConfiguration) {
    const std::string path = dir_.Join("config.dat");
    ASSERT_EQ(kt::test::WriteTailBlockFile(path, "PAYLOAD", "[App]\nDate=01 02 2005\nKey=from block\n"), KT_OK);
    // The open counts below are absolute, so the main configuration must start out unused.
    ASSERT_EQ(gtIniEnv.iOpenCount, 0);
    int file = -1;
    ASSERT_EQ(KTFileOpenEx(nullptr, nullptr, path.c_str(), nullptr, KT_FILE_CHECK_MAIN_INI, &file, record_.get()), KT_OK);
    KTFileClose(file);
    char value[16];
    EXPECT_EQ(KTIniGetStr("App", "Key", "", value, sizeof value), 1);
    EXPECT_STREQ(value, "from block");
    EXPECT_EQ(gtIniEnv.iOpenCount, 1);
    // A second one replaces the first text and counts in once more.
    ASSERT_EQ(kt::test::WriteTailBlockFile(path, "PAYLOAD", "[App]\nKey=second\n"), KT_OK);
    // This block has no Date line and is still accepted, because the main-ini flag alone does not
    // ask for one.
    ASSERT_EQ(KTFileOpenEx(nullptr, nullptr, path.c_str(), nullptr, KT_FILE_CHECK_MAIN_INI, &file, record_.get()), KT_OK);
    KTFileClose(file);
    EXPECT_EQ(KTIniGetStr("App", "Key", "", value, sizeof value), 1);
    EXPECT_STREQ(value, "second");
    EXPECT_EQ(gtIniEnv.iOpenCount, 2);
    // Each open added one to the count, so it takes two closes to give up the text and leave
    // nothing behind in the global environment.
    KTIniClose();
    KTIniClose();
    EXPECT_EQ(gtIniEnv.psText, nullptr);
}

}  // namespace
