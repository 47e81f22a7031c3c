// SearchPrompt and Preprocess reached through the session entry, as a host
// calls them.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <cstring>

#include "kt_capture.h"
#include "kt_status_capture.h"
#include "support/capture/capture_fixture.h"

namespace kt::test {
namespace {

// Sends one request block per test through VODIZED, with size, version, function and session set
// in the header, and reads the outcome back from the same block, since the call's status arrives
// in iStatus.
class UfPreproEntryTest : public CaptureTest {
protected:
    void TearDown() override {
        // A count of 0 frees the prompt's arrays and leaves the record empty; it goes before the
        // base teardown because it still needs the session.
        capture::UFClearSearchPrompt(&Session()->tSearchPrompt, 0);
        CaptureTest::TearDown();
    }
};

TEST_F(UfPreproEntryTest, SearchPromptSetSevenIsRefused) {
    UFSearchPromptRequest request{};
    request.tHeader.qwSize = KT_UF_SEARCH_PROMPT_SIZE;
    request.tHeader.dwVersion = 8;
    request.tHeader.dwFunction = KT_UF_FN_SEARCH_PROMPT;
    request.tHeader.pvInstance = Session();
    request.qwPromptSet = 7;
    // A mark: the 0 expected below shows that a refused call still writes the count.
    request.qwLineCount = 99;
    VODIZED(&request.tHeader);
    EXPECT_EQ(request.tHeader.iStatus, KT_ERR_UF_PROMPT_SET);
    EXPECT_EQ(request.qwLineCount, 0u);
    EXPECT_EQ(request.ppsDescriptions, nullptr);
}

TEST_F(UfPreproEntryTest, PreprocessJoinsPromptLines) {
    char output[32];
    // No zero byte beforehand, so the string comparison holds only if the call ends the text
    // itself.
    std::memset(output, 'x', sizeof output);
    UFPreprocessRequest request{};
    request.tHeader.qwSize = KT_UF_PREPROCESS_SIZE;
    request.tHeader.dwVersion = 8;
    request.tHeader.dwFunction = KT_UF_FN_PREPROCESS;
    request.tHeader.pvInstance = Session();
    // Two lines split at '|': "@S1" is dropped from the first, and a comma follows each, the last
    // too.
    request.psInput = "12 High St@S1|Town";
    request.cSeparator = '|';
    request.dwPromptSet = 2;
    request.psOutput = output;
    request.dwOutputSize = sizeof output;
    VODIZED(&request.tHeader);
    EXPECT_EQ(request.tHeader.iStatus, KT_OK);
    EXPECT_STREQ(output, "12 High St,Town,");   // no country data: no line filters
    EXPECT_EQ(request.qwFlags, KT_UF_PREPRO_PROMPT_LINES);
}

}  // namespace
}  // namespace kt::test
