// The general exported functions: the extra library count of KTInitialise,
// host buffer lengths, status texts and levels, the main error history, the
// version and data version texts.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "kt_api.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "support/api_trace_fixture.h"
#include "support/kernel_fixture.h"

namespace {

constexpr uint64_t kQuietStart = KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE;

StatusCode Start() { return KTBeginLibrary("kttest", "1.00", ":1 :1.0", kQuietStart, nullptr, nullptr); }

// No trace file anywhere: these tests look at results only.
class ApiGeneralTest : public ::testing::Test {
protected:
    // Ends whatever a test left started, also after a failed assertion, so that the next test
    // begins with a stopped library.
    void TearDown() override {
        while (gwLibCount > 0) KTEndLibrary(0);
        // A waiting count would join the next test's start-up and make its counts one too high.
        gwLibExtra = 0;
    }
    kt::test::ApiTraceDir dir_{std::nullopt};
};

TEST_F(ApiGeneralTest, InitialiseBeforeStartUpCountsInAfterASuccessfulStart) {
    // Two counts up and one down leave 1 waiting. The start-up adds its own count to it, which
    // gives the 2 expected below.
    KTInitialise(1);
    KTInitialise(1);
    KTInitialise(0);
    EXPECT_EQ(gwLibExtra, 1u);
    EXPECT_EQ(gwLibCount, 0u);
    ASSERT_EQ(Start(), KT_OK);
    EXPECT_EQ(gwLibCount, 2u) << "the waiting count joins the start-up";
    EXPECT_EQ(gwLibExtra, 0u);
    KTEndLibrary(0);
    EXPECT_EQ(gwLibCount, 1u) << "still started";
    KTInitialise(0);
    EXPECT_EQ(gwLibCount, 0u) << "the last count ends the library";
    // Both counters are already 0; one more step down must leave them there, as an unsigned count
    // would wrap round to a huge value.
    KTInitialise(0);
    EXPECT_EQ(gwLibExtra, 0u) << "nothing to take back";
}

TEST_F(ApiGeneralTest, InitialiseWhileStartedCountsDirectly) {
    ASSERT_EQ(Start(), KT_OK);
    KTInitialise(1);
    EXPECT_EQ(gwLibCount, 2u);
    EXPECT_EQ(gwLibExtra, 0u);
    // The count of the start-up and the one added by KTInitialise are not told apart: two steps
    // down take back both and stop the library.
    KTInitialise(0);
    KTInitialise(0);
    EXPECT_EQ(gwLibCount, 0u);
}

TEST_F(ApiGeneralTest, ErrorMessageHonoursTheHostLength) {
    // Lengths from 1 to 65534 are honoured and include the terminator: 10 leaves nine characters,
    // "Error -42", and 1 leaves an empty text. At 0, below it, and from 65535 on nothing is
    // written.
    struct Case {
        int length;
        const char *expected;  // nullptr: the buffer is untouched
    } cases[] = {{70000, nullptr}, {65535, nullptr}, {-1, nullptr}, {0, nullptr},
                 {1, ""},          {10, "Error -42"}, {65534, "Error -4242"}};
    for (const Case &c : cases) {
        char buffer[64];
        std::memset(buffer, 'Q', sizeof buffer);
        // Ends the fill pattern, so that a string comparison stops inside the buffer even if the
        // call wrote nothing.
        buffer[sizeof buffer - 1] = '\0';
        // A length above the real size is the host's promise; keep the text
        // short enough that the promise is not tested here.
        KTErrorMessage(-4242, buffer, c.length);
        if (c.expected == nullptr) {
            EXPECT_EQ(buffer[0], 'Q') << c.length;
        } else {
            EXPECT_STREQ(buffer, c.expected) << c.length;
        }
    }
}

TEST_F(ApiGeneralTest, ErrorLevelAsksTheKernel) {
    EXPECT_EQ(KTErrorLevel(5), 1);
    EXPECT_EQ(KTErrorLevel(0), 1);
    EXPECT_EQ(KTErrorLevel(KT_ERR_FILE_NOT_FOUND), 0);
}

TEST_F(ApiGeneralTest, ErrorHistoryGivesTheEntriesOfTheLastFailure) {
    ASSERT_EQ(Start(), KT_OK);
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "first.dat", 1);
    const char *expected = KTErrorLogGet(0, 0);
    ASSERT_NE(expected, nullptr);
    // A copy, so that the comparison below does not depend on the returned text lasting through
    // the calls in between.
    const std::string message = expected;

