// Ini texts and files: opening and loading (carriage returns removed),
// writing and saving, and counting in and out of gtIniEnv.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/ini_test_env.h"
#include "kt_file.h"
#include "kt_ini.h"
#include "kt_status_kernel.h"
#include "support/temp_dir.h"

namespace {

using kt::test::ScopedIni;

// Exercises loading and saving against real files in a temporary directory, comparing the bytes on
// disk with the text held in memory. The tests place a file with dir_, call the open, read, write
// or save function, then check the result through ScopedIni or ReadAll. ReadAll opens in binary
// mode, so line ends and stray bytes reach the comparison unchanged. The last two tests use the
// process-wide gtIniEnv instead of a ScopedIni, so their openings and closings must balance, or
// the count would carry over into a later test in the same process.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

class IniFileTest : public kt::test::KernelTest {
protected:
    // The base fixture is set up first. A failed ASSERT here makes googletest skip the test body,
    // so no test runs without its directory.
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
    }
    // googletest builds a new fixture object for each test, so the directory starts without files
    // from another test, and Names can be compared with an exact list.
    kt::test::TempDir dir_;
};

TEST_F(IniFileTest, OpenLoadsTheWholeFileWithoutCarriageReturns) {
    const std::string path = dir_.WriteFile("cfg.ini", "[App]\r\nName=x\r\nList=a\r\n+b\r\n");
    ScopedIni ini;
    ASSERT_EQ(KTIniOpenEx(ini.get(), dir_.Join("cfg").c_str()), KT_OK);  // default extension "ini"
    // Four carriage returns go: the file has 27 bytes, the text 23.
    EXPECT_EQ(ini.Text(), "[App]\nName=x\nList=a\n+b\n");
    EXPECT_TRUE(ini.SentinelIntact());
    EXPECT_EQ(ini.get()->iOpenCount, 1);
    EXPECT_EQ(ini.Get("App", "List"), "a");
    // Next continues from the place the last lookup left, so the Get of "List" must come directly
    // before it.
    EXPECT_EQ(ini.Next(), std::vector<std::string>{"b"});

    KTIniCloseEx(ini.get());
    ASSERT_EQ(KTIniOpenEx(ini.get(), nullptr), KT_OK);
    EXPECT_EQ(ini.Text(), "");
    // Text() also gives an empty string when psText is null, so this check is what shows that
    // opening without a name makes a real, empty text with its sentinel.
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
    // The caller still owns the handle after the load. The lookup after the close shows that the
    // text no longer depends on the file.
    KTFileClose(file);
    EXPECT_EQ(ini.Get("A", "k"), "v");
}

TEST_F(IniFileTest, SaveWritesTheTextWithoutTheSentinel) {
    // The old contents are 46 bytes and the saved text 17, so a save that overwrote without
    // shortening would leave a tail that ReadAll shows.
    const std::string path = dir_.WriteFile("out.ini", "old contents that are longer than the new ones");
    ScopedIni ini("[A]\nk=v\n");
    // There is no section "B" yet, so setting the key appends the header, the line and an empty
    // line after it.
    ASSERT_EQ(KTIniSetStrEx(ini.get(), "B", "n", "1"), KT_OK);
    ASSERT_EQ(KTIniSaveEx(ini.get(), dir_.Join("out").c_str()), KT_OK);
    EXPECT_EQ(ReadAll(path), "[A]\nk=v\n[B]\nn=1\n\n");

    // No text was loaded here, so psText is null. The save must report that and leave the existing
    // file alone, not empty it.
    ScopedIni none;
    EXPECT_EQ(KTIniSaveEx(none.get(), dir_.Join("out").c_str()), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadAll(path), "[A]\nk=v\n[B]\nn=1\n\n");

    int file = -1;
    ASSERT_EQ(KTFileOpen(nullptr, nullptr, dir_.Join("w.txt").c_str(), nullptr, KT_FILE_WRITE_ONLY, &file), KT_OK);
    // Five bytes go in first to show that KTIniWriteEx writes at the current position and neither
    // rewinds nor truncates.
    EXPECT_EQ(KTFileWrite(file, "head:", 5), KT_OK);
    EXPECT_EQ(KTIniWriteEx(ini.get(), file), KT_OK);
    KTFileClose(file);
    EXPECT_EQ(ReadAll(dir_.Join("w.txt")), "head:[A]\nk=v\n[B]\nn=1\n\n");
}

