// Directory operations: confirming and creating, changing the working
// directory, removing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::FileTest;
using kt::test::ScopedCwd;

// Runs the directory functions on real temporary directories and compares both the returned status
// and the state on disk. Confirm hands KTConfirmDirectoryEx a writable copy, because that function
// rewrites the path in place, and gives the rewritten text back. Tests that depend on the working
// directory, which the whole process shares, hold a ScopedCwd. Some tests set bits in gdwAppMode,
// which change what the functions check or do.
bool IsDirectory(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Gives an empty text when getcwd fails, so a comparison with a real path then fails the test.
std::string WorkingDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

class DirOps : public FileTest {
protected:
    StatusCode Confirm(const std::string &in, uint32_t flags, std::string *out = nullptr) {
        char path[KT_PATH_SIZE];
        std::snprintf(path, sizeof path, "%s", in.c_str());
        StatusCode status = KTConfirmDirectoryEx(path, flags);
        // Copied whatever the status is, so a test can look at the path after a failure too.
        if (out != nullptr) *out = path;
        return status;
    }
};

TEST_F(DirOps, ConfirmMakesAFullPath) {
    std::string sub = tmp_.MakeDir("sub");
    ScopedCwd inside(tmp_.path());
    std::string out;
    // The outer blanks and the final slash go, and the rest is completed from the working
    // directory.
    EXPECT_EQ(Confirm("  sub/ ", 0, &out), KT_OK);
    EXPECT_EQ(out, sub);
    // The ".." cancels the "sub" before it, leaving "sub" once.
    EXPECT_EQ(Confirm("./sub/../sub", 0, &out), KT_OK);
    EXPECT_EQ(out, sub);
    EXPECT_EQ(Confirm("", 0, &out), KT_OK);  // the current directory stays empty
    EXPECT_EQ(out, "");
    EXPECT_EQ(Confirm("   ", 0, &out), KT_OK);
    EXPECT_EQ(out, "");
}

TEST_F(DirOps, ConfirmFailures) {
    std::string file = tmp_.WriteFile("plain");
    EXPECT_EQ(Confirm(tmp_.Join("missing"), 0), KT_ERR_NO_DIRECTORY);
    EXPECT_FALSE(IsDirectory(tmp_.Join("missing")));
    EXPECT_EQ(Confirm(file, 0), KT_ERR_NO_DIRECTORY);
    EXPECT_EQ(Confirm(file, KT_CONFIRM_CREATE), KT_ERR_NO_DIRECTORY);  // a file stays a file
    EXPECT_EQ(Confirm("$", 0), KT_ERR_NO_DIRECTORY);
    EXPECT_EQ(Confirm("$/data", KT_CONFIRM_CREATE), KT_ERR_NO_DIRECTORY);
    // Called directly, since the helper always passes a buffer.
    EXPECT_EQ(KTConfirmDirectoryEx(nullptr, 0), KT_ERR_NO_DIRECTORY);
}

TEST_F(DirOps, ConfirmCreatesOneLevel) {
    std::string out;
    EXPECT_EQ(Confirm(tmp_.Join("new"), KT_CONFIRM_CREATE, &out), KT_OK);
    EXPECT_TRUE(IsDirectory(tmp_.Join("new")));
    EXPECT_EQ(out, tmp_.Join("new"));
    EXPECT_EQ(Confirm(tmp_.Join("new"), KT_CONFIRM_CREATE), KT_OK);  // present already

    char path[KT_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s", tmp_.Join("a").c_str());
    // In this form a second argument of 1 asks for creation, like KT_CONFIRM_CREATE.
    EXPECT_EQ(KTConfirmDirectory(path, 1), KT_OK);
    EXPECT_TRUE(IsDirectory(tmp_.Join("a")));

    // Just the last level is made. The status differs from the one for a directory that is simply
    // absent.
    EXPECT_EQ(Confirm(tmp_.Join("x/y"), KT_CONFIRM_CREATE), KT_ERR_DIR_CREATE);  // parent missing
    EXPECT_FALSE(IsDirectory(tmp_.Join("x")));
}

TEST_F(DirOps, ConfirmTrustsEverythingWithFlag0x10) {
    gdwAppMode |= KT_APPMODE_DIRCHECK_OK;
    EXPECT_EQ(Confirm(tmp_.Join("missing"), 0), KT_OK);
    EXPECT_EQ(Confirm(tmp_.Join("x/y"), KT_CONFIRM_CREATE), KT_OK);
    // The mode bit does not help a '$' path, which is refused as before.
    EXPECT_EQ(Confirm("$", 0), KT_ERR_NO_DIRECTORY);
}

TEST_F(DirOps, ConfirmBufferWithoutTerminator) {
    char path[KT_PATH_SIZE + 1];
    // Gives "aa/aa/aa/..." with slashes at 2, 5, 8 and so on: the parts are short and only the
    // total length is too much. No terminator lies within KT_PATH_SIZE, and the 'Z' behind it
    // shows a write past the end.
    for (size_t i = 0; i < KT_PATH_SIZE; ++i) path[i] = i % 3 == 2 ? '/' : 'a';
    path[KT_PATH_SIZE] = 'Z';
    ScopedCwd inside(tmp_.path());
    // Read as the first 255 characters; the resolved name cannot fit.
    EXPECT_EQ(KTConfirmDirectoryEx(path, 0), KT_ERR_NAME_TOO_LONG);
    EXPECT_EQ(path[KT_PATH_SIZE], 'Z');
    // Even on failure the buffer comes back terminated within its size.
    EXPECT_LT(std::strlen(path), size_t{KT_PATH_SIZE});
}

TEST_F(DirOps, ChangeDirectory) {
    ScopedCwd restore;
    std::string sub = tmp_.MakeDir("sub");
    EXPECT_EQ(KTChangeDirectory(sub.c_str()), KT_OK);
    EXPECT_EQ(WorkingDirectory(), sub);
    // Empty and null names count as success and leave the working directory alone.
    EXPECT_EQ(KTChangeDirectory(""), KT_OK);
    EXPECT_EQ(KTChangeDirectory(nullptr), KT_OK);
    EXPECT_EQ(WorkingDirectory(), sub);
    EXPECT_EQ(KTChangeDirectory(tmp_.Join("missing").c_str()), KT_ERR_NO_DIRECTORY);
    EXPECT_EQ(WorkingDirectory(), sub);

    // With this bit set the call reports success although the existing directory is not entered.
    gdwAppMode |= KT_APPMODE_NO_DIR_CHANGE;  // directories are not changed
    EXPECT_EQ(KTChangeDirectory(tmp_.path().c_str()), KT_OK);
    EXPECT_EQ(WorkingDirectory(), sub);
}

TEST_F(DirOps, RemoveDirectory) {
    std::string empty = tmp_.MakeDir("empty");
    std::string full = tmp_.MakeDir("full");
    tmp_.WriteFile("full/f");
    EXPECT_EQ(KTRemoveDirectory(empty.c_str()), KT_OK);
    EXPECT_FALSE(IsDirectory(empty));
    // A directory with contents stays and gives the same status as an absent one or a null name,
    // so a caller cannot tell these apart by status.
    EXPECT_EQ(KTRemoveDirectory(full.c_str()), KT_ERR_NO_DIRECTORY);
    EXPECT_TRUE(IsDirectory(full));
    EXPECT_EQ(KTRemoveDirectory(empty.c_str()), KT_ERR_NO_DIRECTORY);
    EXPECT_EQ(KTRemoveDirectory(nullptr), KT_ERR_NO_DIRECTORY);
}

}  // namespace
