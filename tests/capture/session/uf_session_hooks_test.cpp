// The framework's status texts and levels as the kernel reports them once
// the framework is registered: texts of its own module for -4344 to -4300
// (not -4305), level 1 for exactly its warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "capture/uf_session_hooks.h"
#include "kt_general.h"
#include "kt_status_capture.h"
#include "support/kernel_fixture.h"

namespace kt::test {
namespace {

class UFSessionHooks : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        kt::capture::RegisterCaptureFramework();
    }
};

TEST_F(UFSessionHooks, TextsComeFromTheFrameworksModuleForItsRangeOnly) {
    const struct {
        int code;
        const char *text;  // nullptr: the framework gives none
    } cases[] = {
        {-4343, "DPV and compatibility formatting cannot both be enabled"},
        {-4334, "No matches"},
        {-4300, "Operation left to the framework"},
        {-4344, "The search stopped at its time limit; the list holds what was found so far"},
        {-4305, nullptr},
        {-4345, nullptr},
        {-4299, nullptr},
        {-4400, nullptr},  // the glue's code is the glue's to answer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const char *text = kt::capture::UFErrorText(c.code);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
            // The kernel's chain reaches the same text.
            EXPECT_STREQ(KTErrMsg(c.code), c.text);
        }
    }
}

TEST_F(UFSessionHooks, WarningsAreMarkedAndEveryOtherCodeIsAnError) {
    const int warnings[] = {-4344, -4340, -4339, -4338, -4336, -4335, -4334, -4333, -4332, -4316, -4312};
    for (int code = -4344; code <= -4300; ++code) {
        SCOPED_TRACE(code);
        const bool warning = std::find(std::begin(warnings), std::end(warnings), code) != std::end(warnings);
        EXPECT_EQ(kt::capture::UFErrorLevel(code), warning ? 1 : 0);
        EXPECT_EQ(KTErrLvl(code), warning ? 1 : 0);
    }
}

TEST_F(UFSessionHooks, RegisteringTwiceKeepsOneNodePerChain) {
    kt::capture::RegisterCaptureFramework();
    int found = 0;
    for (HookNode *node = gptErrLvlChain; node != nullptr; node = node->ptNext) {
        if (node->pfnCallback == reinterpret_cast<KTHookFn>(&kt::capture::UFErrorLevel)) ++found;
    }
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace kt::test
