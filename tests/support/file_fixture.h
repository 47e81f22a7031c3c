// A fixture for tests of file names and directories: the kernel started, a
// fresh temporary directory, the home, program, temporary and data
// directories emptied, the data-directory list reset and the file-layer
// application flags cleared; all restored at the end.
#pragma once

#include <cstdio>
#include <string>

#include "kt_file_name.h"
#include "kt_general.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace kt::test {

class FileTest : public KernelTest {
protected:
    static constexpr uint64_t kFileModes = KT_APPMODE_DIRCHECK_OK | KT_APPMODE_NO_DIR_CHANGE | KT_APPMODE_PROGDIR_ONLY;

    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(tmp_.ok());
        savedMode_ = gdwAppMode;
        gdwAppMode &= ~kFileModes;
        KTSetDataDirEx(nullptr, 1);
        SetField(gsHomeDir, "");
        SetField(gsProgDir, "");
        SetField(gsTempDir, "");
    }
    void TearDown() override {
        KTSetDataDirEx(nullptr, 1);
        gdwAppMode = savedMode_;
        KernelTest::TearDown();
    }

    // Writes a 256-character directory global.
    static void SetField(char *field, const std::string &value) { std::snprintf(field, KT_PATH_SIZE, "%s", value.c_str()); }

    // KTCreateFileName into a string; the status goes to *status.
    static std::string Name(const char *dir, const char *name, const char *ext, StatusCode *status = nullptr) {
        char full[KT_PATH_SIZE];
        StatusCode result = KTCreateFileName(full, dir, name, ext);
        if (status != nullptr) *status = result;
        return full;
    }

    TempDir tmp_;
    uint64_t savedMode_ = 0;
};

}  // namespace kt::test
