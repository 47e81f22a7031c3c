// The data directories: setting, listing up to 16, duplicates, reset and
// reading them back.
#include <gtest/gtest.h>

#include <string>

#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::FileTest;

// Sets data directories in a temporary tree and reads them back by index. A single directory lives
// in gsDataDir with a search count of 0; a second, different one turns gsDataDir into "$" and
// moves both into the search list. The helper returns the directory and passes the call's result
// out, 1 for a valid index and 0 otherwise, and its old buffer contents reveal a call that writes
// nothing.
std::string DataDir(uint32_t index, int *result) {
    char out[KT_PATH_SIZE] = "stale";
    *result = KTGetDataDirEx(index, out);
    return out;
}

using DataDirs = FileTest;

TEST_F(DataDirs, FirstDirectoryIsTheDataDirectory) {
    int result = 0;
    EXPECT_EQ(DataDir(0, &result), "");  // no list: index 0 is gsDataDir, even empty
    EXPECT_EQ(result, 1);

    std::string one = tmp_.MakeDir("one");
    // The relative name "one/" resolves only from inside the temporary directory; the stored form
    // is absolute and has lost the slash.
    kt::test::ScopedCwd inside(tmp_.path());
    ASSERT_EQ(KTSetDataDirEx("one/", 0), KT_OK);
    EXPECT_EQ(std::string(gsDataDir), one);  // confirmed as a full path
    EXPECT_EQ(gwSearchCount, 0u);
    EXPECT_EQ(DataDir(0, &result), one);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(DataDir(1, &result), "");
    EXPECT_EQ(result, 0);
}

TEST_F(DataDirs, SeveralDirectoriesMakeAList) {
    std::string one = tmp_.MakeDir("one");
    std::string two = tmp_.MakeDir("two");
    std::string upper = tmp_.MakeDir("TWO");
    ASSERT_EQ(KTSetDataDirEx(one.c_str(), 0), KT_OK);
    ASSERT_EQ(KTSetDataDirEx(two.c_str(), 0), KT_OK);
    EXPECT_STREQ(gsDataDir, "$");
    EXPECT_EQ(gwSearchCount, 2u);
    // Names are compared as text ignoring case, so TWO is accepted but adds no entry.
    EXPECT_EQ(KTSetDataDirEx(upper.c_str(), 0), KT_OK);  // the same ignoring case
    EXPECT_EQ(KTSetDataDirEx(one.c_str(), 0), KT_OK);
    EXPECT_EQ(gwSearchCount, 2u);
    int result = 0;
    EXPECT_EQ(DataDir(0, &result), one);
    EXPECT_EQ(DataDir(1, &result), two);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(DataDir(2, &result), "");
    EXPECT_EQ(result, 0);
}

TEST_F(DataDirs, SameDirectoryTwiceMakesNoList) {
    std::string one = tmp_.MakeDir("one");
    ASSERT_EQ(KTSetDataDirEx(one.c_str(), 0), KT_OK);
    // The repeat is noticed before a list is made, so gsDataDir keeps the path and does not become
    // "$".
    ASSERT_EQ(KTSetDataDirEx(one.c_str(), 0), KT_OK);
    EXPECT_EQ(std::string(gsDataDir), one);
    EXPECT_EQ(gwSearchCount, 0u);
}

TEST_F(DataDirs, AtMostSixteen) {
    for (int i = 0; i < 17; ++i) {
        std::string dir = tmp_.MakeDir("d" + std::to_string(i));
        // The seventeenth call also returns KT_OK although its directory is not kept; the valid
        // indexes end at 15.
        EXPECT_EQ(KTSetDataDirEx(dir.c_str(), 0), KT_OK) << i;
    }
    EXPECT_EQ(gwSearchCount, 16u);
    int result = 0;
    EXPECT_EQ(DataDir(15, &result), tmp_.Join("d15"));
    EXPECT_EQ(DataDir(16, &result), "");
    EXPECT_EQ(result, 0);
}

TEST_F(DataDirs, ResetForgetsEverything) {
    std::string one = tmp_.MakeDir("one");
    std::string two = tmp_.MakeDir("two");
    std::string three = tmp_.MakeDir("three");
    ASSERT_EQ(KTSetDataDirEx(one.c_str(), 0), KT_OK);
    ASSERT_EQ(KTSetDataDirEx(two.c_str(), 0), KT_OK);
    // A current index other than 0 gives the reset something to clear.
    gwSearchCurrent = 1;
    // The 1 clears the list before the new directory is set, so three stands alone and not as a
    // third entry.
    ASSERT_EQ(KTSetDataDirEx(three.c_str(), 1), KT_OK);
    EXPECT_EQ(std::string(gsDataDir), three);
    EXPECT_EQ(gwSearchCount, 0u);
    EXPECT_EQ(gwSearchCurrent, 0u);
    EXPECT_EQ(gapsSearchDir[0], nullptr);

    EXPECT_EQ(KTSetDataDirEx(nullptr, 1), KT_OK);  // reset only
    EXPECT_STREQ(gsDataDir, "");
}

TEST_F(DataDirs, RefusedDirectoriesChangeNothing) {
    std::string one = tmp_.MakeDir("one");
    ASSERT_EQ(KTSetDataDirEx(one.c_str(), 0), KT_OK);
    EXPECT_EQ(KTSetDataDirEx(tmp_.Join("missing").c_str(), 0), KT_ERR_NO_DIRECTORY);
    // "$" is the value that marks a list in gsDataDir, and as a directory name it is refused.
    EXPECT_EQ(KTSetDataDirEx("$", 0), KT_ERR_NO_DIRECTORY);
    // A path longer than a full name would be cut into another directory.
    std::string overlong = tmp_.path() + "/" + std::string(300, 'x');
    EXPECT_EQ(KTSetDataDirEx(overlong.c_str(), 0), KT_ERR_NAME_TOO_LONG);
    EXPECT_EQ(std::string(gsDataDir), one);
    EXPECT_EQ(gwSearchCount, 0u);
}

}  // namespace
