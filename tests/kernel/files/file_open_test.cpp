// Opening files: the open-flag matrix, failures that leave nothing open,
// signalling, quiet opens and the trace line, the '$' search of the data
// directories, the data check and closing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/file_io_support.h"
#include "support/log_capture.h"

namespace {

using kt::test::FileBytes;
using kt::test::FileTest;
using kt::test::OpenDescriptorCount;
using kt::test::PathExists;

// Checks what opening a file returns, what it does to the disk and what it leaves behind. Tests
// open real files in a temporary directory, then compare the status, handle, full name, content
// and number of open descriptors. Handles and name buffers mostly start with stale values, so a
// result that was not written shows up. Signalling is checked through the error history and
// tracing through captured log output. The derived fixture adds two data directories for '$'
// names, whose search keeps its place between opens in gwSearchCurrent.
class FileOpen : public FileTest {
protected:
    // Asks for entries 0, 1, 2 and so on until none comes back, so comparing two counts shows
    // whether something was signalled in between.
    static int HistoryEntries() {
        int count = 0;
        while (LowErrorLogGet(KT_ERRQUERY_ALL, static_cast<uint32_t>(count)) != nullptr) ++count;
        return count;
    }
};

// One row of the matrix: a file "f<n>.dat" with the bytes "abc" (or
// missing) is opened; when it opens, "Z" is written at the position after
// opening and the first byte read back from offset 0.
struct OpenCase {
    const char *label;
    bool exists;
    uint64_t flags;
    // The '+' goes into the name that is asked for, while the file on disk is named without it.
    bool plusName;        // the name asked for begins with '+'
    StatusCode status;
    // 3 means that the old "abc" was kept and writing goes on behind it; 0 means the start of the
    // file.
    int64_t position;     // after opening
    bool writable;
    bool readable;
    // Tells overwriting from emptying: a "Z" at position 0 gives "Zbc" if the old bytes were kept
    // and "Z" if they were dropped.
    const char *content;  // afterwards; nullptr: the file does not exist
};

TEST_F(FileOpen, FlagMatrix) {
    // Write only creates and empties the file unless append is set: "abc" becomes "Z" without it
    // and "abcZ" with it. New only refuses an existing file but does not create an absent one,
    // which needs create as well. With write by name, a leading '+' does the work of append.
    const OpenCase cases[] = {
        {"missing read only", false, 0, false, KT_ERR_FILE_NOT_FOUND, 0, false, false, nullptr},
        {"missing read write", false, KT_FILE_READWRITE, false, KT_ERR_FILE_NOT_FOUND, 0, false, false, nullptr},
        {"missing append", false, KT_FILE_APPEND, false, KT_ERR_FILE_NOT_FOUND, 0, false, false, nullptr},
        {"missing new only", false, KT_FILE_NEW_ONLY, false, KT_ERR_FILE_NOT_FOUND, 0, false, false, nullptr},
        {"missing create", false, KT_FILE_CREATE, false, KT_OK, 0, true, true, "Z"},
        {"missing replace", false, KT_FILE_REPLACE, false, KT_OK, 0, true, true, "Z"},
        {"missing create new", false, KT_FILE_CREATE | KT_FILE_NEW_ONLY, false, KT_OK, 0, true, true, "Z"},
        {"missing write only", false, KT_FILE_WRITE_ONLY, false, KT_OK, 0, true, false, "Z"},
        {"missing by name", false, KT_FILE_WRITE_BY_NAME, false, KT_OK, 0, true, false, "Z"},
        {"read only", true, 0, false, KT_OK, 0, false, true, "abc"},
        {"read write", true, KT_FILE_READWRITE, false, KT_OK, 0, true, true, "Zbc"},
        {"create keeps", true, KT_FILE_CREATE, false, KT_OK, 0, true, true, "Zbc"},
        {"replace empties", true, KT_FILE_REPLACE, false, KT_OK, 0, true, true, "Z"},
        {"new only", true, KT_FILE_NEW_ONLY, false, KT_ERR_FILE_EXISTS, 0, false, false, "abc"},
        {"create new", true, KT_FILE_CREATE | KT_FILE_NEW_ONLY, false, KT_ERR_FILE_EXISTS, 0, false, false, "abc"},
        {"append", true, KT_FILE_APPEND, false, KT_OK, 3, true, true, "abcZ"},
        {"write only", true, KT_FILE_WRITE_ONLY, false, KT_OK, 0, true, false, "Z"},
        {"write only append", true, KT_FILE_WRITE_ONLY | KT_FILE_APPEND, false, KT_OK, 3, true, false, "abcZ"},
        // Write only clears new only.
        {"write only new", true, KT_FILE_WRITE_ONLY | KT_FILE_APPEND | KT_FILE_NEW_ONLY, false, KT_OK, 3, true,
         false, "abcZ"},
        // Read and write clears write only.
        {"write only read write", true, KT_FILE_WRITE_ONLY | KT_FILE_READWRITE, false, KT_OK, 0, true, true,
         "Zbc"},
        {"by name", true, KT_FILE_WRITE_BY_NAME, false, KT_OK, 0, true, false, "Z"},
        {"by name plus", true, KT_FILE_WRITE_BY_NAME, true, KT_OK, 3, true, false, "abcZ"},
        {"by name plus read write", true, KT_FILE_WRITE_BY_NAME | KT_FILE_READWRITE, true, KT_OK, 3, true, true,
         "abcZ"},
        // Without write by name a '+' is part of the name.
        {"plus kept", true, KT_FILE_READWRITE, true, KT_ERR_FILE_NOT_FOUND, 0, false, false, "abc"},
    };
    // Taken before the first row and compared after the last, so a descriptor left open by any
    // row, failed or not, is noticed.
    const int descriptors = OpenDescriptorCount();
    int n = 0;
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.label);
        // A separate file for each row keeps one row's writes out of the next.
        const std::string base = "f" + std::to_string(n++);
        const std::string path = tmp_.Join(base + ".dat");
        if (c.exists) tmp_.WriteFile(base + ".dat", "abc");
        const std::string asked = (c.plusName ? "+" : "") + base;

