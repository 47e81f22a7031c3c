// Start-up status and the main configuration file: a missing file, the
// optional flag, the language file's failure that replaces earlier ones,
// the first-failure rule, KTINI "file,section", the section fallback to
// "KTDefault" and the places where the file is looked for.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/startup_test_env.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace {

using kt::test::StartupEnv;

constexpr const char *kRevision = ":1 :1.0";

StatusCode Begin(uint64_t flags, const char *ini = nullptr, const char *section = nullptr,
                 const char *name = "kttest") {
    return KTBeginLibrary(name, "1.00", kRevision, flags, ini, section);
}

// ---- A missing configuration file ----------------------------------------

TEST(StartupMissingConfig, FirstAndEveryLaterBeginGiveNoConfigFile) {
    StartupEnv env;
    env.CopyLanguageFile();
    ASSERT_EQ(Begin(0), KT_ERR_NO_CONFIG_FILE);
    EXPECT_EQ(gwLibCount, 1u);
    EXPECT_STREQ(gsIniDefault, "");
    // The section the file would have had: none, so "KTDefault".
    EXPECT_STREQ(gsIniSection, "KTDefault");
    EXPECT_EQ(gtIniEnv.psText, nullptr);

    // Every key at its default.
    EXPECT_EQ(gdwLockTimeout, 600000u);
    EXPECT_EQ(giThreadScopeProcess, 1);
    EXPECT_EQ(giThreadsDetach, 1);
    EXPECT_STREQ(gsDirListCmd, "ls -a -d -F");
    EXPECT_EQ(gwLogMode & (KT_LOGMODE_TIMESTAMP | KT_LOGMODE_THREADID), 0u);
    EXPECT_EQ(gbLogErrors, 0u);
    EXPECT_EQ(gbLogFlush, 1u);
    EXPECT_EQ(gbLogConsole, 0u);
    EXPECT_STREQ(gsLogFileName, "");
    EXPECT_EQ(gwLanguageCode, 44u);
    EXPECT_EQ(gbMemStats, 0u);  // "Plain NoStats"
    EXPECT_EQ(gwMemAllocator, 1u);
    // The language file was opened all the same: the status has its text.
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_CONFIG_FILE), "Configuration file not found");

    // Every later KTBeginLibrary counts in and gives the same status, also
    // one that asks for the configuration to stay open.
    EXPECT_EQ(Begin(0, nullptr, nullptr, "ktcompa"), KT_ERR_NO_CONFIG_FILE);
    EXPECT_EQ(Begin(KT_APPMODE_INI_OPTIONAL, nullptr, nullptr, "ktcompb"), KT_ERR_NO_CONFIG_FILE);
    EXPECT_EQ(Begin(KT_APPMODE_KEEP_INI, nullptr, nullptr, "ktcompc"), KT_ERR_NO_CONFIG_FILE);
    EXPECT_EQ(gwLibCount, 4u);
    EXPECT_NE(std::strstr(gsLibVer, "ktcompb 1.00(1.0)"), nullptr);

    for (int i = 0; i < 4; ++i) KTEndLibrary(0);
    EXPECT_EQ(gwLibCount, 0u);
    EXPECT_EQ(gbLocksAvailable, 0u);

    // The status is forgotten with the shut-down: a start-up that finds its
    // configuration succeeds.
    env.WriteFile("kttest.ini", "[kttest]\n");
    EXPECT_EQ(Begin(0), KT_OK);
    EXPECT_EQ(Begin(0, nullptr, nullptr, "ktcompa"), KT_OK);
}

TEST(StartupMissingConfig, OptionalFlagMakesItNoError) {
    StartupEnv env;
    env.CopyLanguageFile();
    ASSERT_EQ(Begin(KT_APPMODE_INI_OPTIONAL), KT_OK);
    EXPECT_STREQ(gsIniDefault, "");
    EXPECT_STREQ(gsIniSection, "KTDefault");
    EXPECT_NE(gdwAppMode & KT_APPMODE_INI_OPTIONAL, 0u);
    EXPECT_EQ(Begin(0, nullptr, nullptr, "ktcompa"), KT_OK);
    // A later one that asks for the (missing) configuration to stay open
    // under the optional flag is no error either.
    EXPECT_EQ(Begin(KT_APPMODE_KEEP_INI, nullptr, nullptr, "ktcompb"), KT_OK);
}