// The names in a directory (without "." and "..").
std::vector<std::string> Names(const std::string &directory) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no specified order, so they are sorted to allow
    // comparison with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(IniFileTest, SaveReplacesTheFileWholeKeepingItsModeAndLinks) {
    const std::string path = dir_.WriteFile("ktxserve.ini", "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // The link's target is a relative name, which is resolved from the directory holding the link
    // and not from the working directory.
    ASSERT_EQ(symlink("ktxserve.ini", dir_.Join("link.ini").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    ScopedIni ini("[KTDefault]\nInstalledCountries=FRA,France,fra\n");
    ASSERT_EQ(KTIniSaveEx(ini.get(), dir_.Join("ktxserve").c_str()), KT_OK);
    EXPECT_EQ(ReadAll(path), "[KTDefault]\nInstalledCountries=FRA,France,fra\n");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The mask keeps the permission bits and drops the file type bits that st_mode also carries.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // A new file took the old one's place: a reader holding the old one
    // still reads it whole.
    EXPECT_NE(after.st_ino, before.st_ino);

    // Saved through a link, the link stays and its target changes.
    ScopedIni linked("[KTDefault]\nInstalledCountries=DEU,Germany,deu\n");
    ASSERT_EQ(KTIniSaveEx(linked.get(), dir_.Join("link").c_str()), KT_OK);
    struct stat link {};
    // lstat describes the link itself. stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(lstat(dir_.Join("link.ini").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(ReadAll(path), "[KTDefault]\nInstalledCountries=DEU,Germany,deu\n");
    // Nothing left beside them.
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"ktxserve.ini", "link.ini"}));
}

TEST_F(IniFileTest, SaveThatCannotWriteLeavesTheFileAsItWas) {
    ScopedIni ini("[KTDefault]\nInstalledCountries=FRA,France,fra\n");
    // No such directory: nothing made.
    EXPECT_EQ(KTIniSaveEx(ini.get(), dir_.Join("missing/ktxserve").c_str()), KT_ERR_NO_DIRECTORY);
    EXPECT_TRUE(Names(dir_.path()).empty());
    // A file this process may not write keeps its text, though the
    // directory would let a new file take its place.
    if (geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
    const std::string path = dir_.WriteFile("ktxserve.ini", "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(KTIniSaveEx(ini.get(), dir_.Join("ktxserve").c_str()), KT_ERR_ACCESS_DENIED);
    EXPECT_EQ(ReadAll(path), "[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n");
    // The directory is writable, so this also shows that the refused save left no second file
    // behind.
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"ktxserve.ini"});
}

TEST_F(IniFileTest, MainEnvironmentCountsNestedOpenings) {
    ASSERT_EQ(gtIniEnv.iOpenCount, 0);
    const std::string path = dir_.WriteFile("main.ini", "[App]\nKey=main\n");
    ASSERT_EQ(KTIniOpen(path.c_str()), KT_OK);
    // While the environment is open, a further opening just raises the count. No file of this name
    // was made, yet the result is KT_OK.
    EXPECT_EQ(KTIniOpen("ignored name"), KT_OK);
    EXPECT_EQ(gtIniEnv.iOpenCount, 2);
    char buffer[16];
    KTIniGetStr("App", "Key", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "main");
    KTIniClose();
    // One of two openings is still outstanding, so the text must survive the first close. The
    // second close releases it.
    ASSERT_NE(gtIniEnv.psText, nullptr);
    KTIniClose();
    EXPECT_EQ(gtIniEnv.psText, nullptr);
    EXPECT_EQ(gtIniEnv.iOpenCount, 0);
    KTIniClose();  // one close too many does nothing
    EXPECT_EQ(gtIniEnv.iOpenCount, 0);

    // A missing file still counts in, so that each opening pairs with a close.
    EXPECT_EQ(KTIniOpen(dir_.Join("missing.ini").c_str()), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(gtIniEnv.iOpenCount, 1);
    // The count is one while there is no text, so an open count above zero does not prove that
    // psText may be read.
    EXPECT_EQ(gtIniEnv.psText, nullptr);
    KTIniClose();
    EXPECT_EQ(gtIniEnv.iOpenCount, 0);
}

TEST_F(IniFileTest, PlainFormsWorkOnTheMainEnvironment) {
    const std::string path = dir_.WriteFile("main.ini", "[App]\nKey=1\n");
    ASSERT_EQ(KTIniOpen(path.c_str()), KT_OK);
    EXPECT_EQ(KTIniSetLong("App", "Key", 5), KT_OK);
    // The new line goes after the key set just before, so this call depends on the order of the
    // two.
    EXPECT_EQ(KTIniSetNext("more"), KT_OK);
    // This lookup also places the continuation point on "Key", which the KTIniGetNext below reads
    // from.
    EXPECT_EQ(KTIniGetLong("App", "Key", 0), 5);
    char buffer[8];
    EXPECT_EQ(KTIniGetNext(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "more");
    EXPECT_EQ(KTIniAddSection("New", "x=1\n"), KT_OK);
    EXPECT_EQ(KTIniGetBool("New", "x", 0), 1);
    // 17 is the length of the text that remains: "[App]\n" is 6, "Key=5\n" is 6 and "+more" is 5.
    EXPECT_EQ(KTIniDeleteSection("New"), 17u);
    EXPECT_EQ(KTIniSave(path.c_str()), KT_OK);
    KTIniClose();
    EXPECT_EQ(ReadAll(path), "[App]\nKey=5\n+more");
}

}  // namespace