        // Both results start with values that no row expects, so the checks prove that the call
        // set them.
        char full[KT_PATH_SIZE] = "stale";
        int handle = 12345;
        const StatusCode status = KTFileOpenEx(full, tmp_.path().c_str(), asked.c_str(), "dat", c.flags, &handle,
                                               nullptr);
        EXPECT_EQ(status, c.status);
        if (status == KT_OK) {
            // The full name has the extension added and, with write by name, the '+' removed.
            EXPECT_EQ(std::string(full), path);
            ASSERT_GE(handle, 0);
            EXPECT_EQ(KTFileTell(handle), c.position);
            // Refused transfers are expected in the read-only and write-only rows, so errors are
            // switched off around them and on again afterwards.
            _ErrorDisable();
            // This write has to come before the seek: it lands at the position the open chose,
            // which the content check then reveals.
            EXPECT_EQ(KTFileWrite(handle, "Z", 1) == KT_OK, c.writable);
            char first = 0;
            EXPECT_EQ(KTFileSeek(handle, 0), KT_OK);
            EXPECT_EQ(KTFileRead(handle, &first, 1) == KT_OK, c.readable);
            _ErrorEnable();
            KTFileClose(handle);
        } else {
            // A failed open must set the handle to -1, so that passing it to KTFileClose does
            // nothing.
            EXPECT_EQ(handle, -1);
        }
        if (c.content == nullptr) {
            EXPECT_FALSE(PathExists(path));
        } else {
            EXPECT_EQ(FileBytes(path), c.content);
        }
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST_F(FileOpen, NewFilesGetPermissions0664BeforeTheMask) {
    // Mask 002 takes away the write bit for others, which 0664 does not contain, so the
    // permissions arrive whole. The mask belongs to the process, so the old one is put back before
    // the files are examined.
    const mode_t saved = umask(002);
    int handle = -1;
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "w", "log", KT_FILE_WRITE_ONLY, &handle, nullptr), KT_OK);
    KTFileClose(handle);
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "c", "dat", KT_FILE_CREATE, &handle, nullptr), KT_OK);
    KTFileClose(handle);
    umask(saved);
    struct stat info {};
    ASSERT_EQ(stat(tmp_.Join("w.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664u);
    ASSERT_EQ(stat(tmp_.Join("c.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664u);
}

TEST_F(FileOpen, FailureIsSignalledWithTheFullNameAndTraced) {
    gwLogTrace = 1;
    kt::test::LogCapture log;
    char full[KT_PATH_SIZE];
    int handle = 0;
    EXPECT_EQ(KTFileOpenEx(full, tmp_.path().c_str(), "none", "dat", 0, &handle, nullptr), KT_ERR_FILE_NOT_FOUND);
    const std::string path = tmp_.Join("none.dat");
    // The name is filled in although the open failed, so a caller can report which file was
    // sought.
    EXPECT_EQ(std::string(full), path);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), "> " + std::string(KTErrMsg(KT_ERR_FILE_NOT_FOUND)) + " (" + path + ")");
    // Looked up as a part of the captured text, so other log lines do not disturb the check.
    EXPECT_NE(log.Joined().find("! KTFileOpen(" + path + ") = " + KTErrMsg(KT_ERR_FILE_NOT_FOUND) + "\n"),
              std::string::npos);

    // A success is traced too; without LogTrace nothing is.
    tmp_.WriteFile("here.dat", "x");
    // Emptied so that the trace of the earlier failure cannot satisfy the next check.
    log.Clear();
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "here", "dat", 0, &handle, nullptr), KT_OK);
    KTFileClose(handle);
    EXPECT_NE(log.Joined().find("! KTFileOpen(" + tmp_.Join("here.dat") + ") = "), std::string::npos);
    gwLogTrace = 0;
    log.Clear();
    KTFileOpenEx(nullptr, tmp_.path().c_str(), "none", "dat", 0, &handle, nullptr);
    EXPECT_EQ(log.Joined().find("KTFileOpen"), std::string::npos);
}

TEST_F(FileOpen, QuietFailureIsNeitherSignalledNorTraced) {
    gwLogTrace = 1;
    kt::test::LogCapture log;
    const int before = HistoryEntries();
    int handle = 0;
    EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "none", "dat", KT_FILE_QUIET, &handle, nullptr),
              KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(handle, -1);
    // The quiet flag silences the history and the trace, but the caller still gets the status and
    // a handle of -1.
    EXPECT_EQ(HistoryEntries(), before);
    EXPECT_EQ(log.Joined().find("KTFileOpen"), std::string::npos);
}

