// Application log: the audit file. Its name from the AuditLog template with
// today's date, in the home directory with the extension "log"; the new
// file at a change of date with the closing line in the old one; appending
// to an existing file; a file that cannot be opened; the start and the stop.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "kernel/log/kt_applog_internal.h"
#include "kt_applog.h"
#include "kt_date.h"
#include "kt_general.h"
#include "support/applog_fixture.h"
#include "support/writers/datafile_writer.h"
#include "support/date_test_support.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "kernel/ini_test_env.h"

namespace {

// Writes application log messages under a date that the tests choose and compares the audit files
// in a temporary home directory byte by byte. SetTemplate feeds the AuditLog key to the log,
// _AppLogMsg then writes, and the state in kt::applog::g_state shows the name, the open file and
// whether the name is to be evaluated again. The date in g_date is shared by the tests and read
// through FixedToday, so changing it between two messages plays a change of day.
CalendarDate g_date{2, 3, 2024};

// Handed to StartAppLog as the source of today's date; it reads g_date at each call, so a test can
// change the day without a new start.
StatusCode FixedToday(CalendarDate *date) {
    *date = g_date;
    return KT_OK;
}

using kt::test::ReadFileBytes;

// Tests by opening for reading, so a file that cannot be read counts as missing.
bool Exists(const std::string &path) { return std::ifstream(path).good(); }

// The time text of KTTimeString.
const char *const kTime = R"([ 0-9][0-9]:[0-9]{2}:[0-9]{2} [ 0-9][0-9]/[0-9]{2}/[0-9]{2})";

class AppLogAudit : public kt::test::AppLogHomeTest {
protected:
    void SetUp() override {
        // Set before the start, so that a day left behind by an earlier test cannot get into a
        // file name.
        g_date = CalendarDate{2, 3, 2024};
        StartAppLog(&FixedToday);
    }

    // Sets the template through the AuditLog key.
    static void SetTemplate(const std::string &value) {
        kt::test::ScopedIni ini("[KTDefault]\nAuditLog=" + value + "\n");
        // A failed ASSERT leaves only this helper: the test that called it goes on, marked as
        // failed.
        ASSERT_EQ(KTAppLogReadIniSetting(ini.get()), KT_OK);
    }
    std::string Home(const std::string &name) const { return home_.Join(name); }
    static std::string CurrentName() {
        // The name is copied while the lock is held, so the caller gets a text of its own that
        // later writes cannot change.
        _LockGrab(&kt::applog::g_state.lock);
        std::string name = kt::applog::g_state.auditName;
        _LockRelease(&kt::applog::g_state.lock);
        return name;
    }
};

TEST_F(AppLogAudit, TheDatePatternOfTheName) {
    CalendarDate date{2, 3, 2024};
    char text[KT_DATE_FORMAT_SIZE];
    // Shows the date part of the file names expected below: the month appears both as a number and
    // as a short name.
    KTDateFormatStrEx(text, sizeof text, "yyyy-mm-mmm-dd", &date);
    EXPECT_STREQ(text, "2024-03-Mar-02");
}

TEST_F(AppLogAudit, TemplateWithTheDateNamesAFileInTheHomeDirectory) {
    SetTemplate("audit%D");
    kt::test::LogCapture log;
    _AppLogMsg(1000, "first audit", nullptr);
    _AppLogMsg(5, "not audited", nullptr);
    // Ids 1000 and 1042 go to the audit file and 5 does not; the extra text follows the message
    // after one blank.
    _AppLogMsg(1042, "second audit", "extra");
    const std::string file = Home("audit2024-03-Mar-02.log");
    EXPECT_EQ(ReadFileBytes(file), "first audit\nsecond audit extra\n");
    EXPECT_EQ(CurrentName(), file);
    // Without an AUDIT level the audit messages stay out of the kernel log.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"not audited\n"});
    // The date asks for the name to be evaluated before every audit write.
    EXPECT_TRUE(kt::applog::g_state.evaluate);
}

TEST_F(AppLogAudit, AuditMessagesAlsoReachTheLogWithAnAuditLevel) {
    SetTemplate("both");
    // With this level the same message goes to the kernel log and to the audit file.
    KTAppLogLevelSetStr("AUDIT:1");
    kt::test::LogCapture log;
    _AppLogMsg(1000, "everywhere", nullptr);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"everywhere\n"});
    EXPECT_EQ(ReadFileBytes(Home("both.log")), "everywhere\n");
}

