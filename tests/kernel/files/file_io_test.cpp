// Reading, writing and positions: exact and partial reads, writes and
// fills, seek, tell and size, the seek-then-transfer forms, truncation, the
// wide-offset forms, and deleting and renaming by path.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/file_io_support.h"

namespace {

using kt::test::FileBytes;
using kt::test::PathExists;

// Drives the transfer functions through one open handle and checks their results against the bytes
// found on disk. OpenWith prepares a file with known content and opens it for reading and writing;
// the test keeps the handle in handle_, and TearDown closes it. Most steps in a test build on the
// position left by the step before, so their order matters, while the seek-then-transfer forms set
// their own. Failures are checked by return value and, in places, by the newest entry of the error
// log.
class FileIo : public kt::test::FileTest {
protected:
    // Opens tmp/<name> with the given bytes, read and write.
    int OpenWith(const std::string &name, const std::string &bytes) {
        // The file must exist before the open, because KT_FILE_READWRITE does not create one.
        tmp_.WriteFile(name, bytes);
        int handle = -1;
        EXPECT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), name.c_str(), nullptr, KT_FILE_READWRITE, &handle,
                               nullptr),
                  KT_OK);
        return handle;
    }
    void TearDown() override {
        // Runs even when an ASSERT ended the test early. A handle of -1 is ignored, so tests that
        // opened nothing need no special case.
        KTFileClose(handle_);
        kt::test::FileTest::TearDown();
    }
    int handle_ = -1;
};

TEST_F(FileIo, ReadIsExactOrFails) {
    handle_ = OpenWith("r.dat", "0123456789");
    char buffer[16] = {};
    EXPECT_EQ(KTFileRead(handle_, buffer, 4), KT_OK);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // A read of zero bytes succeeds and leaves the position at 4.
    EXPECT_EQ(KTFileRead(handle_, buffer, 0), KT_OK);
    EXPECT_EQ(KTFileTell(handle_), 4);
    // Six bytes are left: asking for seven is a short read, signalled.
    EXPECT_EQ(KTFileRead(handle_, buffer, 7), KT_ERR_READ_SEEK);
    // Entry 0 is the newest in the error log, here the one from the short read just above.
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), std::string("> ") + KTErrMsg(KT_ERR_READ_SEEK));
    EXPECT_EQ(KTFileRead(-1, buffer, 1), KT_ERR_READ_SEEK);
}