TEST(StartupMissingConfig, LanguageFileFailureIsTheStatusReturned) {
    StartupEnv env;  // no language file anywhere
    ASSERT_EQ(Begin(0), KT_ERR_RESOURCE_FILE);
    EXPECT_EQ(Begin(0, nullptr, nullptr, "ktcompa"), KT_ERR_RESOURCE_FILE);
    // Without the file the kernel's texts are the fallbacks.
    EXPECT_STREQ(KTErrMsg(KT_ERR_RESOURCE_FILE), "Could not locate language file");
    EXPECT_STREQ(KTErrMsg(KT_ERR_NO_CONFIG_FILE), "Error -1031");
}

TEST(StartupMissingConfig, LanguageFileFailureWithOptionalConfig) {
    StartupEnv env;
    EXPECT_EQ(Begin(KT_APPMODE_INI_OPTIONAL), KT_ERR_RESOURCE_FILE);
}

TEST(StartupMissingConfig, ConsoleFlagIsClearedWhenStartupFails) {
    StartupEnv env;
    env.CopyLanguageFile();
    ASSERT_EQ(Begin(KT_APPMODE_CONSOLE_ON | KT_APPMODE_DIRCHECK_OK), KT_ERR_NO_CONFIG_FILE);
    EXPECT_EQ(gdwAppMode & (KT_APPMODE_CONSOLE_ON | KT_APPMODE_DIRCHECK_OK), 0u);
    StartupEnv::StopKernel();
    ASSERT_EQ(Begin(KT_APPMODE_INI_OPTIONAL | KT_APPMODE_CONSOLE_ON | KT_APPMODE_DIRCHECK_OK), KT_OK);
    EXPECT_EQ(gdwAppMode & KT_APPMODE_DIRCHECK_OK, 0u);  // cleared at the end of every first start-up
    EXPECT_NE(gdwAppMode & KT_APPMODE_CONSOLE_ON, 0u);
}

// ---- The first-failure rule ----------------------------------------------

TEST(StartupFirstFailure, EarliestStepWins) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string blocker = env.WriteFile("blocker", "a file, not a directory");
    // The log file cannot be opened (step of the log file) and the
    // temporary directory cannot be made (a later step): the log file's
    // status is the start-up status.
    env.WriteFile("kttest.ini", "[kttest]\nLogFile=" + blocker + "/x.log\nTempDir=" + blocker + "/temp\n");
    EXPECT_EQ(Begin(0), KT_ERR_LOG_OPEN);
    EXPECT_EQ(Begin(0, nullptr, nullptr, "ktcompa"), KT_ERR_LOG_OPEN);
    StartupEnv::StopKernel();

    // Alone, the temporary directory's failure is the status.
    env.WriteFile("kttest.ini", "[kttest]\nTempDir=" + blocker + "/temp\n");
    EXPECT_EQ(Begin(0), KT_ERR_TEMP_DIR);
}

TEST(StartupFirstFailure, LanguageFileReplacesAnEarlierFailure) {
    StartupEnv env;  // no language file
    std::string blocker = env.WriteFile("blocker");
    env.WriteFile("kttest.ini", "[kttest]\nLogFile=" + blocker + "/x.log\n");
    EXPECT_EQ(Begin(0), KT_ERR_RESOURCE_FILE);
}

TEST(StartupFirstFailure, LaterFailureDoesNotReplaceTheLanguageFiles) {
    StartupEnv env;  // no language file
    std::string blocker = env.WriteFile("blocker");
    env.WriteFile("kttest.ini", "[kttest]\nTempDir=" + blocker + "/temp\n");
    EXPECT_EQ(Begin(0), KT_ERR_RESOURCE_FILE);
}

// ---- Choosing the file and its section -----------------------------------

