// Ini texts and files: opening and loading (carriage returns removed),
// writing and saving, and counting in and out of gtIniEnv.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kernel/ini_test_env.h"
#include "kt_file.h"
#include "kt_ini.h"
#include "kt_status_kernel.h"
#include "support/temp_dir.h"

namespace {

using kt::test::ScopedIni;

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

class IniFileTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
    }
    kt::test::TempDir dir_;
};

TEST_F(IniFileTest, OpenLoadsTheWholeFileWithoutCarriageReturns) {
    const std::string path = dir_.WriteFile("cfg.ini", "[App]\r\nName=x\r\nList=a\r\n+b\r\n");
    ScopedIni ini;
    ASSERT_EQ(KTIniOpenEx(ini.get(), dir_.Join("cfg").c_str()), KT_OK);  // default extension "ini"
    EXPECT_EQ(ini.Text(), "[App]\nName=x\nList=a\n+b\n");
    EXPECT_TRUE(ini.SentinelIntact());
    EXPECT_EQ(ini.get()->iOpenCount, 1);
    EXPECT_EQ(ini.Get("App", "List"), "a");
    EXPECT_EQ(ini.Next(), std::vector<std::string>{"b"});

    KTIniCloseEx(ini.get());
    ASSERT_EQ(KTIniOpenEx(ini.get(), nullptr), KT_OK);
    EXPECT_EQ(ini.Text(), "");
    EXPECT_TRUE(ini.SentinelIntact());
}

TEST_F(IniFileTest, ReadLoadsAnOpenFileFromItsStart) {
    const std::string path = dir_.WriteFile("cfg.ini", "[A]\nk=v\n");
    int file = -1;
    ASSERT_EQ(KTFileOpen(nullptr, nullptr, path.c_str(), nullptr, 0, &file), KT_OK);
    char skip[4];
    ASSERT_EQ(KTFileRead(file, skip, sizeof skip), KT_OK);
    ScopedIni ini;
    EXPECT_EQ(KTIniReadEx(ini.get(), file), KT_OK);
    KTFileClose(file);
    EXPECT_EQ(ini.Get("A", "k"), "v");
}

TEST_F(IniFileTest, SaveWritesTheTextWithoutTheSentinel) {
    const std::string path = dir_.WriteFile("out.ini", "old contents that are longer than the new ones");
    ScopedIni ini("[A]\nk=v\n");
    ASSERT_EQ(KTIniSetStrEx(ini.get(), "B", "n", "1"), KT_OK);
    ASSERT_EQ(KTIniSaveEx(ini.get(), dir_.Join("out").c_str()), KT_OK);
    EXPECT_EQ(ReadAll(path), "[A]\nk=v\n[B]\nn=1\n\n");

    ScopedIni none;
    EXPECT_EQ(KTIniSaveEx(none.get(), dir_.Join("out").c_str()), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadAll(path), "[A]\nk=v\n[B]\nn=1\n\n");

    int file = -1;
    ASSERT_EQ(KTFileOpen(nullptr, nullptr, dir_.Join("w.txt").c_str(), nullptr, KT_FILE_WRITE_ONLY, &file), KT_OK);
    EXPECT_EQ(KTFileWrite(file, "head:", 5), KT_OK);
    EXPECT_EQ(KTIniWriteEx(ini.get(), file), KT_OK);
    KTFileClose(file);
    EXPECT_EQ(ReadAll(dir_.Join("w.txt")), "head:[A]\nk=v\n[B]\nn=1\n\n");
}

TEST_F(IniFileTest, MainEnvironmentCountsNestedOpenings) {
    ASSERT_EQ(gtIniEnv.iOpenCount, 0);
    const std::string path = dir_.WriteFile("main.ini", "[App]\nKey=main\n");
    ASSERT_EQ(KTIniOpen(path.c_str()), KT_OK);
    EXPECT_EQ(KTIniOpen("ignored name"), KT_OK);
    EXPECT_EQ(gtIniEnv.iOpenCount, 2);
    char buffer[16];
    KTIniGetStr("App", "Key", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "main");
    KTIniClose();
    ASSERT_NE(gtIniEnv.psText, nullptr);
    KTIniClose();
    EXPECT_EQ(gtIniEnv.psText, nullptr);
    EXPECT_EQ(gtIniEnv.iOpenCount, 0);
    KTIniClose();  // one close too many does nothing
    EXPECT_EQ(gtIniEnv.iOpenCount, 0);

    // A missing file still counts in, so that each opening pairs with a close.
    EXPECT_EQ(KTIniOpen(dir_.Join("missing.ini").c_str()), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(gtIniEnv.iOpenCount, 1);
    EXPECT_EQ(gtIniEnv.psText, nullptr);
    KTIniClose();
    EXPECT_EQ(gtIniEnv.iOpenCount, 0);
}

TEST_F(IniFileTest, PlainFormsWorkOnTheMainEnvironment) {
    const std::string path = dir_.WriteFile("main.ini", "[App]\nKey=1\n");
    ASSERT_EQ(KTIniOpen(path.c_str()), KT_OK);
    EXPECT_EQ(KTIniSetLong("App", "Key", 5), KT_OK);
    EXPECT_EQ(KTIniSetNext("more"), KT_OK);
    EXPECT_EQ(KTIniGetLong("App", "Key", 0), 5);
    char buffer[8];
    EXPECT_EQ(KTIniGetNext(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "more");
    EXPECT_EQ(KTIniAddSection("New", "x=1\n"), KT_OK);
    EXPECT_EQ(KTIniGetBool("New", "x", 0), 1);
    EXPECT_EQ(KTIniDeleteSection("New"), 17u);
    EXPECT_EQ(KTIniSave(path.c_str()), KT_OK);
    KTIniClose();
    EXPECT_EQ(ReadAll(path), "[App]\nKey=5\n+more");
}

}  // namespace
