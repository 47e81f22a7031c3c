// A test fixture that starts the kernel before each test and stops it after,
// so that every test begins with fresh library globals.
#pragma once

#include <gtest/gtest.h>

#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::test {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KTBeginLibrary("kttest", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr, nullptr), KT_OK); }
    void TearDown() override {
        while (gwLibCount > 0) KTEndLibrary(0);
    }
};

}  // namespace kt::test