TEST(StartupConfigChoice, KtiniSelectsFileAndSection) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string file = env.WriteFile("elsewhere.ini",
                                     "[KTDefault]\nLockTimeout=111\n[Batch]\nLockTimeout=222\nLogTimeStamp=yes\n");
    kt::test::ScopedEnv ktini("KTINI", (file + ",Batch,more").c_str());
    ASSERT_EQ(Begin(0), KT_OK);
    EXPECT_STREQ(gsIniDefault, file.c_str());
    EXPECT_STREQ(gsIniSection, "Batch");
    EXPECT_EQ(gdwLockTimeout, 222u);
    EXPECT_NE(gwLogMode & KT_LOGMODE_TIMESTAMP, 0u);
}

TEST(StartupConfigChoice, KtiniSectionMissingFallsBackToKTDefault) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string file = env.WriteFile("elsewhere.ini", "[KTDefault]\nLockTimeout=111\n[Batch]\nLockTimeout=222\n");
    kt::test::ScopedEnv ktini("KTINI", (file + ",Nowhere").c_str());
    ASSERT_EQ(Begin(0), KT_OK);
    EXPECT_STREQ(gsIniSection, "KTDefault");
    EXPECT_EQ(gdwLockTimeout, 111u);
}

TEST(StartupConfigChoice, KtiniFileIsSearchedAlongPath) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string dir = env.MakeDir("conf");
    env.CopyLanguageFile("conf");  // the configuration file's directory is the program directory
    std::string file = env.WriteFile("conf/viapath.ini", "[Mail]\nLockTimeout=333\n");
    kt::test::ScopedEnv path("PATH", (env.Join("path") + ":" + dir).c_str());
    kt::test::ScopedEnv ktini("KTINI", "viapath,Mail");
    ASSERT_EQ(Begin(0), KT_OK);
    EXPECT_STREQ(gsIniDefault, file.c_str());
    EXPECT_EQ(gdwLockTimeout, 333u);
}

TEST(StartupConfigChoice, KtiniWithoutSectionUsesTheApplicationName) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string file = env.WriteFile("named.ini", "[KTDefault]\nLockTimeout=1\n[kttest]\nLockTimeout=2\n");
    kt::test::ScopedEnv ktini("KTINI", file.c_str());
    ASSERT_EQ(Begin(0), KT_OK);
    EXPECT_STREQ(gsIniSection, "kttest");
    EXPECT_EQ(gdwLockTimeout, 2u);
}

TEST(StartupConfigChoice, KtiniNamingAMissingFileIsAnErrorEvenWhenOptional) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\n");  // would be found without KTINI
    kt::test::ScopedEnv ktini("KTINI", env.Join("missing,Batch").c_str());
    EXPECT_EQ(Begin(KT_APPMODE_INI_OPTIONAL), KT_ERR_NO_CONFIG_FILE);
    EXPECT_EQ(gdwAppMode & KT_APPMODE_INI_OPTIONAL, 0u);
    EXPECT_STREQ(gsIniDefault, "");
}

TEST(StartupConfigChoice, ArgumentsWinOverKtini) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string mine = env.WriteFile("mine.ini", "[Batch]\nLockTimeout=5\n[Other]\nLockTimeout=6\n");
    std::string other = env.WriteFile("other.ini", "[Batch]\nLockTimeout=7\n");
    kt::test::ScopedEnv ktini("KTINI", (other + ",Batch").c_str());
    ASSERT_EQ(Begin(0, mine.c_str(), "Other,ignored"), KT_OK);
    EXPECT_STREQ(gsIniDefault, mine.c_str());
    EXPECT_STREQ(gsIniSection, "Other");
    EXPECT_EQ(gdwLockTimeout, 6u);
}

TEST(StartupConfigChoice, KtiniSectionDoesNotReplaceAnArgumentSection) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string file = env.WriteFile("cfg.ini", "[Batch]\nLockTimeout=8\n[Mail]\nLockTimeout=9\n");
    kt::test::ScopedEnv ktini("KTINI", (file + ",Batch").c_str());
    ASSERT_EQ(Begin(0, nullptr, "Mail"), KT_OK);
    EXPECT_STREQ(gsIniDefault, file.c_str());
    EXPECT_STREQ(gsIniSection, "Mail");
    EXPECT_EQ(gdwLockTimeout, 9u);
}

