// Keys of the application section that start-up reads from a real main
// configuration file: log switches and the log file, the program, home,
// temporary and data directories, the allocator, the thread settings and
// the language number.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/startup_test_env.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_thread.h"

namespace {

using kt::test::StartupEnv;

// Call this only after a StartupEnv exists. The two null pointers name no configuration file, so
// the kernel has to find kttest.ini itself, in the temporary directory that StartupEnv made the
// working directory.
StatusCode Begin(uint64_t flags = 0, const char *name = "kttest") {
    return KTBeginLibrary(name, "1.00", ":1 :1.0", flags, nullptr, nullptr);
}

// The status of the call is dropped. The buffer starts as an empty string, so an index for which
// the kernel writes nothing comes back as "", which the tests use to show that a directory was not
// recorded.
std::string DataDir(uint32_t index) {
    char dir[KT_PATH_SIZE] = "";
    KTGetDataDirEx(index, dir);
    return dir;
}

// A directory name as the kernel keeps it may end in a slash.
std::string WithoutSlash(std::string dir) {
    // The size check keeps the root directory "/" whole. Only one slash is taken off: "/x/a/"
    // becomes "/x/a", and a name without a final slash is returned as it is, so either form
    // compares equal to a path from StartupEnv.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// The switches are spelled differently on purpose of coverage: "yes", "1", "on" and "true" all
// have to read as set, "no" and "No" as off.
TEST(StartupKeys, LogSwitchesAndThreadSettings) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini",
                  "[kttest]\n"
                  "LogTimeStamp=yes\n"
                  "LogThreadId=1\n"
                  "LogDebugger=on\n"
                  "LogFlush=no\n"
                  "LogTrace=3\n"
                  "LogConsole=true\n"
                  "LockTimeout=0x20\n"
                  "ThreadScope=System\n"
                  "ThreadsDetach=No\n"
                  "DirListCmd=ls -l\n");
    ASSERT_EQ(Begin(), KT_OK);
    // The mask limits the check to the three bits set by keys above; other bits of gwLogMode may
    // have any value.
    EXPECT_EQ(gwLogMode & (KT_LOGMODE_TIMESTAMP | KT_LOGMODE_THREADID | KT_LOGMODE_CONSOLE),
              static_cast<uint32_t>(KT_LOGMODE_TIMESTAMP | KT_LOGMODE_THREADID | KT_LOGMODE_CONSOLE));
    EXPECT_EQ(gbLogConsole, 1u);
    EXPECT_EQ(gbLogDebugger, 1u);
    EXPECT_EQ(gbLogFlush, 0u);
    EXPECT_EQ(gwLogTrace, 3u);
    // The number is accepted in hexadecimal: 0x20 is 2 * 16 = 32.
    EXPECT_EQ(gdwLockTimeout, 32u);
    EXPECT_EQ(giThreadScopeProcess, 0);
    EXPECT_EQ(giThreadsDetach, 0);
    // The value runs to the end of its line, so the blank inside it is kept.
    EXPECT_STREQ(gsDirListCmd, "ls -l");
    EXPECT_EQ(gbLogErrors, 0u);
    EXPECT_STREQ(gsLogFileName, "");  // no LogFile and LogErrors off: no log file
}

TEST(StartupKeys, KeysMissingFromTheSectionComeFromKTDefault) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini",
                  "[KTDefault]\nLockTimeout=77\nThreadScope=s\n"
                  "[kttest]\nThreadsDetach=0\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_STREQ(gsIniSection, "kttest");
    // The application's own section has no LockTimeout, so 77 can only come from the other
    // section, while ThreadsDetach below is read from the application's own.
    EXPECT_EQ(gdwLockTimeout, 77u);
    // The single letter "s" gives the same 0 as the full word "System" does in the test above.
    EXPECT_EQ(giThreadScopeProcess, 0);
    EXPECT_EQ(giThreadsDetach, 0);
}

TEST(StartupKeys, LogErrorsOpensKterrorsInTheCurrentDirectory) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\nLogErrors=yes\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gbLogErrors, 1u);
    EXPECT_TRUE(StartupEnv::Exists(env.Join("kterrors.log")));
    EXPECT_EQ(std::string(gsLogFileName), env.Join("kterrors.log"));  // the full name of the open file
}

