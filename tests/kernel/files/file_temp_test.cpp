// Temporary files: consecutive numbers, names already taken skipped, the
// file deleted on close, and failures giving no handle and number 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/file_io_support.h"
#include "support/log_capture.h"

namespace {

using kt::test::PathExists;

class FileTemp : public kt::test::FileTest {
protected:
    void SetUp() override {
        kt::test::FileTest::SetUp();
        SetField(gsTempDir, tmp_.path());
    }
    std::string TempPath(uint32_t number) const {
        char name[32];
        std::snprintf(name, sizeof name, "kt%06lu.tmp", static_cast<unsigned long>(number));
        return tmp_.Join(name);
    }
};

TEST_F(FileTemp, ConsecutiveNumbersSkippingNamesTaken) {
    char full[KT_PATH_SIZE];
    int first = -1, second = -1, third = -1;
    uint32_t n1 = 0, n2 = 0, n3 = 0;
    ASSERT_EQ(KTFileCreateTemp(full, 0, &first, &n1), KT_OK);
    EXPECT_NE(n1, 0u);
    EXPECT_EQ(std::string(full), TempPath(n1));
    ASSERT_EQ(KTFileCreateTemp(full, 0, &second, &n2), KT_OK);
    EXPECT_EQ(n2, n1 + 1);
    EXPECT_TRUE(PathExists(TempPath(n1)));
    EXPECT_TRUE(PathExists(TempPath(n2)));

    // A name already present is left alone and skipped.
    tmp_.WriteFile(TempPath(n2 + 1).substr(tmp_.path().size() + 1), "keep");
    ASSERT_EQ(KTFileCreateTemp(full, 0, &third, &n3), KT_OK);
    EXPECT_EQ(n3, n2 + 2);
    EXPECT_EQ(kt::test::FileBytes(TempPath(n2 + 1)), "keep");

    // The file is new, empty, and open for reading and writing.
    EXPECT_EQ(KTFileSize(third), 0);
    EXPECT_EQ(KTFileWrite(third, "data", 4), KT_OK);
    char back[4];
    EXPECT_EQ(KTFileSeekRead(third, 0, back, 4), KT_OK);

    EXPECT_EQ(KTFileCloseTemp(first, n1), KT_OK);
    EXPECT_FALSE(PathExists(TempPath(n1)));
    EXPECT_EQ(KTFileCloseTemp(second, 0), KT_OK);  // closed, kept
    EXPECT_TRUE(PathExists(TempPath(n2)));
    EXPECT_EQ(KTFileCloseTemp(third, n3), KT_OK);
    // Deleting again is the status of the deletion.
    EXPECT_EQ(KTFileCloseTemp(-1, n3), KT_ERR_FILE_DELETE);
}

TEST_F(FileTemp, FailureGivesNoHandleAndNumberZero) {
    SetField(gsTempDir, tmp_.Join("missing"));
    gwLogTrace = 1;
    kt::test::LogCapture log;
    char full[KT_PATH_SIZE];
    int handle = 5;
    uint32_t number = 5;
    const StatusCode status = KTFileCreateTemp(full, 0, &handle, &number);
    EXPECT_EQ(status, KT_ERR_NO_DIRECTORY);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(number, 0u);
    const std::string detail = "(" + std::string(full) + ")";
    EXPECT_NE(std::string(LowErrorLogGet(0, 0)).find(detail), std::string::npos);
    EXPECT_NE(log.Joined().find("! KTFileCreateTemp(" + std::string(full) + ") = "), std::string::npos);
}

TEST_F(FileTemp, TracedWhenLogTraceIsOn) {
    gwLogTrace = 1;
    kt::test::LogCapture log;
    int handle = -1;
    uint32_t number = 0;
    ASSERT_EQ(KTFileCreateTemp(nullptr, 0, &handle, &number), KT_OK);
    EXPECT_NE(log.Joined().find("! KTFileCreateTemp(" + TempPath(number) + ") = "), std::string::npos);
    // The opens tried along the way are quiet.
    EXPECT_EQ(log.Joined().find("KTFileOpen"), std::string::npos);
    EXPECT_EQ(KTFileCloseTemp(handle, number), KT_OK);
}

}  // namespace