TEST(StartupConfigChoice, ProgramDirectoryOnlyIgnoresKtini) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string other = env.WriteFile("other.ini", "[kttest]\nLockTimeout=7\n");
    kt::test::ScopedEnv ktini("KTINI", other.c_str());
    EXPECT_EQ(Begin(KT_APPMODE_PROGDIR_ONLY), KT_ERR_NO_CONFIG_FILE);
}

TEST(StartupConfigChoice, NamedArgumentMissingIsAnErrorEvenWhenOptional) {
    StartupEnv env;
    env.CopyLanguageFile();
    EXPECT_EQ(Begin(KT_APPMODE_INI_OPTIONAL, env.Join("nothere.ini").c_str()), KT_ERR_NO_CONFIG_FILE);
}

TEST(StartupConfigChoice, ApplicationFileThenKtcentre) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string centre = env.WriteFile("ktcentre.ini", "[KTDefault]\nLockTimeout=44\n");
    ASSERT_EQ(Begin(0), KT_OK);
    EXPECT_STREQ(gsIniDefault, centre.c_str());
    EXPECT_STREQ(gsIniSection, "KTDefault");
    EXPECT_EQ(gdwLockTimeout, 44u);
    StartupEnv::StopKernel();

    std::string own = env.WriteFile("kttest.ini", "[kttest]\nLockTimeout=45\n");
    ASSERT_EQ(Begin(0), KT_OK);
    EXPECT_STREQ(gsIniDefault, own.c_str());
    EXPECT_STREQ(gsIniSection, "kttest");
    EXPECT_EQ(gdwLockTimeout, 45u);
}

TEST(StartupConfigChoice, ApplicationFileFoundAlongPath) {
    StartupEnv env;
    env.CopyLanguageFile();
    std::string dir = env.MakeDir("bin");
    env.CopyLanguageFile("bin");
    std::string file = env.WriteFile("bin/kttest.ini", "[kttest]\nLockTimeout=46\n");
    kt::test::ScopedEnv path("PATH", ("/nonexistent-kt-dir::" + dir).c_str());
    ASSERT_EQ(Begin(0), KT_OK);
    EXPECT_STREQ(gsIniDefault, file.c_str());
    EXPECT_EQ(gdwLockTimeout, 46u);
}

TEST(StartupConfigChoice, ConfigurationIsClosedUnlessKeptOpen) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\nLockTimeout=47\n");
    ASSERT_EQ(Begin(0), KT_OK);
    EXPECT_EQ(gtIniEnv.iOpenCount, 0);
    EXPECT_EQ(gtIniEnv.psText, nullptr);
    StartupEnv::StopKernel();

    ASSERT_EQ(Begin(KT_APPMODE_KEEP_INI), KT_OK);
    EXPECT_EQ(gtIniEnv.iOpenCount, 1);
    ASSERT_NE(gtIniEnv.psText, nullptr);
    EXPECT_EQ(KTIniGetLong(gsIniSection, "LockTimeout", 0), 47);
    // A later library that keeps it open too counts the environment in.
    ASSERT_EQ(Begin(KT_APPMODE_KEEP_INI, nullptr, nullptr, "ktcompa"), KT_OK);
    EXPECT_EQ(gtIniEnv.iOpenCount, 2);
    KTIniClose();
    KTIniClose();
    EXPECT_EQ(gtIniEnv.iOpenCount, 0);
}

TEST(StartupConfigChoice, LaterBeginOpensTheFileItNames) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", "[kttest]\n");
    ASSERT_EQ(Begin(0), KT_OK);
    std::string other = env.WriteFile("other.ini", "[kttest]\nLockTimeout=48\n");
    ASSERT_EQ(Begin(KT_APPMODE_KEEP_INI, other.c_str(), nullptr, "ktcompa"), KT_OK);
    EXPECT_EQ(KTIniGetLong(gsIniSection, "LockTimeout", 0), 48);
    KTIniClose();
    // A file that cannot be found.
    EXPECT_EQ(Begin(KT_APPMODE_KEEP_INI, "nothere", nullptr, "ktcompb"), KT_ERR_NO_CONFIG_FILE);
}

}  // namespace