TEST(StartupKeys, LogFileIsOpenedUnlessTheFlagSaysNone) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string log = env.Join("logs.txt");
    env.WriteFile("kttest.ini", "[kttest]\nLogFile=" + log + "\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_STREQ(gsLogFileName, log.c_str());
    KTLogPrint("a line\n");
    // Brings gwLibCount back to 0, so that the next Begin is a first start again and reads the
    // rewritten configuration. It also ends the use of the log before the file is looked for.
    StartupEnv::StopKernel();
    EXPECT_TRUE(StartupEnv::Exists(log));

    // A second name is needed because logs.txt already exists from the first start and would hide
    // whether the flag had worked.
    std::string other = env.Join("other.log");
    env.WriteFile("kttest.ini", "[kttest]\nLogFile=" + other + "\n");
    ASSERT_EQ(Begin(KT_APPMODE_NO_LOG_FILE), KT_OK);
    EXPECT_FALSE(StartupEnv::Exists(other));
}

TEST(StartupKeys, ProgramDirectoryFromProgDir) {
    StartupEnv env;
    std::string prog = env.MakeDir("prog");
    env.CopyLanguageFile("prog");  // found there, not in the current directory
    env.WriteFile("kttest.ini", "[kttest]\nProgDir=prog\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(WithoutSlash(gsProgDir), prog);  // made a full path
    // The data directory defaults to the program directory.
    EXPECT_EQ(WithoutSlash(DataDir(0)), prog);
}

TEST(StartupKeys, ProgramDirectoryMissingIsRecorded) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\nProgDir=" + env.Join("nothere") + "\n");
    // The language file is then not found in the program directory either:
    // its status replaces the directory's.
    EXPECT_EQ(Begin(), KT_ERR_RESOURCE_FILE);
}

TEST(StartupKeys, ProgramDirectoryIsTheConfigurationFilesDirectory) {
    StartupEnv env;
    std::string conf = env.MakeDir("conf");
    env.CopyLanguageFile("conf");
    std::string file = env.WriteFile("conf/settings.ini", "[kttest]\n");
    // The configuration is named by its full path here, which Begin cannot do. The only language
    // file lies in conf, so KT_OK already shows that the language file was looked for there and
    // not in the working directory.
    ASSERT_EQ(KTBeginLibrary("kttest", "1.00", nullptr, 0, file.c_str(), nullptr), KT_OK);
    EXPECT_EQ(WithoutSlash(gsProgDir), conf);
}

TEST(StartupKeys, HomeAndTemporaryDirectories) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string home = env.MakeDir("home");
    // Only the name is built, the directory is not made. The home directory above must be made
    // first, since a missing one makes start-up fail.
    std::string temp = env.Join("newtemp");
    env.WriteFile("kttest.ini", "[kttest]\nHomeDir=" + home + "\nTempDir=" + temp + "\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(WithoutSlash(gsHomeDir), home);
    EXPECT_EQ(WithoutSlash(gsTempDir), temp);
    EXPECT_TRUE(StartupEnv::Exists(temp));  // created when missing
}

TEST(StartupKeys, TemporaryDirectoryDefaultsToTemp) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\n");
    ASSERT_EQ(Begin(), KT_OK);
    // StartupEnv made this directory and pointed TEMP at it before the kernel started.
    EXPECT_EQ(WithoutSlash(gsTempDir), env.Join("temp"));
    EXPECT_STREQ(gsHomeDir, "");  // the current directory
}

TEST(StartupKeys, HomeDirectoryMissingIsTheStatus) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\nHomeDir=" + env.Join("nothere") + "\n");
    // The language file is in the working directory and opens, so no later failure replaces this
    // status, unlike in the test with a missing ProgDir.
    EXPECT_EQ(Begin(), KT_ERR_NO_DIRECTORY);
}

TEST(StartupKeys, DataDirWithContinuationLines) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string a = env.MakeDir("a");
    std::string b = env.MakeDir("b");
    std::string c = env.MakeDir("c");
    // A line that begins with "+" adds a value to the key before it. LockTimeout stands after the
    // list to show that the keys following it are still read.
    env.WriteFile("kttest.ini", "[kttest]\nDataDir=" + a + "\n+" + b + "\n+" + c + "\nLockTimeout=9\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gwSearchCount, 3u);
    EXPECT_EQ(WithoutSlash(DataDir(0)), a);
    EXPECT_EQ(WithoutSlash(DataDir(1)), b);
    EXPECT_EQ(WithoutSlash(DataDir(2)), c);
    EXPECT_EQ(gdwLockTimeout, 9u);
}