TEST_F(AppLogAudit, AHookCannotKeepAuditMessagesFromTheFile) {
    SetTemplate("hooked");
    // The hook's 0 keeps the ordinary message 7 out, but the audit message is written all the
    // same. The hook's prefix still applies and is set off by a blank.
    ASSERT_EQ(KTAppLogHook([](uint32_t, char *prefix) -> uint32_t {
                  prefix[0] = '>';
                  return 0;
              }),
              1);
    _AppLogMsg(1000, "kept", nullptr);
    _AppLogMsg(7, "dropped", nullptr);
    EXPECT_EQ(ReadFileBytes(Home("hooked.log")), "> kept\n");
}

TEST_F(AppLogAudit, ANewFileBeginsWhenTheDateChanges) {
    SetTemplate("audit%d");  // lower case works too
    _AppLogMsg(1000, "on the second", nullptr);
    // The next write finds another name: it puts the closing line into the old file and opens the
    // new one, which gets no note as it did not exist before.
    g_date = CalendarDate{3, 3, 2024};
    _AppLogMsg(1000, "on the third", nullptr);
    _AppLogMsg(1001, "again", nullptr);

    const std::string oldFile = Home("audit2024-03-Mar-02.log");
    const std::string newFile = Home("audit2024-03-Mar-03.log");
    const std::regex closing(std::string("on the second\nAudit:Log Time:") + kTime +
                             ": file being closed, new audit file name : " + newFile + "\n");
    // regex_match must cover the whole content, so an additional line in the old file fails as
    // well.
    EXPECT_TRUE(std::regex_match(ReadFileBytes(oldFile), closing)) << ReadFileBytes(oldFile);
    EXPECT_EQ(ReadFileBytes(newFile), "on the third\nagain\n");
    EXPECT_EQ(CurrentName(), newFile);
}

TEST_F(AppLogAudit, AnExistingFileIsAppendedTo) {
    home_.WriteFile("audit2024-03-Mar-02.log", "earlier\n");
    SetTemplate("audit%D");
    _AppLogMsg(1000, "later", nullptr);
    // The note about reopening stands between the old content and the first new message; the
    // parentheses are escaped to be taken literally.
    const std::regex reopened(std::string("earlier\nAudit:Log Time:") + kTime +
                              ": file reopened \\(appending\\)\nlater\n");
    const std::string content = ReadFileBytes(Home("audit2024-03-Mar-02.log"));
    EXPECT_TRUE(std::regex_match(content, reopened)) << content;
}

TEST_F(AppLogAudit, ATemplateWithoutTheDateIsEvaluatedOnce) {
    SetTemplate("plain");
    _AppLogMsg(1000, "one", nullptr);
    // A name without a date cannot change by itself, so the first write clears the flag and the
    // new day set below has no effect.
    EXPECT_FALSE(kt::applog::g_state.evaluate);
    g_date = CalendarDate{3, 3, 2024};
    _AppLogMsg(1000, "two", nullptr);
    EXPECT_EQ(ReadFileBytes(Home("plain.log")), "one\ntwo\n");
    // Reading AuditLog again asks for a new evaluation: the same name keeps
    // the file open without a note.
    SetTemplate("plain");
    EXPECT_TRUE(kt::applog::g_state.evaluate);
    _AppLogMsg(1000, "three", nullptr);
    EXPECT_EQ(ReadFileBytes(Home("plain.log")), "one\ntwo\nthree\n");
}

TEST_F(AppLogAudit, OtherPercentSequencesAreDropped) {
    // "%x", "%%" and the lone "%" at the end vanish and "%D" becomes the date, which leaves
    // "audit", the date and "end".
    SetTemplate("au%xdi%%t%Dend%");
    _AppLogMsg(1000, "odd", nullptr);
    EXPECT_EQ(ReadFileBytes(Home("audit2024-03-Mar-02end.log")), "odd\n");
    EXPECT_EQ(CurrentName(), Home("audit2024-03-Mar-02end.log"));
}

TEST_F(AppLogAudit, AnExtensionInTheTemplateIsKept) {
    // "log" is added only to a name that has no extension.
    SetTemplate("trail.txt");
    _AppLogMsg(1000, "text", nullptr);
    EXPECT_EQ(ReadFileBytes(Home("trail.txt")), "text\n");
    EXPECT_FALSE(Exists(Home("trail.txt.log")));
}

