// The settings of the main configuration after start-up: start-up closes
// the configuration file at its end (unless the host keeps it open), yet
// servers, glues and workers started later read their keys through the
// kernel's settings interface, which answers from the configuration as
// start-up read it, from any thread, until the last KTEndLibrary.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/ini/kt_settings.h"
#include "kernel/startup_test_env.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"

namespace {

using kt::test::StartupEnv;

constexpr const char *kKeptConfiguration =
    "[kttest]\nServerKey=one\nListKey=first\n+a\n+b  \n[KTDefault]\nServerKey=default\nFallback=def\n";

StatusCode BeginKept(uint64_t flags) { return KTBeginLibrary("kttest", "1.00", ":1 :1.0", flags, nullptr, nullptr); }

std::string KeptText(const char *key) {
    std::string value;
    return kt::SettingText(key, value) ? value : "<absent>";
}

std::vector<std::string> KeptLines(const char *key) {
    std::vector<std::string> lines;
    if (!kt::SettingLines(key, lines)) lines = {"<absent>"};
    return lines;
}

TEST(StartupSettingsKept, AnsweredFromTheConfigurationStartUpReadAfterItClosedIt) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", kKeptConfiguration);
    ASSERT_EQ(BeginKept(KT_APPMODE_NO_LOG_FILE), KT_OK);
    ASSERT_EQ(gtIniEnv.psText, nullptr) << "start-up closed the configuration";

    EXPECT_EQ(KeptText("ServerKey"), "one");
    EXPECT_EQ(KeptText("serverkey"), "one");
    EXPECT_EQ(KeptText("Fallback"), "def");  // from "KTDefault"
    EXPECT_EQ(KeptText("Missing"), "<absent>");
    EXPECT_EQ(KeptLines("ListKey"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(kt::SettingNumber("Missing", 7), 7);

    // Read once: a later change of the file does not reach them.
    env.WriteFile("kttest.ini", "[kttest]\nServerKey=two\n");
    EXPECT_EQ(KeptText("ServerKey"), "one");

    // The last KTEndLibrary forgets them.
    KTEndLibrary(0);
    ASSERT_EQ(gwLibCount, 0u);
    EXPECT_EQ(KeptText("ServerKey"), "<absent>");
}

TEST(StartupSettingsKept, AKeptOpenConfigurationIsTheHostsOwn) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", kKeptConfiguration);
    ASSERT_EQ(BeginKept(KT_APPMODE_NO_LOG_FILE | KT_APPMODE_KEEP_INI), KT_OK);
    ASSERT_NE(gtIniEnv.psText, nullptr);
    // What the host then changes in gtIniEnv is not what start-up read.
    ASSERT_EQ(KTIniSetStr(gsIniSection, "ServerKey", "changed"), KT_OK);
    EXPECT_EQ(KeptText("ServerKey"), "one");
    KTIniClose();
    EXPECT_EQ(KeptText("ServerKey"), "one");
}

TEST(StartupSettingsKept, WithoutAConfigurationFileEveryKeyIsAbsent) {
    StartupEnv env;
    env.CopyLanguageFile();
    ASSERT_EQ(BeginKept(KT_APPMODE_NO_LOG_FILE | KT_APPMODE_INI_OPTIONAL), KT_OK);
    EXPECT_EQ(KeptText("ServerKey"), "<absent>");
    EXPECT_EQ(KeptLines("ListKey"), std::vector<std::string>{"<absent>"});
}

TEST(StartupSettingsKept, LanguageZeroSelectsTheConfiguredLanguageAgain) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.CopyLanguageFile("", "kttest.033");
    env.WriteFile("kttest.ini", "[kttest]\nLanguage=33\n");
    ASSERT_EQ(BeginKept(KT_APPMODE_NO_LOG_FILE), KT_OK);
    EXPECT_EQ(gwLanguageCode, 33u);
    ASSERT_EQ(_ResSelect(44), KT_OK);
    EXPECT_EQ(gwLanguageCode, 44u);
    ASSERT_EQ(_ResSelect(0), KT_OK);
    EXPECT_EQ(gwLanguageCode, 33u);
}

TEST(StartupSettingsKeptThreads, ManyThreadsReadAtOnce) {
    StartupEnv env;
    env.CopyLanguageFile();
    env.WriteFile("kttest.ini", kKeptConfiguration);
    ASSERT_EQ(BeginKept(KT_APPMODE_NO_LOG_FILE), KT_OK);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                if (KeptText("ServerKey") != "one" || KeptText("Fallback") != "def") ++wrong;
                if (KeptLines("ListKey") != std::vector<std::string>{"a", "b"}) ++wrong;
            }
        });
    }
    for (std::thread &reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
