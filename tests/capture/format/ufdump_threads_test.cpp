// Two sessions of two threads dumping at once: the dump count is one for
// the process and counts every dump; each page stays whole.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "capture/format/ufdump.h"
#include "kt_dump.h"
#include "support/capture/capture_fixture.h"
#include "support/dump_fixture.h"
#include "support/html_check.h"

namespace {

using kt::capture::DumpPicklist;
using kt::capture::UFDumpCount;
using kt::test::CaptureSession;

// Runs two threads that each dump the pick list of their own session 20 times at trace level 3,
// then checks the shared count and both pages. The level goes up after the base set-up and back to
// 0 before the base teardown.
class UFDumpThreads : public kt::test::DumpTest {
protected:
    void SetUp() override {
        DumpTest::SetUp();
        gwAppTraceLevel = 3;
    }
    void TearDown() override {
        gwAppTraceLevel = 0;
        DumpTest::TearDown();
    }
};

TEST_F(UFDumpThreads, TwoSessionsDumpingAtOnceCountEveryDump) {
    constexpr int kDumps = 20;
    CaptureSession first;
    CaptureSession second;
    // Read before either thread starts and again after both joins, so the expected growth is
    // exactly 2 * 20 = 40.
    const uint32_t before = UFDumpCount();
    auto run = [](UFInstance *session, const char *label) {
        for (int i = 0; i < kDumps; ++i) DumpPicklist(3, session, label);
    };
    std::thread a(run, first.get(), "ThreadA");
    std::thread b(run, second.get(), "ThreadB");
    a.join();
    b.join();
    EXPECT_EQ(UFDumpCount(), before + 2 * kDumps);
    for (const char *name : {"DumpUFW3_ThreadA.html", "DumpUFW3_ThreadB.html"}) {
        const std::string page = Read(name);
        EXPECT_EQ(kt::test::HtmlProblem(page), "") << name;
        // The first and last opening tag must be the same one, so a page holding two dumps fails.
        EXPECT_EQ(page.find("<html>"), page.rfind("<html>")) << name;
    }
}

}  // namespace
