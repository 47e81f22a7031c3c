// A start-up that cannot open its language file writes the full name it
// looked for to the log, whether LogErrors is on or off: without the file
// every status text falls back, and the log line is how a host learns where
// the file belongs.
#include <gtest/gtest.h>

#include <string>

#include "kernel/startup_test_env.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/writers/datafile_writer.h"

namespace {

using kt::test::ReadFileBytes;
using kt::test::StartupEnv;

struct LanguageLogCase {
    const char *name;
    const char *keys;      // further keys of the configuration; "@" stands for the test directory
    const char *place;     // directory of the language file looked for, relative to the test directory
    const char *contents;  // nullptr: no file there; else the file's bytes
};

std::string WithTestDir(std::string text, const std::string &dir) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size())) {
        text.replace(at, 1, dir);
    }
    return text;
}

class StartupLanguageLog : public ::testing::TestWithParam<LanguageLogCase> {};

TEST_P(StartupLanguageLog, NamesThePathTried) {
    const LanguageLogCase &c = GetParam();
    StartupEnv env;
    env.MakeDir("prog");
    const std::string log = env.Join("start.log");
    env.WriteFile("kttest.ini", "[kttest]\nLogFile=" + log + "\n" + WithTestDir(c.keys, env.dir().path()));
    const std::string tried = env.Join(std::string(c.place) + "kttest.044");
    if (c.contents != nullptr) env.WriteFile(std::string(c.place) + "kttest.044", c.contents);

    EXPECT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", 0, nullptr, nullptr), KT_ERR_RESOURCE_FILE);
    StartupEnv::StopKernel();
    const std::string written = ReadFileBytes(log);
    EXPECT_NE(written.find("kttest: Language file " + tried + " -- "), std::string::npos) << written;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupLanguageLog,
    ::testing::Values(LanguageLogCase{"WorkingDirectory", "", "", nullptr},
                      LanguageLogCase{"ProgDir", "ProgDir=@/prog\n", "prog/", nullptr},
                      LanguageLogCase{"LogErrorsOn", "LogErrors=Yes\n", "", nullptr},
                      LanguageLogCase{"DamagedFile", "", "", "not a language file"}),
    [](const ::testing::TestParamInfo<LanguageLogCase> &info) { return std::string(info.param.name); });

TEST(StartupLanguageLogFound, AnOpenedFileLogsNothing) {
    StartupEnv env;
    env.CopyLanguageFile();
    const std::string log = env.Join("start.log");
    env.WriteFile("kttest.ini", "[kttest]\nLogFile=" + log + "\n");
    ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", 0, nullptr, nullptr), KT_OK);
    StartupEnv::StopKernel();
    EXPECT_EQ(ReadFileBytes(log), "");
}

}  // namespace
