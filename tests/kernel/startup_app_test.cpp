// KTBeginApplication with a command line: the program directory from
// argv[0], the kernel options -INI:, -SECTION:, -LANGUAGE:, -LOG:, -ERRORS,
// -DATADIR: and -VERSION, at-sign files, options of the application and
// failures of the command line; the application parameters and the
// library list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/startup_test_env.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

using kt::test::Argv;
using kt::test::StartupEnv;

// The buffer starts out empty, so an index for which the kernel writes nothing reads as "". The
// check on index 1 in DataDirOptionReplacesTheKey relies on this.
std::string DataDir(uint32_t index) {
    char dir[KT_PATH_SIZE] = "";
    KTGetDataDirEx(index, dir);
    return dir;
}

// Drops one trailing slash, so a directory compares equal whether or not the kernel ends it with
// one: "/tmp/bin/" becomes "/tmp/bin". A lone "/" is kept, as removing it would leave no root
// directory.
std::string WithoutSlash(std::string dir) {
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// Every test runs the program "<tmp>/bin/kttest", whose directory holds the
// language file.
class StartupApplication : public ::testing::Test {
protected:
    // Only the language file is put in place here. Each test writes its own configuration file,
    // because StartupFailureWinsOverTheCommandLine depends on there being none.
    void SetUp() override {
        bin_ = env_.MakeDir("bin");
        env_.CopyLanguageFile("bin");
    }
    // Puts the program's full name in front, so the tests list only what follows argv[0]. The
    // console is off by default; tests that look at console settings or standard output pass 0 for
    // the flags.
    StatusCode Run(std::vector<std::string> arguments, uint64_t flags = KT_APPMODE_NO_CONSOLE,
                   const char *options = nullptr) {
        arguments.insert(arguments.begin(), bin_ + "/kttest");
        // Held in a member so that the argument array outlives this call: a test can hand the same
        // argv_ to KTCmdLineStart afterwards. The next Run replaces it, and pointers into the
        // former array are then no longer valid.
        argv_ = std::make_unique<Argv>(std::move(arguments));
        return KTBeginApplication("KTTest", "1.00", ":7 :2.5", flags, argv_->argc(), argv_->argv(), options);
    }

    StartupEnv env_;
    std::string bin_;
    std::unique_ptr<Argv> argv_;
};

TEST_F(StartupApplication, ProgramDirectoryAndConfigurationFromArgv0) {
    std::string file = env_.WriteFile("bin/kttest.ini", "[kttest]\nLockTimeout=12\n");
    ASSERT_EQ(Run({}), KT_OK);
    EXPECT_EQ(WithoutSlash(gsProgDir), bin_);
    EXPECT_STREQ(gsIniDefault, file.c_str());  // found in the program directory
    EXPECT_EQ(gdwLockTimeout, 12u);
    // The name was passed as "KTTest": gsAppName holds it in lower case, while the title keeps the
    // spelling of the caller.
    EXPECT_STREQ(gsAppName, "kttest");
    EXPECT_STREQ(gsAppTitle, "KTTest 1.00");
    // Of the revision ":7 :2.5" only the part after the second colon is shown, in parentheses.
    EXPECT_STREQ(gsAppRev, "(2.5)");
    EXPECT_EQ(gwLibCount, 1u);
}

TEST_F(StartupApplication, RelativeArgv0IsMadeAFullName) {
    env_.WriteFile("bin/kttest.ini", "[kttest]\n");
    // Calls the kernel directly, since Run would put the full name in argv[0] and there would be
    // nothing to complete.
    Argv argv({"bin/kttest"});
    ASSERT_EQ(KTBeginApplication("kttest", "1.00", nullptr, KT_APPMODE_NO_CONSOLE, argv.argc(), argv.argv(), nullptr),
              KT_OK);
    EXPECT_EQ(WithoutSlash(gsProgDir), bin_);
}

TEST_F(StartupApplication, WithoutArgvNoProgramDirectory) {
    env_.CopyLanguageFile();
    // The count says 3 but the array is null, so the count alone must not lead the kernel to read
    // an argument. The configuration is optional here because the test writes none.
    ASSERT_EQ(KTBeginApplication("kttest", "1.00", nullptr, KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_CONSOLE, 3,
                                 nullptr, nullptr),
              KT_OK);
    EXPECT_STREQ(gsProgDir, "");
}

TEST_F(StartupApplication, IniAndSectionOptions) {
    std::string file = env_.WriteFile("conf.ini", "[KTDefault]\nLockTimeout=1\n[Batch]\nLockTimeout=2\n");
    // The section value ends at the comma, so "Batch,extra" selects "Batch". The two sections hold
    // different timeouts, 1 and 2, which shows the section that was really read.
    ASSERT_EQ(Run({"-INI:" + file, "-SECTION:Batch,extra"}), KT_OK);
    EXPECT_STREQ(gsIniDefault, file.c_str());
    EXPECT_STREQ(gsIniSection, "Batch");
    EXPECT_EQ(gdwLockTimeout, 2u);
}

TEST_F(StartupApplication, OptionValuesInTheNextElement) {
    std::string file = env_.WriteFile("conf.ini", "[Mail]\nLockTimeout=3\n");
    // Covers several rules at once: option names in lower case or shortened, values in the element
    // that follows, and a file name without extension, where "conf" finds conf.ini.
    ASSERT_EQ(Run({"-ini", "conf", "-SEC", "Mail"}), KT_OK);
    EXPECT_STREQ(gsIniDefault, file.c_str());
    EXPECT_STREQ(gsIniSection, "Mail");
    EXPECT_EQ(gdwLockTimeout, 3u);
}

TEST_F(StartupApplication, IniSectionMissingFallsBackToKTDefault) {
    std::string file = env_.WriteFile("conf.ini", "[KTDefault]\nLockTimeout=4\n");
    ASSERT_EQ(Run({"-INI:" + file, "-SECTION:Nowhere"}), KT_OK);
    EXPECT_STREQ(gsIniSection, "KTDefault");
    EXPECT_EQ(gdwLockTimeout, 4u);
}

TEST_F(StartupApplication, IniNamingAMissingFileIsAnErrorEvenWhenOptional) {
    // The optional flag excuses only a file the kernel looks for by itself. A file named by the
    // user has to exist.
    EXPECT_EQ(Run({"-INI:" + env_.Join("nothere.ini")}, KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_CONSOLE),
              KT_ERR_NO_CONFIG_FILE);
    EXPECT_EQ(gwLibCount, 1u);
}

TEST_F(StartupApplication, IniFollowedByAnOptionLeavesTheNameEmpty) {
    std::string own = env_.WriteFile("kttest.ini", "[Mail]\nLockTimeout=5\n");
    // An element that starts with a dash is not taken as the value of the option before it, unlike
    // "conf" in the test above.
    ASSERT_EQ(Run({"-INI", "-SECTION:Mail"}), KT_OK);
    EXPECT_STREQ(gsIniDefault, own.c_str());  // located by the application's name
    EXPECT_STREQ(gsIniSection, "Mail");
    EXPECT_EQ(gdwLockTimeout, 5u);
}

TEST_F(StartupApplication, LanguageOption) {
    env_.WriteFile("kttest.ini", "[kttest]\nLanguage=44\n");
    // The language code is the file's extension, padded to three digits: 49 gives ".049". The
    // configuration says 44, so a result of 49 can come only from the option.
    env_.CopyLanguageFile("bin", "kttest.049");
    ASSERT_EQ(Run({"-lang:49"}), KT_OK);
    EXPECT_EQ(gwLanguageCode, 49u);
    StartupEnv::StopKernel();

    // Cleared so that a 49 left over from the first run cannot satisfy the check after the second.
    gwLanguageCode = 0;
    ASSERT_EQ(Run({"-LANGUAGE", "49"}), KT_OK);
    EXPECT_EQ(gwLanguageCode, 49u);
    StartupEnv::StopKernel();

    // A language without its file: the language file's status.
    gwLanguageCode = 0;
    EXPECT_EQ(Run({"-LANGUAGE:31"}), KT_ERR_RESOURCE_FILE);
    // The requested code stays in place after the failure; there is no return to 44.
    EXPECT_EQ(gwLanguageCode, 31u);
}

TEST_F(StartupApplication, BadLanguageValueEndsTheReading) {
    // [Mail] has to exist: if it were missing, a -SECTION:Mail that was read would also end at
    // KTDefault, and the check below could not tell the two cases apart.
    env_.WriteFile("kttest.ini", "[KTDefault]\n[Mail]\n");
    const std::vector<std::vector<std::string>> lines = {
        {"-LANGUAGE:", "44", "-SECTION:Mail"},  // the value is empty; 44 would be a plain argument
        {"-LANGUAGE:0", "-SECTION:Mail"},
        {"-LANGUAGE:abc", "-SECTION:Mail"},
    };
    for (const auto &line : lines) {
        gwLanguageCode = 0;
        EXPECT_EQ(Run(line), KT_ERR_BAD_ARGUMENT) << line[0];
        EXPECT_EQ(gwLibCount, 1u);                   // the kernel started all the same
        EXPECT_STREQ(gsIniSection, "KTDefault") << line[0];  // -SECTION: was not read
        EXPECT_EQ(gwLanguageCode, 44u);
        StartupEnv::StopKernel();
    }
}

TEST_F(StartupApplication, LogOption) {
    std::string key = env_.Join("fromkey.log");
    env_.WriteFile("kttest.ini", "[kttest]\nLogFile=" + key + "\n");
    std::string log = env_.Join("run.txt");
    // The option wins over the LogFile key, so the file named by the key must not even be created.
    ASSERT_EQ(Run({"-LOG:" + log}, 0), KT_OK);
    EXPECT_STREQ(gsLogFileName, log.c_str());
    EXPECT_NE(gdwAppMode & KT_APPMODE_ERRORS_CONSOLE, 0u);
    EXPECT_EQ(gbLogConsole, 1u);
    EXPECT_TRUE(StartupEnv::Exists(log));
    EXPECT_FALSE(StartupEnv::Exists(key));
}

TEST_F(StartupApplication, NoConsoleFlagWinsOverLog) {
    env_.WriteFile("kttest.ini", "[kttest]\n");
    // The name has no extension and becomes run.log, whereas run.txt in the test above keeps its
    // own.
    ASSERT_EQ(Run({"-LOG:" + env_.Join("run")}, KT_APPMODE_NO_CONSOLE), KT_OK);
    EXPECT_EQ(gbLogConsole, 0u);
    EXPECT_EQ(gwLogMode & KT_LOGMODE_CONSOLE, 0u);
    EXPECT_EQ(gdwAppMode & KT_APPMODE_ERRORS_CONSOLE, 0u);
    EXPECT_STREQ(gsLogFileName, env_.Join("run.log").c_str());
}

TEST_F(StartupApplication, ErrorsOption) {
    env_.WriteFile("kttest.ini", "[kttest]\nLogConsole=no\n");
    ASSERT_EQ(Run({"-ERRORS"}, 0), KT_OK);
    EXPECT_NE(gdwAppMode & KT_APPMODE_ERRORS_CONSOLE, 0u);
    EXPECT_EQ(gbLogErrors, 1u);
    EXPECT_EQ(gbLogConsole, 0u);  // LogConsole says no
    EXPECT_TRUE(StartupEnv::Exists(env_.Join("kterrors.log")));
}

TEST_F(StartupApplication, DataDirOptionReplacesTheKey) {
    std::string a = env_.MakeDir("a");
    std::string b = env_.MakeDir("b");
    std::string mine = env_.MakeDir("mine");
    env_.WriteFile("kttest.ini", "[kttest]\nDataDir=" + a + "\n+" + b + "\n");
    // The option replaces the whole list of the key, the "+" line included, so nothing is left at
    // index 1.
    ASSERT_EQ(Run({"-DATADIR:" + mine}), KT_OK);
    EXPECT_EQ(WithoutSlash(DataDir(0)), mine);
    EXPECT_EQ(DataDir(1), "");
    EXPECT_EQ(gwSearchCount, 0u);
}

TEST_F(StartupApplication, DataDirOptionMissingDirectory) {
    env_.WriteFile("kttest.ini", "[kttest]\n");
    // Name and value are in a single element here, separated by a space instead of a colon.
    EXPECT_EQ(Run({"-DATAD " + env_.Join("nothere")}), KT_ERR_DATA_DIR);
}

TEST_F(StartupApplication, VersionOptionListsTheRevisionInformation) {
    env_.WriteFile("kttest.ini", "[kttest]\n");
    ::testing::internal::CaptureStdout();
    StatusCode status = Run({"-VERSION"}, 0);
    // The capture ends before the first assertion, because a failing ASSERT leaves the test and
    // would leave standard output redirected.
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, KT_OK);
    const std::string header =
        "Application revision information\n"
        "  +  ... File has been checked in since checkpoint\n"
        "  !  ... File has local changed since last checkin\n"
        "\n";
    size_t at = out.find(header);
    ASSERT_NE(at, std::string::npos) << out;
    std::string listing = out.substr(at + header.size());
    // rfind with position 0 matches only at the very start, so this tests for a prefix.
    EXPECT_EQ(listing.rfind("KTKRNLF 2.30(1.252.1.8):CC  FASTER\n", 0), 0u) << listing;
    EXPECT_EQ(listing.find(":RESDEFMARK:"), std::string::npos);
    // One line per revision text, then an empty line.
    size_t lines = 0;
    for (const char *const *text = gapsRevisionInformation; *text != nullptr; ++text) ++lines;
    std::string expectedEnd;
    for (const char *const *text = gapsRevisionInformation; *text != nullptr; ++text) {
        // Cuts the 13 characters of the marker, line feed included. The remainders are joined with
        // nothing between them, so each text has to bring its own line end.
        expectedEnd += std::string(*text).substr(std::strlen("\n:RESDEFMARK:"));
    }
    EXPECT_EQ(listing.rfind(expectedEnd + "\n", 0), 0u) << listing;
    // With an empty list the comparison above would look for a mere line feed and prove little.
    EXPECT_GE(lines, 1u);
}

