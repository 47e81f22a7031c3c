// A started application log whose files go to a temporary home directory,
// with the log's "today" taken from a function of the test; the home
// directory and the log's state are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/log/kt_applog_internal.h"
#include "kt_applog.h"
#include "kt_general.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace kt::test {

class AppLogHomeTest : public KernelTest {
protected:
    using TodayFn = StatusCode (*)(CalendarDate *);

    // The derived SetUp calls it with its date function.
    void StartAppLog(TodayFn today) {
        KernelTest::SetUp();
        ASSERT_TRUE(home_.ok());
        savedHome_ = gsHomeDir;
        std::snprintf(gsHomeDir, sizeof gsHomeDir, "%s", home_.path().c_str());
        kt::applog::ResetForTests();
        kt::applog::g_today = today;
        ASSERT_EQ(KTAppLogInit(), KT_OK);
    }
    void TearDown() override {
        kt::applog::ResetForTests();
        KernelTest::TearDown();
        std::snprintf(gsHomeDir, sizeof gsHomeDir, "%s", savedHome_.c_str());
    }

    TempDir home_;
    std::string savedHome_;
};

}  // namespace kt::test
