// Finding files: KTFileExists (with the data-directory search of '$' names)
// and KTSearchForFile along the home directory, program directory and a path
// variable.
#include <gtest/gtest.h>

#include <string>

#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::FileTest;
using kt::test::ScopedEnv;

// Exercises the turning of a name and an extension into a full path, and the order in which
// directories are tried. Before each test SetUp makes four directories and puts two of them into
// gsHomeDir and gsProgDir; p1 and p2 are reached only when a test lists them in KT_TEST_PATH. The
// tests then create files and compare the returned path and result. Besides the files, the outcome
// depends on global state: gdwAppMode, the data directories and gwSearchCurrent.
class FileNameSearch : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        home_ = tmp_.MakeDir("home");
        prog_ = tmp_.MakeDir("prog");
        path1_ = tmp_.MakeDir("p1");
        path2_ = tmp_.MakeDir("p2");
        SetField(gsHomeDir, home_);
        SetField(gsProgDir, prog_);
    }
    std::string Search(const char *name, const char *ext, const char *variable, int *found) {
        // The buffer starts with text in it, so a failed search that left it untouched would
        // return "stale" and not the empty name the tests expect.
        char full[KT_PATH_SIZE] = "stale";
        *found = KTSearchForFile(full, name, ext, variable);
        return full;
    }
    std::string home_, prog_, path1_, path2_;
};

TEST_F(FileNameSearch, FileExists) {
    tmp_.WriteFile("home/a.ini", "x");
    char full[KT_PATH_SIZE];
    EXPECT_EQ(KTFileExists(full, nullptr, "a", "ini"), 1);
    EXPECT_EQ(std::string(full), home_ + "/a.ini");
    EXPECT_EQ(KTFileExists(full, nullptr, "b", "ini"), 0);
    // A directory passed in takes the place of the home directory: a.ini exists in home, yet it is
    // not found through nodir.
    EXPECT_EQ(KTFileExists(full, tmp_.Join("nodir").c_str(), "a", "ini"), 0);
    // The output buffer may be null when just the result matters, and a null extension leaves the
    // name as given.
    EXPECT_EQ(KTFileExists(nullptr, nullptr, "a.ini", nullptr), 1);
    EXPECT_EQ(KTFileExists(full, nullptr, "", "ini"), 0);
    EXPECT_EQ(KTFileExists(full, nullptr, nullptr, "ini"), 0);
}

TEST_F(FileNameSearch, SearchOrderHomeProgramPath) {
    // The double colon puts an empty element between p1 and p2; the search has to get past it to
    // reach p2.
    ScopedEnv path("KT_TEST_PATH", (path1_ + "::" + path2_).c_str());
    tmp_.WriteFile("p2/cfg.ini");
    int found = 0;
    EXPECT_EQ(Search("cfg", "ini", "KT_TEST_PATH", &found), path2_ + "/cfg.ini");
    EXPECT_EQ(found, 1);

    // Files are added from the lowest priority to the highest, so each new one must win over those
    // already there.
    tmp_.WriteFile("p1/cfg.ini");
    EXPECT_EQ(Search("cfg", "ini", "KT_TEST_PATH", &found), path1_ + "/cfg.ini");
    tmp_.WriteFile("prog/cfg.ini");
    EXPECT_EQ(Search("cfg", "ini", "KT_TEST_PATH", &found), prog_ + "/cfg.ini");
    tmp_.WriteFile("home/cfg.ini");
    EXPECT_EQ(Search("cfg", "ini", "KT_TEST_PATH", &found), home_ + "/cfg.ini");
    EXPECT_EQ(found, 1);
}

TEST_F(FileNameSearch, NotFoundGivesAnEmptyName) {
    ScopedEnv path("KT_TEST_PATH", path1_.c_str());
    int found = 1;
    EXPECT_EQ(Search("absent", "ini", "KT_TEST_PATH", &found), "");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Search("absent", "ini", nullptr, &found), "");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Search("absent", "ini", "KT_TEST_UNSET_VARIABLE", &found), "");
    EXPECT_EQ(found, 0);
}

TEST_F(FileNameSearch, ProgramDirectoryOnlyWithFlag0x100) {
    ScopedEnv path("KT_TEST_PATH", path1_.c_str());
    tmp_.WriteFile("home/a.ini");
    tmp_.WriteFile("p1/b.ini");
    tmp_.WriteFile("prog/c.ini");
    // From here a.ini in home and b.ini on the path exist but must stay unfound.
    gdwAppMode |= KT_APPMODE_PROGDIR_ONLY;
    int found = 0;
    Search("a", "ini", "KT_TEST_PATH", &found);
    EXPECT_EQ(found, 0);
    Search("b", "ini", "KT_TEST_PATH", &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Search("c", "ini", "KT_TEST_PATH", &found), prog_ + "/c.ini");
    EXPECT_EQ(found, 1);
}

TEST_F(FileNameSearch, OverlongPathElementsAreSkipped) {
    // The usable directory stands between a 301-character element and a 5000-character one, so the
    // search must carry on after an element that is too long.
    std::string value = "/" + std::string(300, 'x') + ":" + path1_ + ":" + std::string(5000, 'y');
    ScopedEnv path("KT_TEST_PATH", value.c_str());
    tmp_.WriteFile("p1/tool");
    int found = 0;
    EXPECT_EQ(Search("tool", nullptr, "KT_TEST_PATH", &found), path1_ + "/tool");
    EXPECT_EQ(found, 1);
}

TEST_F(FileNameSearch, DollarNamesSearchTheDataDirectories) {
    std::string data1 = tmp_.MakeDir("data1");
    std::string data2 = tmp_.MakeDir("data2");
    ASSERT_EQ(KTSetDataDirEx(data1.c_str(), 0), KT_OK);
    ASSERT_EQ(KTSetDataDirEx(data2.c_str(), 0), KT_OK);
    ASSERT_STREQ(gsDataDir, "$");
    tmp_.WriteFile("data2/only2.dts");
    tmp_.WriteFile("data1/both.dts");
    tmp_.WriteFile("data2/both.dts");

    char full[KT_PATH_SIZE];
    // The '!' before the extension does not reach the path: "!dts" gives only2.dts. The position
    // becomes 1, the zero-based place of data2.
    EXPECT_EQ(KTFileExists(full, nullptr, "$only2", "!dts"), 1);
    EXPECT_EQ(std::string(full), data2 + "/only2.dts");
    EXPECT_EQ(gwSearchCurrent, 1u);

    // The next search starts where the last file was found.
    EXPECT_EQ(KTFileExists(full, nullptr, "$both", "dts"), 1);
    EXPECT_EQ(std::string(full), data2 + "/both.dts");

    // A name missing everywhere goes once round and leaves the position.
    EXPECT_EQ(KTFileExists(full, nullptr, "$none", "dts"), 0);
    EXPECT_EQ(gwSearchCurrent, 1u);
}

}  // namespace