TEST_F(FileOpen, EmptyNameIsNotFound) {
    char full[KT_PATH_SIZE] = "stale";
    int handle = 0;
    // The extension alone does not make a name: even with create set, no ".dat" file is made, and
    // the name buffer comes back empty.
    EXPECT_EQ(KTFileOpenEx(full, tmp_.path().c_str(), "", "dat", KT_FILE_CREATE, &handle, nullptr),
              KT_ERR_FILE_NOT_FOUND);
    EXPECT_STREQ(full, "");
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(KTFileOpenEx(full, tmp_.path().c_str(), nullptr, "dat", 0, &handle, nullptr), KT_ERR_FILE_NOT_FOUND);
    // '+' alone leaves no name once write by name has taken it.
    EXPECT_EQ(KTFileOpenEx(full, tmp_.path().c_str(), "+", "dat", KT_FILE_WRITE_BY_NAME, &handle, nullptr),
              KT_ERR_FILE_NOT_FOUND);
}

TEST_F(FileOpen, NamingFailureIsTheResult) {
    int handle = 0;
    // The directory fails before a file is looked for, so that status comes back instead of one
    // about the file. The create flag makes files, not the directory above them.
    EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.Join("nodir").c_str(), "a", "dat", KT_FILE_CREATE, &handle, nullptr),
              KT_ERR_NO_DIRECTORY);
    EXPECT_EQ(handle, -1);
    EXPECT_FALSE(PathExists(tmp_.Join("nodir")));
}