TEST_F(AppLogAudit, AnEmptyTemplateClosesTheFile) {
    SetTemplate("before");
    _AppLogMsg(1000, "written", nullptr);
    // The empty name counts as a change: the old file gets its closing line with nothing behind
    // the colon, and the next message finds no file.
    SetTemplate("");
    _AppLogMsg(1000, "nowhere", nullptr);
    const std::regex closing(std::string("written\nAudit:Log Time:") + kTime +
                             ": file being closed, new audit file name : \n");
    EXPECT_TRUE(std::regex_match(ReadFileBytes(Home("before.log")), closing)) << ReadFileBytes(Home("before.log"));
    EXPECT_EQ(CurrentName(), "");
    // -1 means that no audit file is open.
    EXPECT_EQ(kt::applog::g_state.auditFile, -1);
}

TEST_F(AppLogAudit, AFileThatCannotBeOpenedIsReportedAndItsTextDropped) {
    // A template that already holds the path of the home directory is used as it stands, with only
    // the extension added.
    SetTemplate(home_.Join("missing/audit"));
    _AppLogMsg(1000, "lost", nullptr);
    EXPECT_EQ(kt::applog::g_state.auditFile, -1);
    EXPECT_FALSE(Exists(home_.Join("missing/audit.log")));
    bool reported = false;
    // The last four errors are searched, so the test does not depend on the report being the
    // newest one.
    for (uint32_t n = 0; n < 4; ++n) {
        if (kt::test::RecentError(n).find("Opening Audit file") != std::string::npos) reported = true;
    }
    EXPECT_TRUE(reported) << kt::test::RecentError(0);
    // Without a date in the name nothing tries again, until the directory
    // exists and AuditLog is read again.
    home_.MakeDir("missing");
    _AppLogMsg(1000, "still lost", nullptr);
    EXPECT_FALSE(Exists(home_.Join("missing/audit.log")));
    SetTemplate(home_.Join("missing/audit"));
    _AppLogMsg(1000, "found", nullptr);
    EXPECT_EQ(ReadFileBytes(home_.Join("missing/audit.log")), "found\n");
}

TEST_F(AppLogAudit, TheStartOpensTheFileAndTheStopClosesIt) {
    SetTemplate("started");
    // 1 stops the application log and 0 starts it. SetUp has already started it, so it is stopped
    // first, to let the start see the new template.
    EXPECT_EQ(KTAppLogLibInit(1), KT_OK);
    EXPECT_EQ(KTAppLogLibInit(0), KT_OK);
    // The start alone creates the file, before any message is written.
    EXPECT_TRUE(Exists(Home("started.log")));
    EXPECT_GE(kt::applog::g_state.auditFile, 0);
    _AppLogMsg(1000, "while started", nullptr);

    EXPECT_EQ(KTAppLogLibInit(1), KT_OK);
    EXPECT_EQ(kt::applog::g_state.auditFile, -1);
    _AppLogMsg(1000, "while stopped", nullptr);  // not written: the app log is stopped
    EXPECT_EQ(kt::applog::g_state.auditFile, -1);
    // The stop leaves no closing line, which belongs to a change of name only.
    EXPECT_EQ(ReadFileBytes(Home("started.log")), "while started\n");

    // A start appends to the file again.
    EXPECT_EQ(KTAppLogLibInit(0), KT_OK);
    _AppLogMsg(1000, "restarted", nullptr);
    const std::regex reopened(std::string("while started\nAudit:Log Time:") + kTime +
                              ": file reopened \\(appending\\)\nrestarted\n");
    EXPECT_TRUE(std::regex_match(ReadFileBytes(Home("started.log")), reopened)) << ReadFileBytes(Home("started.log"));
}

TEST_F(AppLogAudit, TheStartGivesTheStatusOfTheOpen) {
    SetTemplate(home_.Join("absent/audit"));
    EXPECT_EQ(KTAppLogLibInit(1), KT_OK);
    // The failed open is reported by a negative status, but the log counts as started and goes on
    // without an audit file.
    EXPECT_LT(KTAppLogLibInit(0), 0);
    EXPECT_TRUE(kt::applog::g_state.started);
    EXPECT_EQ(kt::applog::g_state.auditFile, -1);
}

TEST_F(AppLogAudit, TheKernelStopClosesTheFile) {
    SetTemplate("kernel");
    _AppLogMsg(1000, "before the end", nullptr);
    EXPECT_GE(kt::applog::g_state.auditFile, 0);
    // Ending the kernel also stops the application log; no call to KTAppLogLibInit is needed to
    // close the file.
    KTEndLibrary(0);
    EXPECT_EQ(kt::applog::g_state.auditFile, -1);
    EXPECT_FALSE(kt::applog::g_state.started);
    EXPECT_EQ(ReadFileBytes(Home("kernel.log")), "before the end\n");
}

}  // namespace
