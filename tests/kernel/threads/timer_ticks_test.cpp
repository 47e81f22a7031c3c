// Tick events: the log line of a record's first event and of a later one,
// and the padding that puts the tick text at column 55.
#include <gtest/gtest.h>

#include <string>

#include "kt_general.h"
#include "kt_thread.h"
#include "kt_timer.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"

namespace {

using TimerTicks = kt::test::KernelTest;

std::string ThreadText() {
    char thread[24];
    KTThreadCurrentStr(thread);
    return thread;
}

// The line padded with blanks between its two pieces to 55 characters.
std::string Padded(const std::string &first, const std::string &second) {
    return first + std::string(first.size() + second.size() < 55 ? 55 - first.size() - second.size() : 0, ' ') +
           second;
}

TEST_F(TimerTicks, EventsGiveTheTickAndTheTicksSinceTheLastEvent) {
    TicksData data{};
    kt::test::LogCapture log;
    TicksData_Event(&data, "start");
    const uint64_t first = data.qwLastTick;
    EXPECT_STREQ(data.sLastEvent, "start");
    TicksData_Event(&data, "load");
    const uint64_t second = data.qwLastTick;
    EXPECT_STREQ(data.sLastEvent, "load");
    ASSERT_GE(second, first);

    const auto lines = log.Texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Padded(ThreadText() + " start:", " " + std::to_string(first)));
    EXPECT_EQ(lines[1], Padded(ThreadText() + " start-load:",
                               " " + std::to_string(second) + " (+" + std::to_string(second - first) + ")"));
    EXPECT_EQ(lines[0].size(), 55u);
}

TEST_F(TimerTicks, LongNamesAreNotPaddedAndStoredCut) {
    TicksData data{};
    const std::string name(40, 'n');
    kt::test::LogCapture log;
    TicksData_Event(&data, name.c_str());
    EXPECT_EQ(std::string(data.sLastEvent), name.substr(0, 19));
    EXPECT_EQ(log.Joined(), ThreadText() + " " + name + ": " + std::to_string(data.qwLastTick));
}

}  // namespace