TEST_F(FileIo, ReadAvailGivesWhatThereIs) {
    handle_ = OpenWith("a.dat", "abcdef");
    char buffer[16] = {};
    EXPECT_EQ(KTFileReadAvail(handle_, buffer, 4), 4);
    // Four of the six bytes are gone, so a request for ten gives the two that remain. A short
    // count is no error here; 0 is the end and -1 a failure.
    EXPECT_EQ(KTFileReadAvail(handle_, buffer, 10), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(KTFileReadAvail(handle_, buffer, 10), 0);
    EXPECT_EQ(KTFileReadAvail(handle_, buffer, 0), 0);
    EXPECT_EQ(KTFileReadAvail(-1, buffer, 4), -1);
    EXPECT_EQ(KTFileReadAvail(handle_, nullptr, 4), -1);
}

TEST_F(FileIo, WriteSeekTellAndSize) {
    handle_ = OpenWith("w.dat", "");
    EXPECT_EQ(KTFileWrite(handle_, "hello", 5), KT_OK);
    // A null buffer is accepted as long as the count is zero; with a count of 1 it fails further
    // down.
    EXPECT_EQ(KTFileWrite(handle_, nullptr, 0), KT_OK);
    EXPECT_EQ(KTFileTell(handle_), 5);
    EXPECT_EQ(KTFileSeek(handle_, 1), KT_OK);
    // Overwrites bytes 1 and 2 and leaves the position at 3, which makes the move caused by
    // KTFileSize visible.
    EXPECT_EQ(KTFileWrite(handle_, "EL", 2), KT_OK);
    EXPECT_EQ(KTFileSize(handle_), 5);
    EXPECT_EQ(KTFileTell(handle_), 5);  // the size leaves the position at the end
    EXPECT_EQ(FileBytes(tmp_.Join("w.dat")), "hELlo");
    // A seek past the end is allowed; a write there fills the gap with zeros.
    EXPECT_EQ(KTFileSeek(handle_, 8), KT_OK);
    EXPECT_EQ(KTFileWrite(handle_, "!", 1), KT_OK);
    // The length is given because the text contains zeros: 5 old bytes, 3 of gap and 1 written
    // make 9.
    EXPECT_EQ(FileBytes(tmp_.Join("w.dat")), std::string("hELlo\0\0\0!", 9));
    // Offsets beyond the signed range and missing handles fail.
    EXPECT_EQ(KTFileSeek(handle_, UINT64_MAX), KT_ERR_READ_SEEK);
    EXPECT_EQ(KTFileSeek(-1, 0), KT_ERR_READ_SEEK);
    EXPECT_EQ(KTFileWrite(-1, "x", 1), KT_ERR_HEAD_BLOCK_SIZE);
    EXPECT_EQ(KTFileWrite(handle_, nullptr, 1), KT_ERR_HEAD_BLOCK_SIZE);
    EXPECT_EQ(KTFileTell(-1), -1);
    EXPECT_EQ(KTFileSize(-1), -1);
}

TEST_F(FileIo, WriteToReadOnlyHandleFails) {
    tmp_.WriteFile("ro.dat", "abc");
    // Flags of 0 open for reading only, so each of the four changing calls below must fail and
    // leave "abc" as it is.
    ASSERT_EQ(KTFileOpenEx(nullptr, tmp_.path().c_str(), "ro.dat", nullptr, 0, &handle_, nullptr), KT_OK);
    EXPECT_EQ(KTFileWrite(handle_, "x", 1), KT_ERR_HEAD_BLOCK_SIZE);
    EXPECT_EQ(KTFilePrint(handle_, "x"), KT_ERR_HEAD_BLOCK_SIZE);
    EXPECT_EQ(KTFileSet(handle_, 0, 3), KT_ERR_HEAD_BLOCK_SIZE);
    EXPECT_EQ(KTFileTruncate(handle_), KT_ERR_HEAD_BLOCK_SIZE);
    EXPECT_EQ(FileBytes(tmp_.Join("ro.dat")), "abc");
}

TEST_F(FileIo, SetWritesTheFillInPieces) {
    handle_ = OpenWith("s.dat", "");
    EXPECT_EQ(KTFileSet(handle_, 0xA5, 600), KT_OK);
    EXPECT_EQ(KTFileSet(handle_, 'x', 0), KT_OK);
    const std::string bytes = FileBytes(tmp_.Join("s.dat"));
    // 0xA5 lies outside the range of a signed char, hence the cast. The length of 600 also shows
    // that the fill of zero bytes added nothing.
    EXPECT_EQ(bytes, std::string(600, static_cast<char>(0xA5)));
}

TEST_F(FileIo, TruncateCutsAtThePosition) {
    handle_ = OpenWith("t.dat", "0123456789");
    // Bytes 0 to 3 lie before the position and survive; the rest is cut off.
    ASSERT_EQ(KTFileSeek(handle_, 4), KT_OK);
    EXPECT_EQ(KTFileTruncate(handle_), KT_OK);
    EXPECT_EQ(FileBytes(tmp_.Join("t.dat")), "0123");
    EXPECT_EQ(KTFileTruncate(-1), KT_ERR_HEAD_BLOCK_SIZE);
}

TEST_F(FileIo, SeekThenTransfer) {
    handle_ = OpenWith("p.dat", "abcdefgh");
    char buffer[8] = {};
    EXPECT_EQ(KTFileSeekRead(handle_, 5, buffer, 3), KT_OK);
    EXPECT_EQ(std::string(buffer, 3), "fgh");
    // Two bytes are left from offset 6 of 8, so an exact read of three fails, while the Avail form
    // below returns 2 from the same offset.
    EXPECT_EQ(KTFileSeekRead(handle_, 6, buffer, 3), KT_ERR_READ_SEEK);
    EXPECT_EQ(KTFileSeekRead(handle_, UINT64_MAX, buffer, 1), KT_ERR_READ_SEEK);
    EXPECT_EQ(KTFileSeekWrite(handle_, 2, "XY", 2), KT_OK);
    EXPECT_EQ(FileBytes(tmp_.Join("p.dat")), "abXYefgh");
    EXPECT_EQ(KTFileSeekReadAvail(handle_, 6, buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "gh");
    // An offset that cannot be reached gives 0 here, the same as the end of the file, so 0 does
    // not prove that the seek worked.
    EXPECT_EQ(KTFileSeekReadAvail(handle_, UINT64_MAX, buffer, 8), 0);
    // The seek comes first and fails, so the status is the one for seeking, not the one for
    // writing.
    EXPECT_EQ(KTFileSeekWrite(-1, 0, "x", 1), KT_ERR_READ_SEEK);
}

TEST_F(FileIo, LargeTransfersComeBackWhole) {
    handle_ = OpenWith("big.dat", "");
    std::vector<unsigned char> out(1 << 20);
    // i * 7 alone repeats every 256 bytes. The shifted term adds 1 every 2048 bytes, so byte 0 is
    // 0 and byte 2048 is 1, and neighbouring blocks of that size differ if they are swapped or
    // repeated.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i * 7 + (i >> 11));
    ASSERT_EQ(KTFileWrite(handle_, out.data(), out.size()), KT_OK);
    std::vector<unsigned char> in(out.size());
    ASSERT_EQ(KTFileSeekRead(handle_, 0, in.data(), in.size()), KT_OK);
    EXPECT_EQ(in, out);
}

TEST_F(FileIo, WideFormsAreNotProvided) {
    handle_ = OpenWith("x.dat", "abc");
    // Offset 1 lies inside the file, yet the call fails and the position stays at 0.
    EXPECT_EQ(KTFileSeekEx(handle_, 1), KT_ERR_READ_SEEK);
    EXPECT_EQ(KTFileTell(handle_), 0);
    uint32_t low = 0, high = 0;
    KTFileSizeEx(handle_, &low, &high);
    // Both halves are all ones, together -1 in 64 bits, and not the real size of 3.
    EXPECT_EQ(low, 0xFFFFFFFFu);
    EXPECT_EQ(high, 0xFFFFFFFFu);
}

TEST_F(FileIo, DeleteAndRename) {
    const std::string a = tmp_.WriteFile("a.dat", "A");
    const std::string b = tmp_.Join("b.dat");
    EXPECT_EQ(KTFileRename(a.c_str(), b.c_str()), KT_OK);
    EXPECT_FALSE(PathExists(a));
    EXPECT_EQ(FileBytes(b), "A");
    // The first rename took the source away, so the same call now fails. The log entry names the
    // source path, not the target.
    EXPECT_EQ(KTFileRename(a.c_str(), b.c_str()), KT_ERR_FILE_RENAME);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), std::string("> ") + KTErrMsg(KT_ERR_FILE_RENAME) + " (" + a + ")");
    EXPECT_EQ(KTFileRename(nullptr, b.c_str()), KT_ERR_FILE_RENAME);

    EXPECT_EQ(KTFileDelete(b.c_str()), KT_OK);
    EXPECT_FALSE(PathExists(b));
    EXPECT_EQ(KTFileDelete(b.c_str()), KT_ERR_FILE_DELETE);
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), std::string("> ") + KTErrMsg(KT_ERR_FILE_DELETE) + " (" + b + ")");
    EXPECT_EQ(KTFileDelete(nullptr), KT_ERR_FILE_DELETE);
    // A directory is not deleted as a file.
    const std::string dir = tmp_.MakeDir("d");
    EXPECT_EQ(KTFileDelete(dir.c_str()), KT_ERR_FILE_DELETE);
    EXPECT_TRUE(PathExists(dir));
}

}  // namespace