TEST_F(FileOpen, AccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    const std::string path = tmp_.WriteFile("locked.dat", "abc");
    // Without permission bits even a plain read is refused to an ordinary user.
    chmod(path.c_str(), 0);
    int handle = 0;
    EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "locked", "dat", 0, &handle, nullptr), KT_ERR_ACCESS_DENIED);
    // New only asks just whether the file is there, so its status wins over the denied access.
    EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "locked", "dat", KT_FILE_READWRITE | KT_FILE_NEW_ONLY,
                           &handle, nullptr),
              KT_ERR_FILE_EXISTS);
    EXPECT_EQ(handle, -1);
}

TEST_F(FileOpen, DirectoryCannotBeCreatedAsAFile) {
    // The directory has the very name that "sub" and "dat" combine to.
    tmp_.MakeDir("sub.dat");
    int handle = 0;
    // The flag decides the status for the same obstacle: with create it is a failed creation,
    // without it the file counts as not found.
    EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "sub", "dat", KT_FILE_CREATE, &handle, nullptr),
              KT_ERR_FILE_CREATE);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "sub", "dat", KT_FILE_READWRITE, &handle, nullptr),
              KT_ERR_FILE_NOT_FOUND);
}

// Registers two data directories, so index 0 of the search is "one" and index 1 is "two". The
// tests read and set gwSearchCurrent by these indexes.
class FileOpenDataDirs : public FileOpen {
protected:
    void SetUp() override {
        FileOpen::SetUp();
        one_ = tmp_.MakeDir("one");
        two_ = tmp_.MakeDir("two");
        ASSERT_EQ(KTSetDataDirEx(one_.c_str(), 0), KT_OK);
        ASSERT_EQ(KTSetDataDirEx(two_.c_str(), 0), KT_OK);
        // Directories left over from elsewhere would shift the indexes, so the set-up stops unless
        // there are exactly two.
        ASSERT_EQ(gwSearchCount, 2u);
    }
    // Passes no directory, so the '$' in the name alone decides where to look. The handle is
    // closed at once, which is harmless after a failure because it is then -1.
    StatusCode Open(const char *name, uint64_t flags, std::string *full) {
        char buffer[KT_PATH_SIZE];
        int handle = -1;
        StatusCode status = KTFileOpenEx(buffer, nullptr, name, "dat", flags, &handle, nullptr);
        KTFileClose(handle);
        *full = buffer;
        return status;
    }
    std::string one_, two_;
};

TEST_F(FileOpenDataDirs, SearchStaysWhereTheLastFileWasFound) {
    tmp_.WriteFile("two/a.dat");
    tmp_.WriteFile("one/b.dat");
    tmp_.WriteFile("two/b.dat");
    std::string full;
    // "a" exists only in "two": the search misses at index 0, succeeds at 1 and stays there.
    EXPECT_EQ(Open("$a", 0, &full), KT_OK);
    EXPECT_EQ(full, two_ + "/a.dat");
    EXPECT_EQ(gwSearchCurrent, 1u);
    // The next read-only search starts in the second directory...
    EXPECT_EQ(Open("$b", 0, &full), KT_OK);
    EXPECT_EQ(full, two_ + "/b.dat");
    EXPECT_EQ(gwSearchCurrent, 1u);
    // ...a writing one in the first.
    EXPECT_EQ(Open("$b", KT_FILE_READWRITE, &full), KT_OK);
    EXPECT_EQ(full, one_ + "/b.dat");
    EXPECT_EQ(gwSearchCurrent, 0u);
    // Reading wraps from the last directory to the first.
    gwSearchCurrent = 1;
    tmp_.WriteFile("one/c.dat");
    EXPECT_EQ(Open("$c", 0, &full), KT_OK);
    EXPECT_EQ(full, one_ + "/c.dat");
    EXPECT_EQ(gwSearchCurrent, 0u);
}