    char buffer[512];
    std::memset(buffer, 'Q', sizeof buffer);
    // Unlike KTErrorMessage, which just leaves the buffer alone, this call reports a length out of
    // range. Length 0 is accepted and writes nothing.
    EXPECT_EQ(KTErrorHistory(0, 0, buffer, 70000), KT_ERR_TEXT_LENGTH);
    EXPECT_EQ(KTErrorHistory(0, 0, buffer, -1), KT_ERR_TEXT_LENGTH);
    EXPECT_EQ(KTErrorHistory(0, 0, buffer, 0), KT_OK);
    EXPECT_EQ(buffer[0], 'Q') << "untouched";
    EXPECT_EQ(KTErrorHistory(0, 0, buffer, sizeof buffer), KT_OK);
    EXPECT_EQ(std::string(buffer), message);
    EXPECT_NE(message.find("first.dat"), std::string::npos) << message;

    EXPECT_EQ(KTErrorHistory(0, 1000, buffer, sizeof buffer), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(KTErrorHistory(0, -1, buffer, sizeof buffer), KT_ERR_INDEX_PAST_END);
    EXPECT_EQ(KTErrorHistory(0, 1000, buffer, 70000), KT_ERR_INDEX_PAST_END) << "no entry comes first";
}

TEST_F(ApiGeneralTest, VersionInfoListsEachLibraryOnce) {
    char buffer[300];
    std::strcpy(buffer, "stale");
    KTVersionInfo(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "") << "not started";

    ASSERT_EQ(Start(), KT_OK);
    // The second KTDEMO and the kttest that Start has already registered must not appear again.
    // Names come out in lower case in the order of registration, and the part behind the second
    // colon goes in brackets: ":7 :3.2" gives (3.2).
    KTRegisterLibrary("KTDEMO", "1.5", ":7 :3.2");
    KTRegisterLibrary("KTDEMO", "1.5", ":7 :3.2");
    KTRegisterLibrary("kttest", "1.00", ":1 :1.0");
    KTVersionInfo(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "kttest 1.00(1.0), ktkrnlf 2.30(1.252.1.8), ktdemo 1.5(3.2)");

    // Eight bytes hold seven characters and the terminator, so the cut falls right after the
    // blank.
    KTVersionInfo(buffer, 8);
    EXPECT_STREQ(buffer, "kttest ");
}

TEST_F(ApiGeneralTest, DataInfoGivesTheDataVersionText) {
    // The old content shows that an empty data version is really written to the buffer, not just
    // left out.
    char buffer[40] = "stale";
    EXPECT_EQ(KTDataInfo(buffer, sizeof buffer), KT_OK);
    EXPECT_STREQ(buffer, "");
    KTStrCpyMax(gsIniCheckDate, "14/03/2024 (Q1)", sizeof gsIniCheckDate);
    EXPECT_EQ(KTDataInfo(buffer, sizeof buffer), KT_OK);
    EXPECT_STREQ(buffer, "14/03/2024 (Q1)");
    // A length out of range still gives KT_OK here, where KTErrorHistory answers
    // KT_ERR_TEXT_LENGTH.
    EXPECT_EQ(KTDataInfo(buffer, 70000), KT_OK);
    // The text is global and would be seen by later tests in the same process.
    gsIniCheckDate[0] = '\0';
}

TEST_F(ApiGeneralTest, StrModeAndInstanceMarkersDoNothing) {
    EXPECT_EQ(KTSetStrMode(7), KT_OK);
    EXPECT_EQ(KTBeginInstance(), KT_OK);
    KTEndInstance();
}

}  // namespace