TEST_F(StartupApplication, AtSignFileArguments) {
    env_.WriteFile("kttest.ini", "[KTDefault]\n[Mail]\nLockTimeout=6\n");
    std::string args = env_.WriteFile("args.txt", "-SECTION:Mail\nplain argument\n-LANGUAGE:44\n");
    // -ERRORS stands after the at-sign file, to show that reading returns to the remaining
    // elements of argv.
    ASSERT_EQ(Run({"@" + args, "-ERRORS"}, KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE), KT_OK);
    EXPECT_STREQ(gsIniSection, "Mail");
    EXPECT_EQ(gdwLockTimeout, 6u);
    EXPECT_EQ(gbLogErrors, 1u);  // the reading went on with argv
}

TEST_F(StartupApplication, AtSignFileWithALongLine) {
    env_.WriteFile("kttest.ini", "[KTDefault]\n[Mail]\n");
    std::string args = env_.WriteFile("args.txt", std::string(500, 'x') + "\n-SECTION:Mail\n");
    EXPECT_EQ(Run({"@" + args}), KT_ERR_ATFILE_LINE_TOO_LONG);
    EXPECT_EQ(gwLibCount, 1u);
    EXPECT_STREQ(gsIniSection, "KTDefault");  // the reading ended at the long line
}