TEST_F(FileOpenDataDirs, MissingEverywhereOrCreatedInTheFirst) {
    std::string full;
    EXPECT_EQ(Open("$none", 0, &full), KT_ERR_FILE_NOT_FOUND);
    // When no directory has the file, the name keeps its '$' and is not tied to one of the
    // directories tried.
    EXPECT_EQ(full.front(), '$');
    // A '$' name that is found nowhere is created at index 0, whatever number of directories is
    // registered.
    EXPECT_EQ(Open("$made", KT_FILE_CREATE, &full), KT_OK);
    EXPECT_EQ(full, one_ + "/made.dat");
    EXPECT_TRUE(PathExists(one_ + "/made.dat"));
    EXPECT_FALSE(PathExists(two_ + "/made.dat"));
}

TEST_F(FileOpenDataDirs, FailureOtherThanNotFoundEndsTheSearch) {
    tmp_.WriteFile("one/x.dat");
    tmp_.WriteFile("two/x.dat");
    std::string full;
    // The file in "one" is refused as existing. That is not "not found", so the search stops at
    // index 0 and does not try "two".
    EXPECT_EQ(Open("$x", KT_FILE_READWRITE | KT_FILE_NEW_ONLY, &full), KT_ERR_FILE_EXISTS);
    EXPECT_EQ(gwSearchCurrent, 0u);
}

TEST_F(FileOpen, FailedDataCheckClosesTheFile) {
    // A file without an ini block at its tail fails the check.
    tmp_.WriteFile("plain.dat", "no ini block in this file at all");
    const int descriptors = OpenDescriptorCount();
    // One flag at a time, so each check must fail by itself and close the file.
    for (uint64_t flag : {KT_FILE_CHECK_COPYRIGHT, KT_FILE_CHECK_DATE, KT_FILE_CHECK_SAME_DATE,
                          KT_FILE_CHECK_MAIN_INI}) {
        SCOPED_TRACE(flag);
        int handle = 0;
        // The open itself works and the check fails afterwards, so the status of the check
        // replaces the success and the handle is withdrawn.
        EXPECT_EQ(KTFileOpen(nullptr, tmp_.path().c_str(), "plain", "dat", flag, &handle), KT_ERR_READ_SEEK);
        EXPECT_EQ(handle, -1);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    // Without a check flag the same file opens.
    int handle = -1;
    // Shows that the failures above came from the checks and not from the file or its name.
    EXPECT_EQ(KTFileOpen(nullptr, tmp_.path().c_str(), "plain", "dat", 0, &handle), KT_OK);
    KTFileClose(handle);
}

TEST_F(FileOpen, WithoutAPlaceForTheHandleNothingStaysOpen) {
    const int descriptors = OpenDescriptorCount();
    // With nowhere to store the handle nobody could close the file later, so the call closes it
    // itself. It still succeeds, and the file has been created.
    EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "n", "dat", KT_FILE_CREATE, nullptr, nullptr), KT_OK);
    EXPECT_TRUE(PathExists(tmp_.Join("n.dat")));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST_F(FileOpen, CloseIgnoresNoFileAndCloneGivesNone) {
    KTFileClose(-1);
    tmp_.WriteFile("c.dat", "x");
    int handle = -1;
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "c", "dat", 0, &handle, nullptr), KT_OK);
    // Starts at 7 to show that a refused clone sets its result to -1.
    int clone = 7;
    EXPECT_EQ(KTFileClone(handle, &clone), KT_ERR_ACCESS_DENIED);
    EXPECT_EQ(clone, -1);
    // Counted while the file is still open, so a close that works leaves one descriptor fewer, and
    // the refused clone has not used up another.
    const int descriptors = OpenDescriptorCount();
    KTFileClose(handle);
    EXPECT_EQ(OpenDescriptorCount(), descriptors - 1);
}

}  // namespace