TEST(StartupKeys, DataDirLineThatFailsEndsTheReading) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string a = env.MakeDir("a");
    std::string c = env.MakeDir("c");
    env.WriteFile("kttest.ini", "[kttest]\nDataDir=" + a + "\n+" + env.Join("missing") + "\n+" + c + "\n");
    ASSERT_EQ(Begin(), KT_ERR_DATA_DIR);
    // The directory accepted before the failing line stays recorded and can be read although
    // start-up returned an error.
    EXPECT_EQ(WithoutSlash(DataDir(0)), a);
    EXPECT_EQ(DataDir(1), "");  // c was not read
}

TEST(StartupKeys, DataDirLineThatFailsAfterAnEarlierFailureIsSkipped) {
    StartupEnv env;
    env.CopyLanguageFile();
    // An ordinary file, not a directory: a log name below it, such as blocker/x.log, can't be
    // opened, which gives the earlier failure this test needs.
    std::string blocker = env.WriteFile("blocker");
    std::string a = env.MakeDir("a");
    std::string c = env.MakeDir("c");
    env.WriteFile("kttest.ini", "[kttest]\nLogFile=" + blocker + "/x.log\nDataDir=" + a + "\n+" +
                                    env.Join("missing") + "\n+" + c + "\n");
    // The first failure remains the status; the missing data directory does not replace it.
    ASSERT_EQ(Begin(), KT_ERR_LOG_OPEN);
    EXPECT_EQ(WithoutSlash(DataDir(0)), a);
    // The failing line leaves no gap: c was the third line but takes index 1. Without the earlier
    // failure, the test above, reading stops before c.
    EXPECT_EQ(WithoutSlash(DataDir(1)), c);
}

TEST(StartupKeys, DataDirMissingIsTheDataDirectoryStatus) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\nDataDir=" + env.Join("missing") + "\n");
    EXPECT_EQ(Begin(), KT_ERR_DATA_DIR);
}

TEST(StartupKeys, MemAllocatorChoosesTheAllocator) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\nMemAllocator=Pools\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gwMemAllocator, 0u);
    EXPECT_EQ(gbMemStats, 1u);
    StartupEnv::StopKernel();

    // Written in lower case here and with a capital below; both select allocator 1.
    env.WriteFile("kttest.ini", "[kttest]\nMemAllocator=plain\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gwMemAllocator, 1u);
    EXPECT_EQ(gbMemStats, 1u);
    StartupEnv::StopKernel();

    env.WriteFile("kttest.ini", "[kttest]\nMemAllocator=Plain NoStats\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gwMemAllocator, 1u);
    // Both starts before this one gave 1, so the second word of the value is what turns the
    // statistics off.
    EXPECT_EQ(gbMemStats, 0u);
}

TEST(StartupKeys, LanguageNumberNamesTheLanguageFile) {
    StartupEnv env;
    env.CopyLanguageFile();  // only the file for 44
    env.WriteFile("kttest.ini", "[kttest]\nLanguage=49\n");
    // The number becomes a three-digit file extension: 49 asks for kttest.049, and only kttest.044
    // is there.
    EXPECT_EQ(Begin(), KT_ERR_RESOURCE_FILE);
    EXPECT_EQ(gwLanguageCode, 49u);
    StartupEnv::StopKernel();

    // The language number outlives a shut-down. Without this reset the 49 left by the failed start
    // could satisfy the last check without the key being read again.
    gwLanguageCode = 0;
    env.CopyLanguageFile("", "kttest.049");
    EXPECT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gwLanguageCode, 49u);
}

TEST(StartupKeys, OemCodePageIsReadAndNotCarriedOver) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\nOemCharacterSet=DOS NoDiacritics\n");
    ASSERT_EQ(Begin(), KT_OK);
    EXPECT_EQ(gdwOemCodePageId, KTCodePageNumber("DOS NoDiacritics"));
    // Guards the check above: it would prove nothing if the text were turned into the default code
    // page.
    EXPECT_NE(gdwOemCodePageId, static_cast<CodePageId>(KT_CP_ANSI_1252));
    EXPECT_EQ(gbStripDiacritics, 1u);
    StartupEnv::StopKernel();

    // A start-up without configuration skips the code pages: the default
    // stands, not the one read before.
    std::remove(env.Join("kttest.ini").c_str());
    // StartupEnv has unset KTINI and left PATH with an empty directory, so no other configuration
    // is found once this one is removed.
    ASSERT_EQ(Begin(), KT_ERR_NO_CONFIG_FILE);
    EXPECT_EQ(gdwOemCodePageId, static_cast<CodePageId>(KT_CP_ANSI_1252));
    EXPECT_EQ(gbStripDiacritics, 0u);
}

}  // namespace