TEST_F(StartupApplication, MissingAtSignFile) {
    env_.WriteFile("kttest.ini", "[kttest]\n");
    EXPECT_EQ(Run({"@" + env_.Join("nothere.txt")}), KT_ERR_FILE_NOT_FOUND);
}

TEST_F(StartupApplication, UnknownOptionAndApplicationOptions) {
    env_.WriteFile("kttest.ini", "[KTDefault]\n[Mail]\n");
    // Options of the application, plain arguments and -HELP are skipped.
    ASSERT_EQ(Run({"-TEST:abc", "plain", "-?", "-SECTION:Mail"}, KT_APPMODE_NO_CONSOLE, "-TEST:-LONGRUN"), KT_OK);
    EXPECT_STREQ(gsIniSection, "Mail");
    StartupEnv::StopKernel();

    // An option of no list ends the reading with KT_ERR_BAD_ARGUMENT; the kernel starts.
    EXPECT_EQ(Run({"-NOSUCH", "-SECTION:Mail"}), KT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(gwLibCount, 1u);
    EXPECT_STREQ(gsIniSection, "KTDefault");
    StartupEnv::StopKernel();

    // The host reads its own options again afterwards.
    ASSERT_EQ(Run({"-TEST:abc"}, KT_APPMODE_NO_CONSOLE, "-TEST:"), KT_OK);
    // Reads the array kept from the last Run with the same option list. The name comes back
    // without dash and colon.
    KTCmdLineStart(argv_->argc(), argv_->argv(), "-TEST:");
    char name[20];
    char value[384];
    EXPECT_EQ(KTCmdLineArg(name, value), 1);
    EXPECT_STREQ(name, "TEST");
    EXPECT_STREQ(value, "abc");
    KTCmdLineEnd();
}

TEST_F(StartupApplication, StartupFailureWinsOverTheCommandLine) {
    // No configuration file and no optional flag.
    EXPECT_EQ(Run({"-NOSUCH"}), KT_ERR_NO_CONFIG_FILE);
}

// ---- The library list ------------------------------------------------------

TEST_F(StartupApplication, RegisteringTheSameLibraryTwiceListsItOnce) {
    env_.WriteFile("kttest.ini", "[kttest]\n");
    ASSERT_EQ(Run({}), KT_OK);
    EXPECT_STREQ(gsLibVer, "ktkrnlf 2.30(1.252.1.8)");  // the application itself is not listed
    KTRegisterLibrary("KTSHULD", "1.10", ":3 :1.7");
    // Names are listed in lower case, so this is the same entry as the one before.
    KTRegisterLibrary("ktshuld", "1.10", ":3 :1.7");
    KTRegisterLibrary("KTTEST", "1.00", nullptr);  // the application's own name
    ASSERT_EQ(KTBeginLibrary("KTLL2LD", "2.00", ":9 :4.1", 0, nullptr, nullptr), KT_OK);
    ASSERT_EQ(KTBeginLibrary("KTLL2LD", "2.00", ":9 :4.1", 0, nullptr, nullptr), KT_OK);
    EXPECT_STREQ(gsLibVer, "ktkrnlf 2.30(1.252.1.8), ktshuld 1.10(1.7), ktll2ld 2.00(4.1)");
    // Another version is another entry.
    KTRegisterLibrary("KTSHULD", "1.20", ":3 :1.8");
    EXPECT_STREQ(gsLibVer, "ktkrnlf 2.30(1.252.1.8), ktshuld 1.10(1.7), ktll2ld 2.00(4.1), ktshuld 1.20(1.8)");
}

}  // namespace
