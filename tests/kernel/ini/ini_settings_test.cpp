// The start-up settings read from an ini environment's application section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ini_test_env.h"
#include "kernel/ini/kt_ini_settings.h"
#include "kernel/ini/kt_settings.h"

namespace {

using kt::test::ScopedIni;

// Checks the adapter that lets start-up settings be answered from an ini environment. The source
// holds on to the environment and the caller's section buffer, so both must outlive it. Once
// installed through SetSettingsSource, it also answers the general SettingNumber calls.
class IniSettingsTest : public kt::test::KernelTest {};

TEST_F(IniSettingsTest, AnswersFromTheSectionWithTheIniRules) {
    ScopedIni ini("[App]\nLogTrace=5\nDataDir=/a\n+/b\n+/c  \nEmpty=\n[KTDefault]\nLockTimeout=99\nLogTrace=1\n");
    char section[80] = "App";
    kt::IniSettingsSource source(ini.get(), section);
    std::string value;
    EXPECT_TRUE(source.Text("logtrace", value));
    EXPECT_EQ(value, "5");
    // "App" has no such key, so the answer comes from "KTDefault".
    EXPECT_TRUE(source.Text("LockTimeout", value));
    EXPECT_EQ(value, "99");
    // A key with an empty value counts as present, unlike a missing one.
    EXPECT_TRUE(source.Text("Empty", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(source.Text("Missing", value));
    // The old entry shows that Lines replaces the vector's contents and does not append.
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(source.Lines("DataDir", lines));
    // The value on the key's own line, "/a", is not among the lines.
    EXPECT_EQ(lines, (std::vector<std::string>{"/b", "/c"}));
    EXPECT_TRUE(source.Lines("LogTrace", lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(source.Lines("Missing", lines));

    // The section is read at each call.
    std::snprintf(section, sizeof section, "%s", "Other");
    EXPECT_TRUE(source.Text("LogTrace", value));
    EXPECT_EQ(value, "1");

    const kt::SettingsSource *previous = kt::SetSettingsSource(&source);
    EXPECT_EQ(kt::SettingNumber("LockTimeout", 0), 99);
    EXPECT_EQ(kt::SettingNumber("Nothing", 7), 7);
    // The source is a local object, so the earlier one must be put back before it is destroyed.
    kt::SetSettingsSource(previous);
}

}  // namespace
